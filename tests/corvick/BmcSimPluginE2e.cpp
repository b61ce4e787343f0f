// The real plug-in, loaded through its exports, against the simulated controller on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2e.h"
#include "LoadedPlugin.h"
#include "PluginLogLines.h"
#include "SessionTable.h"

namespace {

using corvick_test::LoadedPlugin;
using corvick_test::pluginLogText;

const char* const ADDRESS = "127.0.0.1";
const char* const USER = "operator1";
const char* const PASSWORD = "pa55-word!";
const char* const BMC_KEY = "00112233445566778899aabbccddeeff01234567";

class BmcSimPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    corvick_test::pluginLogLines().clear();
    // Long enough for a loaded machine; a test of lost replies sets its own.
    setenv("CORVICK_RECEIVE_TIMEOUT_MS", "2000", 1);
  }
  void TearDown() override { unsetenv("CORVICK_RECEIVE_TIMEOUT_MS"); }

  void startSim(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--address", ADDRESS, "--user", USER, "--password", PASSWORD};
    args.insert(args.end(), extra.begin(), extra.end());
    sim.reset(new e2e::BmcSim(args));
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }
  void load(std::map<std::string, std::string> options) {
    plugin.reset(new LoadedPlugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine));
    options.emplace("targetip", ADDRESS);
    ASSERT_EQ(plugin->configure(options), 0);
  }
  // Connect, Get Device ID, disconnect; every step must succeed.
  void expectDeviceIdRoundTrip() {
    ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
    IpmiResponse response;
    ASSERT_EQ(plugin->getDeviceId(response), 0) << pluginLogText();
    EXPECT_EQ(response.compCode, 0);
    EXPECT_GE(response.dataLength, 11u);
    EXPECT_LE(response.dataLength, 15u);
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0) << pluginLogText();
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
  }
  // The connect fails with E_NETWORK_PROBLEM and this text after "ERROR: connect(): "; the
  // controller never held the session, so the disconnect only closes the socket.
  void expectConnectError(const std::string& text) {
    EXPECT_EQ(plugin->fn.Dcmi_Connect(), E_NETWORK_PROBLEM);
    std::string log = pluginLogText();
    EXPECT_NE(log.find("[RMCPP  transport]: \nERROR: connect(): " + text + "\n\n"), std::string::npos) << log;
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
  }

  std::unique_ptr<e2e::BmcSim> sim;
  std::unique_ptr<LoadedPlugin> plugin;
};

class EachCipherSuite : public BmcSimPlugin, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachCipherSuite, ConnectsReadsDeviceIdAndDisconnects) {
  startSim();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", GetParam()}});
  expectDeviceIdRoundTrip();
  // A second session on the same settings.
  expectDeviceIdRoundTrip();
}

INSTANTIATE_TEST_SUITE_P(Suites, EachCipherSuite, ::testing::Values("0", "1", "2", "3", "6", "7", "8", "11", "12"));

TEST_F(BmcSimPlugin, BmcKeyKeysTheSession) {
  startSim({"--bmc-key", BMC_KEY});
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}, {"bmckey", BMC_KEY}});
  expectDeviceIdRoundTrip();
  EXPECT_NE(pluginLogText().find("SIK generated using KG"), std::string::npos);
}

TEST_F(BmcSimPlugin, BmcKeyRequiredButNotConfigured) {
  startSim({"--bmc-key", BMC_KEY});
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  expectConnectError("RMCPP: KG is required but not configured for transport");
  EXPECT_EQ(pluginLogText().find("Open Session\n"), std::string::npos);
}

TEST_F(BmcSimPlugin, BmcKeyIgnoredWhenTheControllerHasNone) {
  startSim();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "12"}, {"bmckey", BMC_KEY}});
  expectDeviceIdRoundTrip();
  EXPECT_NE(pluginLogText().find("SIK generated using KUID"), std::string::npos);
}

TEST_F(BmcSimPlugin, WrongPasswordFailsTheControllersDigest) {
  startSim();
  load({{"username", USER}, {"password", "not-the-password"}, {"ciphersuite", "3"}});
  expectConnectError("RAKP12: managedDigest != local digest");
}

TEST_F(BmcSimPlugin, WrongUserIsRefusedByStatus) {
  startSim();
  load({{"username", "nobody"}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  expectConnectError("Rakp12: status code 0x0d (Invalid username)");
}

TEST_F(BmcSimPlugin, SendAfterDisconnectSendsNothing) {
  startSim();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "8"}});
  expectDeviceIdRoundTrip();
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), E_NOT_CONNECTED);
}

TEST_F(BmcSimPlugin, ConnectTwiceReplacesTheSession) {
  startSim();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), 0);
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
}

