// The test set through the real program, with the scriptable plug-in in place of both
// transports.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

// Printed before every read of the host name, so counting it gives the number of attempts.
const char* const dhcpPrompt = "\nPlease enter the DHCP Host Name as you see in Packet Capture: ";
// Only the shared start of "retry n of 3", so a count covers every retry whatever its number.
const char* const retryLine = "\nE_NETWORK_PROBLEM: retry ";
// The three lines printed together when a reconnection starts; each count of this block is one
// reconnection.
const char* const reconnectionLines =
    "\nWARNING : Session Timed out\nEstablishing new session to continue Conformance test\n\tAttempting to reconnect...\n";
const char* const lostLine = "\nLost connection with the BMC, Aborting...";

// The program's result plus the journal of the chosen plug-in, with its name prefix removed, so
// tests compare bare lines such as "Connect -> 0x0".
struct ProgramRun {
  e2e::RunResult result;
  std::vector<std::string> journal;  // lines of the chosen plug-in
  std::string journalText;           // the whole journal
};

class DriverEndToEnd : public ::testing::Test {
 protected:
  // choice 1 drives the copy installed as Corvick, choice 2 the one installed as Tamberin.
  ProgramRun run(int choice, const std::string& scenario, const std::string& input, const std::string& screen = "summary",
          const std::string& cipherSuite = "0") {
    e2e::SimRunSpec spec;
    // Both installed names load the same script plug-in, so the menu choice decides which name is
    // used, and the journal prefix tells the two apart.
    spec.plugins = {{"Corvick.so", "script_plugin.so"}, {"Tamberin.so", "script_plugin.so"}};
    spec.screen = screen;
    spec.cipherSuite = cipherSuite;
    // The menu choice is the first line of standard input; `input` then answers the later prompts,
    // such as the password or the DHCP host name.
    spec.stdinText = std::to_string(choice) + "\n" + input;
    spec.bothEndpoints = false;
    // Tells the plug-in which scenario file to replay and which journal file to append to, both in
    // the runner's temporary directory.
    spec.env = {{"VELTRANE_SCRIPT_SCENARIO", dir.file("scenario.txt")},
                {"VELTRANE_SCRIPT_JOURNAL", dir.file("journal.txt")}};
    spec.timeoutSeconds = 60;
    spec.exitCode.reset();  // checked by each test
    e2e::writeFile(dir.file("scenario.txt"), scenario);
    // The journal is emptied before every run, so a test that calls run() in a loop reads only the
    // lines of its current case.
    e2e::writeFile(dir.file("journal.txt"), "");
    ProgramRun outcome;
    outcome.result = runner.program(spec).result;  // no bmcsim: the plug-in plays the controller
    outcome.journalText = e2e::readFile(dir.file("journal.txt"));
    std::istringstream lines(outcome.journalText);
    // Choice 2 reads the Tamberin lines; any other choice, 3 included, reads the Corvick ones,
    // which is why the cipher test checks "Corvick Configure".
    std::string prefix = choice == 2 ? "Tamberin " : "Corvick ";
    for (std::string line; std::getline(lines, line);) {
      // A starts-with test: "Corvick Connect -> 0x0" becomes "Connect -> 0x0". Lines of the other
      // plug-in are dropped.
      if (line.rfind(prefix, 0) == 0) outcome.journal.push_back(line.substr(prefix.size()));
    }
    // Any ScenarioError line, from either plug-in, fails the current test, and the whole journal
    // is printed to show where it came from.
    EXPECT_EQ(outcome.journalText.find("ScenarioError"), std::string::npos) << outcome.journalText;
    return outcome;
  }

  // A starts-with match on "SendCmd " plus the given text, in journal order. With "netfn=2c
  // cmd=01", the size of the result is the number of capability requests sent.
  static std::vector<std::string> sendsOf(const ProgramRun& outcome, const std::string& netFnCmd) {
    std::vector<std::string> sends;
    for (const std::string& line : outcome.journal) {
      if (line.rfind("SendCmd " + netFnCmd, 0) == 0) sends.push_back(line);
    }
    return sends;
  }

