/*
 * Checks RemoteLogger, which gathers a statement's streamed text and passes it, with the
 * statement's level, to the host callback held in TransportPlugin::remoteLogCallback, with
 * TransportPlugin::remoteLogPrefix in front. The fixture resets both globals and the recording
 * state before each test and clears the callback after it, because the callbacks write into
 * file-level variables.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RemoteLogger.h"

namespace TransportPlugin {
// setRemoteLogPrefix builds its bracketed prefix from this name, as the expected "[RMCPP
// transport]:" shows.
const char* const transportName = "RMCPP  transport";
}

using TransportPlugin::RemoteLogger;

namespace {

struct Line {
  int level;
  std::string text;
};
std::vector<Line> received;
int callsThatThrew = 0;

int recordLine(int level, const char* text) {
  received.push_back({level, text});
  return 0;
}

int throwingCallback(int, const char*) {
  ++callsThatThrew;
  throw std::runtime_error("host failure");
}

class RemoteLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
    callsThatThrew = 0;
    TransportPlugin::remoteLogPrefix.clear();
    TransportPlugin::remoteLogCallback = nullptr;
  }
  void TearDown() override { TransportPlugin::remoteLogCallback = nullptr; }
};

}  // namespace

TEST_F(RemoteLoggerTest, NothingReachesTheHostWithoutACallback) {
  RemoteLogger(LOG_LEVEL_ERROR) << "before initialize";
  TransportPlugin::setRemoteLogPrefix();
  RemoteLogger(LOG_LEVEL_ERROR) << "null callback";
  EXPECT_TRUE(received.empty());
}

TEST_F(RemoteLoggerTest, PrefixBlankTextNewlineAtTheStatementsLevel) {
  TransportPlugin::setRemoteLogPrefix();
  // Setting the prefix twice still gives it once, so the call assigns rather than appends. A blank
  // follows the prefix, and one newline is always added, even after text that already ends in one.
  TransportPlugin::setRemoteLogPrefix();
  EXPECT_EQ(TransportPlugin::remoteLogPrefix, "[RMCPP  transport]:");
  TransportPlugin::remoteLogCallback = recordLine;

  RemoteLogger(LOG_LEVEL_SUMMARY) << "OK";
  RemoteLogger(LOG_LEVEL_DEBUG) << "ends in newline\n";
  RemoteLogger(LOG_LEVEL_TRACE) << "\nstarts with newline " << std::hex << 255;

  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].level, LOG_LEVEL_SUMMARY);
  EXPECT_EQ(received[0].text, "[RMCPP  transport]: OK\n");
  EXPECT_EQ(received[1].level, LOG_LEVEL_DEBUG);
  EXPECT_EQ(received[1].text, "[RMCPP  transport]: ends in newline\n\n");
  EXPECT_EQ(received[2].text, "[RMCPP  transport]: \nstarts with newline ff\n");
}

TEST_F(RemoteLoggerTest, WithoutPrefixTheTextStandsAlone) {
  TransportPlugin::remoteLogCallback = recordLine;
  RemoteLogger(LOG_LEVEL_ERROR) << "bare";
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].text, "bare\n");
}

// The host is called once per statement even after it threw, and its exception never leaves the
// statement.
TEST_F(RemoteLoggerTest, AThrowingHostIsCalledAgainAndNeverDisturbsThePlugin) {
  TransportPlugin::setRemoteLogPrefix();
  TransportPlugin::remoteLogCallback = throwingCallback;
  EXPECT_NO_THROW(RemoteLogger(LOG_LEVEL_ERROR) << "first");
  EXPECT_NO_THROW(RemoteLogger(LOG_LEVEL_ERROR) << "second");
  EXPECT_EQ(callsThatThrew, 2);
}