size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A replaced session gets its Close Session before the next Open Session, and a session held
// at unload gets one too. Both sockets are closed; Dcmi_Shutdown leaves the held session alone.
TEST_F(BmcSimPlugin, ReplacedSessionAndTheOneHeldAtUnloadAreClosed) {
  e2e::TempDir dir;
  std::string simLog = dir.file("sim.log");
  e2e::writeFile(dir.file("scenario.json"), "{\"log\": \"" + simLog + "\"}");
  startSim({"--scenario", dir.file("scenario.json")});
  size_t before = openDescriptors();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(plugin->fn.Dcmi_Shutdown(), 0);
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), 0);
  plugin.reset();
  EXPECT_EQ(openDescriptors(), before);
  sim->stop();
  std::string text = e2e::readFile(simLog);
  EXPECT_EQ(e2e::count(text, "lan tx rakp4 "), 2u) << text;
  EXPECT_EQ(e2e::count(text, " netFn=06 lun=0 cmd=01 "), 1u) << text;
  EXPECT_EQ(e2e::count(text, " cmd=3c "), 4u) << text;  // each request and its reply
  EXPECT_EQ(e2e::count(text, "cmd=3c cc=00"), 2u) << text;
  size_t close = text.find(" cmd=3c ");
  EXPECT_LT(close, text.rfind("lan rx open-session")) << text;
  EXPECT_GT(text.rfind(" cmd=3c "), text.find(" netFn=06 lun=0 cmd=01 ")) << text;
}

// A connect refused before the controller could hold the session (a user it does not know, a
// RAKP 4 with an error status) sends no Close Session, neither then nor at the disconnect.
TEST_F(BmcSimPlugin, NoCloseSessionForASessionTheControllerNeverHeld) {
  const struct {
    const char* name;
    const char* user;
    const char* replies;
  } cases[] = {
      {"unknown user", "nobody", ""},
      {"RAKP 4 refused", USER, R"({"handshake": "rakp4", "status": "0f"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    std::string simLog = dir.file("sim.log");
    e2e::writeFile(dir.file("scenario.json"),
                   "{\"log\": \"" + simLog + "\", \"replies\": [" + c.replies + "]}");
    startSim({"--scenario", dir.file("scenario.json")});
    load({{"username", c.user}, {"password", PASSWORD}, {"ciphersuite", "3"}});
    EXPECT_EQ(plugin->fn.Dcmi_Connect(), E_NETWORK_PROBLEM);
    EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
    plugin.reset();
    sim->stop();
    std::string text = e2e::readFile(simLog);
    EXPECT_NE(text.find("lan tx "), std::string::npos) << text;
    EXPECT_EQ(text.find(" cmd=3c "), std::string::npos) << text;
    EXPECT_EQ(text.find("lan drop"), std::string::npos) << text;
  }
}

// bmcsim with these reply rules and a request log, and the plug-in loaded for a suite; connect()
// loads it for suite 3 and connects.
class RuledSim : public BmcSimPlugin {
 protected:
  void start(const std::string& replies, const std::string& suite, std::vector<std::string> extra = {}) {
    simLog = dir.file("sim.log");
    e2e::writeFile(dir.file("scenario.json"), "{\"log\": \"" + simLog + "\", \"replies\": [" + replies + "]}");
    extra.insert(extra.begin(), {"--scenario", dir.file("scenario.json")});
    startSim(extra);
    load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", suite}});
  }
  void connect(const std::string& replies) {
    start(replies, "3");
    ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
    corvick_test::pluginLogLines().clear();
  }
  // Reserve SEL: the reservation ID it got, or -1 with the send's status in status.
  int reserveSel(int& status) {
    IpmiRequest request = {};
    request.netFun = 0x0A;
    request.cmd = 0x42;
    request.rsAddr = 0x20;
    IpmiResponse response = {};
    status = plugin->fn.Dcmi_SendCmd(&request, &response);
    if (status != 0 || response.compCode != 0 || response.dataLength != 2) return -1;
    return response.data[0] | response.data[1] << 8;
  }
  std::string stoppedSimLog() {
    sim->stop();
    return e2e::readFile(simLog);
  }
  e2e::TempDir dir;
  std::string simLog;
};

// The 65th Reserve SEL of a session carries the requester sequence number of the first; bmcsim
// answers it with the first one's reply, byte for byte. The old answer (a genuine datagram of
// the session under a sequence number taken before) is dropped, and the retry gets a new ID.
TEST_F(RuledSim, ReplayOfAnOldReplyIsDroppedAndTheRetryAnswered) {
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "300", 1);
  connect(R"({"netFn": "0a", "cmd": "42", "delayMs": 1, "times": 64},
             {"netFn": "0a", "cmd": "42", "replay": true, "times": 1})");
  int status = 0;
  for (int id = 1; id <= 64; ++id) ASSERT_EQ(reserveSel(status), id) << status;
  EXPECT_EQ(reserveSel(status), -1);
  EXPECT_EQ(status, E_NETWORK_PROBLEM);
  EXPECT_NE(pluginLogText().find("Dropped a datagram that is not the reply to its request: session sequence "
                                 "number "),
            std::string::npos)
      << pluginLogText();
  EXPECT_EQ(reserveSel(status), 66) << "the replayed request was carried out as the 65th";
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
  std::string text = stoppedSimLog();
  EXPECT_EQ(e2e::count(text, "lan tx replay of session sequence "), 1u) << text;
}

