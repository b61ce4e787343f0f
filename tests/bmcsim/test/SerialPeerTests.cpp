// The serial channel's configuration of bmcsim as FreeIPMI's ipmi-config and ipmitool read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "PeerTools.h"

namespace {

const char kSerialAddress[] = "127.0.0.12";

bool peersInstalled() { return access("/usr/bin/ipmitool", X_OK) == 0 && access("/usr/sbin/ipmi-config", X_OK) == 0; }

// bmcsim's Get Channel Info knows no serial channel, so ipmi-config is told which one it is.
e2e::RunResult serialConf(const std::string& cwd) {
  return peer::freeIpmi("ipmi-config", kSerialAddress, {"--checkout", "--section=Serial_Conf", "--serial-channel-number=2"},
                        {}, {cwd, {}});
}

// Get Serial/Modem Configuration of one parameter on channel 2, as ipmitool raw prints the reply.
e2e::RunResult rawParameter(const std::string& cwd, const char* parameter) {
  return peer::ipmitool(kSerialAddress, {"raw", "0x0c", "0x11", "0x02", parameter, "0x00", "0x00"}, {}, {cwd, {}});
}

void expectLines(const e2e::RunResult& run, const std::vector<const char*>& lines) {
  for (const char* line : lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// The default connection mode 85h: basic mode (bit 0), terminal mode (bit 2), direct connect (bit 7).
TEST(SerialPeers, DefaultConnectionModeAndBitRate) {
  if (!peersInstalled()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  e2e::TempDir dir;
  e2e::BmcSim sim({"--address", kSerialAddress, "--user", "admin", "--password", "secret", "--max-seconds", "120"});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();

  // The default has no paging parameters (14 and 18): ipmi-config leaves them out.
  auto conf = serialConf(dir.path());
  expectLines(conf, {"Enable_Basic_Mode                             Yes",
                     "Enable_PPP_Mode                               No",
                     "Enable_Terminal_Mode                          Yes",
                     "Connect_Mode                                  Direct_Connect",
                     "Enable_DTR_Hangup                             No",
                     "Flow_Control                                  No_Flow_Control",
                     "Bit_Rate                                      115200"});

  auto mode = rawParameter(dir.path(), "0x03");
  EXPECT_EQ(mode.exitCode, 0) << mode.err;
  EXPECT_EQ(mode.out, " 11 85\n");
  auto messaging = rawParameter(dir.path(), "0x07");
  EXPECT_EQ(messaging.exitCode, 0) << messaging.err;
  EXPECT_EQ(messaging.out, " 11 00 0a\n");
}

// PPP and terminal mode over a modem, RTS/CTS with DTR hang-up at 38.4 kbit/s, and the paging
// intervals (parameters 14 and 18) that ipmi-config also reads.
const char kSerialScenario[] = R"({"serial": {"parameters": {"3": "06", "7": "60 08", "14": "05", "18": "0a"}}})";

TEST(SerialPeers, BothPeersFollowTheScenario) {
  if (!peersInstalled()) GTEST_SKIP() << "ipmitool or FreeIPMI not installed (scripts/setup installs them)";
  e2e::TempDir dir;
  e2e::writeFile(dir.file("s.json"), kSerialScenario);
  e2e::BmcSim sim({"--address", kSerialAddress, "--user", "admin", "--password", "secret", "--scenario",
                   dir.file("s.json"), "--max-seconds", "120"});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();

  auto conf = serialConf(dir.path());
  EXPECT_EQ(conf.exitCode, 0) << conf.err << conf.out;
  expectLines(conf, {"Enable_Basic_Mode                             No",
                     "Enable_PPP_Mode                               Yes",
                     "Enable_Terminal_Mode                          Yes",
                     "Connect_Mode                                  Modem_Connect",
                     "Page_Blackout_Interval                        5",
                     "Call_Retry_Interval                           10",
                     "Enable_DTR_Hangup                             Yes",
                     "Flow_Control                                  RTS_CTS",
                     "Bit_Rate                                      38400"});

  auto mode = rawParameter(dir.path(), "0x03");
  EXPECT_EQ(mode.out, " 11 06\n") << mode.err;
  auto messaging = rawParameter(dir.path(), "0x07");
  EXPECT_EQ(messaging.out, " 11 60 08\n") << messaging.err;
}

}  // namespace
