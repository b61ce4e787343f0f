/*
 * Builds an IPMI LAN request message from an IpmiRequest, and reads the header, completion code
 * and data of a received response. The constructor lays out responder address, netFn/LUN, a
 * checksum over those two bytes, requester address, sequence/LUN, command, the data, and a second
 * checksum over everything after the first. The response readers index the same bytes at fixed
 * offsets and throw std::out_of_range when the message is too short.
 */
#include "IpmiPayloadDataIpmiMsg.h"

#include <stdexcept>

#include "PacketCodec.h"

namespace RmcppTransportPlugin {

namespace {

// LAN message layout: header of six bytes, data, checksum 2.
enum : size_t {
  LAN_RS_ADDR = 0,
  LAN_NETFN_LUN = 1,
  LAN_CHECKSUM1 = 2,
  LAN_RQ_ADDR = 3,
  LAN_RQ_SEQ_LUN = 4,
  LAN_CMD = 5,
  LAN_COMPLETION_CODE = 6,    // in a response
  LAN_RESPONSE_DATA = 7,      // in a response
  LAN_FRAMING_LENGTH = 8,     // header, completion code and checksum 2 of a response
};

const unsigned char REQUESTER_ADDRESS = 0xC2;
const unsigned char REQUESTER_LUN = 0x00;
const unsigned SEQ_SHIFT = 2;  // the sequence number sits above the two LUN bits

// A sequence of 5 with LUN 0 gives 5 << 2 = 0x14.
unsigned char requesterSeqLun(unsigned char requesterSeq) {
  return static_cast<unsigned char>(((requesterSeq & REQUESTER_SEQ_MASK) << SEQ_SHIFT) | REQUESTER_LUN);
}

}  // namespace

unsigned char lanMessageChecksum(const IpmiRequest& request, unsigned char requesterSeq) {
  // Checksum 2 covers requester address, sequence/LUN, command and data. Its two's complement
  // makes those bytes plus the checksum sum to 0 mod 256: a sum of 0x1C5 keeps 0xC5 and yields
  // 0x3B.
  unsigned sum = REQUESTER_ADDRESS + requesterSeqLun(requesterSeq) + request.cmd;
  uint32_t count = requestDataCount(request);
  for (uint32_t i = 0; i < count; ++i) sum += request.data[i];
  return static_cast<unsigned char>(0x100 - (sum & 0xFF));
}

IpmiPayloadDataIpmiMsg::IpmiPayloadDataIpmiMsg(const IpmiRequest& request, unsigned char requesterSeq) {
  uint32_t count = requestDataCount(request);
  // Seven framing bytes: the six header bytes plus checksum 2.
  bytes.reserve(count + 7);
  bytes.push_back(request.rsAddr);
  // netFn fills the upper six bits and LUN the lower two, so netFun 6 with LUN 0 gives 0x18.
  bytes.push_back(static_cast<unsigned char>(request.netFun * 4 + request.rsLun));
  // Checksum 1 covers only the first two bytes: 0x20 and 0x18 sum to 0x38, giving 0xC8.
  bytes.push_back(static_cast<unsigned char>(0x100 - ((bytes[LAN_RS_ADDR] + bytes[LAN_NETFN_LUN]) & 0xFF)));
  bytes.push_back(REQUESTER_ADDRESS);
  bytes.push_back(requesterSeqLun(requesterSeq));
  bytes.push_back(request.cmd);
  bytes.insert(bytes.end(), request.data, request.data + count);
  bytes.push_back(lanMessageChecksum(request, requesterSeq));
}

unsigned char IpmiPayloadDataIpmiMsg::completionCode() const {
  if (bytes.size() <= LAN_COMPLETION_CODE) throw std::out_of_range("IPMI message without completion code");
  return bytes[LAN_COMPLETION_CODE];
}

int IpmiPayloadDataIpmiMsg::dataLength() const {
  // A response spends 8 bytes on framing, so a 10-byte message carries 2 data bytes. A message
  // shorter than 8 bytes gives a negative length.
  return static_cast<int>(bytes.size()) - static_cast<int>(LAN_FRAMING_LENGTH);
}

const unsigned char* IpmiPayloadDataIpmiMsg::data() const {
  if (bytes.empty()) return nullptr;
  // An empty message gives null, while one that ends at or before the completion code throws.
  if (bytes.size() <= LAN_RESPONSE_DATA) throw std::out_of_range("IPMI message without response data");
  return bytes.data() + LAN_RESPONSE_DATA;
}

// More than 5 bytes means the command byte at offset 5 is present, which covers every header field
// read below.
bool IpmiPayloadDataIpmiMsg::carriesRequestIdentity() const { return bytes.size() > LAN_CMD; }

// Drops the two LUN bits.
unsigned char IpmiPayloadDataIpmiMsg::responseNetFn() const { return headerByte(LAN_NETFN_LUN) >> 2; }

unsigned char IpmiPayloadDataIpmiMsg::responseRequesterSeq() const { return headerByte(LAN_RQ_SEQ_LUN) >> SEQ_SHIFT; }

unsigned char IpmiPayloadDataIpmiMsg::responseCommand() const { return headerByte(LAN_CMD); }

unsigned char IpmiPayloadDataIpmiMsg::headerByte(size_t offset) const {
  if (!carriesRequestIdentity()) throw std::out_of_range("IPMI message without its header");
  return bytes[offset];
}

}  // namespace RmcppTransportPlugin
