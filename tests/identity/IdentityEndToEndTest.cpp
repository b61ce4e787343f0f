// Tests 1 to 4 through the real program: Veltrane with Corvick over RMCP+ against bmcsim, one
// controller scenario per case, checking rows 0 to 6 of the results table and the texts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

// Handed to every run through the spec built in run(), so all scenarios log in with the same
// credentials.
const char* const PASSWORD = "conf0rm-pw";

// The exact text printed when parameter 1 of Get DCMI Capabilities Info is refused with a code
// other than 01h or 02h. The early-end test finds it and compares everything printed after it.
const char* const ABORT_LINES =
    "\n\nAborting : Get DCMI Capability Info command not supported, cannot"
    "\nproceed to verify capabilities in Table 6-3 of DCMI 1.0 Specification."
    "\n\nFAIL: Management Controller not in compliance with DCMI Specification.";

// The conformant default controller's texts.
const char* const DEFAULT_SUMMARY =
    "\n\n\t\tCapabilities Summary: \n\t\t--------------------- \n"
    "\nPower Management\t\t\t-\tSupported."
    "\nIn Band KCS\t\t\t\t-\tAvailable "
    "\nOut-Of-Band Serial TMODE    \t\t-\tAvailable"
    "\nOut-Of-Band Secondary LAN\t\t-\tNOT Available"
    "\nSEL automatic Rollover\t\t\t-\tDisabled"
    "\nDHCP Host Name Support\t\t\t-\tNot Supported"
    "\nAsset Tag Support\t\t\t-\tSupported"
    "\nSecondary LAN Channel number\t\t-\tNOT Supported."
    "\nSerial OOB TMODE Support Channel\t-\t2";

// Matched character for character, spelling included. It is shared by the scenarios that shorten a
// capabilities reply: 9 bytes for selector 1 and 5 bytes for selector 3.
const char* const CAPABILITY_LENGTH_LINE =
    "\n\tResponse data length for Get DCMI Capabilites Info command-\n\t does not comply with IPMI Spec";
// Expected both when selector 1's first reply byte is patched to DDh and when selector 3's is
// patched to 00h.
const char* const CAPABILITY_GROUP_LINE =
    "\n\tFAIL : The Group Ext ID returned for Get DCMI Capabilities Info Command \n\t\tNOT Compliant with DCMI "
    "Specification.";
// Printed both when parameter 2 is refused outright and when parameter 2 reports the asset tag as
// unsupported; in both cases row 6 reads SKIPPED.
const char* const ASSET_TAG_SKIPPED_LINE =
    "\n\tWarning: Asset Tag - Optional Platform Attribute -\n\t\t is NOT supported, proceeding with next test.";
// Expected in every scenario that corrupts a reply's integrity, whichever command it hits.
const char* const LOST_LINE = "\nLost connection with the BMC, Aborting...";

