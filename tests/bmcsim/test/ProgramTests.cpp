// The bmcsim program itself: arguments, stopping by itself, the in-band socket, and its session
// table after Veltrane's failed handshakes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "E2e.h"

namespace {

std::string bmcsim() { return e2e::binDir() + "/bmcsim"; }

TEST(Program, BadArgumentsExitWithTwoAndAMessage) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("bad.json"), R"({"replies": [{"netfn": 6}]})");
  struct Case {
    std::vector<std::string> args;
    const char* message;
    bool usage = true;  // the usage text follows the message
  } cases[] = {
      {{}, "give --address or --inband-socket"},
      {{"--address", "10.0.0.1"}, "127.0.0.0/8"},
      {{"--address", "localhost"}, "127.0.0.0/8"},
      {{"--address"}, "missing value after --address"},
      {{"--address", "127.0.0.9", "--port", "1"}, "unknown argument --port"},
      {{"--address", "127.0.0.9", "--bmc-key", "0102"}, "40 hexadecimal digits"},
      {{"--address", "127.0.0.9", "--user", "admin"}, "--user and --password go together"},
      {{"--address", "127.0.0.9", "--max-seconds", "0"}, "--max-seconds"},
      {{"--address", "127.0.0.9", "--scenario", dir.file("none.json")}, "cannot read", false},
      {{"--address", "127.0.0.9", "--scenario", dir.file("bad.json")}, "unknown key \"netfn\"", false},
  };
  for (const Case& c : cases) {
    auto r = e2e::run(bmcsim(), dir.path(), "", {}, 10, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("bmcsim: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("usage: bmcsim") != std::string::npos, c.usage) << r.err;
    EXPECT_EQ(r.err.find("At least one of") != std::string::npos, c.usage) << r.err;
    if (!c.usage) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "the scenario's message alone";
    }
    EXPECT_EQ(r.out, "");
  }
}

