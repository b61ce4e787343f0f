/*
 * Builds the three RMCP+ handshake requests (Open Session, RAKP 1, RAKP 3), checks the
 * controller's replies and fills the session record from them. Each request is an IpmiRequest
 * carrier whose data holds the raw handshake message; preSessionExchange takes it with the
 * request's and the awaited reply's payload types and fills reply. openSessionHandshake must run
 * first, because it stores the managed session ID that RAKP 1 and 3 carry. rakp12 then produces
 * Rm, Rc, GUIDc and the SIK that rakp34 needs, and derives K1 and K2 into the session. Every reply
 * field is read behind a length check, so a short reply throws a std::runtime_error that names its
 * step.
 */
#include "RmcppHandshake.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "PacketCodec.h"
#include "RemoteLogger.h"
#include "RmcppStatusCodeError.h"
#include "SessionExchange.h"

namespace RmcppTransportPlugin {

using TransportPlugin::RemoteLogger;

namespace {

// Byte counts of the handshake fields; a user name longer than 16 bytes is refused by buildRakp1.
enum : size_t {
  MAX_USERNAME_LENGTH = 16,
  RANDOM_NUMBER_LENGTH = 16,
  GUID_LENGTH = 16,
  SESSION_ID_LENGTH = 4,
};

// Open Session request: three algorithm records of 8 bytes after the 8-byte head.
enum : size_t {
  // Each record starts 8 bytes after the last: 8 + 3 × 8 = 32 bytes in all.
  OPEN_SESSION_REQUEST_LENGTH = 32,
  OPEN_SESSION_AUTH_RECORD = 8,
  OPEN_SESSION_INTEG_RECORD = 16,
  OPEN_SESSION_CONFID_RECORD = 24,
  ALGORITHM_RECORD_LENGTH = 8,
};
enum : unsigned char { RECORD_AUTHENTICATION = 0x00, RECORD_INTEGRITY = 0x01, RECORD_CONFIDENTIALITY = 0x02 };

// Reply offsets.
enum : size_t {
  // Tag, status and console ID sit at the same offsets in all three replies, so checkTag,
  // checkStatus and checkConsoleId serve every step.
  REPLY_TAG = 0,
  REPLY_STATUS = 1,
  OPEN_SESSION_MAX_PRIVILEGE = 2,
  REPLY_CONSOLE_ID = 4,
  OPEN_SESSION_MANAGED_ID = 8,
  OPEN_SESSION_AUTH_ALGO = 16,
  OPEN_SESSION_INTEG_ALGO = 24,
  OPEN_SESSION_CONFID_ALGO = 32,
  RAKP2_RC = 8,
  RAKP2_GUIDC = 24,
  RAKP2_DIGEST = 40,
  RAKP4_CHECK_VALUE = 8,
};

// RAKP 1 head: tag, managed ID at 4, Rm at 8 to 23, role at 24, name length at 27, name from 28;
// RAKP 3 head: tag, managed ID at 4, key exchange code from 8.
const size_t RAKP1_HEAD_LENGTH = 28;
const size_t RAKP3_HEAD_LENGTH = 8;
// K1 and K2 are HMACs, keyed by the SIK, of 20 bytes all 01h or all 02h; only the first 16 bytes
// of K2 are kept.
const unsigned char K1_CONSTANT = 0x01;
const unsigned char K2_CONSTANT = 0x02;
const size_t KEY_CONSTANT_LENGTH = 20;
const size_t K2_LENGTH = 16;

// A reply that ends before a field its step reads.
void requireLength(const ByteVector& reply, size_t length, const char* step) {
  // length is one past the last byte the caller reads: reading offset 32 needs 33 bytes.
  if (reply.size() < length) {
    throw std::runtime_error(std::string("RMCPP: ") + step + " reply too short (" + std::to_string(reply.size()) +
                             " bytes)");
  }
}

// Bounds-checked read of one reply byte, so a short reply throws rather than reads past its end.
unsigned char replyByte(const ByteVector& reply, size_t offset, const char* step) {
  requireLength(reply, offset + 1, step);
  return reply[offset];
}

std::string dumpText(const unsigned char* bytes, size_t count) {
  std::ostringstream text;
  dumpBytes(text, bytes, count);
  return text.str();
}

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02x", value);
  return text;
}

void appendBytes(ByteVector& out, const unsigned char* bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); }

