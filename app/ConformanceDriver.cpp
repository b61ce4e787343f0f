/*
 * Runs the conformance test cases in a fixed order against the management controller and prints
 * one verdict line per row of the results table. runConformanceTests owns a ConformanceResults
 * array pre-filled with TEST_SKIPPED. It sets the session privilege before most groups and passes
 * the array to the group drivers and test functions, each of which writes the rows it covers. The
 * run stops after the capability group, without printing the table, when the first capability
 * request does not end in a result code. Several groups decide from dcmiCapabilityCache whether
 * and how they run.
 */
#include "ConformanceDriver.h"

#include <cctype>
#include <ios>

#include "Capabilities.h"
#include "Chassis.h"
#include "CipherSuites.h"
#include "Console.h"
#include "Identity.h"
#include "IpmiRequests.h"
#include "LanConfiguration.h"
#include "Logger.h"
#include "PowerManagement.h"
#include "ResponseChecks.h"
#include "SdrSensors.h"
#include "Sel.h"
#include "SerialOverLan.h"

using TransportPlugin::Logger;

// One title per row, indexed by row number. printConformanceResults pairs titles with results only
// by index, so this order must match the row numbers the tests write and the rows named in
// resultGroupHeaders.
const char* const testCaseTitles[CONFORMANCE_ROW_COUNT] = {
    "Test Case 1    : Get Device Id                               : ",
    "Test Case 2.1  : Supported DCMI Capabilities                 : ",
    "Test Case 2.2  : Minimum Platform Attributes                 : ",
    "Test Case 2.3  : Optional Platform Attributes                : ",
    "Test Case 2.4  : Manageability Access Attributes             : ",
    "Test Case 3    : Get System Guid                             : ",
    "Test Case 4    : Asset Tag Command                           : ",
    "Test Case 5.1  : Get SEL Info                                : ",
    "Test Case 5.2  : Reserve SEL                                 : ",
    "Test Case 5.3.1: Get SEL Entry with Reservation ID           : ",
    "Test Case 5.3.2: Get First SEL Entry without Reservation ID  : ",
    "Test Case 5.3.3: Get Last SEL Entry with Reservation ID      : ",
    "Test Case 5.4  : Clear SEL                                   : ",
    "Test Case 5.5  : Verify SEL                                  : ",
    "Test Case 6    : Temperature Sensor Discovery                : ",
    "Test Case 7    : Get SDR Repository Info                     : ",
    "Test Case 8.1  : Get Chassis Capabilities                    : ",
    "Test Case 8.2  : Chassis System Status                       : ",
    "Test Case 8.3  : Chassis Identify                            : ",
    "Test Case 8.4  : Get ACPI power state                        : ",
    "Test Case 8.5  : Chassis System Power OFF                    : ",
    "Test Case 8.6  : Chassis System Power ON                     : ",
    "Test Case 8.7  : Chassis System Reset                        : ",
    "Test Case 9    : VLAN Support Test                           : ",
    "Test Case 10   : SOL  Support Test                           : ",
    "Test Case 11   : TMODE Support Test                          : ",
    "Test Case 12   : Power Management                            : ",
    "Test Case 13.1 : Lan Configuration Gratutious Arp Check      : ",
    "Test Case 13.2 : Lan Configuration Arp Control Check         : ",
    "Test Case 13.3 : Lan Configuration IP Source Check           : ",
    "Test Case 13.4 : Lan Configuration Access Mode Check         : ",
    "Test Case 13.5 : Multi Session Test                          : ",
    "Test case 13.6 : DHCP Host String Discovery Test             : ",
};

