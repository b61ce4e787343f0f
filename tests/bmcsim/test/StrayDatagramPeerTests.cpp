// The program's stray datagrams on the wire, through its event loop: a reply sent twice, an
// earlier reply replayed, a flood and a malformed datagram just ahead of a reply, as TestConsole
// receives them over UDP; and ipmitool's session through repeated handshake replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <vector>

#include "AppWire.h"
#include "E2e.h"
#include "TestConsole.h"
#include "Wire.h"

namespace bmcsim {
namespace {

using test::TestConsole;

const char kAddress[] = "127.0.0.7";

// bmcsim on kAddress, user admin with password secret, with these reply rules and a log.
struct Sim {
  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> process;
  explicit Sim(const std::string& rules) {
    e2e::writeFile(dir.file("s.json"), R"({"log": ")" + dir.file("sim.log") + R"(", "replies": )" + rules + "}");
    process = std::make_unique<e2e::BmcSim>(std::vector<std::string>{"--address", kAddress, "--user", "admin",
                                                                     "--password", "secret", "--scenario",
                                                                     dir.file("s.json"), "--max-seconds", "60"});
  }
  std::string log() const { return e2e::readFile(dir.file("sim.log")); }
};

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

uint32_t sequenceOf(const Bytes& datagram) { return parseRmcppHeader(datagram)->sequence; }

// The same datagram once more, repeatAfterMs after the first copy, and only once more: for a
// handshake reply, a session-less reply and one in session.
TEST(StrayDatagrams, RepeatAfterMsSendsTheSameBytesOnceMoreThatMuchLater) {
  struct Case {
    const char* name;
    const char* rules;
    bool inSession;
    Bytes (*request)(TestConsole&);
  } cases[] = {
      {"Open Session response", R"([{"handshake": "openSession", "repeatAfterMs": 300}])", false,
       [](TestConsole& c) { return c.openSessionRequest(); }},
      {"session-less reply", R"([{"netFn": 6, "cmd": "38", "repeatAfterMs": 300}])", false,
       [](TestConsole&) {
         Bytes message = TestConsole::lanRequest(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04});
         return rmcppDatagram(payload::kIpmi, 0, 0, message, nullptr);
       }},
      {"reply in session", R"([{"netFn": 6, "cmd": 1, "repeatAfterMs": 300}])", true,
       [](TestConsole& c) { return c.sessionRequest(netfn::kApp, appcmd::kGetDeviceId); }},
  };
  for (const Case& c : cases) {
    Sim sim(c.rules);
    ASSERT_TRUE(sim.process->ready()) << sim.process->firstLine();
    TestConsole console(kAddress, 3);
    if (c.inSession) {
      ASSERT_EQ(console.connect(), 0) << c.name;
    }
    auto first = console.send(c.request(console));
    auto sent = Clock::now();
    ASSERT_TRUE(first) << c.name;
    auto again = console.receive(2000);
    long long gap = msSince(sent);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(toHex(*again), toHex(*first)) << c.name;
    EXPECT_GE(gap, 290) << c.name;
    EXPECT_LE(gap, 1000) << c.name;
    EXPECT_FALSE(console.receive(500)) << c.name;
    std::string log = sim.log();
    EXPECT_EQ(e2e::count(log, " rule=replies[0] repeatAfter=300ms"), 1u) << c.name << "\n" << log;
    EXPECT_EQ(e2e::count(log, "lan tx repeat rule=replies[0] to "), 1u) << c.name << "\n" << log;
    EXPECT_NE(log.find(": " + std::to_string(first->size()) + " bytes\n"), std::string::npos) << log;
  }
}

// The stray arrives first, once, at the reply's time (after delayMs), and the genuine reply right
// behind it; a repeat of the reply comes without it, and with drop the stray comes alone. The
// session goes on after each.
TEST(StrayDatagrams, StrayAheadArrivesJustBeforeTheReply) {
  Bytes forty = {0x05, 0x00, 0xFF, 0x07, 0x06};
  forty.resize(40, 0x00);
  Bytes big = {0x06, 0x00, 0xFF, 0x07, 0x06};
  big.resize(501, 0x00);
  struct Case {
    const char* name;
    const char* rules;
    bool inSession;
    Bytes (*request)(TestConsole&);
    Bytes stray;
    unsigned delayMs;
    bool replied;
    bool repeated;
  } cases[] = {
      {"empty datagram ahead of the Open Session response",
       R"([{"handshake": "openSession", "strayAhead": "", "times": 1}])", false,
       [](TestConsole& c) { return c.openSessionRequest(); }, {}, 0, true, false},
      {"40 bytes ahead of a delayed, repeated reply in session",
       R"([{"netFn": 6, "cmd": 1, "strayAhead": "05 00 ff 07 06", "straySize": 40, "delayMs": 200,
            "repeatAfterMs": 300, "times": 1}])", true,
       [](TestConsole& c) { return c.sessionRequest(netfn::kApp, appcmd::kGetDeviceId); }, forty, 200, true, true},
      {"501 bytes and a dropped reply in session",
       R"([{"netFn": "06", "cmd": "3b", "strayAhead": "06 00 ff 07 06", "straySize": 501, "drop": true,
            "times": 1}])", true,
       [](TestConsole& c) { return c.sessionRequest(netfn::kApp, appcmd::kSetSessionPrivilegeLevel, {0x04}); },
       big, 0, false, false},
  };
  for (const Case& c : cases) {
    Sim sim(c.rules);
    ASSERT_TRUE(sim.process->ready()) << sim.process->firstLine();
    TestConsole console(kAddress, 3);
    if (c.inSession) {
      ASSERT_EQ(console.connect(), 0) << c.name;
    }
    auto sent = Clock::now();
    auto stray = console.send(c.request(console));
    ASSERT_TRUE(stray) << c.name;
    EXPECT_EQ(toHex(*stray), toHex(c.stray)) << c.name;
    EXPECT_GE(msSince(sent), static_cast<long long>(c.delayMs) - 10) << c.name;
    std::optional<Bytes> reply;
    if (c.replied) {
      reply = console.receive(100);
      ASSERT_TRUE(reply) << c.name;
      if (c.inSession) {
        auto id = console.readReply(*reply);
        ASSERT_TRUE(id) << c.name;
        EXPECT_EQ(id->data, defaultScenario().deviceId) << c.name;
      } else {
        auto open = TestConsole::payloadOf(*reply, payload::kOpenSessionResponse);
        ASSERT_TRUE(open && open->size() > 1) << c.name;
        EXPECT_EQ((*open)[1], 0) << c.name;
      }
    }
    if (c.repeated) {
      auto again = console.receive(2000);
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(toHex(*again), toHex(*reply)) << c.name;
    }
    EXPECT_FALSE(console.receive(500)) << c.name;
    if (c.inSession) {
      auto next = console.call(netfn::kApp, appcmd::kGetDeviceId);
      ASSERT_TRUE(next) << c.name;
      EXPECT_EQ(next->data, defaultScenario().deviceId) << c.name;
    }
    std::string log = sim.log();
    EXPECT_EQ(e2e::count(log, "lan tx stray rule=replies[0] to "), 1u) << c.name << "\n" << log;
    EXPECT_NE(log.find("lan tx stray rule=replies[0] to 127.0.0.1:"), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find(": " + std::to_string(c.stray.size()) + " bytes\n"), std::string::npos) << c.name << log;
    EXPECT_NE(log.find(" strayAhead=" + std::to_string(c.stray.size())), std::string::npos) << c.name << log;
  }
}

