// Veltrane with the real plug-ins against bmcsim: menu choice 1 end to end, and a log at "debug"
// of a whole run that holds none of the session's secrets. A proxy at 127.0.0.1 records the wire
// so that the test can work the secrets out on its own; bmcsim sits at 127.0.0.2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"
#include "WireProxy.h"
#include "WireSecrets.h"

namespace {

using corvick_test::Datagram;
using corvick_test::WireProxy;

const char* const SIM_ADDRESS = "127.0.0.2";
const char* const USER = "admin";
const char* const PASSWORD = "Zq7-secret-pw";
// Forty hex characters that bytesOfHex turns into 20 bytes. The same text goes to bmcsim as
// --bmc-key and to Veltrane as bmckey, so both ends hold one key.
const char* const BMC_KEY_TEXT = "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";

// Veltrane pointed at 127.0.0.1 with its log file at "debug"; bmcsim, when it runs, at 127.0.0.2
// behind the proxy.
e2e::SimRunSpec runSpec(const std::string& suite) {
  // Each test starts from this spec and then overrides the receive timeout, the input or the
  // address it needs. The empty timeout set below is replaced by the tests that depend on one.
  e2e::SimRunSpec spec;
  spec.address = SIM_ADDRESS;
  spec.targetIp = "127.0.0.1";
  spec.user = USER;
  spec.password = PASSWORD;
  spec.cipherSuite = suite;
  spec.screen = "debug";
  spec.logToFile = "debug";
  spec.kcs = "";
  spec.bothEndpoints = false;
  spec.env = {{"CORVICK_RECEIVE_TIMEOUT_MS", ""}};  // the plug-in's own
  spec.exitCode.reset();                            // checked by each test
  return spec;
}

// Reads two hex characters per byte; the i + 1 < size bound drops a trailing odd character. For
// example, "8f1e" gives {0x8f, 0x1e}. A pair that is not hex makes std::stoi throw.
Datagram bytesOfHex(const std::string& hex) {
  Datagram bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The settings secretsOf needs to rebuild a session from the wire: sha1 selects the hash, withKg
// adds the BMC key, and authCodeLength is the trailer length (12 for suite 3, 16 for suite 8 in
// the instantiation below).
struct SecretRun {
  const char* suite;
  bool sha1;
  bool withKg;
  size_t authCodeLength;
};

// Lets gtest name a failing case by its suite instead of dumping the struct's bytes.
void PrintTo(const SecretRun& run, std::ostream* out) { *out << "suite " << run.suite; }

class DebugLogOfAWholeRun : public ::testing::TestWithParam<SecretRun> {};

TEST_P(DebugLogOfAWholeRun, HoldsNoSecret) {
  const SecretRun& c = GetParam();
  e2e::SimRunSpec spec = runSpec(c.suite);
  if (c.withKg) {
    spec.simArgs = {"--bmc-key", BMC_KEY_TEXT};
    spec.rmcppConfig = std::string("bmckey=") + BMC_KEY_TEXT + "\n";
  }
  spec.env["CORVICK_RECEIVE_TIMEOUT_MS"] = "500";
  spec.input = "\n";
  e2e::SimRunner runner;
  ASSERT_TRUE(runner.start(spec));
  // Built after bmcsim starts and before Veltrane runs, so it records every request and reply of
  // the run.
  WireProxy proxy(SIM_ADDRESS);

  e2e::SimRunOutcome outcome = runner.program(spec);
  runner.stop(outcome);
  const e2e::RunResult& result = outcome.result;
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string& log = outcome.log;
  ASSERT_NE(log.find("Session established"), std::string::npos) << log.substr(0, 4000);
  EXPECT_NE(log.find("Test Case 1    : Get Device Id                               :  PASS"), std::string::npos);

  Datagram kg = c.withKg ? bytesOfHex(BMC_KEY_TEXT) : Datagram();
  // Works out the session keys, digests, IVs and plaintexts from the recorded traffic and the
  // password alone, without asking the program for them.
  corvick_test::WireSecrets secrets =
      corvick_test::secretsOf(proxy.requests(), proxy.replies(), c.sha1, PASSWORD, kg, c.authCodeLength);
  // Without at least one session, plaintext and IV, every absence check below would pass without
  // checking anything.
  ASSERT_GE(secrets.sessions, 1);
  ASSERT_FALSE(secrets.plaintexts.empty());
  ASSERT_FALSE(secrets.ivs.empty());

  // The search sees the log's dump form: the ciphertext of a request is logged at "debug".
  bool ciphertextLogged = false;
  // Only encrypted payloads (bit 0x80 of the payload type) of at least 32 bytes are used. The
  // first 16 bytes are the IV and the rest is ciphertext. If the ciphertext is found, hexForms
  // matches the log's dump format, so the absence checks below are meaningful.
  for (const Datagram& request : proxy.requests()) {
    Datagram payload = corvick_test::payloadOf(request);
    if ((corvick_test::payloadType(request) & 0x80) == 0 || payload.size() < 32) continue;
    Datagram ciphertext(payload.begin() + 16, payload.end());
    ciphertextLogged = ciphertextLogged || log.find(corvick_test::hexForms(ciphertext, 6)[0]) != std::string::npos;
  }
  EXPECT_TRUE(ciphertextLogged);

  // Both the log file and the screen output are searched, because both are written at "debug".
  for (const std::string* text : {&log, &result.out}) {
    EXPECT_EQ(text->find(PASSWORD), std::string::npos);
    // The password is searched as text above and here as bytes, in every hex form hexForms gives
    // at width 8.
    for (const std::string& form : corvick_test::hexForms(Datagram(PASSWORD, PASSWORD + std::strlen(PASSWORD)), 8)) {
      EXPECT_EQ(text->find(form), std::string::npos) << form;
    }
    // Session keys, digests, IVs and Kg are gathered into one list, and each entry is searched in
    // all of its width-6 hex forms.
    std::vector<Datagram> secretBytes = secrets.keys;
    secretBytes.insert(secretBytes.end(), secrets.digests.begin(), secrets.digests.end());
    secretBytes.insert(secretBytes.end(), secrets.ivs.begin(), secrets.ivs.end());
    if (!kg.empty()) secretBytes.push_back(kg);
    for (const Datagram& secret : secretBytes) {
      for (const std::string& form : corvick_test::hexForms(secret, 6)) {
        EXPECT_EQ(text->find(form), std::string::npos) << form;
      }
    }
    // A plaintext is checked only in its first width-7 form, which is the form the log's dump
    // would use.
    for (const Datagram& plain : secrets.plaintexts) {
      EXPECT_EQ(text->find(corvick_test::hexForms(plain, 7)[0]), std::string::npos)
          << corvick_test::hexForms(plain, 7)[0];
    }
  }
}

// Two runs: suite 3 with SHA-1, a BMC key and a 12-byte trailer, and suite 8 with neither and a
// 16-byte trailer. They are named suite3 and suite8.
INSTANTIATE_TEST_SUITE_P(Suites, DebugLogOfAWholeRun,
                         ::testing::Values(SecretRun{"3", true, true, 12}, SecretRun{"8", false, false, 16}),
                         [](const ::testing::TestParamInfo<SecretRun>& info) {
                           return std::string("suite") + info.param.suite;
                         });

}  // namespace

namespace {

// An IPMI message payload (type 0) whose byte 1 has net function 0x07 in its top six bits and
// whose byte 5, the command, is 0x01. The size check keeps indexes 1 and 5 in range.
bool isGetDeviceIdReply(const Datagram& d) {
  Datagram payload = corvick_test::payloadOf(d);
  return (corvick_test::payloadType(d) & 0x3F) == 0x00 && payload.size() >= 7 && payload[1] >> 2 == 0x07 &&
         payload[5] == 0x01;
}

// The number of Get Device ID replies to drop, the verdict the results row must show, and whether
// the abort line must appear in the log.
struct DroppedReplies {
  int count;
  const char* verdict;
  bool lost;
};

void PrintTo(const DroppedReplies& c, std::ostream* out) { *out << c.count << " dropped"; }

class RequestPathOverTheLan : public ::testing::TestWithParam<DroppedReplies> {};

// Suite 0 keeps the replies readable on the wire; the first Get Device ID replies are dropped.
TEST_P(RequestPathOverTheLan, RetriesThenReconnects) {
  const DroppedReplies& c = GetParam();
  e2e::SimRunSpec spec = runSpec("0");
  // A 200 ms wait keeps the dropped replies and their retries quick.
  spec.env["CORVICK_RECEIVE_TIMEOUT_MS"] = "200";
  spec.stdinText = "1\n\n";
  e2e::SimRunner runner;
  ASSERT_TRUE(runner.start(spec));
  int dropped = 0;
  // Returning false drops the reply. Dropping stops once count replies are gone, so every later
  // Get Device ID reply gets through.
  WireProxy proxy(SIM_ADDRESS, [&](Datagram& reply, int) {
    if (!isGetDeviceIdReply(reply) || dropped == c.count) return true;
    ++dropped;
    return false;
  });
  e2e::SimRunOutcome outcome = runner.program(spec);
  runner.stop(outcome);
  const e2e::RunResult& result = outcome.result;
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  const std::string& log = outcome.log;
  // Both cases log all three retries and a reconnect. With 3 drops the request still gets a reply
  // and passes; with 4 the run aborts.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_NE(log.find("E_NETWORK_PROBLEM: retry " + std::to_string(attempt) + " of 3"), std::string::npos) << log;
  }
  EXPECT_NE(log.find("\tAttempting to reconnect..."), std::string::npos);
  EXPECT_NE(log.find("SendIPMICmd: WINAPI recv failed rc: 2733"), std::string::npos);
  EXPECT_EQ(log.find("Lost connection with the BMC, Aborting...") != std::string::npos, c.lost);
  EXPECT_NE(result.out.find(std::string("Test Case 1    : Get Device Id                               :  ") +
                            c.verdict),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Conformance Test Results."), std::string::npos);
  // Confirms the filter used up all of its drops, so the verdict follows from exactly c.count lost
  // replies.
  EXPECT_EQ(dropped, c.count);
}

INSTANTIATE_TEST_SUITE_P(Drops, RequestPathOverTheLan,
                         ::testing::Values(DroppedReplies{3, "PASS", false}, DroppedReplies{4, "ABORTED", true}),
                         [](const ::testing::TestParamInfo<DroppedReplies>& info) {
                           // Yields the test names drop3 and drop4.
                           return "drop" + std::to_string(info.param.count);
                         });

}  // namespace

namespace {

// Menu choice 3: a session with every suite the controller lists, through the real program.
TEST(VeltraneOverTheLan, CipherSuiteRunConnectsWithAllNine) {
  e2e::SimRunSpec spec = runSpec("3");
  spec.address = "127.0.0.1";  // no proxy
  // Menu choice 3 and the password. The suite given to runSpec only fills the configuration; this
  // run tries each suite in turn.
  spec.stdinText = std::string("3\n") + PASSWORD + "\n";
  e2e::SimRunner runner;
  ASSERT_TRUE(runner.start(spec));
  e2e::SimRunOutcome outcome = runner.program(spec);
  runner.stop(outcome);
  const e2e::RunResult& result = outcome.result;
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  for (const char* suite : {"0", "1", "2", "3", "6", "7", "8", "11", "12"}) {
    EXPECT_NE(result.out.find(std::string("\tCipher ") + suite + " - PASS"), std::string::npos) << suite;
  }
}

// A reply whose trailer verified but whose confidentiality pad is wrong is the controller's own
// faulty reply: each attempt fails at once with its text, so the row is ABORTED without a single
// receive wait spent.
TEST(VeltraneOverTheLan, AFaultyReplyFailsItsRequestAtOnce) {
  e2e::SimRunSpec spec = runSpec("3");
  spec.address = "127.0.0.1";  // no proxy
  // bmcsim corrupts the confidentiality pad of its reply to net function 06, command 01.
  spec.scenario = R"({"replies": [{"netFn": "06", "cmd": "01", "badPadding": true}]})";
  spec.input = "DCMI\n";
  e2e::SimRunner runner;
  e2e::SimRunOutcome outcome = runner.run(spec);
  const e2e::RunResult& result = outcome.result;
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(verdictsOf(result.out)[0], "ABORTED") << result.out;
  // At least four padding errors, one for each attempt, because the request path retries three
  // times after the first try.
  EXPECT_GE(e2e::count(outcome.log, "ERROR: SendIPMICmd: Incorrect padding on incoming encrypted message"), 4u)
      << outcome.log;
  // No receive timeout appears, so every attempt failed on the faulty reply itself; the time bound
  // below confirms it.
  EXPECT_EQ(outcome.log.find("WINAPI recv failed"), std::string::npos) << outcome.log;
  EXPECT_LT(outcome.seconds, 10.0);
}

TEST(VeltraneOverTheLan, NoControllerEndsTheRunWithMinusOne) {
  e2e::SimRunSpec spec = runSpec("3");
  spec.input = "\n";
  spec.timeoutSeconds = 60;
  e2e::SimRunner runner;  // bmcsim never started
  e2e::SimRunOutcome outcome = runner.program(spec);
  const e2e::RunResult& result = outcome.result;
  ASSERT_FALSE(result.timedOut);
  // A process exit status keeps only the low 8 bits, so the program's -1 shows up as 255.
  EXPECT_EQ(result.exitCode, 255);  // -1
  const std::string& log = outcome.log;
  // rc is printed in hex: 2746 is 10054, the WSAECONNRESET that the socket layer gives for a
  // refused UDP port.
  EXPECT_NE(log.find("ERROR: connect(): WINAPI recv failed rc: 2746"), std::string::npos) << log;
  // No results table is printed, because the run ends before any test case.
  EXPECT_EQ(result.out.find("Conformance Test Results."), std::string::npos);
}

}  // namespace
