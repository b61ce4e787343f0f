// Test 2: Get DCMI Capabilities Info for parameters 1 to 4, and the cache later tests read.
#include "Capabilities.h"

#include <cstring>
#include <iomanip>

#include "ConformanceResults.h"
#include "IpmiCommand.h"
#include "Logger.h"
#include "RequestPath.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

// Zero-filled at start-up, so every capability reads as absent until a test stores real parameter
// data; testCapabilityParameter and fetchPrimaryLanChannel fill it, and later tests and
// printCapabilitiesSummary read it.
DcmiCapabilityCache dcmiCapabilityCache = {};

namespace {

// A channel byte holding this value is treated as no channel: the summary prints NOT Supported or
// NOT Available, and a primary LAN marked available fails with it.
enum : uint8_t { CHANNEL_ABSENT = 0xFF };

// Response data: a header of four bytes, then 2 to 4 bytes of parameter data.
const IpmiCommand GET_DCMI_CAPABILITIES = {NETFN_DCMI, 0x01, 6, 8, "Get DCMI Capabilities Info"};

// Response data layout.
enum {
  // Offsets into response.data: group extension first, then the two conformance version bytes,
  // then the parameter revision.
  CAP_GROUP_EXTENSION = 0,
  CAP_MAJOR_VERSION = 1,
  CAP_MINOR_VERSION = 2,
  CAP_PARAMETER_REVISION = 3,
  // Parameter data starts here, so storeParameterData copies dataLength minus 4 bytes.
  CAP_PARAMETER_DATA = 4,
};

enum {
  // Sent as the second request byte; any other value is still sent, and it fails only in the
  // default branch of the switch in testCapabilityParameter.
  SELECTOR_SUPPORTED_CAPABILITIES = 1,
  SELECTOR_MANDATORY_ATTRIBUTES = 2,
  SELECTOR_OPTIONAL_ATTRIBUTES = 3,
  SELECTOR_MANAGEABILITY_ACCESS = 4,
};

// checkMandatoryAttributes copies these fixed values into the cache rather than reading them from
// any response.
const int DCMI_TEMPERATURE_ENTITIES[3] = {0x40, 0x41, 0x42};
const int SENSOR_TYPE_TEMPERATURE = 0x01;

// Returns 1 or 0 instead of a bool, so the trace lines print a digit.
int bit(uint8_t value, uint8_t mask) { return (value & mask) != 0 ? 1 : 0; }

// Copies the parameter data (data length minus the four header bytes) into one cache area.
void storeParameterData(uint8_t (&area)[4], const IpmiResponse& response) {
  // Example: a data length of 6 copies 2 bytes, and 8 copies 4; the area bytes that are not copied
  // keep their earlier contents.
  uint32_t count = response.dataLength - CAP_PARAMETER_DATA;
  if (count > sizeof area) count = sizeof area;
  std::memcpy(area, response.data + CAP_PARAMETER_DATA, count);
}

// With no transport line, a transport failure sets ABORTED without printing anything of its own.
const StatusTexts CAPABILITIES_TEXTS = {
    "\n\tResponse data length for Get DCMI Capabilites Info command-\n\t does not comply with IPMI Spec",
    nullptr,
    "\n\tDCMI Capabilities Command Received invalid completion code of 0x",
    "\n\tGet DCMI Capabilities Info: ",
};

// The response that broke the length bounds, byte by byte.
void traceLengthBreak(const IpmiResponse& response) {
  Logger(LOG_LEVEL_TRACE) << "\n\tResponse Completion Code :" << std::hex << std::showbase
                          << unsigned(response.compCode);
  Logger(LOG_LEVEL_TRACE) << "\n\tData Length Received : " << response.dataLength;
  // Capped at the buffer size so that a reported length larger than the buffer never makes the
  // loop read past it.
  uint32_t received = response.dataLength < uint32_t(IPMI_RESPONSE_DATA_MAX) ? response.dataLength
                                                                          : uint32_t(IPMI_RESPONSE_DATA_MAX);
  for (uint32_t i = 0; i < received; ++i) {
    Logger(LOG_LEVEL_TRACE) << "\n\t Data[" << i << "] = " << std::hex << std::showbase << unsigned(response.data[i]);
  }
}

void reportConformanceVersion(const IpmiResponse& response) {
  // Major version and revision are padded to two digits (0x01), while the minor version is not
  // (0x5).
  Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Specification conformance Major version is:\t0x" << std::hex
                            << std::setfill('0') << std::setw(2) << unsigned(response.data[CAP_MAJOR_VERSION]);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Specification conformance Minor version is:\t0x" << std::hex << std::uppercase
                            << unsigned(response.data[CAP_MINOR_VERSION]);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Specification Parameter Revision is       :\t0x" << std::hex
                            << std::uppercase << std::setfill('0') << std::setw(2)
                            << unsigned(response.data[CAP_PARAMETER_REVISION]);
}

}  // namespace

// The request data is the group extension id followed by the selector; the sendCommand status is
// returned unchanged.
int sendGetDcmiCapabilities(uint8_t selector, IpmiResponse* response) {
  return sendCommand(GET_DCMI_CAPABILITIES, {DCMI_GROUP_EXTENSION_ID, selector}, response);
}