  // dir is bound from runner, so runner must stay declared first.
  e2e::SimRunner runner;
  const e2e::TempDir& dir = runner.dir;
};

// The journal's start for a request with netfn 06, cmd 3b and data 02. After "-> " it shows the
// status in hex, then the completion code and data length: the scenario answer "OK 00 02" journals
// as "0x0 cc=00 len=1".
const std::string firstPrivilegeRequest = "SendCmd netfn=06 cmd=3b rs=20 lun=00 data=02 -> ";

// Three network problems, then a reconnection whose send succeeds: no lost connection.
TEST_F(DriverEndToEnd, RetriesThenReconnects) {
  // The four send lines are used in order by the first four 06/3b sends. The fourth one answers
  // the send made after the reconnection.
  ProgramRun outcome = run(1,
                    "send 06/3b E_NETWORK_PROBLEM\nsend 06/3b E_NETWORK_PROBLEM\nsend 06/3b E_NETWORK_PROBLEM\n"
                    "send 06/3b OK 00 02\n",
                    "", "debug");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  // The three retries must be followed directly by the reconnection block, with nothing printed in
  // between.
  EXPECT_NE(out.find("\nE_NETWORK_PROBLEM: retry 1 of 3\nE_NETWORK_PROBLEM: retry 2 of 3\nE_NETWORK_PROBLEM: retry 3 of 3" +
                     std::string(reconnectionLines)),
            std::string::npos)
      << out;
  EXPECT_EQ(e2e::count(out, retryLine), 3u);
  EXPECT_EQ(e2e::count(out, reconnectionLines), 1u);
  EXPECT_EQ(out.find(lostLine), std::string::npos);

  // Connect, three sends, the reconnection and its send, ... , the disconnect of closeInterface.
  ASSERT_GE(outcome.journal.size(), 10u);
  // Lines before the first successful connect are skipped. From there, offsets 1 to 3 are the
  // failing sends, 4 and 5 the reconnection, and 6 its send.
  size_t connect = 0;
  while (connect < outcome.journal.size() && outcome.journal[connect] != "Connect -> 0x0") ++connect;
  // Also fails when no such connect was found, since connect then equals the size.
  ASSERT_LT(connect + 6, outcome.journal.size());
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(outcome.journal[connect + i], firstPrivilegeRequest + "0x20001 cc=00 len=0");
  EXPECT_EQ(outcome.journal[connect + 4], "Disconnect");
  EXPECT_EQ(outcome.journal[connect + 5], "Connect -> 0x0");
  EXPECT_EQ(outcome.journal[connect + 6], firstPrivilegeRequest + "0x0 cc=00 len=1");
  // The interface close disconnects just before the plug-in is shut down.
  EXPECT_EQ(outcome.journal[outcome.journal.size() - 2], "Disconnect");
  EXPECT_EQ(outcome.journal.back(), "Shutdown");
  EXPECT_NE(out.find(e2e::kResultsTableHeading), std::string::npos);
}

