// Test 2 against a scripted transport: verdicts, texts and what the capability cache keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capabilities.h"
#include "ConformanceResults.h"
#include "FakeTransport.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short names for the log levels, so that the expected messages fit on one line.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS, TRACE = LOG_LEVEL_TRACE;

// A Get DCMI Capabilities Info answer: DCh, version 1.0, parameter revision 2, then the data.
Reply capabilities(std::vector<uint8_t> parameterData, uint8_t groupExtension = 0xDC) {
  // The reply header is group extension, major version 1, minor version 0 and parameter revision
  // 2, with completion code 0. Four parameter bytes therefore make an 8-byte response.
  std::vector<uint8_t> data = {groupExtension, 0x01, 0x00, 0x02};
  data.insert(data.end(), parameterData.begin(), parameterData.end());
  return answer(0, data);
}

// Copies the first four bytes of a cache field so that whole areas compare as vectors.
std::vector<uint8_t> area(const uint8_t (&field)[4]) { return std::vector<uint8_t>(field, field + 4); }

class CapabilitiesTest : public fake::TransportTest {
 protected:
  // A read-only view of the global dcmiCapabilityCache that testCapabilityParameter fills.
  const DcmiCapabilityCache& cache() const { return dcmiCapabilityCache; }
};

TEST_F(CapabilitiesTest, RequestCarriesGroupExtensionAndSelector) {
  // The fake hands out the scripted replies in order, one to each of the selectors 1 to 4 below.
  script({capabilities({0, 0, 1, 0}), capabilities({0, 0, 0, 0}), capabilities({0x20, 0, 0, 0}),
          capabilities({1, 0xFF, 0xFF, 0})});
  for (int selector = 1; selector <= 4; ++selector) testCapabilityParameter(selector);
  ASSERT_EQ(sent().size(), 4u);
  for (int selector = 1; selector <= 4; ++selector) {
    const fake::SentRequest& request = sent()[selector - 1];
    EXPECT_EQ(request.netFun, 0x2C);
    EXPECT_EQ(request.cmd, 0x01);
    EXPECT_EQ(request.rsAddr, 0x20);
    EXPECT_EQ(request.rsLun, 0);
    // Each request carries the group extension 0xDC followed by the selector byte.
    EXPECT_EQ(request.data, (std::vector<uint8_t>{0xDC, uint8_t(selector)}));
  }
  EXPECT_FALSE(loggedAnywhere("being sent")) << "the request is not traced";
}

TEST_F(CapabilitiesTest, SupportedCapabilitiesPrintsVersionsAndJudgesTheKcsBit) {
  // The minor version 0x0A shows the two formats: the major version prints padded as "0x01", the
  // minor unpadded as "0xA". Parameter byte 2 is 0x01, which sets the in-band KCS bit and gives
  // the pass.
  script({answer(0, {0xDC, 0x01, 0x0A, 0x02, 0x00, 0x00, 0x01})});
  EXPECT_EQ(testCapabilityParameter(1), TEST_PASS);
  EXPECT_EQ(area(cache().supportedCapabilities), (std::vector<uint8_t>{0, 0, 1, 0}));
  const std::vector<Message> expected = {
      {SUMMARY, "\n\tGet DCMI Capabilities Info Command Returned a Valid Completion Code."},
      {SUMMARY, "\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct."},
      {TRACE, "\n\tGet DCMI Capabilities Command Response Data: \n"},
  };
  ASSERT_GE(messages().size(), expected.size());
  // Only the head and the tail are compared, because the byte dump between them varies with the
  // response length.
  EXPECT_EQ(std::vector<Message>(messages().begin(), messages().begin() + expected.size()), expected);
  const std::vector<Message> tail = {
      {SUMMARY, "\n\tDCMI Specification conformance Major version is:\t0x01"},
      {SUMMARY, "\n\tDCMI Specification conformance Minor version is:\t0xA"},
      {SUMMARY, "\n\tDCMI Specification Parameter Revision is       :\t0x02"},
      {SUMMARY, "\n\tOptional Platform Capabilities is Compliant with DCMI Specification."},
      {TRACE, "\n\t Inband KCS Channel bit - 1"},
      {TRACE, "\n\t OOB TMode  bit - 0"},
      {TRACE, "\n\t OOB Sec LAN Channel Available - 0"},
      {SUMMARY, "\n\tPlatform Manageability access Capabilities is \n\t\tCompliant with DCMI Specification."},
  };
  ASSERT_GE(messages().size(), tail.size());
  EXPECT_EQ(std::vector<Message>(messages().end() - tail.size(), messages().end()), tail);
}