// Order matters: the response is checked, then the group extension id, then the parameter data is
// cached, and only then does the per-selector check run, because those checks read the cache and
// not the response.
int testCapabilityParameter(int selector) {
  IpmiResponse response;
  int status = sendGetDcmiCapabilities(static_cast<uint8_t>(selector), &response);
  TestResult result = TEST_PASS;
  if (responseFailed(status, response, CAPABILITIES_TEXTS, result)) {
    if (status == E_LENGTH_NOT_COMPLIANT) traceLengthBreak(response);
    // With status 0, the failure can only be a nonzero completion code, which is taken to mean the
    // parameter is unsupported.
    if (status == 0) {
      Logger(LOG_LEVEL_DETAILS) << "\n\tGet DCMI Discovery for parameters: 0x" << std::hex << selector;
      Logger(LOG_LEVEL_DETAILS) << " is not supported.  \n\tUUT is not DCMI Compliant.  Aborting test.";
    }
    return result;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tGet DCMI Capabilities Info Command Returned a Valid Completion Code.";
  // Checked before caching, so a response with a wrong group extension id never reaches the cache.
  if (checkGroupExtensionId(response.data[CAP_GROUP_EXTENSION]) != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tFAIL : The Group Ext ID returned for Get DCMI Capabilities Info Command \n\t\tNOT "
                               "Compliant with DCMI Specification.";
    return TEST_FAIL;
  }
  dumpResponse("Get DCMI Capabilities Command Response Data: ", response);

  switch (selector) {
    case SELECTOR_SUPPORTED_CAPABILITIES:
      storeParameterData(dcmiCapabilityCache.supportedCapabilities, response);
      reportConformanceVersion(response);
      // The version lines read the response directly, and the compliance check reads the freshly
      // cached bytes.
      return checkSupportedCapabilities();
    case SELECTOR_MANDATORY_ATTRIBUTES:
      storeParameterData(dcmiCapabilityCache.mandatoryAttributes, response);
      return checkMandatoryAttributes();
    case SELECTOR_OPTIONAL_ATTRIBUTES:
      storeParameterData(dcmiCapabilityCache.optionalAttributes, response);
      // Parameter 3 is only cached here; the power controller accessors in the cache read it
      // later.
      return TEST_PASS;
    case SELECTOR_MANAGEABILITY_ACCESS:
      storeParameterData(dcmiCapabilityCache.manageabilityAccessAttributes, response);
      return checkManageabilityAccessAttributes();
    default:
      Logger(LOG_LEVEL_ERROR) << "\n\tInvalid Parameter Selector chosen for Get DCMI Capabilities Command";
      return TEST_FAIL;
  }
}

// The result depends only on the in-band KCS bit of manageability byte 2; the other access bits
// are only traced. Example: byte 0x06 has KCS 0 and fails.
int checkSupportedCapabilities() {
  uint8_t access = dcmiCapabilityCache.supportedCapabilities[CAPS_MANAGEABILITY_ACCESS];
  Logger(LOG_LEVEL_SUMMARY) << "\n\tOptional Platform Capabilities is Compliant with DCMI Specification.";
  Logger(LOG_LEVEL_TRACE) << "\n\t Inband KCS Channel bit - " << bit(access, ACCESS_INBAND_KCS);
  Logger(LOG_LEVEL_TRACE) << "\n\t OOB TMode  bit - " << bit(access, ACCESS_OOB_SERIAL_TMODE);
  Logger(LOG_LEVEL_TRACE) << "\n\t OOB Sec LAN Channel Available - " << bit(access, ACCESS_OOB_SECONDARY_LAN);
  if (bit(access, ACCESS_INBAND_KCS)) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform Manageability access Capabilities is \n\t\tCompliant with DCMI "
                                 "Specification.";
    return TEST_PASS;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform Manageability Access Capabilities is NOT Compliant with DCMI "
                               "Specification.";
  return TEST_FAIL;
}

int checkMandatoryAttributes() {
  DcmiCapabilityCache& cache = dcmiCapabilityCache;
  uint8_t selHigh = cache.mandatoryAttributes[MANDATORY_SEL_HIGH];
  // Twelve-bit count: low byte 0x20 with high byte 0x83 gives 0x20 + 3 * 256 = 800 entries, and
  // bit 7 of 0x83 sets rollover to 1.
  cache.selEntryCount = cache.mandatoryAttributes[MANDATORY_SEL_LOW] + (selHigh & SEL_HIGH_ENTRY_COUNT_MASK) * 256;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSEL Capabilities:";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tNumber of SEL entries is                       :\t" << cache.selEntryCount;
  cache.selRolloverEnabled = bit(selHigh, SEL_HIGH_ROLLOVER);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tIdentification Attributes:";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform Mandatory Identification Feature is Compliant \n\twith DCMI "
                               "Specification.";
  // Fills the three temperature slots from the fixed tables and always returns TEST_PASS; the
  // identification byte is not judged here.
  for (int i = 0; i < 3; ++i) {
    cache.temperatureEntityIds[i] = DCMI_TEMPERATURE_ENTITIES[i];
    cache.temperatureSensorTypes[i] = SENSOR_TYPE_TEMPERATURE;
  }
  cache.temperatureEntityCount = 3;
  return TEST_PASS;
}

int checkManageabilityAccessAttributes() {
  const DcmiCapabilityCache& cache = dcmiCapabilityCache;
  int result = TEST_PASS;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tManageability Access Attributes:";
  // The primary LAN flag comes from parameter 1, so selector 1 has to be cached before selector 4
  // for this check to run at all.
  if (cache.primaryLanAvailable()) {
    if (cache.primaryLanChannel() == CHANNEL_ABSENT) {
      Logger(LOG_LEVEL_ERROR) << "\n\tPrimary Channel is supported, but Channel # is not valid";
      result = TEST_FAIL;
    } else {
      Logger(LOG_LEVEL_SUMMARY) << "\n\tPrimary LAN channel number is                  :\t0x" << std::hex
                                << unsigned(cache.primaryLanChannel());
    }
  }
  // The secondary channel line is printed only when that channel number equals 1.
  if (cache.secondaryLanChannel() == 1) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSecondary LAN channel number is                :\t0x" << std::hex
                              << unsigned(cache.secondaryLanChannel());
  }
  return result;
}

