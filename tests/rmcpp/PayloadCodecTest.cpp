// The wire pieces that need no session: LAN message, SOL data, headers, AES payload, pre-session framing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "IpmiPayloadDataIpmiMsg.h"
#include "IpmiPayloadDataSolData.h"
#include "PacketCodec.h"
#include "TestSupport.h"
#include "WinError.h"

using namespace RmcppTransportPlugin;
using RmcppTest::hexBytes;
using RmcppTest::makeRequest;
using RmcppTest::outcome;
using RmcppTest::slice;
using RmcppTest::repeated;

namespace {

// The one 16-byte AES key of these tests; the AES wrappers refuse any other length.
const ByteVector k2 = hexBytes("000102030405060708090a0b0c0d0e0f");

}  // namespace

// The third case shows the network function shifted left two bits with the bits above the byte
// lost: 41h << 2 keeps 04h, LUN 3 makes it 07h, and checksum 1 is 100h - (81h + 07h) = 78h. The
// last byte is checksum 2 over the bytes after checksum 1; for Get Device ID it is 100h - (C2h +
// 00h + 01h) = 3Dh.
TEST(LanMessage, RequestsAsWritten) {
  struct Case {
    const char* name;
    IpmiRequest request;
    const char* bytes;
  };
  const Case cases[] = {
      {"Get Device ID", makeRequest(0x06, 0x01, {}), "20 18 c8 c2 00 01 3d"},
      {"Get DCMI Capabilities", makeRequest(0x2C, 0x01, hexBytes("dc01")), "20 b0 30 c2 00 01 dc 01 60"},
      {"netFun wraps, LUN 3", makeRequest(0x41, 0x02, hexBytes("ff"), 0x81, 3), "81 07 78 c2 00 02 ff 3d"},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(IpmiPayloadDataIpmiMsg(entry.request).bytes, hexBytes(entry.bytes)) << entry.name;
    EXPECT_EQ(lanMessageChecksum(entry.request), hexBytes(entry.bytes).back()) << entry.name;
  }
}

TEST(LanMessage, AtMost490DataBytesAndChecksumOverThem) {
  IpmiRequest request = makeRequest(0x30, 0x05, repeated(0x01, 490));
  // dataLength claims 600 bytes while only 490 are held. The message takes at most 490 data bytes,
  // so it is 6 header bytes, 490 data bytes and the checksum.
  request.dataLength = 600;
  IpmiPayloadDataIpmiMsg message(request);
  ASSERT_EQ(message.bytes.size(), 6u + 490u + 1u);
  // C2h + 05h + 490 = 2B1h; its two's complement modulo 256 is 4Fh.
  EXPECT_EQ(message.bytes.back(), 0x4F);
  // The SOL payload has the same 490-byte cap, even for the largest 32-bit length.
  request.dataLength = 0xFFFFFFFF;
  EXPECT_EQ(IpmiPayloadDataSolData(request).bytes.size(), 490u);
}

// Byte 6 is the completion code and byte 7 the first data byte. dataLength is the held count less
// 8 (six header bytes, the completion code and checksum 2), so it goes negative for short
// messages: 7 bytes give -1. data() gives null only when nothing is held, and throws out_of_range
// for 1 to 7 bytes.
TEST(LanMessage, ResponseSlotsByLength) {
  struct Case {
    size_t held;
    const char* completionCode;  // "out_of_range" or the byte in hex
    int dataLength;
    const char* data;  // "null", "out_of_range" or "byte 7"
  };
  const Case cases[] = {
      {0, "out_of_range", -8, "null"},         {6, "out_of_range", -2, "out_of_range"},
      {7, "c6", -1, "out_of_range"},           {8, "c6", 0, "byte 7"},
      {10, "c6", 2, "byte 7"},
  };
  for (const Case& entry : cases) {
    IpmiPayloadDataIpmiMsg message;
    for (size_t i = 0; i < entry.held; ++i) message.bytes.push_back(static_cast<unsigned char>(0xC0 + i));
    std::string code = outcome([&] { message.completionCode(); });
    // The bytes count up from C0h, so the completion code read at index 6 is written as the two
    // hex digits c6.
    if (code == "ok") code = std::string(1, "0123456789abcdef"[message.completionCode() >> 4]) +
                             "0123456789abcdef"[message.completionCode() & 0xF];
    EXPECT_EQ(code, entry.completionCode) << entry.held;
    EXPECT_EQ(message.dataLength(), entry.dataLength) << entry.held;
    std::string data = outcome([&] { message.data(); });
    if (data == "ok") data = message.data() == nullptr ? "null" : message.data() == &message.bytes[7] ? "byte 7" : "?";
    EXPECT_EQ(data, entry.data) << entry.held;
  }
}

