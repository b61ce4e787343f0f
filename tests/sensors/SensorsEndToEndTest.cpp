// Tests 6 and 7 through the real program: Veltrane with Corvick (RMCP+) or Tamberin (in band)
// against bmcsim, one controller scenario per case, checking rows 14 and 15, the texts and what
// reached the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

// Row numbers handed to verdictOf; each case names the verdict it expects in both rows, and only
// the two repository-info cases expect row 15 to fail.
enum { ROW_TEMPERATURE = 14, ROW_SDR_INFO = 15 };

// Printed when a discovery request is refused; EntityWithoutSensors appends it straight after the
// length message, so nothing may stand between the two.
const char* const DISCOVERY_FAILED =
    "\n\tReceived invalid completion code, \n\t      while issuing Sensor discover Command";
// The repository info block the default scenario yields, matched as one contiguous text;
// RepositoryTimestamps and EntityWithoutSensors change its timestamp and record count lines, so
// they check those lines alone.
const char* const DEFAULT_REPOSITORY_TABLE =
    "\n\tGet SDR Repository Info Command returned valid completion code."
    "\n\tSDR Version                : 0x51"
    "\n\tRecord Count               : 4"
    "\n\tFree Space                 : 2048"
    "\n\tRecent Addition TimeStamp  : 0x67645a0"
    "\n\tRecent Erase TimeStamp     : 0x6764580"
    "\n\tOperation Support          : 0x22";

using e2e::Way;

// What a test keeps from one run: the program's collected output in result and the simulator's log
// text, which requestsFor searches for received requests.
struct ProgramRun {
  e2e::RunResult result;
  std::string simLog;
};

// GoogleTest builds a fresh fixture for each test, so each test has its own SimRunner; run builds
// one spec per call and runs the program once against the given scenario.
class SensorsEndToEnd : public ::testing::Test {
 protected:
  // The whole test set against bmcsim with the given scenario (without its "log" key).
  ProgramRun run(const std::string& scenarioJson, Way way = Way::OutOfBand, const std::string& screen = "summary") {
    // Every run uses the same password, one endpoint and a 2000 ms receive timeout; only the way,
    // the scenario and the screen vary between tests.
    e2e::SimRunSpec spec;
    spec.way = way;
    spec.scenario = scenarioJson;
    spec.screen = screen;
    spec.password = "sens0r-pw";
    spec.bothEndpoints = false;
    spec.receiveTimeoutMs = 2000;
    e2e::SimRunOutcome outcome = runner.run(spec);
    return {outcome.result, outcome.simLog};
  }

  e2e::SimRunner runner;
};

// One command as bmcsim's log names it.
struct Command {
  // Both fields are hex text in the form the log uses, such as "0a" and "23" for GET_SDR.
  const char* netFn;
  const char* cmd;
};

// The data of each request bmcsim received for one command, in order.
std::vector<std::string> requestsFor(const std::string& simLog, const Command& command) {
  std::vector<std::string> data;
  // Each logged request is cut after its first three characters, keeping only its data: "ab cd"
  // becomes "cd", while a request of three characters or fewer gives an empty string, so it still
  // counts toward size().
  for (const std::string& request : e2e::receivedRequests(simLog, command.netFn, {command.cmd}))
    data.push_back(request.size() > 3 ? request.substr(3) : "");
  return data;
}

// The commands the tests count or list; request data in the expected lists is written with bytes
// separated by single spaces.
const Command RESERVE_SDR = {"0a", "22"};
const Command GET_SDR = {"0a", "23"};
const Command GET_READING = {"04", "2d"};
const Command GET_THRESHOLDS = {"04", "27"};
const Command SENSOR_INFO = {"2c", "07"};

// Adjacent string literals in mustPrint join into one entry, so a multi-line block must appear
// whole and in that order; screen stays "summary" when a row leaves it out.
struct Case {
  const char* name;
  const char* json;  // bmcsim scenario; "{}" is the default controller
  const char* row14;
  const char* row15;
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
  const char* screen = "summary";
};
// GoogleTest prints a parameter through this overload, so failure messages show only the case name
// instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Builds a scenario with one reply rule by literal concatenation, so all three arguments must be
// string literals: RULE("04", "2d", "\"length\": 5") gives {"replies": [{"netFn": "04", "cmd":
// "2d", "length": 5}]}.
#define RULE(netFn, cmd, rest) "{\"replies\": [{\"netFn\": \"" netFn "\", \"cmd\": \"" cmd "\", " rest "}]}"

