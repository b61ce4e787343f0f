// The real Veltrane in a scratch folder, with input on a pipe: start-up failures, the menu,
// the configuration file, the log file and the password hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "E2e.h"

namespace {

// The least [Veltrane] needs to pass start-up: console at summary, a named log file, and lines up
// to debug written to it.
const std::string veltraneSection =
    "[Veltrane]\nscreen-output=summary\nlog-file-name=veltrane.log\nlog-to-file=debug\n";
const std::string rmcppSection = "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=3\n";

const std::string pressAnyKey = "\n\nPress any key to exit...\n\n";
const std::string menu =
    "\t\t\t** Veltrane Test Main Menu **\n\n"
    "Enter a number and <Enter> to start the test required:\n\n"
    "RMCP+ - OOB Conformance Test..........................1\n"
    "KCS - InBand Conformance Test (Run on UUT only)........2\n"
    "Validate RMCP+ CipherSuites Supported on Platform OOB..3\n"
    "EXIT Test .............................................0\n\n"
    "-> ";
const std::string banner =
    "\n\nVeltrane Test Suite application started."
    "\n\n===============================================================\n"
    "\t\t   Veltrane Test Suite!\n\n"
    "\t\t   **  Tool Revision 1.4 **\n"
    "\t\t   **  Spec Revision 1.00 **\n"
    "===============================================================\n\n\n";
// The text each failed RMCP+ connection ends with, just before the pause text.
const std::string connectFailure =
    "\nERROR: Unable to establish RMCP+ connection to UUT"
    "\n(1) Check following and re-run the Test Suite"
    "\n\t -Verify Account with Username exists in Manageability Controller in UUT "
    "\n\t -Verify Password "
    "\n\t -Check  targetIP/username in UserConf.cfg "
    "\n\t -Verify CipherSuite supported on UUT \n";

// Texts printed straight to the console that must never reach the log file.
const char* const consoleOnly[] = {"Waiting for", "Press any key", "PASSWORD", "Enter Password",
                                   "Test Suite requires", "Modify User Configuration file to fix",
                                   "Failed to load Configuration", "Failed to open Logger File", "Cannot associate"};

// The size check comes first: otherwise the subtraction wraps and compare throws std::out_of_range
// instead of returning false.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class VeltraneRun : public testing::Test {
 protected:
  // The journal plug-in under both names: every entry-point call lands in one journal.
  void installJournalPlugins() {
    // Both plug-in names map to the same journal build, so each journal line starts with the name
    // the copy was loaded under, which tells the two plug-in slots apart.
    program = e2e::installProgram(dir.path(), {{"Corvick.so", "journal_plugin.so"}, {"Tamberin.so", "journal_plugin.so"}});
  }
  // The file lands in the folder each run uses as its working directory.
  void configure(const std::string& text) { e2e::writeFile(dir.file("userconf.cfg"), text); }
  // The journal path is assigned with [], overriding any value the caller gave, while the socket
  // uses emplace, which keeps one; every run is limited to 30 seconds and must end before that.
  e2e::RunResult run(const std::string& input, std::map<std::string, std::string> env = {}) {
    env["VELTRANE_PLUGIN_JOURNAL"] = dir.file("journal");
    // The in-band plug-in looks for this simulated controller instead of the machine's own.
    env.emplace("TAMBERIN_IPMI_SOCKET", dir.file("no-controller"));
    e2e::RunResult result = e2e::run(program, dir.path(), input, env, 30);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  std::string journal() const { return e2e::readFile(dir.file("journal")); }
  std::string log() const { return e2e::readFile(dir.file("veltrane.log")); }
  void expectNoConsoleOnlyText(const std::string& logText) {
    for (const char* text : consoleOnly) EXPECT_EQ(logText.find(text), std::string::npos) << text;
  }

  // Declared before program because program's initialiser uses dir.path(); by default the folder
  // holds the program with its own plug-ins, and installJournalPlugins reinstalls it with journal
  // copies.
  e2e::TempDir dir;
  std::string program = e2e::installProgram(dir.path());
};

}  // namespace

