/*
 * Tests the conformance driver on the fake transport. It covers the width of the result titles,
 * the wording and group headers of the results table, and the capability bits that decide whether
 * each optional test runs, is skipped or fails. It also covers upper-casing, full in-band and
 * out-of-band runs, and the DHCP host-name prompt read from a piped standard input. The tests
 * share the DriverTest fixture's events list, which holds both log lines and transport calls, and
 * the global dcmiCapabilityCache. Loops over several cases rerun SetUp so each case starts clean.
 */
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Capabilities.h"
#include "ConformanceDriver.h"
#include "DriverTransport.h"
#include "Identity.h"
#include "LanConfiguration.h"
#include "PowerManagement.h"
#include "RequestPath.h"
#include "SerialOverLan.h"

namespace {

typedef std::vector<std::pair<int, std::string>> Messages;

// Configuration text that sets every timeout and check interval to zero, so a whole run never
// waits.
const char* const noWaits =
    "[TimeOutValues]\n"
    "TimeOutLedBlink=0\nTimeOutPwrOn=0\nTimeOutPwrOff=0\nAcpiOffCheckInterval=0\n"
    "AcpiOnCheckInterval=0\nTimeOutSELReserve=0\nTimeOutSELGet=0\nTimeOutSELClear=0\n";

// True when any logged message matches both the level and the exact text.
bool logged(int level, const std::string& text) {
  for (const auto& message : logMessages()) {
    if (message.first == level && message.second == text) return true;
  }
  return false;
}

// Standard input becomes a pipe holding text, closed after it.
void feedStandardInput(const std::string& text) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  close(fds[0]);
}

TEST_F(DriverTest, ResultTitlesAreOneWidth) {
  for (const char* title : testCaseTitles) {
    SCOPED_TRACE(title);
    // Every title is 63 characters and ends in ": ", so the verdict words line up in one column.
    EXPECT_EQ(std::strlen(title), 63u);
    EXPECT_EQ(std::string(title).substr(61), ": ");
  }
}

TEST_F(DriverTest, ResultsTableVerdictsAndGroupHeaders) {
  // Zero is PASS, 1 is FAIL, 2 is SKIPPED and -1 is ABORTED. The other values, 3, 0xC1 and -2, all
  // print as FAIL.
  const TestResult values[] = {0, 1, 2, -1, 3, 0xC1, -2};
  const char* const words[] = {" PASS \n", " FAIL \n", " SKIPPED \n", " ABORTED \n", " FAIL \n", " FAIL \n", " FAIL \n"};
  // Each group header is printed just before the row it is paired with.
  const std::pair<int, const char*> groups[] = {{1, "Test Case 2    : Get DCMI Capabilities    \n"},
                                                {7, "Test Case 5    : SEL                      \n"},
                                                {9, "Test Case 5.3  : Get SEL Entry \n"},
                                                {16, "Test Case 8    : Chassis \n"},
                                                {27, "Test Case 13   : LAN Tests \n"}};
  ConformanceResults results;
  Messages expected = {{10, "\n\n\n\t\tConformance Test Results.\n\n"}};
  for (int row = 0; row < CONFORMANCE_ROW_COUNT; ++row) {
    for (const auto& group : groups) {
      if (group.first == row) expected.emplace_back(10, group.second);
    }
    results[row] = values[row % 7];
    expected.emplace_back(10, std::string(testCaseTitles[row]) + words[row % 7]);
  }
  printConformanceResults(results);
  EXPECT_EQ(logMessages(), expected);
}

// One optional test's gate. prepare sets capability bytes; run is the driver's entry point for
// that test, and row is the result row it fills.
struct GateCase {
  const char* name;
  void (*prepare)();
  void (*run)(ConformanceResults&);
  int row;
  TestResult rowBefore;
  // This is called after prepare but before run, so it can call the test function directly for the
  // expected value.
  TestResult (*expectedRow)();  // what the row should hold afterwards
  // These must appear in this order, though other events may come between them.
  Messages driverLines;         // the driver's own lines, in order
  // None of these may be logged anywhere in the run.
  Messages absentLines;
};

const std::pair<int, std::string> assetWarning = {
    10, "\n\tWarning: Asset Tag - Optional Platform Attribute -\n\t\t is NOT supported, proceeding with next test."};
const std::pair<int, std::string> vlanError = {
    0, "\n\tERROR: VLAN Test failed as Primary LAN Channel number not valid"};
