/*
 * Exercises the driver's cipher-suite discovery against a fake transport. Each response carries a
 * channel byte followed by up to 16 bytes of five-byte suite records. A record may run on from one
 * response into the next, and a full 17-byte response is followed by another request. The tests
 * check the request bytes and the resulting supportedCipherSuites list, and compare the logged
 * lines against the driver's exact text. Every test starts from a list preset to nine entries, so
 * an empty or shorter result shows that discovery rewrote the list.
 */
#include <sstream>

#include "Capabilities.h"
#include "CipherSuites.h"
#include "DriverTransport.h"
#include "RequestPath.h"

namespace {

// Pairs of log level and text, in the form logMessages() returns.
typedef std::vector<std::pair<int, std::string>> Messages;

const char* const unsupportedLine =
    "\n\tUnable to obtain Supported Ciphersuites as Platform -\n\tdoes not support Get Channel CipherSuites Command";
const char* const summaryHeading = "\n\tThe DCMI spec compliant CipherSuites supported in the platform : ";

std::string supportsOnly(int count) {
  return "\n\tThe Platform supports only " + std::to_string(count) + "of the \n\t9Ciphersuites supported in DCMI 1.0 spec";
}

// A standard record: C0h, the suite, one algorithm of each kind.
std::vector<uint8_t> record(uint8_t id) { return {0xC0, id, 0x01, 0x41, 0x81}; }

// The records' bytes split into responses of a channel byte and up to 16 record bytes.
std::vector<FakeReply> responsesCarrying(const std::vector<uint8_t>& recordBytes) {
  // The do-while always yields at least one response. It keeps going while bytes remain or while
  // the last response was full. Example: 20 bytes give a 17-byte response and then a 5-byte one.
  // Exactly 16 bytes give a full response followed by a response holding only the channel byte.
  std::vector<FakeReply> replies;
  size_t at = 0;
  do {
    std::vector<uint8_t> data = {0x01};
    for (size_t i = 0; i < 16 && at < recordBytes.size(); ++i) data.push_back(recordBytes[at++]);
    replies.push_back(reply(0, 0, data));
  } while (at < recordBytes.size() || replies.back().data.size() == 17);
  return replies;
}

std::vector<uint8_t> records(std::initializer_list<uint8_t> ids) {
  std::vector<uint8_t> bytes;
  for (uint8_t id : ids) {
    std::vector<uint8_t> one = record(id);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// Copies only the first count entries of the driver's list.
std::vector<int> supported() {
  return std::vector<int>(supportedCipherSuites.ids, supportedCipherSuites.ids + supportedCipherSuites.count);
}

class CipherSuiteDiscovery : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    currentTransport = &fakeFunctions;
    // Makes channel 1 the primary LAN channel; the first request's channel byte is checked against
    // this.
    dcmiCapabilityCache.manageabilityAccessAttributes[0] = 0x01;
    // Nine entries with a count of 7 are preset, so a test that expects fewer or no suites proves
    // the list was overwritten.
    supportedCipherSuites = SupportedCipherSuites{{9, 9, 9, 9, 9, 9, 9, 9, 9}, 7};
  }
  // Replaces any queued replies rather than adding to them.
  void answer(const std::vector<FakeReply>& replies) { fakeTransport.replies.assign(replies.begin(), replies.end()); }
};

TEST_F(CipherSuiteDiscovery, KeepsTheKnownSuitesInTheirOrder) {
  answer(responsesCarrying(records({3, 0x11, 0, 3})));
  discoverCipherSuites();
  // The records arrive as 3, 0x11, 0, 3. The unknown 0x11 and the repeated 3 are dropped, and the
  // list comes out ascending.
  EXPECT_EQ(supported(), (std::vector<int>{0, 3}));
  ASSERT_EQ(fakeTransport.requests.size(), 2u);  // 20 record bytes: a full response, then a short one
  const IpmiRequest& first = fakeTransport.requests[0];
  EXPECT_EQ(first.netFun, 0x06);
  EXPECT_EQ(first.cmd, 0x54);
  EXPECT_EQ(first.dataLength, 3u);
  EXPECT_EQ(first.data[0], 0x01);
  EXPECT_EQ(first.data[1], 0x00);
  // Bit 7 is set with list index 0; the second request carries index 1.
  EXPECT_EQ(first.data[2], 0x80);
  EXPECT_EQ(fakeTransport.requests[1].data[2], 0x81);

  Messages log = logMessages();
  Messages tail(log.end() - 4, log.end());
  // Suite 0 prints as 0 and suite 3 as 0x3.
  EXPECT_EQ(tail, (Messages{{10, summaryHeading}, {10, "\n\t\tCipher - 0"}, {10, "\n\t\tCipher - 0x3"}, {10, supportsOnly(2)}}));
  EXPECT_EQ(log[0], (std::pair<int, std::string>{100, "\n\tGet Channel CipherSuites Command Returned a Valid Completion Code."}));
}

// Records of all nine suites over three responses; the fourth record's start byte ends the first.
TEST_F(CipherSuiteDiscovery, RecordsContinueAcrossResponses) {
  // Nine records are 45 bytes, split 16, 16 and 13 across three responses. The third response is
  // short, so no fourth request follows. Three records fill bytes 0 to 14, so the fourth record's
  // C0h lands at data[16] of the first response.
  answer(responsesCarrying(records({12, 11, 8, 7, 6, 3, 2, 1, 0})));
  ASSERT_EQ(fakeTransport.replies[0].data[16], 0xC0);
  discoverCipherSuites();
  EXPECT_EQ(supported(), (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 11, 12}));
  EXPECT_EQ(fakeTransport.requests.size(), 3u);
  EXPECT_EQ(logMessages().back(),
            (std::pair<int, std::string>{10, "\n\tThe Platform supports all the 9 Ciphersuites as per DCMI 1.0 spec"}));
  // Suite 12 is printed in lower-case hexadecimal as the last suite line.
  EXPECT_TRUE(logMessages()[logMessages().size() - 2] == (std::pair<int, std::string>{10, "\n\t\tCipher - 0xc"}));
}