TEST(SolPayload, RequestDataAsTheyStandAndTheBaseSlots) {
  IpmiPayloadDataSolData sol(makeRequest(0x06, 0x01, hexBytes("0a0b0c")));
  EXPECT_EQ(sol.bytes, hexBytes("0a0b0c"));
  // Seen through the base, SOL data has no completion code (FFh is reported), counts all its bytes
  // as data and starts its data at the first byte; empty SOL data gives a null data pointer.
  const IpmiPayloadData& base = sol;
  EXPECT_EQ(base.completionCode(), 0xFF);
  EXPECT_EQ(base.dataLength(), 3);
  EXPECT_EQ(base.data(), sol.bytes.data());
  EXPECT_EQ(IpmiPayloadDataSolData().data(), nullptr);
}

TEST(SessionHeaderCodec, WriteAndReadBack) {
  SessionHeader header{AUTH_TYPE_RMCPP, 0xC0, {0x11, 0x22, 0x33, 0x44}, {0x01, 0x02, 0x03, 0x04}};
  ByteVector out = hexBytes("ee");
  // The header is appended after the byte already held: the four RMCP bytes, the authentication
  // type, the payload type, then the session ID and the sequence, 14 bytes in all, so reading from
  // index 1 ends at 15.
  writeSessionHeader(out, header);
  EXPECT_EQ(out, hexBytes("ee 06 00 ff 07 06 c0 11223344 01020304"));

  size_t position = 1;
  SessionHeader read{};
  readSessionHeader(position, out, read);
  EXPECT_EQ(position, 15u);
  EXPECT_EQ(read.authType, AUTH_TYPE_RMCPP);
  EXPECT_EQ(read.payloadType, 0xC0);
  EXPECT_EQ(std::memcmp(read.sessionId, header.sessionId, 4), 0);
  EXPECT_EQ(std::memcmp(read.sequence, header.sequence, 4), 0);

  // Any authentication type is read, zero-extended; the caller judges it.
  ByteVector other = hexBytes("06 00 ff 07 f0");
  position = 0;
  // readRmcpHeader reads only the four RMCP bytes and the authentication type, so the position
  // ends at 5.
  readRmcpHeader(position, other, read);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(static_cast<uint32_t>(read.authType), 0xF0u);
}

// The bytes are checked in order and the first mismatch is reported: 07 01 fe 06 fails on its
// version byte, though all four bytes are wrong. A datagram that ends before a needed byte makes
// the byte reader throw an int, the index it could not read (3 here), which outcome() writes as
// "int 3".
TEST(SessionHeaderCodec, RmcpBytesCheckedInOrder) {
  struct Case {
    const char* bytes;
    const char* outcome;
  };
  const Case cases[] = {
      {"07 00 ff 07 06", "runtime_error: Incorrect IPMI Version"},
      {"07 01 fe 06 06", "runtime_error: Incorrect IPMI Version"},
      {"06 01 ff 07 06", "runtime_error: 2nd byte expected to be 0x00"},
      {"06 00 00 07 06", "runtime_error: Incorrect IPMI Seq#"},
      {"06 00 ff 06 06", "runtime_error: Incorrect IPMI class"},
      {"07", "runtime_error: Incorrect IPMI Version"},
      {"06 00 ff", "int 3"},
  };
  for (const Case& entry : cases) {
    SessionHeader header{};
    size_t position = 0;
    ByteVector bytes = hexBytes(entry.bytes);
    EXPECT_EQ(outcome([&] { readRmcpHeader(position, bytes, header); }), entry.outcome) << entry.bytes;
  }
}

TEST(PreSessionFraming, BuildsHeaderLengthAndCarrierBytes) {
  ByteVector out;
  buildPreSessionPacket(out, PAYLOAD_OPEN_SESSION_REQUEST, makeRequest(0x06, 0x00, hexBytes("a0 04 00")));
  // The header is 16 bytes: the RMCP bytes, authentication type 06h, the payload type, a zero
  // session ID and sequence, then the length 0003 little-endian. Only the request's data follow;
  // its network function and command are not sent.
  EXPECT_EQ(out, hexBytes("06 00 ff 07 06 10 00000000 00000000 0300 a00400"));

  IpmiRequest carrier = makeRequest(0x06, 0x00, repeated(0x5A, 490));
  // Data are capped at 490 bytes, so the length field holds 490 = 1EAh, written EA 01.
  carrier.dataLength = 1000;
  out.clear();
  buildPreSessionPacket(out, PAYLOAD_RAKP3, carrier);
  ASSERT_EQ(out.size(), 16u + 490u);
  EXPECT_EQ(out[14], 0xEA);
  EXPECT_EQ(out[15], 0x01);
}

