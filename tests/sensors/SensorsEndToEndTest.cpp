// Tests 6 and 7 through the real program: Veltrane with Corvick (RMCP+) or Tamberin (in band)
// against bmcsim, one controller scenario per case, checking rows 14 and 15, the texts and what
// reached the controller.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"

namespace {

const char* const ADDRESS = "127.0.0.1";
const char* const USER = "admin";
const char* const PASSWORD = "sens0r-pw";

enum { ROW_TEMPERATURE = 14, ROW_SDR_INFO = 15 };

const char* const DISCOVERY_FAILED =
    "\n\tReceived invalid completion code, \n\t      while issuing Sensor discover Command";
const char* const DEFAULT_REPOSITORY_TABLE =
    "\n\tGet SDR Repository Info Command returned valid completion code."
    "\n\tSDR Version                : 0x51"
    "\n\tRecord Count               : 4"
    "\n\tFree Space                 : 2048"
    "\n\tRecent Addition TimeStamp  : 0x67645a0"
    "\n\tRecent Erase TimeStamp     : 0x6764580"
    "\n\tOperation Support          : 0x22";

enum class Way { OutOfBand, InBand };

struct ProgramRun {
  e2e::RunResult result;
  std::string simLog;
};

class SensorsEndToEnd : public ::testing::Test {
 protected:
  // The whole test set against bmcsim with the given scenario (without its "log" key).
  ProgramRun run(const std::string& scenarioJson, Way way = Way::OutOfBand, const std::string& screen = "summary") {
    std::string logPath = dir.file("bmcsim.log");
    std::string rest = scenarioJson.substr(1);  // after the opening brace
    if (rest != "}") rest = ", " + rest;
    e2e::writeFile(dir.file("scenario.json"), "{\"log\": \"" + logPath + "\"" + rest);
    std::string socket = dir.file("ipmi.sock");
    std::vector<std::string> args = {"--scenario", dir.file("scenario.json"), "--max-seconds", "120"};
    if (way == Way::OutOfBand) {
      args.insert(args.end(), {"--address", ADDRESS, "--user", USER, "--password", PASSWORD});
    } else {
      args.insert(args.end(), {"--inband-socket", socket});
    }
    e2e::BmcSim sim(args);
    EXPECT_TRUE(sim.ready()) << sim.firstLine();
    std::string program = e2e::installProgram(dir.path());
    e2e::writeFile(dir.file("userconf.cfg"),
                   "[Veltrane]\nscreen-output=" + screen +
                       "\nlog-to-file=no\n"
                       "[RMCPP]\ntargetip=" + ADDRESS + "\nusername=" + USER +
                       "\nciphersuite=3\n" + e2e::kZeroWaits);
    ProgramRun outcome;
    if (way == Way::OutOfBand) {
      outcome.result = e2e::run(program, dir.path(), std::string("1\n") + PASSWORD + "\n",
                                {{"CORVICK_RECEIVE_TIMEOUT_MS", "2000"}, {"TAMBERIN_IPMI_SOCKET", dir.file("none")}},
                                120);
    } else {
      outcome.result = e2e::run(program, dir.path(), "2\n",
                                {{"TAMBERIN_IPMI_SOCKET", socket}, {"TAMBERIN_IPMI_TIMEOUT_MS", "1500"}}, 120);
    }
    sim.stop();
    outcome.simLog = e2e::readFile(logPath);
    EXPECT_FALSE(outcome.result.timedOut);
    EXPECT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
    return outcome;
  }

  e2e::TempDir dir;
};

// The requests bmcsim received for one command: the data of each, as its log writes it.
std::vector<std::string> requestsFor(const std::string& simLog, const std::string& netFnCmd) {
  std::vector<std::string> data;
  std::istringstream lines(simLog);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" rx ") == std::string::npos || line.find(netFnCmd + " data=[") == std::string::npos) continue;
    size_t at = line.find("data=[") + 6;
    data.push_back(line.substr(at, line.find(']', at) - at));
  }
  return data;
}

const char* const RESERVE_SDR = "netFn=0a lun=0 cmd=22";
const char* const GET_SDR = "netFn=0a lun=0 cmd=23";
const char* const GET_READING = "netFn=04 lun=0 cmd=2d";
const char* const GET_THRESHOLDS = "netFn=04 lun=0 cmd=27";
const char* const SENSOR_INFO = "netFn=2c lun=0 cmd=07";

