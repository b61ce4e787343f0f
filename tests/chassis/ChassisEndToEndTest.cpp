// Test 8 through the real program: Veltrane with Corvick (out of band) or Tamberin (in band)
// against bmcsim, with zero waits. Checks rows 16 to 22, the texts, the Chassis Control
// actions bmcsim received, in order, and the power state the run leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

// Handed to the run as spec.password.
const char* const PASSWORD = "chassis-pw";

const char* const CONTROL_VALID_LINE = "\n\tReceived valid completion code for Chassis Control Command from UUT.";
const char* const LENGTH_LINE = "The response length does not comply with IPMI/DCMI spec";
const char* const ZERO_WAIT = "\n\tWaiting for 0 seconds.";

enum Transport { OUT_OF_BAND, IN_BAND };

// One scenario of Test 8: the bmcsim scenario parts, what the run must report, and what bmcsim
// must have seen.
struct Case {
  const char* name;
  Transport transport;
  const char* chassis;  // the scenario's "chassis" object; "" for the default
  const char* replies;  // the scenario's "replies" array
  // Exactly seven verdicts, read as row - 16 by the test, so entry 0 is row 16 and entry 6 is row
  // 22.
  std::vector<const char*> verdicts;  // rows 16 to 22
  // Compared with controlActions of bmcsim's log, in arrival order; a run that sends no Chassis
  // Control has an empty list.
  std::vector<const char*> actions;   // Chassis Control data bytes bmcsim received, in order
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
  const char* screen = "summary";
  bool endsOn = true;
  // The number of Chassis Identify requests in bmcsim's log; 1 where the first identify is refused
  // and no switch-off follows.
  size_t identifyRequests = 2;  // switched on, then off
};

// Lets gtest show the case's name rather than its bytes in failure messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<const char*> ALL_PASS = {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"};
// In band, rows 20 to 22 (Test Cases 8.5 to 8.7) are never run, so they stay SKIPPED.
const std::vector<const char*> IN_BAND_PASS = {"PASS", "PASS", "PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED"};

// A rule that takes the first matching request unchanged, so the next rule meets the second.
#define PASS_FIRST(data) "{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"" data "\", \"delayMs\": 1, \"times\": 1}, "