// Only authentication type 06h and the payload type are judged. Bits 6 and 7 of the payload type
// are masked off (D3h & 3Fh = 13h), the session ID and sequence are not looked at, and bytes after
// the stated length are ignored. A length of 0001, read little-endian as 256, runs past the
// datagram.
TEST(PreSessionFraming, ChecksAuthTypeAndPayloadTypeOnly) {
  struct Case {
    const char* name;
    const char* datagram;
    int expectedType;
    const char* outcome;
    const char* payload;
  };
  const Case cases[] = {
      {"open session reply", "06 00 ff 07 06 11 00000000 00000000 0200 a000", 0x11, "ok", "a000"},
      {"bits 6 and 7, ids and trailing bytes ignored", "06 00 ff 07 06 d3 01020304 05060708 0100 7f ffff", 0x13, "ok",
       "7f"},
      {"empty payload", "06 00 ff 07 06 15 00000000 00000000 0000", 0x15, "ok", ""},
      {"wrong auth type", "06 00 ff 07 00 11 00000000 00000000 0000", 0x11, "runtime_error: RMCPP: Unexpected response",
       nullptr},
      {"wrong payload type", "06 00 ff 07 06 13 00000000 00000000 0000", 0x11,
       "runtime_error: RMCPP: Unexpected response", nullptr},
      {"length beyond the datagram", "06 00 ff 07 06 11 00000000 00000000 0300 a000", 0x11, "out_of_range", nullptr},
      {"length high byte", "06 00 ff 07 06 11 00000000 00000000 0001 a000", 0x11, "out_of_range", nullptr},
  };
  for (const Case& entry : cases) {
    // payload starts out non-empty, so the cases show that it is replaced by the payload read.
    ByteVector payload = hexBytes("99");
    EXPECT_EQ(outcome([&] { checkPreSessionResponse(hexBytes(entry.datagram), payload, entry.expectedType); }),
              entry.outcome)
        << entry.name;
    if (entry.payload) {
      EXPECT_EQ(payload, hexBytes(entry.payload)) << entry.name;
    }
  }
}