TEST_F(CapabilitiesTest, SupportedCapabilitiesWithoutKcsFailsButFillsTheCache) {
  // Parameter byte 2 is 0x0E, so bit 0 (KCS) is clear while the TMode and secondary LAN bits are
  // set. The sub-test fails but still copies all four bytes into the cache. The revision byte 0xAB
  // is echoed in the log as sent.
  script({answer(0, {0xDC, 0x01, 0x00, 0xAB, 0xFF, 0xFF, 0x0E, 0xFF})});
  EXPECT_EQ(testCapabilityParameter(1), TEST_FAIL);
  EXPECT_EQ(area(cache().supportedCapabilities), (std::vector<uint8_t>{0xFF, 0xFF, 0x0E, 0xFF}));
  EXPECT_TRUE(logged(SUMMARY, "\n\tDCMI Specification Parameter Revision is       :\t0xAB"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tOptional Platform Capabilities is Compliant with DCMI Specification."));
  EXPECT_TRUE(logged(TRACE, "\n\t OOB TMode  bit - 1"));
  EXPECT_TRUE(logged(TRACE, "\n\t OOB Sec LAN Channel Available - 1"));
  EXPECT_TRUE(
      logged(SUMMARY, "\n\tPlatform Manageability Access Capabilities is NOT Compliant with DCMI Specification."));
}

TEST_F(CapabilitiesTest, ShortParameterDataKeepsTheRestOfTheArea) {
  // The second reply is 6 bytes long with only two parameter bytes, so it overwrites bytes 0 and 1
  // of the area and leaves bytes 2 and 3 from the first reply.
  script({capabilities({0x11, 0x22, 0x01, 0x44}), capabilities({0x55, 0x66})});
  EXPECT_EQ(testCapabilityParameter(1), TEST_PASS);
  EXPECT_EQ(testCapabilityParameter(1), TEST_PASS);  // bytes 2 and 3 keep the KCS bit
  EXPECT_EQ(area(cache().supportedCapabilities), (std::vector<uint8_t>{0x55, 0x66, 0x01, 0x44}));
}

// Paths that end a sub-test before its copy step: the cache stays as it was.
TEST_F(CapabilitiesTest, FailuresBeforeTheCopyLeaveTheCacheUntouched) {
  const std::string lengthLine =
      "\n\tResponse data length for Get DCMI Capabilites Info command-\n\t does not comply with IPMI Spec";
  const std::string groupLine =
      "\n\tFAIL : The Group Ext ID returned for Get DCMI Capabilities Info Command \n\t\tNOT Compliant with DCMI "
      "Specification.";
  // mustLog lists messages that must each appear somewhere; the other fields give the selector,
  // the scripted reply and the status the call must return.
  struct Case {
    const char* name;
    int selector;
    Reply reply;
    int expected;
    std::vector<Message> mustLog;
  };
  // The 5-byte and 9-byte responses fail the length check, while other tests here pass with 6, 7
  // and 8 bytes. Both dump every byte as Data[i] in unpadded lowercase hex. A non-zero completion
  // code is returned as the status and names the selector as unsupported. A transport failure
  // returns TEST_ABORTED and logs nothing.
  const std::vector<Case> cases = {
      {"5 bytes", 1, answer(0, {0xDC, 1, 0, 2, 0}), TEST_FAIL,
       {{ERROR, lengthLine},
        {TRACE, "\n\tResponse Completion Code :0"},
        {TRACE, "\n\tData Length Received : 5"},
        {TRACE, "\n\t Data[0] = 0xdc"},
        {TRACE, "\n\t Data[3] = 0x2"},
        {TRACE, "\n\t Data[4] = 0"}}},
      {"9 bytes", 4, answer(0, {0xDC, 1, 0, 2, 1, 2, 3, 4, 0xEE}), TEST_FAIL,
       {{ERROR, lengthLine}, {TRACE, "\n\tData Length Received : 9"}, {TRACE, "\n\t Data[8] = 0xee"}}},
      {"completion code C1h", 1, answer(0xC1), 0xC1,
       {{SUMMARY, "\n\tDCMI Capabilities Command Received invalid completion code of 0xc1"},
        {SUMMARY, "\n\t\n\tGet DCMI Capabilities Info:  failed -  "},
        {SUMMARY, "Invalid Command"},
        {DETAILS, "\n\tGet DCMI Discovery for parameters: 0x1"},
        {DETAILS, " is not supported.  \n\tUUT is not DCMI Compliant.  Aborting test."}}},
      {"completion code CCh on selector 3", 3, answer(0xCC), 0xCC,
       {{DETAILS, "\n\tGet DCMI Discovery for parameters: 0x3"}}},
      {"group extension 5", 2, capabilities({0xFF, 0x8F, 0x06, 0}, 0x05), TEST_FAIL,
       {{SUMMARY, "\n\tThe DCMI Discovery Group Extension code of 0x5\tis incorrect.\n\n"}, {ERROR, groupLine}}},
      {"transport failure", 4, fake::transportFailure(), TEST_ABORTED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp() clears both the script and the global cache, so each case starts from an all-zero
    // cache.
    SetUp();
    script({c.reply});
    EXPECT_EQ(testCapabilityParameter(c.selector), c.expected);
    expectLogged(c.mustLog);
    // Each of these failures ends before the response dump, which appears only on paths that reach
    // the copy step.
    EXPECT_FALSE(loggedAnywhere("Response Data: ")) << "no dump after an early end";
    if (c.expected == TEST_ABORTED) {
      EXPECT_TRUE(messages().empty());
    }
    const uint8_t zero[4] = {};
    EXPECT_EQ(area(cache().supportedCapabilities), area(zero));
    EXPECT_EQ(area(cache().mandatoryAttributes), area(zero));
    EXPECT_EQ(area(cache().manageabilityAccessAttributes), area(zero));
    EXPECT_EQ(cache().temperatureEntityCount, 0);
  }
}

TEST_F(CapabilitiesTest, MandatoryAttributesFillSelFieldsAndTemperatureTable) {
  struct Case {
    std::vector<uint8_t> data;
    int entries;
    int rollover;
  };
  // The first two bytes give a 12-bit entry count and, in bit 7 of byte 1, the rollover flag. For
  // example 0xFF with 0x8F gives 0xFFF = 4095 and rollover 1. In 0x70 the bits 4 to 6 are ignored,
  // giving 0 entries, and 0x34 with 0x02 gives 0x234.
  const std::vector<Case> cases = {
      {{0xFF, 0x8F, 0x06, 0x00}, 4095, 1},
      {{0x00, 0x70, 0x00, 0x00}, 0, 0},
      {{0x34, 0x02}, 0x234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    SetUp();
    script({capabilities(c.data)});
    EXPECT_EQ(testCapabilityParameter(2), TEST_PASS);
    EXPECT_EQ(cache().selEntryCount, c.entries);
    EXPECT_EQ(cache().selRolloverEnabled, c.rollover);
    // All three cases leave the same three-entry temperature table, entity IDs 0x40 to 0x42 with
    // sensor type 1, even though byte 2 differs or is missing.
    EXPECT_EQ(cache().temperatureEntityCount, 3);
    EXPECT_EQ(std::vector<int>(cache().temperatureEntityIds, cache().temperatureEntityIds + 3),
              (std::vector<int>{0x40, 0x41, 0x42}));
    EXPECT_EQ(std::vector<int>(cache().temperatureSensorTypes, cache().temperatureSensorTypes + 3),
              (std::vector<int>{1, 1, 1}));
    const std::vector<Message> tail = {
        {SUMMARY, "\n\tSEL Capabilities:"},
        {SUMMARY, "\n\tNumber of SEL entries is                       :\t" + std::to_string(c.entries)},
        {SUMMARY, "\n\tIdentification Attributes:"},
        {SUMMARY, "\n\tPlatform Mandatory Identification Feature is Compliant \n\twith DCMI Specification."},
    };
    ASSERT_GE(messages().size(), tail.size());
    EXPECT_EQ(std::vector<Message>(messages().end() - tail.size(), messages().end()), tail);
  }
}

TEST_F(CapabilitiesTest, OptionalAttributesAreStoredSilently) {
  // For selector 3, byte 0 is read back as the power controller address and byte 1 as its channel.
  // No verdict lines are logged.
  script({capabilities({0x20, 0x10, 0xAA, 0xBB})});
  EXPECT_EQ(testCapabilityParameter(3), TEST_PASS);
  EXPECT_EQ(cache().powerControllerAddress(), 0x20);
  EXPECT_EQ(cache().powerControllerChannel(), 0x10);
  EXPECT_EQ(area(cache().optionalAttributes), (std::vector<uint8_t>{0x20, 0x10, 0xAA, 0xBB}));
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().level, TRACE) << "the dump is the last thing written";
}

TEST_F(CapabilitiesTest, ManageabilityAccessVerdicts) {
  const std::string primaryBad = "\n\tPrimary Channel is supported, but Channel # is not valid";
  const std::string primaryLine = "\n\tPrimary LAN channel number is                  :\t0x";
  const std::string secondaryLine = "\n\tSecondary LAN channel number is                :\t0x";
  struct Case {
    const char* name;
    // Selector 4 is judged against byte 2 of the area that selector 1 stores, so the test writes
    // that byte into the cache directly instead of running selector 1.
    uint8_t accessBits;  // supportedCapabilities byte 2
    std::vector<uint8_t> data;
    int expected;
    std::vector<Message> mustLog;
    std::vector<std::string> mustNotLog;
  };
  // With bit 3 of the access bits set, a primary channel of FFh fails with the "not valid" line. A
  // valid primary channel prints in unpadded lowercase hex, so 0x0E becomes "e". With bit 3 clear
  // the primary channel is not reported at all.
  const std::vector<Case> cases = {
      {"primary 1, no secondary", 0x09, {0x01, 0xFF, 0x02}, TEST_PASS, {{SUMMARY, primaryLine + "1"}}, {secondaryLine}},
      {"primary FFh, secondary 1", 0x09, {0xFF, 0x01, 0xFF}, TEST_FAIL,
       {{ERROR, primaryBad}, {SUMMARY, secondaryLine + "1"}}, {primaryLine}},
      {"primary bit clear", 0x01, {0xFF, 0x02, 0xFF}, TEST_PASS, {}, {primaryLine, primaryBad, secondaryLine}},
      {"primary 0Eh, secondary 2", 0x08, {0x0E, 0x02, 0x03, 0x00}, TEST_PASS, {{SUMMARY, primaryLine + "e"}},
       {secondaryLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    dcmiCapabilityCache.supportedCapabilities[2] = c.accessBits;
    script({capabilities(c.data)});
    EXPECT_EQ(testCapabilityParameter(4), c.expected);
    // The three channel accessors read bytes 0, 1 and 2 of the stored area, so the cache holds the
    // reply even when the verdict is FAIL.
    EXPECT_EQ(cache().primaryLanChannel(), c.data[0]);
    EXPECT_EQ(cache().secondaryLanChannel(), c.data[1]);
    EXPECT_EQ(cache().serialChannel(), c.data[2]);
    EXPECT_TRUE(logged(SUMMARY, "\n\tManageability Access Attributes:"));
    expectLogged(c.mustLog);
    for (const std::string& text : c.mustNotLog) EXPECT_FALSE(loggedAnywhere(text)) << text;
  }
}

TEST_F(CapabilitiesTest, UnknownSelectorIsSentThenFails) {
  script({capabilities({1, 2, 3, 4})});
  // Selector 5 is still sent, but it then ends with the error line and leaves all four cache areas
  // zero.
  EXPECT_EQ(testCapabilityParameter(5), TEST_FAIL);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0xDC, 5}));
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(),
            (Message{ERROR, "\n\tInvalid Parameter Selector chosen for Get DCMI Capabilities Command"}));
  const uint8_t zero[4] = {};
  for (const auto* field : {&cache().supportedCapabilities, &cache().mandatoryAttributes,
                            &cache().optionalAttributes, &cache().manageabilityAccessAttributes}) {
    EXPECT_EQ(area(*field), area(zero));
  }
}

TEST_F(CapabilitiesTest, SummaryShowsTheCache) {
  const std::vector<std::string> allAvailable = {
      "\n\n\t\tCapabilities Summary: \n",
      "\t\t--------------------- \n",
      "\nPower Management\t\t\t-\tSupported.",
      "\nIn Band KCS\t\t\t\t-\tAvailable ",
      "\nOut-Of-Band Serial TMODE    \t\t-\tAvailable",
      "\nOut-Of-Band Secondary LAN\t\t-\tAvailable",
      "\nSEL automatic Rollover\t\t\t-\tEnabled",
      "\nDHCP Host Name Support\t\t\t-\tSupported",
      "\nAsset Tag Support\t\t\t-\tSupported",
      "\nSecondary LAN Channel number\t\t-\t1",
      "\nSerial OOB TMODE Support Channel\t-\ta",
  };
  // Channel values of FFh print "NOT Supported." or "NOT Available", while the untouched zero
  // cache below prints a plain "0". The channel numbers print in lowercase hex without a prefix,
  // so 0x0A becomes "a".
  const std::vector<std::string> kcsOnly = {
      "\n\n\t\tCapabilities Summary: \n",
      "\t\t--------------------- \n",
      "\nPower Management\t\t\t-\tNOT Supported.",
      "\nIn Band KCS\t\t\t\t-\tAvailable ",
      "\nOut-Of-Band Serial TMODE    \t\t-\tNOT Available",
      "\nOut-Of-Band Secondary LAN\t\t-\tNOT Available",
      "\nSEL automatic Rollover\t\t\t-\tDisabled",
      "\nDHCP Host Name Support\t\t\t-\tNot Supported",
      "\nAsset Tag Support\t\t\t-\tNot Supported",
      "\nSecondary LAN Channel number\t\t-\tNOT Supported.",
      "\nSerial OOB TMODE Support Channel\t-\tNOT Available",
  };
  const std::vector<std::string> untouched = {
      "\n\n\t\tCapabilities Summary: \n",
      "\t\t--------------------- \n",
      "\nPower Management\t\t\t-\tNOT Supported.",
      "\nIn Band KCS\t\t\t\t-\tNOT Available \t",
      "\nOut-Of-Band Serial TMODE    \t\t-\tNOT Available",
      "\nOut-Of-Band Secondary LAN\t\t-\tNOT Available",
      "\nSEL automatic Rollover\t\t\t-\tDisabled",
      "\nDHCP Host Name Support\t\t\t-\tNot Supported",
      "\nAsset Tag Support\t\t\t-\tNot Supported",
      "\nSecondary LAN Channel number\t\t-\t0",
      "\nSerial OOB TMODE Support Channel\t-\t0",
  };
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::vector<std::string> summary;
  };
  // The four replies fill the cache in selector order, and the summary reads only the cache. When
  // every reply is a C1h rejection the cache stays zero and produces the untouched text.
  const std::vector<Case> cases = {
      {"all available",
       {capabilities({0x00, 0x01, 0x0F, 0x00}), capabilities({0x10, 0x80, 0x06, 0x00}), capabilities({0x20, 0x00}),
        capabilities({0x01, 0x01, 0x0A, 0x00})},
       allAvailable},
      {"in-band KCS only",
       {capabilities({0x00, 0x00, 0x01}), capabilities({0x00, 0x00, 0x00}), capabilities({0x20, 0x00}),
        capabilities({0x01, 0xFF, 0xFF})},
       kcsOnly},
      {"nothing answered", {answer(0xC1), answer(0xC1), answer(0xC1), answer(0xC1)}, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script(c.replies);
    for (int selector = 1; selector <= 4; ++selector) testCapabilityParameter(selector);
    // Records the log size first, so that only the summary's messages are compared, not those of
    // the four sub-tests.
    size_t before = messages().size();
    printCapabilitiesSummary();
    std::vector<Message> expected;
    for (const std::string& text : c.summary) expected.push_back({SUMMARY, text});
    EXPECT_EQ(std::vector<Message>(messages().begin() + before, messages().end()), expected);
  }
}

TEST_F(CapabilitiesTest, FetchPrimaryLanChannelStoresParameterFourOnly) {
  struct Case {
    const char* name;
    Reply reply;
    int expected;
    std::vector<uint8_t> stored;
  };
  // Parameter 4 is stored even with a wrong group extension, and the fourth byte stays 0 when only
  // three bytes come back. A completion code is returned as it is, a 5-byte reply returns 1 and a
  // transport failure returns -1, and in those cases nothing is stored.
  const std::vector<Case> cases = {
      {"answered", capabilities({0x03, 0xFF, 0x02}), 0, {0x03, 0xFF, 0x02, 0x00}},
      {"wrong group extension still stored", capabilities({0x05, 0x06, 0x07, 0x08}, 0x00), 0, {5, 6, 7, 8}},
      {"completion code D4h", answer(0xD4), 0xD4, {0, 0, 0, 0}},
      {"length 5", answer(0, {0xDC, 1, 0, 2, 1}), 1, {0, 0, 0, 0}},
      {"transport failure", fake::transportFailure(), -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script({c.reply});
    EXPECT_EQ(fetchPrimaryLanChannel(), c.expected);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0xDC, 4}));
    EXPECT_EQ(area(cache().manageabilityAccessAttributes), c.stored);
    const uint8_t zero[4] = {};
    // Only the manageability area is written; the supported-capabilities area from selector 1
    // stays zero.
    EXPECT_EQ(area(cache().supportedCapabilities), area(zero));
    EXPECT_TRUE(messages().empty()) << "nothing is logged";
  }
}

}  // namespace
