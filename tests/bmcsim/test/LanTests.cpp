// The LAN channel in process: handshake, session rules, commands, faults and bad packets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "AppWire.h"
#include "Commands.h"
#include "Crypto.h"
#include "Inband.h"
#include "SelWire.h"
#include "TestConsole.h"
#include "Wire.h"

namespace bmcsim {
namespace {

using test::Reply;
using test::TestConsole;

// Every scenario has admin/secret at administrator privilege, added before the JSON is loaded. A
// scenario's users are added beside it, since the FailedHandshakes cases log in as both admin and
// op.
Scenario scenario(const std::string& json = "{}") {
  Scenario s = defaultScenario();
  s.users.push_back(User{"admin", Bytes{'s', 'e', 'c', 'r', 'e', 't'}, privilege::kAdministrator, true});
  loadScenarioText(json, s);
  return s;
}

// Turns a string into bytes with no terminating zero, as a password is held.
Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

// The parameter is the cipher suite number given to each TestConsole.
class EverySuite : public ::testing::TestWithParam<int> {};

TEST_P(EverySuite, HandshakeThenCommandsInSession) {
  Controller bmc(scenario());
  TestConsole console(bmc, static_cast<uint8_t>(GetParam()));
  ASSERT_EQ(console.connect(), 0);
  Bytes request = console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId);
  auto datagram = console.send(request);
  ASSERT_TRUE(datagram);
  // The session datagram's header follows the suite: a non-zero integrity algorithm sets the
  // authenticated flag and a non-zero confidentiality algorithm the encrypted one, so suite 0 sets
  // neither.
  auto header = parseRmcppHeader(*datagram);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->authenticated(), console.keys.suite.integ != 0);
  EXPECT_EQ(header->encrypted(), console.keys.suite.conf != 0);
  auto reply = console.readReply(*datagram);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->completionCode, 0);
  EXPECT_EQ(reply->data, defaultScenario().deviceId);
  EXPECT_EQ(console.guid, defaultScenario().systemGuid);  // RAKP 2 carries the system GUID

  // The reply to Set Session Privilege Level is the level now in force, here administrator, which
  // is admin's limit.
  auto privilege = console.call(netfn::kApp, appcmd::kSetSessionPrivilegeLevel, {privilege::kAdministrator});
  ASSERT_TRUE(privilege);
  EXPECT_EQ(privilege->data, Bytes{privilege::kAdministrator});
  // Close Session takes the controller's session ID, keys.managedId, as four little-endian bytes.
  // Once it is closed the same request gets no datagram at all, not an error reply.
  Bytes id;
  appendLe32(id, console.keys.managedId);
  auto closed = console.call(netfn::kApp, appcmd::kCloseSession, id);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->completionCode, 0);
  EXPECT_FALSE(console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId)));  // session gone
}

// These are the suites the simulator offers by default, the same list ipmitool prints in
// LanConfigPeerTests.
INSTANTIATE_TEST_SUITE_P(Suites, EverySuite, ::testing::Values(0, 1, 2, 3, 6, 7, 8, 11, 12));

TEST(Handshake, RefusalsCarryTheirStatus) {
  // connect(role) returns 0 on success, the status of the refusing handshake reply, or FFh when no
  // usable reply comes (a digest mismatch or a dropped RAKP 4). In the role byte the low nibble is
  // the privilege asked for, 4 or 3 here, 10h asks for a name-only lookup, and 24h sets a reserved
  // bit.
  struct Case {
    const char* name;
    const char* json;
    uint8_t suite;
    const char* user;
    uint8_t role;
    uint8_t status;
  } cases[] = {
      {"suite not offered", R"({"cipherSuites": [3]})", 1, "admin", 0x04, rmcppstatus::kNoCipherSuiteMatch},
      {"unknown user", "{}", 3, "nobody", 0x04, rmcppstatus::kUnauthorizedName},
      {"unknown user, name only", "{}", 3, "nobody", 0x14, rmcppstatus::kUnauthorizedName},
      {"above the user's limit", R"({"users": [{"name": "op", "password": "secret", "privilege": "operator"}]})", 3,
       "op", 0x04, rmcppstatus::kUnauthorizedRole},
      {"above the limit, name only", R"({"users": [{"name": "op", "password": "secret", "privilege": 3}]})", 3, "op",
       0x14, rmcppstatus::kUnauthorizedRole},
      {"disabled user", R"({"users": [{"name": "off", "password": "secret", "enabled": false}]})", 3, "off", 0x04,
       rmcppstatus::kUnauthorizedName},
      {"reserved role bits", "{}", 3, "admin", 0x24, rmcppstatus::kInvalidRole},
      {"forced Open Session status", R"({"replies": [{"handshake": "openSession", "status": 1}]})", 3, "admin",
       0x04, rmcppstatus::kInsufficientResources},
      {"forced RAKP 2 status", R"({"replies": [{"handshake": "rakp2", "status": "0d"}]})", 3, "admin", 0x04,
       rmcppstatus::kUnauthorizedName},
      {"forced RAKP 4 status", R"({"replies": [{"handshake": "rakp4", "status": "0f"}]})", 3, "admin", 0x04,
       rmcppstatus::kInvalidIntegrityCheck},
      {"wrong RAKP 2 digest", R"({"replies": [{"handshake": "rakp2", "corruptDigest": true}]})", 3, "admin", 0x04,
       0xFF},
      {"wrong RAKP 4 digest", R"({"replies": [{"handshake": "rakp4", "corruptDigest": true}]})", 8, "admin", 0x04,
       0xFF},
      {"RAKP 4 dropped", R"({"replies": [{"handshake": "rakp4", "drop": 1}]})", 3, "admin", 0x04, 0xFF},
      {"user limit enough", R"({"users": [{"name": "op", "password": "secret", "privilege": "operator"}]})", 3, "op",
       0x13, 0},
  };
  // Each case gets a new controller, so the forced statuses and drops of one scenario cannot touch
  // the next.
  for (const Case& c : cases) {
    Controller bmc(scenario(c.json));
    TestConsole console(bmc, c.suite, c.user);
    EXPECT_EQ(console.connect(c.role), c.status) << c.name;
  }
}

TEST(Handshake, UnsupportedAlgorithmsAreNamedInTheOpenSessionStatus) {
  struct Case {
    uint8_t auth, integ, conf, status;
  } cases[] = {{3, 4, 1, rmcppstatus::kInvalidAuthAlgorithm},
               {1, 4, 0, rmcppstatus::kInvalidIntegAlgorithm},
               {1, 1, 2, rmcppstatus::kInvalidConfAlgorithm},
               {0, 1, 0, rmcppstatus::kNoCipherSuiteMatch},
               {1, 3, 0, rmcppstatus::kNoCipherSuiteMatch}};
  // The console's suite is overwritten with number 99 and the chosen algorithms, so its Open
  // Session Request proposes them directly. Authentication is checked first: 3/4/1 names the
  // authentication algorithm, although 1/4/0 shows that integrity 4 is refused as well.
  // Combinations such as 0/1/0 and 1/3/0 get kNoCipherSuiteMatch.
  for (const Case& c : cases) {
    Controller bmc(scenario());
    TestConsole console(bmc, 3);
    console.keys.suite = CipherSuite{99, c.auth, c.integ, c.conf, true};
    auto reply = console.send(console.openSessionRequest(0x5A));
    ASSERT_TRUE(reply);
    auto payload = TestConsole::payloadOf(*reply, payload::kOpenSessionResponse);
    ASSERT_TRUE(payload);
    // Even a refusal is the full 8-byte response, and it echoes tag 5Ah and the console's session
    // ID at offset 4, so the console can match it.
    ASSERT_EQ(payload->size(), 8u);
    EXPECT_EQ((*payload)[0], 0x5A);
    EXPECT_EQ((*payload)[1], c.status) << int(c.auth) << int(c.integ) << int(c.conf);
    EXPECT_EQ(readLe32(*payload, 4), console.keys.consoleId);
  }
}

