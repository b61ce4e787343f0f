// Tests 9, 10, 11, 13.1 to 13.5 and the MAC print through the real program: Veltrane with its
// plug-ins against bmcsim, over RMCP+ and in band, one controller scenario per case.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

// The password handed to the runner for both bmcsim and the program.
const char* const PASSWORD = "lan-c0nf-pw";

// Row indices in the printed results table, as read by verdictOf. Rows 20 to 22 and 32 belong to
// other tests.
enum Row { VLAN = 23, SOL = 24, TMODE = 25, GRATUITOUS_ARP = 27, ARP_RESPONSE = 28, IP_SOURCE = 29,
           CHANNEL_ACCESS = 30, SESSION_INFO = 31 };
// Every case checks all of these rows, and any row not named in its verdicts must show PASS.
const int OWN_ROWS[] = {VLAN, SOL, TMODE, GRATUITOUS_ARP, ARP_RESPONSE, IP_SOURCE, CHANNEL_ACCESS, SESSION_INFO};


// What the default bmcsim controller's MAC address prints as.
const char* const DEFAULT_MAC_LINE = "\n\tMAC Address of Platform  (Hex) :\t0x21a2b3c4d5e";
const char* const ARP_LENGTH_LINE =
    "\n\tResponse data length for ARP Control parameter of Get LAN Config command-\n\t does not comply with IPMI Spec";
const char* const GRATUITOUS_OFF = "\n\tGratuitous ARP is disabled, Platform compliant with DCMI spec ";
const char* const GRATUITOUS_ON = "\n\tGratuitous ARP is enabled in Platform, not compliant with DCMI spec";
const char* const RESPONSE_ON = "\n\tBMC generated ARP response is enabled in Platform,\n\t\t compliant with DCMI spec";
const char* const RESPONSE_OFF = "\n\tBMC Generated ARP response is disabled,\n\t\t Platform not compliant with DCMI spec";

// The program's run result together with bmcsim's log of the requests it received.
struct Outcome {
  e2e::RunResult result;
  std::string simLog;
};

class LanEndToEnd : public ::testing::Test {
 protected:
  // Menu choice 1 over RMCP+ (bmcsim on a loopback address) or 2 in band (its socket).
  Outcome run(const std::string& scenarioFields, bool inBand = false, const std::string& screen = "summary") {
    e2e::SimRunSpec spec;
    spec.way = inBand ? e2e::Way::InBand : e2e::Way::OutOfBand;
    // The fields are wrapped into one JSON object, so an empty string gives "{}", the default
    // controller.
    spec.scenario = "{" + scenarioFields + "}";
    spec.screen = screen;
    spec.password = PASSWORD;
    // Only the out-of-band run is fed a line on standard input; the in-band run gets none.
    spec.input = inBand ? "" : "DCMI\n";
    // The run uses one endpoint only.
    spec.bothEndpoints = false;
    // 2000 ms lets a missing answer end as a failure rather than hang the run.
    spec.receiveTimeoutMs = 2000;
    e2e::SimRunOutcome outcome = runner.run(spec);
    // Every run must reach the results table. If it does not, the whole output is printed to show
    // where it stopped.
    EXPECT_NE(outcome.result.out.find(e2e::kResultsTableHeading), std::string::npos) << outcome.result.out;
    return {outcome.result, outcome.simLog};
  }

  // Runs bmcsim and the program for each spec passed to run.
  e2e::SimRunner runner;
};