namespace {

// A heading printed just before the title of row beforeRow in the results table.
struct GroupHeader {
  int beforeRow;
  const char* text;
};

// Every header is compared with every row. A beforeRow outside 0 to CONFORMANCE_ROW_COUNT - 1
// never prints, and two entries for the same row both print in table order.
const GroupHeader resultGroupHeaders[] = {
    {ROW_CAPABILITIES_1, "Test Case 2    : Get DCMI Capabilities    \n"},
    {ROW_SEL_INFO, "Test Case 5    : SEL                      \n"},
    {ROW_SEL_ENTRY_WITH_RESERVATION, "Test Case 5.3  : Get SEL Entry \n"},
    {ROW_CHASSIS_CAPABILITIES, "Test Case 8    : Chassis \n"},
    {ROW_LAN_GRATUITOUS_ARP, "Test Case 13   : LAN Tests \n"},
};

// Channel value that runVlanTest reads as "no primary LAN channel".
const uint8_t noSuchChannel = 0xFF;
// The operator's word is upper-cased before the comparison, so "dcmi" and "Dcmi" both match.
const char* const expectedDhcpHostName = "DCMI";
const int dhcpHostNameAttempts = 3;
// More than any host name; a longer word keeps only this much, and the rest of its line is dropped.
const size_t dhcpHostNameMaxLength = 256;

// Result codes of a test; anything else is a rejecting completion code.
bool isResultCode(TestResult result) {
  // A rejecting completion code is stored as the result itself. For example, 0xC1 (193) matches
  // none of -1, 0, 1 or 2, so it counts as a rejection. A completion code of 0 would equal
  // TEST_PASS and count as a result.
  return result == TEST_ABORTED || result == TEST_PASS || result == TEST_FAIL || result == TEST_SKIPPED;
}

// Any other value prints as FAIL, including a completion code stored as a result.
const char* verdictWord(TestResult result) {
  switch (result) {
    case TEST_PASS: return " PASS \n";
    case TEST_ABORTED: return " ABORTED \n";
    case TEST_SKIPPED: return " SKIPPED \n";
    default: return " FAIL \n";
  }
}

// Group headings are logged at the summary level, the same level as the verdict lines.
void header(const char* text) { Logger(LOG_LEVEL_SUMMARY) << text; }

}  // namespace

// Each char is cast to unsigned char before std::toupper, because a negative value other than EOF
// is undefined for it. Bytes above 0x7F are then converted according to the current C locale.
std::string toUpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Gives the operator dhcpHostNameAttempts (3) tries, each reading one word. The first matching
// word passes at once. After three misses, including reads that hit end of input, the test returns
// TEST_FAIL.
int testDhcpHostName() {
  for (int attempt = 0; attempt < dhcpHostNameAttempts; ++attempt) {
    Logger(LOG_LEVEL_SUMMARY) << "\nPlease enter the DHCP Host Name as you see in Packet Capture: ";
    std::string word;
    // At end of input the attempt is a miss.
    if (consoleReadWord(&word, dhcpHostNameMaxLength) && toUpperCase(word) == expectedDhcpHostName) {
      Logger(LOG_LEVEL_SUMMARY) << "SUCCESSFUL Input.";
      return TEST_PASS;
    }
    Logger(LOG_LEVEL_SUMMARY) << "Invalid DHCP Host Name.";
  }
  return TEST_FAIL;
}

void runDcmiCapabilityTests(ConformanceResults& results) {
  header("\n\nTest Case 2.1:  Checking Supported DCMI Capabilities for Platform.\n");
  results[ROW_CAPABILITIES_1] = testCapabilityParameter(1);
  if (!isResultCode(results[ROW_CAPABILITIES_1])) {
    Logger(LOG_LEVEL_ERROR) << "\n\nAborting : Get DCMI Capability Info command not supported, cannot";
    Logger(LOG_LEVEL_ERROR) << "\nproceed to verify capabilities in Table 6-3 of DCMI 1.0 Specification.";
    Logger(LOG_LEVEL_ERROR) << "\n\nFAIL: Management Controller not in compliance with DCMI Specification.";
    return;
  }
  header("\n\nTest Case 2.2:  Checking DCMI Minimum Platform Attributes\n");
  results[ROW_CAPABILITIES_2] = testCapabilityParameter(2);
  header("\n\nTest Case 2.3:  Checking Optional Platform Attributes\n");
  results[ROW_CAPABILITIES_3] = testCapabilityParameter(3);
  header("\n\nTest Case 2.4:  Checking Manageability Access Attributes.\n");
  results[ROW_CAPABILITIES_4] = testCapabilityParameter(4);
  header("\n\nTest Case 2.5:  Checking Supported CipherSuites in Platform.\n");
  discoverCipherSuites();
}

