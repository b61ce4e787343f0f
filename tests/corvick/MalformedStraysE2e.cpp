// Datagrams that no reader can take, sent by bmcsim just ahead of its replies, and waits that end
// with no reply but refused ones: the strays are dropped and cost nothing, a wait that ends empty
// fails with the refused datagram's drop line, and the session opening judges only the bytes
// its replies brought.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "E2e.h"
#include "LoadedPlugin.h"
#include "PluginLogLines.h"
#include "ResultRows.h"
#include "SessionTable.h"
#include "SimRun.h"

namespace {

using corvick_test::pluginLogText;

const char* const DROPPED = "Dropped a datagram that is not the reply to its request: ";
const std::string VERSION_5 = R"("strayAhead": "05 00 ff 07 06", "straySize": 40)";  // RMCP version 05h
const std::string EMPTY = R"("strayAhead": "")";
const std::string CUT = R"("strayAhead": "06 00 ff")";  // ends inside the RMCP header
const std::string OVERLONG = R"("strayAhead": "06 00 ff 07 06", "straySize": 501)";

// A malformed datagram ahead of every handshake reply and of two replies in the session: a whole
// out-of-band run passes every row, with nothing sent twice and no session left open.
TEST(MalformedStrays, AheadOfEachReplyTheyAreDroppedAndTheRunPasses) {
  for (const char* suite : {"0", "3", "12"}) {
    SCOPED_TRACE(std::string("suite ") + suite);
    e2e::SimRunSpec spec;
    spec.scenario = R"({"maxSessions": 1, "replies": [
        {"handshake": "openSession", )" + EMPTY + R"(, "times": 1},
        {"handshake": "rakp2", )" + VERSION_5 + R"(, "times": 1},
        {"handshake": "rakp4", )" + CUT + R"(, "times": 1},
        {"netFn": "06", "cmd": "3b", "requestData": "04", )" + OVERLONG + R"(, "times": 1},
        {"netFn": "06", "cmd": "01", )" + VERSION_5 + R"(, "times": 1}]})";
    spec.cipherSuite = suite;
    spec.receiveTimeoutMs = 2000;
    spec.logToFile = "debug";
    spec.input = "DCMI\n";  // the DHCP host name
    std::optional<std::pair<int, int>> slots;
    spec.after = [&](const std::string& socket) { slots = corvick_test::sessionSlots(socket); };
    e2e::SimRunner runner;
    e2e::SimRunOutcome outcome = runner.run(spec);

    std::vector<std::string> table = verdictsOf(outcome.result.out);
    for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(table[row], "PASS") << kResultRowTitles[row];
    for (const char* reason : {"Connection unexpectedly closed", "Incorrect IPMI Version",
                               "datagram of 3 bytes ends before byte 3", "WINAPI recv failed rc: 2738"}) {
      EXPECT_NE(outcome.log.find(DROPPED + std::string(reason)), std::string::npos) << reason << "\n" << outcome.log;
    }
    EXPECT_EQ(e2e::count(outcome.simLog, "lan tx stray "), 5u) << outcome.simLog;
    // No resend: every handshake step and request went out once.
    EXPECT_EQ(outcome.log.find("ERROR"), std::string::npos) << outcome.log;
    for (const char* step : {"lan rx open-session", "lan rx rakp1", "lan rx rakp3"})
      EXPECT_EQ(e2e::count(outcome.simLog, step), 1u) << step << "\n" << outcome.simLog;
    EXPECT_EQ(slots, std::make_optional(std::make_pair(1, 0)));
  }
}