TEST(Handshake, WrongPasswordFailsTheRakp3CodeAndEndsTheSession) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3, "admin", "wrong");
  EXPECT_EQ(console.connect(), 0xFF);  // the RAKP 2 digest does not match the console's password
  // The console sends RAKP 3 anyway. The controller checks its digest, answers
  // kInvalidIntegrityCheck and drops the half-open session, so the same RAKP 3 sent again meets
  // kInvalidSessionId.
  auto four = console.send(console.rakp3Request());
  ASSERT_TRUE(four);
  EXPECT_EQ((*TestConsole::payloadOf(*four, payload::kRakp4))[1], rmcppstatus::kInvalidIntegrityCheck);
  auto again = console.send(console.rakp3Request());
  ASSERT_TRUE(again);
  EXPECT_EQ((*TestConsole::payloadOf(*again, payload::kRakp4))[1], rmcppstatus::kInvalidSessionId);
}

TEST(Handshake, Rakp3ForAnActiveSessionChangesNothing) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);
  // Once the session is active, a RAKP 3 carrying a failure status gets no reply and does not end
  // the session.
  EXPECT_FALSE(console.send(console.rakp3Request(rmcppstatus::kInvalidIntegrityCheck)));
  TestConsole stranger(bmc, 3, "admin", "wrong");
  // stranger copies the live session's IDs and keys but not its password, so its RAKP 3 digest is
  // wrong; it too goes unanswered.
  stranger.keys = console.keys;
  stranger.keys.password = text("wrong");
  EXPECT_FALSE(stranger.send(stranger.rakp3Request()));
  auto again = console.send(console.rakp3Request());  // a lost RAKP 4 is sent again
  ASSERT_TRUE(again);
  EXPECT_EQ((*TestConsole::payloadOf(*again, payload::kRakp4))[1], 0);
  EXPECT_TRUE(console.call(6, 1));
}

// bmcKey gives the controller a Kg of 20 bytes of 5Ah. A console with the same Kg connects and
// calls commands, while one with no Kg fails at RAKP 4 with FFh.
TEST(Handshake, KgKeysTheSik) {
  Bytes kg(20, 0x5A);
  Controller bmc(scenario(R"({"bmcKey": ")" + toHex(kg) + R"("})"));
  TestConsole withKey(bmc, 3, "admin", "secret", kg);
  EXPECT_EQ(withKey.connect(), 0);
  EXPECT_TRUE(withKey.call(netfn::kApp, appcmd::kGetDeviceId));
  TestConsole withoutKey(bmc, 3);
  EXPECT_EQ(withoutKey.connect(), 0xFF);  // RAKP 4 is keyed with a SIK the console cannot make
}

// With maxSessions 2 the third handshake is refused with kInsufficientResources until Close
// Session frees a slot.
TEST(Sessions, TableLimitCloseAndExpiry) {
  Controller bmc(scenario(R"({"maxSessions": 2, "sessionTimeoutSeconds": 5})"));
  TestConsole first(bmc, 3), second(bmc, 8), third(bmc, 12);
  ASSERT_EQ(first.connect(), 0);
  ASSERT_EQ(second.connect(), 0);
  EXPECT_EQ(third.connect(), rmcppstatus::kInsufficientResources);

  // Get Session Info with index 0 asks about the caller's own session and returns 18 bytes.
  auto info = first.call(netfn::kApp, appcmd::kGetSessionInfo, {0x00});
  ASSERT_TRUE(info);
  ASSERT_EQ(info->data.size(), 18u);
  EXPECT_EQ(info->data[1], 2);   // possible sessions
  EXPECT_EQ(info->data[2], 2);   // active sessions
  EXPECT_EQ(info->data[3], 1);   // user ID
  EXPECT_EQ(info->data[4], privilege::kUser);  // sessions start at USER
  EXPECT_EQ(info->data[5], 0x11);
  // Bytes 6 to 9 hold the console's IPv4 address as the test console presents it, 127.0.0.1.
  EXPECT_EQ(Bytes(info->data.begin() + 6, info->data.begin() + 10), (Bytes{127, 0, 0, 1}));

  Bytes id;
  appendLe32(id, first.keys.managedId);
  ASSERT_EQ(first.call(netfn::kApp, appcmd::kCloseSession, id)->completionCode, 0);
  EXPECT_EQ(third.connect(), 0);
  Bytes unknown = {0x78, 0x56, 0x34, 0x12};
  // A session ID no session has is refused with kInvalidSessionId, not ignored.
  EXPECT_EQ(third.call(netfn::kApp, appcmd::kCloseSession, unknown)->completionCode, cc::kInvalidSessionId);

  second.clockOffset = std::chrono::seconds(6);  // idle longer than the timeout
  // With the console 6 seconds ahead, past the 5-second timeout, the session has expired and the
  // request goes unanswered.
  EXPECT_FALSE(second.send(second.sessionRequest(netfn::kApp, appcmd::kGetDeviceId)));
}

// A handshake that fails leaves no slot behind: after maxSessions of them the table takes
// maxSessions good sessions at once, and only then, full of active sessions, refuses (01h). A
// console with a wrong password gives up after RAKP 2 without a RAKP 3 (Corvick, ipmitool):
// such a half-open session once held its slot for the whole idle timeout, so that a validation
// run with a wrong password filled the table for the next minute.
TEST(Sessions, FailedHandshakesLeaveTheTableFree) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    uint8_t status;    // of connect
    bool sendsRakp3;   // the console tells the failure in a RAKP 3
    bool openOnly;     // the console goes no further than Open Session
  } cases[] = {
      {"wrong password, no RAKP 3", "admin", "wrong", 0xFF, false, false},
      {"wrong password, RAKP 3 with the wrong code", "admin", "wrong", 0xFF, true, false},
      {"wrong user", "nobody", "secret", rmcppstatus::kUnauthorizedName, false, false},
      {"refused role", "op", "secret", rmcppstatus::kUnauthorizedRole, false, false},
      {"nothing after Open Session", "admin", "secret", 0, false, true},
  };
  // Each case gets a fresh controller of limit 8. Failing handshakes alternate suites 3 and 12 and
  // fill every slot, then no session must be active, 8 good sessions must all connect and answer,
  // and only a ninth is refused.
  for (const Case& c : cases) {
    Controller bmc(scenario(R"({"users": [{"name": "op", "password": "secret", "privilege": "operator"}]})"));
    const size_t limit = bmc.sessions().limit();
    ASSERT_EQ(limit, 8u);
    for (size_t i = 0; i < limit; ++i) {
      TestConsole failing(bmc, static_cast<uint8_t>(i % 2 == 0 ? 3 : 12), c.user, c.password);
      // These consoles stop after a successful Open Session Response, leaving a session that never
      // gets RAKP 1.
      if (c.openOnly) {
        auto open = failing.send(failing.openSessionRequest());
        ASSERT_TRUE(open) << c.name;
        EXPECT_EQ((*TestConsole::payloadOf(*open, payload::kOpenSessionResponse))[1], 0) << c.name;
        continue;
      }
      EXPECT_EQ(failing.connect(), c.status) << c.name;
      if (c.sendsRakp3) {
        EXPECT_TRUE(failing.send(failing.rakp3Request())) << c.name;
      }
    }
    EXPECT_EQ(bmc.sessions().activeCount(), 0u) << c.name;

    // The consoles are kept until the end of the case so each good session's keys stay at hand for
    // the Get Device ID calls below.
    std::vector<std::unique_ptr<TestConsole>> good;
    for (size_t i = 0; i < limit; ++i) {
      good.push_back(std::make_unique<TestConsole>(bmc, static_cast<uint8_t>(i % 2 == 0 ? 8 : 3)));
      EXPECT_EQ(good.back()->connect(), 0) << c.name << ", good session " << i + 1;
    }
    EXPECT_EQ(bmc.sessions().activeCount(), limit) << c.name;
    for (auto& console : good) {
      auto id = console->call(netfn::kApp, appcmd::kGetDeviceId);
      ASSERT_TRUE(id) << c.name;
      EXPECT_EQ(id->completionCode, 0) << c.name;
    }
    TestConsole oneTooMany(bmc, 3);
    EXPECT_EQ(oneTooMany.connect(), rmcppstatus::kInsufficientResources) << c.name;
  }
}

