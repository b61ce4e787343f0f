// The transport's wire formats by name: RMCP, sessions, handshake, privilege levels, network
// functions, completion codes, channels. A family's commands are in its own <Family>Wire.h.
// Offsets of a message count from the start of that message (as the comment says).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmcsim {

// RMCP header (offsets from the start of the UDP payload).
namespace rmcp {
constexpr size_t kVersionOffset = 0;
constexpr size_t kReservedOffset = 1;
constexpr size_t kSequenceOffset = 2;
constexpr size_t kClassOffset = 3;
constexpr size_t kHeaderSize = 4;
constexpr uint8_t kVersion1 = 0x06;
constexpr uint8_t kReserved = 0x00;
constexpr uint8_t kSequenceNoAck = 0xFF;
constexpr uint8_t kClassAsf = 0x06;
constexpr uint8_t kClassIpmi = 0x07;
constexpr uint8_t kClassAckBit = 0x80;  // RMCP acknowledge messages; never answered
constexpr uint16_t kPort = 623;
}  // namespace rmcp

// ASF presence ping and pong (offsets from the end of the RMCP header).
namespace asf {
constexpr size_t kIanaOffset = 0;  // 4 bytes, most significant first
constexpr size_t kTypeOffset = 4;
constexpr size_t kTagOffset = 5;
constexpr size_t kReservedOffset = 6;
constexpr size_t kDataLengthOffset = 7;
constexpr size_t kHeaderSize = 8;
constexpr uint32_t kIana = 4542;
constexpr uint8_t kTypePresencePing = 0x80;
constexpr uint8_t kTypePresencePong = 0x40;
// Pong data: IANA (4), OEM defined (4), supported entities, supported interactions, reserved (6).
constexpr uint8_t kPongDataLength = 16;
constexpr uint8_t kEntitiesIpmiSupported = 0x81;  // bit 7 IPMI supported, version 1.0
constexpr uint8_t kInteractionsNone = 0x00;
constexpr size_t kPongOemDefinedSize = 4;
constexpr size_t kPongReservedSize = 6;
}  // namespace asf

// IPMI 1.5 session header (offsets from the end of the RMCP header); bmcsim answers only
// session-less requests in it (authentication type none, session ID 0).
namespace ipmi15 {
constexpr size_t kAuthTypeOffset = 0;
constexpr size_t kSequenceOffset = 1;   // 4 bytes
constexpr size_t kSessionIdOffset = 5;  // 4 bytes
constexpr size_t kAuthCodeOffset = 9;   // 16 bytes when the authentication type is not none
constexpr size_t kAuthCodeSize = 16;
constexpr size_t kHeaderSizeNoAuth = 9;  // then one message length byte and the message
constexpr uint8_t kAuthTypeNone = 0x00;
constexpr uint8_t kAuthTypeMax = 0x05;  // 0 none .. 5 OEM; 6 is the RMCP+ format
constexpr size_t kMaxMessageLength = 0xFF;  // one length byte
}  // namespace ipmi15

// IPMI 2.0 (RMCP+) session header and trailer (offsets from the start of the UDP payload).
namespace rmcpp {
constexpr size_t kAuthTypeOffset = 4;
constexpr size_t kPayloadTypeOffset = 5;
constexpr size_t kSessionIdOffset = 6;   // 4 bytes, least significant first
constexpr size_t kSequenceOffset = 10;   // 4 bytes, least significant first
constexpr size_t kPayloadLengthOffset = 14;  // 2 bytes, least significant first
constexpr size_t kPayloadOffset = 16;
constexpr size_t kIntegrityCoverageStart = kAuthTypeOffset;
constexpr uint8_t kAuthTypeFormat = 0x06;
constexpr uint8_t kEncryptedBit = 0x80;
constexpr uint8_t kAuthenticatedBit = 0x40;
constexpr uint8_t kPayloadTypeMask = 0x3F;
constexpr uint8_t kIntegrityPadByte = 0xFF;
constexpr uint8_t kNextHeader = 0x07;
constexpr size_t kIntegrityAlignment = 4;  // auth type .. next header is a multiple of 4
constexpr size_t kPadLengthAndNextHeaderSize = 2;
constexpr size_t kAesBlockSize = 16;
constexpr size_t kAesIvSize = 16;
constexpr size_t kMaxDatagram = 1500;  // what bmcsim reads; larger datagrams are cut and then dropped
}  // namespace rmcpp

namespace payload {
constexpr uint8_t kIpmi = 0x00;
constexpr uint8_t kSol = 0x01;
constexpr uint8_t kOpenSessionRequest = 0x10;
constexpr uint8_t kOpenSessionResponse = 0x11;
constexpr uint8_t kRakp1 = 0x12;
constexpr uint8_t kRakp2 = 0x13;
constexpr uint8_t kRakp3 = 0x14;
constexpr uint8_t kRakp4 = 0x15;
}  // namespace payload