void putBytes(IpmiRequest& request, size_t offset, const unsigned char* bytes, size_t count) {
  std::memcpy(request.data + offset, bytes, count);
}

// Zeroing the whole request leaves every reserved byte of the message at 0; dataLength is the
// message's length, which the builders set before they write into data.
IpmiRequest& startCarrier(IpmiRequest& request, size_t length) {
  std::memset(&request, 0, sizeof(request));
  request.netFun = 0x06;
  request.cmd = 0x00;
  request.rsAddr = 0x20;
  request.rsLun = 0;
  request.dataLength = static_cast<uint32_t>(length);
  return request;
}

// The reply must echo the request's tag; the RAKP 2 reply carries RAKP1_TAG and the RAKP 4 reply
// carries RAKP3_TAG.
void checkTag(const ByteVector& reply, unsigned char tag, const char* step) {
  if (replyByte(reply, REPLY_TAG, step) != tag) throw std::runtime_error("Message Tag does not match");
}

// A nonzero status throws RmcppStatusCodeError, a type of its own that rakp34 catches apart from
// other failures.
void checkStatus(const ByteVector& reply, const char* context, const char* step) {
  unsigned char status = replyByte(reply, REPLY_STATUS, step);
  if (status != 0) throw RmcppStatusCodeError(context, status);
}

// The controller must return the console session ID this session drew, at reply bytes 4 to 7.
void checkConsoleId(const RmcppIpmiSession& session, const ByteVector& reply, const char* step) {
  requireLength(reply, REPLY_CONSOLE_ID + SESSION_ID_LENGTH, step);
  const unsigned char* returned = reply.data() + REPLY_CONSOLE_ID;
  if (std::memcmp(returned, session.consoleSessionId, SESSION_ID_LENGTH) != 0) {
    throw std::runtime_error("Returned Console ID " + dumpText(returned, SESSION_ID_LENGTH) + " does not match sent " +
                             dumpText(session.consoleSessionId, SESSION_ID_LENGTH));
  }
}

const RakpAlgorithm& authAlgorithm(const RmcppIpmiSession& session) { return rakpAlgorithmTable[session.authAlgo]; }

void authHmac(const RmcppIpmiSession& session, const ByteVector& data, const ByteVector& key, ByteVector& out) {
  hmac(getCrypto(), authAlgorithm(session).hmacAlgorithm, data, key, out);
}

// True only for the two HMAC algorithms; RAKP_NONE and unknown values give false.
bool hmacAuthentication(int authAlgo) { return authAlgo == RAKP_HMAC_SHA1 || authAlgo == RAKP_HMAC_MD5; }

// role | user name length | user name: the tail of every RAKP digest input.
void appendRoleAndUser(ByteVector& out, unsigned char role, const ByteVector& username) {
  // Example: role 04h and name "admin" append 04h, 05h and the 5 name bytes, 7 bytes in all.
  out.push_back(role);
  out.push_back(static_cast<unsigned char>(username.size()));
  appendVector(out, username);
}

}  // namespace

// Byte 1 holds the privilege and bytes 4 to 7 the console ID; in each record type sits at +0,
// length 8 at +3 and algorithm at +4, e.g. the integrity record gives data[16] = 01h, data[19] =
// 08h, data[20] = integAlgo.
IpmiRequest& buildOpenSessionRequest(IpmiRequest& request, unsigned char privilege,
                                     const unsigned char consoleSessionId[4], int authAlgo, int integAlgo,
                                     int confidAlgo) {
  startCarrier(request, OPEN_SESSION_REQUEST_LENGTH);
  request.data[0] = OPEN_SESSION_TAG;
  request.data[1] = privilege;
  putBytes(request, 4, consoleSessionId, SESSION_ID_LENGTH);
  const struct {
    size_t offset;
    unsigned char type;
    int algorithm;
  } records[] = {{OPEN_SESSION_AUTH_RECORD, RECORD_AUTHENTICATION, authAlgo},
                 {OPEN_SESSION_INTEG_RECORD, RECORD_INTEGRITY, integAlgo},
                 {OPEN_SESSION_CONFID_RECORD, RECORD_CONFIDENTIALITY, confidAlgo}};
  for (const auto& record : records) {
    request.data[record.offset] = record.type;
    request.data[record.offset + 3] = ALGORITHM_RECORD_LENGTH;
    request.data[record.offset + 4] = static_cast<unsigned char>(record.algorithm);
  }
  return request;
}

