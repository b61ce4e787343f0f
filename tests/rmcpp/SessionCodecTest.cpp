// Request datagrams as the session builds them and responses as it reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "CryptoProvider.h"
#include "PacketCodec.h"
#include "ReplyMatcher.h"
#include "RmcppIpmiSession.h"
#include "TestSupport.h"
#include "WinError.h"

using namespace RmcppTransportPlugin;
using RmcppTest::hexBytes;
using RmcppTest::makeRequest;
using RmcppTest::outcome;
using RmcppTest::slice;
using RmcppTest::repeated;

namespace {

// K1 is 20 bytes, the key of the HMAC-SHA1 AuthCode, and K2 is 16 bytes, the AES-128 key. Both are
// set straight into the session, so no handshake is run.
const ByteVector testK1 = hexBytes("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");
const ByteVector testK2 = hexBytes("c1c2c3c4c5c6c7c8c9cacbcccdcecfd0");

// The managed session ID 11223344h is what built requests carry at bytes 6 to 9; the console
// session ID is whatever the constructor drew.
std::unique_ptr<RmcppIpmiSession> makeSession(int integAlgo, int confidAlgo, bool sendSol = false) {
  std::unique_ptr<RmcppIpmiSession> session(
      new RmcppIpmiSession("127.0.0.1", "admin", "secret", RAKP_HMAC_SHA1, integAlgo, confidAlgo));
  const unsigned char managed[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(session->managedSessionId, managed, 4);
  session->k1 = testK1;
  session->k2 = testK2;
  session->sendSol = sendSol;
  return session;
}

// Network function 06h, command 01h and no data make a 7-byte LAN message.
const IpmiRequest getDeviceId = makeRequest(0x06, 0x01, {});

// The AuthCodes computed here straight with libcrypto, apart from the plug-in's own wrapper.
ByteVector referenceHmac(const EVP_MD* digest, const ByteVector& key, const ByteVector& covered) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(digest, key.data(), static_cast<int>(key.size()), covered.data(), covered.size(), out, &length);
  return ByteVector(out, out + length);
}

// The MD5-128 AuthCode is MD5 over the password zero-padded to 20 bytes, then the covered bytes,
// then the padded password again; a 6-byte password gets 14 zeros at both ends.
ByteVector referenceMd5AuthCode(const ByteVector& password, const ByteVector& covered) {
  ByteVector input(password);
  input.resize(20, 0x00);
  appendVector(input, covered);
  appendVector(input, slice(input, 0, 20));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), out, &length, EVP_md5(), nullptr);
  return ByteVector(out, out + length);
}


// inSession false builds a sessionless datagram, with a zero session ID and sequence.
ByteVector build(RmcppIpmiSession& session, const IpmiRequest& request, bool inSession = true) {
  ByteVector out;
  session.buildRequest(out, request, inSession);
  return out;
}

}  // namespace

TEST(BuildRequest, SessionlessGetDeviceId) {
  auto session = makeSession(INTEG_NONE, CONFID_NONE);
  session->sessionSeq[0] = 5;
  // The length is 0007 little-endian, followed by the Get Device ID message; the session sequence
  // stays at 5 because a sessionless request does not use it.
  EXPECT_EQ(build(*session, getDeviceId, false),
            hexBytes("06 00 ff 07 06 00 00000000 00000000 0700 20 18 c8 c2 00 01 3d"));
  EXPECT_EQ(session->sessionSeq[0], 5);
}