const std::pair<int, std::string> tmodeWarning = {10, "\n\tWarning: TMODE is NOT Supported and it is Optional."};
const std::pair<int, std::string> powerWarning = {
    10, "\n\tWarning: Power Management is NOT Supported and it is Optional."};
const std::pair<int, std::string> bridgeLine = {
    0,
    "\n\tIPMI bridge mechanism required for issuing command to Satelite Controller, and Spec yet to be defined for "
    "this feature \n\n"};
const char* const powerAddress = "\n\tThe Power Mgmt Controller Address is           :\t0x";
const char* const powerChannel = "\n\tThe Power Mgmt Controller Channel num          :\t0x";

// These wrappers give each expected value the TestResult() signature that expectedRow needs.
TestResult skipped() { return TEST_SKIPPED; }
TestResult failed() { return TEST_FAIL; }
TestResult assetTagResult() { return testAssetTag(); }
TestResult vlanOnChannel1() { return testVlan(1, 0); }
TestResult tmodeOnChannel2() { return testTmode(2, 0); }
TestResult powerManagementResult() { return testPowerManagement(0); }

void runPower(ConformanceResults& results) { runPowerManagementTest(results, 0); }
void runVlan(ConformanceResults& results) { runVlanTest(0, results); }
void runTmode(ConformanceResults& results) { runTmodeTest(0, results); }

// Sets the power-management supported bit plus the controller's address and channel byte. The
// channel comes from the high nibble: 0x1F gives 1, 0xF0 gives f, and 0x0F gives 0.
void withPowerController(uint8_t address, uint8_t channelByte) {
  dcmiCapabilityCache.supportedCapabilities[1] = 0x01;
  dcmiCapabilityCache.optionalAttributes[0] = address;
  dcmiCapabilityCache.optionalAttributes[1] = channelByte;
}

// Asset tag is bit 0x04 of mandatoryAttributes[2], and 0xFB clears only that bit. 0xFF as the
// primary LAN channel fails VLAN. Power runs only for address 0x20 on channel 0; any other address
// or channel logs the bridge line and is skipped.
const GateCase gateCases[] = {
    {"asset tag supported", [] { dcmiCapabilityCache.mandatoryAttributes[2] = 0x04; }, runAssetTagTest, 6, 1,
     assetTagResult, {}, {assetWarning}},
    {"asset tag not supported", [] { dcmiCapabilityCache.mandatoryAttributes[2] = 0xFB; }, runAssetTagTest, 6, 1,
     skipped, {assetWarning}, {}},
    {"no primary LAN channel", [] { dcmiCapabilityCache.manageabilityAccessAttributes[0] = 0xFF; }, runVlan, 23, 2,
     failed, {vlanError}, {}},
    {"primary LAN channel 1", [] { dcmiCapabilityCache.manageabilityAccessAttributes[0] = 0x01; }, runVlan, 23, 2,
     vlanOnChannel1, {}, {vlanError}},
    {"terminal mode supported",
     [] {
       // Terminal mode needs bit 0x02 here, and it runs on the channel set in
       // manageabilityAccessAttributes[2], which is 2.
       dcmiCapabilityCache.supportedCapabilities[2] = 0x02;
       dcmiCapabilityCache.manageabilityAccessAttributes[2] = 0x02;
     },
     runTmode, 25, 1, tmodeOnChannel2, {}, {tmodeWarning}},
    {"terminal mode not supported", [] { dcmiCapabilityCache.supportedCapabilities[2] = 0xFD; }, runTmode, 25, 1,
     skipped, {tmodeWarning}, {}},
    {"power management not supported", [] { dcmiCapabilityCache.supportedCapabilities[1] = 0xFE; }, runPower, 26, 1,
     skipped, {powerWarning}, {}},
    {"power controller is the BMC", [] { withPowerController(0x20, 0x0F); }, runPower, 26, 2, powerManagementResult,
     {{10, std::string(powerAddress) + "20"}, {10, std::string(powerChannel) + "0"}}, {bridgeLine, powerWarning}},
    {"power controller elsewhere", [] { withPowerController(0x0A, 0x00); }, runPower, 26, 2, skipped,
     {{10, std::string(powerAddress) + "a"}, {10, std::string(powerChannel) + "0"}, bridgeLine}, {}},
    {"power controller on channel 1", [] { withPowerController(0x20, 0x1F); }, runPower, 26, 2, skipped,
     {{10, std::string(powerAddress) + "20"}, {10, std::string(powerChannel) + "1"}, bridgeLine}, {}},
    {"power controller on channel 15", [] { withPowerController(0x2C, 0xF0); }, runPower, 26, 2, skipped,
     {{10, std::string(powerAddress) + "2c"}, {10, std::string(powerChannel) + "f"}, bridgeLine}, {}},
};