struct Case {
  const char* name;
  const char* json;  // bmcsim scenario; "{}" is the default controller
  const char* row14;
  const char* row15;
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
  const char* screen = "summary";
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

#define RULE(netFn, cmd, rest) "{\"replies\": [{\"netFn\": \"" netFn "\", \"cmd\": \"" cmd "\", " rest "}]}"

const Case CASES[] = {
    {"DefaultController",
     "{}",
     "PASS",
     "PASS",
     {"\n\nTest Case 6.1: Verifying EntityID 0x40 and associated Sensors, SDRs",
      "\n\nTest Case 6.2: Verifying EntityID 0x41 and associated Sensors, SDRs",
      "\n\nTest Case 6.3: Verifying EntityID 0x42 and associated Sensors, SDRs",
      "\n\n\tTesting Sensor Number                          :\t0x1",
      "\n\n\tTesting Sensor Number                          :\t0x3",
      "\n\n\tTesting Sensor Number                          :\t0x4"
      "\n\tReceived valid completion code to Get Sensor Threshold Command.",
      DEFAULT_REPOSITORY_TABLE},
     {"invalid completion code", "does not comply", "not DCMI spec Compliant"}},
    {"DefaultControllerInDetail",
     "{\"sdr\": {\"sensors\": [{\"number\": 2, \"reading\": \"5a\"}]}}",
     "PASS",
     "PASS",
     {"\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct.",
      "\n\tReceived valid completion code to Get Sensor Reading from\n\t\tUUT sensor number - 0x2"
      "\n\tSensor value from sensor is                    :\t0x5a",
      "\n\t\tThresholds for sensor number - 0x1"
      "\n\t\tReadable Thresholds          - 0x3f"
      "\n\t\tLower Non-Critical Threshold - 0x5"
      "\n\t\tLower Critical Threshold     - 0x3"
      "\n\t\tLower Non-Recoverable        - 0x1"
      "\n\t\tUpper Non-Critical Threshold - 0x23"
      "\n\t\tUpper Critical Threshold     - 0x28"
      "\n\t\tUpper Non-Recoverable        - 0x2d"},
     {},
     "details"},
    {"NoEntityTableWithoutMandatoryAttributes",
     "{\"replies\": [{\"netFn\": \"2c\", \"cmd\": \"01\", \"requestData\": \"dc02\", \"completionCode\": \"c1\"}]}",
     "SKIPPED",
     "PASS",
     {"\n\nTest Case 6:  DCMI supported Temperature Sensor Discovery.\n\n\nTest Case 7: Checking SDR Repository Info \n"},
     {"Test Case 6.1"}},
    {"EveryDiscoveryRefused",
     RULE("2c", "07", "\"completionCode\": \"c1\""),
     "PASS",
     "PASS",
     {DISCOVERY_FAILED, "\n\tDCMI Sensor Discovery:  failed -  Invalid Command"},
     {"Testing Sensor Number"}},
    {"SensorTypeTwoWhereOneIsExpected",
     "{\"sdr\": {\"sensors\": [{\"number\": 1, \"type\": \"02\", \"discoveredAs\": \"01\"}]}}",
     "FAIL",
     "PASS",
     {"\n\tEntity ID : 0x40\n\tRecord Type as per DCMI spec : 0x1\n\tObtained Record Type as in SDR Record : 0x2"
      "\n\tSensor Record Type of Entity ID : 0x40 is not DCMI spec Compliant"
      "\n\tReceived valid completion code to Get Sensor Reading from",
      "\n\tSensor value from sensor is                    :\t0x18"},
     {},
     "details"},
    {"ThirdGetSdrCannotReturnTheBytes",
     "{\"sdr\": {\"sensors\": [{\"number\": 4, \"recordLength\": 40}]}}",
     "FAIL",
     "PASS",
     {"\n\n\tTesting Sensor Number                          :\t0x4"
      "\n\tReceived invalid completion code of 0xca"
      "\n\tGet SDR:  failed -  Cannot return number of requested data bytes"
      "\n\tError while reading sensor info from SDR"},
     {}},
    {"EntityWithoutSensors",
     "{\"sdr\": {\"sensors\": [{\"number\": 4, \"remove\": true}]}}",
     "PASS",
     "PASS",
     {"\n\nTest Case 6.3: Verifying EntityID 0x42 and associated Sensors, SDRs"
      "\n\tResponse data length for Get DCMI Sensor Info command-\n\t does not comply with IPMI Spec" +
          std::string(DISCOVERY_FAILED),
      "\n\tRecord Count               : 3"},
     {"Testing Sensor Number                          :\t0x4"}},
    {"ReadingTooLong",
     RULE("04", "2d", "\"length\": 5"),
     "ABORTED",
     "PASS",
     {},
     {}},
    {"ReadingRefused",
     "{\"replies\": [{\"netFn\": \"04\", \"cmd\": \"2d\", \"requestData\": \"03\", \"completionCode\": \"cb\"}]}",
     "FAIL",
     "PASS",
     {"\n\tReceived invalid completion code of 0xcb"
      "\n\tGet Sensor Reading:  failed -  Requested Sensor, data, or record not present"},
     {}},
    {"ThresholdsRefusedChangeNothing",
     RULE("04", "27", "\"completionCode\": \"c1\""),
     "PASS",
     "PASS",
     {"\n\tReceived invalid completion code of 0xc1\n\tGet Sensor Threshold:  failed -  Invalid Command"},
     {}},
    {"RepositoryInfoRefused",
     RULE("0a", "20", "\"completionCode\": \"d4\""),
     "PASS",
     "FAIL",
     {"\n\tError: Received invalid completion code of 0xd4 from UUT."},
     {"SDR Version", "insufficient privilege"}},
    {"RepositoryInfoThirteenBytes",
     RULE("0a", "20", "\"length\": 13"),
     "PASS",
     "FAIL",
     {"The response length does not comply with IPMI/DCMI spec"},
     {"SDR Version"}},
    {"RepositoryTimestamps",
     "{\"sdr\": {\"additionTimestamp\": \"04030201\", \"eraseTimestamp\": 0}}",
     "PASS",
     "PASS",
     {"\n\tRecent Addition TimeStamp  : 0x4321\n\tRecent Erase TimeStamp     : 0x0000"},
     {}},
};

class ScenarioTable : public SensorsEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(ScenarioTable, RowsAndTexts) {
  const Case& c = GetParam();
  ProgramRun outcome = run(c.json, Way::OutOfBand, c.screen);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), c.row14);
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), c.row15);
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  if (HasFailure()) ADD_FAILURE() << out;
}

