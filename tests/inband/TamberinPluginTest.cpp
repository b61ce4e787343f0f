// The built plug-in Tamberin.so, loaded as the program loads it, against a controller socket
// served by the test: what it exports, what reaches the controller, and each failure.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "E2e.h"
#include "FakeControllerSocket.h"
#include "HostSide.h"
#include "PluginInterface.h"

namespace {

const std::vector<uint8_t> DEVICE_ID_REPLY = {0x00, 0x20, 0x81, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

class TamberinPluginTest : public ::testing::Test, public HostRecords {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than on
    // first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    library = dlopen((e2e::binDir() + "/Tamberin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    functions.Dcmi_Initialize = reinterpret_cast<DcmiInitializeFn>(dlsym(library, "Dcmi_Initialize"));
    functions.Dcmi_Shutdown = reinterpret_cast<DcmiShutdownFn>(dlsym(library, "Dcmi_Shutdown"));
    functions.Dcmi_Configure = reinterpret_cast<DcmiConfigureFn>(dlsym(library, "Dcmi_Configure"));
    functions.Dcmi_Connect = reinterpret_cast<DcmiConnectFn>(dlsym(library, "Dcmi_Connect"));
    functions.Dcmi_SendCmd = reinterpret_cast<DcmiSendCmdFn>(dlsym(library, "Dcmi_SendCmd"));
    functions.Dcmi_Disconnect = reinterpret_cast<DcmiDisconnectFn>(dlsym(library, "Dcmi_Disconnect"));
    PluginCallbacks callbacks = {recordLine};
    // Initialize must be found before it is called. The other entry points are checked by the
    // tests that use them.
    ASSERT_NE(functions.Dcmi_Initialize, nullptr);
    ASSERT_EQ(functions.Dcmi_Initialize(&callbacks), 0);
    hostLog().clear();

    // The socket lives in a per-test temporary folder.
    socketPath = folder.file("ipmi.sock");
    // Both variables are set before any test calls Connect, so the plug-in looks for the test's
    // socket and waits at most 1000 ms.
    setenv("TAMBERIN_IPMI_SOCKET", socketPath.c_str(), 1);
    setenv("TAMBERIN_IPMI_TIMEOUT_MS", "1000", 1);
  }
  void TearDown() override {
    // If SetUp failed to load the library, there is nothing to call or unload.
    if (library == nullptr) return;
    functions.Dcmi_Disconnect();
    functions.Dcmi_Shutdown();
    // Disconnect and shutdown come first so the plug-in lets go of the socket. The controller is
    // then stopped before dlclose unloads the plug-in's code.
    controller.reset();
    dlclose(library);
  }

  void serve(FakeControllerSocket::Handler handler) {
    // Starts the controller on the test's socket path. Until this is called, no controller is
    // listening.
    controller = std::make_unique<FakeControllerSocket>(socketPath, std::move(handler));
  }

  e2e::TempDir folder;
  std::string socketPath;
  void* library = nullptr;
  PluginFunctions functions = {};
  std::unique_ptr<FakeControllerSocket> controller;
};

TEST_F(TamberinPluginTest, ExportsOnlyTheSixEntryPoints) {
  for (const char* internal : {"CoInitialize", "CoCreateInstance", "SysAllocString", "SafeArrayCreateVector",
                               "_ZN18KcsTransportPlugin8instanceEv", "_ZN15TransportPlugin14dispatchToSinksEPKci"}) {
    EXPECT_EQ(dlsym(library, internal), nullptr) << internal;
  }
  EXPECT_NE(functions.Dcmi_SendCmd, nullptr);
  EXPECT_NE(functions.Dcmi_Disconnect, nullptr);
}

TEST_F(TamberinPluginTest, NoControllerIsNoMicrosoftIpmiObject) {
  // With no controller on the socket, connect reports the same message as a host with no
  // Microsoft_IPMI instance.
  EXPECT_EQ(functions.Dcmi_Connect(), E_GENERAL_FAILURE);
  ASSERT_EQ(hostLog().size(), 1u);
  EXPECT_EQ(hostLog()[0].level, 100);
  EXPECT_EQ(hostLog()[0].text, "[KCS transport]: \nERROR: connect(): No Microsoft_IPMI object found\n\n");
}

TEST_F(TamberinPluginTest, RequestsReachTheControllerAtTheBmcAddress) {
  // Requests for network function 0x06 get the twelve-byte reply, and every other request gets a
  // five-byte reply.
  serve([](const SocketRequest& got) -> std::optional<std::vector<uint8_t>> {
    if (got.netFn == 0x06) return DEVICE_ID_REPLY;
    return std::vector<uint8_t>{0x00, 0xDC, 0x01, 0x05, 0x02};
  });
  ASSERT_EQ(functions.Dcmi_Connect(), 0);
  request.rsAddr = 0x2C;  // not used in band
  ASSERT_EQ(functions.Dcmi_SendCmd(&request, &response), 0);
  EXPECT_EQ(response.compCode, 0);
  // The completion-code byte is split off, so twelve reply bytes give eleven data bytes.
  ASSERT_EQ(response.dataLength, DEVICE_ID_REPLY.size() - 1);
  EXPECT_EQ(std::vector<uint8_t>(response.data, response.data + response.dataLength),
            std::vector<uint8_t>(DEVICE_ID_REPLY.begin() + 1, DEVICE_ID_REPLY.end()));

  IpmiRequest dcmi = {};
  dcmi.netFun = 0x2C;
  dcmi.cmd = 0x01;
  dcmi.rsLun = 0x02;
  dcmi.data[0] = 0xDC;
  dcmi.data[1] = 0x01;
  dcmi.dataLength = 2;
  ASSERT_EQ(functions.Dcmi_SendCmd(&dcmi, &response), 0);
  // The five-byte reply gives four data bytes after the completion code.
  EXPECT_EQ(response.dataLength, 4u);

  auto requests = controller->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].netFn, 0x06);
  EXPECT_EQ(requests[0].cmd, 0x01);
  // Both requests reach the controller at responder address 0x20, whatever rsAddr the host set.
  EXPECT_EQ(requests[0].rsAddr, 0x20);
  EXPECT_TRUE(requests[0].data.empty());
  EXPECT_EQ(requests[1].netFn, 0x2C);
  EXPECT_EQ(requests[1].lun, 0x02);
  EXPECT_EQ(requests[1].rsAddr, 0x20);
  EXPECT_EQ(requests[1].data, std::vector<uint8_t>({0xDC, 0x01}));
  // Both requests share one connection.
  EXPECT_EQ(controller->connections(), 1);
}