// Each entry becomes one test named by its first field. Rules written with RULE carry no
// requestData, while ReadingRefused and NoEntityTableWithoutMandatoryAttributes spell out one;
// ReadingTooLong checks the verdicts alone, and the one mustPrint entry of EntityWithoutSensors is
// built as a std::string so the shared DISCOVERY_FAILED text can be appended.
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

// Joins the fixture with a Case parameter, so every CASES entry runs through RowsAndTexts with its
// own fixture.
class ScenarioTable : public SensorsEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(ScenarioTable, RowsAndTexts) {
  const Case& c = GetParam();
  // Every table case runs out of band; only the screen comes from the case.
  ProgramRun outcome = run(c.json, Way::OutOfBand, c.screen);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), c.row14);
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), c.row15);
  // Each text is searched anywhere in the output, so the order between separate entries is not
  // checked, only the order inside one entry.
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  // HasFailure covers every expectation above, so the full output is printed once per failing case
  // instead of after each failed check.
  if (HasFailure()) ADD_FAILURE() << out;
}

// The generated test names come from Case::name, so each name must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Controller, ScenarioTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SensorsEndToEnd, DefaultControllerPassesInBand) {
  // The one in-band run; it checks the same verdicts and repository block as DefaultController.
  ProgramRun outcome = run("{}", Way::InBand);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), "PASS") << out;
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), "PASS") << out;
  EXPECT_NE(out.find(DEFAULT_REPOSITORY_TABLE), std::string::npos) << out;
  // In band, four Get Sensor Reading requests still reach the simulator, the same count the
  // out-of-band test below lists as 01 to 04.
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING).size(), 4u) << outcome.simLog;
}

// Each CPU instance gets a pass of its own: one reservation, its record read in three parts
// with that reservation, one reading and one thresholds read.
TEST_F(SensorsEndToEnd, EntityWithTwoInstancesGetsTwoPasses) {
  ProgramRun outcome = run("{}");
  const std::string& log = outcome.simLog;
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "PASS");
  // Compared as whole lists, so an extra, missing or reordered discovery request fails;
  // CPU_INSTANCE_2_DISCOVERY below is the fifth entry.
  EXPECT_EQ(requestsFor(log, SENSOR_INFO),
            (std::vector<std::string>{"dc 01 40 00 00", "dc 01 40 01 01", "dc 01 41 00 00", "dc 01 41 01 01",
                                      "dc 01 41 02 01", "dc 01 42 00 00", "dc 01 42 01 01"}))
      << log;
  // Four reservations, one per record read below.
  EXPECT_EQ(requestsFor(log, RESERVE_SDR).size(), 4u);
  // Each record takes three consecutive requests that differ only in the fifth byte (00, 10, 20);
  // recordsRead keys on the 00 one.
  EXPECT_EQ(requestsFor(log, GET_SDR),
            (std::vector<std::string>{"01 00 01 00 00 10", "01 00 01 00 10 10", "01 00 01 00 20 10",
                                      "02 00 02 00 00 10", "02 00 02 00 10 10", "02 00 02 00 20 10",
                                      "03 00 03 00 00 10", "03 00 03 00 10 10", "03 00 03 00 20 10",
                                      "04 00 04 00 00 10", "04 00 04 00 10 10", "04 00 04 00 20 10"}))
      << log;
  EXPECT_EQ(requestsFor(log, GET_READING), (std::vector<std::string>{"01", "02", "03", "04"}));
  EXPECT_EQ(requestsFor(log, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "03", "04"}));
  // Searched over the whole log, so any logged completion code c5 during the run fails the test.
  EXPECT_EQ(log.find("cc=c5"), std::string::npos) << "every partial read holds the current reservation";
}

