#include <exception>

#include "Handlers.h"
#include "Wire.h"

namespace bmcsim {

namespace {

using namespace privilege;

// netFn, cmd, name, privilege, outside a session, session only, secret request, handler
const CommandEntry kCommands[] = {
    {netfn::kApp, appcmd::kGetDeviceId, "Get Device ID", kUser, false, false, false, handlers::getDeviceId},
    {netfn::kApp, appcmd::kGetSystemGuid, "Get System GUID", kUser, true, false, false, handlers::getSystemGuid},
    {netfn::kApp, appcmd::kGetChannelAuthCapabilities, "Get Channel Authentication Capabilities", kNone, true, false,
     false, handlers::getChannelAuthCapabilities},
    {netfn::kApp, appcmd::kSetSessionPrivilegeLevel, "Set Session Privilege Level", kUser, false, true, false,
     handlers::setSessionPrivilegeLevel},
    {netfn::kApp, appcmd::kCloseSession, "Close Session", kCallback, false, true, false, handlers::closeSession},
    {netfn::kApp, appcmd::kGetSessionInfo, "Get Session Info", kUser, false, true, false, handlers::getSessionInfo},
    {netfn::kApp, appcmd::kGetChannelCipherSuites, "Get Channel Cipher Suites", kUser, true, false, false,
     handlers::getChannelCipherSuites},
    {netfn::kApp, appcmd::kGetChannelInfo, "Get Channel Info", kUser, false, false, false, handlers::getChannelInfo},
    {netfn::kDcmiGroup, dcmicmd::kGetCapabilitiesInfo, "Get DCMI Capabilities Info", kUser, true, false, false,
     handlers::getDcmiCapabilitiesInfo},
    {netfn::kDcmiGroup, dcmicmd::kGetAssetTag, "Get Asset Tag", kUser, false, false, false, handlers::getAssetTag},
};

}  // namespace

const CommandEntry* findCommand(uint8_t netFn, uint8_t cmd) {
  for (const CommandEntry& entry : kCommands)
    if (entry.netFn == netFn && entry.cmd == cmd) return &entry;
  return nullptr;
}

IpmiReply executeCommand(const IpmiRequest& request, CommandContext& context) {
  const CommandEntry* entry = findCommand(request.netFn, request.cmd);
  if (entry == nullptr) return completion(cc::kInvalidCommand);
  if (context.transport == Transport::Inband) {
    if (entry->sessionOnly) return completion(cc::kNotSupportedInPresentState);
  } else if (context.session == nullptr) {
    if (!entry->outsideSession) return completion(cc::kInsufficientPrivilege);
  } else if (context.session->privilege < entry->privilege) {
    return completion(cc::kInsufficientPrivilege);
  }
  try {
    return entry->handler(request, context);
  } catch (const std::exception&) {
    return completion(cc::kUnspecified);
  }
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