// Only half-open sessions give way, the least recently used first; a console in the middle of
// its handshake keeps its session when an older abandoned one can make room.
TEST(Sessions, TheOldestHalfOpenSessionMakesRoom) {
  // The times are 0 s for active and abandoned, 1 s for pending and 2 s for newcomer. The table of
  // 3 is full when newcomer arrives, and the least recently used half-open session, abandoned,
  // gives way while pending, the newer one, stays.
  Controller bmc(scenario(R"({"maxSessions": 3})"));
  TestConsole active(bmc, 3), abandoned(bmc, 3), pending(bmc, 3), newcomer(bmc, 3);
  ASSERT_EQ(active.connect(), 0);
  auto open = abandoned.send(abandoned.openSessionRequest());
  ASSERT_TRUE(open);
  // The controller's session ID sits at offset 8 of the Open Session Response payload; it is kept
  // so the session can be looked up afterwards.
  abandoned.keys.managedId = readLe32(*TestConsole::payloadOf(*open, payload::kOpenSessionResponse), 8);
  pending.clockOffset = std::chrono::seconds(1);  // a later handshake, still going on
  auto pendingOpen = pending.send(pending.openSessionRequest());
  ASSERT_TRUE(pendingOpen);
  pending.keys.managedId = readLe32(*TestConsole::payloadOf(*pendingOpen, payload::kOpenSessionResponse), 8);
  newcomer.clockOffset = std::chrono::seconds(2);
  ASSERT_EQ(newcomer.connect(), 0);  // the table was full: the abandoned session made room
  EXPECT_EQ(bmc.sessions().find(abandoned.keys.managedId), nullptr);
  ASSERT_NE(bmc.sessions().find(pending.keys.managedId), nullptr);
  EXPECT_TRUE(active.call(netfn::kApp, appcmd::kGetDeviceId));
  EXPECT_TRUE(newcomer.call(netfn::kApp, appcmd::kGetDeviceId));
}

// The replies kept for a replay: the last per network function, command and requester
// sequence, and no more than the bound, the oldest given up first.
TEST(Sessions, SentRepliesKeepTheLastPerRequestWithinTheBound) {
  // Entries are keyed by network function, command and requester sequence; the fourth argument is
  // a session sequence number and the fifth the datagram. Remembering 6/1/5 a second time replaces
  // A1 with A2 at sequence 2.
  SentReplies sent;
  sent.remember(6, 1, 5, 1, {0xA1});
  sent.remember(6, 1, 5, 2, {0xA2});
  sent.remember(6, 1, 6, 3, {0xA3});
  sent.remember(0x0A, 1, 5, 4, {0xA4});
  ASSERT_TRUE(sent.find(6, 1, 5));
  EXPECT_EQ(sent.find(6, 1, 5)->datagram, Bytes{0xA2});
  EXPECT_EQ(sent.find(6, 1, 5)->sequence, 2u);
  EXPECT_FALSE(sent.find(6, 2, 5));
  // Filler keys under 2Ch take i >> 6 as the command and i & 3Fh as the requester sequence, so
  // each i gives a distinct key until the store holds kMaxReplies.
  for (uint32_t i = 0; sent.size() < SentReplies::kMaxReplies; ++i)
    sent.remember(0x2C, uint8_t(i >> 6), uint8_t(i & 0x3F), 10 + i, {});
  sent.remember(6, 1, 6, 100000, {0xB3});  // a key already kept: nothing is given up
  ASSERT_TRUE(sent.find(6, 1, 5));
  // One new key in a full store gives up exactly one entry, 6/1/5, the oldest. 6/1/6 keeps its
  // updated datagram B3, and 0A/1/5 remains.
  sent.remember(0x30, 0, 0, 100001, {});
  EXPECT_EQ(sent.size(), SentReplies::kMaxReplies);
  EXPECT_FALSE(sent.find(6, 1, 5));  // the oldest
  EXPECT_EQ(sent.find(6, 1, 6)->datagram, Bytes{0xB3});
  EXPECT_TRUE(sent.find(0x0A, 1, 5));
  EXPECT_TRUE(sent.find(0x30, 0, 0));
}

TEST(Sessions, PrivilegeLevelUpToTheSessionMaximum) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(0x13), 0);  // operator at most
  // Level 0 leaves the level as it is and reports it, USER. Administrator is above the session's
  // operator limit, 6 is not a level, and callback is accepted.
  struct Case {
    uint8_t level, cc;
    Bytes data;
  } cases[] = {{0, 0, {privilege::kUser}},
               {privilege::kOperator, 0, {privilege::kOperator}},
               {privilege::kAdministrator, cc::kPrivilegeAboveLimit, {}},
               {6, cc::kInvalidDataField, {}},
               {privilege::kCallback, 0, {privilege::kCallback}}};
  for (const Case& c : cases) {
    auto reply = console.call(netfn::kApp, appcmd::kSetSessionPrivilegeLevel, {c.level});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->completionCode, c.cc) << int(c.level);
    EXPECT_EQ(reply->data, c.data) << int(c.level);
  }
  // At callback level USER commands are refused.
  EXPECT_EQ(console.call(netfn::kApp, appcmd::kGetDeviceId)->completionCode, cc::kInsufficientPrivilege);
}

TEST(Commands, RepliesOfTheDefaultController) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);
  struct Case {
    uint8_t netFn, cmd;
    Bytes data;
    uint8_t cc;
    Bytes reply;
  } cases[] = {
      {6, 0x01, {0x00}, cc::kRequestLengthInvalid, {}},
      {6, 0x37, {}, 0, defaultScenario().systemGuid},
      {6, 0x38, {0x8E, 0x04}, 0, {0x01, 0x80, 0x04, 0x02, 0, 0, 0, 0}},
      {6, 0x38, {0x0E, 0x04}, 0, {0x01, 0x00, 0x04, 0x00, 0, 0, 0, 0}},
      {6, 0x38, {0x83, 0x04}, cc::kInvalidDataField, {}},
      {6, 0x54, {0x01, 0x00, 0x80}, 0, {0x01, 0xC0, 0, 0, 0x40, 0x80, 0xC0, 1, 1, 0x40, 0x80, 0xC0, 2, 1, 0x41, 0x80, 0xC0}},
      {6, 0x54, {0x0E, 0x00, 0x81}, 0, {0x01, 3, 1, 0x41, 0x81, 0xC0, 6, 2, 0x40, 0x80, 0xC0, 7, 2, 0x42, 0x80, 0xC0, 8}},
      {6, 0x54, {0x01, 0x00, 0x82}, 0, {0x01, 2, 0x42, 0x81, 0xC0, 11, 2, 0x43, 0x80, 0xC0, 12, 2, 0x43, 0x81}},
      {6, 0x54, {0x01, 0x00, 0x83}, 0, {0x01}},
      {6, 0x54, {0x01, 0x00, 0x00}, 0, {0x01, 0x00, 0x01, 0x02, 0x40, 0x41, 0x42, 0x43, 0x80, 0x81}},
      {6, 0x54, {0x02, 0x00, 0x80}, cc::kInvalidDataField, {}},
      {6, 0x54, {0x01, 0x05, 0x80}, cc::kInvalidDataField, {}},
      {0x2C, 0x01, {0xDC, 0x01}, 0, {0xDC, 0x01, 0x00, 0x01, 0x0F, 0x01, 0x0B}},
      {0x2C, 0x01, {0xDC, 0x02}, 0, {0xDC, 0x01, 0x00, 0x01, 0x00, 0x00, 0x05, 0x07}},
      {0x2C, 0x01, {0xDC, 0x03}, 0, {0xDC, 0x01, 0x00, 0x01, 0x20, 0x00}},
      {0x2C, 0x01, {0xDC, 0x04}, 0, {0xDC, 0x01, 0x00, 0x01, 0x01, 0xFF, 0x02}},
      {0x2C, 0x01, {0xDC, 0x05}, cc::kParameterOutOfRange, {}},
      {0x2C, 0x01, {0xDD, 0x01}, cc::kInvalidDataField, {}},
      {0x2C, 0x01, {0xDC}, cc::kRequestLengthInvalid, {}},
      {0x2C, 0x06, {0xDC, 0x00, 0x01}, 0, {0xDC, 19, 'b'}},
      {0x2C, 0x06, {0xDC, 0x10, 0x10}, 0, {0xDC, 19, ' ', '0', '1'}},
      {0x2C, 0x06, {0xDC, 0x40, 0x10}, 0, {0xDC, 19}},
      {0x2C, 0x06, {0xDC, 0x00, 0x11}, cc::kParameterOutOfRange, {}},
      {6, 0x42, {0x0E}, 0, {0x01, 0x04, 0x01, 0x81, 0xF2, 0x1B, 0x00, 0x00, 0x00}},
      {6, 0x42, {0x0F}, 0, {0x0F, 0x0C, 0x05, 0x00, 0xF2, 0x1B, 0x00, 0x00, 0x00}},
      {6, 0x42, {0x03}, cc::kInvalidDataField, {}},
      {6, 0x99, {}, cc::kInvalidCommand, {}},
      {0x30, 0x01, {}, cc::kInvalidCommand, {}},
  };
  for (const Case& c : cases) {
    auto reply = console.call(c.netFn, c.cmd, c.data);
    ASSERT_TRUE(reply) << int(c.netFn) << "/" << int(c.cmd) << " " << toHex(c.data);
    EXPECT_EQ(reply->completionCode, c.cc) << int(c.netFn) << "/" << int(c.cmd) << " " << toHex(c.data);
    EXPECT_EQ(toHex(reply->data), toHex(c.reply)) << int(c.netFn) << "/" << int(c.cmd) << " " << toHex(c.data);
  }
}

