// Tests 1, 3 and 4 against a scripted transport: requests, verdicts and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "Identity.h"

using fake::answer;
using fake::bytes;
using fake::Message;
using fake::Reply;

namespace {

// Short names for the log levels that Message entries and logged() take.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS, TRACE = LOG_LEVEL_TRACE;

// Lines the code writes at ERROR level for length and transport failures of Get Device ID and Get
// Device GUID; the verdict table below checks them.
const std::string DEVICE_ID_LENGTH_LINE = "Length of response data for Get Device ID does not comply with IPMI spec";
const std::string DEVICE_ID_NETWORK_LINE = "Get Device ID command could not be issued due to network errors";
const std::string GUID_LENGTH_LINE = "Length of response data for Get Device GUID does not comply with IPMI spec";
const std::string GUID_NETWORK_LINE = "Get Device GUID command could not be issued due to network errors";
// Used for a bad length on the length read and on a chunk read alike, so it alone cannot tell
// which request failed.
const std::string ASSET_TAG_LENGTH_LINE =
    "\n\tResponse data length for Get Asset Tag command-\n\t does not comply with IPMI Spec";

// Shares the scripted transport fixture, whose sent(), logged() and messages() let a test inspect
// the requests made and the log lines written.
class IdentityTest : public fake::TransportTest {};

// A Get Device ID response of the given length whose firmware revision bytes are major and minor.
std::vector<uint8_t> deviceId(size_t length, uint8_t major = 0x02, uint8_t minor = 0x15) {
  // Starts all zero and sets bytes 2 and 3 only when the vector has room for both. For example,
  // deviceId(11) gives 11 bytes with 02h at index 2 and 15h at index 3, which log as 0x2 and 0x15.
  std::vector<uint8_t> data(length, 0x00);
  if (length > 3) {
    data[2] = major;
    data[3] = minor;
  }
  return data;
}

// Runs Test 1 or Test 3 and hands back the result it stored.
using IdentityTestRun = int (*)();
// Seeds the result with 99 so that a path which never stores a verdict shows up as 99 and not as a
// pass.
int runDeviceId() {
  int result = 99;
  testGetDeviceId(result);
  return result;
}
int runSystemGuid() {
  // Every row starts as SKIPPED, so a write to any row other than ROW_SYSTEM_GUID would be
  // visible.
  ConformanceResults results;
  results.fill(TEST_SKIPPED);
  testGetSystemGuid(results);
  return results[ROW_SYSTEM_GUID];
}

// 11 bytes is a passing length: the verdict cases below show that 11 and 15 pass while 10 and 16
// fail.
TEST_F(IdentityTest, DeviceIdRequestIsTracedAndAddressedToTheBmc) {
  script({answer(0, deviceId(11))});
  int result = 99;
  testGetDeviceId(result);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].netFun, 0x06);
  EXPECT_EQ(sent()[0].cmd, 0x01);
  // The TRACE line lists the address, netFn, LUN and command in that order: 0x20, 0x6, 0, 0x1.
  EXPECT_EQ(sent()[0].rsAddr, 0x20);
  EXPECT_EQ(sent()[0].rsLun, 0);
  EXPECT_TRUE(sent()[0].data.empty());
  EXPECT_TRUE(logged(TRACE, "\n\tCommand Data being sent to BMC is 0x20,0x6,0,0x1"));
}

