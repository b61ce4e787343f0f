// The in-band plug-in's entry-point bodies over the fake layer: what each answers and logs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeWmi.h"
#include "HostSide.h"
#include "KcsTransportPlugin.h"
#include "RemoteLogger.h"

namespace {

class KcsTransportPluginTest : public ::testing::Test, public HostRecords {
 protected:
  void SetUp() override {
    // The fake is reset before initialize, so the plug-in starts against clean state.
    resetFakeWmi();
    // The host callback table holds only the line recorder, which collects what the plug-in
    // reports to the host.
    PluginCallbacks callbacks = {recordLine};
    ASSERT_EQ(plugin().initialize(&callbacks), 0);
    // Cleared so each test sees only its own lines, not the initialization line.
    hostLog().clear();
  }
  void TearDown() override {
    // Disconnect, then release the singleton, so the next test's instance() builds a fresh plug-in
    // and every fake object is already gone when the count is checked.
    plugin().disconnect();
    KcsTransportPlugin::releaseInstance();
    EXPECT_EQ(liveFakeObjects(), 0);
  }

  static KcsTransportPlugin& plugin() { return KcsTransportPlugin::instance(); }

};

TEST_F(KcsTransportPluginTest, InitializeSetsThePrefixAndRefusesANullRecord) {
  // A null callback table is refused with the general failure code.
  EXPECT_EQ(plugin().initialize(nullptr), E_GENERAL_FAILURE);
  PluginCallbacks callbacks = {recordLine};
  EXPECT_EQ(plugin().initialize(&callbacks), 0);
  ASSERT_EQ(hostLog().size(), 1u);
  // Level 100 is the level the plug-in uses for its trace lines to the host, as the later tests
  // show.
  EXPECT_EQ(hostLog()[0].level, 100);
  EXPECT_EQ(hostLog()[0].text, "[KCS transport]: Successful plugin initialization.\n");
}

TEST_F(KcsTransportPluginTest, NullRecordOnAFreshLibrarySetsNothing) {
  // These two statics are cleared so the library looks freshly loaded, with nowhere to send lines.
  TransportPlugin::remoteLogCallback = nullptr;
  TransportPlugin::remoteLogPrefix.clear();
  EXPECT_EQ(plugin().initialize(nullptr), E_GENERAL_FAILURE);
  EXPECT_TRUE(TransportPlugin::remoteLogPrefix.empty());
  // With no callback stored, configure still answers, but none of its lines reaches the host.
  EXPECT_EQ(plugin().configure("lun", "0"), E_UNKNOWN_CONFIG_PARAMETER);
  EXPECT_TRUE(hostLog().empty()) << "later lines go nowhere";
}

TEST_F(KcsTransportPluginTest, ConfigureRefusesEveryNameAfterTwoLines) {
  EXPECT_EQ(plugin().configure("timeout", "5"), E_UNKNOWN_CONFIG_PARAMETER);
  EXPECT_EQ(plugin().configure(nullptr, nullptr), E_UNKNOWN_CONFIG_PARAMETER);
  // Each configure call writes two lines: the name and value at level 100, then the refusal at
  // level 5.
  ASSERT_EQ(hostLog().size(), 4u);
  EXPECT_EQ(hostLog()[0].level, 100);
  EXPECT_EQ(hostLog()[0].text, "[KCS transport]: Configure: timeout = 5\n");
  EXPECT_EQ(hostLog()[1].level, 5);
  EXPECT_EQ(hostLog()[1].text, "[KCS transport]: Configure: Unknown configuration parameter:timeout\n");
  // Null name and value are printed as empty strings.
  EXPECT_EQ(hostLog()[2].text, "[KCS transport]: Configure:  = \n");
  EXPECT_EQ(hostLog()[3].text, "[KCS transport]: Configure: Unknown configuration parameter:\n");
}

// The trace of a secret names it and leaves its value out, as the RMCP+ plug-in's "Using KG: ".
TEST_F(KcsTransportPluginTest, ConfigureTraceLeavesSecretValuesOut) {
  const char* const secret = "Kx9-inband-secret";
  // Matching ignores case for these two names: every spelling logs an empty value and still
  // refuses the name.
  for (const char* name : {"password", "PASSWORD", "Password", "bmckey", "bmcKey"}) {
    hostLog().clear();
    EXPECT_EQ(plugin().configure(name, secret), E_UNKNOWN_CONFIG_PARAMETER) << name;
    ASSERT_EQ(hostLog().size(), 2u) << name;
    EXPECT_EQ(hostLog()[0].level, 100);
    EXPECT_EQ(hostLog()[0].text, std::string("[KCS transport]: Configure: ") + name + " = \n");
    EXPECT_EQ(hostLog()[1].text, std::string("[KCS transport]: Configure: Unknown configuration parameter:") + name + "\n");
  }
  // Only those names: a longer name or another option still shows its value.
  hostLog().clear();
  // Only an exact match is hidden. "passwords" and other names still log their values.
  EXPECT_EQ(plugin().configure("passwords", "shown"), E_UNKNOWN_CONFIG_PARAMETER);
  EXPECT_EQ(plugin().configure("username", "admin"), E_UNKNOWN_CONFIG_PARAMETER);
  ASSERT_EQ(hostLog().size(), 4u);
  EXPECT_EQ(hostLog()[0].text, "[KCS transport]: Configure: passwords = shown\n");
  EXPECT_EQ(hostLog()[2].text, "[KCS transport]: Configure: username = admin\n");
}

TEST_F(KcsTransportPluginTest, SecondConnectKeepsTheProxy) {
  EXPECT_EQ(plugin().connect(), 0);
  EXPECT_EQ(plugin().connect(), 0);
  // A second connect while already connected builds no new proxy, so only one locator is created.
  EXPECT_EQ(fakeWmi().locatorsCreated, 1);
  EXPECT_EQ(plugin().disconnect(), 0);
  EXPECT_EQ(plugin().connect(), 0);
  // After disconnect, the next connect builds a new proxy.
  EXPECT_EQ(fakeWmi().locatorsCreated, 2);
}

TEST_F(KcsTransportPluginTest, DisconnectWithoutConnectionSucceeds) { EXPECT_EQ(plugin().disconnect(), 0); }

TEST_F(KcsTransportPluginTest, ConnectFailureIsLoggedAt100) {
  fakeWmi().instancePresent = false;
  EXPECT_EQ(plugin().connect(), E_GENERAL_FAILURE);
  ASSERT_EQ(hostLog().size(), 1u);
  EXPECT_EQ(hostLog()[0].level, 100);
  // A connect failure is reported at the trace level, with a leading newline and a blank line
  // after the message.
  EXPECT_EQ(hostLog()[0].text, "[KCS transport]: \nERROR: connect(): No Microsoft_IPMI object found\n\n");
  // The failed connect leaves no proxy behind, so a send still fails.
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), E_GENERAL_FAILURE) << "no proxy was kept";
}

