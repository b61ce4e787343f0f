// The configuration reader's scan rules, the store's lookups and the configured waits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "UserConfig.h"

namespace {

// The store as text: sections in map order, entries in file order.
std::string describe(const UserConfig& config) {
  // Values are quoted so an empty value shows as "" and stays distinct from an absent entry; a
  // section with no entries still prints its header.
  std::string text;
  for (const auto& [name, section] : config.sections) {
    text += "[" + name + "]";
    for (const ConfigEntry* entry : section->entries) text += " " + entry->name + "=\"" + entry->value + "\"";
    text += "\n";
  }
  return text;
}

struct ReadResult {
  std::string store;
  std::string printed;
};

// Every read is expected to return 0, even one that prints an error or stops at a long line, so
// the cases differ only in store and printed text; the capture covers only the read.
ReadResult readText(const std::string& fileText, UserConfig* config) {
  std::istringstream input(fileText);
  testing::internal::CaptureStdout();
  EXPECT_EQ(readUserConfig(input, config), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  return {describe(*config), printed};
}

// Reads into a fresh store that ends with the call, for cases that need only the description.
ReadResult readText(const std::string& fileText) {
  UserConfig config;
  return readText(fileText, &config);
}

// Printed when a line exceeds 255 characters; entries read before that line stay in the store.
const std::string tooLong =
    "Failed to process configuration file. Possible reason: Line in the file is longer than 255 characters.\n";

}  // namespace

TEST(UserConfigReader, ScanRules) {
  // Length rows traced: "k=" plus 253 characters is a line of 255 and is kept; "l=" plus 254 is
  // 256, so reading ends there, k=1 survives and m=2 is never reached. The masking rows show
  // password and bmckey values replaced by eight asterisks whatever the case of the name.
  struct Case {
    const char* what;
    std::string file;
    std::string store;
    std::string printed;
  } cases[] = {
      {"names lower-cased, values kept", "[RMCPP]\nTargetIP=10.0.0.1\nUserName=Admin\n",
       "[RMCPP] targetip=\"10.0.0.1\" username=\"Admin\"\n", ""},
      {"value ends at its first blank", "[A]\nk=v w  # comment\n", "[A] k=\"v\"\n", ""},
      {"comment and tab end a value", "[A]\nk=v#c\nl=x\ty\n", "[A] k=\"v\" l=\"x\"\n", ""},
      {"blank before = makes the line ineffective", "[A]\nk =v\n", "[A]\n", ""},
      {"empty value", "[A]\nk=\n", "[A] k=\"\"\n", ""},
      {"empty name", "[A]\n=v\n", "[A] =\"v\"\n", ""},
      {"second = right after the first is the value's first character", "[A]\na==b\n", "[A] a=\"=b\"\n", ""},
      {"a later = starts the value anew", "[A]\na=b=c\n", "[A] a=\"c\"\n", ""},
      {"= then a comment gives an empty value", "[A]\nk=#x\nl= y\n", "[A] k=\"\" l=\"\"\n", ""},
      {"brackets right after = belong to the value", "[A]\nk=[x]\n", "[A] k=\"[x]\"\n", ""},
      {"a header inside a value selects the section", "[A]\nk=x[B]\nl=1\n", "[A]\n[B] l=\"1\"\n", ""},
      {"lines starting with blank, tab or # have no effect", "[A]\n k=1\n\tl=2\n#m=3\n", "[A]\n", ""},
      {"header followed by an entry ignores the entry", "[A] k=v\n[B]l=w\n", "[A]\n[B]\n", ""},
      {"header with a blank has no effect", "[A]\n[B C]\nk=v\n", "[A] k=\"v\"\n", ""},
      {"a later [ replaces the start", "[A[B]\nk=v\n", "[B] k=\"v\"\n", ""},
      {"] without [ is ordinary", "[A]\nk]=v]\n", "[A] k]=\"v]\"\n", ""},
      {"empty section name", "[]\nk=v\n", "[] k=\"v\"\n", ""},
      {"two RMCPP headers make one section", "[RMCPP]\na=1\n[Veltrane]\nb=2\n[RMCPP]\nc=3\n",
       "[RMCPP] a=\"1\" c=\"3\"\n[Veltrane] b=\"2\"\n", ""},
      {"section names are case-sensitive", "[rmcpp]\ntargetip=1.2.3.4\n", "[rmcpp] targetip=\"1.2.3.4\"\n", ""},
      {"a name twice gives two entries", "[A]\nk=1\nK=2\n", "[A] k=\"1\" k=\"2\"\n", ""},
      {"carriage return ends the line", "[A]\r\nk=v\r\n", "[A] k=\"v\"\n", ""},
      {"NUL ends the line", std::string("[A]\nk=v\0w\n", 11), "[A] k=\"v\"\n", ""},
      {"last line without line feed", "[A]\nk=v", "[A] k=\"v\"\n", ""},
      {"line without = or header has no effect", "[A]\njust words\n", "[A]\n", ""},
      {"entry before any section", "Key=Val\n[A]\n", "[A]\n",
       "Error parsing configuration file. Cannot associate 'Key=Val' with any entity.\n"},
      {"format characters from the file are printed as text", "%s%n=%d\n", "",
       "Error parsing configuration file. Cannot associate '%s%n=%d' with any entity.\n"},
      {"a password before any section is masked", "Password=hunter2\n", "",
       "Error parsing configuration file. Cannot associate 'Password=********' with any entity.\n"},
      {"a BMC key before any section is masked", "bmcKey=0123456789\n", "",
       "Error parsing configuration file. Cannot associate 'bmcKey=********' with any entity.\n"},
      {"line of 255 characters is read", "[A]\nk=" + std::string(253, 'x') + "\nl=1\n",
       "[A] k=\"" + std::string(253, 'x') + "\" l=\"1\"\n", ""},
      {"line of 256 characters stops the reading", "[A]\nk=1\nl=" + std::string(254, 'x') + "\nm=2\n",
       "[A] k=\"1\"\n", tooLong},
  };
  // Each case reads into its own empty store.
  for (const Case& c : cases) {
    ReadResult result = readText(c.file);
    EXPECT_EQ(result.store, c.store) << c.what;
    EXPECT_EQ(result.printed, c.printed) << c.what;
  }
}

// loadUserConfig opens userconf.cfg in the working directory; on failure it returns -3, prints the
// message and leaves the store empty.
TEST(UserConfigReader, MissingFileGivesMinusThree) {
  // The working directory of a test holds no userconf.cfg.
  UserConfig config;
  testing::internal::CaptureStdout();
  EXPECT_EQ(loadUserConfig(&config), -3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\tUnable to open or locate configuration file.\n");
  EXPECT_TRUE(config.sections.empty());
}

// Section names must match exactly while entry names match in any case; of two entries with one
// name the first wins, and neither a prefix nor a longer name matches.
TEST(UserConfigStore, LookupIgnoresCaseOfNamesNotOfSections) {
  UserConfig config;
  readText("[TimeOutValues]\ntimeoutledblink=3\nTIMEOUTLEDBLINK=4\n[Veltrane]\nScreen-Output=DETAILS\n", &config);
  ASSERT_NE(getConfigValue("TimeOutValues", &config, "TimeOutLedBlink"), nullptr);
  EXPECT_STREQ(getConfigValue("TimeOutValues", &config, "TimeOutLedBlink"), "3");  // the first of two
  EXPECT_STREQ(getConfigValue("Veltrane", &config, "screen-output"), "DETAILS");
  EXPECT_EQ(getConfigValue("veltrane", &config, "screen-output"), nullptr);
  EXPECT_EQ(getConfigValue("Veltrane", &config, "screen"), nullptr);
  EXPECT_EQ(getConfigValue("Veltrane", &config, "screen-output-x"), nullptr);
  EXPECT_EQ(getConfigValue("KCS", &config, "anything"), nullptr);
}

// Every ciphersuite entry of [RMCPP] is rewritten and 1 is returned, not the count of two; an
// entry of another section is left alone, and with none in [RMCPP] the call returns 0 and adds
// nothing, not even a section.
TEST(UserConfigStore, SetCipherSuiteOptionRewritesEveryEntryAndAddsNone) {
  UserConfig config;
  readText("[RMCPP]\nciphersuite=3\nusername=u\nCipherSuite=7\n", &config);
  EXPECT_EQ(setCipherSuiteOption(&config, "1"), 1);
  EXPECT_EQ(describe(config), "[RMCPP] ciphersuite=\"1\" username=\"u\" ciphersuite=\"1\"\n");

  UserConfig without;
  readText("[RMCPP]\nusername=u\n[Other]\nciphersuite=3\n", &without);
  EXPECT_EQ(setCipherSuiteOption(&without, "1"), 0);
  EXPECT_EQ(describe(without), "[Other] ciphersuite=\"3\"\n[RMCPP] username=\"u\"\n");

  UserConfig empty;
  EXPECT_EQ(setCipherSuiteOption(&empty, "1"), 0);
  EXPECT_TRUE(empty.sections.empty());
}

namespace {

std::vector<std::string> configureCalls;
int refuseAt = -1;

// Records each call and refuses the one whose zero-based position equals refuseAt; with refuseAt 1
// the second call, username=u, gets E_UNKNOWN_CONFIG_PARAMETER, and -1 matches no call.
int recordConfigure(const char* name, const char* value) {
  configureCalls.push_back(std::string(name) + "=" + value);
  return static_cast<int>(configureCalls.size()) - 1 == refuseAt ? E_UNKNOWN_CONFIG_PARAMETER : 0;
}

}  // namespace

TEST(UserConfigStore, ApplyPluginConfigurationHandsEntriesInFileOrderUntilRefused) {
  UserConfig config;
  readText("[RMCPP]\nTargetIP=1.2.3.4\nusername=u\nciphersuite=3\n[KCS]\n", &config);
  // Value-initialised, so every entry point but the one set below is null.
  PluginFunctions functions{};
  functions.Dcmi_Configure = recordConfigure;
  // Entries go over in file order with lower-cased names; the first refusal ends the loop and
  // gives 1, an empty section gives 0 with no calls, and a missing section gives 1.
  struct Case {
    const char* section;
    int refuse;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"RMCPP", -1, 0, {"targetip=1.2.3.4", "username=u", "ciphersuite=3"}},
      {"RMCPP", 1, 1, {"targetip=1.2.3.4", "username=u"}},
      {"KCS", -1, 0, {}},
      {"Missing", -1, 1, {}},
  };
  for (const Case& c : cases) {
    configureCalls.clear();
    refuseAt = c.refuse;
    EXPECT_EQ(applyPluginConfiguration(c.section, &config, &functions), c.result) << c.section;
    EXPECT_EQ(configureCalls, c.calls) << c.section;
  }
}

// Words match in any case and map no, summary, details and debug to 0, 10, 50 and 200; any other
// word returns 1 and leaves the level untouched, shown by the -7 surviving.
TEST(UserConfigStore, ParseLogLevel) {
  struct Case {
    const char* word;
    int result;
    int level;
  } cases[] = {{"no", 0, 0},        {"NO", 0, 0},        {"summary", 0, 10}, {"Summary", 0, 10},
               {"details", 0, 50},  {"DETAILS", 0, 50},  {"debug", 0, 200},  {"dEbUg", 0, 200},
               {"", 1, -7},         {"none", 1, -7},     {"detail", 1, -7},  {"debug2", 1, -7}};
  for (const Case& c : cases) {
    int level = -7;
    EXPECT_EQ(parseLogLevel(c.word, &level), c.result) << c.word;
    EXPECT_EQ(level, c.level) << c.word;
  }
}

// Traced from the rows: a value above 50 gives 50, a number too large for an int gives 50 whatever
// its sign, negative values in range pass as they are, leading digits before other text count
// ("12abc" gives 12, "abc" 0), and an absent key gives 10.
TEST(UserConfigStore, ConfiguredTimeouts) {
  UserConfig config;
  readText(
      "[TimeOutValues]\nTimeOutPwrOn=75\nTimeOutPwrOff=-3\nTimeOutLedBlink=abc\nTimeOutSELGet=12abc\n"
      "TimeOutSELClear=50\nAcpiOnCheckInterval=99999999999\nAcpiOffCheckInterval=-99999999999\n"
      "TimeOutSELReserve=0\n",
      &config);
  struct Case {
    const char* key;
    int seconds;
  } cases[] = {{"TimeOutPwrOn", 50},       {"TimeOutPwrOff", -3},          {"TimeOutLedBlink", 0},
               {"TimeOutSELGet", 12},      {"TimeOutSELClear", 50},        {"AcpiOnCheckInterval", 50},
               {"AcpiOffCheckInterval", 50}, {"TimeOutSELReserve", 0},     {"NotThere", 10}};
  for (const Case& c : cases) EXPECT_EQ(configuredTimeout(&config, c.key), c.seconds) << c.key;

  // A wait that does not wait still prints its line and returns at once.
  testing::internal::CaptureStdout();
  waitConfiguredTimeout(&config, "TimeOutPwrOff");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\tWaiting for -3 seconds.");
}
