// bmcsim's power management family against ipmitool (dcmi power ...) and FreeIPMI (ipmi-dcmi):
// what one peer sets, the other reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kPowerAddress[] = "127.0.0.6";

// True when the file exists and this process may execute it.
bool installed(const char* path) { return access(path, X_OK) == 0; }

// Skips the test when either tool is missing. The FreeIPMI tool needed here is ipmi-dcmi, not
// bmc-info, and the check has to open the test body.
#define REQUIRE_POWER_PEERS()                                                             \
  if (!installed("/usr/bin/ipmitool") || !installed("/usr/sbin/ipmi-dcmi")) GTEST_SKIP() \
      << "ipmitool or FreeIPMI not installed (scripts/setup installs them)"

// Gives each test its own folder, one simulator started from a scenario text, and one helper per
// peer that both run inside that folder.
class PowerPeers : public ::testing::Test {
 protected:
  // Writes the scenario to s.json in the fixture's folder and launches the simulator with the
  // admin/secret account. That account equals the default peer::Login, so the helpers need no
  // credentials of their own.
  void start(const std::string& scenario) {
    e2e::writeFile(dir.file("s.json"), scenario);
    sim = std::make_unique<e2e::BmcSim>(std::vector<std::string>{"--address", kPowerAddress, "--user", "admin",
                                                                  "--password", "secret", "--max-seconds", "120",
                                                                  "--scenario", dir.file("s.json")});
    // When the simulator never becomes ready, firstLine() is printed to show why.
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }

  // ipmitool dcmi power ARGS over lanplus, cipher suite 3, at the given privilege.
  e2e::RunResult tool(std::vector<std::string> args, const std::string& privilege = "ADMINISTRATOR") {
    // Every call goes through ipmitool's dcmi power subcommand, so args holds only the power
    // operation and its values.
    std::vector<std::string> command = {"dcmi", "power"};
    command.insert(command.end(), args.begin(), args.end());
    peer::Login login;
    // ADMINISTRATOR, OPERATOR and USER are ipmitool's spellings for -L. peer::ipmitool adds -L
    // only when the value is not empty.
    login.privilege = privilege;
    // Runs in the fixture's folder with no extra environment. peer::ipmitool fixes cipher suite 3
    // and a single try.
    return peer::ipmitool(kPowerAddress, command, login, {dir.path(), {}});
  }

  // ipmi-dcmi ARGS over IPMI 2.0 at the given privilege.
  e2e::RunResult dcmi(std::vector<std::string> args, const std::string& privilege = "ADMIN") {
    // FreeIPMI's -l takes ADMIN where ipmitool takes ADMINISTRATOR.
    peer::Login login;
    login.privilege = privilege;
    return peer::freeIpmi("ipmi-dcmi", kPowerAddress, args, login, {dir.path(), {}});
  }

  // Checks the exit code, then looks for each line in stdout followed by stderr, since a peer may
  // print a result or an error on either. An empty list checks the exit code only.
  static void expectLines(const e2e::RunResult& result, int exitCode, const std::vector<std::string>& lines) {
    EXPECT_EQ(result.exitCode, exitCode) << result.out << result.err;
    for (const std::string& line : lines)
      EXPECT_NE((result.out + result.err).find(line), std::string::npos) << line << "\n" << result.out << result.err;
  }

  // Declared before sim, so the folder outlives the simulator, because members are destroyed in
  // reverse order of declaration.
  e2e::TempDir dir;
  // Null until start() runs.
  std::unique_ptr<e2e::BmcSim> sim;
};

