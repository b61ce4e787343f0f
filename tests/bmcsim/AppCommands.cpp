// The application network function: identity, channels, cipher suites and session commands.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "AppWire.h"
#include "Commands.h"
#include "RequestReader.h"

namespace bmcsim {

namespace {

// The channel a request names: the LAN channel for itself or for "this channel" over the LAN.
std::optional<uint8_t> lanChannel(uint8_t requested, Transport transport) {
  // Masking keeps only the channel number. "This channel" maps to the LAN channel only when the
  // request arrived over the LAN, so an in-band request for the current channel yields nullopt and
  // callers refuse it.
  uint8_t number = requested & authcap::kChannelMask;
  if (number == channel::kPrimaryLan || (number == channel::kCurrent && transport == Transport::Lan))
    return channel::kPrimaryLan;
  return std::nullopt;
}

// Nothing is read before complete(), so the request is expected to carry no data bytes. The reply
// is the stored device ID bytes as they stand.
IpmiReply getDeviceId(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  return {cc::kOk, context.bmc.state().deviceId};
}

IpmiReply getSystemGuid(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  return {cc::kOk, context.bmc.state().systemGuid};
}

// Both bytes are read and complete() is called before anything is validated. A bad channel or an
// out-of-range privilege then gives Invalid Data Field.
IpmiReply getChannelAuthCapabilities(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t channelByte = in.u8();
  uint8_t level = in.u8() & opensession::kPrivilegeMask;
  in.complete();
  auto number = lanChannel(channelByte, context.transport);
  if (!number || level < privilege::kCallback || level > privilege::kOem) return completion(cc::kInvalidDataField);
  // The extended flag is taken from the raw channel byte, not the masked number. It decides
  // whether the IPMI 2.0 bits are set in the reply.
  bool extended = (channelByte & authcap::kRequestExtendedBit) != 0;

  // Only enabled users count toward the status bits. For example, enabled users "admin" and an
  // empty name with an empty password together set the non-null, null and anonymous bits.
  uint8_t status = context.bmc.reportsKgStatus() ? authcap::kStatusKgNonZeroBit : 0;
  for (const User& user : context.bmc.state().users) {
    if (!user.enabled) continue;
    if (!user.name.empty()) status |= authcap::kStatusNonNullUsersBit;
    if (user.name.empty()) status |= authcap::kStatusNullUsersBit;
    if (user.name.empty() && user.password.empty()) status |= authcap::kStatusAnonymousBit;
  }
  // IPMI 2.0 only: no IPMI 1.5 authentication types.
  return {cc::kOk,
          {*number, uint8_t(extended ? authcap::kAuthTypeIpmi20Bit : 0), status,
           uint8_t(extended ? authcap::kExtendedIpmi20Bit : 0), 0x00, 0x00, 0x00, 0x00}};
}

// Level kNone only reads back the current privilege. For example, with maxPrivilege Operator,
// asking for Administrator gives Privilege Above Limit, while asking for 0 returns Operator
// unchanged.
IpmiReply setSessionPrivilegeLevel(const IpmiRequest& request, CommandContext& context) {
  Session* session = context.session;
  if (session == nullptr) return completion(cc::kNotSupportedInPresentState);
  RequestReader in(request.data);
  uint8_t level = in.u8();
  in.complete();
  if (level > privilege::kOem) return completion(cc::kInvalidDataField);
  if (level != privilege::kNone) {
    if (level > session->maxPrivilege) return completion(cc::kPrivilegeAboveLimit);
    session->privilege = level;
  }
  return {cc::kOk, {session->privilege}};
}

// The trailing handle byte is optional. A nonzero ID takes precedence, and the handle is consulted
// only when the ID is 0.
IpmiReply closeSession(const IpmiRequest& request, CommandContext& context) {
  if (context.session == nullptr) return completion(cc::kNotSupportedInPresentState);
  RequestReader in(request.data);
  uint32_t id = in.le32();
  std::optional<uint8_t> handle;
  if (in.remaining() > 0) handle = in.u8();
  in.complete();
  Session* target = nullptr;
  if (id != 0) {
    target = context.bmc.sessions().find(id);
    if (target == nullptr) return completion(cc::kInvalidSessionId);
  } else {
    if (!handle) return completion(cc::kInvalidSessionId);
    target = context.bmc.sessions().findByHandle(*handle);
    if (target == nullptr) return completion(cc::kInvalidSessionHandle);
  }
  // Closing one's own session is deferred through closeAfterReply so the reply can still go out on
  // it. Any other session needs Administrator privilege and is removed at once.
  if (target == context.session) {
    context.closeAfterReply = target->managedId;
  } else {
    if (context.session->privilege < privilege::kAdministrator) return completion(cc::kInsufficientPrivilege);
    context.bmc.sessions().remove(target->managedId);
  }
  return completion(cc::kOk);
}

// In band too: the counts are those of the LAN channel's session table.
IpmiReply getSessionInfo(const IpmiRequest& request, CommandContext& context) {
  SessionTable& table = context.bmc.sessions();
  // Bytes after the index are looked at only when the index asks for a handle or an ID.
  RequestReader in(request.data);
  uint8_t index = in.u8();
  Session* found = nullptr;
  // kIndexCurrent uses context.session, which may be null, for example in band. That null falls
  // through to the short reply.
  if (index == sessioninfo::kIndexCurrent) {
    found = context.session;
  } else if (index == sessioninfo::kIndexByHandle) {
    uint8_t handle = in.u8();
    in.complete();
    found = table.findByHandle(handle);
  } else if (index == sessioninfo::kIndexById) {
    uint32_t id = in.le32();
    in.complete();
    found = table.find(id);
  } else {
    found = table.findActiveByIndex(index);
  }
  // A session that is found but not Active counts as not found. The reply is then just handle 0,
  // the table limit and the active count.
  if (found != nullptr && found->state != Session::State::Active) found = nullptr;
  Bytes data = {uint8_t(found ? found->handle : 0), uint8_t(table.limit()), uint8_t(table.activeCount())};
  if (found == nullptr) return {cc::kOk, data};
  data.push_back(found->userId);
  data.push_back(found->privilege);
  data.push_back(sessioninfo::kProtocolIpmi20 | channel::kPrimaryLan);
  uint8_t address[sessioninfo::kIpAddressSize];
  std::memcpy(address, &found->peer.address, sizeof(address));  // network order: most significant first
  data.insert(data.end(), address, address + sizeof(address));
  data.insert(data.end(), sessioninfo::kMacAddressSize, 0x00);  // not known on loopback
  // The port is byte-swapped before appendLe16. For example, 0x1234 becomes 0x3412 before it is
  // appended.
  uint16_t port = uint16_t((found->peer.port & 0xFF) << 8 | found->peer.port >> 8);
  appendLe16(data, port);
  return {cc::kOk, data};
}

// Payload type must be IPMI or SOL. The low bits of the index byte select which page of the record
// bytes is returned.
IpmiReply getChannelCipherSuites(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t channelByte = in.u8();
  uint8_t payloadType = in.u8();
  uint8_t indexByte = in.u8();
  in.complete();
  auto number = lanChannel(channelByte, context.transport);
  if (!number || (payloadType != payload::kIpmi && payloadType != payload::kSol))
    return completion(cc::kInvalidDataField);
  size_t index = indexByte & ciphers::kIndexMask;

  Bytes records;
  const std::vector<uint8_t>& ids = context.bmc.state().cipherSuites;
  // In list-by-suite mode, each configured suite yields a five-byte standard record, in
  // configuration order. findCipherSuite's result is dereferenced, so each configured ID must be
  // one it knows.
  if (indexByte & ciphers::kListBySuiteBit) {
    for (uint8_t id : ids) {
      CipherSuite s = *findCipherSuite(id);
      records.insert(records.end(), {ciphers::kStandardRecordStart, s.id, uint8_t(ciphers::kAuthTag | s.auth),
                                     uint8_t(ciphers::kIntegTag | s.integ), uint8_t(ciphers::kConfTag | s.conf)});
    }
  } else {
    // In algorithm mode, all authentication bytes come first, then integrity, then
    // confidentiality. Each tagged value appears once even when several suites share it.
    for (uint8_t tag : {ciphers::kAuthTag, ciphers::kIntegTag, ciphers::kConfTag}) {
      for (uint8_t id : ids) {
        CipherSuite s = *findCipherSuite(id);
        uint8_t value = uint8_t(tag | (tag == ciphers::kAuthTag ? s.auth : tag == ciphers::kIntegTag ? s.integ : s.conf));
        if (std::find(records.begin(), records.end(), value) == records.end()) records.push_back(value);
      }
    }
  }
  Bytes data = {*number};
  // Index N returns record bytes from N times the page size up to the next page or the end. An
  // index past the end returns only the channel byte.
  size_t from = index * ciphers::kRecordBytesPerResponse;
  if (from < records.size()) {
    size_t to = std::min(records.size(), from + ciphers::kRecordBytesPerResponse);
    data.insert(data.end(), records.begin() + static_cast<long>(from), records.begin() + static_cast<long>(to));
  }
  return {cc::kOk, data};
}

IpmiReply getChannelInfo(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t number = in.u8() & authcap::kChannelMask;
  in.complete();
  // For "this channel", the answer depends on the transport: the LAN channel over the LAN,
  // otherwise the system interface. Any other channel number gives Invalid Data Field.
  if (number == channel::kCurrent)
    number = context.transport == Transport::Lan ? channel::kPrimaryLan : channel::kSystemInterface;
  // The IANA number is sent low byte first, with the third byte always 0.
  const uint8_t iana[3] = {uint8_t(channelinfo::kIpmiForumIana), uint8_t(channelinfo::kIpmiForumIana >> 8), 0x00};
  if (number == channel::kPrimaryLan) {
    // The session byte combines the multi-session flag with the current count of active LAN
    // sessions.
    uint8_t sessions = uint8_t(channelinfo::kMultiSession | context.bmc.sessions().activeCount());
    return {cc::kOk, {number, channelinfo::kMediumLan8023, channelinfo::kProtocolIpmb, sessions, iana[0], iana[1],
                      iana[2], 0x00, 0x00}};
  }
  if (number == channel::kSystemInterface)
    return {cc::kOk, {number, channelinfo::kMediumSystemInterface, channelinfo::kProtocolKcs,
                      channelinfo::kSessionLess, iana[0], iana[1], iana[2], 0x00, 0x00}};
  return completion(cc::kInvalidDataField);
}

using namespace privilege;

// Each entry gives network function, command, display name, a privilege level, a flags value of 0,
// kOutsideSession or kSessionOnly, and the handler. The handlers marked kSessionOnly still check
// for a null session themselves.
const CommandEntry kCommands[] = {
    {netfn::kApp, appcmd::kGetDeviceId, "Get Device ID", kUser, 0, getDeviceId},
    {netfn::kApp, appcmd::kGetSystemGuid, "Get System GUID", kUser, kOutsideSession, getSystemGuid},
    {netfn::kApp, appcmd::kGetChannelAuthCapabilities, "Get Channel Authentication Capabilities", kNone,
     kOutsideSession, getChannelAuthCapabilities},
    {netfn::kApp, appcmd::kSetSessionPrivilegeLevel, "Set Session Privilege Level", kUser, kSessionOnly,
     setSessionPrivilegeLevel},
    {netfn::kApp, appcmd::kCloseSession, "Close Session", kCallback, kSessionOnly, closeSession},
    {netfn::kApp, appcmd::kGetSessionInfo, "Get Session Info", kUser, 0, getSessionInfo},
    {netfn::kApp, appcmd::kGetChannelCipherSuites, "Get Channel Cipher Suites", kUser, kOutsideSession,
     getChannelCipherSuites},
    {netfn::kApp, appcmd::kGetChannelInfo, "Get Channel Info", kUser, 0, getChannelInfo},
};

}  // namespace

// The family exposes the command table with its entry count. Its three trailing pointers are left
// null.
const CommandFamily appFamily = {"app", kCommands, std::size(kCommands), nullptr, nullptr, nullptr};

}  // namespace bmcsim
