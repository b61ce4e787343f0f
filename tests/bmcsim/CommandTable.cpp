// The dispatcher: finds a command in the families of Families.def and runs it under the
// checks every command shares.
#include <exception>
#include <iterator>

#include "Commands.h"
#include "RequestReader.h"
#include "Wire.h"

namespace bmcsim {

namespace {

#define BMCSIM_FAMILY(family) &family##Family,
const CommandFamily* const kFamilies[] = {
#include "Families.def"
};
#undef BMCSIM_FAMILY

// The completion code that refuses the request before its handler runs, if any.
std::optional<uint8_t> refusal(const CommandEntry& entry, const CommandContext& context) {
  if (context.transport == Transport::Inband) {
    if (entry.flags & kSessionOnly) return cc::kNotSupportedInPresentState;
  } else if (context.session == nullptr) {
    if (!(entry.flags & kOutsideSession)) return cc::kInsufficientPrivilege;
  } else if (context.session->privilege < entry.privilege) {
    return cc::kInsufficientPrivilege;
  }
  return std::nullopt;
}

IpmiReply runHandler(const CommandEntry& entry, const IpmiRequest& request, CommandContext& context) {
  try {
    return entry.handler(request, context);
  } catch (const RequestLengthError&) {
    return completion(cc::kRequestLengthInvalid);
  } catch (const std::exception&) {
    return completion(cc::kUnspecified);
  }
}

// The group extension is checked and taken off before the handler and put back on success.
IpmiReply runDcmiHandler(const CommandEntry& entry, const IpmiRequest& request, CommandContext& context) {
  if (request.data.empty()) return completion(cc::kRequestLengthInvalid);
  if (request.data.front() != dcmi::kGroupExtensionId) return completion(cc::kInvalidDataField);
  IpmiRequest inner = request;
  inner.data.erase(inner.data.begin());
  IpmiReply reply = runHandler(entry, inner, context);
  if (reply.completionCode == cc::kOk)
    reply.data.insert(reply.data.begin(), context.bmc.state().dcmi.groupExtension);
  return reply;
}

}  // namespace

const CommandFamily* const* familiesBegin() { return std::begin(kFamilies); }
const CommandFamily* const* familiesEnd() { return std::end(kFamilies); }

const CommandEntry* findCommand(uint8_t netFn, uint8_t cmd) {
  for (const CommandFamily* family : kFamilies)
    for (size_t i = 0; i < family->commandCount; ++i)
      if (family->commands[i].netFn == netFn && family->commands[i].cmd == cmd) return &family->commands[i];
  return nullptr;
}

IpmiReply runCommand(const CommandEntry& entry, const IpmiRequest& request, CommandContext& context) {
  if (auto code = refusal(entry, context)) return completion(*code);
  if (entry.flags & kDcmi) return runDcmiHandler(entry, request, context);
  return runHandler(entry, request, context);
}

IpmiReply executeCommand(const IpmiRequest& request, CommandContext& context) {
  // A reply rule that answers with a nonzero completion code is the controller refusing: the
  // command is not carried out, so nothing it would change changes. Dropped or mangled replies
  // leave the command done.
  const ReplyRule* rule = context.bmc.nextRule(request.netFn, request.cmd, request.data);
  if (rule && rule->completionCode.value_or(cc::kOk) != cc::kOk) return completion(*rule->completionCode);
  const CommandEntry* entry = findCommand(request.netFn, request.cmd);
  if (entry == nullptr) return completion(cc::kInvalidCommand);
  return runCommand(*entry, request, context);
}

void applyReplyContent(const ReplyRule& rule, IpmiReply& reply) {
  if (rule.data) {
    reply.data = *rule.data;
    reply.completionCode = cc::kOk;
  }
  if (rule.completionCode) {
    reply.completionCode = *rule.completionCode;
    if (!rule.data) reply.data.clear();
  }
  for (const auto& [offset, value] : rule.patch) {
    if (offset >= reply.data.size()) reply.data.resize(offset + 1, 0);
    reply.data[offset] = value;
  }
  if (rule.length) reply.data.resize(*rule.length, 0);
}

}  // namespace bmcsim