TEST_F(DriverTest, OptionalTestGates) {
  for (const GateCase& c : gateCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.prepare();
    // The events from this direct call are cleared next, so they cannot satisfy driverLines.
    TestResult expected = c.expectedRow();
    events.clear();
    ConformanceResults results;
    // Every other row is SKIPPED, and the gated row starts at rowBefore.
    results.fill(TEST_SKIPPED);
    results[c.row] = c.rowBefore;
    c.run(results);
    EXPECT_EQ(results[c.row], expected);
    size_t at = 0;
    for (const auto& line : c.driverLines) {
      bool found = false;
      // at stays past each match, so the next expected line is searched for only after it, which
      // enforces the order.
      for (; at < events.size() && !found; ++at) {
        found = events[at].isLog && events[at].level == line.first && events[at].text == line.second;
      }
      EXPECT_TRUE(found) << line.second;
    }
    for (const auto& line : c.absentLines) EXPECT_FALSE(logged(line.first, line.second)) << line.second;
  }
}

TEST_F(DriverTest, UpperCase) {
  // Only ASCII letters change; the byte 0xE9 passes through unchanged.
  EXPECT_EQ(toUpperCase("Dcmi-x 1\xe9"), "DCMI-X 1\xe9");
  EXPECT_EQ(toUpperCase(""), "");
}

const char* const dhcpPrompt = "\nPlease enter the DHCP Host Name as you see in Packet Capture: ";

// Rows 31 and 32 stay SKIPPED in band, no privilege request is sent, nothing is read.
TEST_F(DriverTest, InBandRun) {
  UserConfig configuration;
  std::istringstream file(noWaits);
  readUserConfig(file, &configuration);
  currentTransport = &fakeFunctions;
  runConformanceTests(&configuration, 2);

  // A call starting with "send 06/3b" would be a privilege request; none may start that way in
  // band.
  for (const std::string& call : calls()) EXPECT_NE(call.rfind("send 06/3b", 0), 0u) << call;
  EXPECT_NE(eventIndex("\n\nTest Case 13.5 : Multi Session Test \n"), std::string::npos);
  EXPECT_NE(eventIndex("\n\nTest Case 13.6 : DHCP Host String Discovery Test \n"), std::string::npos);
  EXPECT_FALSE(logged(10, dhcpPrompt));
  EXPECT_TRUE(logged(10, std::string(testCaseTitles[31]) + " SKIPPED \n"));
  EXPECT_TRUE(logged(10, std::string(testCaseTitles[32]) + " SKIPPED \n"));
}

// Every header of the driver, byte for byte, at the summary level and in the order of the set
// (an in-band run, which prints them all and reads nothing).
TEST_F(DriverTest, EveryHeaderInOrder) {
  const char* const headers[] = {
      "\nTest Case 1:  Checking Get Device ID from Management Controller.\n",
      "\n\nTest Case 2:  Checking DCMI Capabilities for Parameter Data.\n",
      "\n\nTest Case 2.1:  Checking Supported DCMI Capabilities for Platform.\n",
      "\n\nTest Case 2.2:  Checking DCMI Minimum Platform Attributes\n",
      "\n\nTest Case 2.3:  Checking Optional Platform Attributes\n",
      "\n\nTest Case 2.4:  Checking Manageability Access Attributes.\n",
      "\n\nTest Case 2.5:  Checking Supported CipherSuites in Platform.\n",
      "\n\nTest Case 3:  Checking Get System GUID from Management Controller.\n",
      "\n\nTest Case 4: Checking Asset Tag from UUT.\n",
      "\n\nTest Case 5: Checking SEL support Commands \n",
      "\n\nTest Case 6:  DCMI supported Temperature Sensor Discovery.\n",
      "\n\nTest Case 7: Checking SDR Repository Info \n",
      "\n\nTest Case 9:  Check VLANID \n",
      "\n\nTest Case 10:  Checking Get Serial Over Lan Configuration\n\t\t from Management Controller.\n",
      "\n\nTest Case 11:  Checking Get Serial/Modem Configuration for TMode\n\t\t   from Management Controller.\n",
      "\n\nTest Case 12:  Get DCMI Discovery for Power Management Controller Info.\n",
      "\n\nTest Case 13:  LAN Configuration Check Tests \n",
      "\n\nTest Case 13.1 : Lan Configuration Gratutious Arp Check ",
      "\n\nTest Case 13.2 : Lan Configuration Arp Control Check ",
      "\n\nTest Case 13.3 : Lan Configuration IP Source Check ",
      "\n\nTest Case 13.4 : Lan Configuration Access Mode Check ",
      "\n\nTest Case 13.5 : Multi Session Test \n",
      "\n\nTest Case 13.6 : DHCP Host String Discovery Test \n",
      "\n\n\n\t\tConformance Test Results.\n\n",
  };
  UserConfig configuration;
  std::istringstream file(noWaits);
  readUserConfig(file, &configuration);
  currentTransport = &fakeFunctions;
  runConformanceTests(&configuration, 2);

  size_t from = 0;
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    // Searching from just past the last match makes the headers count only in the listed order.
    size_t at = eventIndex(header, from);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(events[at].level, 10);
    from = at + 1;
  }
}