// A replayed reply is the earlier one byte for byte, and the command's own reply never comes;
// with no earlier reply nothing comes at all.
TEST(StrayDatagrams, ReplaySendsTheEarlierReplyInsteadOfItsOwn) {
  Sim sim(R"([{"netFn": 6, "cmd": 1, "delayMs": 1, "times": 1}, {"netFn": 6, "cmd": 1, "replay": 1},
              {"netFn": 6, "cmd": "37", "replay": 1}])");
  ASSERT_TRUE(sim.process->ready()) << sim.process->firstLine();
  TestConsole console(kAddress, 3);
  ASSERT_EQ(console.connect(), 0);
  auto earlier = console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 9));
  ASSERT_TRUE(earlier);
  auto replayed = console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 9));
  ASSERT_TRUE(replayed);
  EXPECT_EQ(toHex(*replayed), toHex(*earlier));
  console.replyWaitMs = 400;
  EXPECT_FALSE(console.receive(400));  // the replaying request's own reply
  EXPECT_FALSE(console.send(console.sessionRequest(netfn::kApp, appcmd::kGetSystemGuid)));
  auto after = console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 9));
  ASSERT_TRUE(after);
  EXPECT_TRUE(console.readReply(*after));
  EXPECT_EQ(sequenceOf(*after), sequenceOf(*earlier) + 1);
  std::string log = sim.log();
  EXPECT_NE(log.find("rule=replies[1] replay\n"), std::string::npos) << log;
  EXPECT_NE(log.find("lan tx replay of session sequence " + std::to_string(sequenceOf(*earlier)) +
                     " (netFn=06 cmd=01 rqSeq=9)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("lan tx replay: none earlier (netFn=06 cmd=37 rqSeq=0), nothing sent\n"), std::string::npos)
      << log;
}

// For floodMs, valid datagrams of the session that answer no request, as fast as they go, and
// nothing else: a request of another console that comes meanwhile is served after the flood,
// and the flooded session goes on.
TEST(StrayDatagrams, FloodLastsFloodMsWithGenuineDatagramsOfTheSession) {
  Sim sim(R"([{"netFn": 6, "cmd": 1, "floodMs": 400, "times": 1}])");
  ASSERT_TRUE(sim.process->ready()) << sim.process->firstLine();
  TestConsole console(kAddress, 3);
  ASSERT_EQ(console.connect(), 0);
  TestConsole other(kAddress, 0);
  other.replyWaitMs = 0;

  auto start = Clock::now();
  auto first = console.send(console.sessionRequest(netfn::kApp, appcmd::kGetDeviceId, {}, 20));
  ASSERT_TRUE(first);
  Bytes caps = TestConsole::lanRequest(netfn::kApp, appcmd::kGetChannelAuthCapabilities, {0x8E, 0x04});
  other.send(rmcppDatagram(payload::kIpmi, 0, 0, caps, nullptr));
  std::vector<Bytes> flood = {*first};
  long long lastAt = msSince(start);
  while (auto d = console.receive(300)) {
    flood.push_back(*d);
    lastAt = msSince(start);
    if (lastAt > 5000) break;  // a flood that does not end
  }
  EXPECT_GE(lastAt, 350);
  EXPECT_LE(lastAt, 1400);
  EXPECT_GT(flood.size(), 50u);
  uint32_t last = 0;
  size_t bad = 0;
  for (const Bytes& d : flood) {
    auto message = console.messageOf(d);  // integrity checks out
    if (!message || (*message)[4] >> 2 != 21 || sequenceOf(d) <= last) ++bad;
    if (message) last = sequenceOf(d);
  }
  EXPECT_EQ(bad, 0u);

  EXPECT_TRUE(other.receive(2000));  // served once the flood was over
  auto next = console.call(netfn::kApp, appcmd::kGetDeviceId);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->data, defaultScenario().deviceId);

  std::string log = sim.log();
  std::smatch m;
  std::regex end(R"(lan tx flood rule=replies\[0\] to [0-9.:]+: (\d+) datagrams in (\d+) ms\n)");
  ASSERT_TRUE(std::regex_search(log, m, end)) << log.substr(0, 4000);
  EXPECT_GE(std::stoul(m[1]), flood.size());
  EXPECT_GE(std::stoul(m[2]), 400u);
  EXPECT_LE(std::stoul(m[2]), 600u);
  size_t floodEnd = log.find("lan tx flood rule=");
  EXPECT_GT(log.find("lan rx rmcp+ from"), floodEnd);  // the other console's request
  EXPECT_NE(log.find("rule=replies[0] flood=400ms\n"), std::string::npos);
}

