// bmcsim's chassis against ipmitool and FreeIPMI's ipmi-chassis: each reads what the other
// changed, and a USER session may look but not switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kAddress[] = "127.0.0.6";

// Both peer tools must be executable at these exact paths; each test skips otherwise.
bool havePeers() { return access("/usr/bin/ipmitool", X_OK) == 0 && access("/usr/sbin/ipmi-chassis", X_OK) == 0; }

// Runs ipmitool against kAddress, logged in at the given privilege, which is ADMINISTRATOR unless
// a test asks for less.
e2e::RunResult ipmitool(std::vector<std::string> command, const char* privilege = "ADMINISTRATOR") {
  peer::Login login;
  login.privilege = privilege;
  return peer::ipmitool(kAddress, command, login);
}

e2e::RunResult ipmiChassis(const std::string& option) {
  return peer::freeIpmi("ipmi-chassis", kAddress, {option});
}

// The Chassis Control data bytes of bmcsim's log, in order.
std::vector<std::string> controlActions(const std::string& log) {
  // Only received lines (" rx ") that carry Chassis Control keep their text between "data=[" and
  // the next ']'; a line "... rx netFn=00 lun=0 cmd=02 data=[01]" adds "01".
  std::vector<std::string> actions;
  std::istringstream lines(log);
  const std::string control = "netFn=00 lun=0 cmd=02 data=[";
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(control);
    if (line.find(" rx ") == std::string::npos || at == std::string::npos) continue;
    actions.push_back(line.substr(at + control.size(), line.find(']', at) - at - control.size()));
  }
  return actions;
}

class ChassisPeers : public ::testing::Test {
 protected:
  // Writes a scenario holding the log path and the given chassis object, then starts bmcsim with
  // the admin user and a 120 second limit; a failed ASSERT here returns only from start.
  void start(const std::string& chassis = "{}") {
    e2e::writeFile(dir.file("s.json"), "{\"log\": \"" + dir.file("sim.log") + "\", \"chassis\": " + chassis + "}");
    sim = std::make_unique<e2e::BmcSim>(std::vector<std::string>{"--address", kAddress, "--user", "admin",
                                                                 "--password", "secret", "--scenario",
                                                                 dir.file("s.json"), "--max-seconds", "120"});
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }
  // Reads the power state through both tools, so a change made by one is confirmed by the other as
  // well.
  void expectPowerSeenByBoth(bool on) {
    auto tool = ipmitool({"chassis", "power", "status"});
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_NE(tool.out.find(on ? "Chassis Power is on" : "Chassis Power is off"), std::string::npos) << tool.out;
    auto free = ipmiChassis("--get-chassis-status");
    EXPECT_EQ(free.exitCode, 0) << free.err;
    // FreeIPMI pads its labels to a column, so the search text must keep that exact run of spaces.
    EXPECT_NE(free.out.find(on ? "System Power                        : on" : "System Power                        : off"),
              std::string::npos)
        << free.out;
  }

  // FreeIPMI's line for the identify state.
  std::string identifyState() {
    auto status = ipmiChassis("--get-chassis-status");
    size_t at = status.out.find("Chassis Identify state ");
    EXPECT_NE(at, std::string::npos) << status.out;
    // The substring runs from the label through its newline, which lets callers match a whole
    // value such as ": off\n"; it is empty when the label is missing, after the failure has been
    // recorded.
    return at == std::string::npos ? "" : status.out.substr(at, status.out.find('\n', at) + 1 - at);
  }

  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> sim;
};

TEST_F(ChassisPeers, APowerChangeMadeByOneIsSeenByTheOther) {
  if (!havePeers()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  start();
  expectPowerSeenByBoth(true);

  auto off = ipmitool({"chassis", "power", "off"});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(off.out.find("Chassis Power Control: Down/Off"), std::string::npos) << off.out;
  expectPowerSeenByBoth(false);

  auto up = ipmiChassis("--chassis-control=power-up");
  EXPECT_EQ(up.exitCode, 0) << up.err;
  expectPowerSeenByBoth(true);

  auto down = ipmiChassis("--chassis-control=power-down");
  EXPECT_EQ(down.exitCode, 0) << down.err;
  // Uses ipmitool's shorter "power status" form, without "chassis".
  auto status = ipmitool({"power", "status"});
  EXPECT_NE(status.out.find("Chassis Power is off"), std::string::npos) << status.out;

  auto on = ipmitool({"chassis", "power", "on"});
  EXPECT_NE(on.out.find("Chassis Power Control: Up/On"), std::string::npos) << on.out;
  auto cycle = ipmitool({"chassis", "power", "cycle"});
  EXPECT_NE(cycle.out.find("Chassis Power Control: Cycle"), std::string::npos) << cycle.out;
  auto freeCycle = ipmiChassis("--chassis-control=power-cycle");
  EXPECT_EQ(freeCycle.exitCode, 0) << freeCycle.err;
  expectPowerSeenByBoth(true);

  // Stopping first, and expecting exit status 0, comes before reading the log; the expected bytes
  // are off, up, down, on, cycle, cycle, in the order both tools sent them.
  EXPECT_EQ(sim->stop(), 0);
  EXPECT_EQ(controlActions(e2e::readFile(dir.file("sim.log"))),
            (std::vector<std::string>{"00", "01", "00", "01", "02", "02"}));
}

TEST_F(ChassisPeers, StatusFieldsAndIdentify) {
  if (!havePeers()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  start(R"({"power": "off"})");
  auto status = ipmitool({"chassis", "status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("System Power         : off"), std::string::npos) << status.out;

  // ipmitool switches the light, FreeIPMI reads its state (ipmitool does not print it).
  auto identify = ipmitool({"chassis", "identify"});
  EXPECT_EQ(identify.exitCode, 0) << identify.err;
  EXPECT_NE(identify.out.find("Chassis identify interval: default (15 seconds)"), std::string::npos) << identify.out;
  EXPECT_NE(identifyState().find(": Timed on\n"), std::string::npos);

  auto force = ipmitool({"chassis", "identify", "force"});
  EXPECT_EQ(force.exitCode, 0) << force.err;
  EXPECT_NE(force.out.find("Chassis identify interval: indefinite"), std::string::npos) << force.out;
  EXPECT_NE(identifyState().find(": Indefinite on\n"), std::string::npos);

  auto off = ipmiChassis("--chassis-identify=turn-off");
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(identifyState().find(": off\n"), std::string::npos);
  auto timed = ipmiChassis("--chassis-identify=30");
  EXPECT_EQ(timed.exitCode, 0) << timed.err;
  EXPECT_NE(identifyState().find(": Timed on\n"), std::string::npos);
}

TEST_F(ChassisPeers, AUserSessionReadsButCannotSwitch) {
  if (!havePeers()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  start();
  auto read = ipmitool({"chassis", "power", "status"}, "USER");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  auto off = ipmitool({"chassis", "power", "off"}, "USER");
  // A USER session must get a nonzero exit and ipmitool's privilege message, and the power check
  // below shows that nothing switched.
  EXPECT_NE(off.exitCode, 0) << off.out;
  EXPECT_NE(off.err.find("Insufficient privilege level"), std::string::npos) << off.err;
  expectPowerSeenByBoth(true);
}

}  // namespace