// A lost connection: the next request starts with the reconnection, and keeps doing so while
// reconnections fail, whatever their status.
TEST_F(DriverEndToEnd, LostConnectionReconnectsOnNextRequests) {
  // Connect lines are used in order: the first connection, then one per reconnection. The first
  // request makes three retries, then reconnects, and its fourth network problem loses the
  // session. The second request's reconnection is refused. The third one succeeds, and its send
  // gets the general failure.
  ProgramRun outcome = run(1,
                    "connect OK\n"
                    "connect OK\n"                 // reconnection of the first request
                    "connect E_GENERAL_FAILURE\n"  // reconnection of the second
                    "connect OK\n"                 // reconnection of the third
                    "send 06/3b E_NETWORK_PROBLEM\nsend 06/3b E_NETWORK_PROBLEM\nsend 06/3b E_NETWORK_PROBLEM\n"
                    "send 06/3b E_NETWORK_PROBLEM\n"
                    "always * E_GENERAL_FAILURE\n",
                    "", "debug");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(e2e::count(out, lostLine), 1u);
  EXPECT_EQ(e2e::count(out, retryLine), 3u);  // the later requests make no plain attempts
  // One block for each of the three requests that reconnected.
  EXPECT_EQ(e2e::count(out, reconnectionLines), 3u);

  std::vector<std::string> expectedStart = {
      "Connect -> 0x0",
      firstPrivilegeRequest + "0x20001 cc=00 len=0",
      firstPrivilegeRequest + "0x20001 cc=00 len=0",
      firstPrivilegeRequest + "0x20001 cc=00 len=0",
      "Disconnect",
      "Connect -> 0x0",
      firstPrivilegeRequest + "0x20001 cc=00 len=0",
      "Disconnect",
      "Connect -> 0x80000001",
      "Disconnect",
      "Connect -> 0x0",
  };
  size_t connect = 0;
  while (connect < outcome.journal.size() && outcome.journal[connect].rfind("Connect", 0) != 0) ++connect;
  // The +1 covers the send checked after the expected lines.
  ASSERT_GE(outcome.journal.size(), connect + expectedStart.size() + 1);
  std::vector<std::string> start(outcome.journal.begin() + connect,
                                 outcome.journal.begin() + connect + expectedStart.size());
  EXPECT_EQ(start, expectedStart);
  // Connected again: a single send follows, answered by the scenario's failure.
  EXPECT_EQ(outcome.journal[connect + expectedStart.size()].rfind("SendCmd ", 0), 0u);
  EXPECT_NE(out.find(e2e::kResultsTableHeading), std::string::npos);
}

// Choice 1 with the password prompt: the run ends with the whole table; the DHCP prompt reads
// the words typed; the password reaches the plug-in only through Configure.
TEST_F(DriverEndToEnd, OutOfBandTableAndDhcpPass) {
  // "se" answers the password prompt and "Dcmi" the host name prompt; a name in mixed case is
  // accepted.
  ProgramRun outcome = run(1, "always * E_GENERAL_FAILURE\n", "se\nDcmi\n", "summary", "3");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(e2e::count(out, dhcpPrompt), 1u);
  EXPECT_NE(out.find(std::string(dhcpPrompt) + "SUCCESSFUL Input."), std::string::npos);
  // Row 32 follows the host name prompt, as DhcpHostNamePrompt shows case by case.
  EXPECT_EQ(verdictOf(out, 32), "PASS");
  EXPECT_EQ(verdictOf(out, 6), "SKIPPED");  // asset tag bit not in the cache
  size_t table = out.find(e2e::kResultsTableHeading);
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> verdicts;
  // Rows 0 to 32, and each must carry one of the four verdict words.
  for (int row = 0; row < 33; ++row) {
    verdicts.push_back(verdictOf(out, row));
    EXPECT_TRUE(verdicts.back() == "PASS" || verdicts.back() == "FAIL" || verdicts.back() == "SKIPPED" ||
                verdicts.back() == "ABORTED")
        << row << ": " << verdicts.back();
  }
  // The table printed from the heading must equal the one built from the same verdicts, so its
  // layout is checked, not just its words.
  EXPECT_EQ(out.substr(table, e2e::resultsTable(verdicts).size()), e2e::resultsTable(verdicts));
  // Searched from the table onward, so the exit prompt must come after it.
  EXPECT_NE(out.find("\n\nPress any key to exit...\n\n", table), std::string::npos);

  EXPECT_NE(outcome.journalText.find("Corvick Configure password=<hidden>"), std::string::npos);
  EXPECT_NE(outcome.journalText.find("Corvick Configure ciphersuite=3"), std::string::npos);
  // Choice 1 never connects through the Tamberin copy.
  EXPECT_EQ(outcome.journalText.find("Tamberin Connect"), std::string::npos);
}