// With assetTag null the tag read gets kDataNotPresent. A hex tag of 3 bytes is returned in full
// to a request for 16, and the scenario's extension DDh opens replies to requests sent with DCh.
TEST(Commands, AssetTagStateOfTheScenario) {
  {
    Controller bmc(scenario(R"({"assetTag": null})"));
    TestConsole console(bmc, 0);
    ASSERT_EQ(console.connect(), 0);
    EXPECT_EQ(console.call(0x2C, 0x06, {0xDC, 0, 1})->completionCode, cc::kDataNotPresent);
  }
  Controller bmc(scenario(R"({"assetTagHex": "41 a9 42", "dcmi": {"groupExtension": "dd"}})"));
  TestConsole console(bmc, 0);
  ASSERT_EQ(console.connect(), 0);
  EXPECT_EQ(console.call(0x2C, 0x06, {0xDC, 0, 16})->data, (Bytes{0xDD, 3, 0x41, 0xA9, 0x42}));
  EXPECT_EQ(console.call(0x2C, 0x01, {0xDC, 1})->data[0], 0xDD);
}

TEST(Sessionless, PreSessionCommandsInEitherFraming) {
  for (bool ipmi15 : {true, false}) {
    // kgStatus true changes the third byte of the capabilities reply from 04h, as in
    // RepliesOfTheDefaultController, to 24h.
    Controller bmc(scenario(R"({"kgStatus": true})"));
    TestConsole console(bmc, 3);
    auto caps = console.callSessionless(6, 0x38, {0x8E, 0x04}, ipmi15);
    ASSERT_TRUE(caps) << ipmi15;
    EXPECT_EQ(caps->data, (Bytes{0x01, 0x80, 0x24, 0x02, 0, 0, 0, 0})) << ipmi15;
    auto probe = console.callSessionless(0x2C, 0x01, {0xDC, 0x01}, ipmi15);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->data, (Bytes{0xDC, 0x01, 0x00, 0x01, 0x0F, 0x01, 0x0B}));
    // Outside a session, Get Channel Authentication Capabilities, DCMI discovery and the cipher
    // suite list are answered in both framings, but Get Device ID is refused for privilege.
    EXPECT_EQ(console.callSessionless(6, 0x01, {}, ipmi15)->completionCode, cc::kInsufficientPrivilege);
    EXPECT_EQ(console.callSessionless(6, 0x54, {0x01, 0x00, 0x80}, ipmi15)->completionCode, 0);
  }
}

TEST(Sessionless, AsfPingGetsAPong) {
  Controller bmc(scenario());
  TestConsole console(bmc, 0);
  // The ping is 12 bytes; the pong is those 12 bytes with byte 8 changed from 80h to 40h and byte
  // 11 set to 10h, the 16 data bytes that follow (12 + 16 = 28).
  Bytes ping = {0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x42, 0x00, 0x00};
  auto pong = console.send(ping);
  ASSERT_TRUE(pong);
  ASSERT_EQ(pong->size(), 28u);
  EXPECT_EQ(Bytes(pong->begin(), pong->begin() + 12),
            (Bytes{0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x40, 0x42, 0x00, 0x10}));
  EXPECT_EQ((*pong)[20], 0x81);  // IPMI supported
}

// A valid request of the session, changed one byte at a time, cut and extended: all dropped,
// and the unchanged request is still taken afterwards (nothing consumed its sequence number).
TEST(BadPackets, AreDroppedNeverAnswered) {
  for (uint8_t suite : {0, 3, 7, 11}) {
    Controller bmc(scenario());
    TestConsole console(bmc, suite);
    ASSERT_EQ(console.connect(), 0);
    Bytes good = console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId);
    for (size_t i = 0; i < good.size(); ++i) {
      // Every other byte is flipped with 01h, 80h and FFh in turn; for suites with integrity each
      // changed request must go unanswered.
      if (i == rmcp::kSequenceOffset) continue;  // the RMCP sequence number is not checked
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = good;
        bad[i] ^= flip;
        auto reply = console.send(bad);
        // Without integrity a change inside the payload is caught by the checksums, except
        // for a few fields the checksums cover only by their sum of bytes.
        if (suite != 0) {
          EXPECT_FALSE(reply) << int(suite) << " byte " << i << " ^ " << int(flip);
        }
      }
    }
    // Every prefix, from empty up to one byte short, is dropped for every suite, including suite
    // 0, and so is the request with one byte added.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(console.send(Bytes(good.begin(), good.begin() + n))) << n;
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(console.send(longer));
    if (suite != 0) {
      EXPECT_TRUE(console.send(good)) << int(suite);
    }
  }
}

TEST(BadPackets, SequenceNumbersAreTakenOnceWithinTheWindow) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);
  // After connect the first request takes session sequence 1, so 18 is 17 ahead and refused, while
  // 17, 16 ahead, is taken and becomes the highest. 5, 12 behind, is taken once, and 1, 16 behind,
  // is refused.
  Bytes first = console.sessionRequest(6, 1);
  EXPECT_TRUE(console.send(first));
  EXPECT_FALSE(console.send(first));  // replay
  console.nextSequence = 18;          // 17 ahead of the highest taken
  EXPECT_FALSE(console.send(console.sessionRequest(6, 1)));
  console.nextSequence = 17;
  EXPECT_TRUE(console.send(console.sessionRequest(6, 1)));
  console.nextSequence = 5;  // behind, not seen yet
  EXPECT_TRUE(console.send(console.sessionRequest(6, 1)));
  console.nextSequence = 5;
  EXPECT_FALSE(console.send(console.sessionRequest(6, 1)));
  console.nextSequence = 1;  // 16 behind: outside the window
  EXPECT_FALSE(console.send(console.sessionRequest(6, 1)));
}

TEST(BadPackets, RandomBytesNeverCrashTheEndpoint) {
  Controller bmc(scenario());
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);
  // The fixed seed makes the 20000 mutations the same on every run. The seeds cover each handshake
  // message, a session request, both session-less framings and an ASF ping.
  std::mt19937 random(623);
  std::vector<Bytes> seeds = {console.openSessionRequest(), console.rakp1Request(), console.rakp3Request(),
                              console.sessionRequest(6, 1), ipmi15Datagram(TestConsole::lanRequest(6, 0x38, {0x8E, 4}), 0),
                              rmcppDatagram(0, 0, 0, TestConsole::lanRequest(0x2C, 1, {0xDC, 1}), nullptr),
                              Bytes{0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x42, 0x00, 0x00}};
  for (int i = 0; i < 20000; ++i) {
    Bytes d = seeds[random() % seeds.size()];
    int changes = 1 + random() % 4;
    // One to four random positions get random bytes; the empty() check keeps random() % d.size()
    // from dividing by zero.
    for (int c = 0; c < changes && !d.empty(); ++c) d[random() % d.size()] = uint8_t(random());
    // A quarter of the datagrams also get a random length from 0 up to 7 bytes longer than before;
    // sendRaw's result is ignored, since only survival is checked.
    if (random() % 4 == 0) d.resize(random() % (d.size() + 8));
    console.sendRaw(d);
  }
  EXPECT_TRUE(console.call(6, 1));  // the session still works
}