// IPMI LAN message (offsets from the start of the message).
namespace lanmsg {
constexpr size_t kRsAddrOffset = 0;   // request: responder; response: requester
constexpr size_t kNetFnLunOffset = 1;  // network function in bits 7-2, LUN in bits 1-0
constexpr size_t kChecksum1Offset = 2;
constexpr size_t kRqAddrOffset = 3;   // request: requester; response: responder
constexpr size_t kRqSeqLunOffset = 4;  // requester sequence in bits 7-2, LUN in bits 1-0
constexpr size_t kCommandOffset = 5;
constexpr size_t kRequestDataOffset = 6;
constexpr size_t kCompletionCodeOffset = 6;  // response
constexpr size_t kResponseDataOffset = 7;
constexpr size_t kRequestMinSize = 7;  // header, command, checksum 2
constexpr uint8_t kLunMask = 0x03;
constexpr int kNetFnShift = 2;
constexpr int kRqSeqShift = 2;
constexpr uint8_t kRqSeqModulus = 64;
constexpr uint8_t kResponseNetFnBit = 0x01;
}  // namespace lanmsg

// Open Session request and response (offsets from the start of the payload).
namespace opensession {
constexpr size_t kTagOffset = 0;
constexpr size_t kRequestPrivilegeOffset = 1;
constexpr size_t kRequestConsoleIdOffset = 4;
constexpr size_t kRequestAuthRecordOffset = 8;
constexpr size_t kRequestIntegRecordOffset = 16;
constexpr size_t kRequestConfRecordOffset = 24;
constexpr size_t kRequestSize = 32;
// Algorithm record: type, 2 reserved, length (8), algorithm in bits 5-0, 3 reserved.
constexpr size_t kRecordTypeOffset = 0;
constexpr size_t kRecordLengthOffset = 3;
constexpr size_t kRecordAlgorithmOffset = 4;
constexpr size_t kRecordSize = 8;
constexpr uint8_t kRecordLength = 8;
constexpr uint8_t kRecordTypeAuth = 0x00;
constexpr uint8_t kRecordTypeInteg = 0x01;
constexpr uint8_t kRecordTypeConf = 0x02;
constexpr uint8_t kAlgorithmMask = 0x3F;
constexpr uint8_t kPrivilegeMask = 0x0F;
constexpr size_t kResponseStatusOffset = 1;
constexpr size_t kResponsePrivilegeOffset = 2;
constexpr size_t kResponseConsoleIdOffset = 4;
constexpr size_t kResponseManagedIdOffset = 8;
constexpr size_t kResponseAuthRecordOffset = 12;
constexpr size_t kResponseIntegRecordOffset = 20;
constexpr size_t kResponseConfRecordOffset = 28;
constexpr size_t kResponseSize = 36;
constexpr size_t kErrorResponseSize = 8;  // tag, status, reserved, console session ID
}  // namespace opensession

// RAKP messages 1 to 4 (offsets from the start of the payload).
namespace rakp {
constexpr size_t kTagOffset = 0;
constexpr size_t kStatusOffset = 1;            // RAKP 2, 3, 4
constexpr size_t kSessionIdOffset = 4;         // RAKP 1, 3: managed; RAKP 2, 4: console
constexpr size_t kRakp1ConsoleRandomOffset = 8;  // 16 bytes
constexpr size_t kRakp1RoleOffset = 24;
constexpr size_t kRakp1NameLengthOffset = 27;
constexpr size_t kRakp1NameOffset = 28;
constexpr size_t kRakp1MinSize = 28;
constexpr size_t kRakp2ManagedRandomOffset = 8;  // 16 bytes
constexpr size_t kRakp2GuidOffset = 24;          // 16 bytes
constexpr size_t kRakp2AuthCodeOffset = 40;
constexpr size_t kRakp3AuthCodeOffset = 8;
constexpr size_t kRakp3MinSize = 8;
constexpr size_t kRakp4IntegrityCheckOffset = 8;
constexpr size_t kErrorResponseSize = 8;
constexpr size_t kRandomSize = 16;
constexpr size_t kGuidSize = 16;
constexpr size_t kMaxNameLength = 16;
constexpr uint8_t kRolePrivilegeMask = 0x0F;
constexpr uint8_t kRoleNameOnlyLookupBit = 0x10;
constexpr uint8_t kRoleReservedMask = 0xE0;
constexpr size_t kKeyConstantSize = 20;  // K1 = HMAC(SIK, 20 x 01h), K2 = HMAC(SIK, 20 x 02h)
constexpr uint8_t kK1Constant = 0x01;
constexpr uint8_t kK2Constant = 0x02;
constexpr size_t kK2Size = 16;
constexpr size_t kPasswordSize = 20;  // KUID, and the MD5-128 trailer's password, zero padded
}  // namespace rakp