TEST_F(VeltraneRun, ChoiceZeroWaitsAndTouchesNoEntryPointButLoadAndUnload) {
  installJournalPlugins();
  configure(veltraneSection + rmcppSection);
  auto start = std::chrono::steady_clock::now();
  e2e::RunResult result = run("0\n");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, banner + menu +
                            "\nUser has opted to exit the test.\nExiting Conformance Test Suite\n"
                            "\n\tWaiting for 2 seconds.");
  // The output ends with the wait line and no line feed; at least one elapsed second shows the
  // wait really happened.
  EXPECT_GE(seconds, 1.0);
  // Only load and unload reach the plug-ins, each in Corvick-then-Tamberin order.
  EXPECT_EQ(journal(),
            "Corvick.so Dcmi_Initialize\nTamberin.so Dcmi_Initialize\n"
            "Corvick.so Dcmi_Shutdown\nTamberin.so Dcmi_Shutdown\n");
  std::string logText = log();
  std::smatch header;
  // Without the multiline flag, ^ in std::regex matches only at the start of the text, so
  // header.length() is the header's size and substr leaves the rest of the log to compare.
  ASSERT_TRUE(std::regex_search(logText, header, std::regex("^Date: \\d\\d/\\d\\d/\\d\\d\tTime: \\d\\d:\\d\\d:\\d\\d\n\n")))
      << logText;
  // The log repeats the console text but stops before the wait line, which goes to the console
  // only.
  EXPECT_EQ(logText.substr(header.length()),
            banner + menu + "\nUser has opted to exit the test.\nExiting Conformance Test Suite\n");
  expectNoConsoleOnlyText(logText);
}

class UnsupportedChoice : public VeltraneRun, public testing::WithParamInterface<const char*> {};

// No RMCPP section is needed because the run ends at the menu; 251 is -5 as an 8-bit exit status,
// and "-1" or "4294967297" are refused like "7" or "abc".
TEST_P(UnsupportedChoice, WaitsAndEndsWithMinusFive) {
  configure(veltraneSection);
  e2e::RunResult result = run(GetParam());
  EXPECT_EQ(result.exitCode, 251);
  EXPECT_EQ(result.out, banner + menu +
                            "\nOption not supported, Exiting Conformance Test Suite\n"
                            "\n\tWaiting for 2 seconds.");
}

// "" closes standard input before the menu is read.
INSTANTIATE_TEST_SUITE_P(Menu, UnsupportedChoice, testing::Values("7\n", "abc\n", "", "-1\n", "4294967297\n"));

TEST_F(VeltraneRun, PluginLoadFailuresEndWithMinusOneBeforeTheMenu) {
  // Each case installs its own folder with only the listed plug-ins. A missing file gives Error 2,
  // a library with an unresolved symbol 127 and a file that is no library 193. Corvick loads
  // first, so it is initialised and shut down only when Tamberin is the one failing.
  struct Case {
    std::map<std::string, std::string> plugins;
    bool tamberinIsNoLibrary;
    std::string failure;
    std::string journal;
  } cases[] = {
      {{{"Corvick.so", "journal_plugin.so"}}, false,
       "Tamberin Failed to load plug-in dll Tamberin: LoadLibrary() Error 2",
       "Corvick.so Dcmi_Initialize\nCorvick.so Dcmi_Shutdown\n"},
      {{{"Tamberin.so", "journal_plugin.so"}}, false, "Corvick Failed to load plug-in dll Corvick: LoadLibrary() Error 2", ""},
      {{{"Corvick.so", "missing_exports_plugin.so"}, {"Tamberin.so", "journal_plugin.so"}}, false,
       "Corvick Failed to get the address of Dcmi_Configure", ""},
      {{{"Corvick.so", "journal_plugin.so"}, {"Tamberin.so", "unresolved_symbol_plugin.so"}}, false,
       "Tamberin Failed to load plug-in dll Tamberin: LoadLibrary() Error 127",
       "Corvick.so Dcmi_Initialize\nCorvick.so Dcmi_Shutdown\n"},
      {{{"Corvick.so", "journal_plugin.so"}}, true,
       "Tamberin Failed to load plug-in dll Tamberin: LoadLibrary() Error 193",
       "Corvick.so Dcmi_Initialize\nCorvick.so Dcmi_Shutdown\n"},
  };
  for (const Case& c : cases) {
    e2e::TempDir caseDir;
    std::string caseProgram = e2e::installProgram(caseDir.path(), c.plugins);
    e2e::writeFile(caseDir.file("userconf.cfg"), veltraneSection);
    // Written after installing, so a Tamberin.so exists but holds plain text.
    if (c.tamberinIsNoLibrary) e2e::writeFile(caseDir.file("Tamberin.so"), "not a library\n");
    std::string journalPath = caseDir.file("journal");
    // Bypasses the fixture's run, so the journal path is the only variable set here.
    e2e::RunResult result = e2e::run(caseProgram, caseDir.path(), "0\n", {{"VELTRANE_PLUGIN_JOURNAL", journalPath}}, 30);
    // 255 is -1 as an exit status, and nothing of the run reaches the log before the abort.
    EXPECT_EQ(result.exitCode, 255) << c.failure;
    EXPECT_EQ(result.out, "\nABORT: Failed to initialize plug-in libraries: " + c.failure + "\n" + pressAnyKey);
    EXPECT_EQ(e2e::readFile(journalPath), c.journal) << c.failure;
    EXPECT_EQ(e2e::readFile(caseDir.file("veltrane.log")), "");
  }
}