class EarlierSessionReply : public RuledSim, public ::testing::WithParamInterface<const char*> {};

// The first session's Set Session Privilege Level reply, a genuine datagram of the same user
// under the same password, comes again just ahead of the second session's (whose request has the
// same requester sequence number). The second session drops it as another session's before its
// integrity is looked at, whatever the suite (MD5-128 would verify it), and connects; no session
// is left on the controller.
TEST_P(EarlierSessionReply, IsDroppedAsAnotherSessionsAndTheReconnectSucceeds) {
  const std::string socket = dir.file("ipmi.sock");
  start(R"({"netFn": "06", "cmd": "3b", "replayEarlierSession": true})", GetParam(), {"--inband-socket", socket});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  ASSERT_EQ(plugin->fn.Dcmi_Disconnect(), 0) << pluginLogText();
  std::vector<std::string> first = corvick_test::consoleSessionIds(pluginLogText());
  ASSERT_EQ(first.size(), 1u) << pluginLogText();
  corvick_test::pluginLogLines().clear();

  EXPECT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  const std::string log = pluginLogText();
  EXPECT_NE(log.find("Dropped a datagram that is not the reply to its request: session ID " + first[0] +
                     " is not this session's"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Incorrect"), std::string::npos) << log;
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), 0) << log;
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
  EXPECT_EQ(corvick_test::sessionSlots(socket), std::make_optional(std::make_pair(8, 0)));
  std::string text = stoppedSimLog();
  EXPECT_EQ(e2e::count(text, "lan tx replayEarlierSession of session sequence "), 1u) << text;
  EXPECT_EQ(e2e::count(text, "lan tx stray rule=replies[0] "), 1u) << text;
}

INSTANTIATE_TEST_SUITE_P(Suites, EarlierSessionReply, ::testing::Values("3", "11", "12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("suite") + info.param;
                         });

// Valid datagrams of the session that answer no request, sent for three seconds instead of the
// reply: the one exchange ends with its 300 ms wait, with a handful of log lines.
TEST_F(RuledSim, FloodEndsWithTheWait) {
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "300", 1);
  connect(R"({"netFn": "06", "cmd": "01", "floodMs": 3000, "times": 1})");
  IpmiResponse response;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin->getDeviceId(response), E_NETWORK_PROBLEM);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
  const std::string log = pluginLogText();
  EXPECT_LE(e2e::count(log, "Dropped a datagram that is not the reply to its request: "), 5u) << log;
  EXPECT_LE(corvick_test::pluginLogLines().size(), 12u) << log;
  // Once the flood is over the session answers again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000) - elapsed);
  EXPECT_EQ(plugin->getDeviceId(response), 0) << pluginLogText();
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
  std::string text = stoppedSimLog();
  EXPECT_NE(text.find("flood"), std::string::npos) << text;
}

// A Close Session that gets no reply fails the disconnect without a log line; the session and
// its socket are gone all the same.
TEST_F(BmcSimPlugin, UnansweredCloseSessionStillEndsTheSession) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("scenario.json"), R"({"replies": [{"netFn": 6, "cmd": "3C", "drop": 1}]})");
  startSim({"--scenario", dir.file("scenario.json")});
  size_t before = openDescriptors();
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "12"}});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  corvick_test::pluginLogLines().clear();
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NETWORK_PROBLEM);
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(pluginLogText().find("ERROR"), std::string::npos) << pluginLogText();
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), E_NOT_CONNECTED);
}

}  // namespace