TEST_F(PowerPeers, BothReadTheSameReadingAndLimit) {
  REQUIRE_POWER_PEERS();
  // The 30000 ms period shows as 00000030 Seconds in ipmitool and as 30000 milliseconds in
  // ipmi-dcmi. The scenario has no active key, so both peers report the measurement as not active.
  start(R"({"power": {"readings": {"current": 211, "minimum": 99, "maximum": 305, "average": 190},
                      "reportingPeriodMs": 30000,
                      "limit": {"exceptionActions": "01", "watts": 450, "correctionTimeMs": 2500,
                                "samplingPeriodSeconds": 7}}})");
  expectLines(tool({"reading"}), 0,
              {"Instantaneous power reading:                   211 Watts",
               "Minimum during sampling period:                 99 Watts",
               "Maximum during sampling period:                305 Watts",
               "Average power reading over sample period:      190 Watts",
               "Sampling period:                          00000030 Seconds.",
               "Power reading state is:                   deactivated"});
  expectLines(dcmi({"--get-system-power-statistics"}), 0,
              {"Current Power                        : 211 Watts",
               "Minimum Power over sampling duration : 99 watts",
               "Maximum Power over sampling duration : 305 watts",
               "Average Power over sampling duration : 190 watts",
               "Statistics reporting time period     : 30000 milliseconds",
               "Power Measurement                    : Not Available"});
  // Exception action 01 reads as a hard power off on both sides, with ipmitool also naming the SEL
  // log.
  expectLines(tool({"get_limit"}), 0,
              {"Exception actions:   Hard Power Off & Log Event to SEL", "Power Limit:         450 Watts",
               "Correction time:     2500 milliseconds", "Sampling period:     7 seconds"});
  expectLines(dcmi({"--get-power-limit"}), 0,
              {"Exception Actions                                 : Hard Power Off system (1h)",
               "Power Limit Requested                             : 450 watts",
               "Correction time limit                             : 2500 milliseconds",
               "Management application Statistics Sampling period : 7 seconds"});
}

// ipmitool writes and activates, FreeIPMI reads; FreeIPMI writes and deactivates, ipmitool reads.
TEST_F(PowerPeers, WhatOneSetsTheOtherReads) {
  REQUIRE_POWER_PEERS();
  start("{}");
  // Only the watts change. The correction time keeps the default 6000 ms, as ipmi-dcmi shows next.
  expectLines(tool({"set_limit", "limit", "520"}), 0, {"Power Limit:         520 Watts"});
  expectLines(dcmi({"--get-power-limit"}), 0, {"Power Limit Requested                             : 520 watts",
                                               "Correction time limit                             : 6000 milliseconds"});
  expectLines(tool({"activate"}), 0, {"Power limit successfully activated"});
  // An activation made through ipmitool is what ipmi-dcmi reports as an active measurement.
  expectLines(dcmi({"--get-system-power-statistics"}), 0, {"Power Measurement                    : Active"});

  // Only the requested watts are given. The rest of the stored limit is kept, as the 6000 ms
  // correction time that ipmitool reads next shows.
  expectLines(dcmi({"--set-power-limit", "--power-limit-requested=310"}), 0, {});
  expectLines(tool({"get_limit"}), 0, {"Power Limit:         310 Watts", "Correction time:     6000 milliseconds"});
  // Each switch is read back through the other peer, so activation is covered in both directions.
  expectLines(dcmi({"--activate-deactivate-power-limit=deactivate"}), 0, {});
  expectLines(tool({"reading"}), 0, {"Power reading state is:                   deactivated"});
  expectLines(dcmi({"--activate-deactivate-power-limit=activate"}), 0, {});
  expectLines(tool({"reading"}), 0, {"Power reading state is:                   activated"});
  expectLines(tool({"deactivate"}), 0, {"Power limit successfully deactivated"});
  expectLines(dcmi({"--get-system-power-statistics"}), 0, {"Power Measurement                    : Not Available"});
}