IpmiRequest& buildRakp1(IpmiRequest& request, const ByteVector& username, const unsigned char managedSessionId[4],
                        const ByteVector& rm, unsigned char role) {
  // Checked before anything is written, which caps dataLength at 28 + 16 = 44.
  if (username.size() > MAX_USERNAME_LENGTH) throw std::runtime_error("Rakp1: Username too long (> 16)");
  startCarrier(request, RAKP1_HEAD_LENGTH + username.size());
  request.data[0] = RAKP1_TAG;
  putBytes(request, 4, managedSessionId, SESSION_ID_LENGTH);
  putBytes(request, 8, rm.data(), RANDOM_NUMBER_LENGTH);
  request.data[24] = role;
  request.data[27] = static_cast<unsigned char>(username.size());
  if (!username.empty()) putBytes(request, RAKP1_HEAD_LENGTH, username.data(), username.size());
  return request;
}

IpmiRequest& buildRakp3(IpmiRequest& request, const ByteVector& keyExchangeCode,
                        const unsigned char managedSessionId[4]) {
  // With no authentication the code is empty and the request is only the 8-byte head.
  startCarrier(request, RAKP3_HEAD_LENGTH + keyExchangeCode.size());
  request.data[0] = RAKP3_TAG;
  putBytes(request, 4, managedSessionId, SESSION_ID_LENGTH);
  if (!keyExchangeCode.empty()) putBytes(request, RAKP3_HEAD_LENGTH, keyExchangeCode.data(), keyExchangeCode.size());
  return request;
}

// Overwrites session.privilege with the maximum the controller grants and stores the managed
// session ID that RAKP 1, RAKP 3 and Close Session carry. The three algorithm bytes of the reply
// are only logged; the session's algorithm fields keep the requested values.
void openSessionHandshake(RmcppIpmiSession& session) {
  const char* step = "Open Session";
  RemoteLogger(LOG_LEVEL_DEBUG) << "  Open Session";
  IpmiRequest request;
  buildOpenSessionRequest(request, session.privilege, session.consoleSessionId, session.authAlgo, session.integAlgo,
                          session.confidAlgo);
  ByteVector reply;
  preSessionExchange(PAYLOAD_OPEN_SESSION_REQUEST, session, request, PAYLOAD_OPEN_SESSION_RESPONSE, reply);

  unsigned char tag = replyByte(reply, REPLY_TAG, step);
  if (tag != OPEN_SESSION_TAG) throw std::runtime_error("Message Tag does not match " + hex2(tag));
  checkStatus(reply, "Open Session", step);
  session.privilege = replyByte(reply, OPEN_SESSION_MAX_PRIVILEGE, step);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    Max Priv Level: 0x" << std::hex << static_cast<unsigned>(session.privilege);

  RemoteLogger(LOG_LEVEL_DEBUG) << "    Sent Console ID:     " << dumpText(session.consoleSessionId, SESSION_ID_LENGTH);
  // Bytes 4 to 7 must be present before the compare reads them.
  requireLength(reply, REPLY_CONSOLE_ID + SESSION_ID_LENGTH, step);
  const unsigned char* returned = reply.data() + REPLY_CONSOLE_ID;
  RemoteLogger(LOG_LEVEL_DEBUG) << "    Returned Console ID: " << dumpText(returned, SESSION_ID_LENGTH);
  if (std::memcmp(returned, session.consoleSessionId, SESSION_ID_LENGTH) != 0) {
    throw std::runtime_error("Console ID does not match");
  }
  RemoteLogger(LOG_LEVEL_DEBUG) << "      Matches";

  requireLength(reply, OPEN_SESSION_MANAGED_ID + SESSION_ID_LENGTH, step);
  std::memcpy(session.managedSessionId, reply.data() + OPEN_SESSION_MANAGED_ID, SESSION_ID_LENGTH);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    Management System Session ID: "
                                << dumpText(session.managedSessionId, SESSION_ID_LENGTH);

  RemoteLogger(LOG_LEVEL_DEBUG) << "    Authentication: " << authAlgoName(replyByte(reply, OPEN_SESSION_AUTH_ALGO, step));
  RemoteLogger(LOG_LEVEL_DEBUG) << "    Integrity: " << integAlgoName(replyByte(reply, OPEN_SESSION_INTEG_ALGO, step));
  RemoteLogger(LOG_LEVEL_DEBUG) << "    Confidentiality: "
                                << confidAlgoName(replyByte(reply, OPEN_SESSION_CONFID_ALGO, step));
}