// A reply carries the requester's sequence number and LUN back, in session and outside it, in
// both framings: the console matches its replies by them.
TEST(LanMessages, ReplyEchoesRequesterSequenceAndLun) {
  Controller bmc(scenario());
  TestConsole console(bmc, 0);
  ASSERT_EQ(console.connect(), 0);
  for (uint8_t seqLun : {0x00, 0x04, 0x95, 0xFE, 0xFF}) {
    Bytes message = TestConsole::lanRequest(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04});
    // Byte 4 is the requester's sequence and LUN, and the trailing checksum is recomputed over
    // bytes 3 onward so the changed request stays valid. For 95h the reply's byte 1 is (6 + 1) <<
    // 2 | 1 = 1Dh and its byte 4 is 94h.
    message[4] = seqLun;
    message.back() = ipmiChecksum(message.data() + 3, message.data() + message.size() - 1);
    const struct {
      const char* framing;
      Bytes datagram;
      bool ipmi15;
    } framings[] = {
        {"in session",
         rmcppDatagram(payload::kIpmi, console.keys.managedId, console.nextSequence++, message, &console.keys), false},
        {"RMCP+ session-less", rmcppDatagram(payload::kIpmi, 0, 0, message, nullptr), false},
        {"IPMI 1.5", ipmi15Datagram(message, 0), true},
    };
    for (const auto& f : framings) {
      auto reply = console.send(f.datagram);
      ASSERT_TRUE(reply) << f.framing;
      // An IPMI 1.5 reply is unwrapped by ipmi15SessionlessMessage and an RMCP+ reply by payloadOf
      // on the IPMI payload type.
      std::optional<Bytes> m = f.ipmi15 ? ipmi15SessionlessMessage(*reply) : TestConsole::payloadOf(*reply, payload::kIpmi);
      ASSERT_TRUE(m && m->size() >= 8) << f.framing;
      EXPECT_EQ((*m)[1], uint8_t((netfn::kApp + 1) << 2 | (seqLun & 0x03))) << f.framing;  // netFn, requester's LUN
      EXPECT_EQ((*m)[4], uint8_t((seqLun & 0xFC) | 0x00)) << f.framing;  // sequence, responder's LUN 0
      EXPECT_EQ((*m)[5], appcmd::kGetChannelAuthCapabilities) << f.framing;
      EXPECT_EQ((*m)[6], 0x00) << f.framing;
    }
  }
}

// One request in a new session of a controller with these reply rules.
struct FaultRun {
  // The controller and console are held by pointer, so returning a FaultRun from faulty() or
  // assigning a new one does not move the controller the console was built on.
  std::unique_ptr<Controller> bmc;
  std::unique_ptr<TestConsole> console;
  std::optional<Outgoing> out;
};

// The rules text is wrapped as {"replies": ...}. out stays empty when connect fails, so a caller's
// ASSERT_TRUE(run.out) also catches a failed handshake.
FaultRun faulty(const std::string& rules, uint8_t suite, uint8_t netFn = 6, uint8_t cmd = 1, Bytes data = {}) {
  FaultRun run;
  run.bmc = std::make_unique<Controller>(scenario(R"({"replies": )" + rules + "}"));
  run.console = std::make_unique<TestConsole>(*run.bmc, suite);
  if (run.console->connect() == 0) run.out = run.console->sendRaw(run.console->sessionRequest(netFn, cmd, data));
  return run;
}

TEST(Faults, ReplyContentRules) {
  struct Case {
    const char* rules;
    uint8_t netFn, cmd;
    Bytes data;
    uint8_t cc;
    Bytes reply;
  } cases[] = {
      {R"([{"netFn": 6, "cmd": 1, "completionCode": "c1"}])", 6, 1, {}, 0xC1, {}},
      {R"([{"netFn": 6, "cmd": 1, "data": "01 02"}])", 6, 1, {}, 0, {1, 2}},
      {R"([{"netFn": 6, "cmd": 1, "data": "01 02", "completionCode": "d5"}])", 6, 1, {}, 0xD5, {1, 2}},
      {R"([{"netFn": 6, "cmd": "37", "length": 4}])", 6, 0x37, {}, 0, {0x6b, 0x1f, 0x3c, 0x52}},
      {R"([{"netFn": "2c", "cmd": 1, "requestData": "dc 01", "patch": {"0": "dd", "6": "08"}}])", 0x2C, 1,
       {0xDC, 0x01}, 0, {0xDD, 1, 0, 1, 0xF, 1, 8}},
      {R"([{"netFn": "2c", "cmd": 1, "requestData": "dc 01", "completionCode": "c1"}])", 0x2C, 1, {0xDC, 0x02}, 0,
       {0xDC, 1, 0, 1, 0, 0, 5, 7}},
      {R"([{"completionCode": 1}])", 0x2C, 1, {0xDC, 0x02}, 1, {}},
  };
  for (const Case& c : cases) {
    FaultRun run = faulty(c.rules, 3, c.netFn, c.cmd, c.data);
    ASSERT_TRUE(run.out) << c.rules;
    auto reply = run.console->readReply(run.out->bytes);
    ASSERT_TRUE(reply) << c.rules;
    EXPECT_EQ(reply->completionCode, c.cc) << c.rules;
    EXPECT_EQ(toHex(reply->data), toHex(c.reply)) << c.rules;
  }
}

TEST(Faults, DeliveryRules) {
  // corruptIntegrity leaves the reply readable but failing its integrity check.
  FaultRun run = faulty(R"([{"netFn": 6, "cmd": 1, "corruptIntegrity": true}])", 3);
  ASSERT_TRUE(run.out);
  auto header = parseRmcppHeader(run.out->bytes);
  EXPECT_FALSE(verifyIntegrity(run.out->bytes, *header, run.console->keys));

  // On suite 8 badPadding keeps the integrity check good but makes decryption fail, so the fault
  // is in the encrypted payload alone.
  run = faulty(R"([{"netFn": 6, "cmd": 1, "badPadding": true}])", 8);
  ASSERT_TRUE(run.out);
  header = parseRmcppHeader(run.out->bytes);
  EXPECT_TRUE(verifyIntegrity(run.out->bytes, *header, run.console->keys));
  EXPECT_FALSE(decryptPayload(rmcppPayloadField(run.out->bytes, *header), run.console->keys));

  run = faulty(R"([{"netFn": 6, "cmd": 1, "wrongSessionId": true}])", 3);
  ASSERT_TRUE(run.out);
  EXPECT_NE(parseRmcppHeader(run.out->bytes)->sessionId, run.console->keys.consoleId);

  // delayMs is carried on the Outgoing for the event loop; the reply itself is not held back here.
  run = faulty(R"([{"netFn": 6, "cmd": 1, "delayMs": 250}])", 3);
  ASSERT_TRUE(run.out);
  EXPECT_EQ(run.out->delayMs, 250u);

  // On suite 0, oversized gives a 501-byte datagram, in session and, for the 38h rule, outside a
  // session in either framing.
  run = faulty(R"([{"oversized": true}])", 0);
  ASSERT_TRUE(run.out);
  EXPECT_EQ(run.out->bytes.size(), 501u);
  for (bool ipmi15 : {true, false}) {  // session-less replies too
    Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": "38", "oversized": true}]})"));
    TestConsole sessionless(bmc, 0);
    Bytes message = TestConsole::lanRequest(6, 0x38, {0x8E, 4});
    auto out = sessionless.sendRaw(ipmi15 ? ipmi15Datagram(message, 0) : rmcppDatagram(0, 0, 0, message, nullptr));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes.size(), 501u);
  }
  // datagramSize sets the exact size, truncate cuts the datagram to that many bytes, and
  // emptyDatagram sends zero bytes.
  run = faulty(R"([{"datagramSize": 500}])", 0);
  ASSERT_TRUE(run.out);
  EXPECT_EQ(run.out->bytes.size(), 500u);
  run = faulty(R"([{"truncate": 15}])", 3);
  ASSERT_TRUE(run.out);
  EXPECT_EQ(run.out->bytes.size(), 15u);
  run = faulty(R"([{"emptyDatagram": 1}])", 3);
  ASSERT_TRUE(run.out);
  EXPECT_TRUE(run.out->bytes.empty());

  // On suite 3 both flags give a plain header with no trailer after the payload, and the payload
  // is a readable LAN reply. On suite 8 unencrypted alone keeps the integrity check.
  run = faulty(R"([{"unauthenticated": true, "unencrypted": true}])", 3);
  ASSERT_TRUE(run.out);
  header = parseRmcppHeader(run.out->bytes);
  EXPECT_FALSE(header->authenticated());
  EXPECT_FALSE(header->encrypted());
  EXPECT_TRUE(endsAfterPayload(run.out->bytes, *header));
  EXPECT_TRUE(TestConsole::lanReply(rmcppPayloadField(run.out->bytes, *header)));
  run = faulty(R"([{"unencrypted": true}])", 8);
  ASSERT_TRUE(run.out);
  header = parseRmcppHeader(run.out->bytes);
  EXPECT_TRUE(header->authenticated());
  EXPECT_FALSE(header->encrypted());
  EXPECT_TRUE(verifyIntegrity(run.out->bytes, *header, run.console->keys));

  // With integrity and encryption an oversized reply lands between 501 and 520 bytes and still
  // passes readReply.
  for (uint8_t suite : {2, 3, 12}) {
    run = faulty(R"([{"oversized": true}])", suite);
    ASSERT_TRUE(run.out);
    EXPECT_GE(run.out->bytes.size(), 501u);
    EXPECT_LE(run.out->bytes.size(), 520u);
    EXPECT_TRUE(run.console->readReply(run.out->bytes)) << int(suite);  // well-formed, only too long
  }
}