// ipmitool takes a repeated handshake reply that arrives in its next wait for a stray, says so
// and goes on: each step's repeat lands while the next reply is held back.
TEST(StrayDatagrams, IpmitoolConnectsThroughRepeatedHandshakeReplies) {
  if (access("/usr/bin/ipmitool", X_OK) != 0) GTEST_SKIP() << "ipmitool not installed";
  struct Case {
    const char* rules;
  } cases[] = {
      {R"([{"handshake": "openSession", "repeatAfterMs": 50}, {"handshake": "rakp2", "delayMs": 200}])"},
      {R"([{"handshake": "rakp2", "repeatAfterMs": 50}, {"handshake": "rakp4", "delayMs": 200}])"},
      {R"([{"handshake": "rakp4", "repeatAfterMs": 50}, {"netFn": 6, "cmd": "3b", "delayMs": 200}])"},
  };
  for (const Case& c : cases) {
    Sim sim(c.rules);
    ASSERT_TRUE(sim.process->ready()) << sim.process->firstLine();
    e2e::TempDir cwd;
    auto info = e2e::run("/usr/bin/ipmitool", cwd.path(), "", {}, 30,
                         {"-I", "lanplus", "-H", kAddress, "-U", "admin", "-P", "secret", "-C", "3", "-N", "1",
                          "-R", "1", "mc", "info"});
    EXPECT_EQ(info.exitCode, 0) << c.rules << "\n" << info.err;
    EXPECT_NE(info.out.find("Firmware Revision         : 1.02"), std::string::npos) << c.rules << "\n" << info.out;
    EXPECT_EQ(e2e::count(sim.log(), "lan tx repeat rule=replies[0]"), 1u) << c.rules << "\n" << sim.log();
    EXPECT_NE(info.err.find("Unexpected"), std::string::npos) << c.rules << "\n" << info.err;  // it saw the stray
  }
}

}  // namespace
}  // namespace bmcsim