struct Case {
  const char* name;
  const char* scenario;                    // fields of the bmcsim scenario besides "log"
  std::map<int, const char*> verdicts;     // own rows whose verdict is not PASS
  // Substrings that must appear in the program's output; newlines and tabs must match exactly.
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
  // Checked against the simulator's log, so they prove which requests were actually sent.
  std::vector<std::string> simLogHas;      // request lines of bmcsim's log
  std::vector<std::string> simLogLacks;
  bool inBand = false;
  // "details" is needed for lines logged at the details level, such as the VLAN state.
  const char* screen = "summary";
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Builds a bmcsim reply rule for Get LAN Config (netFn 0c, cmd 02) requests with the given request
// data. The rule is a JSON field such as length or completionCode. Adjacent-literal concatenation
// means both arguments must be string literals.
#define LAN_REPLY(request, rule) \
  "\"replies\": [{\"netFn\": \"0c\", \"cmd\": \"02\", \"requestData\": \"" request "\", " rule "}]"
// Sets one LAN parameter's bytes on channel 1. The parameter number is decimal, so "10" is ARP
// Control and "20" is VLAN ID.
#define LAN_PARAMETER(number, bytes) "\"lanConfig\": {\"1\": {\"parameters\": {\"" number "\": \"" bytes "\"}}}"
// Sets channel 1's volatile access bytes, the ones the program reads, as the 80h request in
// DefaultController's log shows.
#define CHANNEL_ACCESS_DATA(bytes) "\"lanConfig\": {\"1\": {\"volatileAccess\": \"" bytes "\"}}"

const std::vector<std::string> DEFAULT_TEXTS = {
    DEFAULT_MAC_LINE,
    "\n\n\t1. VLANID - Parameter 20\n\tPlatform supports VLANID parameter in Get LAN Configuration command."
    "\n\n\t2. VLAN Priority - Parameter 21\n\tPlatform supports VLAN priority parameter in \n\t\tSet/Get LAN "
    "Configuration command.",
    "\n\tSOL set in progress is set to: 0- Set Complete\n\tSOL enable is set to: 0x1- SOL is enabled"
    "\n\tSOL Authentication is set to: 0xc2- User Level\n\tSOL Character Accumulate:  "
    "\n\t\tInterval is set to (milliseconds): 12\n\t\tCharacter Send is set to: 96\n\tSOL Retry: "
    "\n\t\tRetry Count is set to: 7\n\t\tRetry Interval is set to (milliseconds):50"
    "\n\tSOL Non-Volatile bit rate is set to: 0xa\t 115.2 Kbps"
    "\n\tSOL Volatile bit rate is set to: 0xa 115.2 Kbps\n"
    "\n\tSerial Over Lan, checking values from Unit Under Test was successful.\n",
    "\n\tSerial Basic for TMode is supported on the platform.\n\tTMode is enabled on the platform."
    "\n\tBaud Rate is set to 115.2k BPS.\n\tParameter Operation bits are:\t0x0\n"
    "\tTerminal Mode Options bits are:\t0x21\n\tInput Line Sequence is        :\t0x1\n"
    "\tOutput Line Sequence is       :\t0x1\n",
    std::string("\n\nTest Case 13.1 : Lan Configuration Gratutious Arp Check ") + GRATUITOUS_OFF,
    std::string("\n\nTest Case 13.2 : Lan Configuration Arp Control Check ") + RESPONSE_ON,
    "\n\nTest Case 13.3 : Lan Configuration IP Source Check \n\tBMC IP source is set to Static,\n\t\t compliant with "
    "DCMI spec",
    "\n\nTest Case 13.4 : Lan Configuration Access Mode Check \nPrimary Channel Access mode is set to Always "
    "available, \n\t\tCompliant with DCMI Spec",
    "\nSerial OOB TMODE Support Channel\t-\t2",
};

// Each row changes one thing about the default controller and lists the rows expected not to PASS.
// DefaultControllerInBand shows session info SKIPPED and no 3b or 3d requests in band.
// ArpControlElevenBytes fails both ARP rows with only the length line and no verdict line.
// PrimaryLanChannelAbsent sets the DCMI primary channel to ff: the LAN reads go to channel 0f,
// while the SOL read goes to ff. VLAN parameter 20 is then never requested on 0f.
const Case CASES[] = {
    {"DefaultController", "", {}, DEFAULT_TEXTS,
     {"does not comply", "invalid completion code", "Warning:  ", "Warning: TMODE"},
     {"netFn=0c lun=0 cmd=02 data=[01 05 00 00]", "netFn=0c lun=0 cmd=22 data=[01 06 00 00]",
      "netFn=0c lun=0 cmd=11 data=[02 1d 00 00]", "netFn=06 lun=0 cmd=41 data=[01 80]",
      "netFn=06 lun=0 cmd=3d data=[01]"},
     {}},
    {"DefaultControllerSessions", "", {},
     {"\n\nTest Case 13.5 : Multi Session Test \n Platform allows maximum sessions of 8\nCurrently 1 sessions "
      "established \n "},
     {}, {}, {}},
    {"DefaultControllerInBand", "", {{SESSION_INFO, "SKIPPED"}},
     DEFAULT_TEXTS,
     {"does not comply", "Platform allows maximum sessions", "Set Session Privilege"},
     {"inband rx rsAddr=20 netFn=0c lun=0 cmd=02 data=[01 05 00 00]"},
     {"cmd=3d", "cmd=3b"},
     true},
    {"ScenarioMacAddress", LAN_PARAMETER("5", "05 00 1a 2b 3c 4d"), {},
     {"\n\tMAC Address of Platform  (Hex) :\t0x5001a2b3c4d\n"}, {}, {}, {}},
    {"ScenarioMacAddressZeroFirst", LAN_PARAMETER("5", "00 0b 1c 2d 3e 4f"), {},
     {"\n\tMAC Address of Platform  (Hex) :\t000b1c2d3e4f\n"}, {}, {}, {}},

    // Tests 13.1 and 13.2
    {"ArpControl00h", LAN_PARAMETER("10", "00"), {{ARP_RESPONSE, "FAIL"}}, {GRATUITOUS_OFF, RESPONSE_OFF}, {}, {}, {}},
    {"ArpControl01h", LAN_PARAMETER("10", "01"), {{GRATUITOUS_ARP, "FAIL"}, {ARP_RESPONSE, "FAIL"}},
     {GRATUITOUS_ON, RESPONSE_OFF}, {}, {}, {}},
    {"ArpControl03h", LAN_PARAMETER("10", "03"), {{GRATUITOUS_ARP, "FAIL"}}, {GRATUITOUS_ON, RESPONSE_ON}, {}, {}, {}},
    {"ArpControlElevenBytes", LAN_REPLY("01 0a", "\"length\": 11"), {{GRATUITOUS_ARP, "FAIL"}, {ARP_RESPONSE, "FAIL"}},
     {ARP_LENGTH_LINE}, {GRATUITOUS_OFF, RESPONSE_ON}, {}, {}},

    // Test 9
    {"VlanPriorityRefused", LAN_REPLY("01 15", "\"completionCode\": \"80\""), {{VLAN, "FAIL"}},
     {"\n\tGet LAN Config for parameter VLAN Priority \n\t\t failed -  Parameter not supported",
      "\n\tERROR : Platform does not support VLAN Priority parameter"},
     {"Platform supports VLAN priority"}, {"cmd=02 data=[01 14 00 00]"}, {}},
    {"VlanIdRefusedStillReadsPriority", LAN_REPLY("01 14", "\"completionCode\": \"c1\""), {{VLAN, "FAIL"}},
     {"\n\tERROR : Platform does not support VLANID parameter\n\n\t2. VLAN Priority - Parameter 21"
      "\n\tPlatform supports VLAN priority parameter"},
     {}, {"cmd=02 data=[01 15 00 00]"}, {}},
    {"VlanEnabled", LAN_PARAMETER("20", "05 80"), {}, {"\n\tVLAN is enabled in Platform", "\n\tCurrent VLAN Priority is 0"},
     {}, {}, {}, false, "details"},
    {"VlanDisabledId133", LAN_PARAMETER("20", "85 00"), {}, {"\n\tVLAN is disabled in Platform"}, {}, {}, {}, false,
     "details"},
    {"PrimaryLanChannelAbsent", "\"dcmi\": {\"parameters\": {\"4\": \"ff ff 02\"}}",
     {{VLAN, "FAIL"}, {SOL, "FAIL"}, {GRATUITOUS_ARP, "FAIL"}, {ARP_RESPONSE, "FAIL"}, {IP_SOURCE, "FAIL"},
      {CHANNEL_ACCESS, "FAIL"}},
     {"\n\tERROR: VLAN Test failed as Primary LAN Channel number not valid",
      "\n\tGet Channel Access command failed \n\t\t failed -  Invalid data field in Request"},
     {}, {"cmd=22 data=[ff 00 00 00]", "cmd=02 data=[0f 0a 00 00]", "cmd=41 data=[0f 80]"},
     {"cmd=02 data=[0f 14 00 00]"}},

    // Test 13.3
    {"IpSource12h", LAN_PARAMETER("4", "12"), {}, {"\n\tBMC IP source is set to dynamic,\n\t\t compliant with DCMI spec"},
     {}, {}, {}},
    {"IpSource03h", LAN_PARAMETER("4", "03"), {{IP_SOURCE, "FAIL"}}, {"\n\tBMC IP Source is not compliant with DCMI spec"},
     {}, {}, {}},

    // Test 13.4
    {"ChannelAccess03h", CHANNEL_ACCESS_DATA("03 04"), {{CHANNEL_ACCESS, "FAIL"}},
     {"\nPrimary Channel Access mode is NOT set to Always available, \n\t\t Not Compliant with DCMI Spec"}, {}, {}, {}},
    {"ChannelAccess06h", CHANNEL_ACCESS_DATA("06 04"), {},
     {"\nPrimary Channel Access mode is set to Always available, \n\t\tCompliant with DCMI Spec"}, {}, {}, {}},
    {"ChannelAccessNonVolatileNotRead", "\"lanConfig\": {\"1\": {\"nonVolatileAccess\": \"03 04\"}}", {}, {}, {}, {}, {}},

    // Test 13.5
    {"SessionInfoRefused", "\"replies\": [{\"netFn\": \"06\", \"cmd\": \"3d\", \"completionCode\": \"d4\"}]",
     {{SESSION_INFO, "FAIL"}},
     {"\n\tGet Session Info command failed \n\t\t failed -  Cannot execute command due to insufficient privilege level"},
     {"Platform allows maximum sessions"}, {}, {}},

    // Test 10
    {"SolParameter4Refused", "\"replies\": [{\"netFn\": \"0c\", \"cmd\": \"22\", \"requestData\": \"01 04\", "
                             "\"completionCode\": \"80\"}]",
     {{SOL, "FAIL"}},
     {"\n\tReceived invalid completion code for Get Serial Over Lan Command from UUT."
      "\n\tGet Serial Over Lan Configuration:  failed -  Parameter not supported"
      "\n\tReceived invalid completion code for \n\t\tGet Serial Over Lan Configuration Command from UUT."
      "\n\tSerial Over Lan, checking of original values was not successful.\n"},
     {"SOL set in progress is set to"},
     {"cmd=22 data=[01 04 00 00]"},
     {"cmd=22 data=[01 05 00 00]", "cmd=22 data=[01 06 00 00]"}},
    {"SolValueTexts", "\"sol\": {\"parameters\": {\"0\": \"01\", \"2\": \"c4\", \"5\": \"06\"}}", {},
     {"\n\tSOL set in progress is set to: 0x1- Set in Progress", "\n\tSOL Authentication is set to: 0xc4- Admin Level",
      "\n\tSOL Non-Volatile bit rate is set to: 0x6\n\tSOL Volatile bit rate is set to: 0xa 115.2 Kbps\n"},
     {}, {}, {}},
    {"SolAnswerTooLong", "\"replies\": [{\"netFn\": \"0c\", \"cmd\": \"22\", \"requestData\": \"01 03\", \"length\": 6}]",
     {{SOL, "FAIL"}}, {"The response length does not comply with IPMI/DCMI spec"}, {}, {},
     {"cmd=22 data=[01 04 00 00]"}},

    // Test 11
    {"TmodeParameter7Refused", "\"replies\": [{\"netFn\": \"0c\", \"cmd\": \"11\", \"requestData\": \"02 07\", "
                               "\"completionCode\": \"c1\"}]",
     {{TMODE, "FAIL"}},
     {"\n\tReceived invalid completion code for Get Serial/Modem Configuration Command from UUT.\n\tfor parameter - "
      "0x7\n\n\tGet Serial/Modem Configuration:  failed -  Invalid Command"},
     {"Baud Rate"}, {}, {"cmd=11 data=[02 1d 00 00]"}},
    {"TmodeCapabilityClear", "\"dcmi\": {\"parameters\": {\"1\": \"01 00 09\"}}", {{TMODE, "SKIPPED"}},
     {"\n\n\tWarning: TMODE is NOT Supported and it is Optional.",
      "\nOut-Of-Band Serial TMODE    \t\t-\tNOT Available"},
     {"Serial Basic for TMode"}, {}, {"cmd=11"}},
    {"TmodeBasicOnly", "\"serial\": {\"parameters\": {\"3\": \"80\", \"7\": \"00 16\"}}", {},
     {"\n\tSerial Basic for TMode is supported on the platform.\n\tWarning:  TMode is not enabled on the platform."
      "\n\tWarning:  Baud Rate value is unrecognizable."},
     {"Parameter Operation bits"}, {"cmd=11 data=[02 07 00 00]"}, {"cmd=11 data=[02 1d 00 00]"}},
    {"TmodeTerminalBits", "\"serial\": {\"parameters\": {\"3\": \"84\", \"29\": \"2b 21\"}}", {},
     {"\n\tParameter Operation bits are:\t0x0\n\tTerminal Mode Options bits are:\t0x2b\n"
      "\tInput Line Sequence is        :\t0x1\n\tOutput Line Sequence is       :\t0x2\n"},
     {}, {}, {}},
};

// Runs each CASES row as its own test through the fixture's run.
class CaseTable : public LanEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(CaseTable, RowsTextsAndRequests) {
  const Case& c = GetParam();
  Outcome outcome = run(c.scenario, c.inBand, c.screen);
  const std::string& out = outcome.result.out;
  for (int row : OWN_ROWS) {
    auto special = c.verdicts.find(row);
    // The map holds only the rows a case expects not to PASS; every other own row must read PASS.
    EXPECT_EQ(verdictOf(out, row), special == c.verdicts.end() ? "PASS" : special->second) << "row " << row;
  }
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  for (const std::string& line : c.simLogHas)
    EXPECT_NE(outcome.simLog.find(line), std::string::npos) << "not requested: " << line;
  for (const std::string& line : c.simLogLacks)
    EXPECT_EQ(outcome.simLog.find(line), std::string::npos) << "requested: " << line;
  // Prints the whole output once when any check above failed, instead of once per check.
  if (HasFailure()) ADD_FAILURE() << out;
}

// Test names come from Case::name, so every name must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Controller, CaseTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class WholeTable : public LanEndToEnd {};

TEST_F(WholeTable, EveryRowPasses) {
  // The default controller out of band: all kResultRowCount rows must pass.
  Outcome outcome = run("");
  EXPECT_EQ(verdictsOf(outcome.result.out), std::vector<std::string>(e2e::kResultRowCount, "PASS")) << outcome.result.out;
}

TEST_F(WholeTable, EveryRowPassesInBandButTheOutOfBandOnes) {
  Outcome outcome = run("", true);
  std::vector<std::string> expected(e2e::kResultRowCount, "PASS");
  // In band, rows 20, 21, 22, 31 and 32 are expected SKIPPED; 31 is session info, as in
  // DefaultControllerInBand.
  for (int row : {20, 21, 22, 31, 32}) expected[row] = "SKIPPED";
  EXPECT_EQ(verdictsOf(outcome.result.out), expected) << outcome.result.out;
}

}  // namespace