TEST_F(VeltraneRun, PluginsAreNeverLoadedFromTheWorkingDirectory) {
  e2e::TempDir programDir;
  // Installed with an empty plug-in map, so the program's folder has no plug-ins while the working
  // directory, dir, holds the fixture's full set.
  std::string elsewhere = e2e::installProgram(programDir.path(), {});
  configure(veltraneSection);  // dir holds the plug-ins and the configuration
  // Neither an empty nor a relative entry of the loader's search path reaches the working directory.
  for (const char* searchPath : {"", ":", ".", "./:/nonexistent"}) {
    e2e::RunResult result = e2e::run(elsewhere, dir.path(), "0\n", {{"LD_LIBRARY_PATH", searchPath}}, 30);
    // Every search path gives the same missing-file error for Corvick, the first plug-in loaded.
    EXPECT_EQ(result.exitCode, 255) << "LD_LIBRARY_PATH=" << searchPath;
    EXPECT_EQ(result.out, "\nABORT: Failed to initialize plug-in libraries: Corvick Failed to load plug-in dll Corvick: "
                          "LoadLibrary() Error 2\n" + pressAnyKey)
        << "LD_LIBRARY_PATH=" << searchPath;
  }
}

TEST_F(VeltraneRun, PluginsAreLookedUpInTheProgramsFolderFirst) {
  e2e::TempDir searchDir;
  // searchDir holds only journal copies and is handed to the loader as its search path; the
  // journal stays empty when the real plug-ins sit beside the program, and fills when none do.
  e2e::installProgram(searchDir.path(), {{"Corvick.so", "journal_plugin.so"}, {"Tamberin.so", "journal_plugin.so"}});
  configure(veltraneSection);
  struct Case {
    bool pluginsBesideProgram;
    std::string journal;
  } cases[] = {
      {true, ""},  // the real plug-ins beside the program win over the search path's copies
      {false, "Corvick.so Dcmi_Initialize\nTamberin.so Dcmi_Initialize\n"
              "Corvick.so Dcmi_Shutdown\nTamberin.so Dcmi_Shutdown\n"},
  };
  for (const Case& c : cases) {
    e2e::TempDir programDir;
    std::string caseProgram =
        c.pluginsBesideProgram ? e2e::installProgram(programDir.path()) : e2e::installProgram(programDir.path(), {});
    // The journal is appended to by each run, so each case starts without it.
    std::remove(dir.file("journal").c_str());
    e2e::RunResult result = e2e::run(caseProgram, dir.path(), "0\n",
                                     {{"LD_LIBRARY_PATH", searchDir.path()}, {"VELTRANE_PLUGIN_JOURNAL", dir.file("journal")}},
                                     30);
    EXPECT_EQ(result.exitCode, 0) << c.pluginsBesideProgram;
    EXPECT_EQ(journal(), c.journal) << c.pluginsBesideProgram;
  }
}