TEST(Faults, DropCountsPerCommand) {
  // drop 2 swallows only the first two Get Device ID replies. Get System GUID in between is
  // answered, and the third Get Device ID gets through.
  Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": 1, "drop": 2}]})"));
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);
  EXPECT_FALSE(console.call(6, 1));
  EXPECT_TRUE(console.call(6, 0x37));  // another command is answered
  EXPECT_FALSE(console.call(6, 1));
  EXPECT_TRUE(console.call(6, 1));
}

TEST(Faults, HandshakeReplyFields) {
  Controller bmc(scenario(R"({"replies": [{"handshake": "openSession", "wrongConsoleSessionId": 1},
                                          {"handshake": "openSession", "wrongTag": 1},
                                          {"handshake": "rakp2", "length": 56}]})"));
  TestConsole console(bmc, 3);
  // The first Open Session reply carries a wrong console session ID. The second carries a wrong
  // tag but the right ID, so the first rule did not apply twice.
  auto open = TestConsole::payloadOf(*console.send(console.openSessionRequest(0x11)), payload::kOpenSessionResponse);
  EXPECT_NE(readLe32(*open, 4), console.keys.consoleId);
  open = TestConsole::payloadOf(*console.send(console.openSessionRequest(0x11)), payload::kOpenSessionResponse);
  EXPECT_NE((*open)[0], 0x11);
  EXPECT_EQ(readLe32(*open, 4), console.keys.consoleId);
  // RAKP 1 is sent without connect(), so the controller's session ID and the console's random
  // number are set by hand.
  console.keys.managedId = readLe32(*open, 8);
  console.keys.consoleRandom = Bytes(16, 1);
  auto two = TestConsole::payloadOf(*console.send(console.rakp1Request()), payload::kRakp2);
  EXPECT_EQ(two->size(), 56u);  // 60 with RAKP-HMAC-SHA1
}

// Every LAN reply a rule marks is sent again after repeatAfterMs (the event loop does the
// sending: here the mark and that the reply itself is the usual one); in band nothing changes.
TEST(Faults, RepeatAfterMsMarksEveryLanReply) {
  Controller bmc(scenario(R"({"replies": [{"handshake": "openSession", "repeatAfterMs": 11, "times": 1},
                                          {"handshake": "rakp2", "repeatAfterMs": 12, "times": 1},
                                          {"handshake": "rakp4", "repeatAfterMs": 13, "times": 1},
                                          {"netFn": 6, "cmd": "38", "repeatAfterMs": 14, "times": 2},
                                          {"netFn": 6, "cmd": 1, "repeatAfterMs": 15, "times": 1},
                                          {"netFn": 6, "cmd": "37", "repeatAfterMs": 16}]})"));
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);  // the marked handshake replies are the usual ones
  for (bool ipmi15 : {true, false}) {
    auto caps = console.callSessionless(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04}, ipmi15);
    ASSERT_TRUE(caps) << ipmi15;
    EXPECT_EQ(caps->completionCode, 0) << ipmi15;
  }
  auto id = console.call(netfn::kApp, appcmd::kGetDeviceId);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->data, defaultScenario().deviceId);
  ASSERT_TRUE(console.call(netfn::kApp, appcmd::kGetDeviceId));  // the rule's one use is taken
  std::vector<unsigned> repeats;
  for (const Outgoing& out : console.sent) {
    repeats.push_back(out.repeatAfterMs);
    EXPECT_EQ(out.delayMs, 0u);
    EXPECT_EQ(out.floodMs, 0u);
  }
  // The marks are, in order: the three handshake replies, two session-less 38h replies (times 2),
  // the first Get Device ID reply (times 1) and the second, unmarked. The 37h rule is never
  // reached over LAN.
  EXPECT_EQ(repeats, (std::vector<unsigned>{11, 12, 13, 14, 14, 15, 0}));
  EXPECT_EQ(console.sent[0].rule, "replies[0]");

  // An in-band request is the network function, 0, the command and 20h. The reply is two length
  // bytes, the completion code and 16 GUID bytes, with no repeat mark.
  auto inband = answerInband(bmc, {0x06, 0x00, 0x37, 0x20});
  ASSERT_TRUE(inband);
  EXPECT_EQ(inband->repeatAfterMs, 0u);
  EXPECT_EQ(inband->bytes.size(), 2u + 1 + 16);
}

// A stray rides ahead of every kind of LAN reply, the rule's bytes padded to straySize; a dropped
// reply leaves the stray alone at the reply's time, and its command is carried out all the same.
TEST(Faults, StrayAheadGoesBeforeEveryLanReply) {
  Controller bmc(scenario(R"({"replies": [
      {"handshake": "openSession", "strayAhead": "", "times": 1},
      {"handshake": "rakp2", "strayAhead": "05 00 ff 07 06", "straySize": 40, "times": 1},
      {"handshake": "rakp4", "strayAhead": "01", "times": 1},
      {"netFn": 6, "cmd": "38", "strayAhead": "06 00 ff", "times": 2},
      {"netFn": "0a", "cmd": "42", "strayAhead": "02", "drop": true, "delayMs": 5, "times": 1},
      {"netFn": 6, "cmd": "37", "strayAhead": "03"}]})"));
  TestConsole console(bmc, 3);
  ASSERT_EQ(console.connect(), 0);  // the handshake replies behind the strays are the usual ones
  for (bool ipmi15 : {true, false}) {
    auto caps = console.callSessionless(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04}, ipmi15);
    ASSERT_TRUE(caps) << ipmi15;
    EXPECT_EQ(caps->completionCode, 0) << ipmi15;
  }
  EXPECT_FALSE(console.call(netfn::kStorage, selcmd::kReserveSel));
  auto reserve = console.call(netfn::kStorage, selcmd::kReserveSel);
  ASSERT_TRUE(reserve);
  EXPECT_EQ(reserve->data, (Bytes{0x02, 0x00}));  // the dropped one reserved 0001h
  ASSERT_TRUE(console.call(netfn::kApp, appcmd::kGetDeviceId));
  Bytes forty = {0x05, 0x00, 0xFF, 0x07, 0x06};
  forty.resize(40, 0x00);
  std::vector<std::string> strays;
  for (const Outgoing& out : console.sent) strays.push_back(out.stray ? "[" + toHex(*out.stray) + "]" : "none");
  // An empty strayAhead still sends an empty stray, shown as [], which differs from none; the RAKP
  // 2 stray is padded with zeros to 40 bytes. The last two, the second Reserve SEL and Get Device
  // ID, match no rule.
  EXPECT_EQ(strays, (std::vector<std::string>{"[]", "[" + toHex(forty) + "]", "[01]", "[06 00 ff]", "[06 00 ff]",
                                              "[02]", "none", "none"}));
  // The dropped Reserve SEL leaves an Outgoing that carries only the stray, with the rule's 5 ms
  // delay and the rule's name.
  const Outgoing& dropped = console.sent[5];
  EXPECT_TRUE(dropped.strayOnly);
  EXPECT_EQ(dropped.delayMs, 5u);
  EXPECT_EQ(dropped.rule, "replies[4]");
  EXPECT_FALSE(console.sent[4].strayOnly);

  // In band no stray is sent, although the 37h rule has no times limit.
  auto inband = answerInband(bmc, {0x06, 0x00, 0x37, 0x20});
  ASSERT_TRUE(inband);
  EXPECT_FALSE(inband->stray);
  EXPECT_EQ(inband->bytes.size(), 2u + 1 + 16);
}