// The RAKP 2 reply holds Rc at 8 to 23, GUIDc at 24 to 39 and the managed digest from 40. Rm is 16
// fresh random bytes for each call.
void rakp12(RmcppIpmiSession& session, ByteVector& rc, ByteVector& rm, ByteVector& guidc, unsigned char role,
            ByteVector& sik) {
  const char* step = "RAKP 2";
  RemoteLogger(LOG_LEVEL_DEBUG) << "  RAKP 1-2";
  generateRandom16(getCrypto(), rm);
  IpmiRequest request;
  buildRakp1(request, session.username, session.managedSessionId, rm, role);
  ByteVector reply;
  preSessionExchange(PAYLOAD_RAKP1, session, request, PAYLOAD_RAKP2, reply);

  checkTag(reply, RAKP1_TAG, step);
  checkStatus(reply, "Rakp12", step);
  checkConsoleId(session, reply, step);
  requireLength(reply, RAKP2_RC + RANDOM_NUMBER_LENGTH, step);
  rc.assign(reply.begin() + RAKP2_RC, reply.begin() + RAKP2_RC + RANDOM_NUMBER_LENGTH);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    randC: " << dumpText(rc.data(), rc.size());
  requireLength(reply, RAKP2_GUIDC + GUID_LENGTH, step);
  guidc.assign(reply.begin() + RAKP2_GUIDC, reply.begin() + RAKP2_GUIDC + GUID_LENGTH);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    guidC: " << dumpText(guidc.data(), guidc.size());

  // Managed digest input: console ID, managed ID, Rm, Rc, GUIDc, role, name length, name. SIK
  // input: Rm, Rc, role, name length, name.
  ByteVector managedDigestInput;
  appendBytes(managedDigestInput, session.consoleSessionId, SESSION_ID_LENGTH);
  appendBytes(managedDigestInput, session.managedSessionId, SESSION_ID_LENGTH);
  appendVector(managedDigestInput, rm);
  appendVector(managedDigestInput, rc);
  appendVector(managedDigestInput, guidc);
  appendRoleAndUser(managedDigestInput, role, session.username);
  ByteVector sikInput;
  appendVector(sikInput, rm);
  appendVector(sikInput, rc);
  appendRoleAndUser(sikInput, role, session.username);

  ByteVector expectedDigest;
  // With RAKP_NONE both sik and expectedDigest stay empty, so the digest compare below is skipped
  // and no keys come from the SIK.
  sik.clear();
  if (session.authAlgo != RAKP_NONE) {
    if (!hmacAuthentication(session.authAlgo)) throw std::runtime_error("Uknown Authentication code");
    const RakpAlgorithm& algorithm = authAlgorithm(session);
    // GUIDc was read, so the reply has at least 40 bytes and the subtraction cannot wrap; the
    // reply must end exactly where the digest ends, e.g. 60 bytes for a 20-byte digest.
    if (reply.size() - RAKP2_DIGEST != static_cast<size_t>(algorithm.digestLength)) {
      throw std::runtime_error(std::string("wrong packet length for ") + algorithm.name);
    }
    if (session.useKg) {
      RemoteLogger(LOG_LEVEL_DEBUG) << "    SIK generated using KG";
    } else {
      RemoteLogger(LOG_LEVEL_DEBUG) << "    SIK generated using KUID";
    }
    // The SIK is keyed by Kg when open found Kg set on the controller, otherwise by the password;
    // the managed digest is always keyed by the password.
    authHmac(session, sikInput, session.useKg ? session.kg : session.password, sik);
    authHmac(session, managedDigestInput, session.password, expectedDigest);
  }
  if (!expectedDigest.empty() &&
      !digestsMatch(reply.data() + RAKP2_DIGEST, expectedDigest.data(), expectedDigest.size())) {
    throw std::runtime_error("RAKP12: managedDigest != local digest");
  }
  RemoteLogger(LOG_LEVEL_DEBUG) << "      Matches Mng Digest";

  // K1 is derived only for the two HMAC integrity algorithms.
  if (session.integAlgo == HMAC_SHA1_96 || session.integAlgo == HMAC_MD5_128) {
    authHmac(session, ByteVector(KEY_CONSTANT_LENGTH, K1_CONSTANT), sik, session.k1);
  }
  if (session.confidAlgo == AES_CBC_128) {
    // K2 needs an HMAC authentication algorithm, since without one the SIK is empty.
    if (!hmacAuthentication(session.authAlgo)) throw std::runtime_error("HMAC not configured for AES CBC 128");
    ByteVector k2;
    authHmac(session, ByteVector(KEY_CONSTANT_LENGTH, K2_CONSTANT), sik, k2);
    session.k2.assign(k2.begin(), k2.begin() + K2_LENGTH);
  }
}

