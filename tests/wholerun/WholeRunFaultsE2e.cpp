// Faults across the whole out-of-band run: Veltrane with Corvick against bmcsim, one fault in the
// middle of each test group. A dropped reply and a lost session leave every row as the clean run
// has it; a controller that falls silent ends the run with its table, with no PASS after the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

const char* const PASSWORD = "wh0le-run-pw";
const char* const RECONNECTION = "Attempting to reconnect...";

struct ProgramRun {
  e2e::RunResult result;
  std::vector<std::string> verdicts;
  double seconds = 0;
  std::string simLog;
};

class WholeRunFaults : public ::testing::Test {
 protected:
  // Menu choice 1 against bmcsim with the reply rules, the DHCP host name typed right.
  ProgramRun runWith(const std::string& replies) {
    e2e::SimRunSpec spec;
    spec.scenario = "{\"replies\": [" + replies + "]}";
    spec.password = PASSWORD;
    spec.input = "DCMI\n\n";
    spec.bothEndpoints = false;
    spec.maxSimSeconds = 170;
    spec.receiveTimeoutMs = 150;
    spec.timeoutSeconds = 160;
    e2e::SimRunOutcome outcome = runner.run(spec);
    ProgramRun run{outcome.result, verdictsOf(outcome.result.out), outcome.seconds, outcome.simLog};
    EXPECT_NE(run.result.out.find(e2e::kResultsTableHeading), std::string::npos) << run.result.out;
    return run;
  }

  e2e::SimRunner runner;
};

// A request in the middle of each group, and the first row written after it is sent.
struct GroupCommand {
  const char* group;
  const char* netFn;
  const char* cmd;
  const char* requestData;  // prefix that picks one of the command's requests; "" any
  int firstRow;
  bool lastOfRun = false;  // nothing is sent after it but Close Session
};

void PrintTo(const GroupCommand& c, std::ostream* out) { *out << c.group; }

// Clear SEL is left out: a retried erase finds its reservation cancelled by the first one, as on
// a real controller, and Test 5 reserves and erases once more (the SEL end-to-end tests), so it
// is received more than once more. Get Chassis Status is first sent by Test 6.
const GroupCommand GROUPS[] = {
    {"Identity", "06", "37", "", 5},                // Get System GUID
    {"AssetTag", "2c", "06", "", 6},                // Get Asset Tag
    {"Sel", "0a", "43", "", 9},                     // Get SEL Entry
    {"Sensors", "04", "2d", "", 14},                // Get Sensor Reading
    {"SdrInfo", "0a", "20", "", 15},                // Get SDR Repository Info
    {"Chassis", "00", "01", "", 14},                // Get Chassis Status
    {"ChassisControl", "00", "02", "", 19},         // Chassis Control
    {"Vlan", "0c", "02", "01 14", 23},              // Get LAN Configuration Parameters: VLAN ID
    {"Sol", "0c", "22", "", 24},                    // Get SOL Configuration Parameters
    {"Tmode", "0c", "11", "", 25},                  // Get Serial/Modem Configuration
    {"Power", "2c", "02", "", 26},                  // Get Power Reading
    {"PowerLimit", "2c", "04", "", 26},             // Set Power Limit
    {"ArpControl", "0c", "02", "01 0a", 27},        // Get LAN Configuration Parameters: ARP control
    {"ChannelAccess", "06", "41", "", 30},          // Get Channel Access
    {"Sessions", "06", "3d", "", 31, true},         // Get Session Info
};

std::string rule(const GroupCommand& c, const std::string& fault) {
  std::string prefix = *c.requestData ? std::string(", \"requestData\": \"") + c.requestData + "\"" : "";
  return std::string("{\"netFn\": \"") + c.netFn + "\", \"cmd\": \"" + c.cmd + "\"" + prefix + ", " + fault + "}";
}

// How many requests of the command bmcsim received.
size_t received(const ProgramRun& run, const GroupCommand& c) {
  return e2e::count(run.simLog, std::string("netFn=") + c.netFn + " lun=0 cmd=" + c.cmd + " ");
}

class EachGroup : public WholeRunFaults, public ::testing::WithParamInterface<GroupCommand> {};

TEST_P(EachGroup, OneDroppedReplyIsRetriedAndChangesNoRow) {
  ProgramRun clean = runWith("");
  ProgramRun faulty = runWith(rule(GetParam(), "\"drop\": 1"));
  EXPECT_EQ(faulty.verdicts, clean.verdicts) << faulty.result.out;
  EXPECT_EQ(received(faulty, GetParam()), received(clean, GetParam()) + 1) << "sent again once";
  EXPECT_EQ(faulty.result.out.find(RECONNECTION), std::string::npos) << faulty.result.out;
}

TEST_P(EachGroup, LostSessionIsReconnectedAndChangesNoRow) {
  ProgramRun clean = runWith("");
  ProgramRun faulty = runWith(rule(GetParam(), "\"endSession\": 1"));
  EXPECT_EQ(faulty.verdicts, clean.verdicts) << faulty.result.out;
  EXPECT_EQ(e2e::count(faulty.result.out, RECONNECTION), GetParam().lastOfRun ? 0u : 1u) << faulty.result.out;
  EXPECT_EQ(faulty.result.out.find("Lost connection with the BMC"), std::string::npos) << faulty.result.out;
}

TEST_P(EachGroup, SilentControllerEndsTheRunWithNoPassAfterTheFault) {
  ProgramRun clean = runWith("");
  ProgramRun faulty = runWith(rule(GetParam(), "\"silence\": true"));
  const int first = GetParam().firstRow;
  for (int row = 0; row < first; ++row) EXPECT_EQ(faulty.verdicts[row], clean.verdicts[row]) << "row " << row;
  for (int row = first; row < e2e::kResultRowCount - 1; ++row) {
    SCOPED_TRACE(kResultRowTitles[row]);
    EXPECT_NE(faulty.verdicts[row], "PASS") << faulty.result.out;
    EXPECT_NE(faulty.verdicts[row], "") << faulty.result.out;
  }
  EXPECT_NE(faulty.result.out.find("\nLost connection with the BMC, Aborting..."), std::string::npos);
  EXPECT_LT(faulty.seconds, 150.0);
}

INSTANTIATE_TEST_SUITE_P(Groups, EachGroup, ::testing::ValuesIn(GROUPS),
                         [](const ::testing::TestParamInfo<GroupCommand>& info) { return info.param.group; });

}  // namespace