// Verdict words of the result codes 0, 1, 2, -1 and a completion code (3): Get Device ID
// rejected with 03h, Get System GUID failing in the transport, no asset tag, no primary LAN
// channel (FFh from Test 2.4), the host name typed right.
TEST_F(DriverEndToEnd, VerdictWords) {
  // Get Device ID gets completion code 03 (row 0 FAIL), and Get System GUID gets a transport
  // failure (row 5 ABORTED). The fourth capability answer carries ff ff ff where the others carry
  // 00 00 00, which row 23 and the VLAN error line rely on.
  ProgramRun outcome = run(1,
                           "always 06/01 OK 03\n"
                           "always 06/37 E_GENERAL_FAILURE\n"
                           "send 2c/01 OK 00 dc 01 05 02 00 00 00 00\n"
                           "send 2c/01 OK 00 dc 01 05 02 00 00 00 00\n"
                           "send 2c/01 OK 00 dc 01 05 02 00 00 00 00\n"
                           "send 2c/01 OK 00 dc 01 05 02 ff ff ff 00\n",
                           "dcmi\n");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, 0), "FAIL");
  EXPECT_EQ(verdictOf(out, 5), "ABORTED");
  EXPECT_EQ(verdictOf(out, 6), "SKIPPED");
  EXPECT_EQ(verdictOf(out, 23), "FAIL");
  EXPECT_EQ(verdictOf(out, 32), "PASS");
  EXPECT_NE(out.find("\n\tERROR: VLAN Test failed as Primary LAN Channel number not valid"), std::string::npos);
  std::vector<std::string> verdicts;
  // The whole table, built from the verdicts just read, must appear in the output.
  for (int row = 0; row < 33; ++row) verdicts.push_back(verdictOf(out, row));
  EXPECT_NE(out.find(e2e::resultsTable(verdicts)), std::string::npos);
}

// Get Device ID accepts 11 to 15 data bytes: both ends and one beyond each.
TEST_F(DriverEndToEnd, LengthBoundsOfGetDeviceId) {
  // Each pair is a data length and the verdict expected for row 0.
  const std::pair<int, const char*> cases[] = {{10, "FAIL"}, {11, "PASS"}, {15, "PASS"}, {16, "FAIL"}};
  for (const auto& [length, verdict] : cases) {
    SCOPED_TRACE(length);
    std::string answer = "always 06/01 OK 00";
    // The first byte after OK is the completion code, so `length` counts only the data bytes: 11
    // gives cc 00 and eleven 01 bytes.
    for (int i = 0; i < length; ++i) answer += " 01";
    ProgramRun outcome = run(1, answer + "\n", "");
    EXPECT_EQ(verdictOf(outcome.result.out, 0), verdict);
    bool lengthLine = outcome.result.out.find("Length of response data for Get Device ID does not comply with IPMI spec") !=
                      std::string::npos;
    // The length message appears exactly when the verdict is FAIL.
    EXPECT_EQ(lengthLine, std::string(verdict) == "FAIL");
  }
}

