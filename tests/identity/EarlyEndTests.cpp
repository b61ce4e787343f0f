// The test-set driver after Test 2.1: a rejected first capability request ends the run
// without a table; any other outcome lets it go on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ConformanceDriver.h"
#include "FakeTransport.h"
#include "UserConfig.h"

using fake::answer;
using fake::Reply;

namespace {

// The three error lines that close a run whose first capability request was rejected; they must be
// the last messages logged.
const char* const ABORT_LINES[] = {
    "\n\nAborting : Get DCMI Capability Info command not supported, cannot",
    "\nproceed to verify capabilities in Table 6-3 of DCMI 1.0 Specification.",
    "\n\nFAIL: Management Controller not in compliance with DCMI Specification.",
};
const char* const ROW_2_1 = "Test Case 2.1  : Supported DCMI Capabilities                 : ";
const char* const TABLE_CAPTION = "\n\n\n\t\tConformance Test Results.\n\n";

bool isCapabilityRequest(const IpmiRequest& request, uint8_t selector) {
  // Matches a Get DCMI Capabilities request for the given selector, and checks the length before
  // reading data[1].
  return request.netFun == 0x2C && request.cmd == 0x01 && request.dataLength >= 2 && request.data[1] == selector;
}

// Answers Get Device ID, gives parameter 1 the reply under test and rejects everything else
// with C1h, so that every later test ends quickly.
fake::Responder controller(Reply parameterOne) {
  return [parameterOne](const IpmiRequest& request) {
    // Get Device ID gets a successful reply of 11 zero bytes, so the run gets past device
    // identification.
    if (request.netFun == 0x06 && request.cmd == 0x01) return answer(0, std::vector<uint8_t>(11, 0));
    if (isCapabilityRequest(request, 1)) return parameterOne;
    return answer(0xC1);
  };
}

class EarlyEndTest : public fake::TransportTest {
 protected:
  EarlyEndTest() {
    // Every timeout is set to zero, so that the later tests, which are all rejected, do not wait.
    std::istringstream file(
        "[TimeOutValues]\nTimeOutLedBlink=0\nTimeOutPwrOn=0\nTimeOutPwrOff=0\nAcpiOffCheckInterval=0\n"
        "AcpiOnCheckInterval=0\nTimeOutSELReserve=0\nTimeOutSELGet=0\nTimeOutSELClear=0\n");
    readUserConfig(file, &configuration);
  }
  bool sentCommand(uint8_t netFun, uint8_t cmd) const {
    for (const fake::SentRequest& request : sent()) {
      if (request.netFun == netFun && request.cmd == cmd) return true;
    }
    return false;
  }
  UserConfig configuration;
};

TEST_F(EarlyEndTest, RejectedFirstCapabilityRequestEndsTheRunWithoutTable) {
  // C1h, D4h and 03h count as a rejection of the first request; 01h and 02h, in the next test, do
  // not.
  for (uint8_t code : {0xC1, 0xD4, 0x03}) {
    SCOPED_TRACE(int(code));
    SetUp();
    respondWith(controller(answer(code)));
    runConformanceTests(&configuration, 2);
    // first starts at the log size, so a missing abort line fails the assertion below; if the line
    // appears more than once, the last match wins.
    size_t first = messages().size();
    for (size_t i = 0; i < messages().size(); ++i) {
      if (messages()[i].text == ABORT_LINES[0]) first = i;
    }
    ASSERT_LE(first + 3, messages().size()) << "abort lines missing";
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(messages()[first + k], (fake::Message{LOG_LEVEL_ERROR, ABORT_LINES[k]}));
    }
    EXPECT_EQ(first + 3, messages().size()) << "nothing follows the abort lines";
    EXPECT_FALSE(loggedAnywhere("Test Case 2.2")) << "rows 2 to 4 are not run";
    EXPECT_FALSE(loggedAnywhere("Capabilities Summary"));
    EXPECT_FALSE(loggedAnywhere("Conformance Test Results"));
    // Get Device ID is only ever answered, so command 37h being absent shows that the run stopped
    // before Test 3.
    EXPECT_FALSE(sentCommand(0x06, 0x37)) << "Test 3 does not run";
  }
}

TEST_F(EarlyEndTest, OtherOutcomesOfTheFirstRequestLetTheRunGoOn) {
  struct Case {
    const char* name;
    Reply reply;
    const char* verdict;
  };
  // Completion code 01h gives FAIL, 02h gives SKIPPED and a transport failure gives ABORTED in row
  // 2.1. A reply with group extension 00h gives FAIL as well. In every case the run still reaches
  // Test 2.2, the summary, Test 3 and the results table.
  const std::vector<Case> cases = {
      {"completion code 01h", answer(0x01), " FAIL \n"},
      {"completion code 02h", answer(0x02), " SKIPPED \n"},
      {"transport failure", fake::transportFailure(), " ABORTED \n"},
      {"wrong group extension", answer(0, {0x00, 1, 0, 1, 0, 0, 1, 0}), " FAIL \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    respondWith(controller(c.reply));
    runConformanceTests(&configuration, 2);
    EXPECT_FALSE(loggedAnywhere(ABORT_LINES[0]));
    EXPECT_TRUE(logged(LOG_LEVEL_SUMMARY, "\n\nTest Case 2.2:  Checking DCMI Minimum Platform Attributes\n"));
    EXPECT_TRUE(loggedAnywhere("\n\n\t\tCapabilities Summary: \n"));
    EXPECT_TRUE(sentCommand(0x06, 0x37)) << "Test 3 runs";
    EXPECT_TRUE(logged(LOG_LEVEL_SUMMARY, TABLE_CAPTION));
    EXPECT_TRUE(logged(LOG_LEVEL_SUMMARY, std::string(ROW_2_1) + c.verdict));
  }
}

}  // namespace