// One row of the table run by RowsAndTexts: a controller setup, the seven verdicts it must produce
// and the substrings of the console output to look for or rule out.
struct Scenario {
  const char* name;
  const char* json;                      // bmcsim scenario; empty: the default controller
  // Must hold exactly seven entries, because RowsAndTexts indexes 0 to 6 without checking the
  // size.
  std::vector<const char*> verdicts;     // rows 0 to 6
  // Each entry is searched on its own, so the order between entries is not checked.
  std::vector<std::string> mustPrint;    // console text at level summary
  std::vector<std::string> mustNotPrint;
  // Console level passed to run(). Scenarios set "details" when an expected line appears only at
  // that level, such as the asset tag data length.
  const char* screen = "summary";
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Reply rules: Get DCMI Capabilities Info of one selector, Get Asset Tag, Get Device ID.
#define CAPABILITY(selector, rule) "{\"replies\": [{\"netFn\": \"2c\", \"cmd\": \"01\", \"requestData\": \"dc0" #selector "\", " rule "}]}"
// CAPABILITY glues "dc0" to a one-digit selector, so CAPABILITY(3, ...) matches request data dc03.
// ASSET_TAG instead takes the request hex as given, for example "dc0010" for 16 bytes at offset 0.
#define ASSET_TAG(request, rule) "{\"replies\": [{\"netFn\": \"2c\", \"cmd\": \"06\", \"requestData\": \"" request "\", " rule "}]}"
// Carries no requestData field, since Get Device ID is sent with an empty request.
#define DEVICE_ID(rule) "{\"replies\": [{\"netFn\": \"06\", \"cmd\": \"01\", " rule "}]}"

// Each scenario becomes one test named after it. The default entry is the baseline in which all
// seven rows pass. Every other entry changes one reply and expects only that command's row to
// move. Rows run 0 device ID, 1 to 4 capability parameters 1 to 4, 5 GUID, 6 asset tag. Two
// entries also skip row 6, because asset tag support comes from parameter 2. The verdict for a
// refusal depends on the code: for example, 01h on parameter 1 gives FAIL, while 02h gives
// SKIPPED.
const Scenario SCENARIOS[] = {
    {"DefaultControllerPassesAll",
     "",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tReceived valid completion code for Get Device ID from UUT.",
      "\n\tManagement Controller Firmware Major Revision  :\t0x1"
      "\n\tManagement Controller Firmware Minor Revision  :\t0x2",
      "\n\tDCMI Specification conformance Major version is:\t0x01"
      "\n\tDCMI Specification conformance Minor version is:\t0x0"
      "\n\tDCMI Specification Parameter Revision is       :\t0x01"
      "\n\tOptional Platform Capabilities is Compliant with DCMI Specification."
      "\n\tPlatform Manageability access Capabilities is \n\t\tCompliant with DCMI Specification.",
      "\n\tSEL Capabilities:\n\tNumber of SEL entries is                       :\t0"
      "\n\tIdentification Attributes:\n\tPlatform Mandatory Identification Feature is Compliant \n\twith DCMI "
      "Specification.",
      "\n\tManageability Access Attributes:\n\tPrimary LAN channel number is                  :\t0x1",
      DEFAULT_SUMMARY,
      "\n\tReceived valid completion code for Get Device GUID from UUT."
      "\n\tGet Device GUID is returning (Hex Values): \n\t0x6b1f3c529a4e47118c2d5e708193a4b6",
      "\n\tAsset Tag Command is supported with this Platform. Continuing with Test."
      "\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct."
      "\n\tAsset Tag Read is: bmcsim asset tag 01\n\tAsset Tag is valid and has only ASCII characters."},
     {"does not comply", "invalid completion code", "NOT Compliant", "Aborting :"}},