TEST(Program, StopsByItselfAfterMaxSeconds) {
  e2e::TempDir dir;
  auto start = std::chrono::steady_clock::now();
  auto r = e2e::run(bmcsim(), dir.path(), "", {}, 20, {"--address", "127.0.0.9", "--max-seconds", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "bmcsim listening on 127.0.0.9:623\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  timeval wait{1, 0};  // long enough for a reply, short for a dropped one
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  return fd;
}

std::string ask(int fd, const std::string& payload) {
  std::string frame = {char(payload.size() & 0xFF), char(payload.size() >> 8)};
  frame += payload;
  if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return "write failed";
  unsigned char length[2];
  if (recv(fd, length, 2, MSG_WAITALL) != 2) return "no reply";
  std::string body(length[0] | length[1] << 8, '\0');
  if (recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) return "short reply";
  return body;
}

TEST(Program, InbandSocketServesTheCommandTable) {
  e2e::TempDir dir;
  std::string path = dir.file("ipmi.sock");
  e2e::writeFile(path, "");  // not a socket: refused
  {
    auto r = e2e::run(bmcsim(), dir.path(), "", {}, 10, {"--inband-socket", path, "--max-seconds", "5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not a socket"), std::string::npos) << r.err;
  }
  unlink(path.c_str());
  std::string log = dir.file("sim.log");
  e2e::writeFile(dir.file("s.json"), R"({"log": ")" + log + R"(", "replies": [{"netFn": 6, "cmd": "37", "drop": 1}]})");
  for (int round = 0; round < 2; ++round) {  // the second run replaces the socket the first left
    e2e::BmcSim sim({"--inband-socket", path, "--scenario", dir.file("s.json"), "--max-seconds", "60"});
    ASSERT_TRUE(sim.ready()) << sim.firstLine();
    EXPECT_EQ(sim.firstLine(), "bmcsim listening on " + path);
    int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    std::string deviceId = ask(fd, std::string("\x06\x00\x01\x20", 4));
    EXPECT_EQ(deviceId.size(), 16u);
    EXPECT_EQ(deviceId[0], 0);
    EXPECT_EQ(ask(fd, std::string("\x06\x00\x37\x20", 4)), "no reply");  // dropped
    EXPECT_EQ(ask(fd, std::string("\x06\x00\x99\x20", 4)), "\xC1");
    close(fd);
    if (round == 0) {
      // Leave a stale socket behind, as a killed run would.
      struct stat info {};
      EXPECT_EQ(sim.stop(), 0);
      EXPECT_NE(stat(path.c_str(), &info), 0);  // removed at exit
      int stale = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      close(stale);
    }
  }
  std::string text = e2e::readFile(log);
  EXPECT_NE(text.find("inband rx rsAddr=20 netFn=06 lun=0 cmd=01 data=[]"), std::string::npos) << text;
  EXPECT_NE(text.find("inband tx netFn=06 cmd=99 cc=c1 data=[]"), std::string::npos) << text;
}

// Veltrane's cipher-suite validation run (menu choice 3) with a wrong password leaves one
// handshake per suite with authentication behind: the console gives up after RAKP 2 and sends
// no RAKP 3. Those half-open sessions once filled bmcsim's eight slots for the idle minute, so
// that the next run could not connect at all; so could runs with a wrong user or a user whose
// privilege is below the requested role. The run with the right password right after them gets
// every suite.
TEST(Program, SessionTableIsFreeAfterFailedHandshakes) {
  e2e::TempDir dir;
  std::string program = e2e::installProgram(dir.path());
  std::string log = dir.file("sim.log");
  e2e::writeFile(dir.file("s.json"), R"({"log": ")" + log +
                                         R"(", "users": [{"name": "op", "password": "secret", "privilege": "operator"}]})");
  e2e::BmcSim sim({"--address", "127.0.0.11", "--user", "admin", "--password", "secret", "--scenario",
                   dir.file("s.json"), "--max-seconds", "120"});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  auto validationRun = [&](const std::string& user, const std::string& password) {
    e2e::writeFile(dir.file("userconf.cfg"),
                   "[Veltrane]\nscreen-output=summary\n[RMCPP]\ntargetip=127.0.0.11\nusername=" + user +
                       "\nciphersuite=3\n");
    return e2e::run(program, dir.path(), "3\n" + password + "\n", {{"CORVICK_RECEIVE_TIMEOUT_MS", "2000"}}, 90);
  };
  const char* const suites[] = {"0", "1", "2", "3", "6", "7", "8", "11", "12"};

  e2e::RunResult wrongPassword = validationRun("admin", "wrong");
  ASSERT_FALSE(wrongPassword.timedOut);
  EXPECT_EQ(wrongPassword.exitCode, 1) << wrongPassword.out;  // 0x20001, the last suite's connect
  EXPECT_NE(wrongPassword.out.find("\nConnected to Cipher - 0 Successfuly"), std::string::npos) << wrongPassword.out;
  for (const char* suite : {"1", "2", "3", "6", "7", "8", "11", "12"})
    EXPECT_NE(wrongPassword.out.find(std::string("\nFailed to connect to Cipher - ") + suite), std::string::npos)
        << suite;
  EXPECT_EQ(e2e::count(e2e::readFile(log), "lan rx rakp3"), 2u);  // suite 0, twice: no RAKP 3 after a failure

  for (const char* user : {"nobody", "op"}) {
    e2e::RunResult refused = validationRun(user, "secret");
    ASSERT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.exitCode, 255) << user << "\n" << refused.out;  // not even suite 0 connects
  }

  e2e::RunResult good = validationRun("admin", "secret");
  ASSERT_FALSE(good.timedOut);
  EXPECT_EQ(good.exitCode, 0) << good.out;
  for (const char* suite : suites) {
    EXPECT_NE(good.out.find(std::string("\n Get Device ID issued successfully for Cipher - ") + suite + "\n"),
              std::string::npos)
        << suite << "\n" << good.out;
  }
  EXPECT_EQ(good.out.find("Failed to connect"), std::string::npos) << good.out;
  EXPECT_EQ(e2e::readFile(log).find("status=01"), std::string::npos);  // no Open Session refused for want of a slot
}

}  // namespace