TEST_F(CipherSuiteDiscovery, FailuresEndTheReading) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    size_t requests;
    Messages firstLines;
  };
  std::vector<uint8_t> eighteen(18, 0x01);
  // The third case's 18 data bytes are one more than the largest response the builder produces: a
  // channel byte plus 16.
  const Case cases[] = {
      {"transport error", {reply(E_GENERAL_FAILURE)}, 1,
       {{0, "\n\tUnable to obtain CipherSuite information, Transport Error occured"}}},
      {"rejected", {reply(0, 0xC1)}, 1, {{0, unsupportedLine}, {100, "\n\tCommand failed with Response Completion Code :0xc1"}}},
      {"too long", {reply(0, 0, eighteen)}, 1,
       {{0, unsupportedLine},
        {100, "\n\tData Length mismatch, Response Completion Code :0"},
        {100, "\n\tData Length Received : 18"},
        {100, "\n\t Data[0] = 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reruns SetUp so that the replies, the log and the preset list start fresh.
    SetUp();
    answer(c.replies);
    discoverCipherSuites();
    EXPECT_EQ(fakeTransport.requests.size(), c.requests);
    EXPECT_EQ(supported(), std::vector<int>{});
    Messages log = logMessages();
    ASSERT_GE(log.size(), c.firstLines.size());
    EXPECT_EQ(Messages(log.begin(), log.begin() + c.firstLines.size()), c.firstLines);
    EXPECT_EQ(log.back(), (std::pair<int, std::string>{10, supportsOnly(0)}));
  }
}

// A transport error later keeps what was found before it.
TEST_F(CipherSuiteDiscovery, TransportErrorKeepsEarlierRecords) {
  // The first response holds suites 3, 6 and 7 whole, plus only the start byte of suite 8's
  // record.
  std::vector<FakeReply> replies = responsesCarrying(records({3, 6, 7, 8}));
  replies.resize(1);
  replies.push_back(reply(E_NETWORK_PROBLEM));
  replies.push_back(reply(E_NETWORK_PROBLEM));
  replies.push_back(reply(E_NETWORK_PROBLEM));
  replies.push_back(reply(E_NETWORK_PROBLEM));
  answer(replies);
  discoverCipherSuites();
  // Suite 8's record never completes, so it is not kept.
  EXPECT_EQ(supported(), (std::vector<int>{3, 6, 7}));
}

TEST_F(CipherSuiteDiscovery, ListIndexEndsAt3Fh) {
  // The channel byte and sixteen 0x01 bytes make every response full, so the driver keeps asking.
  std::vector<uint8_t> noRecords(17, 0x01);
  fakeTransport.replies.assign(70, reply(0, 0, noRecords));
  discoverCipherSuites();
  // It stops at list index 3Fh: 64 requests, with the last carrying 0x80 | 0x3F = 0xBF.
  ASSERT_EQ(fakeTransport.requests.size(), 64u);
  EXPECT_EQ(fakeTransport.requests.back().data[2], 0xBF);
}

TEST_F(CipherSuiteDiscovery, StopsAfter255Ids) {
  // One response is 17 bytes: the channel byte and eight two-byte records of suite 5.
  std::vector<uint8_t> eightIds = {0x01};
  for (int i = 0; i < 8; ++i) {
    eightIds.push_back(0xC0);
    eightIds.push_back(0x05);
  }
  fakeTransport.replies.assign(64, reply(0, 0, eightIds));
  fakeTransport.replies[40] = reply(0, 0, {0x01, 0xC0, 0x00});  // beyond the 255th: never read
  discoverCipherSuites();
  // Thirty-one responses give 248 ids and the 32nd raises that to 256, past 255. Suite 5 is not
  // one of the suites kept in the test above, so the list ends up empty.
  EXPECT_EQ(fakeTransport.requests.size(), 32u);
  EXPECT_EQ(supported(), std::vector<int>{});
}

}  // namespace
