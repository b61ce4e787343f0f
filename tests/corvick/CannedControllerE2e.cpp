// The plug-in against controllers that answer badly or not at all: each failure keeps its text and status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CannedController.h"
#include "E2e.h"
#include "LoadedPlugin.h"
#include "PluginLogLines.h"

namespace {

using corvick_test::CannedController;
using corvick_test::LoadedPlugin;
using corvick_test::pluginLogText;

class CannedReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears lines kept from earlier tests, so pluginLogText() holds only what this test's calls
    // logged.
    corvick_test::pluginLogLines().clear();
    // Set before the plug-in is loaded and configured; a 200 ms wait per request is what
    // SilentControllerCostsTwoWaits adds up.
    setenv("CORVICK_RECEIVE_TIMEOUT_MS", "200", 1);
    plugin.reset(new LoadedPlugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine));
    ASSERT_EQ(plugin->configure({{"targetip", "127.0.0.1"}, {"username", "admin"}, {"password", "secret"},
                                 {"ciphersuite", "3"}}),
              0);
  }
  // Unset so later tests in the same process see no override.
  void TearDown() override { unsetenv("CORVICK_RECEIVE_TIMEOUT_MS"); }

  std::unique_ptr<LoadedPlugin> plugin;
};

// Every connect failure line begins with this prefix and ends with its text and a blank line,
// which is why the finds below append "\n\n".
const char* const CONNECT_ERROR = "[RMCPP  transport]: \nERROR: connect(): ";

// No CannedController exists here, so nothing is bound to port 623 and the request is refused.
TEST_F(CannedReplies, NoListenerIsARefusedPort) {
  EXPECT_EQ(plugin->fn.Dcmi_Connect(), E_NETWORK_PROBLEM);
  std::string log = pluginLogText();
  EXPECT_NE(log.find("Did not receive response for GetDCMICapabilityInfo Command."), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(CONNECT_ERROR) + "WINAPI recv failed rc: 2746 (An existing connection was forcibly "
                                                  "closed by the remote host.)\n\n"),
            std::string::npos)
      << log;
  // The controller never had the session: the disconnect sends nothing and only closes the socket.
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), 0);
  // The first disconnect already closed the socket, so a second one finds no connection.
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
}

TEST_F(CannedReplies, EachMalformedReplyFailsTheConnectWithItsText) {
  const struct {
    std::vector<unsigned char> reply;
    int status;
    const char* text;
  } cases[] = {
      {{}, E_NETWORK_PROBLEM, "Connection unexpectedly closed"},
      {std::vector<unsigned char>(501, 0x06), E_NETWORK_PROBLEM,
       "WINAPI recv failed rc: 2738 (A message sent on a datagram socket was larger than the internal message "
       "buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the "
       "datagram itself.)"},
      {std::vector<unsigned char>(500, 0x00), E_NETWORK_PROBLEM, "Incorrect IPMI Version"},
      {{0x06, 0x00, 0xFF, 0x07}, E_NETWORK_PROBLEM, "datagram of 4 bytes ends before byte 4"},
  };
  // Each case binds its own controller; its destructor joins the worker and closes the port at the
  // end of the iteration, before the next case binds it again. A 501-byte reply gives the
  // too-large text, while 500 bytes gets past that and fails on its version.
  for (const auto& c : cases) {
    // Cleared per case so a match cannot come from an earlier case's line.
    corvick_test::pluginLogLines().clear();
    CannedController controller(c.reply);
    EXPECT_EQ(plugin->fn.Dcmi_Connect(), c.status) << c.reply.size();
    std::string log = pluginLogText();
    EXPECT_NE(log.find(std::string(CONNECT_ERROR) + c.text + "\n\n"), std::string::npos) << log;
    IpmiResponse response;
    // A failed connect must leave no session that a command could use.
    EXPECT_NE(plugin->getDeviceId(response), 0);
    // Its status is left unchecked; the call only precedes the next case.
    plugin->fn.Dcmi_Disconnect();
  }
}