namespace {

struct ScenarioFault {
  const char* name;
  const char* suite;
  const char* scenario;  // JSON of bmcsim's scenario file
  const char* text;      // start of the text after "ERROR: connect(): "
};

void PrintTo(const ScenarioFault& fault, std::ostream* out) { *out << fault.name; }

const ScenarioFault scenarioFaults[] = {
    {"SuiteNotOffered", "12", R"({"cipherSuites": [3]})",
     "Open Session: status code 0x11 (No Cipher Suite match with proposed security algorithm)"},
    {"WrongOpenSessionTag", "3", R"({"replies": [{"handshake": "openSession", "wrongTag": true}]})",
     "Message Tag does not match "},
    {"WrongConsoleIdInRakp2", "3", R"({"replies": [{"handshake": "rakp2", "wrongConsoleSessionId": true}]})",
     "Returned Console ID [ "},
    {"WrongConsoleIdInRakp4", "7", R"({"replies": [{"handshake": "rakp4", "wrongConsoleSessionId": true}]})",
     "Returned Console ID [ "},
    {"Rakp4Status", "3", R"({"replies": [{"handshake": "rakp4", "status": "0F"}]})",
     "RAKP34: status code 0x0f (Invalid integrity check value (wrong password))"},
    {"OversizedPrivilegeReply", "3", R"({"replies": [{"netFn": "06", "cmd": "3B", "oversized": true}]})",
     "WINAPI recv failed rc: 2738 ("},
    // Only two data bytes: nothing is judged on the bytes that never came.
    {"ShortCapabilities", "3", R"({"replies": [{"netFn": "06", "cmd": "38", "length": 2}]})",
     "RMCPP: Get Channel Authentication Capabilities reply too short (2 data bytes, completion code 00h)"},
    {"KgStatusWithoutKey", "3", R"({"kgStatus": true})", "RMCPP: KG is required but not configured for transport"},
    {"BadPaddingOnPrivilege", "3", R"({"replies": [{"netFn": "06", "cmd": "3B", "badPadding": true}]})",
     "Incorrect padding on incoming encrypted message"},
};

class BmcSimScenario : public BmcSimPlugin, public ::testing::WithParamInterface<ScenarioFault> {};

TEST_P(BmcSimScenario, FailsTheConnectWithItsText) {
  const ScenarioFault& fault = GetParam();
  e2e::TempDir dir;
  e2e::writeFile(dir.file("scenario.json"), fault.scenario);
  startSim({"--scenario", dir.file("scenario.json")});
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", fault.suite}});
  EXPECT_EQ(plugin->fn.Dcmi_Connect(), E_NETWORK_PROBLEM);
  std::string log = pluginLogText();
  EXPECT_NE(log.find(std::string("[RMCPP  transport]: \nERROR: connect(): ") + fault.text), std::string::npos) << log;
  plugin->fn.Dcmi_Disconnect();
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Faults, BmcSimScenario, ::testing::ValuesIn(scenarioFaults),
                         [](const ::testing::TestParamInfo<ScenarioFault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Unloaded while connected, the plug-in closes its session, logging to the host that is still
// there; a Close Session that gets no reply holds the unload up for a second, not the receive wait.
TEST_F(BmcSimPlugin, UnloadingConnectedClosesTheSessionWithinASecond) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("scenario.json"), R"({"replies": [{"netFn": "06", "cmd": "3c", "drop": true}]})");
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "8000", 1);
  startSim({"--scenario", dir.file("scenario.json")});
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  auto start = std::chrono::steady_clock::now();
  plugin.reset();
  std::chrono::duration<double> unload = std::chrono::steady_clock::now() - start;
  EXPECT_GE(unload.count(), 0.9);
  EXPECT_LT(unload.count(), 2.0);
  std::string log = pluginLogText();
  EXPECT_NE(log.find("Closing the session still held failed: WINAPI recv failed rc: 2733"), std::string::npos)
      << log;
}

// A reply that comes after its request timed out must not be taken for the next request's.
TEST_F(BmcSimPlugin, LateReplyIsNotTakenForTheNextRequest) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("scenario.json"), R"({"replies": [{"netFn": 6, "cmd": 1, "delayMs": 600, "times": 1}]})");
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "300", 1);
  startSim({"--scenario", dir.file("scenario.json")});
  load({{"username", USER}, {"password", PASSWORD}, {"ciphersuite", "3"}});
  ASSERT_EQ(plugin->fn.Dcmi_Connect(), 0) << pluginLogText();
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), E_NETWORK_PROBLEM);
  usleep(1500 * 1000);  // the late Get Device ID reply is waiting now, even on a loaded machine
  IpmiRequest guid = {};
  guid.netFun = 0x06;
  guid.cmd = 0x37;
  guid.rsAddr = 0x20;
  response = IpmiResponse{};
  ASSERT_EQ(plugin->fn.Dcmi_SendCmd(&guid, &response), 0) << pluginLogText();
  EXPECT_EQ(response.compCode, 0);
  EXPECT_EQ(response.dataLength, 16u);  // a GUID, not the 15 bytes of Get Device ID
  EXPECT_EQ(plugin->getDeviceId(response), 0);
  EXPECT_EQ(response.dataLength, 15u);
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
}

}  // namespace