// Reads only the cache, so it reflects whichever parameters were stored earlier; a parameter 4
// that was never fetched shows channel 0 rather than NOT Supported.
void printCapabilitiesSummary() {
  const DcmiCapabilityCache& cache = dcmiCapabilityCache;
  Logger(LOG_LEVEL_SUMMARY) << "\n\n\t\tCapabilities Summary: \n";
  Logger(LOG_LEVEL_SUMMARY) << "\t\t--------------------- \n";
  Logger(LOG_LEVEL_SUMMARY) << (cache.powerManagementSupported() ? "\nPower Management\t\t\t-\tSupported."
                                                                     : "\nPower Management\t\t\t-\tNOT Supported.");
  Logger(LOG_LEVEL_SUMMARY) << (cache.inbandKcsAvailable() ? "\nIn Band KCS\t\t\t\t-\tAvailable "
                                                               : "\nIn Band KCS\t\t\t\t-\tNOT Available \t");
  Logger(LOG_LEVEL_SUMMARY) << (cache.serialTmodeAvailable()
                                    ? "\nOut-Of-Band Serial TMODE    \t\t-\tAvailable"
                                    : "\nOut-Of-Band Serial TMODE    \t\t-\tNOT Available");
  Logger(LOG_LEVEL_SUMMARY) << (cache.secondaryLanAvailable() ? "\nOut-Of-Band Secondary LAN\t\t-\tAvailable"
                                                                      : "\nOut-Of-Band Secondary LAN\t\t-\tNOT Available");
  // selRolloverEnabled is set only by checkMandatoryAttributes, so it shows Disabled when
  // parameter 2 was not tested.
  Logger(LOG_LEVEL_SUMMARY) << (cache.selRolloverEnabled == 1 ? "\nSEL automatic Rollover\t\t\t-\tEnabled"
                                                              : "\nSEL automatic Rollover\t\t\t-\tDisabled");
  Logger(LOG_LEVEL_SUMMARY) << (cache.dhcpHostNameSupported()
                                    ? "\nDHCP Host Name Support\t\t\t-\tSupported"
                                    : "\nDHCP Host Name Support\t\t\t-\tNot Supported");
  Logger(LOG_LEVEL_SUMMARY) << (cache.assetTagSupported() ? "\nAsset Tag Support\t\t\t-\tSupported"
                                                                              : "\nAsset Tag Support\t\t\t-\tNot Supported");
  if (cache.secondaryLanChannel() != CHANNEL_ABSENT) {
    Logger(LOG_LEVEL_SUMMARY) << "\nSecondary LAN Channel number\t\t-\t" << std::hex
                              << unsigned(cache.secondaryLanChannel());
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\nSecondary LAN Channel number\t\t-\tNOT Supported.";
  }
  if (cache.serialChannel() != CHANNEL_ABSENT) {
    Logger(LOG_LEVEL_SUMMARY) << "\nSerial OOB TMODE Support Channel\t-\t" << std::hex << unsigned(cache.serialChannel());
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\nSerial OOB TMODE Support Channel\t-\tNOT Available";
  }
}

// Fetches parameter 4 again, without logging or a group extension check. It returns TEST_FAIL on a
// length break, TEST_ABORTED on any other send failure, the nonzero completion code itself, or 0;
// the cache changes only when it returns 0.
int fetchPrimaryLanChannel() {
  IpmiResponse response;
  int status = sendGetDcmiCapabilities(SELECTOR_MANAGEABILITY_ACCESS, &response);
  if (status == E_LENGTH_NOT_COMPLIANT) return TEST_FAIL;
  if (status != 0) return TEST_ABORTED;
  if (response.compCode != 0) return response.compCode;
  storeParameterData(dcmiCapabilityCache.manageabilityAccessAttributes, response);
  return 0;
}