// Test 2.1 rejected with a completion code: no further test, no table, but the interface is
// closed and the program waits for a key.
TEST_F(DriverEndToEnd, EarlyEndAfterRejectedCapabilities) {
  // Every capability request is answered with completion code C1.
  ProgramRun outcome = run(1, "always 2c/01 OK c1\n", "dcmi\n");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  EXPECT_NE(out.find("\n\nAborting : Get DCMI Capability Info command not supported, cannot"
                     "\nproceed to verify capabilities in Table 6-3 of DCMI 1.0 Specification."
                     "\n\nFAIL: Management Controller not in compliance with DCMI Specification."
                     "\n Attempting to close Interface ..... Completed closing Interface \n"),
            std::string::npos)
      << out;
  // Neither the next test case nor any later one runs, and no table or host name prompt is
  // printed.
  EXPECT_EQ(out.find("Test Case 2.2:"), std::string::npos);
  EXPECT_EQ(out.find("Test Case 3:"), std::string::npos);
  EXPECT_EQ(out.find(e2e::kResultsTableHeading), std::string::npos);
  EXPECT_EQ(out.find(dhcpPrompt), std::string::npos);
  EXPECT_NE(out.find("Press any key to exit..."), std::string::npos);
  ASSERT_GE(outcome.journal.size(), 3u);
  // Even on this early end, the interface close still disconnects just before the final plug-in
  // line.
  EXPECT_EQ(outcome.journal[outcome.journal.size() - 2], "Disconnect");
  // A rejected capability request is sent once, not retried.
  EXPECT_EQ(sendsOf(outcome, "netfn=2c cmd=01").size(), 1u);
}

// Completion codes 01h and 02h read as the result codes FAIL and SKIPPED: the run goes on.
TEST_F(DriverEndToEnd, CapabilityCodesThatLookLikeResults) {
  const std::pair<const char*, const char*> cases[] = {{"01", "FAIL"}, {"02", "SKIPPED"}};
  for (const auto& [code, verdict] : cases) {
    SCOPED_TRACE(code);
    // With codes 01 and 02 the run goes on to the host name test (row 32 PASS), sending the
    // capability request four times in all against once on the early end.
    ProgramRun outcome = run(1, std::string("always 2c/01 OK ") + code + "\n", "dcmi\n");
    EXPECT_EQ(verdictOf(outcome.result.out, 1), verdict);
    EXPECT_EQ(verdictOf(outcome.result.out, 32), "PASS");
    EXPECT_EQ(sendsOf(outcome, "netfn=2c cmd=01").size(), 4u);
  }
}

// answers holds the reply expected after each prompt, in order; verdict is the expected word for
// row 32.
struct DhcpCase {
  std::string input;
  std::vector<const char*> answers;  // the program's reply to each prompt
  const char* verdict;
};

// Words split at blanks as well as line ends, and at most three attempts are read. "DC MI DCMI"
// uses one per word, and after three invalid words the fourth line is never read. Empty input
// makes all three attempts fail. With 257 x's the DCMI on the same line is lost, so DCM and DCMIX
// use up the rest. After the 5,000,000-character word, " DCMI" is dropped with its line, and the
// tab before the next dcmi is skipped.
const DhcpCase dhcpCases[] = {
    {"dcmi\n", {"SUCCESSFUL Input."}, "PASS"},
    {"DCM\nDCMIX\nDCMI\n", {"Invalid DHCP Host Name.", "Invalid DHCP Host Name.", "SUCCESSFUL Input."}, "PASS"},
    {"DC MI DCMI\n", {"Invalid DHCP Host Name.", "Invalid DHCP Host Name.", "SUCCESSFUL Input."}, "PASS"},
    {"DCM\nDCMIX\nxdcmi\ndcmi\n",
     {"Invalid DHCP Host Name.", "Invalid DHCP Host Name.", "Invalid DHCP Host Name."},
     "FAIL"},
    {"", {"Invalid DHCP Host Name.", "Invalid DHCP Host Name.", "Invalid DHCP Host Name."}, "FAIL"},
    // A word of up to 256 characters ends at its blank; past that the rest of its line is dropped.
    {std::string(256, 'x') + " DCMI\n", {"Invalid DHCP Host Name.", "SUCCESSFUL Input."}, "PASS"},
    {std::string(257, 'x') + " DCMI\nDCM\nDCMIX\nDCMI\n",
     {"Invalid DHCP Host Name.", "Invalid DHCP Host Name.", "Invalid DHCP Host Name."},
     "FAIL"},
    {"DCMI" + std::string(5000000, 'x') + " DCMI\n\tdcmi\n", {"Invalid DHCP Host Name.", "SUCCESSFUL Input."}, "PASS"},
};