    // Test 1
    {"DeviceIdTenBytes",
     "{\"deviceId\": \"20010102020000000001\"}",
     {"FAIL", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"Length of response data for Get Device ID does not comply with IPMI spec"},
     {"Firmware Major Revision"}},
    {"DeviceIdSixteenBytes",
     "{\"deviceId\": \"20010102020000000001000000000000\"}",
     {"FAIL", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"Length of response data for Get Device ID does not comply with IPMI spec"},
     {}},
    {"DeviceIdFifteenBytesRevision81h",
     "{\"deviceId\": \"200181000200000000010000000000\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tManagement Controller Firmware Major Revision  :\t0x81"
      "\n\tManagement Controller Firmware Minor Revision  :\t0"},
     {}},
    {"DeviceIdInvalidCommand",
     DEVICE_ID("\"completionCode\": \"c1\""),
     {"FAIL", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tReceived invalid completion code of 0xc1\n\t\nGet Device ID:  failed -  Invalid Command"},
     {"Received valid completion code for Get Device ID"}},
    {"DeviceIdTransportFailure",
     DEVICE_ID("\"corruptIntegrity\": true"),
     {"ABORTED", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"Get Device ID command could not be issued due to network errors", LOST_LINE},
     {}},

    // Test 2.1
    {"CapabilitiesWrongGroupExtension",
     CAPABILITY(1, "\"patch\": {\"0\": \"dd\"}"),
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tThe DCMI Discovery Group Extension code of 0xDD\tis incorrect.\n\n", CAPABILITY_GROUP_LINE,
      "\nIn Band KCS\t\t\t\t-\tNOT Available \t"},
     {"DCMI Specification conformance Major version", "Aborting :"}},
    {"CapabilitiesWithoutInbandKcs",
     "{\"dcmi\": {\"parameters\": {\"1\": \"010008\"}}}",
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tOptional Platform Capabilities is Compliant with DCMI Specification."
      "\n\tPlatform Manageability Access Capabilities is NOT Compliant with DCMI Specification.",
      "\nIn Band KCS\t\t\t\t-\tNOT Available \t"},
     {}},
    {"CapabilitiesNineBytes",
     CAPABILITY(1, "\"length\": 9"),
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {CAPABILITY_LENGTH_LINE},
     {"Aborting :"}},
    {"CapabilitiesCode01hGoesOn",
     CAPABILITY(1, "\"completionCode\": \"01\""),
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tDCMI Capabilities Command Received invalid completion code of 0x1"
      "\n\t\n\tGet DCMI Capabilities Info:  failed -  Unspecified error"},
     {"Aborting :"}},
    {"CapabilitiesCode02hGoesOn",
     CAPABILITY(1, "\"completionCode\": \"02\""),
     {"PASS", "SKIPPED", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tDCMI Capabilities Command Received invalid completion code of 0x2"},
     {"Aborting :"}},
    {"CapabilitiesTransportFailureGoesOn",
     CAPABILITY(1, "\"corruptIntegrity\": true"),
     {"PASS", "ABORTED", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {LOST_LINE, "\n\nTest Case 2.2:  Checking DCMI Minimum Platform Attributes\n"},
     {"Aborting :"}},

    // Tests 2.2 to 2.4
    {"MandatoryAttributesRejected",
     CAPABILITY(2, "\"completionCode\": \"c1\""),
     {"PASS", "PASS", "FAIL", "PASS", "PASS", "PASS", "SKIPPED"},
     {"\n\tDCMI Capabilities Command Received invalid completion code of 0xc1"
      "\n\t\n\tGet DCMI Capabilities Info:  failed -  Invalid Command"
      "\n\tCompletion Code for \n\tGet DCMI Capabilities Info: is: 0xc1"
      "\n\tGet DCMI Discovery for parameters: 0x2 is not supported.  \n\tUUT is not DCMI Compliant.  Aborting test.",
      ASSET_TAG_SKIPPED_LINE, "\nAsset Tag Support\t\t\t-\tNot Supported"},
     {},
     "details"},
    {"AssetTagNotSupported",
     "{\"dcmi\": {\"parameters\": {\"2\": \"ff8f0100\"}}}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "SKIPPED"},
     {"\n\tNumber of SEL entries is                       :\t4095", "\nSEL automatic Rollover\t\t\t-\tEnabled",
      ASSET_TAG_SKIPPED_LINE},
     {"Asset Tag Read is"}},
    {"OptionalAttributesWrongGroupExtension",
     CAPABILITY(3, "\"patch\": {\"0\": \"00\"}"),
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"},
     {"\n\tThe DCMI Discovery Group Extension code of 0x0\tis incorrect.\n\n", CAPABILITY_GROUP_LINE},
     {}},
    {"OptionalAttributesFiveBytes",
     CAPABILITY(3, "\"length\": 5"),
     {"PASS", "PASS", "PASS", "FAIL", "PASS", "PASS", "PASS"},
     {CAPABILITY_LENGTH_LINE},
     {}},
    {"PrimaryLanChannelInvalid",
     "{\"dcmi\": {\"parameters\": {\"4\": \"ff01ff\"}}}",
     {"PASS", "PASS", "PASS", "PASS", "FAIL", "PASS", "PASS"},
     {"\n\tPrimary Channel is supported, but Channel # is not valid",
      "\n\tSecondary LAN channel number is                :\t0x1", "\nSecondary LAN Channel number\t\t-\t1"},
     {}},
    {"ManageabilityAccessTransportFailure",
     CAPABILITY(4, "\"corruptIntegrity\": true"),
     {"PASS", "PASS", "PASS", "PASS", "ABORTED", "PASS", "PASS"},
     {LOST_LINE},
     {"Manageability Access Attributes:"}},
    {"ManageabilityAccessRejected",
     CAPABILITY(4, "\"completionCode\": \"d4\""),
     {"PASS", "PASS", "PASS", "PASS", "FAIL", "PASS", "PASS"},
     {"Get DCMI Capabilities Info:  failed -  Cannot execute command due to insufficient privilege level"},
     {}},

    // Test 3
    {"SystemGuidFifteenBytes",
     "{\"systemGuid\": \"000102030405060708090a0b0c0d0e\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL", "PASS"},
     {"Length of response data for Get Device GUID does not comply with IPMI spec"},
     {"Hex Values"}},
    {"SystemGuidSeventeenBytes",
     "{\"systemGuid\": \"000102030405060708090a0b0c0d0e0f10\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL", "PASS"},
     {"Length of response data for Get Device GUID does not comply with IPMI spec"},
     {}},
    {"SystemGuidUnpadded",
     "{\"systemGuid\": \"0102030405060708090a0b0c0d0e0f10\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tGet Device GUID is returning (Hex Values): \n\t0x123456789abcdef10"},
     {}},
    {"SystemGuidRejected",
     "{\"replies\": [{\"netFn\": \"06\", \"cmd\": \"37\", \"completionCode\": \"c1\"}]}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL", "PASS"},
     {"\nReceived invalid completion code of 0xc1\n\t\nGet Device GUID:  failed -  Invalid Command"},
     {}},

    {"SystemGuidTransportFailure",
     "{\"replies\": [{\"netFn\": \"06\", \"cmd\": \"37\", \"corruptIntegrity\": true}]}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "ABORTED", "PASS"},
     {"Get Device GUID command could not be issued due to network errors", LOST_LINE},
     {"Hex Values"}},

    // Test 4
    {"AssetTagNotProgrammed",
     "{\"assetTag\": null}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tAsset Tag not programmed in platform. Program AssetTag and retry"},
     {"Asset Tag Read is"}},
    {"AssetTagNonAscii",
     "{\"assetTagHex\": \"5241434b2da9303031\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tAsset Tag Read is: RACK-\xa9" "001\n\tTest Failed :Asset Tag has invalid ASCII value."},
     {"Asset Tag is valid"}},
    {"AssetTagLongerThan64",
     "{\"assetTag\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefTAIL-OF-70\"}",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tAsset Tag Length 0x4a is greater than 64\n\tChecking only first 64 bytes of AssetTag",
      "\n\tAsset Tag Read is: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"},
     {"TAIL"}},
    {"AssetTagLengthReadRejected",
     ASSET_TAG("dc0001", "\"completionCode\": \"c1\""),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tReceived invalid completion code for Get Asset Tag Command from UUT."
      "\n\tGet Asset Tag:  failed -  Invalid Command"},
     {"Asset Tag Read is"}},
    {"AssetTagLengthReadTooShort",
     ASSET_TAG("dc0001", "\"length\": 1"),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tResponse data length for Get Asset Tag command-\n\t does not comply with IPMI Spec"},
     {"Asset Tag Read is"}},
    {"AssetTagWrongGroupExtension",
     ASSET_TAG("dc0001", "\"patch\": {\"0\": \"dd\"}"),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tThe DCMI Discovery Group Extension code of 0xDD\tis incorrect.\n\n"
      "\n\tFAIL : The Group Ext ID returned for DCMI Discovery Command \n\t\tNOT Compliant with DCMI "
      "Specification."},
     {"Asset Tag Read is"}},
    {"AssetTagChunkRejected",
     ASSET_TAG("dc1003", "\"completionCode\": \"c0\""),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tReceived invalid completion code while reading Asset Tag from UUT\n\tGet Asset Tag:  failed -  Node Busy"},
     {"Asset Tag Read is"}},
    {"AssetTagChunkTooLong",
     ASSET_TAG("dc0010", "\"length\": 19"),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tAsset Tag Data Length = 0x13",
      "\n\tResponse data length for Get Asset Tag command-\n\t does not comply with IPMI Spec"},
     {"Asset Tag Read is"},
     "details"},
    {"AssetTagTransportFailure",
     ASSET_TAG("dc", "\"corruptIntegrity\": true"),
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "ABORTED"},
     {LOST_LINE},
     {"Asset Tag Read is"}},
};

