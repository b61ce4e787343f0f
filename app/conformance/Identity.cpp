// Tests 1, 3 and 4: Get Device ID, Get System GUID and the DCMI asset tag.
#include "Identity.h"

#include <cstring>
#include <ios>

#include "IpmiCommand.h"
#include "Logger.h"
#include "RequestPath.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

// testAssetTag treats this completion code as an unprogrammed tag and passes.
enum : uint8_t { CC_DATA_NOT_PRESENT = 0xCB };

const IpmiCommand GET_DEVICE_ID = {NETFN_APP, 0x01, 11, 15, "Get Device ID"};
const IpmiCommand GET_SYSTEM_GUID = {NETFN_APP, 0x37, 16, 16, "Get Device GUID"};
const IpmiCommand GET_ASSET_TAG = {NETFN_DCMI, 0x06, 2, 18, "Get Asset Tag"};

// testGetSystemGuid prints this many response bytes.
enum : uint32_t { SYSTEM_GUID_LENGTH = 16 };

// Get Device ID response: firmware revision 1 and 2.
enum { DEVICE_ID_FIRMWARE_MAJOR = 2, DEVICE_ID_FIRMWARE_MINOR = 3 };

// Get Asset Tag response: group extension, total length, then the tag bytes.
enum { ASSET_TAG_GROUP_EXTENSION = 0, ASSET_TAG_TOTAL_LENGTH = 1, ASSET_TAG_FIRST_TAG_BYTE = 2 };

// Bytes asked for per Get Asset Tag read and the most tag bytes kept; tagText has one extra byte
// for the terminator.
enum { ASSET_TAG_CHUNK_MAX = 16, ASSET_TAG_TEXT_MAX = 64 };

const char* const ASSET_TAG_LENGTH_TEXT =
    "\n\tResponse data length for Get Asset Tag command-\n\t does not comply with IPMI Spec";

const StatusTexts DEVICE_ID_TEXTS = {
    "Length of response data for Get Device ID does not comply with IPMI spec",
    "Get Device ID command could not be issued due to network errors",
    "\n\tReceived invalid completion code of 0x",
    "\nGet Device ID: ",
};

const StatusTexts SYSTEM_GUID_TEXTS = {
    "Length of response data for Get Device GUID does not comply with IPMI spec",
    "Get Device GUID command could not be issued due to network errors",
    "\nReceived invalid completion code of 0x",
    "\nGet Device GUID: ",
};

}  // namespace

// Traced before sending; the returned status goes with DEVICE_ID_TEXTS into responseFailed in
// testGetDeviceId.
int sendGetDeviceId(IpmiResponse* response) {
  IpmiRequest request = commandRequest(GET_DEVICE_ID);
  traceRequest("\n\tCommand Data being sent to BMC is ", request, ",", false);
  return sendCommand(GET_DEVICE_ID, &request, response);
}

int sendGetSystemGuid(IpmiResponse* response) {
  IpmiRequest request = commandRequest(GET_SYSTEM_GUID);
  traceRequest("\n\tCommand Data being Sent to BMC is ,", request, ",", false);
  return sendCommand(GET_SYSTEM_GUID, &request, response);
}

// Sends group extension ID, offset and count, and asks requireDataBytes for the two header bytes
// plus tagBytesRead before using the response. On a refusal only the completion code is copied;
// the other fields of chunk keep their values.
int sendGetAssetTag(AssetTagChunk* chunk, uint8_t offset, uint8_t count, uint8_t tagBytesRead) {
  IpmiRequest request = commandRequest(GET_ASSET_TAG, {DCMI_GROUP_EXTENSION_ID, offset, count});
  Logger(LOG_LEVEL_TRACE) << "\n\tIssuing <Get Asset Tag> Command to BMC to read 16 bytes at a time.";

  IpmiResponse response;
  int status = requireDataBytes(sendCommand(GET_ASSET_TAG, &request, &response), response,
                                ASSET_TAG_FIRST_TAG_BYTE + tagBytesRead);
  if (status != 0) return status;

  chunk->compCode = response.compCode;
  if (response.compCode != 0) return 0;

  chunk->groupExtensionId = response.data[ASSET_TAG_GROUP_EXTENSION];
  chunk->totalLength = response.data[ASSET_TAG_TOTAL_LENGTH];
  // Tag bytes are what follows the two header bytes, capped at 16: 18 data bytes give 16, 10 give
  // 8.
  uint8_t carried = static_cast<uint8_t>(response.dataLength - ASSET_TAG_FIRST_TAG_BYTE);
  chunk->tagByteCount = carried > ASSET_TAG_CHUNK_MAX ? uint8_t(ASSET_TAG_CHUNK_MAX) : carried;
  // Positions a short response did not carry read as zero, not as an earlier chunk's bytes.
  std::memset(chunk->tagBytes, 0, sizeof chunk->tagBytes);
  std::memcpy(chunk->tagBytes, response.data + ASSET_TAG_FIRST_TAG_BYTE, chunk->tagByteCount);
  return 0;
}

void testGetDeviceId(int& result) {
  IpmiResponse response;
  std::memset(&response, 0, sizeof response);
  // On failure responseFailed has already handled the report and result; TEST_PASS is written only
  // after the revision bytes are printed.
  if (responseFailed(sendGetDeviceId(&response), response, DEVICE_ID_TEXTS, result)) return;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReceived valid completion code for Get Device ID from UUT.";
  dumpResponse("Get Device ID command Response Data:", response);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tManagement Controller Firmware Major Revision  :\t" << std::hex << std::showbase
                            << unsigned(response.data[DEVICE_ID_FIRMWARE_MAJOR]);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tManagement Controller Firmware Minor Revision  :\t" << std::hex << std::showbase
                            << unsigned(response.data[DEVICE_ID_FIRMWARE_MINOR]);
  result = TEST_PASS;
}