TEST_F(SensorsEndToEnd, CutRecordSendsNoReadingForItsSensor) {
  // The scenario of ThirdGetSdrCannotReturnTheBytes; here the log must show that sensor 4 gets
  // neither a reading nor a thresholds request after its record read fails, while 01 to 03 are
  // unaffected.
  ProgramRun outcome = run("{\"sdr\": {\"sensors\": [{\"number\": 4, \"recordLength\": 40}]}}");
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "FAIL");
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING), (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_EQ(requestsFor(outcome.simLog, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "03"}));
}

// The record ID of each record read (first of its three reads), in order: "02 00" for 0002h.
std::vector<std::string> recordsRead(const std::string& simLog) {
  std::vector<std::string> records;
  // Keeps only reads whose fifth byte is "00", the first of each record's three, and takes
  // characters 6 to 10 as the record ID: "02 00 02 00 00 10" gives "02 00", "02 00 02 00 10 10" is
  // skipped, and shorter data is ignored.
  for (const std::string& data : requestsFor(simLog, GET_SDR))
    if (data.size() >= 14 && data.substr(12, 2) == "00") records.push_back(data.substr(6, 5));
  return records;
}

// Used both as the requestData of the reply rules below and inside the expected discovery lists,
// so scenario and expectation name the same request.
const char* const CPU_INSTANCE_2_DISCOVERY = "dc 01 41 02 01";

// CPU instance 2's own discovery gets no answer: no verdict on it, so row 14 is ABORTED, and the
// instance is not tested with instance 1's record.
TEST_F(SensorsEndToEnd, DroppedInstanceDiscoveryAbortsTheRow) {
  // Joined, the scenario reads {"replies": [{"netFn": "2c", "cmd": "07", "requestData": "dc 01 41
  // 02 01", "drop": true}]}.
  ProgramRun outcome = run(std::string(R"({"replies": [{"netFn": "2c", "cmd": "07", "requestData": ")") +
                           CPU_INSTANCE_2_DISCOVERY + R"(", "drop": true}]})");
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "ABORTED") << outcome.result.out;
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_SDR_INFO), "PASS");
  // Of the default 01 00 to 04 00 only 03 00 is missing, and no record is read twice.
  EXPECT_EQ(recordsRead(outcome.simLog), (std::vector<std::string>{"01 00", "02 00", "04 00"})) << outcome.simLog;
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING), (std::vector<std::string>{"01", "02", "04"}));
}

// Refused, the discovery of CPU instance 2 skips that instance alone: record 0002h is read once,
// instances 1 and 3 are tested as before, and the row stays PASS.
TEST_F(SensorsEndToEnd, RefusedInstanceDiscoverySkipsThatInstanceOnly) {
  // Besides refusing instance 2, the scenario adds sensor 05 for entity 41 instance 3, so a
  // further instance remains to be tested after the refused one.
  ProgramRun outcome = run(std::string(R"({"replies": [{"netFn": "2c", "cmd": "07", "requestData": ")") +
                           CPU_INSTANCE_2_DISCOVERY + R"(", "completionCode": "c1"}],
      "sdr": {"sensors": [{"number": "05", "entity": "41", "instance": 3, "reading": "30",
                           "thresholds": "38 00 00 00 55 5a 5f", "name": "CPU3 Temp"}]}})");
  const std::string& log = outcome.simLog;
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_TEMPERATURE), "PASS") << outcome.result.out;
  // Eight discovery requests: the default seven plus "dc 01 41 03 01" for the added instance,
  // right after the refused one.
  EXPECT_EQ(requestsFor(log, SENSOR_INFO),
            (std::vector<std::string>{"dc 01 40 00 00", "dc 01 40 01 01", "dc 01 41 00 00", "dc 01 41 01 01",
                                      CPU_INSTANCE_2_DISCOVERY, "dc 01 41 03 01", "dc 01 42 00 00", "dc 01 42 01 01"}))
      << log;
  // Record 05 00 is read in discovery order, between 02 00 and 04 00.
  EXPECT_EQ(recordsRead(log), (std::vector<std::string>{"01 00", "02 00", "05 00", "04 00"})) << log;
  // Twelve is four records at three reads each, so record 0002h is not read a second time for the
  // refused instance.
  EXPECT_EQ(requestsFor(log, GET_SDR).size(), 12u);
  EXPECT_EQ(requestsFor(log, GET_READING), (std::vector<std::string>{"01", "02", "05", "04"}));
  EXPECT_EQ(requestsFor(log, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "05", "04"}));
  EXPECT_NE(outcome.result.out.find("\n\tDCMI Sensor Discovery:  failed -  Invalid Command"), std::string::npos);
}