TEST_F(DriverEndToEnd, DhcpHostNamePrompt) {
  for (const DhcpCase& c : dhcpCases) {
    // Only the first 40 characters are used as the trace, so the 5,000,000-character case stays
    // readable.
    SCOPED_TRACE(c.input.substr(0, 40));
    ProgramRun outcome = run(1, "always * E_GENERAL_FAILURE\n", c.input);
    const std::string& out = outcome.result.out;
    std::string expected;
    // Each prompt must be followed directly by its reply, and the count check rules out any extra
    // prompt.
    for (const char* answer : c.answers) expected += std::string(dhcpPrompt) + answer;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(e2e::count(out, dhcpPrompt), c.answers.size());
    EXPECT_EQ(verdictOf(out, 32), c.verdict);
    EXPECT_EQ(outcome.result.exitCode, 0);
  }
}

const char* const cipherTableHeading = "\n\n\tCipher Test Result\n\t------------------\n";
const char* const capabilitiesWithChannel1 = "always 2c/01 OK 00 dc 01 05 02 01 02 03\n";
// Completion code 00 with 11 data bytes, inside the 11 to 15 range that Get Device ID accepts.
const char* const deviceIdAnswer = "always 06/01 OK 00 20 81 01 05 02 bf 57 01 00 00 00\n";

// Menu choice 3: suites 0, 3 and 17 reported; 0 connects and answers, 3 does not connect.
TEST_F(DriverEndToEnd, CipherSuiteValidationRun) {
  // The three connects are used in order: the first for discovery, one for suite 0 and one for
  // suite 3, which is refused. The 06/54 answer is the suite list the platform reports.
  ProgramRun outcome = run(3,
                           std::string("connect OK\nconnect OK\nconnect E_NETWORK_PROBLEM\n") + capabilitiesWithChannel1 +
                               "send 06/54 OK 00 01 c0 00 00 40 80 c0 03 01 41 81 c0 11 03 44 81\n" + deviceIdAnswer,
                           "pw\n");
  const std::string& out = outcome.result.out;
  // The exit status keeps only the low byte of the last connect's status: 0x20001 & 0xFF is 1.
  EXPECT_EQ(outcome.result.exitCode, 0x20001 & 0xFF);  // the status of the last connect
  EXPECT_NE(out.find("\n\tThe Platform supports only 2of the \n\t9Ciphersuites supported in DCMI 1.0 spec"),
            std::string::npos);
  EXPECT_NE(out.find(std::string(cipherTableHeading) + "\n\tCipher 0 - PASS \n\n\tCipher 3 - ABORTED \n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nFailed to connect to Cipher - 3"), std::string::npos);
  EXPECT_NE(out.find("\n Get Device ID issued successfully for Cipher - 0\n"), std::string::npos);
  EXPECT_EQ(out.find("Press any key"), std::string::npos);

  // Discovery on channel 1; each suite configured (password included), connected and probed.
  std::vector<std::string> configured;
  for (const std::string& line : outcome.journal) {
    // 22 is the length of "Configure ciphersuite=", so only the suite number is kept.
    if (line.rfind("Configure ciphersuite=", 0) == 0) configured.push_back(line.substr(22));
  }
  EXPECT_EQ(configured, (std::vector<std::string>{"0", "0", "3"}));
  // The password is configured before each of the three connects.
  EXPECT_EQ(e2e::count(outcome.journalText, "Corvick Configure password=<hidden>"), 3u);
  std::vector<std::string> discovery = sendsOf(outcome, "netfn=06 cmd=54");
  ASSERT_EQ(discovery.size(), 1u);
  EXPECT_NE(discovery[0].find("data=010080 "), std::string::npos);
  EXPECT_EQ(sendsOf(outcome, "netfn=06 cmd=01").size(), 1u);
  ASSERT_GE(outcome.journal.size(), 2u);
  // The refused connect is not followed by a disconnect; only the final plug-in line comes after
  // it.
  EXPECT_EQ(outcome.journal[outcome.journal.size() - 2], "Connect -> 0x20001");  // no disconnect after it
}

