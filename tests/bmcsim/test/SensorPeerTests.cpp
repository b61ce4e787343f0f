// bmcsim's SDR repository and sensors as ipmitool and FreeIPMI read them: the same sensors,
// numbers, readings and thresholds as its sensor list, and the DCMI discovery that names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

// Loopback address that the simulator listens on and that both peers are pointed at; each test
// starts a simulator of its own there.
const char kSensorAddress[] = "127.0.0.6";

// Checks both peers at fixed install paths, so a test is skipped rather than failed on a machine
// that lacks either tool.
bool havePeers() { return access("/usr/bin/ipmitool", X_OK) == 0 && access("/usr/sbin/ipmi-sensors", X_OK) == 0; }

// Expands to a bare if statement, so it belongs at the top of a test body; GTEST_SKIP returns from
// that body, and nothing after it runs.
#define REQUIRE_SENSOR_PEERS() \
  if (!havePeers()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)"

// Each test gets a new temporary folder and a new simulator; start must run before ipmitool or
// freeIpmi, which talk to that running simulator.
class SensorPeers : public ::testing::Test {
 protected:
  // Writes the scenario to s.json in the test's folder and launches bmcsim with it; a failed
  // ASSERT here ends only start, and the test is then marked failed.
  void start(const std::string& scenarioJson = "{}") {
    e2e::writeFile(dir.file("s.json"), scenarioJson);
    sim = std::make_unique<e2e::BmcSim>(std::vector<std::string>{"--address", kSensorAddress, "--user", "admin",
                                                                 "--password", "secret", "--scenario",
                                                                 dir.file("s.json"), "--max-seconds", "120"});
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }

  // A nonzero exit is a nonfatal failure carrying stderr; stdout is still returned, so the line
  // checks that follow report what the tool did print.
  std::string ipmitool(const std::vector<std::string>& command) {
    e2e::RunResult r = peer::ipmitool(kSensorAddress, command, {}, {dir.path(), {}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // The SDR cache goes to the test's own folder.
  std::string freeIpmi(const std::string& tool, const std::vector<std::string>& options) {
    std::vector<std::string> args;
    // Only ipmi-sensors gets the cache option; it points at this test's own folder, so the cache
    // is built from this simulator's repository and not from another test's scenario.
    if (tool == "ipmi-sensors") args.push_back("--sdr-cache-directory=" + dir.path());
    args.insert(args.end(), options.begin(), options.end());
    e2e::RunResult r = peer::freeIpmi(tool, kSensorAddress, args, {}, {dir.path(), {}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // Plain substring search, so an expected entry may be part of a line or span several lines
  // joined by newlines; the order between entries is not checked.
  void expectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  // dir is declared before sim, so sim is destroyed first and the folder holding its scenario
  // outlives it.
  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> sim;
};

// The default repository holds four temperature records, numbered 1 to 4 in record ID and sensor
// number alike.
TEST_F(SensorPeers, IpmitoolReadsTheDefaultRepositoryAndSensors) {
  REQUIRE_SENSOR_PEERS();
  start();
  // The free space 2048 and count 4 are the same values that Get SDR Repository Info encodes as
  // 0x0800 and 0x0004 in SimSensors.
  expectLines(ipmitool({"sdr", "info"}), {"SDR Version                         : 0x51",
                                          "Record Count                        : 4",
                                          "Free Space                          : 2048 bytes",
                                          "SDR Repository Update Support       : non-modal",
                                          "Reserve SDR repository supported    : yes"});
  expectLines(ipmitool({"sdr", "list"}), {"Inlet Temp       | 24 degrees C      | ok",
                                          "CPU1 Temp        | 45 degrees C      | ok",
                                          "CPU2 Temp        | 47 degrees C      | ok",
                                          "Baseboard Temp   | 30 degrees C      | ok"});
  // The fourth column is entity.instance in decimal: 64.1 is entity 40h instance 1, and 65.1 and
  // 65.2 are the two instances of entity 41h that DCMI discovery groups as CPU.
  expectLines(ipmitool({"sdr", "type", "temperature"}), {"Inlet Temp       | 01h | ok  | 64.1 | 24 degrees C",
                                                         "CPU1 Temp        | 02h | ok  | 65.1 | 45 degrees C",
                                                         "CPU2 Temp        | 03h | ok  | 65.2 | 47 degrees C",
                                                         "Baseboard Temp   | 04h | ok  | 66.1 | 30 degrees C"});
  // All six Inlet thresholds are readable and print in ipmitool's order, lower non-recoverable
  // first: 1, 3, 5, then 35, 40, 45.
  expectLines(ipmitool({"sensor", "get", "Inlet Temp"}), {"Sensor ID              : Inlet Temp (0x1)",
                                                         " Sensor Reading        : 24 (+/- 0) degrees C",
                                                         " Lower Non-Recoverable : 1.000",
                                                         " Lower Critical        : 3.000",
                                                         " Lower Non-Critical    : 5.000",
                                                         " Upper Non-Critical    : 35.000",
                                                         " Upper Critical        : 40.000",
                                                         " Upper Non-Recoverable : 45.000"});
  // CPU2's lower thresholds are not readable, so ipmitool prints na; its upper critical 90 is the
  // 5Ah byte of its full sensor record.
  expectLines(ipmitool({"sensor", "get", "CPU2 Temp"}), {"Sensor ID              : CPU2 Temp (0x3)",
                                                        " Sensor Reading        : 47 (+/- 0) degrees C",
                                                        " Lower Critical        : na",
                                                        " Upper Critical        : 90.000"});
  // Sensors are grouped by DCMI entity, and each group's count follows its number of record IDs,
  // in the singular for one.
  expectLines(ipmitool({"dcmi", "sensors"}), {"Inlet: 1 temperature sensor found:\n"
                                              "Record ID 0x0001: Inlet Temp       | 24 degrees C      | ok",
                                              "CPU: 2 temperature sensors found:\n"
                                              "Record ID 0x0002: CPU1 Temp        | 45 degrees C      | ok\n"
                                              "Record ID 0x0003: CPU2 Temp        | 47 degrees C      | ok",
                                              "Baseboard: 1 temperature sensor found:\n"
                                              "Record ID 0x0004: Baseboard Temp   | 30 degrees C      | ok"});
  // Lists the three temperature attributes, which agree with the 07h byte of DCMI parameter 2 that
  // SimSensors checks.
  expectLines(ipmitool({"dcmi", "discover"}),
              {"Temperature monitor available", "Temperature Monitoring Attributes: \n        inlet\n        cpu\n"
                                                "        baseboard"});
}

TEST_F(SensorPeers, FreeIpmiReadsTheDefaultRepositoryAndSensors) {
  REQUIRE_SENSOR_PEERS();
  start();
  // FreeIPMI's threshold columns run lower non-recoverable, critical, non-critical, then upper
  // non-critical, critical, non-recoverable; the CPU and Baseboard records show N/A for every
  // lower one.
  expectLines(freeIpmi("ipmi-sensors", {"--output-sensor-thresholds"}),
              {"1  | Inlet Temp     | Temperature | 24.00      | C     | 1.00       | 3.00       | 5.00       | 35.00      "
               "| 40.00      | 45.00      | 'OK'",
               "2  | CPU1 Temp      | Temperature | 45.00      | C     | N/A        | N/A        | N/A        | 85.00      "
               "| 90.00      | 95.00      | 'OK'",
               "3  | CPU2 Temp      | Temperature | 47.00      | C     | N/A        | N/A        | N/A        | 85.00      "
               "| 90.00      | 95.00      | 'OK'",
               "4  | Baseboard Temp | Temperature | 30.00      | C     | N/A        | N/A        | N/A        | 65.00      "
               "| 70.00      | 75.00      | 'OK'"});
  // FreeIPMI prints as 1.5 the same repository version byte that ipmitool prints raw as 0x51.
  expectLines(freeIpmi("ipmi-sensors", {"--sdr-info"}),
              {"SDR version                                       : 1.5",
               "SDR record count                                  : 4",
               "Free space remaining                              : 2048 bytes",
               "Most recent addition timestamp                    : 12/19/2024 - 17:38:08",
               "Most recent erase timestamp                       : 12/19/2024 - 17:29:36",
               "Reserve SDR Repository Command                    : supported"});
  // The whole output is compared, so an extra, missing or reordered record ID fails; a blank line
  // separates the groups.
  EXPECT_EQ(freeIpmi("ipmi-dcmi", {"--get-dcmi-sensor-info"}),
            "Inlet Temperature SDR Record IDs\n1\n\nCPU Temperature SDR Record IDs\n2\n3\n\n"
            "Baseboard temperature SDR Record IDs\n4\n");
}

// A changed reading, a removed sensor and an added one (sensor 10h, record 0004h, at its upper
// non-critical threshold): both peers see the same list.
TEST_F(SensorPeers, BothPeersFollowTheScenarioSensorList) {
  REQUIRE_SENSOR_PEERS();
  // Numbers written as strings are hex: reading "50" is 80 degrees, "21" is 33, and sensor "10" is
  // 16. CPU3's readable upper thresholds give non-critical 20h = 32, critical 48 and
  // non-recoverable 64.
  start(R"({"sdr": {"sensors": [
      {"number": 2, "reading": "50"},
      {"number": 4, "remove": true},
      {"number": "10", "entity": "41", "instance": 3, "name": "CPU3 Temp", "reading": "21",
       "thresholds": "38 00 00 00 20 30 40"}]}})");
  // CPU3 at 33 degrees is at or above its upper non-critical 32, so ipmitool shows unc; CPU1 now
  // reads 80.
  expectLines(ipmitool({"sdr", "type", "temperature"}), {"CPU1 Temp        | 02h | ok  | 65.1 | 80 degrees C",
                                                         "CPU3 Temp        | 10h | unc | 65.3 | 33 degrees C"});
  std::string dcmi = ipmitool({"dcmi", "sensors"});
  // The dcmi listing of the same state shows nc; removing sensor 4 leaves the Baseboard group at
  // zero.
  expectLines(dcmi, {"CPU: 3 temperature sensors found:", "Record ID 0x0004: CPU3 Temp        | 33 degrees C      | nc",
                     "Baseboard: 0 temperature sensor found:"});
  std::string sensors = freeIpmi("ipmi-sensors", {"--output-sensor-thresholds"});
  expectLines(sensors, {"2  | CPU1 Temp  | Temperature | 80.00      | C",
                        "4  | CPU3 Temp  | Temperature | 33.00      | C     | N/A        | N/A        | N/A        | "
                        "32.00      | 48.00      | 64.00      | 'At or Above (>=) Upper Non-Critical Threshold'"});
  // The removed sensor is gone from FreeIPMI's listing too, not just hidden from one view.
  EXPECT_EQ(sensors.find("Baseboard"), std::string::npos) << sensors;
  // The Baseboard header still prints, with no IDs under it; the CPU group gains record 4.
  EXPECT_EQ(freeIpmi("ipmi-dcmi", {"--get-dcmi-sensor-info"}),
            "Inlet Temperature SDR Record IDs\n1\n\nCPU Temperature SDR Record IDs\n2\n3\n4\n\n"
            "Baseboard temperature SDR Record IDs\n");
}

}  // namespace