// CPU instance 2's own discovery names no record (record count 0, two padding bytes) and claims
// four instances: that instance is skipped with its line, record 0000h is never read for it, no
// instance 3 or 4 is asked for, and the row stays PASS.
TEST_F(SensorsEndToEnd, InstanceDiscoveryWithoutARecordSkipsThatInstance) {
  // The reply data replaces instance 2's discovery answer, while its completion code is left
  // alone.
  ProgramRun outcome = run(std::string(R"({"replies": [{"netFn": "2c", "cmd": "07", "requestData": ")") +
                           CPU_INSTANCE_2_DISCOVERY + R"(", "data": "dc 04 00 00 00"}]})");
  const std::string& log = outcome.simLog;
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), "PASS") << out;
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), "PASS");
  EXPECT_NE(out.find("\n\tDCMI Sensor Discovery returned no SDR record for instance 2, instance skipped."),
            std::string::npos)
      << out;
  // Unlike the refused case, no instance 3 discovery follows, even though the reply claims four
  // instances.
  EXPECT_EQ(requestsFor(log, SENSOR_INFO),
            (std::vector<std::string>{"dc 01 40 00 00", "dc 01 40 01 01", "dc 01 41 00 00", "dc 01 41 01 01",
                                      CPU_INSTANCE_2_DISCOVERY, "dc 01 42 00 00", "dc 01 42 01 01"}))
      << log;
  // Three reservations, one per record actually read, so the skipped instance reserves nothing.
  EXPECT_EQ(requestsFor(log, RESERVE_SDR).size(), 3u);
  EXPECT_EQ(recordsRead(log), (std::vector<std::string>{"01 00", "02 00", "04 00"})) << log;
  EXPECT_EQ(requestsFor(log, GET_READING), (std::vector<std::string>{"01", "02", "04"}));
  EXPECT_EQ(requestsFor(log, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "04"}));
}

// Get Sensor Thresholds of sensor 02h answered with three of its seven bytes: the length line in
// place of its thresholds; the test goes on to the next instance and the row stays PASS.
TEST_F(SensorsEndToEnd, ShortThresholdsAnswerGivesTheLengthLine) {
  // Only sensor 02's thresholds reply is cut to three bytes, on the details screen where
  // thresholds are printed.
  ProgramRun outcome =
      run(R"({"replies": [{"netFn": "04", "cmd": "27", "requestData": "02", "length": 3}]})", Way::OutOfBand,
          "details");
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_TEMPERATURE), "PASS") << out;
  EXPECT_EQ(verdictOf(out, ROW_SDR_INFO), "PASS");
  // The length line must follow the reading value line directly, with no newline between them.
  EXPECT_NE(out.find("\n\tSensor value from sensor is                    :\t0x2d"
                     "The response length does not comply with IPMI/DCMI spec"),
            std::string::npos)
      << out;
  // Exactly once: the cut applies to one request only.
  EXPECT_EQ(e2e::count(out, "The response length does not comply with IPMI/DCMI spec"), 1u);
  // Three valid-completion lines for four threshold requests: the short answer for sensor 02
  // prints none.
  EXPECT_EQ(e2e::count(out, "\n\tReceived valid completion code to Get Sensor Threshold Command."), 3u);
  EXPECT_EQ(out.find("\n\t\tThresholds for sensor number - 0x2"), std::string::npos);
  EXPECT_NE(out.find("\n\t\tThresholds for sensor number - 0x3"), std::string::npos);
  // All four thresholds and readings are still requested and discovery keeps its default seven
  // requests, so the short answer stops nothing else.
  EXPECT_EQ(requestsFor(outcome.simLog, GET_THRESHOLDS), (std::vector<std::string>{"01", "02", "03", "04"}));
  EXPECT_EQ(requestsFor(outcome.simLog, GET_READING), (std::vector<std::string>{"01", "02", "03", "04"}));
  EXPECT_EQ(requestsFor(outcome.simLog, SENSOR_INFO).size(), 7u);
}

}  // namespace