TEST_F(KcsTransportPluginTest, SendBeforeConnectLogsTheRequestAndFails) {
  request.netFun = 0x2C;
  request.rsAddr = 0x2C;
  request.dataLength = 1;
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), E_GENERAL_FAILURE);
  // The host's response record must keep its fill bytes when a send fails.
  EXPECT_TRUE(responseUntouched());
  ASSERT_EQ(hostLog().size(), 1u);
  // The request line is written before the missing connection is noticed.
  EXPECT_EQ(hostLog()[0].text,
            "[KCS transport]: Dcmi_SendCmd(): Request to be sent: netFun=0x2c, cmd=0x01, data length=1, "
            "rsAddr=0x2c, rsLun=0x00\n");
  EXPECT_EQ(plugin().sendIpmiCmd(nullptr, &response), E_GENERAL_FAILURE);
  EXPECT_EQ(plugin().sendIpmiCmd(&request, nullptr), E_GENERAL_FAILURE);
  // Null request or response pointers are rejected before anything is logged.
  EXPECT_EQ(hostLog().size(), 1u) << "null records are refused before the log line";
}

TEST_F(KcsTransportPluginTest, CompletionCodeIsDataForTheHost) {
  ASSERT_EQ(plugin().connect(), 0);
  hostLog().clear();
  fakeWmi().completionCode = CComVariant(static_cast<uint8_t>(0xC1));
  fakeWmi().setResponseData({0xC1, 0x07});
  // A nonzero completion code is still a successful send, because the code goes to the host as
  // data.
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), 0);
  EXPECT_EQ(response.compCode, 0xC1);
  EXPECT_EQ(response.dataLength, 1u);
  EXPECT_EQ(response.data[0], 0x07);
  ASSERT_EQ(hostLog().size(), 2u);
  EXPECT_EQ(hostLog()[1].level, 100);
  EXPECT_EQ(hostLog()[1].text, "[KCS transport]: Dcmi_SendCmd(): Received response: compCode=0xc1, data length=1\n");
}

