// The socket layer: error numbers, numeric host parsing and datagram receive as Windows has them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "LoopbackSockets.h"
#include "SystemMessage.h"
#include "WinError.h"
#include "WinSock.h"

namespace {

// ECONNREFUSED and ECONNRESET both map to 10054, because a UDP port that refuses is reported as a
// reset connection. Zero stays zero.
TEST(WinSock, MapsErrnoToWindowsSocketsNumbers) {
  const struct {
    int posix;
    int wsa;
  } cases[] = {{EAGAIN, 10035}, {ECONNREFUSED, 10054}, {ECONNRESET, 10054}, {EMSGSIZE, 10040},
               {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {EADDRNOTAVAIL, 10049}, {EMFILE, 10024},
               {EIO, 10107}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(wsaErrorFromErrno(c.posix), c.wsa) << c.posix;
}

// Accepts the inet_aton forms, with every part read as decimal. "127.1" puts 1 in the last three
// bytes, "10" fills all four bytes, and leading zeros do not make a part octal. Empty parts, names
// and parts above 255 are refused with WSAHOST_NOT_FOUND.
TEST(WinSock, ResolvesNumericHostsOnly) {
  const struct {
    const char* host;
    const char* address;  // null: refused
  } cases[] = {{"127.000.000.001", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"127.1", "127.0.0.1"},
               {"10", "0.0.0.10"},  {"255.255.255.255", "255.255.255.255"},
               {"1..2", nullptr},   {"localhost", nullptr}, {"", nullptr}, {"1.2.3.256", nullptr}};
  for (const auto& c : cases) {
    in_addr address{};
    // Cleared so that the error read afterwards comes from this case and not an earlier one.
    errno = 0;
    bool resolved = resolveNumericHost(c.host, &address);
    if (c.address == nullptr) {
      EXPECT_FALSE(resolved) << c.host;
      EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << c.host;
    } else {
      ASSERT_TRUE(resolved) << c.host;
      EXPECT_EQ(std::string(inet_ntoa(address)), c.address) << c.host;
    }
  }
}

// Every number the layer reports is one the system describes, so a WinSockError carries its text.
TEST(WinSock, EveryReportedNumberHasTheSystemsText) {
  std::vector<int> reported = {WSAENOTSOCK, WSAEFAULT, WSAEINVAL, WSAEMSGSIZE, WSAHOST_NOT_FOUND, WSANOTINITIALISED};
  // Adds the mapping of every errno from 1 to 199, so any number the layer can report must also
  // have text from the system.
  for (int error = 1; error < 200; ++error) reported.push_back(wsaErrorFromErrno(error));
  for (int code : reported) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the text is allocated by the call and freed with
    // LocalFree; a length of 0 means the system has no text for the code.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT),
                                  reinterpret_cast<LPSTR>(&text), 0, nullptr);
    EXPECT_NE(length, 0u) << code;
    LocalFree(text);
  }
  // The code is printed in hex, where 274a is 10058 (WSAESHUTDOWN), followed by the system's text
  // in parentheses.
  EXPECT_STREQ(TransportPlugin::WinSockError("recv", WSAESHUTDOWN).what(),
               "WINAPI recv failed rc: 274a (A request to send or receive data was disallowed because the socket had "
               "already been shut down in that direction with a previous shutdown call.)");
}

TEST(WinSock, StartupAndCleanupPair) {
  WSADATA data;
  // Version 2.2 is accepted and reported back as 0x0202; version 0 is refused.
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_EQ(WSAStartup(0, &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  // Cleanup must pair with startup: the second call fails and sets WSANOTINITIALISED.
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// A connected pair of UDP sockets on the loopback address.
class DatagramPair : public ::testing::Test {
 protected:
  // peer is bound on loopback and sock is connected to it. peer is then connected back to sock's
  // own address, so each socket exchanges datagrams only with the other.
  void SetUp() override {
    peer = corvick_test::boundLoopbackPeer(peerAddress);
    ASSERT_GE(peer, 0);
    sock = corvick_test::connectedSocket(peerAddress);
    ASSERT_NE(sock, INVALID_SOCKET);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  void TearDown() override {
    closesocket(sock);
    if (peer >= 0) ::close(peer);
  }
  // Waits up to two seconds for a datagram. The result is ignored, because the recv that follows
  // checks the outcome.
  void waitReadable() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock, &readable);
    timeval wait = {2, 0};
    select(static_cast<int>(sock) + 1, &readable, nullptr, nullptr, &wait);
  }

  SOCKET sock = INVALID_SOCKET;
  int peer = -1;
  sockaddr_in peerAddress{};
};

TEST_F(DatagramPair, ReceivesUpToTheBufferAndRefusesLongerDatagrams) {
  char buffer[500];
  // With nothing sent yet, recv fails with WSAEWOULDBLOCK instead of waiting, which shows that
  // sock does not block.
  EXPECT_EQ(recv(sock, buffer, 500, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // An empty datagram returns 0, and a datagram of exactly 500 bytes fills the buffer.
  for (size_t size : {0u, 1u, 500u}) {
    std::vector<char> datagram(size, 'x');
    ASSERT_EQ(::send(peer, datagram.data(), size, 0), static_cast<ssize_t>(size));
    waitReadable();
    EXPECT_EQ(recv(sock, buffer, 500, 0), static_cast<int>(size));
  }
  // One byte more than the buffer gives WSAEMSGSIZE, not a truncated datagram.
  std::vector<char> tooLong(501, 'y');
  ASSERT_EQ(::send(peer, tooLong.data(), tooLong.size(), 0), 501);
  waitReadable();
  EXPECT_EQ(recv(sock, buffer, 500, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
}

// Closing peer leaves sock's destination port unbound, so the send is refused. The next recv
// reports that refusal as WSAECONNRESET.
TEST_F(DatagramPair, RefusedPortIsAResetConnection) {
  ::close(peer);
  peer = -1;
  const char request[] = "ping";
  send(sock, request, sizeof(request), 0);
  waitReadable();
  char buffer[500];
  EXPECT_EQ(recv(sock, buffer, 500, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

}  // namespace