// The only test that reads standard input: the host-name prompt, then a whole run out of band
// with the input at its end.
TEST_F(DriverTest, DhcpHostNameAndOutOfBandRun) {
  // The attempts read the input word by word. dcmi and Dcmi each pass at once. DCM and DCMIX miss
  // before DCMI passes. xDCMI, DC and MI all miss, so that call returns 1. The last call finds no
  // input left and also misses three times.
  feedStandardInput("dcmi\nDcmi\nDCM DCMIX DCMI\nxDCMI DC MI\n");
  const struct {
    int expected;
    int prompts;
    int misses;
  } attempts[] = {{0, 1, 0}, {0, 1, 0}, {0, 3, 2}, {1, 3, 3}, {1, 3, 3}};
  for (const auto& attempt : attempts) {
    events.clear();
    EXPECT_EQ(testDhcpHostName(), attempt.expected);
    Messages expected;
    for (int i = 0; i < attempt.prompts; ++i) {
      expected.emplace_back(10, dhcpPrompt);
      expected.emplace_back(10, i < attempt.misses ? "Invalid DHCP Host Name." : "SUCCESSFUL Input.");
    }
    EXPECT_EQ(logMessages(), expected);
  }

  events.clear();
  UserConfig configuration;
  std::istringstream file(noWaits);
  readUserConfig(file, &configuration);
  currentTransport = &fakeFunctions;
  runConformanceTests(&configuration, 1);

  // The driver's privilege changes: the first request after each of these headers.
  const std::pair<const char*, const char*> privileges[] = {
      {"\nTest Case 1:  Checking Get Device ID from Management Controller.\n", "send 06/3b 02"},
      {"\n\nTest Case 2:  Checking DCMI Capabilities for Parameter Data.\n", "send 06/3b 02"},
      {"\n\nTest Case 3:  Checking Get System GUID from Management Controller.\n", "send 06/3b 02"},
      {"\n\nTest Case 4: Checking Asset Tag from UUT.\n", "send 06/3b 02"},
      {"\n\nTest Case 6:  DCMI supported Temperature Sensor Discovery.\n", "send 06/3b 03"},
      {"\n\nTest Case 7: Checking SDR Repository Info \n", "send 06/3b 03"},
  };
  size_t from = 0;
  // Each check expects privilege byte 02 before test cases 1 to 4 and 03 before test cases 6 and
  // 7.
  for (const auto& [header, request] : privileges) {
    SCOPED_TRACE(header);
    size_t at = eventIndex(header, from);
    ASSERT_NE(at, std::string::npos);
    size_t next = at + 1;
    while (next < events.size() && events[next].isLog) ++next;
    ASSERT_LT(next, events.size());
    EXPECT_EQ(events[next].text, request);
    from = at;
  }
  // Standard input is already at its end by this point, and row 32 ends as FAIL.
  EXPECT_TRUE(logged(10, std::string(testCaseTitles[32]) + " FAIL \n"));
  size_t tableAt = eventIndex("\n\n\n\t\tConformance Test Results.\n\n");
  ASSERT_NE(tableAt, std::string::npos);
  // The table heading, five group headers and 33 rows are the last events, so nothing is logged or
  // sent after the table.
  EXPECT_EQ(events.size() - tableAt, 1u + 5u + 33u);
  std::vector<std::string> sent = calls();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "disconnect"), 0);  // left to closeInterface
}

}  // namespace
