// The LAN configuration, channel access, user table and session table of bmcsim as ipmitool
// and FreeIPMI's ipmi-config read them, from a scenario with values of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kLanAddress[] = "127.0.0.6";

// The LAN channel as a scenario sets it: DHCP, its own MAC, VLAN 5 enabled with priority 3,
// ARP control 02h (ARP responses on, gratuitous ARPs off), access mode shared.
const char kLanScenario[] = R"({"lanConfig": {"1": {
    "parameters": {"4": "02", "5": "05 00 1a 2b 3c 4d", "20": "05 80", "21": "03", "10": "02"},
    "volatileAccess": "23 04", "nonVolatileAccess": "22 03"}}})";

// ipmitool over lanplus or a FreeIPMI tool over IPMI 2.0, as admin with cipher suite 3.
e2e::RunResult peer(const std::string& program, const std::vector<std::string>& command) {
  // ipmitool gets only the address and its command; any other program name is passed through to
  // peer::freeIpmi as the FreeIPMI tool to run.
  if (program == "ipmitool") return peer::ipmitool(kLanAddress, command);
  return peer::freeIpmi(program, kLanAddress, command);
}

class LanConfigPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped, not failed, when either tool is missing, so the in-process tests stay
    // independent of what is installed.
    if (access("/usr/bin/ipmitool", X_OK) != 0 || access("/usr/sbin/ipmi-config", X_OK) != 0)
      GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
    // The scenario file is written into the test's temporary directory and passed with --scenario;
    // the login is admin/secret.
    e2e::writeFile(dir.file("s.json"), kLanScenario);
    sim = std::make_unique<e2e::BmcSim>(std::vector<std::string>{
        "--address", kLanAddress, "--user", "admin", "--password", "secret", "--scenario", dir.file("s.json"),
        "--max-seconds", "120"});
    // If the simulator does not come up, the failure shows its first line of output.
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }

  // Each expected line is searched for as a substring of standard output, so order and surrounding
  // lines do not matter. A failure prints the missing line with the whole output, and the exit
  // code must be 0.
  void expectLines(const e2e::RunResult& r, const std::vector<std::string>& lines) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }

  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> sim;
};

// ipmitool's lan print reads the scenario's parameters: 4 = 02 as DHCP, 5 as the MAC, 20 = 05 80
// as VLAN 5, 21 = 03 as priority 3 and 10 = 02 as ARP responses on with gratuitous ARP off. The
// cipher suite list is the default one that EverySuite in LanTests runs through.
TEST_F(LanConfigPeers, IpmitoolLanPrint) {
  expectLines(peer("ipmitool", {"lan", "print", "1"}),
              {"IP Address Source       : DHCP Address", "MAC Address             : 05:00:1a:2b:3c:4d",
               "802.1q VLAN ID          : 5", "802.1q VLAN Priority    : 3",
               "BMC ARP Control         : ARP Responses Enabled, Gratuitous ARP Disabled",
               "RMCP+ Cipher Suites     : 0,1,2,3,6,7,8,11,12"});
}

TEST_F(LanConfigPeers, FreeIpmiLanConf) {
  // ipmi-config prints keys tab-indented and the MAC in upper case, so the expected strings carry
  // the tab, the column padding and the newline.
  auto conf = peer("ipmi-config", {"--checkout", "--section=Lan_Conf"});
  expectLines(conf, {"\tIP_Address_Source                             Use_DHCP\n",
                     "\tMAC_Address                                   05:00:1A:2B:3C:4D\n"});
  auto misc = peer("ipmi-config", {"--checkout", "--section=Lan_Conf_Misc"});
  expectLines(misc, {"Enable_Gratuitous_ARPs                        No",
                     "Enable_ARP_Response                           Yes"});
}

TEST_F(LanConfigPeers, ChannelAccessAndUsers) {
  // volatileAccess 23 04 is read back as shared mode and nonVolatileAccess 22 03 as always
  // available; both show alerting off and per-message and user-level authentication on.
  expectLines(peer("ipmitool", {"channel", "info", "1"}),
              {"  Volatile(active) Settings\n    Alerting            : disabled\n    Per-message Auth    : enabled\n"
               "    User Level Auth     : enabled\n    Access Mode         : shared\n",
               "  Non-Volatile Settings\n    Alerting            : disabled\n    Per-message Auth    : enabled\n"
               "    User Level Auth     : enabled\n    Access Mode         : always available\n"});
  // User 1 is the admin given on the command line, enabled at administrator privilege.
  expectLines(peer("ipmitool", {"channel", "getaccess", "1", "1"}),
              {"User Name            : admin", "Privilege Level      : ADMINISTRATOR", "Enable Status        : enabled"});
}

TEST_F(LanConfigPeers, SessionInfoCountsTheOpenLanSessions) {
  // The tool's own session is the only active one: handle 1, 8 slots, user 1 at administrator
  // privilege, RMCP+ on channel 1, from 127.0.0.1.
  auto all = peer("ipmitool", {"session", "info", "all"});
  expectLines(all, {"session handle                : 1\nslot count                    : 8\n"
                    "active sessions               : 1\nuser id                       : 1\n"
                    "privilege level               : ADMINISTRATOR\nsession type                  : IPMIv2/RMCP+\n"
                    "channel number                : 0x01\nconsole ip                    : 127.0.0.1\n"});
}

}  // namespace