TEST_F(KcsTransportPluginTest, OnlyTheCompletionCodeGivesNoData) {
  ASSERT_EQ(plugin().connect(), 0);
  fakeWmi().setResponseData({0x00});
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), 0);
  EXPECT_EQ(response.compCode, 0);
  EXPECT_EQ(response.dataLength, 0u);
}

TEST_F(KcsTransportPluginTest, ResponseDataFillsTheWholeRecordAndNoMore) {
  ASSERT_EQ(plugin().connect(), 0);
  std::vector<uint8_t> bytes(492, 0x33);
  bytes[0] = 0;
  fakeWmi().setResponseData(bytes);
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), 0);
  EXPECT_EQ(response.dataLength, 491u);
  EXPECT_EQ(response.data[490], 0x33);

  // Refills the response record so responseUntouched can detect any write by the refused send.
  std::memset(&response, UNWRITTEN, sizeof(response));
  hostLog().clear();
  fakeWmi().setResponseData(std::vector<uint8_t>(493, 0x33));
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), E_GENERAL_FAILURE);
  EXPECT_TRUE(responseUntouched());
  ASSERT_EQ(hostLog().size(), 2u);
  // Send errors are logged at level 0, unlike connect errors.
  EXPECT_EQ(hostLog()[1].level, 0);
  EXPECT_EQ(hostLog()[1].text,
            "[KCS transport]: ERROR: sendIpmiCmd(): ResponseData of 493 bytes exceeds the completion code and 491 "
            "data bytes\n\n");
}

TEST_F(KcsTransportPluginTest, AtMost490RequestBytesAreSent) {
  ASSERT_EQ(plugin().connect(), 0);
  hostLog().clear();
  // The data length is above the 490 bytes the plug-in sends.
  request.dataLength = 600;
  std::memset(request.data, 0x44, sizeof(request.data));
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), 0);
  // Only the first 490 bytes are sent, and RequestDataSize agrees with them.
  EXPECT_EQ(fakeWmi().lastRequestData(), std::vector<uint8_t>(490, 0x44));
  EXPECT_EQ(fakeWmi().lastInParams.at(L"RequestDataSize").lVal, 490);
  // The request line logs the length the host asked for, not the length sent.
  EXPECT_NE(hostLog().at(0).text.find("data length=600,"), std::string::npos);
}

TEST_F(KcsTransportPluginTest, FailedRequestIsLoggedAt0AndTheNextOneWorks) {
  ASSERT_EQ(plugin().connect(), 0);
  hostLog().clear();
  fakeWmi().failAt = WmiStep::ExecMethod;
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), E_GENERAL_FAILURE);
  EXPECT_TRUE(responseUntouched());
  ASSERT_EQ(hostLog().size(), 2u);
  EXPECT_EQ(hostLog()[1].level, 0);
  EXPECT_EQ(hostLog()[1].text,
            "[KCS transport]: ERROR: sendIpmiCmd(): WINAPI IpmiProxy::requestResponse: IWbemServices::ExecMethod "
            "failed rc: 80041001\n\n");
  fakeWmi().failAt = WmiStep::None;
  // A failed ExecMethod leaves the proxy usable for the next request.
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), 0);
}

TEST_F(KcsTransportPluginTest, ErrorOfTheHolderClassesIsSilent) {
  ASSERT_EQ(plugin().connect(), 0);
  hostLog().clear();
  // With ResponseData cleared, the holder class refuses it, and the plug-in fails without writing
  // an error line.
  fakeWmi().responseData.Clear();
  EXPECT_EQ(plugin().sendIpmiCmd(&request, &response), E_GENERAL_FAILURE);
  EXPECT_TRUE(responseUntouched());
  EXPECT_EQ(hostLog().size(), 1u) << "only the request line";
}

}  // namespace