// out holds the program's console text. simLog holds the simulator's log, which ShortAssetTagChunk
// parses for the requests the controller received.
struct ProgramRun {
  e2e::RunResult result;
  std::string simLog;
};

// Shares one SimRunner across all runs made inside a single test.
class IdentityEndToEnd : public ::testing::Test {
 protected:
  // Menu choice 1 (or 2, in band) against bmcsim with the scenario (empty: the default).
  ProgramRun run(const std::string& scenarioJson, const std::string& screen = "summary",
                 e2e::Way way = e2e::Way::OutOfBand) {
    // Only the way, the scenario and the screen vary between runs; the password and the time
    // limits are the same for every test.
    e2e::SimRunSpec spec;
    spec.way = way;
    spec.scenario = scenarioJson;
    spec.screen = screen;
    spec.password = PASSWORD;
    spec.bothEndpoints = false;
    // The simulator's limit of 120 s is set above the program's overall timeout of 90 s.
    spec.maxSimSeconds = 120;
    spec.receiveTimeoutMs = 2000;
    spec.timeoutSeconds = 90;
    // Only the console result and the simulator log are kept from the outcome.
    e2e::SimRunOutcome outcome = runner.run(spec);
    return {outcome.result, outcome.simLog};
  }

  e2e::SimRunner runner;
};