TEST_F(CannedReplies, SilentControllerCostsTwoWaits) {
  // The silent controller reads each request and answers none, so every wait runs its full 200 ms.
  CannedController controller({}, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin->fn.Dcmi_Connect(), E_NETWORK_PROBLEM);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Two waits of 200 ms give 400 ms; 390 ms leaves 10 ms of timer slack, and 3000 ms bounds it
  // from above.
  EXPECT_GE(elapsed, std::chrono::milliseconds(390));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  EXPECT_EQ(controller.requests(), 2);  // the probe's time-out is absorbed, the second ends the open
  std::string log = pluginLogText();
  EXPECT_NE(log.find(std::string(CONNECT_ERROR) +
                     "WINAPI recv failed rc: 2733 (A non-blocking socket operation could not be completed "
                     "immediately.)\n\n"),
            std::string::npos)
      << log;
}

TEST_F(CannedReplies, SendWithoutSessionSendsNothing) {
  CannedController controller({}, true);
  IpmiResponse response;
  EXPECT_EQ(plugin->getDeviceId(response), E_NOT_CONNECTED);
  // A null request is refused as a general failure, not as a missing connection.
  EXPECT_EQ(plugin->fn.Dcmi_SendCmd(nullptr, &response), E_GENERAL_FAILURE);
  EXPECT_EQ(plugin->fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
  EXPECT_NE(pluginLogText().find("Connection has not been established. Unable to Disconnect."), std::string::npos);
  // None of the three calls put a datagram on the wire.
  EXPECT_EQ(controller.requests(), 0);
}

}  // namespace

namespace {

// Loads the library directly rather than through LoadedPlugin, so each call to Dcmi_Initialize can
// get a callbacks record of the test's choosing.
TEST(CorvickEntryPoints, InitializeWantsItsRecordAndANullCallbackSilencesTheLog) {
  corvick_test::pluginLogLines().clear();
  void* handle = dlopen((e2e::binDir() + "/Corvick.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto initialize = reinterpret_cast<DcmiInitializeFn>(dlsym(handle, "Dcmi_Initialize"));
  auto configure = reinterpret_cast<DcmiConfigureFn>(dlsym(handle, "Dcmi_Configure"));
  auto shutdown = reinterpret_cast<DcmiShutdownFn>(dlsym(handle, "Dcmi_Shutdown"));
  EXPECT_EQ(initialize(nullptr), E_GENERAL_FAILURE);
  PluginCallbacks silent = {nullptr};
  // A record whose callback is null is accepted; the configure error below is then logged to no
  // one.
  EXPECT_EQ(initialize(&silent), 0);
  EXPECT_EQ(configure("nonsense", "1"), E_UNKNOWN_CONFIG_PARAMETER);
  PluginCallbacks heard = {corvick_test::keepPluginLogLine};
  // Initializing again installs a callback in place of the null one.
  EXPECT_EQ(initialize(&heard), 0);
  EXPECT_EQ(configure("nonsense", "1"), E_UNKNOWN_CONFIG_PARAMETER);
  // Exactly one line: the first unknown parameter, under the null callback, recorded nothing.
  ASSERT_EQ(corvick_test::pluginLogLines().size(), 1u);
  EXPECT_EQ(corvick_test::pluginLogLines()[0].text,
            "[RMCPP  transport]: Invalid ParamName. Please enter valid setting for ParamName.\n\n");
  EXPECT_EQ(shutdown(), 0);
  EXPECT_EQ(dlclose(handle), 0);
}

}  // namespace

namespace {

// A state that cannot be built is told on standard error, and the library then answers every
// entry point with E_GENERAL_FAILURE, as a refused load would leave the host without it.
TEST(CorvickEntryPoints, FailedAttachIsWrittenToStandardError) {
  e2e::TempDir dir;
  // Runs the probe with the plug-in path as its only argument and a time limit of 30.
  e2e::RunResult result =
      e2e::run(e2e::binDir() + "/corvick_failed_load", dir.path(), "", {}, 30, {e2e::binDir() + "/Corvick.so"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "ERROR: Failed to initialize RMCPP Transport Plug-in.\nstd::bad_alloc\n");
  EXPECT_EQ(result.out, "initialize 80000001 connect 80000001\n");
}

}  // namespace
