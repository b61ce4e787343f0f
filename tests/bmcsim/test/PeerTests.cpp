// bmcsim against peers that nobody here wrote: ipmitool (lanplus) and FreeIPMI's bmc-info.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2e.h"

namespace {

const char kAddress[] = "127.0.0.5";
// A BMC key of 40 hex digits, the form --bmc-key demands. ipmitool takes it as it is after -y, and
// FreeIPMI takes it after -k with a 0x prefix.
const char kKey[] = "0102030405060708090a0b0c0d0e0f1011121314";

// True only when the file exists and this process may execute it, so a missing or non-executable
// peer skips its tests instead of failing them.
bool havePeer(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Expands to an unbraced if that skips the whole test through GTEST_SKIP, so it has to be the
// first statement of a test body and be followed by a semicolon.
#define REQUIRE_BOTH_PEERS()                                                          \
  if (!havePeer("/usr/bin/ipmitool") || !havePeer("/usr/sbin/bmc-info")) GTEST_SKIP() \
      << "ipmitool or FreeIPMI not installed (scripts/setup installs them)"

// Runs ipmitool against kAddress over lanplus, with the caller's options and command added after
// the fixed ones, in a temporary working directory of its own.
e2e::RunResult ipmitool(const std::vector<std::string>& args) {
  // -N 1 and -R 1 give a one-second timeout and a single try, so a refused session fails quickly
  // instead of being retried.
  std::vector<std::string> all = {"-I", "lanplus", "-H", kAddress, "-N", "1", "-R", "1"};
  all.insert(all.end(), args.begin(), args.end());
  e2e::TempDir cwd;
  // Gives no standard input and no extra environment. The result carries the exit code, stdout and
  // stderr that the checks read.
  return e2e::run("/usr/bin/ipmitool", cwd.path(), "", {}, 30, all);
}

// A FreeIPMI tool over IPMI 2.0 (bmc-info, ipmi-dcmi).
e2e::RunResult freeIpmi(const std::string& tool, const std::vector<std::string>& args) {
  // Uses FreeIPMI's IPMI 2.0 driver with a 3000 ms session timeout and a 1000 ms retransmission
  // timeout. The caller adds the cipher suite, user, password and command.
  std::vector<std::string> all = {"-D", "LAN_2_0", "-h", kAddress, "--session-timeout=3000",
                                  "--retransmission-timeout=1000"};
  all.insert(all.end(), args.begin(), args.end());
  e2e::TempDir cwd;
  // The tool is looked up by name under /usr/sbin, so it must be a bare program name such as
  // bmc-info or ipmi-dcmi.
  return e2e::run("/usr/sbin/" + tool, cwd.path(), "", {}, 30, all);
}

// Adds no options of its own, so the cipher suite and the credentials have to be in args.
e2e::RunResult bmcInfo(const std::vector<std::string>& args) { return freeIpmi("bmc-info", args); }

// Builds the simulator command line on kAddress with the admin/secret account the tests log in
// with, and puts any extra options at the end.
std::vector<std::string> simArgs(const std::vector<std::string>& extra = {}) {
  // --max-seconds 120 makes bmcsim stop by itself even when a test never calls stop().
  std::vector<std::string> args = {"--address", kAddress, "--user", "admin", "--password", "secret",
                                   "--max-seconds", "120"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The parameter is the cipher suite number handed to ipmitool -C.
class IpmitoolSuite : public ::testing::TestWithParam<int> {};

TEST_P(IpmitoolSuite, McInfoGuidAndCipherList) {
  if (!havePeer("/usr/bin/ipmitool")) GTEST_SKIP() << "ipmitool not installed";
  e2e::BmcSim sim(simArgs());
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  std::string suite = std::to_string(GetParam());
  // Shared login options. Each command below copies them inside an immediately invoked lambda, so
  // login stays the same across the three calls.
  std::vector<std::string> login = {"-U", "admin", "-P", "secret", "-C", suite};

  auto info = ipmitool([&] { auto a = login; a.insert(a.end(), {"mc", "info"}); return a; }());
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // Column padding is part of the match, so the text must equal ipmitool's layout exactly.
  EXPECT_NE(info.out.find("Firmware Revision         : 1.02"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("IPMI Version              : 2.0"), std::string::npos) << info.out;

  auto guid = ipmitool([&] { auto a = login; a.insert(a.end(), {"mc", "guid"}); return a; }());
  EXPECT_EQ(guid.exitCode, 0) << guid.err;
  // The GUID that a simulator started without a scenario reports, in ipmitool's format.
  EXPECT_NE(guid.out.find("523c1f6b-4e9a-1147-8c2d-5e708193a4b6"), std::string::npos) << guid.out;

  // Lists the ciphers of channel 1. Every instantiation checks the same rows, whatever suite its
  // own session was opened with.
  auto ciphers = ipmitool([&] { auto a = login; a.insert(a.end(), {"channel", "getciphers", "ipmi", "1"}); return a; }());
  EXPECT_EQ(ciphers.exitCode, 0) << ciphers.err;
  // Each row is found as a substring, so the rows may come in any order and other rows may lie
  // between them.
  for (const char* row : {"0    N/A     none            none            none",
                          "3    N/A     hmac_sha1       hmac_sha1_96    aes_cbc_128",
                          "8    N/A     hmac_md5        hmac_md5_128    aes_cbc_128",
                          "12   N/A     hmac_md5        md5_128         aes_cbc_128"})
    EXPECT_NE(ciphers.out.find(row), std::string::npos) << row << "\n" << ciphers.out;
  // stop() must report exit code 0, so the simulator has to end cleanly after the three sessions.
  EXPECT_EQ(sim.stop(), 0);
}

// ipmitool runs each of these suites, and FreeIpmiSuite adds suites 11 and 12.
INSTANTIATE_TEST_SUITE_P(Suites, IpmitoolSuite, ::testing::Values(0, 1, 2, 3, 6, 7, 8));

class FreeIpmiSuite : public ::testing::TestWithParam<int> {};

TEST_P(FreeIpmiSuite, BmcInfo) {
  if (!havePeer("/usr/sbin/bmc-info")) GTEST_SKIP() << "FreeIPMI not installed";
  e2e::BmcSim sim(simArgs());
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // -I selects bmc-info's cipher suite, here the instantiation's parameter.
  auto r = bmcInfo({"-I", std::to_string(GetParam()), "-u", "admin", "-p", "secret"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Firmware Revision     : 1.02"), std::string::npos) << r.out;
  // Only the label is matched, not the GUID's value.
  EXPECT_NE(r.out.find("System GUID : "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Suites, FreeIpmiSuite, ::testing::Values(0, 1, 2, 3, 6, 7, 8, 11, 12));

TEST(PeerRefusal, WrongPasswordAndWrongUserAreRefusedByBothPeers) {
  REQUIRE_BOTH_PEERS();
  e2e::BmcSim sim(simArgs());
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // Each case breaks one credential. ipmitool reports both cases with the same session error,
  // while bmc-info names which credential was wrong, hence the text per case.
  struct Case {
    const char* user;
    const char* password;
    const char* freeIpmiText;
  } cases[] = {{"admin", "wrong", "password invalid"}, {"nobody", "secret", "username invalid"}};
  for (const Case& c : cases) {
    // Suite 3 is used for both tools, so a refusal comes from the credentials and not from the
    // suite.
    auto tool = ipmitool({"-U", c.user, "-P", c.password, "-C", "3", "mc", "info"});
    EXPECT_NE(tool.exitCode, 0) << c.user;
    EXPECT_NE(tool.err.find("Unable to establish IPMI v2 / RMCP+ session"), std::string::npos) << tool.err;
    auto info = bmcInfo({"-I", "3", "-u", c.user, "-p", c.password});
    EXPECT_NE(info.exitCode, 0) << c.user;
    EXPECT_NE(info.err.find(c.freeIpmiText), std::string::npos) << info.err;
  }
}

TEST(PeerRefusal, UnsupportedCipherSuiteIsRefusedWithItsStatus) {
  REQUIRE_BOTH_PEERS();
  e2e::BmcSim sim(simArgs());
  ASSERT_TRUE(sim.ready());
  // Suite 17 is refused while the session is set up, and ipmitool's stderr names the
  // authentication algorithm as invalid.
  auto tool = ipmitool({"-U", "admin", "-P", "secret", "-C", "17", "mc", "info"});
  EXPECT_NE(tool.exitCode, 0);
  EXPECT_NE(tool.err.find("invalid authentication algorithm"), std::string::npos) << tool.err;
}

TEST(PeerBmcKey, KgGivenToThePeerWorksAndFailsWithout) {
  REQUIRE_BOTH_PEERS();
  // With --bmc-key set, a peer has to present the same key to open a session, as the with/without
  // pairs below show.
  e2e::BmcSim sim(simArgs({"--bmc-key", kKey}));
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // Suites 3 and 8 both list aes_cbc_128 in the cipher rows above. Each suite is tried once with
  // -y and once without.
  for (const char* suite : {"3", "8"}) {
    auto with = ipmitool({"-U", "admin", "-P", "secret", "-y", kKey, "-C", suite, "mc", "info"});
    EXPECT_EQ(with.exitCode, 0) << with.err;
    auto without = ipmitool({"-U", "admin", "-P", "secret", "-C", suite, "mc", "info"});
    EXPECT_NE(without.exitCode, 0);
  }
  // FreeIPMI takes the key as hexadecimal after a 0x prefix, and here it runs with suite 12.
  auto info = bmcInfo({"-I", "12", "-u", "admin", "-p", "secret", "-k", std::string("0x") + kKey});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  auto noKey = bmcInfo({"-I", "12", "-u", "admin", "-p", "secret"});
  // For the keyless FreeIPMI run only the message is checked, not the exit code.
  EXPECT_NE(noKey.err.find("k_g invalid"), std::string::npos) << noKey.err;
}

TEST(PeerPrivilege, AUserLevelAccountGetsUserSessionsOnly) {
  REQUIRE_BOTH_PEERS();
  e2e::TempDir dir;
  // The scenario adds an account whose privilege is user, next to the admin account that simArgs
  // gives.
  e2e::writeFile(dir.file("s.json"), R"({"users": [{"name": "usr", "password": "pw2", "privilege": "user"}]})");
  e2e::BmcSim sim(simArgs({"--scenario", dir.file("s.json")}));
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  auto user = ipmitool({"-U", "usr", "-P", "pw2", "-L", "USER", "-C", "3", "mc", "info"});
  EXPECT_EQ(user.exitCode, 0) << user.err;
  auto admin = ipmitool({"-U", "usr", "-P", "pw2", "-C", "3", "mc", "info"});  // ADMINISTRATOR by default
  EXPECT_NE(admin.exitCode, 0);
  // FreeIPMI names the level with -l in lower case. Asking for admin with this account is refused
  // with the message below.
  auto freeUser = bmcInfo({"-I", "3", "-u", "usr", "-p", "pw2", "-l", "user"});
  EXPECT_EQ(freeUser.exitCode, 0) << freeUser.err;
  auto freeAdmin = bmcInfo({"-I", "3", "-u", "usr", "-p", "pw2", "-l", "admin"});
  EXPECT_NE(freeAdmin.err.find("privilege level cannot be obtained for this user"), std::string::npos)
      << freeAdmin.err;
}

TEST(PeerBmcKey, AsciiKgOfIpmitool) {
  REQUIRE_BOTH_PEERS();
  // -k takes text, padded with zero bytes to 20.
  e2e::BmcSim sim(simArgs({"--bmc-key", "6b67736563726574000000000000000000000000"}));
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // Suite 7, with the key given as text through -k instead of as hex through -y.
  auto with = ipmitool({"-U", "admin", "-P", "secret", "-k", "kgsecret", "-C", "7", "mc", "info"});
  EXPECT_EQ(with.exitCode, 0) << with.err;
}

TEST(PeerPreSession, RmcpPingAndIpmiPingAreAnswered) {
  REQUIRE_BOTH_PEERS();
  e2e::BmcSim sim(simArgs());
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  e2e::TempDir cwd;
  // Two RMCP pings, then two IPMI pings, sent before any session exists. Every one of them must be
  // answered within the tool's wait.
  auto rmcp = e2e::run("/usr/sbin/rmcpping", cwd.path(), "", {}, 20, {"-c", "2", kAddress});
  EXPECT_EQ(rmcp.exitCode, 0) << rmcp.out << rmcp.err;
  EXPECT_NE(rmcp.out.find("2 pings transmitted, 2 pongs received in time"), std::string::npos) << rmcp.out;
  auto ipmi = e2e::run("/usr/sbin/ipmiping", cwd.path(), "", {}, 20, {"-c", "2", kAddress});
  EXPECT_EQ(ipmi.exitCode, 0) << ipmi.out << ipmi.err;
  EXPECT_NE(ipmi.out.find("2 requests transmitted, 2 responses received in time"), std::string::npos) << ipmi.out;
}

TEST(PeerDcmi, CapabilitiesAndAssetTagAsBothPeersReadThem) {
  REQUIRE_BOTH_PEERS();
  e2e::TempDir dir;
  const std::string tag = "asset tag of forty bytes, read in chunks";  // 40 bytes: three reads
  // The tag holds no quote or backslash, so plain concatenation yields valid JSON.
  e2e::writeFile(dir.file("s.json"), "{\"assetTag\": \"" + tag + "\"}");
  e2e::BmcSim sim(simArgs({"--scenario", dir.file("s.json")}));
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // FreeIPMI login for suite 3, copied and extended for each command as in the ipmitool test
  // above.
  std::vector<std::string> login = {"-I", "3", "-u", "admin", "-p", "secret"};
  auto caps = freeIpmi("ipmi-dcmi", [&] { auto a = login; a.push_back("--get-dcmi-capability-info"); return a; }());
  EXPECT_EQ(caps.exitCode, 0) << caps.err;
  for (const char* line : {"DCMI Specification Conformance                     : 1.0",
                           "Identification Support                             : Compliant with DCMI Specification",
                           "In-band System Interface Channel                   : Available",
                           "Out-Of-Band Primary LAN Channel                    : Available",
                           "Asset Tag                                          : Available",
                           "Power Management Controller Channel Number         : 0",
                           "Primary LAN Out-of-band Channel Number             : 1",
                           "Secondary LAN Out-of-band Channel Number           : Not supported"})
    EXPECT_NE(caps.out.find(line), std::string::npos) << line << "\n" << caps.out;
  auto freeTag = freeIpmi("ipmi-dcmi", [&] { auto a = login; a.push_back("--get-asset-tag"); return a; }());
  EXPECT_EQ(freeTag.exitCode, 0) << freeTag.err;
  // Exact match: ipmi-dcmi prints the whole 40-byte tag, joined back from its chunks, alone on one
  // line.
  EXPECT_EQ(freeTag.out, tag + "\n");
  auto toolTag = ipmitool({"-U", "admin", "-P", "secret", "-C", "3", "dcmi", "asset_tag"});
  EXPECT_EQ(toolTag.exitCode, 0) << toolTag.err;
  // ipmitool reads the same stored tag and prints it after a label.
  EXPECT_NE(toolTag.out.find("Asset tag: " + tag), std::string::npos) << toolTag.out;
}

}  // namespace