// A datagram cut short just ahead of a reply that is lost: for the session-less probe and for Get
// SEL Info in the session the wait ends with the cut datagram's drop line, never the byte
// reader's failure nor the standard library's text. The probe is absorbed and Get SEL Info sent
// again, so every row passes.
TEST(MalformedStrays, ACutStrayAheadOfALostReplyChangesNoRow) {
  const struct {
    const char* stray;
    const char* reason;
  } strays[] = {
      {R"("strayAhead": "06 00 ff")", "datagram of 3 bytes ends before byte 3"},
      {R"("strayAhead": "06 00 ff 07 06")", "datagram of 5 bytes ends before byte 5"},
      {R"("strayAhead": "06 00 ff 07 06 00", "straySize": 10)", "datagram of 10 bytes ends inside its session header"},
  };
  const struct {
    const char* name;
    const char* request;
    const char* failureLine;  // the wait's failure as logged
  } requests[] = {
      {"probe", R"("netFn": "2c", "cmd": "01", "requestData": "dc 01")",
       "Did not receive response for GetDCMICapabilityInfo Command."},
      {"Get SEL Info", R"("netFn": "0a", "cmd": "40")", "ERROR: SendIPMICmd: "},
  };
  for (const auto& request : requests) {
    for (const auto& stray : strays) {
      SCOPED_TRACE(std::string(request.name) + ", " + stray.reason);
      e2e::SimRunSpec spec;
      spec.scenario = std::string(R"({"replies": [{)") + request.request + ", " + stray.stray +
                      R"(, "drop": true, "times": 1}]})";
      spec.receiveTimeoutMs = 1000;
      spec.logToFile = "debug";
      spec.input = "DCMI\n";
      e2e::SimRunner runner;
      e2e::SimRunOutcome outcome = runner.run(spec);
      EXPECT_EQ(outcome.result.exitCode, 0);
      EXPECT_EQ(verdictsOf(outcome.result.out), std::vector<std::string>(e2e::kResultRowCount, "PASS"))
          << outcome.result.out;
      EXPECT_NE(outcome.log.find(DROPPED + std::string(stray.reason)), std::string::npos) << outcome.log;
      EXPECT_NE(outcome.log.find(request.failureLine), std::string::npos) << outcome.log;
      if (std::string(request.name) == "probe") {
        EXPECT_EQ(outcome.log.find("ERROR: SendIPMICmd: "), std::string::npos) << outcome.log;
      } else {
        EXPECT_EQ(e2e::count(outcome.log, std::string("ERROR: SendIPMICmd: ") + stray.reason + "\n"), 1u)
            << outcome.log;
      }
      EXPECT_EQ(outcome.log.find("ERROR: connect()"), std::string::npos) << outcome.log;
      for (const char* library : {"vector::", "_M_range_check", "basic_string"})
        EXPECT_EQ(outcome.log.find(library), std::string::npos) << library << "\n" << outcome.log;
    }
  }
}

// The plug-in loaded in process against bmcsim with these reply rules.
class RefusedReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    corvick_test::pluginLogLines().clear();
    setenv("CORVICK_RECEIVE_TIMEOUT_MS", "500", 1);
  }
  void TearDown() override { unsetenv("CORVICK_RECEIVE_TIMEOUT_MS"); }

  void start(const std::string& replies, const char* suite) {
    dir.reset(new e2e::TempDir);
    e2e::writeFile(dir->file("scenario.json"), R"({"replies": [)" + replies + "]}");
    sim.reset(new e2e::BmcSim({"--address", "127.0.0.1", "--user", "admin", "--password", "refused-pw",
                               "--scenario", dir->file("scenario.json")}));
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
    plugin.reset(new corvick_test::LoadedPlugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine));
    ASSERT_EQ(plugin->configure({{"targetip", "127.0.0.1"}, {"username", "admin"}, {"password", "refused-pw"},
                                 {"ciphersuite", suite}}),
              0);
  }

  std::unique_ptr<e2e::TempDir> dir;
  std::unique_ptr<e2e::BmcSim> sim;
  std::unique_ptr<corvick_test::LoadedPlugin> plugin;
};