void rakp34(RmcppIpmiSession& session, const ByteVector& rc, const ByteVector& rm, const ByteVector& guidc,
            unsigned char role, const ByteVector& sik) {
  const char* step = "RAKP 4";
  RemoteLogger(LOG_LEVEL_DEBUG) << "  RAKP 3-4";
  ByteVector code;
  // Console digest over Rc, console ID, role, name length and name, keyed by the password; with no
  // HMAC authentication the code stays empty.
  if (hmacAuthentication(session.authAlgo)) {
    ByteVector consoleDigestInput;
    appendVector(consoleDigestInput, rc);
    appendBytes(consoleDigestInput, session.consoleSessionId, SESSION_ID_LENGTH);
    appendRoleAndUser(consoleDigestInput, role, session.username);
    authHmac(session, consoleDigestInput, session.password, code);
  }
  IpmiRequest request;
  buildRakp3(request, code, session.managedSessionId);
  ByteVector reply;
  // From here on the controller may hold the session, unless its RAKP 4 refuses it.
  session.heldByController = true;
  preSessionExchange(PAYLOAD_RAKP3, session, request, PAYLOAD_RAKP4, reply);

  checkTag(reply, RAKP3_TAG, step);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    RAKP4: Message Tag OK";
  // Only a status refusal clears heldByController; any other failure after RAKP 3 leaves the
  // session counted as held, so closeOnController still sends Close Session for it.
  try {
    checkStatus(reply, "RAKP34", step);
  } catch (const RmcppStatusCodeError&) {
    session.heldByController = false;
    throw;
  }
  RemoteLogger(LOG_LEVEL_DEBUG) << "    RAKP4: Status Code OK";
  checkConsoleId(session, reply, step);
  RemoteLogger(LOG_LEVEL_DEBUG) << "    RAKP4: Managed ID OK";

  // The check value is an HMAC keyed by the SIK over Rm, managed ID and GUIDc; only its first
  // integrityCheckLength bytes are compared, e.g. 12 bytes need a reply of at least 20.
  if (session.authAlgo != RAKP_NONE) {
    ByteVector checkInput;
    appendVector(checkInput, rm);
    appendBytes(checkInput, session.managedSessionId, SESSION_ID_LENGTH);
    appendVector(checkInput, guidc);
    ByteVector checkValue;
    authHmac(session, checkInput, sik, checkValue);
    size_t n = static_cast<size_t>(authAlgorithm(session).integrityCheckLength);
    requireLength(reply, RAKP4_CHECK_VALUE + n, step);
    if (!digestsMatch(reply.data() + RAKP4_CHECK_VALUE, checkValue.data(), n)) {
      throw std::runtime_error("RAKP34: managed Digest != local Digest");
    }
    RemoteLogger(LOG_LEVEL_DEBUG) << "    RAKP4: " << n << "-bytes digest OK";
  }
}

}  // namespace RmcppTransportPlugin