// A replay sends the session's last reply to the same network function, command and requester
// sequence byte for byte, old session sequence number and all, and never the command's own
// reply; the command is carried out all the same (each Reserve SEL makes a new reservation).
TEST(Faults, ReplaySendsTheLastEarlierReplyByteForByte) {
  for (uint8_t suite : {0, 3, 8}) {
    Controller bmc(scenario(R"({"replies": [{"netFn": "0a", "cmd": "42", "delayMs": 1, "times": 2},
                                            {"netFn": "0a", "cmd": "42", "replay": 2}]})"));
    TestConsole console(bmc, suite);
    ASSERT_EQ(console.connect(), 0);
    // All requests use requester sequence 5 except the Get Device ID, which uses 7, and
    // reserve(7).
    auto reserve = [&](uint8_t rqSeq) {
      return console.sendRaw(console.sessionRequest(netfn::kStorage, selcmd::kReserveSel, {}, rqSeq));
    };
    // The first two Reserve SELs take the delay rule's two uses, so the replay rule applies to the
    // third and fourth.
    auto first = reserve(5);
    auto second = reserve(5);
    ASSERT_TRUE(console.sendRaw(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 7)));
    ASSERT_TRUE(first && second);
    auto replayed = reserve(5);
    ASSERT_TRUE(replayed) << int(suite);
    // The replay is the second reply byte for byte, without the delay rule's delay. reserve(7),
    // the replay rule's second use, has no earlier reply to that sequence and sends nothing.
    EXPECT_EQ(toHex(replayed->bytes), toHex(second->bytes)) << int(suite);
    EXPECT_EQ(replayed->delayMs, 0u);
    EXPECT_FALSE(reserve(7)) << int(suite);  // no earlier Reserve SEL reply with sequence 7
    auto after = reserve(5);
    ASSERT_TRUE(after);
    auto reply = console.readReply(after->bytes);
    ASSERT_TRUE(reply);
    // Every Reserve SEL reserved, replays included: 1 and 2, then 3 (replayed), 4 (unsent) and 5.
    EXPECT_EQ(reply->data, (Bytes{5, 0})) << int(suite);  // reservations 3 and 4 were made
    EXPECT_EQ(console.readReply(second->bytes)->data, (Bytes{2, 0}));
    // Only Get Device ID's reply came between: a replay takes no session sequence number.
    EXPECT_EQ(parseRmcppHeader(after->bytes)->sequence, parseRmcppHeader(second->bytes)->sequence + 2);
  }
  // Outside a session nothing has been kept, so the replay rule sends nothing in either framing.
  Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": "38", "replay": true}]})"));
  TestConsole sessionless(bmc, 0);
  for (bool ipmi15 : {true, false})  // outside a session there is nothing to replay
    EXPECT_FALSE(sessionless.callSessionless(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04}, ipmi15));
}

// replayEarlierSession sends, just ahead of the reply, the last reply that an ended session of the
// same user sent to the same network function, command and requester sequence, byte for byte
// (that session's ID, sequence number and trailer); the reply goes out as usual. Nothing goes
// ahead while the earlier session lasts, for another request or for another user.
TEST(Faults, ReplayEarlierSessionSendsAnEndedSessionsReplyAheadOfTheReply) {
  // Counts overlapping matches too, since each search starts one character after the last match.
  auto occurrences = [](const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // mkdtemp fills in the XXXXXX; each suite logs to its own file, which is removed after its
  // checks, and the directory goes at the end.
  char dir[] = "/tmp/bmcsim-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (uint8_t suite : {3, 11, 12}) {
    SCOPED_TRACE(int(suite));
    std::string path = std::string(dir) + "/sim" + std::to_string(suite) + ".log";
    Controller bmc(scenario(R"({"log": ")" + path + R"(", "users": [{"name": "other", "password": "secret"}],
                                "replies": [{"netFn": 6, "cmd": "3b", "replayEarlierSession": true}]})"));
    auto setPrivilege = [](TestConsole& console, uint8_t rqSeq) {
      return console.sendRaw(
          console.sessionRequest(netfn::kApp, appcmd::kSetSessionPrivilegeLevel, {privilege::kAdministrator}, rqSeq));
    };
    auto close = [](TestConsole& console) {
      Bytes id;
      appendLe32(id, console.keys.managedId);
      auto closed = console.call(netfn::kApp, appcmd::kCloseSession, id);
      return closed && closed->completionCode == 0;
    };
    TestConsole first(bmc, suite), second(bmc, suite), third(bmc, suite), other(bmc, suite, "other");
    // Distinct console session IDs make it plain which session a replayed datagram came from.
    first.keys.consoleId = 0x11111111;
    second.keys.consoleId = 0x22222222;
    third.keys.consoleId = 0x33333333;
    for (TestConsole* console : {&first, &second, &third, &other}) ASSERT_EQ(console->connect(), 0);

    auto firstReply = setPrivilege(first, 1);
    ASSERT_TRUE(firstReply);
    EXPECT_FALSE(firstReply->stray);
    auto secondReply = setPrivilege(second, 1);  // the first session still lasts
    ASSERT_TRUE(secondReply);
    EXPECT_FALSE(secondReply->stray);
    ASSERT_TRUE(close(first));

    // Only the first session has ended, so the stray ahead of third's reply is first's earlier
    // reply, and third's own reply follows with completion code 0.
    auto ahead = setPrivilege(third, 1);
    ASSERT_TRUE(ahead && ahead->stray);
    EXPECT_EQ(toHex(*ahead->stray), toHex(firstReply->bytes));
    EXPECT_FALSE(ahead->strayOnly);
    auto own = third.readReply(ahead->bytes);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->completionCode, 0);
    EXPECT_FALSE(setPrivilege(third, 2)->stray);  // no ended session answered requester sequence 2
    EXPECT_FALSE(setPrivilege(other, 1)->stray);
    // The last of the ended sessions' replies.
    ASSERT_TRUE(close(second));
    // After both have ended, the stray is second's reply, the later of the two.
    ahead = setPrivilege(third, 1);
    ASSERT_TRUE(ahead && ahead->stray);
    EXPECT_EQ(toHex(*ahead->stray), toHex(secondReply->bytes));

    std::ifstream file(path);
    std::string log(std::istreambuf_iterator<char>(file), {});
    // The rule fired six times: twice with a reply to put ahead, and four times with none (first,
    // second while first lasted, third with sequence 2, other).
    EXPECT_EQ(occurrences(log, "lan tx replayEarlierSession of session sequence "), 2u) << log;
    EXPECT_NE(log.find("lan tx replayEarlierSession of session sequence " +
                       std::to_string(parseRmcppHeader(firstReply->bytes)->sequence) +
                       " (netFn=06 cmd=3b rqSeq=1) ahead of the reply\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(occurrences(log, "lan tx replayEarlierSession: none earlier (netFn=06 cmd=3b rqSeq="), 4u) << log;
    EXPECT_NE(log.find("rule=replies[0] replayEarlierSession\n"), std::string::npos) << log;
    std::remove(path.c_str());
  }
  rmdir(dir);
}

// A flood's copies, as the event loop takes them one after another: the reply to the next
// requester sequence number (modulo 64); in session each a genuine datagram of the session with
// a sequence number of its own, and the session goes on after them.
TEST(Faults, FloodCopiesAreGenuineRepliesToNoRequest) {
  for (uint8_t suite : {0, 3, 8, 12}) {
    Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": 1, "floodMs": 100, "times": 1}]})"));
    TestConsole console(bmc, suite);
    ASSERT_EQ(console.connect(), 0);
    // Requester sequence 63 makes each copy answer 63 + 1 modulo 64, which is 0. The marked reply
    // itself has no bytes; the copies come from nextCopy().
    auto out = console.sendRaw(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 63));
    ASSERT_TRUE(out && out->nextCopy) << int(suite);
    EXPECT_EQ(out->floodMs, 100u);
    EXPECT_TRUE(out->bytes.empty());
    EXPECT_EQ(out->rule, "replies[0]");
    uint32_t last = 0;
    for (int i = 0; i < 5; ++i) {
      auto copy = out->nextCopy();
      ASSERT_TRUE(copy);
      auto message = console.messageOf(*copy);  // integrity and encryption check out
      ASSERT_TRUE(message) << int(suite) << " copy " << i;
      EXPECT_EQ((*message)[4] >> 2, 0) << int(suite);  // 63 + 1
      EXPECT_EQ(TestConsole::lanReply(*message)->data, defaultScenario().deviceId);
      uint32_t sequence = parseRmcppHeader(*copy)->sequence;
      // Each copy takes a new session sequence number, and the next real reply's number is higher
      // still.
      EXPECT_GT(sequence, last) << int(suite);
      last = sequence;
    }
    auto next = console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId));
    ASSERT_TRUE(next);
    EXPECT_TRUE(console.readReply(*next));
    EXPECT_GT(parseRmcppHeader(*next)->sequence, last);
    // Once the session is removed, nextCopy() returns nothing.
    bmc.sessions().remove(console.keys.managedId);
    EXPECT_FALSE(out->nextCopy());  // no copies of a session that has ended
  }
  for (bool ipmi15 : {true, false}) {
    Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": "38", "floodMs": 50}]})"));
    TestConsole sessionless(bmc, 0);
    Bytes message = TestConsole::lanRequest(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 4}, 10);
    auto out = sessionless.sendRaw(ipmi15 ? ipmi15Datagram(message, 0) : rmcppDatagram(0, 0, 0, message, nullptr));
    ASSERT_TRUE(out && out->nextCopy);
    EXPECT_EQ(out->floodMs, 50u);
    auto copy = out->nextCopy();
    ASSERT_TRUE(copy);
    // Outside a session there is no sequence number to advance, so each call returns the same
    // copy; requester sequence 10 is answered as 11.
    EXPECT_EQ(out->nextCopy(), copy) << ipmi15;
    auto m = ipmi15 ? ipmi15SessionlessMessage(*copy) : TestConsole::payloadOf(*copy, payload::kIpmi);
    ASSERT_TRUE(m && TestConsole::lanReply(*m)) << ipmi15;
    EXPECT_EQ((*m)[4] >> 2, 11) << ipmi15;
  }
}