// A request whose wait brought only refused datagrams fails with the last one's drop line, a
// readable std::exception whatever the reader threw, so the host retries it. The session stays
// and answers next.
TEST_F(RefusedReplies, ASendWithoutItsReplyFailsAsTheRefusedDatagram) {
  const struct {
    const char* name;
    const char* suite;
    std::string rule;  // for the first Get Device ID
    const char* text;  // after "ERROR: SendIPMICmd: "
  } cases[] = {
      {"forged HMAC trailer", "3", R"("corruptIntegrity": true)", "RMCPP: Incorrect hmac on incoming message"},
      {"forged MD5 trailer", "12", R"("corruptIntegrity": true)", "RMCPP: Incorrect MD5 sum on incoming message"},
      {"empty datagram", "3", EMPTY + R"(, "drop": true)", "Connection unexpectedly closed"},
      {"over 500 bytes", "0", OVERLONG + R"(, "drop": true)", "WINAPI recv failed rc: 2738 ("},
      {"RMCP version 05h", "3", VERSION_5 + R"(, "drop": true)", "Incorrect IPMI Version"},
      {"cut inside the RMCP header", "3", CUT + R"(, "drop": true)", "datagram of 3 bytes ends before byte 3"},
      {"cut inside the session header", "12", R"("strayAhead": "06 00 ff 07 06 40", "straySize": 12, "drop": true)",
       "datagram of 12 bytes ends inside its session header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(R"({"netFn": "06", "cmd": "01", )" + c.rule + R"(, "times": 1})", c.suite);
    ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
    corvick_test::pluginLogLines().clear();
    IpmiResponse response;
    EXPECT_EQ(plugin->getDeviceId(response), E_NETWORK_PROBLEM);
    std::string log = pluginLogText();
    EXPECT_NE(log.find(std::string("[RMCPP  transport]: \nERROR: SendIPMICmd: ") + c.text), std::string::npos)
        << log;
    EXPECT_NE(log.find(DROPPED), std::string::npos) << log;
    EXPECT_EQ(plugin->getDeviceId(response), 0) << pluginLogText();
    EXPECT_EQ(response.compCode, 0);
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
    plugin.reset();
    sim.reset();
  }
}

// The session opening: a handshake wait that brought only a datagram of another authentication
// type says so; a short capabilities reply fails on its own length and completion code, after the
// lines of the bytes it brought; a probe answered without data logs none of the values it would carry.
TEST_F(RefusedReplies, TheOpeningJudgesOnlyWhatCame) {
  const struct {
    const char* name;
    std::string rule;
    int status;
    const char* text;                 // after "ERROR: connect(): "; null: connected
    std::vector<const char*> logged;  // lines that are there
    std::vector<const char*> absent;  // lines that are not
  } cases[] = {
      {"RAKP 2 of another authentication type",
       R"({"handshake": "rakp2", "strayAhead": "06 00 ff 07 00 13 00000000 00000000 0000", "drop": true})",
       E_NETWORK_PROBLEM,
       "RMCPP: Unexpected response",
       {"Dropped a datagram that is not the reply to its request: RMCPP: Unexpected response"},
       {}},
      {"capabilities of three data bytes",
       R"({"netFn": "06", "cmd": "38", "requestData": "8e 04", "completionCode": "cc", "data": "01 80 00"})",
       E_NETWORK_PROBLEM,
       "RMCPP: Get Channel Authentication Capabilities reply too short (3 data bytes, completion code CCh)",
       {"    Channel number: 0x", "    Authentication Type Support: 0x", "    Authentication status: 0x"},
       {"Extended Capabilieties", "IPMI 2.0 not supported"}},
      {"probe without data", R"({"netFn": "2c", "cmd": "01", "requestData": "dc 01", "length": 0, "times": 1})", 0,
       nullptr,
       {"GetDCMICapabilityInfo Command Executed Successfully for session-less privilege level."},
       {"DCMI Specification conformance Major version is", "DCMI Specification conformance Minor version is",
        "DCMI Specification Parameter Revision is"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.rule, "3");
    EXPECT_EQ(plugin->fn.Dcmi_Connect(), c.status);
    std::string log = pluginLogText();
    if (c.text != nullptr) {
      EXPECT_NE(log.find(std::string("[RMCPP  transport]: \nERROR: connect(): ") + c.text + "\n"), std::string::npos)
          << log;
    }
    for (const char* line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char* line : c.absent) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    plugin->fn.Dcmi_Disconnect();
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
    plugin.reset();
    sim.reset();
    corvick_test::pluginLogLines().clear();
  }
}

}  // namespace
