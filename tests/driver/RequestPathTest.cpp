/*
 * Calls sendIpmiRequest and closeInterface directly, with the fake transport from DriverTransport
 * selected. Each test queues send and connect statuses. It then checks the returned status, the
 * plug-in calls, the log lines with their levels, the sessionUp flag and lastRequestAttempts.
 * Table-driven cases cover retries and reconnection, and the length bounds applied to a reply.
 * Others show that the response record is zero-filled and that the same request is sent on every
 * attempt. Because the globals are shared, a test that loops over cases calls SetUp again for each
 * one.
 */
#include <algorithm>
#include <cstring>

#include "DriverTransport.h"
#include "RequestPath.h"

namespace {

const char* const retryLine1 = "\nE_NETWORK_PROBLEM: retry 1 of 3";
const char* const retryLine2 = "\nE_NETWORK_PROBLEM: retry 2 of 3";
const char* const retryLine3 = "\nE_NETWORK_PROBLEM: retry 3 of 3";
const char* const timedOutLine = "\nWARNING : Session Timed out";
const char* const newSessionLine = "\nEstablishing new session to continue Conformance test";
const char* const reconnectLine = "\n\tAttempting to reconnect...\n";
const char* const lostLine = "\nLost connection with the BMC, Aborting...";

typedef std::vector<std::pair<int, std::string>> Messages;

// The same three lines as in the end-to-end test, at log levels 10, 10 and 5.
const Messages reconnectionLines = {{10, timedOutLine}, {10, newSessionLine}, {5, reconnectLine}};

Messages concat(std::initializer_list<Messages> parts) {
  Messages all;
  for (const Messages& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Zeroed first, so the fake journals it as plain "send 06/01" with no data bytes.
IpmiRequest getDeviceIdRequest() {
  IpmiRequest request;
  std::memset(&request, 0, sizeof(request));
  request.netFun = 0x06;
  request.cmd = 0x01;
  request.rsAddr = 0x20;
  return request;
}

// The default bounds of 0 to 20 accept the two-byte replies queued by most cases; `into` lets a
// test inspect the record afterwards.
int send(uint32_t minLength = 0, uint32_t maxLength = 20, IpmiResponse* into = nullptr) {
  IpmiRequest request = getDeviceIdRequest();
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  return sendIpmiRequest(&request, into != nullptr ? into : &response, minLength, maxLength);
}

struct RetryCase {
  const char* name;
  std::vector<int> sendStatuses;
  std::vector<int> connectStatuses;
  int expectedStatus;
  std::vector<std::string> expectedCalls;
  Messages expectedLog;
  bool sessionUpAfter;
};

const std::string s = "send 06/01";

// A retry line at level 100 follows each of the first three network problems. The third one leads
// to a disconnect, a connect and one more send. The lost line is logged only when the reconnection
// or the send after it ends in a network problem; with any other refusal the status comes back and
// the session stays down without it.
const RetryCase retryCases[] = {
    {"two network problems, then success", {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, 0}, {}, 0, {s, s, s},
     {{100, retryLine1}, {100, retryLine2}}, true},
    {"three network problems, reconnection and send succeed",
     {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, 0}, {0}, 0, {s, s, s, "disconnect", "connect", s},
     concat({{{100, retryLine1}, {100, retryLine2}, {100, retryLine3}}, reconnectionLines}), true},
    {"reconnected, but the send fails again",
     {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM}, {0}, E_NETWORK_PROBLEM,
     {s, s, s, "disconnect", "connect", s},
     concat({{{100, retryLine1}, {100, retryLine2}, {100, retryLine3}}, reconnectionLines, {{10, lostLine}}}), false},
    {"reconnection refused with a network problem",
     {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM}, {E_NETWORK_PROBLEM}, E_NETWORK_PROBLEM,
     {s, s, s, "disconnect", "connect"},
     concat({{{100, retryLine1}, {100, retryLine2}, {100, retryLine3}}, reconnectionLines, {{10, lostLine}}}), false},
    {"reconnection refused with another status",
     {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM}, {E_GENERAL_FAILURE}, E_GENERAL_FAILURE,
     {s, s, s, "disconnect", "connect"},
     concat({{{100, retryLine1}, {100, retryLine2}, {100, retryLine3}}, reconnectionLines}), false},
    {"reconnection not configured", {E_NETWORK_PROBLEM, E_NETWORK_PROBLEM, E_NETWORK_PROBLEM}, {E_NOT_CONFIGURED},
     E_NOT_CONFIGURED, {s, s, s, "disconnect", "connect"},
     concat({{{100, retryLine1}, {100, retryLine2}, {100, retryLine3}}, reconnectionLines}), false},
    {"another failure is neither retried nor reconnected", {E_GENERAL_FAILURE}, {}, E_GENERAL_FAILURE, {s}, {}, true},
    {"not connected comes back unchanged", {E_NOT_CONNECTED}, {}, E_NOT_CONNECTED, {s}, {}, true},
};

TEST_F(DriverTest, RetriesAndReconnection) {
  for (const RetryCase& c : retryCases) {
    SCOPED_TRACE(c.name);
    // The cases share one test, so the globals are reset by hand before each one.
    SetUp();
    // Each status is queued with two data bytes, so a successful send passes the default bounds.
    for (int status : c.sendStatuses) fakeTransport.replies.push_back(reply(status, 0, {1, 2}));
    fakeTransport.connectStatuses.assign(c.connectStatuses.begin(), c.connectStatuses.end());
    currentTransport = &fakeFunctions;

    EXPECT_EQ(send(), c.expectedStatus);
    EXPECT_EQ(calls(), c.expectedCalls);
    EXPECT_EQ(logMessages(), c.expectedLog);
    EXPECT_EQ(sessionUp, c.sessionUpAfter);
    // The caller learns how many sends the request took.
    EXPECT_EQ(lastRequestAttempts(), std::count(c.expectedCalls.begin(), c.expectedCalls.end(), s));
  }
}

// Once a reconnection failed, for whatever reason, each request reconnects first, until one succeeds.
TEST_F(DriverTest, LostSessionReconnectsOnEveryRequestUntilOneSucceeds) {
  // The session is already down, so the first request reconnects before any send. A refused
  // reconnection makes no send (0 attempts). The third request reconnects and sends once. The
  // fourth sends plainly, leaving the last queued connect status unused.
  currentTransport = &fakeFunctions;
  sessionUp = false;
  fakeTransport.connectStatuses = {E_NETWORK_PROBLEM, E_GENERAL_FAILURE, 0, 0};
  fakeTransport.replies = {reply(0, 0, {1, 2}), reply(0, 0, {1, 2})};

  EXPECT_EQ(send(), E_NETWORK_PROBLEM);
  EXPECT_EQ(logMessages(), concat({reconnectionLines, {{10, lostLine}}}));
  EXPECT_EQ(calls(), (std::vector<std::string>{"disconnect", "connect"}));
  EXPECT_EQ(lastRequestAttempts(), 0);

  events.clear();
  EXPECT_EQ(send(), E_GENERAL_FAILURE);
  EXPECT_EQ(logMessages(), reconnectionLines);
  EXPECT_FALSE(sessionUp);

  events.clear();
  EXPECT_EQ(send(), 0);
  EXPECT_EQ(logMessages(), reconnectionLines);
  EXPECT_EQ(calls(), (std::vector<std::string>{"disconnect", "connect", s}));
  EXPECT_TRUE(sessionUp);
  EXPECT_EQ(lastRequestAttempts(), 1) << "the reconnection's one send";

  events.clear();
  EXPECT_EQ(send(), 0);
  EXPECT_EQ(logMessages(), Messages{});
  EXPECT_EQ(calls(), (std::vector<std::string>{s}));
}

// After a reconnection, a network problem is not retried: one send, then the session is lost
// again.
TEST_F(DriverTest, LostSessionNetworkProblemAfterReconnectSendsOnce) {
  currentTransport = &fakeFunctions;
  sessionUp = false;
  fakeTransport.replies = {reply(E_NETWORK_PROBLEM)};
  EXPECT_EQ(send(), E_NETWORK_PROBLEM);
  EXPECT_EQ(calls(), (std::vector<std::string>{"disconnect", "connect", s}));
  EXPECT_EQ(logMessages(), concat({reconnectionLines, {{10, lostLine}}}));
  EXPECT_FALSE(sessionUp);
}

// With no transport selected, nothing is called or logged.
TEST_F(DriverTest, NoTransportSelected) {
  EXPECT_EQ(send(), E_NOT_CONFIGURED);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(lastRequestAttempts(), 0);
}

struct LengthCase {
  uint8_t compCode;
  uint32_t dataLength;
  uint32_t minLength, maxLength;
  int expectedStatus;
};

// A nonzero completion code skips the bounds (C1 with length 0 passes 11 to 15). A length above
// 491, though, fails even with C1 or with bounds that allow it, so 491 is the largest length
// accepted. Bounds of 0 to 0 accept only an empty reply.
const LengthCase lengthCases[] = {
    {0xC1, 0, 11, 15, 0},
    {0x00, 16, 11, 15, E_LENGTH_NOT_COMPLIANT},
    {0x00, 10, 11, 15, E_LENGTH_NOT_COMPLIANT},
    {0x00, 11, 11, 15, 0},
    {0x00, 15, 11, 15, 0},
    {0x00, 0, 0, 0, 0},
    {0x00, 1, 0, 0, E_LENGTH_NOT_COMPLIANT},
    {0x00, 491, 5, 513, 0},
    // More than the record holds is never compliant, whatever the bounds or the code.
    {0x00, 492, 5, 513, E_LENGTH_NOT_COMPLIANT},
    {0x00, 0xFFFFFFFF, 0, 0xFFFFFFFF, E_LENGTH_NOT_COMPLIANT},
    {0xC1, 600, 0, 0, E_LENGTH_NOT_COMPLIANT},
};

TEST_F(DriverTest, LengthBounds) {
  currentTransport = &fakeFunctions;
  for (const LengthCase& c : lengthCases) {
    SCOPED_TRACE(testing::Message() << "cc " << int(c.compCode) << " length " << c.dataLength << " bounds "
                                    << c.minLength << ".." << c.maxLength);
    fakeTransport.replies = {replyWithLength(c.compCode, c.dataLength)};
    EXPECT_EQ(send(c.minLength, c.maxLength), c.expectedStatus);
  }
}

// A failed send returns its own status; the 99 bytes it claims are never checked against the
// bounds.
TEST_F(DriverTest, FailedSendIsNotLengthChecked) {
  currentTransport = &fakeFunctions;
  FakeReply failure = replyWithLength(0, 99);
  failure.status = E_GENERAL_FAILURE;
  fakeTransport.replies = {failure};
  EXPECT_EQ(send(0, 0), E_GENERAL_FAILURE);
}

// Each send starts from a zero-filled record: bytes of an earlier answer never reach a test.
TEST_F(DriverTest, ResponseRecordIsZeroFilledBeforeEachSend) {
  currentTransport = &fakeFunctions;
  IpmiResponse response;
  // Filled with 0xAA, and the fake leaves it untouched, so any zero found afterwards was written
  // by the request path.
  std::memset(&response, 0xAA, sizeof(response));
  FakeReply untouched;
  untouched.writesRecord = false;
  fakeTransport.replies = {untouched};
  EXPECT_EQ(send(0, 0, &response), 0);
  IpmiResponse zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(&response, &zero, sizeof(zero)), 0);

  std::memset(&response, 0xAA, sizeof(response));
  fakeTransport.replies = {reply(0, 0, {7, 8})};
  EXPECT_EQ(send(0, 2, &response), 0);
  EXPECT_EQ(response.dataLength, 2u);
  EXPECT_EQ(response.data[1], 8);
  // Bytes past the two the reply wrote are zero, up to the last one, data[490].
  EXPECT_EQ(response.data[2], 0);
  EXPECT_EQ(response.data[490], 0);
}

TEST_F(DriverTest, SameRequestOnEveryAttempt) {
  currentTransport = &fakeFunctions;
  fakeTransport.replies = {reply(E_NETWORK_PROBLEM), reply(E_NETWORK_PROBLEM), reply(E_NETWORK_PROBLEM), reply(0)};
  IpmiRequest request = getDeviceIdRequest();
  request.data[0] = 0x5A;
  request.dataLength = 1;
  IpmiResponse response;
  EXPECT_EQ(sendIpmiRequest(&request, &response, 0, 0), 0);
  ASSERT_EQ(fakeTransport.requests.size(), 4u);
  // Every byte of each recorded request matches the one handed in, on all four attempts.
  for (const IpmiRequest& sent : fakeTransport.requests) EXPECT_EQ(std::memcmp(&sent, &request, sizeof(request)), 0);
}

TEST_F(DriverTest, CloseInterface) {
  const Messages closeLines = {{10, "\n Attempting to close Interface ..... "}, {10, "Completed closing Interface \n"}};
  // With no transport selected, the close logs its two lines and returns 0 without calling
  // anything.
  EXPECT_EQ(closeInterface(), 0);
  EXPECT_EQ(logMessages(), closeLines);
  EXPECT_TRUE(calls().empty());

  events.clear();
  currentTransport = &fakeFunctions;
  sessionUp = false;
  fakeTransport.disconnectStatus = E_NOT_CONNECTED;
  // With a transport, it disconnects even when the session is down and returns the disconnect
  // status; sessionUp is left false.
  EXPECT_EQ(closeInterface(), E_NOT_CONNECTED);
  EXPECT_EQ(calls(), (std::vector<std::string>{"disconnect"}));
  EXPECT_EQ(logMessages(), closeLines);
  EXPECT_FALSE(sessionUp);
}

}  // namespace