// One lost-reply case: a gtest name, what the controller sends first (nullopt, a hang-up marker or
// an empty reply), and the expected start of the log line.
struct LostReply {
  const char* name;
  std::optional<std::vector<uint8_t>> firstReply;
  const char* logLine;
};
void PrintTo(const LostReply& reply, std::ostream* out) { *out << reply.name; }

class LostReplyTest : public TamberinPluginTest, public ::testing::WithParamInterface<LostReply> {};

TEST_P(LostReplyTest, FailsOnceWithoutRetryAndTheNextRequestWorks) {
  int replies = 0;
  // Only the first request gets the case's reply. Later requests get the twelve-byte reply.
  serve([&replies](const SocketRequest&) -> std::optional<std::vector<uint8_t>> {
    if (replies++ == 0) return GetParam().firstReply;
    return DEVICE_ID_REPLY;
  });
  ASSERT_EQ(functions.Dcmi_Connect(), 0);
  hostLog().clear();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), E_GENERAL_FAILURE);
  // With a 1000 ms timeout, the failure must come back well within three seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(responseUntouched());
  ASSERT_EQ(hostLog().size(), 2u);
  EXPECT_EQ(hostLog()[1].level, 0);
  // The system may know a text for the code, which would follow it in parentheses.
  EXPECT_EQ(hostLog()[1].text.rfind(GetParam().logLine, 0), 0u) << hostLog()[1].text;
  EXPECT_EQ(hostLog()[1].text.substr(hostLog()[1].text.size() - 2), "\n\n");
  // The controller saw the failed request exactly once.
  EXPECT_EQ(controller->requests().size(), 1u) << "the plug-in does not retry";

  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), 0);
  EXPECT_EQ(response.dataLength, DEVICE_ID_REPLY.size() - 1);
  // The lost reply closes the connection, so the next request opens a second one.
  EXPECT_EQ(controller->connections(), 2) << "a fresh connection after the lost reply";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LostReplyTest,
    ::testing::Values(
        LostReply{"Dropped", std::nullopt,
                  "[KCS transport]: ERROR: sendIpmiCmd(): WINAPI IpmiProxy::requestResponse: IWbemServices::ExecMethod "
                  "failed rc: 800705b4"},
        LostReply{"HungUp", FakeControllerSocket::hangUp(),
                  "[KCS transport]: ERROR: sendIpmiCmd(): WINAPI IpmiProxy::requestResponse: IWbemServices::ExecMethod "
                  "failed rc: 80041015"},
        LostReply{"WithoutCompletionCode", std::vector<uint8_t>{},
                  "[KCS transport]: ERROR: sendIpmiCmd(): WINAPI IpmiProxy::requestResponse: IWbemServices::ExecMethod "
                  "failed rc: 80041001"}),
    [](const ::testing::TestParamInfo<LostReply>& info) { return info.param.name; });

TEST_F(TamberinPluginTest, OversizedReplyIsRefusedAndTheLargestOneTaken) {
  // Captured by reference, so changing it later changes the size of the next reply.
  size_t replyBytes = 600;
  serve([&replyBytes](const SocketRequest&) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(replyBytes, 0x00);
  });
  ASSERT_EQ(functions.Dcmi_Connect(), 0);
  hostLog().clear();
  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), E_GENERAL_FAILURE);
  EXPECT_TRUE(responseUntouched());
  ASSERT_EQ(hostLog().size(), 2u);
  EXPECT_EQ(hostLog()[1].text,
            "[KCS transport]: ERROR: sendIpmiCmd(): ResponseData of 600 bytes exceeds the completion code and 491 "
            "data bytes\n\n");

  replyBytes = 492;
  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), 0);
  EXPECT_EQ(response.dataLength, 491u);
  // A refused oversized reply was still read in full, so the connection stays open for the next
  // request.
  EXPECT_EQ(controller->connections(), 1) << "a whole reply keeps the connection";
}

TEST_F(TamberinPluginTest, ReconnectsAfterDisconnect) {
  serve([](const SocketRequest&) -> std::optional<std::vector<uint8_t>> { return DEVICE_ID_REPLY; });
  ASSERT_EQ(functions.Dcmi_Connect(), 0);
  ASSERT_EQ(functions.Dcmi_Disconnect(), 0);
  // After disconnect, no proxy is left, so a send fails until the next connect.
  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), E_GENERAL_FAILURE);
  ASSERT_EQ(functions.Dcmi_Connect(), 0);
  EXPECT_EQ(functions.Dcmi_SendCmd(&request, &response), 0);
  // Reconnecting opens a new connection to the controller.
  EXPECT_EQ(controller->connections(), 2);
}

}  // namespace