TEST(Inband, SameCommandsWithoutASession) {
  Controller bmc(scenario(R"({"replies": [{"netFn": 6, "cmd": "37", "drop": 1},
                                          {"netFn": 6, "cmd": "37", "length": 600, "times": 1},
                                          {"netFn": 6, "cmd": "37", "oversized": true}]})"));
  // The frame is the request bytes as they are: network function, 0, command, 20h, data.
  auto frame = [](Bytes payload) { return payload; };
  auto out = answerInband(bmc, frame({0x06, 0x00, 0x01, 0x20}));
  ASSERT_TRUE(out);
  // A reply opens with a two-byte length counting the completion code and data, so DCMI's 7 data
  // bytes give 8 and a refusal with no data gives 1.
  Bytes expected = {16, 0, 0};
  append(expected, defaultScenario().deviceId);
  EXPECT_EQ(out->bytes, expected);
  EXPECT_EQ(answerInband(bmc, {0x2C, 0x00, 0x01, 0x20, 0xDC, 0x01})->bytes,
            (Bytes{8, 0, 0, 0xDC, 0x01, 0x00, 0x01, 0x0F, 0x01, 0x0B}));
  // In band there is no session whose privilege could be set, so Set Session Privilege Level is
  // not supported in the present state.
  EXPECT_EQ(answerInband(bmc, {0x06, 0x00, 0x3B, 0x20, 0x04})->bytes, (Bytes{1, 0, cc::kNotSupportedInPresentState}));
  EXPECT_EQ(answerInband(bmc, {0x06, 0x00, 0x54, 0x20, 0x01, 0x00, 0x80})->bytes.size(), 2u + 1 + 17);
  // Rules on 37h apply in turn: the first call is dropped, the second has 600 data bytes, and
  // later calls are oversized at 492.
  EXPECT_FALSE(answerInband(bmc, {0x06, 0x00, 0x37, 0x20}));                 // dropped
  EXPECT_EQ(answerInband(bmc, {0x06, 0x00, 0x37, 0x20})->bytes.size(), 2u + 1 + 600);
  EXPECT_EQ(answerInband(bmc, {0x06, 0x00, 0x37, 0x20})->bytes.size(), 2u + 1 + 492);
  EXPECT_FALSE(answerInband(bmc, {0x06, 0x00, 0x01}));        // too short
  EXPECT_FALSE(answerInband(bmc, {0x07, 0x00, 0x01, 0x20}));  // a response network function
  // Four header bytes and 491 data bytes are refused.
  EXPECT_FALSE(answerInband(bmc, Bytes(4 + 491, 0x06)));      // more than 490 data bytes
}

TEST(Log, HoldsRequestsAndRepliesButNoSecrets) {
  char dir[] = "/tmp/bmcsim-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/sim.log";
  Bytes kg(20, 0x3C);
  std::string logText;
  {
    // The controller lives in this block, so the log is read while the session it records is still
    // open.
    Controller bmc(scenario(R"({"log": ")" + path + R"(", "bmcKey": ")" + toHex(kg) +
                            R"(", "replies": [{"netFn": 6, "cmd": "37", "drop": true}]})"));
    TestConsole console(bmc, 3, "admin", "secret", kg);
    ASSERT_EQ(console.connect(), 0);
    ASSERT_TRUE(console.call(6, 1));
    EXPECT_FALSE(console.call(6, 0x37));
    console.send(Bytes{1, 2, 3});
    std::ifstream file(path);
    logText.assign(std::istreambuf_iterator<char>(file), {});
    for (const Bytes* secret : {&console.keys.sik, &console.keys.k1, &console.keys.k2, &kg}) {
      std::string hex = toHex(*secret);
      // toHex writes two digits and a space per byte, so 11 characters are the first 4 bytes of
      // each key, searched for in the log.
      EXPECT_EQ(logText.find(hex.substr(0, 11)), std::string::npos) << hex;
    }
  }
  std::remove(path.c_str());
  rmdir(dir);
  // The password must appear neither as text nor as hex.
  EXPECT_EQ(logText.find("secret"), std::string::npos);
  EXPECT_EQ(logText.find(toHex(text("secret"))), std::string::npos);
  // The log must still show the handshake, a Kg-keyed SIK, the Get Device ID request and the Get
  // System GUID reply with its drop, and the junk datagram refused from the test console's
  // address.
  EXPECT_NE(logText.find("lan tx rakp4 status=00"), std::string::npos) << logText;
  EXPECT_NE(logText.find("sik=kg"), std::string::npos);
  EXPECT_NE(logText.find("netFn=06 lun=0 cmd=01 data=[]"), std::string::npos);
  EXPECT_NE(logText.find("netFn=06 cmd=37 cc=00"), std::string::npos);
  EXPECT_NE(logText.find(" drop"), std::string::npos);
  EXPECT_NE(logText.find("lan drop from 127.0.0.1:40000: not an RMCP packet"), std::string::npos) << logText;
}

}  // namespace
}  // namespace bmcsim