// The sequence is written little-endian at bytes 10 to 13 and then stepped, so FE FF FF FF goes
// out first. The counter wraps through 00 00 00 00, which is also sent, and ends at 02.
TEST(BuildRequest, ConsecutiveSequenceNumbersAndTheWrap) {
  auto session = makeSession(INTEG_NONE, CONFID_NONE);
  const unsigned char start[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  std::memcpy(session->sessionSeq, start, 4);
  const char* carried[] = {"fe ff ff ff", "ff ff ff ff", "00 00 00 00", "01 00 00 00"};
  for (const char* sequence : carried) {
    ByteVector datagram = build(*session, getDeviceId);
    EXPECT_EQ(slice(datagram, 6, 10), hexBytes("11223344"));
    EXPECT_EQ(slice(datagram, 10, 14), hexBytes(sequence));
  }
  EXPECT_EQ(ByteVector(session->sessionSeq, session->sessionSeq + 4), hexBytes("02000000"));

  const unsigned char carry[4] = {0xFF, 0x00, 0xFF, 0x00};
  std::memcpy(session->sessionSeq, carry, 4);
  // A carry across bytes: 00FF00FFh + 1 = 00FF0100h, written 00 01 ff 00.
  incrementSessionSeq(*session);
  EXPECT_EQ(ByteVector(session->sessionSeq, session->sessionSeq + 4), hexBytes("0001ff00"));
}

// Bit 6 of the payload type marks integrity (MD5-128 counts), bit 7 marks confidentiality, and the
// low bits are 01h for SOL and 00h for an IPMI message; so HMAC-SHA1-96 with AES and SOL gives
// C1h.
TEST(BuildRequest, PayloadTypeByte) {
  struct Case {
    bool sendSol;
    int integAlgo;
    int confidAlgo;
    unsigned char payloadType;
  };
  const Case cases[] = {
      {false, INTEG_NONE, CONFID_NONE, 0x00},  {false, HMAC_SHA1_96, CONFID_NONE, 0x40},
      {false, HMAC_SHA1_96, AES_CBC_128, 0xC0}, {true, HMAC_SHA1_96, AES_CBC_128, 0xC1},
      {true, INTEG_NONE, CONFID_NONE, 0x01},   {false, MD5_128, CONFID_NONE, 0x40},
      {false, INTEG_NONE, AES_CBC_128, 0x80},  {true, HMAC_MD5_128, CONFID_NONE, 0x41},
  };
  for (const Case& entry : cases) {
    auto session = makeSession(entry.integAlgo, entry.confidAlgo, entry.sendSol);
    EXPECT_EQ(build(*session, getDeviceId)[5], entry.payloadType)
        << entry.sendSol << " " << entry.integAlgo << " " << entry.confidAlgo;
  }
}

TEST(BuildRequest, GetDeviceIdWithHmacSha1IsFortyBytes) {
  auto session = makeSession(HMAC_SHA1_96, CONFID_NONE);
  ByteVector datagram = build(*session, getDeviceId);
  // 16 header bytes plus the 7-byte message make 23. Three FFh pad bytes, the pad length 03h and
  // the next-header byte 07h bring it to 28, and the 12-byte AuthCode to 40.
  ASSERT_EQ(datagram.size(), 40u);
  EXPECT_EQ(slice(datagram, 0, 23), hexBytes("06 00 ff 07 06 40 11223344 00000000 0700 20 18 c8 c2 00 01 3d"));
  EXPECT_EQ(slice(datagram, 23, 28), hexBytes("ff ff ff 03 07"));
  // The AuthCode covers everything from the authentication type (byte 4) up to the next-header
  // byte, and is the first 12 bytes of HMAC-SHA1 under K1.
  ByteVector expected = referenceHmac(EVP_sha1(), testK1, slice(datagram, 4, 28));
  EXPECT_EQ(slice(datagram, 28, 40), slice(expected, 0, 12));
}

TEST(BuildRequest, IntegrityPadAndAuthCodeForEveryLength) {
  struct Algorithm {
    int integAlgo;
    size_t authCodeLength;
  };
  for (Algorithm algorithm : {Algorithm{HMAC_SHA1_96, 12}, Algorithm{HMAC_MD5_128, 16}, Algorithm{MD5_128, 16}}) {
    for (size_t dataLength = 0; dataLength < 4; ++dataLength) {
      auto session = makeSession(algorithm.integAlgo, CONFID_NONE);
      ByteVector datagram = build(*session, makeRequest(0x2C, 0x02, repeated(0xDC, dataLength)));
      size_t beforeTrailer = 16 + 7 + dataLength;
      // The pad makes the AuthCode start a multiple of 4 bytes after byte 4. For 1 data byte, 24
      // bytes before the trailer give pad (4 - 26 % 4) % 4 = 2, and the AuthCode starts at 28.
      size_t pad = (4 - ((beforeTrailer + 2) % 4)) % 4;
      ASSERT_EQ(datagram.size(), beforeTrailer + pad + 2 + algorithm.authCodeLength);
      EXPECT_EQ(slice(datagram, beforeTrailer, beforeTrailer + pad), repeated(0xFF, pad));
      EXPECT_EQ(datagram[beforeTrailer + pad], pad);
      EXPECT_EQ(datagram[beforeTrailer + pad + 1], 0x07);
      size_t authCodeAt = beforeTrailer + pad + 2;
      EXPECT_EQ((authCodeAt - 4) % 4, 0u);
      ByteVector covered = slice(datagram, 4, authCodeAt);
      ByteVector expected = algorithm.integAlgo == MD5_128 ? referenceMd5AuthCode(session->password, covered)
                            : algorithm.integAlgo == HMAC_MD5_128 ? referenceHmac(EVP_md5(), testK1, covered)
                                                                  : referenceHmac(EVP_sha1(), testK1, covered);
      EXPECT_EQ(slice(datagram, authCodeAt, datagram.size()), slice(expected, 0, algorithm.authCodeLength))
          << algorithm.integAlgo << " " << dataLength;
    }
  }
}

TEST(BuildRequest, EncryptedPayloadUnderK2) {
  auto session = makeSession(INTEG_NONE, AES_CBC_128);
  ByteVector datagram = build(*session, getDeviceId);
  // The 7-byte LAN message gets 8 pad bytes and one block: payload length 32.
  ASSERT_EQ(datagram.size(), 16u + 32u);
  EXPECT_EQ(slice(datagram, 14, 16), hexBytes("2000"));
  size_t position = 14;
  ByteVector payload;
  // Decrypting under K2 from the length field gives back the plain LAN message with its pad
  // removed.
  readEncryptedPayload(position, payload, testK2, datagram);
  EXPECT_EQ(payload, hexBytes("20 18 c8 c2 00 01 3d"));
}

TEST(BuildRequest, UnsupportedConfidentialityAfterTheSequenceMoved) {
  auto session = makeSession(INTEG_NONE, 2);
  // Confidentiality algorithm 2 is refused with a std::logic_error, but only after the sequence
  // was stepped from 0 to 1.
  EXPECT_EQ(outcome([&] { build(*session, getDeviceId); }), "logic_error: RMCPP: Unsupported Confid Algo");
  EXPECT_EQ(session->sessionSeq[0], 1);
}

// Each built request is parsed back as a response under the same suite. Data lengths 1 to 4 each
// need a different integrity pad, the longer lengths span several AES blocks, and 490 is the most
// a message carries.
TEST(ParseResponse, WhatTheSessionBuildsReadsBackUnderEveryAlgorithm) {
  for (int integAlgo : {INTEG_NONE, HMAC_SHA1_96, HMAC_MD5_128, MD5_128}) {
    for (int confidAlgo : {CONFID_NONE, AES_CBC_128}) {
      for (size_t dataLength : {1, 2, 3, 4, 17, 490}) {
        auto session = makeSession(integAlgo, confidAlgo);
        // As a response, byte 6 (the first data byte) is the completion code and the rest is data.
        ByteVector data;
        for (size_t i = 0; i < dataLength; ++i) data.push_back(static_cast<unsigned char>(0xC1 + i));
        ByteVector datagram = build(*session, makeRequest(0x06, 0x01, data));
        IpmiResponse response;
        // The response is filled with EEh, so bytes the parser did not write stay visible.
        std::memset(&response, 0xEE, sizeof(response));
        EXPECT_EQ(outcome([&] { session->parseResponse(response, datagram); }), "ok")
            << integAlgo << " " << confidAlgo << " " << dataLength;
        EXPECT_EQ(response.compCode, 0xC1);
        // One less than the data sent, because the first data byte stands as the completion code;
        // the message's checksum 2 is not counted as data.
        ASSERT_EQ(response.dataLength, dataLength - 1);
        EXPECT_EQ(ByteVector(response.data, response.data + dataLength - 1), slice(data, 1, dataLength));
        if (dataLength - 1 < sizeof(response.data)) {
          EXPECT_EQ(response.data[dataLength - 1], 0xEE) << "bytes past the count are left as they were";
        }
      }
    }
  }
}

namespace {

// A session reply of the given payload type and bytes, with the trailer the session would expect.
// A reply in the session: the console's session ID and the controller's sequence number.
ByteVector replyDatagram(RmcppIpmiSession& session, unsigned char payloadType, const ByteVector& payload,
                         uint32_t sequence = 1) {
  ByteVector datagram = hexBytes("06 00 ff 07 06");
  datagram.push_back(payloadType);
  appendVector(datagram, ByteVector(session.consoleSessionId, session.consoleSessionId + 4));
  // The controller's sequence number goes out little-endian.
  for (int shift = 0; shift < 32; shift += 8) datagram.push_back(static_cast<unsigned char>(sequence >> shift));
  datagram.push_back(static_cast<unsigned char>(payload.size() & 0xFF));
  datagram.push_back(static_cast<unsigned char>(payload.size() >> 8));
  appendVector(datagram, payload);
  if (payloadType & PAYLOAD_AUTHENTICATED) appendIntegrityTrailer(datagram, session);
  return datagram;
}

// The text outcome() gives for the parse, and the response as parseResponse left it.
struct Parsed {
  std::string outcome;
  IpmiResponse response;
};

Parsed parse(RmcppIpmiSession& session, const ByteVector& datagram) {
  Parsed parsed;
  std::memset(&parsed.response, 0xEE, sizeof(parsed.response));
  parsed.outcome = outcome([&] { session.parseResponse(parsed.response, datagram); });
  return parsed;
}

// A 20-byte reply: six header bytes, completion code 00h, twelve data bytes and checksum 2.
const ByteVector deviceIdReply = hexBytes("81 1c 63 20 00 01 00 20 01 00 02 51 57 01 00 00 00 00 00 8c");

}  // namespace

TEST(ParseResponse, Refusals) {
  auto plain = makeSession(INTEG_NONE, CONFID_NONE);
  auto sha1 = makeSession(HMAC_SHA1_96, CONFID_NONE);
  auto md5 = makeSession(MD5_128, CONFID_NONE);

  ByteVector wrongAuthType = replyDatagram(*plain, 0x00, deviceIdReply);
  // Byte 4 is the authentication type.
  wrongAuthType[4] = 0x00;
  ByteVector tampered = replyDatagram(*sha1, 0x40, deviceIdReply);
  // Byte 20 lies in the LAN message after the 16-byte session header, so only the AuthCode check
  // can notice it.
  tampered[20] ^= 0x01;
  ByteVector shortHmac = replyDatagram(*sha1, 0x40, deviceIdReply);
  shortHmac.pop_back();
  // The SHA-1 reply is 16 + 20 = 36 bytes, a pad of 2, the pad length and next-header bytes and a
  // 12-byte AuthCode: 52 bytes. One byte fewer or more fails the length check.
  ByteVector longHmac = replyDatagram(*sha1, 0x40, deviceIdReply);
  longHmac.push_back(0x00);
  ByteVector wrongMd5 = replyDatagram(*md5, 0x40, deviceIdReply);
  wrongMd5.back() ^= 0x80;
  // MD5 reads its 16-byte AuthCode where it expects it: a byte short runs out of range, while an
  // extra byte after it is ignored.
  ByteVector shortMd5 = replyDatagram(*md5, 0x40, deviceIdReply);
  shortMd5.pop_back();
  // These 15 bytes end before the 2-byte payload length, so the byte reader throws the index 15.
  ByteVector headerOnly = hexBytes("06 00 ff 07 06 40 11223344 01000000 00");

  struct Case {
    const char* name;
    RmcppIpmiSession& session;
    ByteVector datagram;
    std::string outcome;
  };
  const Case cases[] = {
      {"auth type", *plain, wrongAuthType, "runtime_error: RMCPP: incorrect auth type in response header"},
      {"authenticated without integrity", *plain, replyDatagram(*sha1, 0x40, deviceIdReply),
       "runtime_error: RMCPP: got authenticated payload while Integ Algo is None"},
      {"unauthenticated with integrity", *sha1, replyDatagram(*plain, 0x00, deviceIdReply),
       "runtime_error: RMCPP: got unauthenticated payload while Integ Algo is set"},
      {"encrypted without confidentiality", *plain, replyDatagram(*plain, 0x80, repeated(0, 32)),
       "runtime_error: RMCPP: got encrypted payload while Config Algo is None"},
      {"hmac wrong", *sha1, tampered, "runtime_error: RMCPP: Incorrect hmac on incoming message"},
      {"hmac one byte short", *sha1, shortHmac,
       "runtime_error: Integrity Padding mismatch in packet. Length received - 51 (expected 52)"},
      {"hmac one byte long", *sha1, longHmac,
       "runtime_error: Integrity Padding mismatch in packet. Length received - 53 (expected 52)"},
      {"md5 wrong", *md5, wrongMd5, "runtime_error: RMCPP: Incorrect MD5 sum on incoming message"},
      {"md5 short", *md5, shortMd5, "out_of_range"},
      {"integrity without the length field", *sha1, headerOnly, "int 15"},
      {"seven-byte message", *plain, replyDatagram(*plain, 0x00, slice(deviceIdReply, 0, 7)), "out_of_range"},
      {"six-byte message", *plain, replyDatagram(*plain, 0x00, slice(deviceIdReply, 0, 6)), "out_of_range"},
      {"empty message", *plain, replyDatagram(*plain, 0x00, {}), "out_of_range"},
      {"payload beyond the datagram", *plain, slice(replyDatagram(*plain, 0x00, deviceIdReply), 0, 30),
       "out_of_range"},
  };
  for (const Case& entry : cases) EXPECT_EQ(parse(entry.session, entry.datagram).outcome, entry.outcome) << entry.name;

  // Bytes after an MD5 AuthCode are ignored.
  ByteVector md5Tail = replyDatagram(*md5, 0x40, deviceIdReply);
  md5Tail.push_back(0x99);
  EXPECT_EQ(parse(*md5, md5Tail).outcome, "ok");
}

TEST(ParseResponse, PayloadKindsAndLengths) {
  auto plain = makeSession(INTEG_NONE, CONFID_NONE);
  auto aes = makeSession(INTEG_NONE, AES_CBC_128);

  // The 20-byte message gives 20 - 8 = 12 data bytes, which start at byte 7.
  Parsed deviceId = parse(*plain, replyDatagram(*plain, 0x00, deviceIdReply));
  ASSERT_EQ(deviceId.outcome, "ok");
  EXPECT_EQ(deviceId.response.compCode, 0x00);
  EXPECT_EQ(deviceId.response.dataLength, 12u);
  EXPECT_EQ(ByteVector(deviceId.response.data, deviceId.response.data + 12), slice(deviceIdReply, 7, 19));

  // An 8-byte message holds a completion code and no data, so data[0] keeps its EEh.
  Parsed eight = parse(*plain, replyDatagram(*plain, 0x00, slice(deviceIdReply, 0, 8)));
  ASSERT_EQ(eight.outcome, "ok");
  EXPECT_EQ(eight.response.compCode, 0x00);
  EXPECT_EQ(eight.response.dataLength, 0u);
  EXPECT_EQ(eight.response.data[0], 0xEE);

  // A SOL payload has no completion code, so FFh is reported, and all six of its bytes are data.
  Parsed sol = parse(*plain, replyDatagram(*plain, 0x01, hexBytes("01 00 00 00 41 42")));
  ASSERT_EQ(sol.outcome, "ok");
  EXPECT_EQ(sol.response.compCode, 0xFF);
  EXPECT_EQ(sol.response.dataLength, 6u);
  EXPECT_EQ(ByteVector(sol.response.data, sol.response.data + 6), hexBytes("01 00 00 00 41 42"));

  // Payload types other than SOL are read as IPMI messages, so 02h, 10h and 3Fh all give 12 data
  // bytes.
  for (unsigned char otherType : {0x02, 0x10, 0x3F}) {
    Parsed other = parse(*plain, replyDatagram(*plain, otherType, deviceIdReply));
    EXPECT_EQ(other.outcome, "ok") << int(otherType);
    EXPECT_EQ(other.response.dataLength, 12u) << int(otherType);
  }

  // A plain reply is accepted while AES is in force.
  EXPECT_EQ(parse(*aes, replyDatagram(*aes, 0x00, deviceIdReply)).outcome, "ok");
}

TEST(ParseResponse, DataCountBound) {
  auto plain = makeSession(INTEG_NONE, CONFID_NONE);
  // A 500-byte datagram with honest lengths stays within 491 data bytes.
  Parsed message = parse(*plain, replyDatagram(*plain, 0x00, repeated(0x00, 484)));
  ASSERT_EQ(message.outcome, "ok");
  // 500 - 16 header bytes = 484 payload bytes. As an IPMI message, 8 of them are header,
  // completion code and checksum, leaving 476, while SOL counts all 484.
  EXPECT_EQ(message.response.dataLength, 476u);
  Parsed sol = parse(*plain, replyDatagram(*plain, 0x01, repeated(0x00, 484)));
  ASSERT_EQ(sol.outcome, "ok");
  EXPECT_EQ(sol.response.dataLength, 484u);

  // 491 is the most response data taken.
  Parsed exact = parse(*plain, replyDatagram(*plain, 0x01, repeated(0x07, 491)));
  ASSERT_EQ(exact.outcome, "ok");
  EXPECT_EQ(exact.response.dataLength, 491u);

  // As an IPMI message, 500 payload bytes give 492 data bytes and as SOL 500, both over the bound;
  // neither copies anything.
  for (unsigned char type : {0x00, 0x01}) {
    Parsed over = parse(*plain, replyDatagram(*plain, type, repeated(0x07, 500)));
    EXPECT_EQ(over.outcome, "runtime_error: RMCPP: response data longer than 491 bytes") << int(type);
    EXPECT_EQ(over.response.data[0], 0xEE) << "nothing copied";
  }
}

TEST(RequesterSequence, CountedPerSessionInTheLanMessage) {
  auto session = makeSession(INTEG_NONE, CONFID_NONE);
  // The first request of a session carries 0: the plain Get Device ID bytes.
  EXPECT_EQ(slice(build(*session, getDeviceId, false), 16, 23), hexBytes("20 18 c8 c2 00 01 3d"));
  // Then 1, 2, ... above the requester's LUN bits, in or out of the session, and checksum 2 covers it.
  EXPECT_EQ(slice(build(*session, getDeviceId), 16, 23), hexBytes("20 18 c8 c2 04 01 39"));
  EXPECT_EQ(slice(build(*session, makeRequest(0x2C, 0x01, hexBytes("dc01")), false), 16, 25),
            hexBytes("20 b0 30 c2 08 01 dc 01 58"));
  // Six bits: 63 is followed by 0.
  session->requesterSeq = 63;
  // 63 << 2 = FCh, and checksum 2 is 100h - ((C2h + FCh + 01h) & FFh) = 41h.
  EXPECT_EQ(slice(build(*session, getDeviceId), 16, 23), hexBytes("20 18 c8 c2 fc 01 41"));
  EXPECT_EQ(slice(build(*session, getDeviceId), 16, 23), hexBytes("20 18 c8 c2 00 01 3d"));
  // A SOL payload takes no number.
  session->sendSol = true;
  build(*session, getDeviceId);
  session->sendSol = false;
  // Byte 20 is the sequence byte (16 + 4); the SOL build took no number, so 1 follows 0 and shows
  // as 04h.
  EXPECT_EQ(slice(build(*session, getDeviceId), 20, 21), hexBytes("04"));
}

namespace {

// The reply of a controller to (netFn, seq, cmd): responder's header bytes, completion code, data.
ByteVector lanReply(unsigned char netFn, unsigned char seq, unsigned char cmd, const ByteVector& data) {
  // The sequence and network function sit above two low bits, as in the request, and the cast
  // drops whatever rises above the byte.
  ByteVector message = {0x81, static_cast<unsigned char>(netFn << 2), 0x00, 0x20, static_cast<unsigned char>(seq << 2),
                        cmd, 0x00};
  // Checksum 1 covers the first two bytes: for netFn 07h, 81h + 1Ch = 9Dh gives 63h.
  message[2] = static_cast<unsigned char>(0x100 - ((message[0] + message[1]) & 0xFF));
  appendVector(message, data);
  message.push_back(0x00);  // checksum 2 is not looked at
  return message;
}

}  // namespace

namespace {

// How the reply matcher judges one datagram against the last request built.
struct Judged {
  bool taken = false;
  std::string reason;   // the drop line's text
  std::string failure;  // the failure a wait ending on it reports, as outcome() writes it
  IpmiResponse response{};
};

Judged judge(RmcppIpmiSession& session, const ByteVector& datagram,
             ReceivedDatagram::Receipt receipt = ReceivedDatagram::READ) {
  // A fresh matcher is made for each datagram. What a judgment leaves behind (the numbers taken)
  // lives in the session, which is why judging the same reply twice finds it a repeat.
  ReplyMatcher matcher(session, session.awaitedReply);
  TakenReply taken;
  Judged judged;
  judged.taken = matcher.take(ReceivedDatagram{datagram, receipt}, taken);
  if (judged.taken) {
    judged.response = taken.response;
  } else {
    judged.reason = matcher.lastDropReason();
    // failWithLastDrop is expected to throw, and outcome() records the text it throws.
    judged.failure = outcome([&] { matcher.failWithLastDrop(); });
  }
  return judged;
}

}  // namespace

TEST(ReplyMatcher, OnlyTheReplyToTheAwaitedRequestIsTaken) {
  auto session = makeSession(HMAC_SHA1_96, CONFID_NONE);
  // With requester sequence 5 and request netFn 06h, the awaited reply carries netFn 07h, cmd 41h
  // and sequence 05h.
  session->requesterSeq = 5;
  build(*session, makeRequest(0x06, 0x41, hexBytes("01 40")));  // Get Channel Access, sequence 5
  const ByteVector access = hexBytes("22 04");
  ByteVector tampered = replyDatagram(*session, 0x40, lanReply(0x07, 5, 0x41, access), 8);
  // Byte 22 lies in the LAN message, so the AuthCode no longer matches.
  tampered[22] ^= 0x01;
  ByteVector otherSession = replyDatagram(*session, 0x00, lanReply(0x07, 5, 0x41, access), 9);
  // The unauthenticated reply is marked authenticated and its session ID bytes inverted before the
  // trailer is added. Its AuthCode is therefore correct for the altered bytes, and only the ID
  // sets it apart.
  otherSession[5] = 0x40;
  otherSession[6] ^= 0xFF;
  appendIntegrityTrailer(otherSession, *session);  // genuine, but of another session
  const std::string otherId = sessionIdText(&otherSession[6]);
  const char* const otherCommand = "netFn 07h, cmd 3Bh, seq 05h while netFn 07h, cmd 41h, seq 05h is awaited";
  const struct {
    const char* name;
    ByteVector datagram;
    std::string reason;
  } others[] = {
      {"another command", replyDatagram(*session, 0x40, lanReply(0x07, 5, 0x3B, hexBytes("04")), 2), otherCommand},
      {"another network function", replyDatagram(*session, 0x40, lanReply(0x0D, 5, 0x41, access), 3),
       "netFn 0Dh, cmd 41h, seq 05h while netFn 07h, cmd 41h, seq 05h is awaited"},
      {"the request's own network function", replyDatagram(*session, 0x40, lanReply(0x06, 5, 0x41, access), 4),
       "netFn 06h, cmd 41h, seq 05h while netFn 07h, cmd 41h, seq 05h is awaited"},
      {"another sequence", replyDatagram(*session, 0x40, lanReply(0x07, 4, 0x41, access), 1000),
       "netFn 07h, cmd 41h, seq 04h while netFn 07h, cmd 41h, seq 05h is awaited"},
      {"a SOL payload", replyDatagram(*session, 0x41, hexBytes("01 00 00 00 41"), 6),
       "payload type 01h while payload type 00h is awaited"},
      {"a RAKP 4 payload", replyDatagram(*session, 0x55, lanReply(0x07, 5, 0x41, access), 7),
       "payload type 15h while payload type 00h is awaited"},
      {"a forged trailer", tampered, "RMCPP: Incorrect hmac on incoming message"},
      {"another session's ID", otherSession, "session ID " + otherId + " is not this session's"},
      {"no trailer", replyDatagram(*session, 0x00, lanReply(0x07, 5, 0x41, access), 10),
       "RMCPP: got unauthenticated payload while Integ Algo is set"},
  };
  for (const auto& other : others) {
    Judged judged = judge(*session, other.datagram);
    EXPECT_FALSE(judged.taken) << other.name;
    EXPECT_EQ(judged.reason, other.reason) << other.name;
    EXPECT_EQ(judged.failure, "runtime_error: " + other.reason) << other.name;
  }

  // A dropped datagram's number is not taken: the reply under a lower number than the stray
  // with 1000 is the reply, and only then is its number taken.
  ByteVector genuine = replyDatagram(*session, 0x40, lanReply(0x07, 5, 0x41, access), 3);
  Judged reply = judge(*session, genuine);
  ASSERT_TRUE(reply.taken) << reply.reason;
  EXPECT_EQ(reply.response.compCode, 0x00);
  ASSERT_EQ(reply.response.dataLength, 2u);
  EXPECT_EQ(ByteVector(reply.response.data, reply.response.data + 2), access);
  // Judging the same reply again finds its number 3 already taken.
  EXPECT_EQ(judge(*session, genuine).reason, "session sequence number 3 taken before in this session");
  // A gap in the controller's numbers is no fault.
  EXPECT_TRUE(judge(*session, replyDatagram(*session, 0x40, lanReply(0x07, 5, 0x41, access), 40)).taken);
}

TEST(ReplyMatcher, WhileASolPayloadIsAwaitedOnlyASolPayloadIsTaken) {
  // sendSol makes the awaited reply a SOL payload, type 01h.
  auto session = makeSession(HMAC_SHA1_96, CONFID_NONE, true);
  build(*session, makeRequest(0x00, 0x00, hexBytes("01 00 00 00 41")));
  EXPECT_EQ(judge(*session, replyDatagram(*session, 0x40, lanReply(0x07, 0, 0x01, hexBytes("20")), 1)).reason,
            "payload type 00h while payload type 01h is awaited");
  Judged sol = judge(*session, replyDatagram(*session, 0x41, hexBytes("02 01 00 00"), 2));
  ASSERT_TRUE(sol.taken) << sol.reason;
  // A SOL reply has no completion code, so FFh is reported.
  EXPECT_EQ(sol.response.compCode, 0xFF);
  EXPECT_EQ(ByteVector(sol.response.data, sol.response.data + 4), hexBytes("02 01 00 00"));
}

// A datagram no reader can take is dropped like any other stray; a wait that ends on it fails
// with a std::runtime_error of its drop line's text, whatever the reader threw. The reply after
// it is still taken.
TEST(ReplyMatcher, MalformedDatagramsAreDroppedWithAReadableFailure) {
  auto plain = makeSession(INTEG_NONE, CONFID_NONE);
  build(*plain, getDeviceId, false);
  ByteVector reply = replyDatagram(*plain, 0x00, lanReply(0x07, 0, 0x01, hexBytes("20 01")), 0);
  ByteVector version5 = reply;
  version5[0] = 0x05;
  // Padding to 40 bytes keeps the length from failing first, so the version byte is what gets
  // judged.
  version5.resize(40, 0x00);
  ByteVector authType = reply;
  authType[4] = 0x00;
  auto aes = makeSession(INTEG_NONE, AES_CBC_128);
  build(*aes, getDeviceId);
  // 16 IV bytes and 20 ciphertext bytes leave a partial block.
  ByteVector partBlock = replyDatagram(*aes, 0x80, repeated(0x00, 16 + 20));
  ByteVector badPad = hexBytes("06 00 ff 07 06 80");
  appendVector(badPad, ByteVector(aes->consoleSessionId, aes->consoleSessionId + 4));
  // Sequence 1, then the length 0020h little-endian: the IV and one ciphertext block.
  appendVector(badPad, hexBytes("01000000 2000"));
  {
    ByteVector iv = repeated(0x42, 16), ciphertext;
    // A plaintext of sixteen 07h bytes states pad 7, but its pad bytes do not read 01 to 07.
    aesEncrypt(testK2, getCrypto(), iv, repeated(0x07, 16), ciphertext);  // pad length 7, pad bytes 07h
    appendVector(badPad, iv);
    appendVector(badPad, ciphertext);
  }
  ByteVector tenBytes = hexBytes("06 00 ff 07 06 00");
  tenBytes.resize(10, 0x00);
  const struct {
    const char* name;
    RmcppIpmiSession& session;
    ByteVector datagram;
    ReceivedDatagram::Receipt receipt;
    std::string reason;  // or its start
  } cases[] = {
      {"empty", *plain, {}, ReceivedDatagram::EMPTY, "Connection unexpectedly closed"},
      {"over 500 bytes", *plain, {}, ReceivedDatagram::OVERLONG,
       "WINAPI recv failed rc: 2738 (A message sent on a datagram socket was larger than the internal message "
       "buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the "
       "datagram itself.)"},
      {"3 bytes", *plain, hexBytes("06 00 ff"), ReceivedDatagram::READ, "datagram of 3 bytes ends before byte 3"},
      {"5 bytes", *plain, hexBytes("06 00 ff 07 06"), ReceivedDatagram::READ, "datagram of 5 bytes ends before byte 5"},
      {"10 bytes", *plain, tenBytes, ReceivedDatagram::READ, "datagram of 10 bytes ends inside its session header"},
      {"RMCP version 05h", *plain, version5, ReceivedDatagram::READ, "Incorrect IPMI Version"},
      {"authentication type 00h", *plain, authType, ReceivedDatagram::READ,
       "RMCPP: incorrect auth type in response header"},
      {"payload beyond the datagram", *plain, slice(reply, 0, 20), ReceivedDatagram::READ,
       "payload length beyond the datagram"},
      {"five-byte message", *plain, replyDatagram(*plain, 0x00, slice(lanReply(0x07, 0, 0x01, {}), 0, 5)),
       ReceivedDatagram::READ, "IPMI message without completion code"},
      {"seven-byte message", *plain, replyDatagram(*plain, 0x00, slice(lanReply(0x07, 0, 0x01, {}), 0, 7)),
       ReceivedDatagram::READ, "IPMI message without response data"},
      {"ciphertext of part of a block", *aes, partBlock, ReceivedDatagram::READ,
       "WINAPI CryptDecrypt failed rc: 80090005"},
      {"confidentiality pad", *aes, badPad, ReceivedDatagram::READ, "Incorrect padding on incoming encrypted message"},
  };
  for (const auto& c : cases) {
    Judged judged = judge(c.session, c.datagram, c.receipt);
    EXPECT_FALSE(judged.taken) << c.name;
    // rfind at 0 is a prefix test, since some drop lines run on with more detail; the failure a
    // wait would report must match the drop line exactly.
    EXPECT_EQ(judged.reason.rfind(c.reason, 0), 0u) << c.name << ": " << judged.reason;
    EXPECT_EQ(judged.failure, "runtime_error: " + judged.reason) << c.name;
  }
  Judged taken = judge(*plain, reply);
  ASSERT_TRUE(taken.taken) << taken.reason;
  EXPECT_EQ(taken.response.dataLength, 2u);
}

// In a session with an integrity algorithm, a datagram whose AuthCode verified under a number not
// taken before is this controller's reply: a fault in its payload or its response record fails at
// once, as the reader gives it, and its number is spent. Another request's reply is still
// dropped, whatever its record.
TEST(ReplyMatcher, AFaultInAReplyTheSessionVouchesForFailsAtOnce) {
  auto aes = makeSession(HMAC_SHA1_96, AES_CBC_128);
  auto sha1 = makeSession(HMAC_SHA1_96, CONFID_NONE);
  auto solSession = makeSession(MD5_128, CONFID_NONE, true);
  build(*aes, getDeviceId);  // requester sequence 0
  build(*sha1, getDeviceId);
  build(*solSession, makeRequest(0x00, 0x00, hexBytes("01 00 00 00 41")));
  // Builds an authenticated, encrypted reply (payload type C0h) of the given plaintext under K2
  // with a fixed IV.
  auto encrypted = [&](const ByteVector& plaintext, uint32_t sequence) {
    ByteVector iv = repeated(0x42, 16), ciphertext, payload = iv;
    aesEncrypt(testK2, getCrypto(), iv, plaintext, ciphertext);
    appendVector(payload, ciphertext);
    return replyDatagram(*aes, 0xC0, payload, sequence);
  };
  ByteVector badPad = lanReply(0x07, 0, 0x01, hexBytes("20"));
  // The 9-byte reply is filled to 15 bytes with 07h and given a final 07h, so pad 7 is stated but
  // its bytes do not read 01 to 07.
  badPad.resize(15, 0x07);
  badPad.push_back(0x07);  // pad length 7, pad bytes 07h
  // A seven-byte message of another command under a sound confidentiality pad.
  ByteVector lateCommand = slice(lanReply(0x07, 0, 0x3B, {}), 0, 7);
  // The pad bytes 01 to 08 and pad length 8 fill the 7-byte message to one block.
  for (unsigned char i = 1; i <= 8; ++i) lateCommand.push_back(i);
  lateCommand.push_back(0x08);
  const struct {
    const char* name;
    RmcppIpmiSession& session;
    ByteVector datagram;
    std::string failure;  // thrown; empty: dropped
  } cases[] = {
      {"confidentiality pad", *aes, encrypted(badPad, 3),
       "runtime_error: Incorrect padding on incoming encrypted message"},
      {"ciphertext of part of a block", *aes, replyDatagram(*aes, 0xC0, repeated(0x00, 16 + 20), 4),
       "WinError: WINAPI CryptDecrypt failed rc: 80090005"},
      {"encrypted while the session has no confidentiality", *sha1, replyDatagram(*sha1, 0xC0, repeated(0, 32), 5),
       "runtime_error: RMCPP: got encrypted payload while Config Algo is None"},
      {"seven-byte message", *sha1, replyDatagram(*sha1, 0x40, slice(lanReply(0x07, 0, 0x01, {}), 0, 7), 6),
       "out_of_range"},
      {"five-byte message", *sha1, replyDatagram(*sha1, 0x40, slice(lanReply(0x07, 0, 0x01, {}), 0, 5), 7),
       "out_of_range"},
      {"SOL data over 491 bytes", *solSession, replyDatagram(*solSession, 0x41, repeated(0x01, 492), 8),
       "runtime_error: RMCPP: response data longer than 491 bytes"},
      {"a late reply without response data", *sha1,
       replyDatagram(*sha1, 0x40, slice(lanReply(0x07, 63, 0x01, {}), 0, 7), 9), ""},
      {"a late reply of another command", *aes, encrypted(lateCommand, 10), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyMatcher matcher(c.session, c.session.awaitedReply);
    TakenReply taken;
    // EXPECT_FALSE sits inside the lambda, so when take throws it never runs and only the recorded
    // text is checked.
    std::string thrown = outcome([&] { EXPECT_FALSE(matcher.take(ReceivedDatagram{c.datagram}, taken)); });
    if (c.failure.empty()) {
      EXPECT_EQ(thrown, "ok");
      EXPECT_TRUE(matcher.dropped());
      continue;
    }
    EXPECT_EQ(thrown.rfind(c.failure, 0), 0u) << thrown;
    EXPECT_FALSE(matcher.dropped());
    // After a failure the datagram's number is spent, so judging it again refuses it as a repeat.
    EXPECT_EQ(judge(c.session, c.datagram).reason.rfind("session sequence number ", 0), 0u) << "the number is spent";
  }
}

// Sessions made one after the other draw their own console session IDs. A genuine reply of the
// earlier one, under the same keys and password (all that MD5-128 needs), is then another
// session's datagram to the later one in every suite: dropped for its session ID before its
// trailer or payload is looked at. The later session's own reply is taken.
TEST(ReplyMatcher, AnEarlierSessionsReplyIsAnotherSessions) {
  const struct {
    int integAlgo;
    int confidAlgo;
  } suites[] = {{INTEG_NONE, CONFID_NONE},   {HMAC_SHA1_96, CONFID_NONE}, {HMAC_SHA1_96, AES_CBC_128},
                {HMAC_MD5_128, AES_CBC_128}, {MD5_128, CONFID_NONE},      {MD5_128, AES_CBC_128}};
  // The 9 bytes, pad bytes 01 to 06 and pad length 06 make 16 bytes, one AES block.
  const ByteVector message = lanReply(0x07, 0, 0x01, hexBytes("20"));  // 9 bytes
  for (const auto& suite : suites) {
    SCOPED_TRACE(std::to_string(suite.integAlgo) + " " + std::to_string(suite.confidAlgo));
    auto earlier = makeSession(suite.integAlgo, suite.confidAlgo);
    auto later = makeSession(suite.integAlgo, suite.confidAlgo);
    const ByteVector zero(4, 0x00);
    EXPECT_NE(ByteVector(earlier->consoleSessionId, earlier->consoleSessionId + 4), zero);
    EXPECT_NE(ByteVector(later->consoleSessionId, later->consoleSessionId + 4), zero);
    // makeSession gives both sessions the same keys and password, so only their console session
    // IDs set them apart.
    ASSERT_NE(sessionIdText(earlier->consoleSessionId), sessionIdText(later->consoleSessionId));
    build(*earlier, getDeviceId);
    build(*later, getDeviceId);
    unsigned char type = suite.integAlgo != INTEG_NONE ? 0x40 : 0x00;
    ByteVector payload = message;
    if (suite.confidAlgo == AES_CBC_128) {
      type |= 0x80;
      ByteVector plaintext = message, ciphertext;
      appendVector(plaintext, hexBytes("01 02 03 04 05 06 06"));  // pad to one block
      payload = repeated(0x42, 16);
      aesEncrypt(testK2, getCrypto(), payload, plaintext, ciphertext);
      appendVector(payload, ciphertext);
    }
    ByteVector earlierReply = replyDatagram(*earlier, type, payload, 1);
    ASSERT_TRUE(judge(*earlier, earlierReply).taken) << "genuine";
    Judged judged = judge(*later, earlierReply);
    EXPECT_FALSE(judged.taken);
    EXPECT_EQ(judged.reason, "session ID " + sessionIdText(earlier->consoleSessionId) + " is not this session's");
    // The same payload under the later session's own ID is taken.
    Judged own = judge(*later, replyDatagram(*later, type, payload, 1));
    ASSERT_TRUE(own.taken) << own.reason;
    EXPECT_EQ(own.response.dataLength, 1u);
  }
}

// The draw is repeated while it gives 00000000h or the previous session's ID; a source that gives
// nothing else fails, and a failing source's error comes out as it is.
TEST(ConsoleSessionId, DrawnAgainWhileZeroOrThePreviousOne) {
  const unsigned char previous[4] = {0x10, 0x20, 0x30, 0x40};
  const struct {
    const char* name;
    std::vector<const char*> draws;  // then zeros
    std::string outcome;
    const char* id;
    size_t drawn;
  } cases[] = {
      {"a new one", {"10203041"}, "ok", "10203041", 1},
      {"zero first", {"00000000", "00000001"}, "ok", "00000001", 2},
      {"the previous one first", {"10203040", "40302010"}, "ok", "40302010", 2},
      {"zero, the previous one, zero", {"00000000", "10203040", "00000000", "ffffffff"}, "ok", "ffffffff", 4},
      {"nothing else", {"10203040"}, "runtime_error: RMCPP: the random source gave no usable console session ID",
       nullptr, 16},
  };
  for (const auto& c : cases) {
    size_t drawn = 0;
    unsigned char id[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The source hands out the listed IDs in order and zeros after them.
    auto draw = [&](unsigned char* out) {
      ByteVector bytes = drawn < c.draws.size() ? hexBytes(c.draws[drawn]) : ByteVector(4, 0x00);
      ++drawn;
      std::memcpy(out, bytes.data(), 4);
    };
    // In the last case the previous ID and then fifteen zeros are drawn, so the draw gives up
    // after 16 tries.
    EXPECT_EQ(outcome([&] { drawConsoleSessionId(draw, previous, id); }), c.outcome) << c.name;
    EXPECT_EQ(drawn, c.drawn) << c.name;
    if (c.id != nullptr) {
      EXPECT_EQ(ByteVector(id, id + 4), hexBytes(c.id)) << c.name;
    }
  }
  // NTE_FAIL prints as 80090020; the source's WinApiError comes out of drawConsoleSessionId as it
  // was thrown.
  auto failing = [](unsigned char*) { throw TransportPlugin::WinApiError("CryptGenRandom", NTE_FAIL); };
  EXPECT_EQ(outcome([&] {
              unsigned char id[4];
              drawConsoleSessionId(failing, previous, id);
            }).rfind("WinError: WINAPI CryptGenRandom failed rc: 80090020", 0),
            0u);
}

// A failure of the console's own side is no reason to drop a datagram: it comes out of the matcher.
TEST(ReplyMatcher, LocalFailuresPropagate) {
  auto unsupported = makeSession(HMAC_SHA1_96, CONFID_NONE);
  build(*unsupported, getDeviceId);
  ByteVector signed1 = replyDatagram(*unsupported, 0x40, lanReply(0x07, 0, 0x01, hexBytes("20")));
  // The algorithm changes after the reply was signed, so the matcher meets an integrity algorithm
  // the session does not support.
  unsupported->integAlgo = 4;
  auto shortKey = makeSession(INTEG_NONE, AES_CBC_128);
  build(*shortKey, getDeviceId);
  ByteVector encrypted = replyDatagram(*shortKey, 0x80, repeated(0x00, 32));
  // K2 shrinks to 15 bytes, which the AES wrapper refuses with a std::logic_error.
  shortKey->k2.pop_back();
  const struct {
    const char* name;
    RmcppIpmiSession& session;
    ByteVector datagram;
    const char* failure;
  } cases[] = {
      {"integrity algorithm the session does not support", *unsupported, signed1,
       "logic_error: RMCPP: Unsupported Integ Algo"},
      {"a confidentiality key the provider refuses", *shortKey, encrypted,
       "logic_error: Invalid key length. Expected 128b"},
  };
  for (const auto& c : cases) {
    ReplyMatcher matcher(c.session, c.session.awaitedReply);
    TakenReply taken;
    EXPECT_EQ(outcome([&] { matcher.take(ReceivedDatagram{c.datagram}, taken); }), c.failure) << c.name;
    // Neither failure counts as a drop.
    EXPECT_FALSE(matcher.dropped()) << c.name;
  }
}

TEST(ReplyMatcher, AHandshakeReplyIsTakenByItsPayloadType) {
  // A matcher made from a payload type alone judges pre-session replies: payload type 11h is
  // refused, while 13h is taken with its two payload bytes.
  ReplyMatcher matcher(PAYLOAD_RAKP2);
  TakenReply taken;
  EXPECT_FALSE(matcher.take(ReceivedDatagram{hexBytes("06 00 ff 07 06 11 00000000 00000000 0100 0a")}, taken));
  EXPECT_EQ(matcher.lastDropReason(), "RMCPP: Unexpected response");
  EXPECT_FALSE(matcher.take(ReceivedDatagram{{}, ReceivedDatagram::EMPTY}, taken));
  EXPECT_EQ(matcher.lastDropReason(), "Connection unexpectedly closed");
  ASSERT_TRUE(matcher.take(ReceivedDatagram{hexBytes("06 00 ff 07 06 13 00000000 00000000 0200 0b00")}, taken));
  EXPECT_EQ(taken.payload, hexBytes("0b00"));
}

// From the cases: once 90 is taken, 27 (63 below it) is still judged on its own, while 26 (64
// below) counts as a repeat. Numbers run on past FFFFFFFFh to 1, and 0 is never a repeat, even
// after it was taken.
TEST(ReplyMatcher, TheSequenceWindowRefusesARepeatAndNotAGap) {
  struct Step {
    uint32_t sequence;
    bool repeat;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"counting up", {{1, false}, {2, false}, {3, false}, {2, true}, {3, true}}},
      {"a gap, then a late one", {{5, false}, {90, false}, {60, false}, {60, true}, {27, false}, {26, true}}},
      {"over the top", {{0xFFFFFFFE, false}, {0xFFFFFFFF, false}, {1, false}, {0xFFFFFFFF, true}, {2, false}}},
      {"0 is never counted", {{0, false}, {0, false}, {7, false}, {0, false}}},
      {"the first number taken may be any", {{0x80000000, false}, {0x80000000, true}, {0x7FFFFFC1, false}}},
  };
  for (const auto& c : cases) {
    InboundSequenceWindow window;
    for (const Step& step : c.steps) {
      // isRepeat only judges; a number counts as taken only after take, which the loop calls for
      // every step judged new.
      EXPECT_EQ(window.isRepeat(step.sequence), step.repeat) << c.name << ": " << step.sequence;
      if (!step.repeat) window.take(step.sequence);
    }
  }
}
