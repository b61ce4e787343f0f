/*
 * Serves the in-band socket. It checks a raw request, runs it through the command table with the
 * in-band transport, and frames the reply as a 16-bit little-endian length, completion code and
 * data. A scenario rule matched on netFn, cmd and data may change the reply, grow it, delay it,
 * drop it or silence the controller. While silenced, requests are dropped unanswered.
 */
#include "Inband.h"

#include "Describe.h"
#include "Wire.h"

namespace bmcsim {

namespace {

constexpr size_t kOversizedInbandData = 492;  // one more than a response record holds

}  // namespace

std::optional<Outgoing> answerInband(Controller& bmc, const Bytes& p) {
  if (bmc.silenced()) {
    bmc.log().line("inband drop: silent");
    return std::nullopt;
  }
  // Drops payloads shorter than the header, with more data than kMaxRequestData, or with the
  // response bit set in netFn.
  if (p.size() < inband::kDataOffset || p.size() > inband::kDataOffset + inband::kMaxRequestData ||
      (p[inband::kNetFnOffset] & lanmsg::kResponseNetFnBit) != 0) {
    bmc.log().line("inband drop: request of " + std::to_string(p.size()) + " bytes malformed");
    return std::nullopt;
  }
  IpmiRequest request{p[inband::kNetFnOffset], p[inband::kLunOffset], p[inband::kCommandOffset],
                      p[inband::kRsAddrOffset], Bytes(p.begin() + inband::kDataOffset, p.end())};
  bmc.log().line("inband rx " + describeRequest(request));
  CommandContext context{bmc, Transport::Inband};
  IpmiReply reply = executeCommand(request, context);
  const ReplyRule* rule = bmc.takeRule(request.netFn, request.cmd, request.data);
  if (rule) {
    applyReplyContent(*rule, reply);
    // Grows short data to 492 bytes with zeros and leaves longer data as it is.
    if (rule->oversized && reply.data.size() < kOversizedInbandData) reply.data.resize(kOversizedInbandData, 0x00);
  }
  // Applied after the rule, so every framed reply holds at most kMaxResponseData data bytes.
  if (reply.data.size() > inband::kMaxResponseData) reply.data.resize(inband::kMaxResponseData);
  // The reply is logged before any drop, so the log shows what was withheld.
  bmc.log().line("inband tx " + describeReply(request, reply) + describeFaults(rule));
  if (rule && rule->silence) bmc.silence();
  if (rule && (rule->drop || rule->silence)) return std::nullopt;
  Bytes frame;
  // The length counts the completion code plus data; e.g. 3 data bytes give 4.
  appendLe16(frame, uint16_t(1 + reply.data.size()));
  frame.push_back(reply.completionCode);
  append(frame, reply.data);
  return Outgoing{frame, rule ? rule->delayMs : 0};
}

}  // namespace bmcsim
