// bmcsim's SEL as ipmitool and FreeIPMI read and clear it: what they list is what the scenario
// holds, and a clear empties it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kAddress[] = "127.0.0.6";

bool havePeers() { return access("/usr/bin/ipmitool", X_OK) == 0 && access("/usr/sbin/ipmi-sel", X_OK) == 0; }

#define REQUIRE_BOTH_PEERS() \
  if (!havePeers()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)"

// Three records of the scenario: a temperature threshold event, a power unit and a system event.
const char kScenario[] = R"({"users": [{"name": "viewer", "password": "pw-user", "privilege": "user"}],
  "sel": {"entries": ["11 00 02 00 2e 41 69 20 00 04 01 30 01 59 4a 46",
                      "22 00 02 3c 2e 41 69 20 00 04 09 01 6f 00 ff ff",
                      "33 00 02 78 2e 41 69 20 00 04 12 02 6f 00 ff ff"]}})";

class SelPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_BOTH_PEERS();
    e2e::writeFile(dir.file("s.json"), kScenario);
    sim.reset(new e2e::BmcSim({"--address", kAddress, "--user", "admin", "--password", "secret", "--scenario",
                               dir.file("s.json"), "--max-seconds", "120"}));
    ASSERT_TRUE(sim->ready()) << sim->firstLine();
  }

  e2e::RunResult ipmitool(const std::vector<std::string>& args, const char* user = "admin",
                          const char* password = "secret") {
    return peer::ipmitool(kAddress, args, {user, password, ""}, {dir.path(), {{"TZ", "UTC"}}});
  }

  e2e::RunResult ipmiSel(const std::vector<std::string>& args) {
    // bmcsim has no SDR repository for the sensor names; HOME keeps FreeIPMI's files in the test folder,
    // TZ its times in UTC as the records hold them.
    std::vector<std::string> options = {"--ignore-sdr-cache"};
    options.insert(options.end(), args.begin(), args.end());
    return peer::freeIpmi("ipmi-sel", kAddress, options, {}, {dir.path(), {{"HOME", dir.path()}, {"TZ", "UTC"}}});
  }

  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> sim;
};

TEST_F(SelPeers, IpmitoolListsGetsAndClears) {
  auto info = ipmitool({"sel", "info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line : {"Version          : 1.5 (v1.5, v2 compliant)", "Entries          : 3",
                           "Free Space       : 976 bytes", "Supported Cmds   : 'Reserve' "})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

  auto list = ipmitool({"sel", "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(e2e::count(list.out, "\n"), 3u) << list.out;
  for (const char* line : {"  11 | 12/16/25 | 10:01:36 UTC | Temperature #0x30 | Upper Critical going high | Asserted",
                           "  22 | 12/16/25 | 10:02:36 UTC | Power Unit #0x01 | Power off/down | Asserted",
                           "  33 | 12/16/25 | 10:03:36 UTC | System Event #0x02 | System Reconfigured | Asserted"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;

  auto get = ipmitool({"sel", "get", "0x22"});
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_NE(get.out.find("SEL Record ID          : 0022"), std::string::npos) << get.out;
  for (const char* line : {" Timestamp             : 12/16/25", " Generator ID          : 0020",
                           " Sensor Type           : Power Unit", " Sensor Number         : 01",
                           " Event Data            : 00ffff", " Description           : Power off/down"})
    EXPECT_NE(get.out.find(line), std::string::npos) << line << "\n" << get.out;

  auto clear = ipmitool({"sel", "clear"});
  EXPECT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_NE(clear.out.find("Clearing SEL"), std::string::npos) << clear.out;
  auto after = ipmitool({"sel", "info"});
  EXPECT_NE(after.out.find("Entries          : 0"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("Free Space       : 1024 bytes"), std::string::npos) << after.out;
}

TEST_F(SelPeers, IpmitoolClearNeedsAnOperatorSession) {
  auto refused = ipmitool({"-L", "USER", "sel", "clear"}, "viewer", "pw-user");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("Unable to clear SEL: Insufficient privilege level"), std::string::npos) << refused.err;
  auto list = ipmitool({"-L", "USER", "sel", "list"}, "viewer", "pw-user");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(e2e::count(list.out, "\n"), 3u) << "nothing cleared\n" << list.out;
}

TEST_F(SelPeers, FreeIpmiListsAndClears) {
  auto list = ipmiSel({"--no-header-output"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(e2e::count(list.out, "\n"), 3u) << list.out;
  for (const char* line : {"17 | Dec-16-2025 | 10:01:36 | Sensor #48       | Temperature              | Upper Critical "
                           "- going high ; Sensor Reading = 4Ah ; Threshold = 46h\n",
                           "34 | Dec-16-2025 | 10:02:36 | Sensor #1        | Power Unit               | Power Off/Power "
                           "Down\n",
                           "51 | Dec-16-2025 | 10:03:36 | Sensor #2        | System Event             | System "
                           "Reconfigured\n"})
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;

  auto info = ipmiSel({"--info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line : {"Number of log entries                  : 3", "Free space remaining                   : 976 bytes",
                           "Recent erase timestamp                 : Unspecified",
                           "Reserve SEL Command                    : supported"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

  auto clear = ipmiSel({"--clear"});
  EXPECT_EQ(clear.exitCode, 0) << clear.out << clear.err;
  auto after = ipmiSel({"--no-header-output"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, "") << after.out;
  auto toolInfo = ipmitool({"sel", "info"});
  EXPECT_NE(toolInfo.out.find("Entries          : 0"), std::string::npos) << toolInfo.out;
}

}  // namespace