// Mixes the run() fixture with a Scenario parameter, so each SCENARIOS entry is run against its
// own controller.
class ScenarioTable : public IdentityEndToEnd, public ::testing::WithParamInterface<Scenario> {};

// The table heading is asserted first; then the seven verdicts, the required substrings and the
// forbidden substrings are checked.
TEST_P(ScenarioTable, RowsAndTexts) {
  const Scenario& scenario = GetParam();
  ProgramRun outcome = run(scenario.json, scenario.screen);
  const std::string& out = outcome.result.out;
  // Stops before verdictOf when the run ended without a results table, so a truncated run shows
  // its output once instead of seven mismatches.
  ASSERT_NE(out.find(e2e::kResultsTableHeading), std::string::npos) << out;
  for (int row = 0; row < 7; ++row) EXPECT_EQ(verdictOf(out, row), scenario.verdicts[row]) << "row " << row;
  for (const std::string& text : scenario.mustPrint) {
    // PrintToString shows the escaped tabs and newlines, which makes a missing line's whitespace
    // visible.
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  }
  for (const std::string& text : scenario.mustNotPrint) {
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  }
  // The full console text is attached once at the end, only when some check above failed, so each
  // single message stays short.
  if (HasFailure()) ADD_FAILURE() << out;
}

// Test names come from Scenario::name, so they must be unique and hold only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Controller, ScenarioTable, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Also works as a marker: a ChunkCase whose verdictLine equals this text takes the length path.
const char* const ASSET_TAG_LENGTH_LINE =
    "\n\tResponse data length for Get Asset Tag command-\n\t does not comply with IPMI Spec";
// 17 tag bytes, A9h the 16th: the last byte of the first chunk.
#define NON_ASCII_TAG "\"assetTagHex\": \"41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f a9 51\""

// One asset tag controller setup, together with the exact sequence of Get Asset Tag requests it
// must receive.
struct ChunkCase {
  const char* name;
  const char* json;
  // Each entry is the command byte followed by the request data, taken from the simulator log of
  // netFn 2Ch. The two last bytes are the offset and count in hex, so "06 dc 10 01" asks for 1
  // byte at offset 16.
  std::vector<std::string> requests;  // the Get Asset Tag requests bmcsim received, "06 dc 00 01"
  // Also tells the test which path it expects: the length line means nothing of the tag is
  // printed.
  const char* verdictLine;            // the line that decides row 6 (FAIL)
};
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

// A chunk answer that brings fewer tag bytes than asked for takes the length path: no further
// chunk is asked for, and nothing of the tag is printed or judged. The A9h read in full fails on
// its content.
const ChunkCase CHUNK_CASES[] = {
    {"BothChunksWithTheLengthOnly",
     R"({"replies": [{"netFn": "2c", "cmd": "06", "requestData": "dc 00 10", "length": 2},
                     {"netFn": "2c", "cmd": "06", "requestData": "dc 10 03", "length": 2}]})",
     {"06 dc 00 01", "06 dc 00 10"},
     ASSET_TAG_LENGTH_LINE},
    {"FirstChunkWithoutTheA9h",
     "{\"replies\": [{\"netFn\": \"2c\", \"cmd\": \"06\", \"requestData\": \"dc 00 10\", \"length\": 17}], " NON_ASCII_TAG "}",
     {"06 dc 00 01", "06 dc 00 10"},
     ASSET_TAG_LENGTH_LINE},
    {"A9hReadInFull",
     "{" NON_ASCII_TAG "}",
     {"06 dc 00 01", "06 dc 00 10", "06 dc 10 01"},
     "\n\tAsset Tag Read is: ABCDEFGHIJKLMNO\xa9Q\n\tTest Failed :Asset Tag has invalid ASCII value."},
};