// Standard input closed outright (not a pipe at its end): the menu read is an unsupported
// choice and the pause returns, even when the log file has taken descriptor 0.
TEST_F(VeltraneRun, ClosedStandardInputEndsWithoutHanging) {
  struct Case {
    const char* file;  // nullptr: no userconf.cfg
    int exitCode;
    std::string outEnd;
  } cases[] = {
      {nullptr, 253, "\n\nFailed to load Configuration\n" + pressAnyKey},
      {"[Veltrane]\nscreen-output=summary\nlog-file-name=veltrane.log\nlog-to-file=debug\n", 251,
       menu + "\nOption not supported, Exiting Conformance Test Suite\n\n\tWaiting for 2 seconds."},
  };
  for (const Case& c : cases) {
    e2e::TempDir caseDir;
    std::string caseProgram = e2e::installProgram(caseDir.path());
    if (c.file != nullptr) e2e::writeFile(caseDir.file("userconf.cfg"), c.file);
    // sh closes descriptor 0 and then replaces itself with the program, passed as $0, so the
    // program starts with no standard input at all rather than an empty pipe.
    e2e::RunResult result =
        e2e::run("/bin/sh", caseDir.path(), "", {}, 30, {"-c", "exec \"$0\" <&-", caseProgram});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Only the end is compared, since the start holds the banner or the configuration messages.
    EXPECT_TRUE(endsWith(result.out, c.outEnd)) << result.out;
  }
}

TEST_F(VeltraneRun, ConfigurationFailuresEndWithMinusThreeOrMinusFour) {
  // 253 is -3 and 252 is -4 as exit statuses: a missing file gives -3, each problem in [Veltrane]
  // or with the log file gives -4, and every -4 message is followed by the logger failure line.
  struct Case {
    const char* file;  // nullptr: no userconf.cfg
    int exitCode;
    std::string out;
  } cases[] = {
      {nullptr, 253, "\n\tUnable to open or locate configuration file.\n\n\nFailed to load Configuration\n"},
      {"[RMCPP]\ntargetip=1.2.3.4\n", 252,
       "Configuration file error: Cannot find 'screen-output' option in the [Veltrane] section."},
      {"[Veltrane]\nscreen-output=summary\nlog-file-name=x.log\n", 252,
       "Configuration file error: Cannot find 'log-to-file' option in the [Veltrane] section."},
      {"[Veltrane]\nscreen-output=loud\n", 252, "Configuration file error: Incorrect value of 'screen-output' option: loud."},
      // Text from the file is printed as text, never used as a format.
      {"[Veltrane]\nscreen-output=%s%n%x\n", 252,
       "Configuration file error: Incorrect value of 'screen-output' option: %s%n%x."},
      {"[Veltrane]\nscreen-output=summary\nlog-file-name=x.log\nlog-to-file=all\n", 252,
       "Configuration file error: Incorrect value of 'log-to-file' option: all."},
      {"[Veltrane]\nscreen-output=summary\nlog-file-name=no/such/dir/x.log\nlog-to-file=debug\n", 252,
       "Failed to open log file: no/such/dir/x.log."},
  };
  for (const Case& c : cases) {
    e2e::TempDir caseDir;
    std::string caseProgram = e2e::installProgram(caseDir.path());
    if (c.file != nullptr) e2e::writeFile(caseDir.file("userconf.cfg"), c.file);
    e2e::RunResult result = e2e::run(caseProgram, caseDir.path(), "0\n", {}, 30);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.out;
    std::string tail = c.exitCode == 252 ? "\n\nFailed to open Logger File\n" : "";
    EXPECT_EQ(result.out, c.out + tail + pressAnyKey);
    // x.log is never written, even in the cases where its name could be opened.
    EXPECT_EQ(e2e::readFile(caseDir.file("x.log")), "");
  }
}

TEST_F(VeltraneRun, ConfigurationThatCannotBeReadEndsWithMinusThree) {
  // A folder under the configuration file's name is reported exactly like a missing file.
  ASSERT_EQ(mkdir(dir.file("userconf.cfg").c_str(), 0700), 0);
  e2e::RunResult result = run("0\n");
  EXPECT_EQ(result.exitCode, 253);
  EXPECT_EQ(result.out, "\n\tUnable to open or locate configuration file.\n\n\nFailed to load Configuration\n" + pressAnyKey);
}

