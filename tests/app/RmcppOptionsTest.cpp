// The checks of section RMCPP before a run over the LAN.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "RmcppOptions.h"

namespace {

// Printed by validateTargetIp itself when a part holds a non-digit or exceeds 255; the other
// refusals print nothing.
const std::string addressMessage = "\nInvalid value initialised for [RMCPP]-TargetIP";
// Ends every failure report of validateRmcppOptions, whichever check failed.
const std::string closing = "\n Modify User Configuration file to fix above errors, and re-run test Suite";

}  // namespace

TEST(ValidateTargetIp, Addresses) {
  struct Case {
    const char* address;
    int result;
    bool message;
  } cases[] = {
      {"192.168.0.1", 0, false},     {"127.0.0.1", 0, false},       {"255.255.255.255", 0, false},
      {"192.168.0.256", -1, true},   {"256.1.1.1", -1, true},       {"1.256.1.1", -1, true},
      {"1.1.1", -1, false},          {"1.1.1.1.1", -1, false},      {"1..1.1", 0, false},
      {"1.1.1.", 0, false},          {"0.0.0.0", -1, false},        {"...", -1, false},
      {"0.0.0.1", 0, false},         {"host.example", -1, true},    {"1.2.3.4x", -1, true},
      {"", -1, false},               {"1.2.3.-4", -1, true},        {"001.002.003.004", 0, false},
      {"00000000000000000001.1.1.1", 0, false},  // leading zeros: the value counts, not the digits
      {"99999999999999999999.1.1.1", -1, true},  // stops at the first part above 255: no overflow
      {"1.1.1.99999999999999999999", -1, true},
      // A part above 255 is judged where it ends: not at all when the count of "." is wrong.
      {"1.2.300", -1, false},        {"300", -1, false},            {"1.2.3.4.300", -1, false},
      {"1.2.99999999999999999999", -1, false},                      {"1.2.3.300.", -1, true},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    // Standard output is captured per case so the presence or absence of the message is compared
    // exactly.
    EXPECT_EQ(validateTargetIp(c.address), c.result) << c.address;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message ? addressMessage : "") << c.address;
  }
  EXPECT_EQ(validateTargetIp(nullptr), -1);
}

// selectString returns the index of the first candidate equal to the text, looking at no more than
// count entries and stopping at a null one; "01" does not match "0" or "1", and a count of 1
// searches only "0".
TEST(SelectString, FirstExactMatch) {
  const char* const candidates[] = {"0", "1", "11", nullptr, "12"};
  EXPECT_EQ(selectString("0", 3, candidates), 0);
  EXPECT_EQ(selectString("11", 3, candidates), 2);
  EXPECT_EQ(selectString("01", 3, candidates), -1);
  EXPECT_EQ(selectString("12", 5, candidates), -1);  // the null candidate ends the list
  EXPECT_EQ(selectString(nullptr, 3, candidates), -1);
  EXPECT_EQ(selectString("1", 1, candidates), -1);
}

TEST(ValidateRmcppOptions, SectionChecks) {
  const std::string missing = "\n Test Suite requires following option in configuration file userconf.cfg: \n";
  const std::string badAddress = "\n [RMCPP]-TargetIP initialised to invalid value in Userconf.cfg ";
  const std::string longUser = "\n [RMCPP]-Username can be maximum of 16 characters only as per IPMI spec ";
  const std::string badSuite = "\n [RMCPP]-Ciphersuite initialised to invalid value in Userconf.cfg ";
  // Only the first failing check is reported: a missing targetip hides a 17-character user name,
  // and a long user name hides suite 99. Option names match in any case, an empty user name and
  // one of 16 characters pass, and of the suites tried only 0, 3 and 12 are accepted; "03" and an
  // empty value are refused.
  struct Case {
    std::string section;
    int result;
    std::string printed;
  } cases[] = {
      {"targetip=192.168.0.1\nusername=admin\nciphersuite=3\n", 0, ""},
      {"targetip=192.168.0.1\nusername=\nciphersuite=0\n", 0, ""},
      {"TargetIP=192.168.0.1\nUserName=" + std::string(16, 'u') + "\nCipherSuite=12\n", 0, ""},
      {"username=" + std::string(17, 'u') + "\nciphersuite=3\n", -3, missing + "[RMCPP] - targetip" + closing},
      {"targetip=192.168.0.1\nciphersuite=3\n", -3, missing + "[RMCPP] - username" + closing},
      {"targetip=192.168.0.1\nusername=admin\n", -3, missing + "[RMCPP] - ciphersuite" + closing},
      {"targetip=192.168.0.256\nusername=admin\nciphersuite=3\n", -3, addressMessage + badAddress + closing},
      {"targetip=1.1.1\nusername=admin\nciphersuite=3\n", -3, badAddress + closing},
      {"targetip=0.0.0.0\nusername=admin\nciphersuite=3\n", -3, badAddress + closing},
      {"targetip=bmc.local\nusername=admin\nciphersuite=3\n", -3, addressMessage + badAddress + closing},
      {"targetip=1.2.3.4\nusername=" + std::string(17, 'u') + "\nciphersuite=99\n", -3, longUser + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=4\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=5\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=9\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=10\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=13\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=03\n", -3, badSuite + closing},
      {"targetip=1.2.3.4\nusername=admin\nciphersuite=\n", -3, badSuite + closing},
  };
  for (const Case& c : cases) {
    UserConfig config;
    // The header is prepended so each case is read as the body of [RMCPP].
    std::istringstream file("[RMCPP]\n" + c.section);
    readUserConfig(file, &config);
    // Capture begins after the read, so only the validator's output is compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(validateRmcppOptions(&config), c.result) << c.section;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.section;
  }
  // Section names are case-sensitive: [rmcpp] is a different section, so [RMCPP] counts as holding
  // no options and only the first missing one, targetip, is reported.
  UserConfig lowerCaseHeader;
  std::istringstream file("[rmcpp]\ntargetip=1.2.3.4\nusername=admin\nciphersuite=3\n");
  readUserConfig(file, &lowerCaseHeader);
  testing::internal::CaptureStdout();
  EXPECT_EQ(validateRmcppOptions(&lowerCaseHeader), -3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), missing + "[RMCPP] - targetip" + closing);
}

TEST(StorePassword, AppendsToRmcppOnly) {
  UserConfig config;
  std::istringstream file("[RMCPP]\npassword=fromfile\n");
  readUserConfig(file, &config);
  // The typed password is appended as a second entry; the entry read from the file stays first and
  // unchanged.
  EXPECT_EQ(storePassword(&config, "typed"), 0);
  const auto& entries = config.sections.at("RMCPP")->entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]->name, "password");
  EXPECT_EQ(entries[1]->value, "typed");
  UserConfig empty;
  // Without an RMCPP section the call still returns 0 but creates no section.
  EXPECT_EQ(storePassword(&empty, "typed"), 0);
  EXPECT_TRUE(empty.sections.empty());
}
