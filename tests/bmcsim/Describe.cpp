/*
 * Builds one-line log texts. A request is shown with its address, network function, LUN, command
 * and data. A reply is shown with the completion code and data, under the request's netFn and cmd.
 * A third text lists a scenario rule's fault switches. The request text looks the command up so a
 * request flagged secret has its data hidden.
 */
#include "Describe.h"

namespace bmcsim {

std::string describeRequest(const IpmiRequest& r) {
  const CommandEntry* entry = findCommand(r.netFn, r.cmd);
  // A command missing from the table counts as not secret, so its data is shown.
  bool secret = entry != nullptr && (entry->flags & kSecretRequest) != 0;
  return "rsAddr=" + byteHex(r.rsAddr) + " netFn=" + byteHex(r.netFn) + " lun=" + std::to_string(r.lun) +
         " cmd=" + byteHex(r.cmd) + " data=[" + (secret ? std::string("not shown") : toHex(r.data)) + "]";
}

std::string describeReply(const IpmiRequest& r, const IpmiReply& reply) {
  return "netFn=" + byteHex(r.netFn) + " cmd=" + byteHex(r.cmd) + " cc=" + byteHex(reply.completionCode) +
         " data=[" + toHex(reply.data) + "]";
}

std::string describeFaults(const ReplyRule* rule) {
  // A null rule gives an empty string so callers can append the result unconditionally; each set
  // switch adds a space-led word in this fixed order.
  if (rule == nullptr) return "";
  std::string text = " rule=" + rule->label;
  if (rule->drop) text += " drop";
  if (rule->delayMs != 0) text += " delay=" + std::to_string(rule->delayMs) + "ms";
  if (rule->corruptIntegrity) text += " corruptIntegrity";
  if (rule->badPadding) text += " badPadding";
  if (rule->wrongSessionId) text += " wrongSessionId";
  if (rule->oversized) text += " oversized";
  if (rule->datagramSize) text += " datagramSize=" + std::to_string(*rule->datagramSize);
  if (rule->truncateTo) text += " truncate=" + std::to_string(*rule->truncateTo);
  if (rule->emptyDatagram) text += " emptyDatagram";
  if (rule->unauthenticated) text += " unauthenticated";
  if (rule->unencrypted) text += " unencrypted";
  if (rule->endSession) text += " endSession";
  if (rule->silence) text += " silence";
  if (rule->repeatAfterMs != 0) text += " repeatAfter=" + std::to_string(rule->repeatAfterMs) + "ms";
  if (rule->replay) text += " replay";
  if (rule->replayEarlierSession) text += " replayEarlierSession";
  if (rule->floodMs != 0) text += " flood=" + std::to_string(rule->floodMs) + "ms";
  if (rule->strayAhead) text += " strayAhead=" + std::to_string(rule->strayAhead->size());
  return text;
}

}  // namespace bmcsim