// In the out-of-band cases the usual action list 00, 01, 00, 01, 02 is the power-down and restore
// of 8.4 followed by 8.5, 8.6 and 8.7; a leading 01 is 8.2's power-up of a system found off. A
// reply rule with "times": 1 applies to its first match only.
const Case CASES[] = {
    {"OutOfBandOnAtStart", OUT_OF_BAND, "", "[]", ALL_PASS, {"00", "01", "00", "01", "02"},
     {"\n\n\nTest Case 8.1: Issuing Get Chassis Capabilities Command."
      "\n\tGet Chassis Capabilities Command returned valid completion code."
      "\n\tCapabilities Flags\t\t\t : 0"
      "\n\tChassis FRU Info Device Address\t\t : 0x20"
      "\n\tChassis SDR Device Address\t\t : 0x20"
      "\n\tChassis SEL Device Address\t\t : 0x20"
      "\n\tChassis System Management Device Address : 0x20"
      "\n\tChassis Bridge Device Address\t\t : 0x20",
      "\n\tSystem Power is indicated as on, continuing test",
      "\n\tChassis identify Command issued to blink LED on UUT \n\t\t-returned valid completion code."
      "\n\tPlease verify the Chassis Identify LED is blinking on UUT.",
      "\n\tChecking for valid ACPI System Power State, when system is ON"
      "\n\tReceived valid completion code for Get ACPI Power State from UUT."
      "\n\tACPI Power State is indicated correctly 0"
      "\n\tTurn off system, to check for valid ACPI Power State when system is OFF",
      "\n\tACPI Power State is indicated correctly 0x5\n\tRestoring System State to ON",
      "\n\nTest Case 8.5:  Turn System Off.\n\tSystem Powered down by Chassis Command",
      "\n\nTest Case 8.6:  Turn System On.\n\tSystem Powered up by Chassis Control Command",
      "\n\nTest Case 8.7:  Reboot System.\n\tSystem reset issued by Chassis Control Command"},
     {"invalid completion code", "not valid", LENGTH_LINE}},
    {"InBandOnAtStart", IN_BAND, "", "[]", IN_BAND_PASS, {},
     {"\n\tACPI Power State is indicated correctly 0"}, {"Test Case 8.5:", "Turn off system"}},

    // 8.2
    {"OutOfBandOffAtStart", OUT_OF_BAND, "{\"power\": \"off\"}", "[]", ALL_PASS, {"01", "00", "01", "00", "01", "02"},
     {std::string("\n\tPower is indicated as off.  Turning on power to start test.") +
      "\n\tPrivilege Level set to OPERATOR in UUT " + CONTROL_VALID_LINE +
      "\n\tSystem Powered up by Chassis Control Command" + CONTROL_VALID_LINE + ZERO_WAIT +
      "\n\nTest Case 8.3:  Checking Chassis Identify Command supported."},
     {},
     "details"},
    {"InBandOffAtStart", IN_BAND, "{\"power\": \"off\"}", "[]", IN_BAND_PASS, {"01"},
     {std::string("\n\tPower is indicated as off.  Turning on power to start test.") + CONTROL_VALID_LINE +
      "\n\tSystem Powered up by Chassis Control Command" + CONTROL_VALID_LINE + ZERO_WAIT},
     {"Turn off system"},
     "details"},
    {"PowerUpRefusedAtStart", OUT_OF_BAND, "{\"power\": \"off\"}",
     "[{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"01\", \"completionCode\": \"d5\", \"times\": 1}]",
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"}, {"01", "01", "00", "01", "02"},
     {"\n\tReceived invalid completion code of 0xd5\n\tChassis Control:  failed -  Cannot execute command",
      // still off at 8.4: the refused power-up changed nothing
      "\n\tChecking for valid ACPI Power State, when system is OFF",
      "\n\tTurn on system, to check for valid ACPI Power State when system is ON"},
     {}},

    // 8.3
    {"IdentifyInvalidCommand", OUT_OF_BAND, "", "[{\"netFn\": \"00\", \"cmd\": \"04\", \"completionCode\": \"c1\"}]",
     {"PASS", "PASS", "FAIL", "PASS", "PASS", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {"\n\tError: Received invalid completion code of 0xc1 from UUT.\n\tPlatform  does not support Chassis Identify "
      "command\n\nTest Case 8.4: Check GetACPIPowerState"},
     {"Please verify", "Turning UUT Identify LED OFF"},
     "summary",
     true,
     1},

    // 8.1
    {"CapabilitiesWithoutBridgeAddress", OUT_OF_BAND, "", "[{\"netFn\": \"00\", \"cmd\": \"00\", \"length\": 5}]",
     {"FAIL", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {std::string("\n\n\nTest Case 8.1: Issuing Get Chassis Capabilities Command.") + LENGTH_LINE +
      "\n\nTest Case 8.2:"},
     {"Capabilities Flags"}},
    {"CapabilitiesRefused", IN_BAND, "", "[{\"netFn\": \"00\", \"cmd\": \"00\", \"completionCode\": \"c1\"}]",
     {"FAIL", "PASS", "PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED"}, {},
     {"\n\tError: Received invalid completion code of 0xc1 from UUT."
      "\n\tPlatform does not support Chassis Capabilities command."},
     {}},

    // 8.4
    {"AcpiOnState85h", OUT_OF_BAND, "{\"acpiOn\": \"85\"}", "[]",
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"}, {"00", "01", "02"},
     {"\n\tACPI Power State received - 0x5 is not valid  "}, {"Turn off system"}},
    {"AcpiOnState85hInBand", IN_BAND, "{\"acpiOn\": \"85\"}", "[]",
     {"PASS", "PASS", "PASS", "FAIL", "SKIPPED", "SKIPPED", "SKIPPED"}, {},
     {"\n\tACPI Power State received - 0x5 is not valid  "}, {}},
    {"AcpiSoftOffUndeterminedAndLegacyOff", OUT_OF_BAND, "{\"acpiOn\": \"06\", \"acpiOff\": \"21\"}", "[]", ALL_PASS,
     {"00", "01", "00", "01", "02"},
     {"\n\tACPI Power State is indicated correctly 0x6", "\n\tACPI Power State is indicated correctly 0x21"}, {}},
    {"AcpiOffStateWrongPowerRestored", OUT_OF_BAND, "{\"acpiOff\": \"06\"}", "[]",
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {"\n\tACPI Power State received - 0x6 is not valid  \n\tRestoring System State to ON"}, {}},
    {"PowerDownInAcpiCheckRefused", OUT_OF_BAND, "",
     "[{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"00\", \"completionCode\": \"d5\", \"times\": 1}]",
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {"\n\tChassis Control Command failed for \n\tChassis Control:  failed -  Cannot execute command"
      "\n\tRestoring System State to ON"},
     {}},
    {"AcpiOffAtStartOfTheCheck", IN_BAND, "{\"power\": \"off\"}",
     // 8.2's power-up is lost on the way, so 8.4 finds the system off and powers it up itself
     "[{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"01\", \"completionCode\": \"c0\", \"times\": 1}]",
     {"PASS", "FAIL", "PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED"}, {"01", "01"},
     {std::string("\n\tChecking for valid ACPI Power State, when system is OFF") + ZERO_WAIT +
      "\n\tReceived valid completion code for Get ACPI Power State from UUT.\n\tACPI Power State is indicated "
      "correctly 0x5"},
     {}},
    {"ConnectionLostWhileRestoringPower", OUT_OF_BAND, "",
     "[{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"01\", \"corruptIntegrity\": 4}]",
     {"PASS", "PASS", "PASS", "ABORTED", "PASS", "PASS", "PASS"}, {"00", "01", "01", "01", "01", "00", "01", "02"},
     {"\nLost connection with the BMC, Aborting...", "\n\tChassis Control command failed to turn System ON"}, {}},
    {"PowerChangeSlowerThanTheZeroWait", OUT_OF_BAND, "{\"powerDelayMs\": 400}", "[]",
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {std::string("\n\tTurn off system, to check for valid ACPI Power State when system is OFF") + ZERO_WAIT +
      "\n\tReceived valid completion code for Get ACPI Power State from UUT.\n\tACPI Power State received - 0 is "
      "not valid  "},
     {}},

    // 8.5 to 8.7
    {"PowerDownRefusedInTestCase85", OUT_OF_BAND, "", "[" PASS_FIRST("00")
     "{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"00\", \"completionCode\": \"d5\", \"times\": 1}]",
     {"PASS", "PASS", "PASS", "PASS", "FAIL", "PASS", "PASS"}, {"00", "01", "00", "01", "02"},
     {"\n\nTest Case 8.5:  Turn System Off.\n\tReceived invalid completion code of 0xd5"
      "\n\tChassis Control:  failed -  Cannot execute command\n\nTest Case 8.6:  Turn System On."
      "\n\tSystem Powered up by Chassis Control Command"},
     {}},
    {"PowerCycleRefused", OUT_OF_BAND, "",
     "[{\"netFn\": \"00\", \"cmd\": \"02\", \"requestData\": \"02\", \"completionCode\": \"c0\"}]",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"}, {"00", "01", "00", "01", "02"},
     {"\n\nTest Case 8.7:  Reboot System.\n\tReceived invalid completion code of 0xc0\n\tChassis Control:  failed -  "
      "Node Busy"},
     {}},
};

// The Chassis Control data bytes of bmcsim's log, in the order they arrived.
std::vector<std::string> controlActions(const std::string& simLog) {
  // Each logged request for netFn 00, command 02 in bmcsim's log becomes one entry.
  std::vector<std::string> actions;
  for (const std::string& request : e2e::receivedRequests(simLog, "00", {"02"}))
    actions.push_back(request.size() > 3 ? request.substr(3) : "");
  return actions;
}

class ChassisEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  // Builds a bmcsim run from the case, runs it, and keeps the program's output and bmcsim's log
  // for the test to check.
  void runCase(const Case& c) {
    e2e::SimRunSpec spec;
    spec.way = c.transport == IN_BAND ? e2e::Way::InBand : e2e::Way::OutOfBand;
    // An empty chassis string leaves the key out. For example, replies "[]" with chassis {"power":
    // "off"} gives {"replies": [], "chassis": {"power": "off"}}.
    spec.scenario = std::string("{\"replies\": ") + c.replies +
                    (*c.chassis ? std::string(", \"chassis\": ") + c.chassis : "") + "}";
    spec.screen = c.screen;
    spec.password = PASSWORD;
    // bmcsim is allowed 120 seconds, and the whole run is given 150 before it counts as timed out.
    spec.maxSimSeconds = 120;
    spec.timeoutSeconds = 150;
    // Cleared so the runner does not judge the exit code itself; the test checks it against 0.
    spec.exitCode.reset();  // checked by the case
    // Get Chassis Status once the run is over: the power state it leaves behind, given a
    // second for a delayed power change to end.
    spec.after = [this](const std::string& socket) {
      // Up to ten Get Chassis Status requests, 100 ms apart after the first, stopping as soon as
      // the power reads on. A system that stays off is therefore asked all ten times, about 0.9 s
      // in all, before poweredOn stays false.
      for (int attempt = 0; attempt < 10 && !poweredOn; ++attempt) {
        if (attempt > 0) usleep(100 * 1000);
        std::optional<std::vector<uint8_t>> status = e2e::inbandRequest(socket, 0x00, 0x01);
        // A fatal assertion here only leaves the hook, so the test checks HasFatalFailure after
        // runCase.
        ASSERT_TRUE(status && status->size() >= 2 && (*status)[0] == 0) << "no chassis status";
        // Byte 0 is the completion code; bit 0 of the next byte is the power bit.
        poweredOn = ((*status)[1] & 0x01) != 0;
      }
    };
    e2e::SimRunOutcome outcome = runner.run(spec);
    result = outcome.result;
    simLog = outcome.simLog;
  }

  e2e::SimRunner runner;
  e2e::RunResult result;
  std::string simLog;
  // Set only by the hook; it stays false when the hook never ran or every attempt read the power
  // as off.
  bool poweredOn = false;
};

TEST_P(ChassisEndToEnd, RowsTextsAndPowerActions) {
  const Case& c = GetParam();
  runCase(c);
  // Stops the test if the status hook failed, since poweredOn would then say nothing.
  ASSERT_FALSE(HasFatalFailure());
  const std::string& out = result.out;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Without the results table there are no rows to read, so the row checks would only add noise.
  ASSERT_NE(out.find(e2e::kResultsTableHeading), std::string::npos) << out;
  for (int row = 16; row <= 22; ++row) EXPECT_EQ(verdictOf(out, row), c.verdicts[row - 16]) << kResultRowTitles[row];
  EXPECT_EQ(controlActions(simLog), std::vector<std::string>(c.actions.begin(), c.actions.end()));
  // Each identify request leaves one such line in bmcsim's log, so the count is the number of
  // identify requests whatever their data.
  EXPECT_EQ(e2e::count(simLog, "netFn=00 lun=0 cmd=04 data="), c.identifyRequests);
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  EXPECT_EQ(poweredOn, c.endsOn);
  // On any failure the program's full output and bmcsim's log are added to the report.
  if (HasFailure()) ADD_FAILURE() << out << "\n--- bmcsim log ---\n" << simLog;
}

// Each instance is named after its case, so a failing run names its scenario.
INSTANTIATE_TEST_SUITE_P(Chassis, ChassisEndToEnd, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