void runAssetTagTest(ConformanceResults& results) {
  if (dcmiCapabilityCache.assetTagSupported()) {
    results[ROW_ASSET_TAG] = testAssetTag();
    return;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tWarning: Asset Tag - Optional Platform Attribute -\n\t\t is NOT supported, proceeding with next test.";
  results[ROW_ASSET_TAG] = TEST_SKIPPED;
}

// The channel comes from the capability cache. noSuchChannel fails the row without sending any
// VLAN request.
void runVlanTest(int inBand, ConformanceResults& results) {
  uint8_t channel = dcmiCapabilityCache.primaryLanChannel();
  if (channel == noSuchChannel) {
    Logger(LOG_LEVEL_ERROR) << "\n\tERROR: VLAN Test failed as Primary LAN Channel number not valid";
    results[ROW_VLAN] = TEST_FAIL;
    return;
  }
  results[ROW_VLAN] = testVlan(channel, inBand);
}

// The serial channel is read from the cache only when TMODE is reported available.
void runTmodeTest(int inBand, ConformanceResults& results) {
  if (dcmiCapabilityCache.serialTmodeAvailable()) {
    results[ROW_TMODE] = testTmode(dcmiCapabilityCache.serialChannel(), inBand);
    return;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tWarning: TMODE is NOT Supported and it is Optional.";
  results[ROW_TMODE] = TEST_SKIPPED;
}

// The test runs only for a controller at BMC_SLAVE_ADDRESS (0x20) on channel 0. For any other
// address or channel, only the error below is logged and the row keeps the caller's value, which
// runConformanceTests pre-fills with TEST_SKIPPED. Example: address 0x20 with channel 0 runs
// testPowerManagement, while address 0x2C with channel 0 runs nothing.
void runPowerManagementTest(ConformanceResults& results, int inBand) {
  if (!dcmiCapabilityCache.powerManagementSupported()) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tWarning: Power Management is NOT Supported and it is Optional.";
    results[ROW_POWER_MANAGEMENT] = TEST_SKIPPED;
    return;
  }
  uint8_t address = dcmiCapabilityCache.powerControllerAddress();
  unsigned channel = dcmiCapabilityCache.powerControllerChannelNumber();
  Logger(LOG_LEVEL_SUMMARY) << "\n\tThe Power Mgmt Controller Address is           :\t0x" << std::hex
                            << static_cast<unsigned>(address);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tThe Power Mgmt Controller Channel num          :\t0x" << std::hex << channel;
  if (address == BMC_SLAVE_ADDRESS && channel == 0) {
    results[ROW_POWER_MANAGEMENT] = testPowerManagement(inBand);
    return;
  }
  Logger(LOG_LEVEL_ERROR) << "\n\tIPMI bridge mechanism required for issuing command to Satelite Controller, and Spec yet "
                             "to be defined for this feature \n\n";
}

// The four LAN configuration checks all use the primary LAN channel from the cache. The
// multi-session and DHCP host name tests run only out of band; in band, their headings still print
// but their rows stay as the caller filled them.
void runLanConfigurationTests(int inBand, ConformanceResults& results) {
  uint8_t channel = dcmiCapabilityCache.primaryLanChannel();
  header("\n\nTest Case 13.1 : Lan Configuration Gratutious Arp Check ");
  results[ROW_LAN_GRATUITOUS_ARP] = testGratuitousArp(channel, inBand);
  header("\n\nTest Case 13.2 : Lan Configuration Arp Control Check ");
  results[ROW_LAN_ARP_RESPONSE] = testArpResponse(channel, inBand);
  header("\n\nTest Case 13.3 : Lan Configuration IP Source Check ");
  results[ROW_LAN_IP_SOURCE] = testIpSource(channel, inBand);
  header("\n\nTest Case 13.4 : Lan Configuration Access Mode Check ");
  results[ROW_LAN_CHANNEL_ACCESS] = testChannelAccess(channel, inBand);
  header("\n\nTest Case 13.5 : Multi Session Test \n");
  if (!inBand) results[ROW_SESSION_INFO] = testSessionInfo();
  header("\n\nTest Case 13.6 : DHCP Host String Discovery Test \n");
  if (!inBand) results[ROW_DHCP_HOST_NAME] = testDhcpHostName();
}

// Walks every row in order, printing any header registered for that row before its title and
// verdict. For example, row 7 (ROW_SEL_INFO) gets the "Test Case 5 : SEL" heading above "Test Case
// 5.1".
void printConformanceResults(const ConformanceResults& results) {
  header("\n\n\n\t\tConformance Test Results.\n\n");
  for (int row = 0; row < CONFORMANCE_ROW_COUNT; ++row) {
    for (const GroupHeader& group : resultGroupHeaders) {
      if (group.beforeRow == row) header(group.text);
    }
    Logger(LOG_LEVEL_SUMMARY) << testCaseTitles[row] << verdictWord(results[row]);
  }
}

// Most groups set the privilege they need themselves rather than relying on the level the previous
// group left. In band, setSessionPrivilegeLevel returns at once. Its status is not checked here,
// so a group runs even when the privilege change failed.
void runConformanceTests(UserConfig* configuration, int choice) {
  ConformanceResults results;
  // Pre-filling with TEST_SKIPPED makes every row that no test writes print as SKIPPED. Examples
  // are an unsupported optional feature and the out-of-band-only LAN tests run in band.
  results.fill(TEST_SKIPPED);
  // Only menu choice 2 means in band; choice 1 and any other value run out of band.
  const int inBand = choice == 2 ? 1 : 0;

  header("\nTest Case 1:  Checking Get Device ID from Management Controller.\n");
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  // testGetDeviceId writes its verdict straight into its row. testMacAddress writes no row.
  testGetDeviceId(results[ROW_DEVICE_ID]);
  testMacAddress(inBand);

  header("\n\nTest Case 2:  Checking DCMI Capabilities for Parameter Data.\n");
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  runDcmiCapabilityTests(results);
  // A controller that rejects the first capability request is no DCMI controller.
  if (!isResultCode(results[ROW_CAPABILITIES_1])) return;
  // Reached only when capability parameter 1 ended in a result code. The early return above skips
  // the results table entirely.
  printCapabilitiesSummary();

  header("\n\nTest Case 3:  Checking Get System GUID from Management Controller.\n");
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  testGetSystemGuid(results);

  header("\n\nTest Case 4: Checking Asset Tag from UUT.\n");
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  runAssetTagTest(results);

  header("\n\nTest Case 5: Checking SEL support Commands \n");
  // No privilege level is set here before the SEL tests, and the in-band flag is passed as a bool.
  testSel(configuration, results, inBand != 0);

  header("\n\nTest Case 6:  DCMI supported Temperature Sensor Discovery.\n");
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  testTemperatureSensors(results);

  header("\n\nTest Case 7: Checking SDR Repository Info \n");
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  testSdrRepositoryInfo(results);

  // No heading or privilege change is issued here for the chassis group.
  testChassis(inBand, results, configuration);

  header("\n\nTest Case 9:  Check VLANID \n");
  runVlanTest(inBand, results);

  header("\n\nTest Case 10:  Checking Get Serial Over Lan Configuration\n\t\t from Management Controller.\n");
  results[ROW_SOL] = testSol(dcmiCapabilityCache.primaryLanChannel(), inBand);

  header("\n\nTest Case 11:  Checking Get Serial/Modem Configuration for TMode\n\t\t   from Management Controller.\n");
  runTmodeTest(inBand, results);

  header("\n\nTest Case 12:  Get DCMI Discovery for Power Management Controller Info.\n");
  runPowerManagementTest(results, inBand);

  header("\n\nTest Case 13:  LAN Configuration Check Tests \n");
  runLanConfigurationTests(inBand, results);

  printConformanceResults(results);
}