// For a refused command the stored result is the completion code itself (0xC1, 0xD4), not
// TEST_FAIL; for a transport failure it is TEST_ABORTED.
TEST_F(IdentityTest, DeviceIdAndSystemGuidVerdicts) {
  struct Case {
    const char* name;
    IdentityTestRun test;
    Reply reply;
    int expected;
    std::vector<Message> mustLog;
  };
  const std::vector<Case> cases = {
      {"device id 11 bytes", runDeviceId, answer(0, deviceId(11, 0x02, 0x15)), TEST_PASS,
       {{SUMMARY, "\n\tReceived valid completion code for Get Device ID from UUT."},
        {TRACE, "\n\tGet Device ID command Response Data:\n"},
        {SUMMARY, "\n\tManagement Controller Firmware Major Revision  :\t0x2"},
        {SUMMARY, "\n\tManagement Controller Firmware Minor Revision  :\t0x15"}}},
      {"device id 15 bytes, revision 0 and 81h", runDeviceId, answer(0, deviceId(15, 0x00, 0x81)), TEST_PASS,
       {{SUMMARY, "\n\tManagement Controller Firmware Major Revision  :\t0"},
        {SUMMARY, "\n\tManagement Controller Firmware Minor Revision  :\t0x81"}}},
      {"device id 10 bytes", runDeviceId, answer(0, deviceId(10)), TEST_FAIL, {{ERROR, DEVICE_ID_LENGTH_LINE}}},
      {"device id 16 bytes", runDeviceId, answer(0, deviceId(16)), TEST_FAIL, {{ERROR, DEVICE_ID_LENGTH_LINE}}},
      {"device id C1h", runDeviceId, answer(0xC1), 0xC1,
       {{SUMMARY, "\n\tReceived invalid completion code of 0xc1"},
        {SUMMARY, "\n\t\nGet Device ID:  failed -  "},
        {SUMMARY, "Invalid Command"}}},
      {"device id transport failure", runDeviceId, fake::transportFailure(), TEST_ABORTED,
       {{ERROR, DEVICE_ID_NETWORK_LINE}}},
      {"guid 15 bytes", runSystemGuid, answer(0, bytes(15)), TEST_FAIL, {{ERROR, GUID_LENGTH_LINE}}},
      {"guid 17 bytes", runSystemGuid, answer(0, bytes(17)), TEST_FAIL, {{ERROR, GUID_LENGTH_LINE}}},
      {"guid D4h", runSystemGuid, answer(0xD4), 0xD4,
       {{SUMMARY, "\nReceived invalid completion code of 0xd4"},
        {SUMMARY, "\n\t\nGet Device GUID:  failed -  "},
        {SUMMARY, "Cannot execute command due to insufficient privilege level"}}},
      {"guid transport failure", runSystemGuid, fake::transportFailure(), TEST_ABORTED, {{ERROR, GUID_NETWORK_LINE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again so each case starts with an empty request list and an empty log.
    SetUp();
    script({c.reply});
    EXPECT_EQ(c.test(), c.expected);
    expectLogged(c.mustLog);
    bool passed = c.expected == TEST_PASS;
    // Only passing cases may log the valid-completion line or any value line, so failing paths
    // must print no partial data.
    EXPECT_EQ(loggedAnywhere("Received valid completion code"), passed);
    EXPECT_EQ(loggedAnywhere("Firmware Major Revision") || loggedAnywhere("Hex Values"), passed);
  }
}

// The expected text shows each byte printed in hex without leading zeros: 01h to 0Fh print one
// digit each and 10h prints two, giving 0x123456789abcdef10.
TEST_F(IdentityTest, SystemGuidPrintsBytesInOrderWithoutPadding) {
  script({answer(0, bytes(16, 0x01))});
  ConformanceResults results;
  results.fill(TEST_SKIPPED);
  testGetSystemGuid(results);
  EXPECT_EQ(results[ROW_SYSTEM_GUID], TEST_PASS);
  for (size_t row = 0; row < results.size(); ++row) {
    if (row != ROW_SYSTEM_GUID) {
      EXPECT_EQ(results[row], TEST_SKIPPED) << "row " << row;
    }
  }
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].netFun, 0x06);
  EXPECT_EQ(sent()[0].cmd, 0x37);
  EXPECT_EQ(sent()[0].rsAddr, 0x20);
  // Matched verbatim; it differs from the Get Device ID trace by a leading comma and a capital S
  // in "Sent".
  EXPECT_TRUE(logged(TRACE, "\n\tCommand Data being Sent to BMC is ,0x20,0x6,0,0x37"));
  const std::vector<Message> tail = {
      {SUMMARY, "\n\tReceived valid completion code for Get Device GUID from UUT."},
      {SUMMARY, "\n\tGet Device GUID is returning (Hex Values): \n"},
      {SUMMARY, "\t0x1"},
      {SUMMARY, "23456789abcdef10"},
  };
  // The GUID must be the last thing logged, written as the heading, then "\t0x1", then the
  // remaining digits in one message.
  ASSERT_GE(messages().size(), tail.size());
  EXPECT_EQ(std::vector<Message>(messages().end() - tail.size(), messages().end()), tail);
}

// A controller holding an asset tag: answers Get Asset Tag from the tag by offset and count,
// reporting totalLength as the tag's length, with overrides for single requests.
struct AssetTagController {
  // The tag is used as given, with no check on its length; tests stay at 100 bytes or fewer.
  AssetTagController(std::string tag) : tag(std::move(tag)) {}
  std::string tag;
  int totalLength = -1;          // reported length; -1: the tag's size
  // First byte of every generated answer; setting it to anything other than DCh drives the
  // wrong-group-extension path.
  uint8_t groupExtension = 0xDC;
  int shortBy = 0;               // carry this many fewer tag bytes than asked for (negative: more)
  std::map<size_t, Reply> overrides;  // by request number, 0 being the length read

  // The controller is copied into shared state, so the returned responder stays valid after the
  // caller's controller is gone; run() receives temporaries such as {tag}. The request counter is
  // shared the same way, so numbering runs across all calls to one responder.
  fake::Responder responder() const {
    auto state = std::make_shared<AssetTagController>(*this);
    auto requestNumber = std::make_shared<size_t>(0);
    return [state, requestNumber](const IpmiRequest& request) {
      size_t number = (*requestNumber)++;
      auto special = state->overrides.find(number);
      // An override replaces the whole reply, including its group extension and length bytes.
      if (special != state->overrides.end()) return special->second;
      // Request bytes are the group extension, the offset and the count. For example, the length
      // read dc 00 01 asks for 1 byte at offset 0.
      size_t offset = request.data[1], count = request.data[2];
      std::vector<uint8_t> data = {state->groupExtension,
                                   uint8_t(state->totalLength < 0 ? state->tag.size() : state->totalLength)};
      // For example, a count of 10 with shortBy 4 carries 6 bytes, and shortBy -3 carries 13.
      long carried = long(count) - state->shortBy;
      for (long i = 0; i < carried; ++i) {
        size_t at = offset + i;
        // Reads past the end of the tag are padded with spaces rather than cut short.
        data.push_back(at < state->tag.size() ? uint8_t(state->tag[at]) : uint8_t(' '));
      }
      return answer(0, data);
    };
  }
};

// Offset and count of one chunk request; operator== lets whole request lists be compared with
// EXPECT_EQ.
struct Chunk {
  unsigned offset, count;
  bool operator==(const Chunk& other) const { return offset == other.offset && count == other.count; }
};

class AssetTagTest : public IdentityTest {
 protected:
  // The responder must be installed before testAssetTag, since the first request it sends is the
  // length read.
  TestResult run(const AssetTagController& controller) {
    respondWith(controller.responder());
    return testAssetTag();
  }
  std::vector<Chunk> chunksRead() const {
    std::vector<Chunk> chunks;
    // Starts at request 1 to skip the length read. It assumes every later request carries at least
    // three data bytes.
    for (size_t i = 1; i < sent().size(); ++i) chunks.push_back({sent()[i].data[1], sent()[i].data[2]});
    return chunks;
  }
};

// The 40-byte tag has length 0x28, read as 16, 16 and then the remaining 8 bytes.
TEST_F(AssetTagTest, ReadsTheTagIn16ByteChunksAfterTheLength) {
  const std::string tag = "RACK-07 SLOT-12 ASSET 0004711-AB-CDEFGHI";  // 40 bytes
  ASSERT_EQ(tag.size(), 40u);
  EXPECT_EQ(run({tag}), TEST_PASS);
  ASSERT_GE(sent().size(), 1u);
  EXPECT_EQ(sent()[0].netFun, 0x2C);
  EXPECT_EQ(sent()[0].cmd, 0x06);
  EXPECT_EQ(sent()[0].rsAddr, 0x20);
  // The length read asks for one byte at offset 0, and its answer's second byte gives the total
  // length.
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0xDC, 0, 1}));
  EXPECT_EQ(chunksRead(), (std::vector<Chunk>{{0, 16}, {16, 16}, {32, 8}}));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag Command is supported with this Platform. Continuing with Test."));
  EXPECT_TRUE(logged(DETAILS, "\n\tIssuing GetAssetTag command for getting the Length"));
  EXPECT_TRUE(logged(TRACE, "\n\tIssuing <Get Asset Tag> Command to BMC to read 16 bytes at a time."));
  EXPECT_TRUE(logged(SUMMARY, "\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct."));
  EXPECT_TRUE(logged(DETAILS, "\n\tAsset Tag Data Length = 0x28"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag Read is: " + tag));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag is valid and has only ASCII characters."));
}

