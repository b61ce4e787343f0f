// SOL configuration of bmcsim as ipmitool and FreeIPMI's ipmi-config read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kSolAddress[] = "127.0.0.7";

// Non-volatile 19.2 kbit/s, volatile 57.6 kbit/s, administrator, no forced encryption.
const char kSolScenario[] = R"({"sol": {"parameters": {"2": "44", "3": "14 20", "4": "03 64", "5": "07", "6": "09"}}})";

// Every expected value comes from kSolScenario, except the payload port, which it leaves unset.
TEST(SolPeers, IpmitoolSolInfoAndFreeIpmiSolConf) {
  if (access("/usr/bin/ipmitool", X_OK) != 0 || access("/usr/sbin/ipmi-config", X_OK) != 0)
    GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  e2e::TempDir dir;
  e2e::writeFile(dir.file("s.json"), kSolScenario);
  e2e::BmcSim sim({"--address", kSolAddress, "--user", "admin", "--password", "secret", "--scenario",
                   dir.file("s.json"), "--max-seconds", "120"});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();

  // ipmitool reads SOL parameters on channel 1.
  auto info = peer::ipmitool(kSolAddress, {"sol", "info", "1"}, {}, {dir.path(), {}});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // ipmitool converts the raw values: the accumulate interval 14h = 20 in 5 ms units gives 100 ms,
  // and the retry interval 64h = 100 in 10 ms units gives 1000 ms.
  for (const char* line : {"Enabled                         : true", "Force Encryption                : false",
                           "Force Authentication            : true", "Privilege Level                 : ADMINISTRATOR",
                           "Character Accumulate Level (ms) : 100", "Character Send Threshold        : 32",
                           "Retry Count                     : 3", "Retry Interval (ms)             : 1000",
                           "Volatile Bit Rate (kbps)        : 57.6", "Non-Volatile Bit Rate (kbps)    : 19.2",
                           "Payload Port                    : 623"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

  // Checks out only the SOL_Conf section from the same running simulator.
  auto conf = peer::freeIpmi("ipmi-config", kSolAddress, {"--checkout", "--section=SOL_Conf"}, {}, {dir.path(), {}});
  EXPECT_EQ(conf.exitCode, 0) << conf.err;
  // ipmi-config prints the raw intervals that ipmitool scaled (20 and 100) and the bit rates in
  // bit/s.
  for (const char* line : {"Enable_SOL                                    Yes",
                           "SOL_Privilege_Level                           Administrator",
                           "Force_SOL_Payload_Encryption                  No",
                           "Character_Accumulate_Interval                 20",
                           "Character_Send_Threshold                      32", "SOL_Retry_Count                               3",
                           "SOL_Retry_Interval                            100",
                           "Non_Volatile_Bit_Rate                         19200",
                           "Volatile_Bit_Rate                             57600"})
    EXPECT_NE(conf.out.find(line), std::string::npos) << line << "\n" << conf.out;
}

}  // namespace