INSTANTIATE_TEST_SUITE_P(Controller, ScenarioTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SensorsEndToEnd, DefaultControllerPassesInBand) {
  ProgramRun outcome = run("{}", Way::InBand);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), "PASS") << out;
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), "PASS") << out;
  EXPECT_NE(out.find(DEFAULT_REPOSITORY_TABLE), std::string::npos) << out;
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING).size(), 4u) << outcome.simLog;
}

// Each CPU instance gets a pass of its own: one reservation, its record read in three parts
// with that reservation, one reading and one thresholds read.
TEST_F(SensorsEndToEnd, EntityWithTwoInstancesGetsTwoPasses) {
  ProgramRun outcome = run("{}");
  const std::string& log = outcome.simLog;
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "PASS");
  EXPECT_EQ(requestsFor(log, SENSOR_INFO),
            (std::vector<std::string>{"dc 01 40 00 00", "dc 01 40 01 01", "dc 01 41 00 00", "dc 01 41 01 01",
                                      "dc 01 41 02 01", "dc 01 42 00 00", "dc 01 42 01 01"}))
      << log;
  EXPECT_EQ(requestsFor(log, RESERVE_SDR).size(), 4u);
  EXPECT_EQ(requestsFor(log, GET_SDR),
            (std::vector<std::string>{"01 00 01 00 00 10", "01 00 01 00 10 10", "01 00 01 00 20 10",
                                      "02 00 02 00 00 10", "02 00 02 00 10 10", "02 00 02 00 20 10",
                                      "03 00 03 00 00 10", "03 00 03 00 10 10", "03 00 03 00 20 10",
                                      "04 00 04 00 00 10", "04 00 04 00 10 10", "04 00 04 00 20 10"}))
      << log;
  EXPECT_EQ(requestsFor(log, GET_READING), (std::vector<std::string>{"01", "02", "03", "04"}));
  EXPECT_EQ(requestsFor(log, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "03", "04"}));
  EXPECT_EQ(log.find("cc=c5"), std::string::npos) << "every partial read holds the current reservation";
}

TEST_F(SensorsEndToEnd, CutRecordSendsNoReadingForItsSensor) {
  ProgramRun outcome = run("{\"sdr\": {\"sensors\": [{\"number\": 4, \"recordLength\": 40}]}}");
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "FAIL");
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING), (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_EQ(requestsFor(outcome.simLog, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "03"}));
}

}  // namespace