void testGetSystemGuid(ConformanceResults& results) {
  // Refers straight to the GUID row, so responseFailed records a failure there as well.
  TestResult& result = results[ROW_SYSTEM_GUID];
  IpmiResponse response;
  std::memset(&response, 0, sizeof response);
  if (responseFailed(sendGetSystemGuid(&response), response, SYSTEM_GUID_TEXTS, result)) return;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReceived valid completion code for Get Device GUID from UUT.";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tGet Device GUID is returning (Hex Values): " << "\n";
  // Byte 0 alone carries the 0x prefix; the other fifteen follow in one logger in hex with no
  // prefix or separator, so a byte 0x05 prints as 5.
  Logger(LOG_LEVEL_SUMMARY) << "\t" << std::hex << std::showbase << unsigned(response.data[0]);
  {
    Logger rest(LOG_LEVEL_SUMMARY);
    rest << std::hex;
    for (uint32_t i = 1; i < SYSTEM_GUID_LENGTH; ++i) rest << unsigned(response.data[i]);
  }
  result = TEST_PASS;
}

// Reads the length with a one-byte request, checks the group extension, then reads the tag in
// chunks of at most 16 bytes at rising offsets. Example: length 40 gives reads of 16, 16 and 8
// bytes at offsets 0, 16 and 32. A length above 64 is cut to 64, and a length of 0 reads nothing
// and passes.
TestResult testAssetTag() {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tAsset Tag Command is supported with this Platform. Continuing with Test.";
  Logger(LOG_LEVEL_DETAILS) << "\n\tIssuing GetAssetTag command for getting the Length";

  AssetTagChunk chunk = {};
  // Only the group extension and the length are read of this answer, not its tag byte.
  int status = sendGetAssetTag(&chunk, 0, 1);
  if (status == E_LENGTH_NOT_COMPLIANT) {
    Logger(LOG_LEVEL_ERROR) << ASSET_TAG_LENGTH_TEXT;
    return TEST_FAIL;
  }
  if (status != 0) return TEST_ABORTED;
  // Checked before the general refusal branch, so an unprogrammed tag is a pass rather than a
  // completion code.
  if (chunk.compCode == CC_DATA_NOT_PRESENT) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tAsset Tag not programmed in platform. Program AssetTag and retry";
    return TEST_PASS;
  }
  if (chunk.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code for Get Asset Tag Command from UUT.";
    reportCompletionCode(chunk.compCode, "Get Asset Tag: ");
    return chunk.compCode;
  }
  if (checkGroupExtensionId(chunk.groupExtensionId) != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tFAIL : The Group Ext ID returned for DCMI Discovery Command \n\t\tNOT Compliant "
                               "with DCMI Specification.";
    return TEST_FAIL;
  }

  unsigned tagLength = chunk.totalLength;
  if (tagLength > ASSET_TAG_TEXT_MAX) {
    Logger(LOG_LEVEL_ERROR) << "\n\tAsset Tag Length 0x" << std::hex << tagLength << " is greater than 64";
    Logger(LOG_LEVEL_ERROR) << "\n\tChecking only first 64 bytes of AssetTag";
    tagLength = ASSET_TAG_TEXT_MAX;
  } else {
    Logger(LOG_LEVEL_DETAILS) << "\n\tAsset Tag Data Length = 0x" << std::hex << tagLength;
  }

  char tagText[ASSET_TAG_TEXT_MAX + 1];
  std::memset(tagText, 0, sizeof tagText);
  unsigned offset = 0, bytesRead = 0, writePosition = 0;
  while (bytesRead < tagLength) {
    unsigned count = tagLength - bytesRead;
    if (count > ASSET_TAG_CHUNK_MAX) count = ASSET_TAG_CHUNK_MAX;
    // A chunk that brings fewer tag bytes than asked for is too short: nothing of it is printed or judged.
    status = sendGetAssetTag(&chunk, static_cast<uint8_t>(offset), static_cast<uint8_t>(count),
                             static_cast<uint8_t>(count));
    if (status == E_LENGTH_NOT_COMPLIANT) {
      Logger(LOG_LEVEL_ERROR) << ASSET_TAG_LENGTH_TEXT;
      return TEST_FAIL;
    }
    if (status != 0) return TEST_ABORTED;
    if (chunk.compCode != 0) {
      Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code while reading Asset Tag from UUT";
      Logger(LOG_LEVEL_TRACE) << " at offset " << offset << ", reading " << count << " bytes";
      reportCompletionCode(chunk.compCode, "Get Asset Tag: ");
      return TEST_FAIL;
    }
    // With tagLength at most 64, every chunk fits inside tagText.
    if (writePosition + count <= ASSET_TAG_TEXT_MAX && count > 0) {
      std::memcpy(tagText + writePosition, chunk.tagBytes, count);
    }
    writePosition += count;
    offset += count;
    bytesRead += count;
  }
  // writePosition ends equal to tagLength, at most 64, inside the 65-byte buffer.
  tagText[writePosition] = '\0';
  Logger(LOG_LEVEL_SUMMARY) << "\n\tAsset Tag Read is: " << tagText;

  // Only bit 7 is tested: a tag byte of 0x80 or above fails, while a zero byte passes even though
  // it cut the printed text short.
  for (unsigned i = 0; i < tagLength; ++i) {
    if (static_cast<unsigned char>(tagText[i]) >= 0x80) {
      Logger(LOG_LEVEL_SUMMARY) << "\n\tTest Failed :Asset Tag has invalid ASCII value.";
      return TEST_FAIL;
    }
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tAsset Tag is valid and has only ASCII characters.";
  return TEST_PASS;
}
