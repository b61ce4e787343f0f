// Options of the RMCP+ plug-in: names, values, refusals with their lines, and the validators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "PluginOptions.h"
#include "PluginState.h"

namespace {

using RmcppTransportPlugin::PluginState;
using Lines = std::vector<std::string>;

// Each test gets a fresh fixture, so every case starts from a newly built PluginState with no key,
// suite 0 and the loopback default target.
class Options : public ::testing::Test {
 protected:
  // Declared before state, so the capture is installed before state is built and is removed only
  // after state is destroyed, and every line state writes lands in it.
  corvick_test::LogCapture log;
  PluginState state;

  // Clears the captured lines before the call, so each check of log.texts() or log.lines() sees
  // only what this one configure wrote.
  int configure(const char* name, const char* value) {
    log.clear();
    return state.configure(name, value);
  }
  void expectAlgorithms(int auth, int integ, int confid) {
    EXPECT_EQ(state.authAlgo, auth);
    EXPECT_EQ(state.integAlgo, integ);
    EXPECT_EQ(state.confidAlgo, confid);
  }
};

// The value is checked before the name: a null value is refused as an invalid value even for a
// name that does not exist, while a null name with a value counts as an unknown parameter.
TEST_F(Options, NullValueComesBeforeUnknownName) {
  EXPECT_EQ(configure("nonsense", nullptr), E_INVALID_CONFIG_VALUE);
  EXPECT_EQ(log.texts(), Lines{"configure called with NULL value\n"});
  EXPECT_EQ(configure(nullptr, nullptr), E_INVALID_CONFIG_VALUE);
  EXPECT_EQ(configure("nonsense", "1"), E_UNKNOWN_CONFIG_PARAMETER);
  EXPECT_EQ(log.texts(), Lines{"Invalid ParamName. Please enter valid setting for ParamName.\n"});
  EXPECT_EQ(configure(nullptr, "1"), E_UNKNOWN_CONFIG_PARAMETER);
  // The refusal of an unknown name is logged at trace level, not as an error.
  EXPECT_EQ(log.lines().at(0).level, LOG_LEVEL_TRACE);
}

// Option names are matched without regard to case, and each listed suite writes all three
// algorithm fields; suite 12, for instance, gives authentication 2, integrity 3 and
// confidentiality 1.
TEST_F(Options, CipherSuitesSetAllThreeAlgorithms) {
  const struct {
    const char* id;
    int auth, integ, confid;
  } suites[] = {{"0", 0, 0, 0}, {"1", 1, 0, 0}, {"2", 1, 1, 0}, {"3", 1, 1, 1}, {"6", 2, 0, 0},
                {"7", 2, 2, 0}, {"8", 2, 2, 1}, {"11", 2, 3, 0}, {"12", 2, 3, 1}};
  for (const char* name : {"ciphersuite", "CIPHERSUITE", "CipherSuite"}) {
    for (const auto& suite : suites) {
      // Setting the fields to 9 first proves the suite writes each one rather than leaving a value
      // that happens to match.
      state.authAlgo = state.integAlgo = state.confidAlgo = 9;
      EXPECT_EQ(configure(name, suite.id), 0) << suite.id;
      expectAlgorithms(suite.auth, suite.integ, suite.confid);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

// Two refusals are distinguished: ids inside 0 to 12 that are not offered (4, 5, 9, 10) name the
// suite, while anything else, including a leading zero, a trailing blank or an empty string, gets
// the out-of-range line listing the accepted ids.
TEST_F(Options, CipherSuiteRefusals) {
  const struct {
    const char* value;
    const char* line;
  } cases[] = {
      {"4", "CipherSuite 4 is not a supported option.\n"},
      {"5", "CipherSuite 5 is not a supported option.\n"},
      {"9", "CipherSuite 9 is not a supported option.\n"},
      {"10", "CipherSuite 10 is not a supported option.\n"},
      {"13", "CipherSuite option is Out-Of-Range. Supported options are '0, 1, 2, 3, 6, 7, 8, 11, 12'.\n"},
      {"07", "CipherSuite option is Out-Of-Range. Supported options are '0, 1, 2, 3, 6, 7, 8, 11, 12'.\n"},
      {"7 ", "CipherSuite option is Out-Of-Range. Supported options are '0, 1, 2, 3, 6, 7, 8, 11, 12'.\n"},
      {"", "CipherSuite option is Out-Of-Range. Supported options are '0, 1, 2, 3, 6, 7, 8, 11, 12'.\n"},
  };
  ASSERT_EQ(configure("ciphersuite", "3"), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(configure("ciphersuite", c.value), E_INVALID_CONFIG_VALUE) << c.value;
    EXPECT_EQ(log.texts(), Lines{c.line}) << c.value;
    // A refused suite leaves suite 3's algorithms in place.
    expectAlgorithms(1, 1, 1);
  }
}

// Each algorithm option sets only its own field, in call order: suite 3 gives (1,1,1), integ
// MD5_128 makes it (1,3,1), confid NONE and format RMCPP_MD5 then give (2,3,0), and so on.
TEST_F(Options, LaterAlgorithmOptionsOverrideTheSuite) {
  ASSERT_EQ(configure("ciphersuite", "3"), 0);
  EXPECT_EQ(configure("integ", "MD5_128"), 0);
  expectAlgorithms(1, 3, 1);
  EXPECT_EQ(configure("confid", "NONE"), 0);
  EXPECT_EQ(configure("format", "RMCPP_MD5"), 0);
  expectAlgorithms(2, 3, 0);
  EXPECT_EQ(configure("FORMAT", "RMCPP_NONE"), 0);
  EXPECT_EQ(configure("Integ", "HMAC_MD5_128"), 0);
  EXPECT_EQ(configure("confid", "AES_CBC_128"), 0);
  expectAlgorithms(0, 2, 1);
  EXPECT_EQ(configure("format", "RMCPP_SHA"), 0);
  EXPECT_EQ(configure("integ", "NONE"), 0);
  expectAlgorithms(1, 0, 1);
}

// Algorithm values are matched exactly, case included, and SOL_NONE is refused for format without
// any line; every refusal keeps suite 8's (2,2,1).
TEST_F(Options, AlgorithmValueRefusals) {
  const struct {
    const char* name;
    const char* value;
    Lines lines;
  } cases[] = {
      {"confid", "aes_cbc_128",
       {"ERROR: Invalid Confidentiality algorithm to use for RMCP+ session encryption.\n",
        "Expected Confidentiality algorithm is 'NONE' and 'AES_CBC_128'\n"}},
      {"integ", "HMAC_SHA1",
       {"ERROR: Invalid Integrity algorithm to use for RMCP+ session integrity.\n",
        "Expected Integrity algorithm: 'NONE', 'HMAC_SHA1_96', 'HMAC_MD5_128', 'MD5_128'\n"}},
      {"format", "RMCPP_sha",
       {"ERROR: Invalid Format Option to use for RMCP+ session.\n",
        "Expected Format Options: 'RMCPP_MD5', 'RMCPP_SHA', 'RMCPP_NONE'\n"}},
      {"format", "SOL_NONE", {}},
  };
  ASSERT_EQ(configure("ciphersuite", "8"), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(configure(c.name, c.value), E_INVALID_CONFIG_VALUE) << c.value;
    EXPECT_EQ(log.texts(), c.lines) << c.value;
    expectAlgorithms(2, 2, 1);
  }
}

// Forty hex characters become twenty bytes, two characters each in either case: "01" gives byte 0,
// characters 14 and 15 "ef" give byte 7, and the last two "ff" give byte 19.
TEST_F(Options, BmcKeyIsTwentyBytesFromFortyCharacters) {
  const std::string key = "0123456789abcdefABCDEF0011223344556677ff";
  ASSERT_EQ(key.size(), 40u);
  EXPECT_EQ(configure("bmckey", key.c_str()), 0);
  EXPECT_EQ(configure("bmcKey", key.c_str()), 0);
  ASSERT_EQ(state.kg.size(), 20u);
  EXPECT_EQ(state.kg[0], 0x01);
  EXPECT_EQ(state.kg[7], 0xef);
  EXPECT_EQ(state.kg[19], 0xff);
  // Keys of 41 or 39 characters are refused without a log line, and the stored key is left as it
  // was.
  EXPECT_EQ(configure("bmckey", (key + "0").c_str()), E_INVALID_CONFIG_VALUE);
  EXPECT_EQ(configure("bmckey", key.substr(1).c_str()), E_INVALID_CONFIG_VALUE);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(state.kg[0], 0x01);
}

// Forty characters that are not forty hexadecimal digits are refused like a key of the wrong
// length (silently, the key kept), where strtoul once made bytes of them: "zz" gave 00h, " 1"
// 01h, "-1" FFh, "0x" 00h.
TEST_F(Options, BmcKeyOfFortyCharactersThatAreNotHexDigitsIsRefused) {
  const std::string key = "0123456789abcdefABCDEF0011223344556677ff";
  ASSERT_EQ(configure("bmckey", key.c_str()), 0);
  // Each value is exactly forty bytes, so only the character check can refuse it; the last value
  // ends in a two-byte non-ASCII sequence.
  const std::string refused[] = {std::string(40, 'z'),
                                 "zz3g" + std::string(36, '0'),
                                 " 1" + key.substr(2),
                                 "-1" + key.substr(2),
                                 "+1" + key.substr(2),
                                 "0x" + key.substr(2),
                                 key.substr(0, 39) + "g",
                                 key.substr(0, 20) + " " + key.substr(21),
                                 key.substr(0, 38) + "\xc3\xa9"};
  for (const std::string& value : refused) {
    ASSERT_EQ(value.size(), 40u) << value;
    EXPECT_EQ(configure("bmckey", value.c_str()), E_INVALID_CONFIG_VALUE) << value;
    EXPECT_TRUE(log.lines().empty()) << value;
    ASSERT_EQ(state.kg.size(), 20u);
    EXPECT_EQ(state.kg[0], 0x01) << value;
    EXPECT_EQ(state.kg[19], 0xff) << value;
  }
  // A refused first key leaves the state with no key at all rather than an empty or zero-filled
  // one.
  PluginState fresh;
  EXPECT_EQ(fresh.configure("bmcKey", std::string(40, 'z').c_str()), E_INVALID_CONFIG_VALUE);
  EXPECT_TRUE(fresh.kg.empty());  // no key: the session is not keyed with twenty zero bytes
}

// Both options return 0 for any value: ping becomes true only for exactly "true", so "TRUE" clears
// it, and send_sol creates no session.
TEST_F(Options, PingAndSendSolAcceptAnything) {
  EXPECT_EQ(configure("ping", "true"), 0);
  EXPECT_TRUE(state.ping);
  EXPECT_EQ(configure("ping", "TRUE"), 0);
  EXPECT_FALSE(state.ping);
  EXPECT_EQ(configure("send_sol", "true"), 0);
  EXPECT_FALSE(state.session);
}

// Username allows up to 16 characters and password up to 20, and an empty value is accepted for
// both; a refused username also logs the note about the NULL user account after its error.
TEST_F(Options, UsernameAndPassword) {
  const struct {
    const char* name;
    const char* value;
    int status;
    Lines lines;
  } cases[] = {
      {"username", "", 0, {}},
      {"username", "admin_user", 0, {}},
      {"username", "abcdefghijklmnop", 0, {}},
      {"username", "abcdefghijklmnopq", E_INVALID_CONFIG_VALUE,
       {"\nERROR: Invalid Username Length. Maximum allowed is 16 characters. ",
        "UserName is empty, using NULL user account"}},
      {"username", "ad min", E_INVALID_CONFIG_VALUE,
       {"ERROR: Username has invalid ASCII character.\n", "UserName is empty, using NULL user account"}},
      {"username", "r\xc3\xb6ot", E_INVALID_CONFIG_VALUE,
       {"ERROR: Username has invalid ASCII character.\n", "UserName is empty, using NULL user account"}},
      {"password", "", 0, {}},
      {"password", "12345678901234567890", 0, {}},
      {"password", "123456789012345678901", E_INVALID_CONFIG_VALUE,
       {"\nERROR: Invalid Password Length. Maximum allowed is 20 characters."}},
  };
  for (const auto& c : cases) {
    // Presetting both fields to "kept" shows that a refused value leaves the field untouched while
    // an accepted one replaces it.
    state.username = "kept";
    state.password = "kept";
    EXPECT_EQ(configure(c.name, c.value), c.status) << c.value;
    EXPECT_EQ(log.texts(), c.lines) << c.value;
    const std::string& field = std::string(c.name) == "username" ? state.username : state.password;
    EXPECT_EQ(field, c.status == 0 ? std::string(c.value) : "kept") << c.value;
  }
}

// The address check reads the value part by part and the first offending part decides the line:
// "1.a.3.999" fails on its letter and "1.999.3.a" on its range, while a fifth part is refused as
// too many octets before its content is looked at.
TEST_F(Options, TargetAddressValidation) {
  const char* const outOfRange = "\nERROR: IP Address is Out-Of-Range. Expected between 0 - 255 for each octet.\n";
  const char* const characters = "ERROR: IP Address cannot contain characters.\n";
  const char* const tooManyOctets =
      "\nERROR: IP ADdress has more than 4 octets. Expected IP Address format: [0-255].[0-255].[0-255].[0-255]\n";
  const struct {
    const char* value;
    const char* line;  // null: accepted
  } cases[] = {
      {"127.0.0.1", nullptr},
      {"255.255.255.255", nullptr},
      {"127.000.000.001", nullptr},
      {"10", nullptr},
      {"1.2", nullptr},
      {"1..2...3", nullptr},
      {"0001.0002.003.04", nullptr},
      {"1.2.3.256", outOfRange},
      {"1.2.3.4.5", tooManyOctets},
      {"1.2.3.4.x", tooManyOctets},
      {"1.a.3.999", characters},
      {"1.999.3.a", outOfRange},
      {"1.2.3.-4", characters},
      {"...", "IP Address cannot be parsed. Please enter valid IP Address.\n"},
      {"", "ERROR: IP Address cannot be Empty. Expected format is [0-255].[0-255].[0-255].[0-255]\n"},
      {"0001.0002.003.045", "ERROR: IP Address length is bigger. Expected IP Address - xxx.xxx.xxx.xxx\n"},
      {"9999999999999999", outOfRange},
  };
  for (const auto& c : cases) {
    state.targetip = "kept";
    int status = configure("TargetIP", c.value);
    if (c.line == nullptr) {
      EXPECT_EQ(status, 0) << c.value;
      EXPECT_TRUE(log.lines().empty()) << c.value;
      EXPECT_EQ(state.targetip, c.value);
    } else {
      EXPECT_EQ(status, E_INVALID_CONFIG_VALUE) << c.value;
      EXPECT_EQ(log.texts(), Lines{c.line}) << c.value;
      EXPECT_EQ(state.targetip, "kept");
    }
  }
  log.clear();
  // The validator called directly with null refuses it with its own line.
  EXPECT_EQ(RmcppTransportPlugin::validateIpAddress(nullptr), E_INVALID_CONFIG_VALUE);
  EXPECT_EQ(log.texts(), Lines{"ERROR: IP Address cannot be initialised with 'NULL'.Expected format is "
                               "[0-255].[0-255].[0-255].[0-255]\n"});
}

// The defaults are loopback written with zero-padded octets, empty credentials, suite 0's
// algorithms, ping off and no key.
TEST_F(Options, StartsWithTheDefaults) {
  EXPECT_EQ(state.targetip, "127.000.000.001");
  EXPECT_TRUE(state.username.empty());
  EXPECT_TRUE(state.password.empty());
  expectAlgorithms(0, 0, 0);
  EXPECT_FALSE(state.ping);
  EXPECT_TRUE(state.kg.empty());
}

}  // namespace
