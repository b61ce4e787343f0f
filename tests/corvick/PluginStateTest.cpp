// Connect, send and disconnect of the plug-in state without a controller, and the receive wait.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "LogCapture.h"
#include "CryptoProvider.h"
#include "LoopbackSockets.h"
#include "PluginState.h"
#include "SessionExchange.h"
#include "WinSock.h"

namespace {

using RmcppTransportPlugin::PluginState;

// Joins the captured texts with their prefixes kept, so an expected string can span a line
// boundary.
std::string joined(const corvick_test::LogCapture& log) {
  std::string all;
  for (const auto& line : log.lines()) all += line.text;
  return all;
}

// The provider's handle taken away: its random source fails until the holder goes.
struct FailingRandomSource {
  FailingRandomSource() : crypto(RmcppTransportPlugin::getCrypto()), provider(crypto.provider) { crypto.provider = 0; }
  ~FailingRandomSource() { crypto.provider = provider; }
  RmcppTransportPlugin::CryptoProvider& crypto;
  HCRYPTPROV provider;
};

// Each case gets its own capture and state; sessionKept records whether connect had created a
// session before failing.
TEST(PluginState, ConnectFailuresBeforeAnyDatagram) {
  const struct {
    const char* target;
    int status;
    const char* line;
    bool sessionKept;  // the open had begun
    bool randomFails = false;  // the session's console session ID cannot be drawn
  } cases[] = {
      {"", E_NOT_CONFIGURED, "[RMCPP  transport]: ERROR: connect(): IP not configured\n", false},
      {"255.255.255.255", E_NETWORK_PROBLEM, "[RMCPP  transport]: \nERROR: connect(): setupSocket(): Got INADDR_NONE\n\n",
       true},
      {"1..2", E_NETWORK_PROBLEM,
       "[RMCPP  transport]: \nERROR: connect(): WINAPI gethostbyname failed rc: 2af9 (No such host is known.)\n\n", true},
      {"127.0.0.1", E_NETWORK_PROBLEM, "[RMCPP  transport]: \nERROR: connect(): WINAPI CryptGenRandom failed rc: 6 ",
       false, true},
  };
  for (const auto& c : cases) {
    corvick_test::LogCapture log;
    PluginState state;
    state.targetip = c.target;
    {
      // The optional's scope ends right after connect, so the random source is restored before the
      // log check and before the next case.
      std::optional<FailingRandomSource> failing;
      if (c.randomFails) failing.emplace();
      EXPECT_EQ(state.connect(), c.status) << c.target;
    }
    EXPECT_NE(joined(log).find(c.line), std::string::npos) << joined(log);
    EXPECT_EQ(static_cast<bool>(state.session), c.sessionKept) << c.target;
    // Closing a session that never got its socket fails at once, and leaves no session either way.
    auto start = std::chrono::steady_clock::now();
    // A session that was created but has no socket makes disconnect fail with a network problem,
    // and no session makes it report not connected; both must return within a second and leave no
    // session.
    EXPECT_EQ(state.disconnect(), c.sessionKept ? E_NETWORK_PROBLEM : E_NOT_CONNECTED) << c.target;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(state.session);
  }
}

// The socket is connected to the address the option validators read: decimal parts, leading
// zeros changing nothing. The platform's resolver alone reads 127.0.0.010 as 127.0.0.8 (octal)
// and 127.1 as 127.0.0.1; connecting a UDP socket sends nothing, so the peer shows the address.
TEST(PluginState, SocketGoesToTheAddressTheValidatorsRead) {
  // Each target is written as the validators read it, in decimal with leading zeros ignored, and
  // the socket must end up connected to that address on port 623.
  const struct {
    const char* target;
    const char* address;
  } cases[] = {{"127.0.0.010", "127.0.0.10"},   {"127.000.000.001", "127.0.0.1"}, {"0127.0.0.0011", "127.0.0.11"},
               {"127.0.0.255", "127.0.0.255"}, {"127.8.9.10", "127.8.9.10"},      {"0000000127.0.0.1", "127.0.0.1"}};
  for (const auto& c : cases) {
    corvick_test::LogCapture log;
    PluginState state;
    ASSERT_EQ(state.configure("targetip", c.target), 0) << c.target;
    SOCKET sock = RmcppTransportPlugin::setupSocket(c.target);
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    // getpeername works because connect on a UDP socket records the peer without sending anything.
    ASSERT_EQ(getpeername(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&peer), &length), 0) << c.target;
    EXPECT_EQ(std::string(inet_ntoa(peer.sin_addr)), c.address) << c.target;
    EXPECT_EQ(ntohs(peer.sin_port), 623);
    closesocket(sock);
  }
}

// What the plug-in's validator passes but is no dotted quad fails as an unknown host, before any
// datagram: fewer than four parts (once 127.0.0.1, 127.0.0.10 and 0.0.0.10) or an empty part.
TEST(PluginState, TargetThatIsNoDottedQuadFailsTheConnect) {
  // Each of these targets passes configure, yet connect fails as an unknown host.
  for (const char* target : {"127.1", "127.0.10", "10", "127..0.10", "127.0.10.", ".127.0.0.1", "127.0.0.1."}) {
    corvick_test::LogCapture log;
    PluginState state;
    ASSERT_EQ(state.configure("targetip", target), 0) << target;
    EXPECT_EQ(state.connect(), E_NETWORK_PROBLEM) << target;
    EXPECT_NE(joined(log).find("[RMCPP  transport]: \nERROR: connect(): WINAPI gethostbyname failed rc: 2af9 (No "
                               "such host is known.)\n\n"),
              std::string::npos)
        << target << ": " << joined(log);
    // No capability probe is issued, so the failure comes before any datagram goes out.
    EXPECT_EQ(joined(log).find("Issuing GetDCMICapabilityInfo"), std::string::npos) << target;
  }
}