// A FIFO without a writer once blocked the program for good in the open; it is no regular file,
// so it is reported like a folder, at once. The run is killed after a few seconds should the
// open wait again, so the test cannot hang.
TEST_F(VeltraneRun, ConfigurationThatIsNoRegularFileEndsWithMinusThreeAtOnce) {
  const std::string unreadable = "\n\tUnable to open or locate configuration file.\n\n\nFailed to load Configuration\n";
  ASSERT_EQ(mkfifo(dir.file("userconf.cfg").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  // A 10-second limit kills the run if the open blocks; the 5-second bound below checks that the
  // refusal came without waiting.
  e2e::RunResult fifo = e2e::run(program, dir.path(), "0\n", {}, 10);
  EXPECT_FALSE(fifo.timedOut) << "blocked in the open of the FIFO";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(fifo.exitCode, 253);
  EXPECT_EQ(fifo.out, unreadable + pressAnyKey);

  // A device (a link to /dev/null) is no configuration file either.
  e2e::TempDir deviceDir;
  std::string deviceProgram = e2e::installProgram(deviceDir.path());
  ASSERT_EQ(symlink("/dev/null", deviceDir.file("userconf.cfg").c_str()), 0);
  e2e::RunResult device = e2e::run(deviceProgram, deviceDir.path(), "0\n", {}, 10);
  EXPECT_FALSE(device.timedOut);
  EXPECT_EQ(device.exitCode, 253);
  EXPECT_EQ(device.out, unreadable + pressAnyKey);
}

TEST_F(VeltraneRun, LogFileIsAppendedWithAHeaderPerRunAndNoConsoleOnlyText) {
  // A 17-character user name and no targetip: validation stops at the first failure, the missing
  // address, with 253, so the long name is never reported.
  configure(veltraneSection + "[RMCPP]\nusername=" + std::string(17, 'u') + "\nciphersuite=3\n");
  // This text must survive both runs, showing that the log is appended to rather than replaced.
  e2e::writeFile(dir.file("veltrane.log"), "earlier text\n");
  for (int i = 0; i < 2; ++i) {
    e2e::RunResult result = run("1\n");
    EXPECT_EQ(result.exitCode, 253);
    EXPECT_EQ(result.out, banner + menu + "User has selected to run the RMCP+ OOB Veltrane Test.\n\n" +
                              "\n Test Suite requires following option in configuration file userconf.cfg: \n"
                              "[RMCPP] - targetip"
                              "\n Modify User Configuration file to fix above errors, and re-run test Suite" +
                              pressAnyKey);
  }
  std::string logText = log();
  // rfind from position 0 tests the start: the old text is followed directly by the first run's
  // header.
  EXPECT_EQ(logText.rfind("earlier text\nDate: ", 0), 0u) << logText;
  EXPECT_EQ(e2e::count(logText, "Date: "), 2u);
  EXPECT_EQ(e2e::count(logText, "\tTime: "), 2u);
  // Each header ends with a blank line before the banner, so this finds one run's body per header.
  EXPECT_EQ(e2e::count(logText, "\n\n" + banner + menu + "User has selected to run the RMCP+ OOB Veltrane Test.\n\n"),
            2u);
  expectNoConsoleOnlyText(logText);
}

TEST_F(VeltraneRun, ScreenOutputNoShowsSummaryAndLogToFileNoWritesNoFile) {
  // screen-output=no still prints the banner, the menu and the choice line; log-to-file=NO matches
  // in any case and writes no file; the empty [RMCPP] fails validation, hence 253.
  configure("[Veltrane]\nscreen-output=no\nlog-file-name=veltrane.log\nlog-to-file=NO\n[RMCPP]\n");
  e2e::RunResult result = run("3\n");
  EXPECT_EQ(result.exitCode, 253);
  EXPECT_NE(result.out.find(banner + menu + "User has selected to validate CipherSuites supported in Managment "
                                            "Controller\n\n"),
            std::string::npos);
  struct stat info;
  // stat fails because the log file was never created.
  EXPECT_NE(stat(dir.file("veltrane.log").c_str(), &info), 0) << "no log file";
}

TEST_F(VeltraneRun, ThresholdsApplyToPluginLinesAndTheConnectFailureEndsWithMinusOne) {
  installJournalPlugins();
  // Names and level words are in mixed case. The console threshold is details (50) and the file's
  // is summary (10): level 50 plug-in lines show on the console but not in the log, level 10 lines
  // reach the log, and level 100 lines, the abort text among them, stay off the console.
  configure(
      "[Veltrane]\nScreen-Output=DETAILS\nlog-file-name=veltrane.log\nLOG-TO-FILE=summary\n"
      "[RMCPP]\nTargetIP=127.0.0.1\nusername=admin\nciphersuite=0\npassword=fromfile\n[KCS]\nk=v\n");
  e2e::RunResult result = run("1\n");
  EXPECT_EQ(result.exitCode, 255);
  // The file's password skips the prompt and is handed over after the other RMCPP entries in file
  // order; Tamberin gets no Dcmi_Configure, and the value itself is written to no log.
  EXPECT_EQ(journal(),
            "Corvick.so Dcmi_Initialize\nTamberin.so Dcmi_Initialize\n"
            "Corvick.so Dcmi_Configure targetip=127.0.0.1\nCorvick.so Dcmi_Configure username=admin\n"
            "Corvick.so Dcmi_Configure ciphersuite=0\nCorvick.so Dcmi_Configure password=fromfile\n"
            "Corvick.so Dcmi_Connect\nCorvick.so Dcmi_Shutdown\nTamberin.so Dcmi_Shutdown\n");
  EXPECT_EQ(result.out.find("Enter Password"), std::string::npos);
  EXPECT_NE(result.out.find("\nEstablishing RMCP+ session with CipherSuite: 0\n"), std::string::npos);
  EXPECT_NE(result.out.find("[journal]: level 50 configure username\n"), std::string::npos);
  EXPECT_EQ(result.out.find("[journal]: level 100"), std::string::npos);
  EXPECT_EQ(result.out.find("ABORT: RMCP+ connect returned an error"), std::string::npos);  // level 100
  EXPECT_TRUE(endsWith(result.out, connectFailure + pressAnyKey));
  std::string logText = log();
  EXPECT_NE(logText.find("[journal]: level 10 configure password\n"), std::string::npos);
  EXPECT_EQ(logText.find("[journal]: level 50"), std::string::npos);
  EXPECT_NE(logText.find(connectFailure), std::string::npos);
  EXPECT_EQ(logText.find("fromfile"), std::string::npos);
}

TEST_F(VeltraneRun, TypedPasswordIsHandedOverLastAndShownNowhere) {
  installJournalPlugins();
  const std::string prompt = "\nEnter Password corresponding to UserName <admin>, press 'ENTER'\nPASSWORD:  \n";
  // Echo traced for "sx\becret\n": s and x print two stars, the backspace erases one with "\b \b",
  // and "ecret" prints five more, leaving "secret". A backspace with nothing typed prints nothing,
  // only the first 20 characters are kept and echoed, and end of input ends the password like
  // Enter.
  struct Case {
    std::string keys;
    std::string echo;
    std::string password;
  } cases[] = {
      {"sx\becret\n", "**\b \b*****", "secret"},
      {"\bq7\n", "**", "q7"},
      {"\n", "", ""},
      {"abcdefghijklmnopqrstuvwxy\n", std::string(20, '*'), "abcdefghijklmnopqrst"},
      {"zq", "**", "zq"},  // end of input counts as Enter
  };
  for (const Case& c : cases) {
    configure("[Veltrane]\nscreen-output=summary\nlog-file-name=veltrane.log\nlog-to-file=debug\n" + rmcppSection +
              "[KCS]\n");
    e2e::RunResult result = run("1\n" + c.keys);
    EXPECT_EQ(result.exitCode, 255) << c.password;
    // Prompt and echo come right after the session line and before the first plug-in line, so the
    // password is read before any entry is handed over.
    EXPECT_NE(result.out.find("\nEstablishing RMCP+ session with CipherSuite: 3\n" + prompt + c.echo +
                              "[journal]: level 0 configure targetip\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(endsWith(result.out, connectFailure + pressAnyKey));
    std::string journalText = journal();
    // The typed password is the last entry, right before Dcmi_Connect, and it is handed over
    // exactly once.
    std::string lastConfigure = "Corvick.so Dcmi_Configure ciphersuite=3\nCorvick.so Dcmi_Configure password=" +
                                c.password + "\nCorvick.so Dcmi_Connect\n";
    EXPECT_NE(journalText.find(lastConfigure), std::string::npos) << journalText;
    EXPECT_EQ(e2e::count(journalText, "password="), 1u);
    std::string logText = log();
    EXPECT_NE(logText.find("[journal]: level 200 configure password\n"), std::string::npos);
    // Skipped for the empty password: find("") matches at position 0 of any text, so these checks
    // could never pass.
    if (!c.password.empty()) {
      EXPECT_EQ(result.out.find(c.password), std::string::npos);
      EXPECT_EQ(result.err.find(c.password), std::string::npos);
      EXPECT_EQ(logText.find(c.password), std::string::npos);
    }
    expectNoConsoleOnlyText(logText);
    // Both files are appended to by every run, so they are removed before the next case.
    std::remove(dir.file("journal").c_str());
    std::remove(dir.file("veltrane.log").c_str());
  }
}

TEST_F(VeltraneRun, NoUserNameMeansNoPasswordPrompt) {
  installJournalPlugins();
  configure(veltraneSection + "[RMCPP]\ntargetip=127.0.0.1\nusername=\nciphersuite=3\n");
  e2e::RunResult result = run("1\n");
  EXPECT_EQ(result.exitCode, 255);
  // No prompt: a note replaces it and the first plug-in line follows at once; no password entry
  // reaches the plug-in.
  EXPECT_NE(result.out.find("\nEstablishing RMCP+ session with CipherSuite: 3\n"
                            "\nUserName in configuration file is 'NULL', proceeding with 'NULL' password to establish "
                            "connection.\n[journal]: level 0 configure targetip\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(journal().find("password="), std::string::npos);
  EXPECT_TRUE(endsWith(result.out, connectFailure + pressAnyKey));
}

// The first refused entry ends the run before any connection: a name no RMCP+ plug-in knows, or a
// BMC key of forty characters that are not forty hexadecimal digits, refused like one of the
// wrong length (it once went on with a KG of twenty zero bytes).
TEST_F(VeltraneRun, RefusedRmcppEntryEndsWithMinusThree) {
  // The refused rows: an unknown option name, 40 characters that are not hexadecimal, 40
  // characters counting a 0x prefix, and 39 hexadecimal digits.
  const std::string sections[] = {
      "[RMCPP]\nnot-an-option=1\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\n",
      "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\nbmckey=" + std::string(40, 'z') + "\n",
      "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\nbmckey=0x" + std::string(38, '1') + "\n",
      "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\nbmckey=" + std::string(39, '0') + "\n",
  };
  for (const std::string& section : sections) {
    configure(veltraneSection + section);
    e2e::RunResult result = run("1\n");
    EXPECT_EQ(result.exitCode, 253) << section;
    EXPECT_NE(result.out.find("\n applyPluginConfiguration failed to configure RMCPP"
                              "\n Modify User Configuration file or check transport dll versions" +
                              pressAnyKey),
              std::string::npos)
        << result.out;
    EXPECT_NE(log().find("\n applyPluginConfiguration failed to configure RMCPP"), std::string::npos);
    // Neither a key nor a session attempt is logged, so the refusal came before any connection.
    EXPECT_EQ(log().find("Using KG"), std::string::npos) << section;
    EXPECT_EQ(log().find("Opening session"), std::string::npos) << section;
    // Removed so each case's log holds only its own run.
    std::remove(dir.file("veltrane.log").c_str());
  }
}

TEST_F(VeltraneRun, InbandConnectFailureEndsWithMinusOne) {
  // Uses the fixture's own plug-ins; the in-band plug-in is pointed at a socket path that is never
  // created, so its connect fails and the run ends with 255.
  configure(veltraneSection + "[KCS]\nanything=1\n");
  e2e::RunResult result = run("2\n");
  EXPECT_EQ(result.exitCode, 255);
  // The plug-in may log why it refuses the entries in between.
  EXPECT_EQ(result.out.rfind(banner + menu +
                                 "User has selected to run the In-Band Direct (via KCS) Host Interface Veltrane Test.\n",
                             0),
            0u);
  EXPECT_TRUE(endsWith(result.out, "\n\nABORT: KCS Host Interface connect returned an error\n" + pressAnyKey));
}

TEST_F(VeltraneRun, CipherSuiteChoiceAsksForThePasswordAndHandsOverSuiteZero) {
  installJournalPlugins();
  configure(veltraneSection + "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\n");
  // Choice 3 prints suite 1 on its session line, yet the journal shows the file's ciphersuite=0
  // handed over; the password typed after the choice is echoed as six stars.
  e2e::RunResult result = run("3\nsecret\n");
  EXPECT_NE(result.out.find("User has selected to validate CipherSuites supported in Managment Controller\n\n"
                            "\nEstablishing RMCP+ session with CipherSuite: 1\n"
                            "\nEnter Password corresponding to UserName <admin>, press 'ENTER'\nPASSWORD:  \n******"),
            std::string::npos)
      << result.out;
  EXPECT_NE(journal().find("Corvick.so Dcmi_Configure targetip=127.0.0.1\nCorvick.so Dcmi_Configure username=admin\n"
                           "Corvick.so Dcmi_Configure ciphersuite=0\nCorvick.so Dcmi_Configure password=secret\n"),
            std::string::npos)
      << journal();
  EXPECT_EQ(result.out.find("secret"), std::string::npos);
  EXPECT_EQ(log().find("secret"), std::string::npos);
}

TEST_F(VeltraneRun, TestRunEndsWithZeroWhateverItsResults) {
  installJournalPlugins();
  // Every configured wait is set to 0 so the whole test set runs without sleeping within the
  // 30-second limit.
  std::string noWaits = "[TimeOutValues]\n";
  for (const char* key : {"TimeOutLedBlink", "TimeOutPwrOn", "TimeOutPwrOff", "AcpiOffCheckInterval",
                          "AcpiOnCheckInterval", "TimeOutSELReserve", "TimeOutSELGet", "TimeOutSELClear"}) {
    noWaits += std::string(key) + "=0\n";
  }
  configure(veltraneSection + "[KCS]\nk=v\nl=w\n" + noWaits);
  // Every request of the test set fails in the journal plug-in.
  e2e::RunResult result = run("2\nhost\n\n", {{"VELTRANE_PLUGIN_CONNECT", "0"}});
  // The run ends with 0 even though every request failed.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(endsWith(result.out, pressAnyKey));
  std::string journalText = journal();
  // Only Tamberin is configured, with the [KCS] entries in file order, before it connects; Corvick
  // receives no Dcmi_Configure at all.
  EXPECT_EQ(journalText.rfind("Corvick.so Dcmi_Initialize\nTamberin.so Dcmi_Initialize\n"
                              "Tamberin.so Dcmi_Configure k=v\nTamberin.so Dcmi_Configure l=w\nTamberin.so Dcmi_Connect\n",
                              0),
            0u)
      << journalText;
  // The in-band connection is closed before both plug-ins shut down.
  EXPECT_TRUE(endsWith(journalText, "Tamberin.so Dcmi_Disconnect\nCorvick.so Dcmi_Shutdown\nTamberin.so Dcmi_Shutdown\n"))
      << journalText;
  EXPECT_EQ(journalText.find("Corvick.so Dcmi_Configure"), std::string::npos);
}

TEST(PluginExports, EachPluginExportsTheSixEntryPointsAndNothingElse) {
  for (const char* plugin : {"Corvick.so", "Tamberin.so", "journal_plugin.so"}) {
    // nm lists the defined dynamic symbols of each plug-in; 2>&1 puts any error into the collected
    // text so it shows in the failure message.
    std::string command = "nm -D --defined-only '" + e2e::binDir() + "/" + plugin + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
      std::string text(line);
      // The symbol name is the last word of each line; the expected text is in name order because
      // nm sorts by name unless told otherwise.
      names += text.substr(text.find_last_of(' ') + 1);
    }
    // pclose gives 0 only when nm exited with status 0.
    EXPECT_EQ(pclose(pipe), 0) << names;
    EXPECT_EQ(names, "Dcmi_Configure\nDcmi_Connect\nDcmi_Disconnect\nDcmi_Initialize\nDcmi_SendCmd\nDcmi_Shutdown\n")
        << plugin;
  }
}