TEST(PreSessionFraming, ShortDatagramsFailAtTheFieldTheyEndIn) {
  const ByteVector whole = hexBytes("06 00 ff 07 06 11 00000000 00000000 0000");
  for (size_t length = 0; length < whole.size(); ++length) {
    ByteVector datagram(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    ByteVector payload;
    // RMCP header, auth type, payload type and length: the byte reader; session ID and sequence: out_of_range.
    std::string expected = (length >= 6 && length < 14) ? "out_of_range" : "int " + std::to_string(length);
    EXPECT_EQ(outcome([&] { checkPreSessionResponse(datagram, payload, 0x11); }), expected) << length;
  }
}

namespace {

// The 16-bit length, the IV and the ciphertext of the plaintext, as on the wire.
ByteVector encryptedPayloadOf(const ByteVector& plaintext) {
  ByteVector iv = repeated(0x42, 16), ciphertext;
  // An empty plaintext gives no ciphertext, so the payload is the IV alone; any other plaintext
  // must fill whole 16-byte blocks, since the AES wrapper refuses partial ones.
  if (!plaintext.empty()) aesEncrypt(k2, getCrypto(), iv, plaintext, ciphertext);
  size_t length = iv.size() + ciphertext.size();
  ByteVector wire = {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
  appendVector(wire, iv);
  appendVector(wire, ciphertext);
  return wire;
}

// Puts filler bytes in front of tail to make total bytes; total must be at least tail's size.
ByteVector withTail(size_t total, const ByteVector& tail) {
  ByteVector bytes(total - tail.size(), 0x61);
  appendVector(bytes, tail);
  return bytes;
}

}  // namespace

TEST(EncryptedPayload, PaddingAndLengthOnTheWire) {
  struct Case {
    size_t payload;
    size_t wireLength;
  };
  // Worked paddings: 7 payload bytes take p = 8, so that 7 + 8 + 1 = 16, and the 16-byte IV makes
  // the wire length 32. 16 bytes take p = 15 (32 plaintext bytes, 48 on the wire), and 31 bytes
  // take p = 0.
  for (const Case& entry : {Case{7, 32}, Case{15, 32}, Case{16, 48}, Case{0, 32}, Case{31, 48}}) {
    IpmiPayloadData payload;
    for (size_t i = 0; i < entry.payload; ++i) payload.bytes.push_back(static_cast<unsigned char>(i + 1));
    ByteVector wire = hexBytes("ab");
    writeEncryptedPayload(wire, k2, payload);
    ASSERT_EQ(wire.size(), 1 + 2 + entry.wireLength) << entry.payload;
    EXPECT_EQ(wire[1] + 256 * wire[2], static_cast<int>(entry.wireLength)) << entry.payload;

    // The plaintext is the payload, 01h 02h ... p, then p.
    ByteVector iv(wire.begin() + 3, wire.begin() + 19), ciphertext(wire.begin() + 19, wire.end()), plaintext;
    aesDecrypt(k2, getCrypto(), iv, ciphertext, plaintext);
    size_t p = (16 - ((entry.payload + 1) % 16)) % 16;
    ByteVector expected(payload.bytes);
    for (size_t i = 1; i <= p; ++i) expected.push_back(static_cast<unsigned char>(i));
    expected.push_back(static_cast<unsigned char>(p));
    EXPECT_EQ(plaintext, expected) << entry.payload;

    size_t position = 1;
    ByteVector read;
    readEncryptedPayload(position, read, k2, wire);
    EXPECT_EQ(read, payload.bytes) << entry.payload;
    EXPECT_EQ(position, wire.size());
  }
}

TEST(EncryptedPayload, FreshIvPerDatagram) {
  IpmiPayloadData payload;
  payload.bytes = hexBytes("0102030405");
  ByteVector first, second;
  writeEncryptedPayload(first, k2, payload);
  writeEncryptedPayload(second, k2, payload);
  // With no prefix byte the IV is at bytes 2 to 17; two writes of the same payload must differ
  // there.
  EXPECT_NE(ByteVector(first.begin() + 2, first.begin() + 18), ByteVector(second.begin() + 2, second.begin() + 18));
}

// The last plaintext byte gives the pad length n, and the n bytes before it must read 01, 02, ...
// n. So 01 02 03 03 keeps 16 - 4 = 12 bytes, while 01 03 02 states pad 2 whose bytes read 01 03
// and is refused. Pads of 16 or more are read as long as the plaintext holds them: pad17 keeps 14
// of 32 bytes, but a pad of 10h in a 16-byte plaintext needs 17 bytes and runs out of range.
TEST(EncryptedPayload, StrictPadCheckOnReading) {
  struct Case {
    const char* name;
    ByteVector plaintext;
    const char* outcome;
    size_t kept;
  };
  ByteVector pad17(14, 0x61);
  for (unsigned char i = 1; i <= 17; ++i) pad17.push_back(i);
  pad17.push_back(17);
  ByteVector pad15;
  for (unsigned char i = 1; i <= 15; ++i) pad15.push_back(i);
  pad15.push_back(15);
  const Case cases[] = {
      {"ends in 00", withTail(16, hexBytes("00")), "ok", 15},
      {"ends in 01 02 03 03", withTail(16, hexBytes("01020303")), "ok", 12},
      {"ends in 01 03 02", withTail(16, hexBytes("010302")),
       "runtime_error: Incorrect padding on incoming encrypted message", 0},
      {"pad of 15 leaves nothing", pad15, "ok", 0},
      {"pad above 15 is accepted", pad17, "ok", 14},
      {"pad beyond the plaintext", withTail(16, hexBytes("10")), "out_of_range", 0},
      {"pad beyond two blocks", withTail(32, hexBytes("ff")), "out_of_range", 0},
  };
  for (const Case& entry : cases) {
    ByteVector wire = encryptedPayloadOf(entry.plaintext), payload;
    size_t position = 0;
    EXPECT_EQ(outcome([&] { readEncryptedPayload(position, payload, k2, wire); }), entry.outcome) << entry.name;
    if (std::string(entry.outcome) == "ok") {
      EXPECT_EQ(payload, ByteVector(entry.plaintext.begin(), entry.plaintext.begin() + entry.kept)) << entry.name;
    }
  }
}

TEST(EncryptedPayload, ShortOrPartialCiphertextRefused) {
  struct Case {
    size_t payloadLength;  // IV included
    const char* outcome;
  };
  // Fewer than 32 bytes leave no full ciphertext block after the IV and fail before decryption
  // with out_of_range. 33 or 47 bytes leave a partial block, which reaches CryptDecrypt and comes
  // back as its Bad Data error.
  for (const Case& entry : {Case{0, "out_of_range"}, Case{16, "out_of_range"}, Case{31, "out_of_range"},
                            Case{33, "WinError: WINAPI CryptDecrypt failed rc: 80090005 (Bad Data.)"},
                            Case{47, "WinError: WINAPI CryptDecrypt failed rc: 80090005 (Bad Data.)"}}) {
    ByteVector wire = {static_cast<unsigned char>(entry.payloadLength), 0x00};
    // The datagram holds exactly the stated length in zero bytes, so the length alone decides the
    // outcome.
    appendRepeated(wire, 0x00, static_cast<int>(entry.payloadLength));
    ByteVector payload;
    size_t position = 0;
    EXPECT_EQ(outcome([&] { readEncryptedPayload(position, payload, k2, wire); }), entry.outcome)
        << entry.payloadLength;
  }
}