// No limit set, and a limit outside the range: both peers get the DCMI codes.
TEST_F(PowerPeers, NoLimitAndOutOfRange) {
  REQUIRE_POWER_PEERS();
  // No stored limit, and watts are accepted only from 100 to 1000.
  start(R"({"power": {"limit": null, "ranges": {"watts": [100, 1000]}}})");
  // With no limit, ipmitool still exits 0 and prints a state line, while ipmi-dcmi exits 1.
  expectLines(tool({"get_limit"}), 0, {"Current Limit State: No Active Power Limit"});
  expectLines(dcmi({"--get-power-limit"}), 1, {"No Set Power Limit"});
  // Activating with no limit set returns completion code 80, which ipmitool prints in parentheses.
  expectLines(tool({"activate"}), 1, {"(80)"});
  // 1001 W, one above the range, is refused. The next call's 1000 W equals the maximum and is
  // accepted, so the bound is inclusive.
  expectLines(dcmi({"--set-power-limit", "--exception-actions=0", "--power-limit-requested=1001",
                    "--correction-time-limit=1000", "--statistics-sampling-period=5"}),
              1, {"Power Limit out of range"});
  expectLines(dcmi({"--set-power-limit", "--exception-actions=0", "--power-limit-requested=1000",
                    "--correction-time-limit=1000", "--statistics-sampling-period=5"}),
              0, {});
  expectLines(tool({"get_limit"}), 0, {"Power Limit:         1000 Watts", "Correction time:     1000 milliseconds",
                                       "Sampling period:     5 seconds"});
  // 99 W is below the minimum, and code 84 is the code for the watts range.
  expectLines(tool({"set_limit", "limit", "99"}), 1, {"Power/Thermal limit out of range (84)"});
}

// Reading needs USER; writing and activating need OPERATOR.
TEST_F(PowerPeers, UserReadsOperatorWrites) {
  REQUIRE_POWER_PEERS();
  start("{}");
  // At USER level both reads succeed. The 400 W is the default limit of an empty scenario.
  expectLines(tool({"reading"}, "USER"), 0, {"Power reading state is:                   deactivated"});
  expectLines(dcmi({"--get-power-limit"}, "USER"), 0, {"Power Limit Requested                             : 400 watts"});
  expectLines(tool({"activate"}, "USER"), 1, {"Insufficient privilege level (d4)"});
  // Both peers are refused activation at USER, and ipmitool shows code d4.
  expectLines(dcmi({"--activate-deactivate-power-limit=activate"}, "USER"), 1, {"privilege level insufficient"});
  // Setting at USER must exit 1, and no message is checked.
  expectLines(dcmi({"--set-power-limit", "--power-limit-requested=300"}, "USER"), 1, {});
  expectLines(tool({"activate"}, "OPERATOR"), 0, {"Power limit successfully activated"});
  expectLines(dcmi({"--set-power-limit", "--power-limit-requested=300"}, "OPERATOR"), 0, {});
  // The 300 W that FreeIPMI wrote at OPERATOR is read back by ipmitool at USER.
  expectLines(tool({"get_limit"}, "USER"), 0, {"Power Limit:         300 Watts"});
  expectLines(dcmi({"--get-system-power-statistics"}, "USER"), 0, {"Power Measurement                    : Active"});
}

// The reading's measurement bit held clear by the scenario: both peers read it so, although
// the limit is active.
TEST_F(PowerPeers, ActiveBitHeldClear) {
  REQUIRE_POWER_PEERS();
  // The limit is active, but activeBit clear keeps bit 6 of the reading state at zero.
  start(R"({"power": {"active": true, "activeBit": "clear"}})");
  expectLines(tool({"reading"}), 0, {"Power reading state is:                   deactivated"});
  expectLines(dcmi({"--get-system-power-statistics"}), 0, {"Power Measurement                    : Not Available"});
  // The limit itself is unaffected and shows the default 400 W.
  expectLines(tool({"get_limit"}), 0, {"Power Limit:         400 Watts"});
}

// A deactivation refused by a reply rule leaves the limit active for both peers.
TEST_F(PowerPeers, RefusedDeactivationChangesNothing) {
  REQUIRE_POWER_PEERS();
  // The reply rule matches Deactivate Power Limit (netFn 2c, cmd 05, data starting dc 00) and
  // answers d5. With no times key it refuses both peers' attempts here.
  start(R"({"power": {"active": true},
            "replies": [{"netFn": "2c", "cmd": "05", "requestData": "dc 00", "completionCode": "d5"}]})");
  expectLines(dcmi({"--activate-deactivate-power-limit=deactivate"}), 1, {});
  expectLines(tool({"deactivate"}), 1, {"(d5)"});
  // Both peers still see the limit active afterwards, so the refused deactivations changed no
  // state.
  expectLines(tool({"reading"}), 0, {"Power reading state is:                   activated"});
  expectLines(dcmi({"--get-system-power-statistics"}), 0, {"Power Measurement                    : Active"});
}

}  // namespace