// RMCP+ and RAKP message status codes.
namespace rmcppstatus {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInsufficientResources = 0x01;
constexpr uint8_t kInvalidSessionId = 0x02;
constexpr uint8_t kInvalidAuthAlgorithm = 0x04;
constexpr uint8_t kInvalidIntegAlgorithm = 0x05;
constexpr uint8_t kInvalidRole = 0x09;
constexpr uint8_t kUnauthorizedRole = 0x0A;
constexpr uint8_t kInvalidNameLength = 0x0C;
constexpr uint8_t kUnauthorizedName = 0x0D;
constexpr uint8_t kInvalidIntegrityCheck = 0x0F;
constexpr uint8_t kInvalidConfAlgorithm = 0x10;
constexpr uint8_t kNoCipherSuiteMatch = 0x11;
constexpr uint8_t kIllegalParameter = 0x12;
}  // namespace rmcppstatus

// Algorithm numbers of the Open Session records.
namespace algo {
constexpr uint8_t kAuthNone = 0, kAuthHmacSha1 = 1, kAuthHmacMd5 = 2;
constexpr uint8_t kIntegNone = 0, kIntegHmacSha1_96 = 1, kIntegHmacMd5_128 = 2, kIntegMd5_128 = 3;
constexpr uint8_t kConfNone = 0, kConfAesCbc128 = 1;
constexpr size_t kHmacSha1_96Size = 12;
constexpr size_t kHmacMd5_128Size = 16;
constexpr size_t kMd5_128Size = 16;
constexpr size_t kSha1DigestSize = 20;
constexpr size_t kMd5DigestSize = 16;
constexpr size_t kRakp4Sha1Size = 12;  // RAKP 4 integrity check value with RAKP-HMAC-SHA1
constexpr size_t kRakp4Md5Size = 16;
}  // namespace algo

// Privilege levels.
namespace privilege {
constexpr uint8_t kNone = 0, kCallback = 1, kUser = 2, kOperator = 3, kAdministrator = 4, kOem = 5;
}

// Network functions (request form); each family's wire header has its commands.
namespace netfn {
constexpr uint8_t kChassis = 0x00;
constexpr uint8_t kSensorEvent = 0x04;
constexpr uint8_t kApp = 0x06;
constexpr uint8_t kStorage = 0x0A;
constexpr uint8_t kTransport = 0x0C;
constexpr uint8_t kDcmiGroup = 0x2C;
}  // namespace netfn

// Completion codes.
namespace cc {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInvalidSessionId = 0x87;  // Close Session
constexpr uint8_t kInvalidSessionHandle = 0x88;
constexpr uint8_t kPrivilegeAboveLimit = 0x81;  // Set Session Privilege Level
constexpr uint8_t kInvalidCommand = 0xC1;
constexpr uint8_t kRequestLengthInvalid = 0xC7;
constexpr uint8_t kParameterOutOfRange = 0xC9;
constexpr uint8_t kDataNotPresent = 0xCB;
constexpr uint8_t kInvalidDataField = 0xCC;
constexpr uint8_t kInsufficientPrivilege = 0xD4;
constexpr uint8_t kNotSupportedInPresentState = 0xD5;
constexpr uint8_t kUnspecified = 0xFF;
}  // namespace cc

// Channels.
namespace channel {
constexpr uint8_t kPrimaryLan = 0x01;
constexpr uint8_t kCurrent = 0x0E;
constexpr uint8_t kSystemInterface = 0x0F;
constexpr uint8_t kNone = 0xFF;
}  // namespace channel

// DCMI: every request and response data starts with the group extension identification,
// checked, taken off and put back by the dispatcher for commands flagged kDcmi.
namespace dcmi {
constexpr uint8_t kGroupExtensionId = 0xDC;
}  // namespace dcmi

// In-band test socket framing (offsets from the start of a request payload).
namespace inband {
constexpr size_t kLengthPrefixSize = 2;  // little-endian payload length
constexpr size_t kNetFnOffset = 0;
constexpr size_t kLunOffset = 1;
constexpr size_t kCommandOffset = 2;
constexpr size_t kRsAddrOffset = 3;
constexpr size_t kDataOffset = 4;
constexpr size_t kMaxRequestData = 490;
constexpr size_t kMaxResponseData = 1024;
}  // namespace inband

}  // namespace bmcsim
