// An in-process transport for tests of the test cases: a PluginFunctions table set
// as currentTransport, answering each request through a responder the test supplies, and the
// log captured message by message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PluginInterface.h"

namespace fake {

// What the transport hands back for one request.
struct Reply {
  int status = 0;
  uint8_t compCode = 0;
  std::vector<uint8_t> data;
};

Reply answer(uint8_t compCode, std::vector<uint8_t> data = {});
Reply transportFailure();  // E_GENERAL_FAILURE: no retry, no reconnection
std::vector<uint8_t> bytes(size_t count, uint8_t first = 0);  // first, first+1, ...

struct SentRequest {
  uint8_t netFun, cmd, rsAddr, rsLun;
  std::vector<uint8_t> data;
};

struct Message {
  int level;
  std::string text;
  bool operator==(const Message& other) const { return level == other.level && text == other.text; }
};
void PrintTo(const Message& message, std::ostream* out);

using Responder = std::function<Reply(const IpmiRequest&)>;

// Replies in order; a request past the end is a test failure answered with E_GENERAL_FAILURE.
Responder scripted(std::vector<Reply> replies);

// Installs the fake transport and the log capture for each test, resets the capability cache.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void respondWith(Responder responder);
  void script(std::vector<Reply> replies) { respondWith(scripted(std::move(replies))); }

  const std::vector<SentRequest>& sent() const;
  const std::vector<Message>& messages() const;
  std::string logText() const;  // everything up to level 200, as the console would read it
  bool logged(int level, const std::string& text) const;  // one message exactly so
  bool loggedAnywhere(const std::string& text) const;     // text anywhere in the log
  void expectLogged(const std::vector<Message>& wanted) const;  // each one message exactly so
};

}  // namespace fake
