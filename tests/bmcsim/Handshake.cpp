/*
 * Answers the three RMCP+ handshake requests on the managed side. Open Session picks an offered
 * cipher suite and opens a session; RAKP 1 binds a user and derives the SIK, K1 and K2; RAKP 3
 * checks the console's digest and activates the session. The Session found by managed ID carries
 * the console ID, suite, randoms, role, name, password and keys between steps, and its state
 * decides which step it accepts. Each answered step takes one scenario rule, which can force an
 * error status or corrupt reply fields. Replies go through finish, which applies that rule and
 * keeps a summary for the log.
 */
#include "Handshake.h"

#include <algorithm>

#include "Crypto.h"
#include "Wire.h"

namespace bmcsim {

namespace {

// Any auth algorithm other than HMAC-SHA1 maps to MD5; callers only ask when auth is not none.
crypto::Hash hashOf(uint8_t auth) { return auth == algo::kAuthHmacSha1 ? crypto::Hash::Sha1 : crypto::Hash::Md5; }

std::string statusText(uint8_t status) { return "status=" + byteHex(status); }

// The reply of an error status: tag, status, reserved, console session ID.
Bytes errorPayload(uint8_t tag, uint8_t status, uint32_t consoleId) {
  Bytes p = {tag, status, 0x00, 0x00};
  appendLe32(p, consoleId);
  return p;
}

// What a scenario rule does to a handshake reply; the status is at byte 1 and the console
// session ID at bytes 4 to 7 in all three replies.
void applyHandshakeRule(const ReplyRule* rule, size_t digestOffset, HandshakeReply& reply) {
  if (rule == nullptr) return;
  Bytes& p = reply.payload;
  // A forced error status resizes the payload to the error reply's size; a forced kOk changes
  // nothing here.
  if (rule->status && *rule->status != rmcppstatus::kOk) {
    p.resize(rakp::kErrorResponseSize);
    p[rakp::kStatusOffset] = *rule->status;
  }
  // Flips the low bit of the byte at the digest offset, only when the payload reaches past it, so
  // a reply without that byte is left alone.
  if (rule->corruptDigest && p.size() > digestOffset) p[digestOffset] ^= 0x01;
  if (rule->wrongConsoleSessionId) p[rakp::kSessionIdOffset] ^= 0xFF;
  if (rule->wrongTag) p[rakp::kTagOffset] ^= 0xFF;
  // Length goes last, so it truncates or zero-pads after every other edit.
  if (rule->length) p.resize(*rule->length, 0x00);
}

// A reply with what its scenario rule does to it; the digest offset is where the rule's
// corruptDigest strikes.
HandshakeReply finish(uint8_t type, Bytes payload, const std::string& summary, const ReplyRule* rule,
                      size_t digestOffset) {
  HandshakeReply r;
  r.payloadType = type;
  r.payload = std::move(payload);
  r.summary = summary;
  r.rule = rule;
  applyHandshakeRule(rule, digestOffset, r);
  return r;
}

HandshakeReply refusal(uint8_t type, uint8_t tag, uint8_t status, uint32_t consoleId, const ReplyRule* rule) {
  // The error size is given as digest offset, so corruptDigest changes an error reply only if it
  // is longer than that size.
  return finish(type, errorPayload(tag, status, consoleId), statusText(status), rule, rakp::kErrorResponseSize);
}

Bytes algorithmRecord(uint8_t type, uint8_t algorithm) {
  // Type, two reserved bytes, record length, algorithm, then three reserved bytes.
  return {type, 0x00, 0x00, opensession::kRecordLength, algorithm, 0x00, 0x00, 0x00};
}

// The algorithm of one Open Session record, when the record is well-formed.
std::optional<uint8_t> proposedAlgorithm(const Bytes& request, size_t at, uint8_t type) {
  // A wrong type or length byte makes the whole proposal an Illegal Parameter in the caller.
  if (request[at + opensession::kRecordTypeOffset] != type ||
      request[at + opensession::kRecordLengthOffset] != opensession::kRecordLength)
    return std::nullopt;
  return request[at + opensession::kRecordAlgorithmOffset] & opensession::kAlgorithmMask;
}

// "proposed auth=1 integ=1 conf=1 " for the log.
std::string proposalText(const Bytes& request) {
  auto algorithm = [&](size_t record) {
    return std::to_string(request[record + opensession::kRecordAlgorithmOffset] & opensession::kAlgorithmMask);
  };
  return "proposed auth=" + algorithm(opensession::kRequestAuthRecordOffset) +
         " integ=" + algorithm(opensession::kRequestIntegRecordOffset) +
         " conf=" + algorithm(opensession::kRequestConfRecordOffset) + " ";
}

// Returns the first failing status, in order: role, zero console ID, record shape, each
// algorithm's range, then whether the matching suite is among those the scenario offers. level is
// always written, but suite only on success.
uint8_t openSessionStatus(Controller& bmc, const Bytes& request, uint8_t& level, CipherSuite& suite) {
  level = request[opensession::kRequestPrivilegeOffset] & opensession::kPrivilegeMask;
  if (level == privilege::kNone) level = privilege::kAdministrator;  // the highest the channel allows
  // The mask has already cleared the other bits, so this only rejects levels above OEM.
  if (level > privilege::kOem) return rmcppstatus::kInvalidRole;
  if (readLe32(request, opensession::kRequestConsoleIdOffset) == 0) return rmcppstatus::kIllegalParameter;
  auto auth = proposedAlgorithm(request, opensession::kRequestAuthRecordOffset, opensession::kRecordTypeAuth);
  auto integ = proposedAlgorithm(request, opensession::kRequestIntegRecordOffset, opensession::kRecordTypeInteg);
  auto conf = proposedAlgorithm(request, opensession::kRequestConfRecordOffset, opensession::kRecordTypeConf);
  if (!auth || !integ || !conf) return rmcppstatus::kIllegalParameter;
  if (*auth > algo::kAuthHmacMd5) return rmcppstatus::kInvalidAuthAlgorithm;
  if (*integ > algo::kIntegMd5_128) return rmcppstatus::kInvalidIntegAlgorithm;
  if (*conf > algo::kConfAesCbc128) return rmcppstatus::kInvalidConfAlgorithm;
  auto found = findCipherSuite(*auth, *integ, *conf);
  const auto& offered = bmc.state().cipherSuites;
  if (!found || std::find(offered.begin(), offered.end(), found->id) == offered.end())
    return rmcppstatus::kNoCipherSuiteMatch;
  suite = *found;
  return rmcppstatus::kOk;
}

Bytes guidOf(Controller& bmc) {
  // The GUID is cut or zero-padded to kGuidSize, so the RAKP 2 and RAKP 4 digests always hash that
  // many GUID bytes.
  Bytes guid = bmc.state().systemGuid;
  guid.resize(rakp::kGuidSize, 0x00);
  return guid;
}

// User name length and name, as the RAKP digests carry them after the role.
Bytes nameField(const Session& s) {
  // RAKP 1 only stores names of at most kMaxNameLength, so the size fits the length byte.
  Bytes b = {uint8_t(s.userName.size())};
  append(b, s.userName);
  return b;
}

}  // namespace

std::optional<HandshakeReply> answerOpenSession(Controller& bmc, const Bytes& request, const Peer& from,
                                                Clock::time_point now) {
  // A request shorter than the fixed size gets no reply and takes no rule.
  if (request.size() < opensession::kRequestSize) return std::nullopt;
  uint8_t tag = request[opensession::kTagOffset];
  uint32_t consoleId = readLe32(request, opensession::kRequestConsoleIdOffset);
  uint8_t level = 0;
  CipherSuite suite{};
  uint8_t status = openSessionStatus(bmc, request, level, suite);
  std::string proposal = proposalText(request);
  Session* session = nullptr;
  if (status == rmcppstatus::kOk) {
    // The session opens before the rule is taken, so a full table reports Insufficient Resources;
    // a session opened here is removed if any error follows.
    session = bmc.sessions().open(from, now);
    if (session == nullptr) status = rmcppstatus::kInsufficientResources;
  }
  const ReplyRule* rule = bmc.takeRule(HandshakeStep::OpenSession);
  // A rule's status only replaces a success; a real failure keeps its own status.
  if (status == rmcppstatus::kOk && rule && rule->status) status = *rule->status;
  if (status != rmcppstatus::kOk) {
    if (session) bmc.sessions().remove(session->managedId);
    HandshakeReply r = refusal(payload::kOpenSessionResponse, tag, status, consoleId, rule);
    // The proposal prefix makes the log show what a refused console asked for.
    r.summary = proposal + r.summary;
    return r;
  }
  session->consoleId = consoleId;
  session->suite = suite;
  session->maxPrivilege = level;
  // Tag, status, granted level, reserved byte, console ID, managed ID, then the chosen auth,
  // integrity and confidentiality records.
  Bytes p = {tag, rmcppstatus::kOk, level, 0x00};
  appendLe32(p, consoleId);
  appendLe32(p, session->managedId);
  append(p, algorithmRecord(opensession::kRecordTypeAuth, suite.auth));
  append(p, algorithmRecord(opensession::kRecordTypeInteg, suite.integ));
  append(p, algorithmRecord(opensession::kRecordTypeConf, suite.conf));
  return finish(payload::kOpenSessionResponse, p,
                proposal + statusText(rmcppstatus::kOk) + " suite=" + std::to_string(suite.id) +
                    " managedSession=" + hex32(session->managedId),
                rule, opensession::kResponseSize);
}

std::optional<HandshakeReply> answerRakp1(Controller& bmc, const Bytes& request, Clock::time_point now) {
  if (request.size() < rakp::kRakp1MinSize) return std::nullopt;
  uint8_t tag = request[rakp::kTagOffset];
  size_t nameLength = request[rakp::kRakp1NameLengthOffset];
  // With a legal name length, the name bytes must be present or the request is dropped. An
  // over-long length skips this check so it can be refused as Invalid Name Length.
  if (nameLength <= rakp::kMaxNameLength && request.size() < rakp::kRakp1NameOffset + nameLength) return std::nullopt;
  // The rule is taken before the session lookup, so it also shapes the reply to an unknown session
  // ID.
  const ReplyRule* rule = bmc.takeRule(HandshakeStep::Rakp2);
  auto refuse = [&](uint8_t status, uint32_t consoleId) {
    return refusal(payload::kRakp2, tag, status, consoleId, rule);
  };
  Session* s = bmc.sessions().find(readLe32(request, rakp::kSessionIdOffset));
  // Unknown IDs are refused with console ID 0, as no session supplies one. A session awaiting RAKP
  // 3 may take RAKP 1 again and gets a fresh managed random.
  if (s == nullptr || s->state == Session::State::Active) return refuse(rmcppstatus::kInvalidSessionId, 0);
  s->lastActivity = now;
  uint8_t role = request[rakp::kRakp1RoleOffset];
  uint8_t level = role & rakp::kRolePrivilegeMask;
  uint8_t status = rmcppstatus::kOk;
  const User* user = nullptr;
  Bytes name;
  // Reserved role bits must be clear and the level must lie between Callback and OEM; the role is
  // checked before the name length.
  if ((role & rakp::kRoleReservedMask) != 0 || level < privilege::kCallback || level > privilege::kOem) {
    status = rmcppstatus::kInvalidRole;
  } else if (nameLength > rakp::kMaxNameLength) {
    status = rmcppstatus::kInvalidNameLength;
  } else {
    name.assign(request.begin() + rakp::kRakp1NameOffset,
                request.begin() + static_cast<long>(rakp::kRakp1NameOffset + nameLength));
    bool nameKnown = false;
    user = bmc.findUser(name, (role & rakp::kRoleNameOnlyLookupBit) != 0, level, nameKnown);
    // nameKnown says the name matched even though no user fits, which picks Unauthorized Role over
    // Unauthorized Name.
    if (user == nullptr) status = nameKnown ? rmcppstatus::kUnauthorizedRole : rmcppstatus::kUnauthorizedName;
    else if (level > user->privilegeLimit) status = rmcppstatus::kUnauthorizedRole;
  }
  if (status == rmcppstatus::kOk && rule && rule->status) status = *rule->status;
  if (status != rmcppstatus::kOk) {
    // The console ID is copied before remove, since s is not used after the session is removed.
    uint32_t consoleId = s->consoleId;
    bmc.sessions().remove(s->managedId);
    return refuse(status, consoleId);
  }

  s->role = role;
  s->maxPrivilege = level;
  s->userName = name;
  s->userId = bmc.userId(user);
  s->password = user->password;
  s->consoleRandom.assign(request.begin() + rakp::kRakp1ConsoleRandomOffset,
                          request.begin() + rakp::kRakp1ConsoleRandomOffset + rakp::kRandomSize);
  s->managedRandom = crypto::randomBytes(rakp::kRandomSize);
  s->state = Session::State::AwaitingRakp3;
  Bytes guid = guidOf(bmc);

  Bytes p = {tag, rmcppstatus::kOk, 0x00, 0x00};
  appendLe32(p, s->consoleId);
  append(p, s->managedRandom);
  append(p, guid);
  // With auth none, the reply ends after the GUID and no keys are derived.
  if (s->suite.auth != algo::kAuthNone) {
    crypto::Hash hash = hashOf(s->suite.auth);
    Bytes digestInput;
    // RAKP 2 auth code: console ID, managed ID, both randoms, GUID, role, then name length and
    // name, keyed with the user's password.
    appendLe32(digestInput, s->consoleId);
    appendLe32(digestInput, s->managedId);
    append(digestInput, s->consoleRandom);
    append(digestInput, s->managedRandom);
    append(digestInput, guid);
    digestInput.push_back(role);
    append(digestInput, nameField(*s));
    append(p, crypto::hmac(hash, s->password, digestInput));

    Bytes sikInput = s->consoleRandom;
    append(sikInput, s->managedRandom);
    sikInput.push_back(role);
    append(sikInput, nameField(*s));
    // The SIK is keyed with the controller's key when it uses one, else with the password. K1 and
    // K2 are HMACs under the SIK over a repeated constant byte, and K2 is cut to kK2Size.
    s->sik = crypto::hmac(hash, bmc.usesBmcKey() ? bmc.state().bmcKey : s->password, sikInput);
    s->k1 = crypto::hmac(hash, s->sik, Bytes(rakp::kKeyConstantSize, rakp::kK1Constant));
    s->k2 = crypto::hmac(hash, s->sik, Bytes(rakp::kKeyConstantSize, rakp::kK2Constant));
    s->k2.resize(rakp::kK2Size);
  }
  // corruptDigest strikes the first byte of the RAKP 2 auth code when the payload holds one.
  return finish(payload::kRakp2, p,
                statusText(rmcppstatus::kOk) + " user=\"" + std::string(name.begin(), name.end()) + "\" role=" +
                    byteHex(role) + (bmc.usesBmcKey() ? " sik=kg" : " sik=password"),
                rule, rakp::kRakp2AuthCodeOffset);
}

std::optional<HandshakeReply> answerRakp3(Controller& bmc, const Bytes& request, Clock::time_point now) {
  if (request.size() < rakp::kRakp3MinSize) return std::nullopt;
  uint8_t tag = request[rakp::kTagOffset];
  const ReplyRule* rule = bmc.takeRule(HandshakeStep::Rakp4);
  auto refuse = [&](uint8_t status, uint32_t consoleId) {
    return refusal(payload::kRakp4, tag, status, consoleId, rule);
  };
  Session* s = bmc.sessions().find(readLe32(request, rakp::kSessionIdOffset));
  // A session still awaiting RAKP 1 cannot take RAKP 3.
  if (s == nullptr || s->state == Session::State::AwaitingRakp1) return refuse(rmcppstatus::kInvalidSessionId, 0);
  bool repeat = s->state == Session::State::Active;  // RAKP 4 lost: answered again, nothing else
  // A nonzero status from the console is never answered; it ends a handshake in progress but
  // leaves an active session.
  if (request[rakp::kStatusOffset] != rmcppstatus::kOk) {
    if (!repeat) bmc.sessions().remove(s->managedId);  // the console gave up
    return std::nullopt;
  }
  uint8_t status = rmcppstatus::kOk;
  if (s->suite.auth != algo::kAuthNone) {
    Bytes input = s->managedRandom;
    appendLe32(input, s->consoleId);
    input.push_back(s->role);
    append(input, nameField(*s));
    Bytes expected = crypto::hmac(hashOf(s->suite.auth), s->password, input);
    // The request must end exactly after the auth code, so a code of the wrong length fails like a
    // wrong one.
    if (request.size() != rakp::kRakp3AuthCodeOffset + expected.size() ||
        !crypto::equalDigest(expected.data(), request.data() + rakp::kRakp3AuthCodeOffset, expected.size()))
      status = rmcppstatus::kInvalidIntegrityCheck;
  }
  if (repeat && status != rmcppstatus::kOk) return std::nullopt;  // an active session stays
  // On a repeat, a rule can still force an error, which removes the active session.
  if (status == rmcppstatus::kOk && rule && rule->status) status = *rule->status;
  if (status != rmcppstatus::kOk) {
    uint32_t consoleId = s->consoleId;
    bmc.sessions().remove(s->managedId);
    return refuse(status, consoleId);
  }
  // Only the first successful RAKP 3 activates the session and sets privilege, to the lower of
  // User and the granted maximum; a repeat keeps the current privilege.
  if (!repeat) {
    s->state = Session::State::Active;
    s->privilege = std::min(privilege::kUser, s->maxPrivilege);
  }
  s->lastActivity = now;
  Bytes p = {tag, rmcppstatus::kOk, 0x00, 0x00};
  appendLe32(p, s->consoleId);
  // The RAKP 4 integrity check is an HMAC under the SIK over the console random, managed ID and
  // GUID, cut to the auth algorithm's size.
  if (s->suite.auth != algo::kAuthNone) {
    Bytes input = s->consoleRandom;
    appendLe32(input, s->managedId);
    append(input, guidOf(bmc));
    Bytes check = crypto::hmac(hashOf(s->suite.auth), s->sik, input);
    check.resize(s->suite.auth == algo::kAuthHmacSha1 ? algo::kRakp4Sha1Size : algo::kRakp4Md5Size);
    append(p, check);
  }
  return finish(payload::kRakp4, p, statusText(rmcppstatus::kOk) + " session active", rule,
                rakp::kRakp4IntegrityCheckOffset);
}

}  // namespace bmcsim