// Each ChunkCase runs both out of band and in band, giving six tests.
class ShortAssetTagChunk : public IdentityEndToEnd,
                           public ::testing::WithParamInterface<std::tuple<ChunkCase, e2e::Way>> {};

TEST_P(ShortAssetTagChunk, FailsWithoutReadingFurther) {
  // The structured binding refers into the tuple that GetParam() returns, so nothing is copied.
  const auto& [c, way] = GetParam();
  ProgramRun outcome = run(c.json, "summary", way);
  const std::string& out = outcome.result.out;
  ASSERT_NE(out.find(e2e::kResultsTableHeading), std::string::npos) << out;
  // Only asset tag replies differ from the default controller, so rows 0 to 5 must all stay PASS.
  for (int row = 0; row < 6; ++row) EXPECT_EQ(verdictOf(out, row), "PASS") << "row " << row;
  EXPECT_EQ(verdictOf(out, 6), "FAIL");
  EXPECT_NE(out.find(c.verdictLine), std::string::npos);
  // For the A9h case the tag is printed before the invalid-ASCII line. For the two length cases no
  // tag text may appear at all, so the presence of "Asset Tag Read is" must be the opposite of
  // lengthPath.
  bool lengthPath = std::string(c.verdictLine) == ASSET_TAG_LENGTH_LINE;
  EXPECT_EQ(out.find("Asset Tag Read is") == std::string::npos, lengthPath);
  // None of the three cases may reach a valid verdict: two stop on length and one fails on the A9h
  // byte.
  EXPECT_EQ(out.find("Asset Tag is valid"), std::string::npos);
  // This pins down the whole request sequence. For the 17-byte tag read in full, the requests are
  // a 1-byte length read, 16 bytes at offset 0 and then 1 byte at offset 16 (10h). The short cases
  // stop after the first chunk.
  EXPECT_EQ(e2e::receivedRequests(outcome.simLog, "2c", {"06"}), c.requests) << outcome.simLog;
  if (HasFailure()) ADD_FAILURE() << out;
}

// Combine builds every pair of case and way. The name appends the way, for example
// A9hReadInFullInBand.
INSTANTIATE_TEST_SUITE_P(Controller, ShortAssetTagChunk,
                         ::testing::Combine(::testing::ValuesIn(CHUNK_CASES),
                                            ::testing::Values(e2e::Way::OutOfBand, e2e::Way::InBand)),
                         [](const ::testing::TestParamInfo<std::tuple<ChunkCase, e2e::Way>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == e2e::Way::InBand ? "InBand" : "OutOfBand");
                         });

// Parameter 1 refused with a completion code other than 01h and 02h: the run ends after the
// three level-0 lines, without a table, and the program still closes and exits with 0.
TEST_F(IdentityEndToEnd, RejectedFirstCapabilityRequestEndsTheRunEarly) {
  {
    // Uses the default screen and way; only parameter 1 is refused, with C1h, a code other than
    // 01h and 02h.
    ProgramRun outcome = run(CAPABILITY(1, "\"completionCode\": \"c1\""));
    const std::string& out = outcome.result.out;
    // The position of the abort text is kept so the exact tail printed after it can be compared
    // below.
    size_t abort = out.find(ABORT_LINES);
    ASSERT_NE(abort, std::string::npos) << out;
    // None of the later tests or the summary may appear, which shows the run stopped right after
    // parameter 1.
    EXPECT_EQ(out.find(e2e::kResultsTableHeading), std::string::npos);
    EXPECT_EQ(out.find("Test Case 2.2"), std::string::npos);
    EXPECT_EQ(out.find("Capabilities Summary"), std::string::npos);
    EXPECT_EQ(out.find("Test Case 3:"), std::string::npos);
    // The refusal line itself must still be printed before the abort text.
    EXPECT_NE(out.find("\n\tDCMI Capabilities Command Received invalid completion code of 0xc1"), std::string::npos);
    // After the abort lines only the closing of the interface and the pause.
    EXPECT_EQ(out.substr(abort + std::string(ABORT_LINES).size()),
              "\n Attempting to close Interface ..... Completed closing Interface \n\n\nPress any key to exit...\n\n");
  }
}

}  // namespace