// The reported length of 100 (0x64) is logged as too long; only four 16-byte chunks are read. The
// A9h byte at offset 70 is never fetched, so the verdict stays PASS.
TEST_F(AssetTagTest, LongTagIsCutTo64Bytes) {
  std::string tag(100, 'x');
  tag[70] = char(0xA9);  // beyond the checked bytes
  EXPECT_EQ(run({tag}), TEST_PASS);
  EXPECT_TRUE(logged(ERROR, "\n\tAsset Tag Length 0x64 is greater than 64"));
  EXPECT_TRUE(logged(ERROR, "\n\tChecking only first 64 bytes of AssetTag"));
  EXPECT_EQ(chunksRead(), (std::vector<Chunk>{{0, 16}, {16, 16}, {32, 16}, {48, 16}}));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag Read is: " + std::string(64, 'x')));
}

// A zero length means no chunk is requested: only the length read is sent, and the empty tag still
// counts as valid.
TEST_F(AssetTagTest, EmptyTagPassesWithoutChunkReads) {
  EXPECT_EQ(run({""}), TEST_PASS);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(logged(DETAILS, "\n\tAsset Tag Data Length = 0x0"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag Read is: "));
  EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag is valid and has only ASCII characters."));
}

// Bytes of 80h or above fail, while 7Fh and control characters pass. An embedded zero ends the
// printed text at "AB" without failing the tag.
TEST_F(AssetTagTest, ContentVerdicts) {
  const std::string invalidLine = "\n\tTest Failed :Asset Tag has invalid ASCII value.";
  const std::string validLine = "\n\tAsset Tag is valid and has only ASCII characters.";
  struct Case {
    const char* name;
    std::string tag;
    int expected;
    std::string readLine;
  };
  const std::vector<Case> cases = {
      {"byte A9h", std::string("ABC\xA9\xA9XYZ"), TEST_FAIL, "\n\tAsset Tag Read is: ABC\xA9\xA9XYZ"},
      {"byte 80h last", std::string("tag\x80"), TEST_FAIL, "\n\tAsset Tag Read is: tag\x80"},
      {"byte 7Fh and control characters", std::string("a\x7F\t\x01z"), TEST_PASS, "\n\tAsset Tag Read is: a\x7F\t\x01z"},
      {"embedded zero", std::string("AB\0CD", 5), TEST_PASS, "\n\tAsset Tag Read is: AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(run({c.tag}), c.expected);
    EXPECT_TRUE(logged(SUMMARY, c.readLine));
    EXPECT_EQ(loggedAnywhere(invalidLine) ? 1 : 0, c.expected == TEST_FAIL ? 1 : 0);
    EXPECT_EQ(loggedAnywhere(validLine), c.expected == TEST_PASS);
    EXPECT_EQ(logText().find(invalidLine), logText().rfind(invalidLine));  // written once
  }
}

// A chunk answer that brings fewer tag bytes than asked for is too short: the length line and
// FAIL, no further chunk, nothing printed or judged. The length read is held to its two bytes only.
TEST_F(AssetTagTest, ShortAnswers) {
  // The A9h byte sits at offset 15, the last byte of the first 16-byte chunk, so a first chunk
  // that is one byte short never carries it.
  const std::string tag17 = std::string("ABCDEFGHIJKLMNO\xA9Q");  // A9h at offset 15
  struct Case {
    const char* name;
    std::string tag;
    int shortBy;
    std::map<size_t, Reply> overrides;
    int expected;
    std::vector<Chunk> chunks;
  };
  // Worked cases: a 10-byte tag asks for {0,10} and gets 6 bytes back, so it fails with no further
  // chunk. A 19-byte tag asks for {0,16} and then {16,3}, and a second answer holding 2 of the 3
  // bytes fails. A length read that carries only its two bytes still passes. Chunks carrying extra
  // bytes pass and print just the tag.
  const std::vector<Case> cases = {
      {"each chunk 4 bytes short", "0123456789", 4, {}, TEST_FAIL, {{0, 10}}},
      {"first chunk without the A9h", tag17, 0,
       {{1, answer(0, {0xDC, 17, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O'})}},
       TEST_FAIL, {{0, 16}}},
      {"both chunks with the length only", std::string(19, 't'), 0,
       {{1, answer(0, {0xDC, 19})}, {2, answer(0, {0xDC, 19})}}, TEST_FAIL, {{0, 16}}},
      {"second chunk one byte short", std::string(19, 't'), 0, {{2, answer(0, {0xDC, 19, 't', 't'})}}, TEST_FAIL,
       {{0, 16}, {16, 3}}},
      {"length read with the length only", "0123456789", 0, {{0, answer(0, {0xDC, 10})}}, TEST_PASS, {{0, 10}}},
      {"chunks with more bytes than asked for", "0123456789", -3, {}, TEST_PASS, {{0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AssetTagController controller{c.tag};
    controller.shortBy = c.shortBy;
    controller.overrides = c.overrides;
    EXPECT_EQ(run(controller), c.expected);
    EXPECT_EQ(chunksRead(), c.chunks);
    bool judged = c.expected == TEST_PASS;
    // The length line must be logged exactly when the case fails, and it must be at ERROR level.
    EXPECT_EQ(logged(ERROR, ASSET_TAG_LENGTH_LINE), !judged);
    EXPECT_EQ(loggedAnywhere("Asset Tag Read is"), judged);
    EXPECT_EQ(loggedAnywhere("Asset Tag is valid"), judged);
    // No case here reaches the content check, not even the one holding the A9h byte, because the
    // length check stops it first.
    EXPECT_FALSE(loggedAnywhere("invalid ASCII value"));
    if (judged) {
      EXPECT_TRUE(logged(SUMMARY, "\n\tAsset Tag Read is: " + c.tag));
    }
  }
}

// Each case uses a 40-byte tag, so a full read makes four requests: the length read and chunks at
// offsets 0, 16 and 32. A failure on request n leaves n+1 requests sent. CBh on the length read
// means no tag is programmed and counts as PASS.
TEST_F(AssetTagTest, RequestFailures) {
  const std::string lengthCcLine = "\n\tReceived invalid completion code for Get Asset Tag Command from UUT.";
  const std::string chunkCcLine = "\n\tReceived invalid completion code while reading Asset Tag from UUT";
  struct Case {
    const char* name;
    std::map<size_t, Reply> overrides;
    uint8_t groupExtension;
    int expected;
    size_t requests;
    std::vector<Message> mustLog;
  };
  const std::vector<Case> cases = {
      {"length read CBh", {{0, answer(0xCB)}}, 0xDC, TEST_PASS, 1,
       {{SUMMARY, "\n\tAsset Tag not programmed in platform. Program AssetTag and retry"}}},
      {"length read C1h", {{0, answer(0xC1)}}, 0xDC, 0xC1, 1,
       {{ERROR, lengthCcLine}, {SUMMARY, "\n\tGet Asset Tag:  failed -  "}, {SUMMARY, "Invalid Command"}}},
      {"length read one byte", {{0, answer(0, {0xDC})}}, 0xDC, TEST_FAIL, 1, {{ERROR, ASSET_TAG_LENGTH_LINE}}},
      {"length read 19 bytes", {{0, answer(0, bytes(19, 0xDC))}}, 0xDC, TEST_FAIL, 1,
       {{ERROR, ASSET_TAG_LENGTH_LINE}}},
      {"length read transport failure", {{0, fake::transportFailure()}}, 0xDC, TEST_ABORTED, 1, {}},
      {"wrong group extension", {}, 0xDD, TEST_FAIL, 1,
       {{SUMMARY, "\n\tThe DCMI Discovery Group Extension code of 0xDD\tis incorrect.\n\n"},
        {ERROR,
         "\n\tFAIL : The Group Ext ID returned for DCMI Discovery Command \n\t\tNOT Compliant with DCMI "
         "Specification."}}},
      {"chunk read C0h", {{2, answer(0xC0)}}, 0xDC, TEST_FAIL, 3,
       {{ERROR, chunkCcLine},
        {TRACE, " at offset 16, reading 16 bytes"},
        {SUMMARY, "\n\tGet Asset Tag:  failed -  "},
        {SUMMARY, "Node Busy"}}},
      {"chunk read too long", {{1, answer(0, bytes(19, 0xDC))}}, 0xDC, TEST_FAIL, 2, {{ERROR, ASSET_TAG_LENGTH_LINE}}},
      {"chunk read transport failure", {{3, fake::transportFailure()}}, 0xDC, TEST_ABORTED, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Each case sets up a fresh controller, so overrides and the group extension never carry over
    // from the case before.
    AssetTagController controller{std::string(40, 'T')};
    controller.overrides = c.overrides;
    controller.groupExtension = c.groupExtension;
    EXPECT_EQ(run(controller), c.expected);
    EXPECT_EQ(sent().size(), c.requests);
    expectLogged(c.mustLog);
    EXPECT_FALSE(loggedAnywhere("Asset Tag Read is"));
    // Aborted runs must log nothing at ERROR level.
    if (c.expected == TEST_ABORTED) {
      for (const Message& m : messages()) EXPECT_NE(m.level, ERROR) << ::testing::PrintToString(m);
    }
  }
}

TEST_F(IdentityTest, AssetTagChunkKeepsItsFieldsUnlessAWholeAnswerCame) {
  script({answer(0xC9)});
  AssetTagChunk chunk = {};
  chunk.groupExtensionId = 0x11;
  chunk.totalLength = 0x22;
  chunk.tagByteCount = 0x33;
  // The return value reports only transport and length problems. A C9h completion code still
  // returns 0, sets compCode and leaves the other fields as they were.
  EXPECT_EQ(sendGetAssetTag(&chunk, 5, 7), 0);
  EXPECT_EQ(chunk.compCode, 0xC9);
  EXPECT_EQ(chunk.groupExtensionId, 0x11);
  EXPECT_EQ(chunk.totalLength, 0x22);
  EXPECT_EQ(chunk.tagByteCount, 0x33);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0xDC, 5, 7}));

  SetUp();
  // A full answer fills every field from the reply: its bytes give group extension DCh, total
  // length DDh and 16 tag bytes starting at DEh.
  script({answer(0, bytes(18, 0xDC))});
  EXPECT_EQ(sendGetAssetTag(&chunk, 0, 16), 0);
  EXPECT_EQ(chunk.compCode, 0);
  EXPECT_EQ(chunk.groupExtensionId, 0xDC);
  EXPECT_EQ(chunk.totalLength, 0xDD);
  EXPECT_EQ(chunk.tagByteCount, 16);
  EXPECT_EQ(std::vector<uint8_t>(chunk.tagBytes, chunk.tagBytes + 16), bytes(16, 0xDE));

  SetUp();
  script({fake::transportFailure()});
  chunk.compCode = 0x44;
  // A transport failure returns E_GENERAL_FAILURE and leaves even compCode untouched.
  EXPECT_EQ(sendGetAssetTag(&chunk, 0, 1), E_GENERAL_FAILURE);
  EXPECT_EQ(chunk.compCode, 0x44);

  SetUp();
  script({answer(0, {0xDC, 0x13, 'a'})});
  // Asked for 2 tag bytes, the answer carries only 1 ('a'). The call returns
  // E_LENGTH_NOT_COMPLIANT and keeps the fields it held before.
  EXPECT_EQ(sendGetAssetTag(&chunk, 0, 2, 2), E_LENGTH_NOT_COMPLIANT);
  EXPECT_EQ(chunk.compCode, 0x44);
  EXPECT_EQ(chunk.totalLength, 0xDD);
}

}  // namespace