TEST(PluginState, KgIsAnnouncedNeverShown) {
  corvick_test::LogCapture log;
  PluginState state;
  ASSERT_EQ(state.configure("bmckey", "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"), 0);
  // This target makes connect fail at socket setup, after the session has been built with the key.
  state.targetip = "255.255.255.255";
  EXPECT_EQ(state.connect(), E_NETWORK_PROBLEM);
  std::string all = joined(log);
  EXPECT_NE(all.find("[RMCPP  transport]: Using KG: \n"), std::string::npos) << all;
  // Neither the key's bytes nor its text, in either case or spaced out, may appear in the log;
  // only the announcement line does.
  for (const char* piece : {"a1", "A1", "a1 b2", "e5f6"}) EXPECT_EQ(all.find(piece), std::string::npos) << piece;
  ASSERT_TRUE(state.session);
  EXPECT_EQ(state.session->kg.size(), 20u);
}

TEST(PluginState, BmcKeyMustBeTwentyBytes) {
  RmcppTransportPlugin::RmcppIpmiSession session("127.0.0.1", "", "", 0, 0, 0);
  try {
    // A 19-byte key is refused with a logic_error rather than being padded or cut.
    RmcppTransportPlugin::setBmcKey(session, RmcppTransportPlugin::ByteVector(19, 1));
    FAIL() << "a 19-byte key was taken";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "RMCPP: Incorrect KG length (expected 20 bytes)");
  }
}

TEST(PluginState, SendNeedsBothRecordsAndASession) {
  corvick_test::LogCapture log;
  PluginState state;
  IpmiRequest request = {};
  IpmiResponse response = {};
  // Each null pointer is refused with E_GENERAL_FAILURE and one error line; valid pointers with no
  // session return E_NOT_CONNECTED and log nothing, which is why exactly two lines are expected.
  EXPECT_EQ(state.SendIPMICmd(nullptr, &response), E_GENERAL_FAILURE);
  EXPECT_EQ(state.SendIPMICmd(&request, nullptr), E_GENERAL_FAILURE);
  EXPECT_EQ(state.SendIPMICmd(&request, &response), E_NOT_CONNECTED);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text, "[RMCPP  transport]: \nERROR: cannot handle NULL request\n\n");
  EXPECT_EQ(log.lines()[1].text, "[RMCPP  transport]: \nERROR: cannot copy to NULL response\n\n");
  EXPECT_EQ(log.lines()[0].level, LOG_LEVEL_ERROR);
}

TEST(ReceiveWait, TimeoutComesFromTheEnvironmentForTests) {
  const struct {
    const char* value;
    int milliseconds;
  } cases[] = {{nullptr, 15000}, {"250", 250}, {"0", 0}, {"abc", 15000}, {"-5", 15000}, {"600001", 15000}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
    } else {
      setenv("CORVICK_RECEIVE_TIMEOUT_MS", c.value, 1);
    }
    EXPECT_EQ(RmcppTransportPlugin::receiveTimeoutMilliseconds(), c.milliseconds) << (c.value ? c.value : "unset");
  }
  // The variable is removed again so later tests wait with the default.
  unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
}

// The one wait of the suite at its full length: a peer that never answers.
TEST(ReceiveWait, ExchangeWaitsFifteenSecondsForAReply) {
  // With the variable unset the wait is the default fifteen seconds.
  unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
  sockaddr_in address{};
  int peer = corvick_test::boundLoopbackPeer(address);
  ASSERT_GE(peer, 0);
  RmcppTransportPlugin::RmcppIpmiSession session("127.0.0.1", "", "", 0, 0, 0);
  session.sock = corvick_test::connectedSocket(address);
  ASSERT_NE(session.sock, INVALID_SOCKET);

  // The exchange sends eight zero bytes to a peer that never answers, so the non-blocking socket's
  // receive has nothing to read and the wait runs to its end.
  RmcppTransportPlugin::ReplyMatcher matcher(session, RmcppTransportPlugin::AwaitedReply());
  corvick_test::TimedCall exchange = corvick_test::timedCall(
      [&] { RmcppTransportPlugin::exchangeDatagram(session, RmcppTransportPlugin::ByteVector(8, 0), matcher); });
  EXPECT_EQ(exchange.error,
            "WINAPI recv failed rc: 2733 (A non-blocking socket operation could not be completed immediately.)");
  // Elapsed time must lie within a small band around fifteen seconds, showing that the exchange
  // waited the full time rather than failing on the first empty read.
  EXPECT_GE(exchange.elapsed, std::chrono::milliseconds(14900));
  EXPECT_LT(exchange.elapsed, std::chrono::milliseconds(16500));
  ::close(peer);
}

}  // namespace
