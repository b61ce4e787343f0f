// A transport in the program's own process: the plug-in calls and the log messages land in
// one list of events, in the order they happened.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PluginInterface.h"

struct Event {
  bool isLog;
  int level;         // log messages only
  std::string text;  // the message, or "send 06/3b 02", "connect", "disconnect"
};

struct FakeReply {
  int status = 0;
  uint8_t compCode = 0;
  std::vector<uint8_t> data;
  bool lengthGiven = false;
  uint32_t dataLength = 0;
  bool writesRecord = true;  // false: the record is left as the caller handed it
};

struct FakeTransport {
  std::deque<FakeReply> replies;       // one per send; when empty: status 0, cc 0, no data
  std::deque<int> connectStatuses;     // when empty: 0
  int disconnectStatus = 0;
  std::vector<IpmiRequest> requests;   // every request sent
};

extern FakeTransport fakeTransport;
extern const PluginFunctions fakeFunctions;
extern std::vector<Event> events;

FakeReply reply(int status, uint8_t compCode = 0, std::vector<uint8_t> data = {});
FakeReply replyWithLength(uint8_t compCode, uint32_t dataLength);

// Log messages only, as (level, text).
std::vector<std::pair<int, std::string>> logMessages();
std::vector<std::string> calls();  // plug-in calls only
std::string logText();             // all log messages joined
size_t eventIndex(const std::string& logText, size_t from = 0);  // first log event with this text

extern bool sessionUp;  // state of the request path

// Empties the events and the fake, selects no transport and a live session, zero cache.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