TEST_F(DriverEndToEnd, CipherSuiteValidationEnds) {
  {
    SCOPED_TRACE("no connection with suite 0");
    // When the first connect fails, the run ends with status 255 and the exit prompt, before any
    // cipher table.
    ProgramRun outcome = run(3, "connect E_NETWORK_PROBLEM\n", "pw\n");
    EXPECT_EQ(outcome.result.exitCode, 255);
    EXPECT_NE(outcome.result.out.find("\nERROR: Unable to establish RMCP+ connection to UUT"), std::string::npos);
    EXPECT_NE(outcome.result.out.find("Press any key to exit..."), std::string::npos);
    EXPECT_EQ(outcome.result.out.find(cipherTableHeading), std::string::npos);
  }
  {
    SCOPED_TRACE("the list rejected");
    // When the suite list is rejected, the loop heading is followed straight away by an empty
    // table, and no Get Device ID is sent.
    ProgramRun outcome = run(3, std::string(capabilitiesWithChannel1) + "always 06/54 OK c1\n" + deviceIdAnswer, "pw\n");
    EXPECT_EQ(outcome.result.exitCode, 0);
    EXPECT_NE(outcome.result.out.find(std::string("\n\n\tTesting each Cipher in a Loop \n") + cipherTableHeading + "\n"),
              std::string::npos);
    EXPECT_TRUE(sendsOf(outcome, "netfn=06 cmd=01").empty());
  }
  {
    SCOPED_TRACE("no primary LAN channel");
    // When the capability request is rejected there is no channel to discover on, so no 06/54
    // request is sent.
    ProgramRun outcome = run(3, "always 2c/01 OK c1\n", "pw\n");
    EXPECT_EQ(outcome.result.exitCode, 0);
    EXPECT_NE(outcome.result.out.find("\nCannot proceed, 'Get DCMI Capability Info' failed"
                                      "\nUnable to obtain primary channel info. Aborting Test"),
              std::string::npos);
    EXPECT_TRUE(sendsOf(outcome, "netfn=06 cmd=54").empty());
  }
}

// In band: no privilege request, no DHCP prompt, rows 31 and 32 SKIPPED.
TEST_F(DriverEndToEnd, InBandRun) {
  // Choice 2 uses the Tamberin copy. The headings of test cases 13.5 and 13.6 are printed with
  // nothing between them.
  ProgramRun outcome = run(2, "always * E_GENERAL_FAILURE\n", "dcmi\n");
  EXPECT_EQ(outcome.result.exitCode, 0);
  const std::string& out = outcome.result.out;
  EXPECT_NE(out.find("\n\nTest Case 13.5 : Multi Session Test \n\n\nTest Case 13.6 : DHCP Host String Discovery Test \n"),
            std::string::npos);
  EXPECT_EQ(out.find(dhcpPrompt), std::string::npos);
  EXPECT_EQ(verdictOf(out, 31), "SKIPPED");
  EXPECT_EQ(verdictOf(out, 32), "SKIPPED");
  EXPECT_TRUE(sendsOf(outcome, "netfn=06 cmd=3b").empty());
  ASSERT_FALSE(outcome.journal.empty());
  EXPECT_EQ(outcome.journal[0], "Initialize");
  EXPECT_EQ(outcome.journal.back(), "Shutdown");
  // The out-of-band copy is never connected in this run.
  EXPECT_EQ(outcome.journalText.find("Corvick Connect"), std::string::npos);
}

}  // namespace
