/*
 * Finds which of the nine known cipher suites the controller lists for its primary LAN channel,
 * then reconnects once with each of them and probes every connection with Get Device ID.
 * discoverCipherSuites pages through Get Channel Cipher Suites and feeds every page into one
 * CipherSuiteRecordScan, so a record split over two pages is still read; the matches go into the
 * global supportedCipherSuites. runCipherSuiteValidation makes the first connection with suite 0,
 * runs discovery and then the per-suite loop, which reads that global. When the primary channel
 * cannot be fetched, discovery is skipped and the loop runs over whatever supportedCipherSuites
 * already held.
 */
#include "CipherSuites.h"

#include <cstring>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include "AppConsole.h"
#include "Capabilities.h"
#include "ConformanceResults.h"
#include "Identity.h"
#include "IpmiCommand.h"
#include "Logger.h"
#include "RequestPath.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

const int knownCipherSuites[KNOWN_CIPHER_SUITE_COUNT] = {0, 1, 2, 3, 6, 7, 8, 11, 12};

// Zero-initialized, so count is 0 until storeSupportedSuites runs.
SupportedCipherSuites supportedCipherSuites = {};

namespace {

enum : uint8_t {
  PAYLOAD_TYPE_IPMI = 0x00,
  // Combined with the list index 0 to 0x3F in the index byte; page 2, for example, is sent as
  // 0x82.
  LIST_BY_CIPHER_SUITE = 0x80,
  STANDARD_RECORD_START = 0xC0,
  OEM_RECORD_START = 0xC1,
};

// Response data: the channel, then up to 16 bytes of cipher suite records.
const uint32_t cipherSuiteDataMax = 17;
const IpmiCommand GET_CHANNEL_CIPHER_SUITES = {NETFN_APP, 0x54, 1, cipherSuiteDataMax, "Get Channel Cipher Suites"};
// Pages run from 0 to 0x3F, so discovery sends at most 64 requests.
const uint8_t lastListIndex = 0x3F;
// Cap on collected IDs; scan trims any excess at the end of each page.
const size_t foundIdsMax = 255;

const char* const unsupportedCommandText =
    "\n\tUnable to obtain Supported Ciphersuites as Platform -\n\tdoes not support Get Channel CipherSuites Command";

// Collects the IDs of the records that the responses carry, across response boundaries.
class CipherSuiteRecordScan {
 public:
  // Starts at 1 to skip the channel byte and takes the byte after each record-start marker as an
  // ID, so C0 03 yields ID 0x03 and scanning resumes after it. A marker in the last byte sets
  // idPending, and the next page's first byte after its channel becomes the ID. Every byte not
  // taken as an ID, including those that follow one, is tested as a possible marker.
  void scan(const uint8_t* data, uint32_t length) {
    for (uint32_t p = 1; p < length && !full(); ++p) {
      if (idPending) {
        found.push_back(data[p]);
        idPending = false;
        if (++p >= length) break;
      }
      if (data[p] != STANDARD_RECORD_START && data[p] != OEM_RECORD_START) continue;
      if (p == length - 1) {
        idPending = true;
      } else {
        found.push_back(data[p + 1]);
        ++p;
      }
    }
    // Two IDs can be pushed between the full() checks at the loop head, so the list can pass 255
    // and is cut back here.
    if (found.size() > foundIdsMax) found.resize(foundIdsMax);
  }
  bool full() const { return found.size() >= foundIdsMax; }
  bool contains(int id) const {
    for (uint8_t value : found) {
      if (value == id) return true;
    }
    return false;
  }

 private:
  std::vector<uint8_t> found;
  bool idPending = false;
};

void logLengthMismatch(const IpmiResponse& response) {
  Logger(LOG_LEVEL_ERROR) << unsupportedCommandText;
  Logger(LOG_LEVEL_TRACE) << "\n\tData Length mismatch, Response Completion Code :" << prefixedHex(response.compCode);
  Logger(LOG_LEVEL_TRACE) << "\n\tData Length Received : " << response.dataLength;
  // Dumps no more bytes than the response buffer holds, whatever dataLength claims.
  for (uint32_t i = 0; i < response.dataLength && i < IPMI_RESPONSE_DATA_MAX; ++i) {
    Logger(LOG_LEVEL_TRACE) << "\n\t Data[" << i << "] = " << static_cast<unsigned>(response.data[i]);
  }
}

void storeSupportedSuites(const CipherSuiteRecordScan& records) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tThe DCMI spec compliant CipherSuites supported in the platform : ";
  // Rebuilt from scratch on each discovery in the order of knownCipherSuites, so at most nine IDs
  // go into ids.
  supportedCipherSuites.count = 0;
  for (int id : knownCipherSuites) {
    if (!records.contains(id)) continue;
    Logger(LOG_LEVEL_SUMMARY) << "\n\t\tCipher - " << prefixedHex(static_cast<unsigned>(id));
    supportedCipherSuites.ids[supportedCipherSuites.count++] = static_cast<uint8_t>(id);
  }
  if (supportedCipherSuites.count == KNOWN_CIPHER_SUITE_COUNT) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tThe Platform supports all the " << KNOWN_CIPHER_SUITE_COUNT
                              << " Ciphersuites as per DCMI 1.0 spec";
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tThe Platform supports only " << supportedCipherSuites.count << "of the \n\t"
                              << KNOWN_CIPHER_SUITE_COUNT << "Ciphersuites supported in DCMI 1.0 spec";
  }
}

enum CipherResult { CIPHER_PASS = 0, CIPHER_FAIL = 1, CIPHER_SKIPPED = 2, CIPHER_ABORTED = -1 };

// CIPHER_ABORTED and any unlisted value print as ABORTED.
const char* cipherVerdict(int result) {
  switch (result) {
    case CIPHER_PASS: return " PASS \n";
    case CIPHER_FAIL: return " FAIL \n";
    case CIPHER_SKIPPED: return " SKIPPED \n";
    default: return " ABORTED \n";
  }
}

// One connection with one suite, probed with Get Device ID.
int validateCipherSuite(UserConfig* configuration, int id, int* lastConnectStatus) {
  // The suite is handed to the RMCP+ plug-in as decimal text and the configuration re-applied
  // before connecting, so this connection is made with that suite.
  setCipherSuiteOption(configuration, std::to_string(id).c_str());
  applyPluginConfiguration("RMCPP", configuration, currentTransport);
  *lastConnectStatus = currentTransport->Dcmi_Connect();
  // A failed connect is not followed by Dcmi_Disconnect; *lastConnectStatus keeps the failure.
  if (*lastConnectStatus != 0) {
    Logger(LOG_LEVEL_SUMMARY) << "\nFailed to connect to Cipher - " << id;
    return CIPHER_ABORTED;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\nConnected to Cipher - " << id << " Successfuly";
  Logger(LOG_LEVEL_SUMMARY) << "\nIssuing Get Device ID command ....";
  // Preset to TEST_SKIPPED, so if testGetDeviceId leaves it unchanged the suite counts as
  // CIPHER_FAIL.
  int deviceIdResult = TEST_SKIPPED;
  testGetDeviceId(deviceIdResult);
  int result = CIPHER_FAIL;
  if (deviceIdResult == TEST_PASS) {
    result = CIPHER_PASS;
    Logger(LOG_LEVEL_SUMMARY) << "\n Get Device ID issued successfully for Cipher - " << id << "\n";
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\n Get Device ID Failed for Cipher - " << id << "\n";
  }
  currentTransport->Dcmi_Disconnect();
  return result;
}

}  // namespace

int sendGetChannelCipherSuites(uint8_t channel, uint8_t indexByte, IpmiResponse* response) {
  // Request data: the channel, payload type IPMI, then the index byte.
  return sendCommand(GET_CHANNEL_CIPHER_SUITES, {channel, PAYLOAD_TYPE_IPMI, indexByte}, response);
}

void discoverCipherSuites() {
  CipherSuiteRecordScan records;
  // Stops after a page shorter than the 17-byte maximum, once 255 IDs are held, on a transport
  // error, or after index 0x3F; whatever was collected is stored in every case.
  for (uint8_t index = 0; index <= lastListIndex; ++index) {
    IpmiResponse response;
    int status = sendGetChannelCipherSuites(dcmiCapabilityCache.primaryLanChannel(),
                                            static_cast<uint8_t>(LIST_BY_CIPHER_SUITE + index), &response);
    uint32_t dataLength = response.dataLength;
    // A length mismatch is logged and treated as an empty page, which ends the loop at the length
    // test below.
    if (status == E_LENGTH_NOT_COMPLIANT) {
      logLengthMismatch(response);
      dataLength = 0;
    } else if (status != 0) {
      Logger(LOG_LEVEL_ERROR) << "\n\tUnable to obtain CipherSuite information, Transport Error occured";
      break;
    }
    // A refusal also empties the page, so the first refused page ends discovery.
    if (response.compCode != 0) {
      Logger(LOG_LEVEL_ERROR) << unsupportedCommandText;
      Logger(LOG_LEVEL_TRACE) << "\n\tCommand failed with Response Completion Code :" << prefixedHex(response.compCode);
      dataLength = 0;
    } else {
      if (index == 0) Logger(LOG_LEVEL_TRACE) << "\n\tGet Channel CipherSuites Command Returned a Valid Completion Code.";
      records.scan(response.data, dataLength);
    }
    if (dataLength != cipherSuiteDataMax || records.full()) break;
  }
  storeSupportedSuites(records);
}

void reportRmcppConnectFailure() {
  Logger(LOG_LEVEL_TRACE) << "\n\tABORT: RMCP+ connect returned an error\n";
  Logger(LOG_LEVEL_ERROR) << "\nERROR: Unable to establish RMCP+ connection to UUT";
  Logger(LOG_LEVEL_ERROR) << "\n(1) Check following and re-run the Test Suite";
  Logger(LOG_LEVEL_ERROR) << "\n\t -Verify Account with Username exists in Manageability Controller in UUT ";
  Logger(LOG_LEVEL_ERROR) << "\n\t -Verify Password ";
  Logger(LOG_LEVEL_ERROR) << "\n\t -Check  targetIP/username in UserConf.cfg ";
  Logger(LOG_LEVEL_ERROR) << "\n\t -Verify CipherSuite supported on UUT \n";
}

int runCipherSuiteValidation(UserConfig* configuration) {
  // Returns before any connection when no transport plug-in is selected.
  if (currentTransport == nullptr) return E_NOT_CONFIGURED;
  const int connectFailureExitCode = -1;

  Logger(LOG_LEVEL_SUMMARY) << "\nConnect with Cipher-0 to obtain list of Ciphers supported \n";
  int lastConnectStatus = currentTransport->Dcmi_Connect();
  if (lastConnectStatus != 0) {
    reportRmcppConnectFailure();
    pressAnyKey();
    return connectFailureExitCode;
  }
  // Discovery runs at user privilege out of band, the 0 being the inBand flag.
  setSessionPrivilegeLevel(PRIVILEGE_USER, 0);
  if (fetchPrimaryLanChannel() != 0) {
    Logger(LOG_LEVEL_ERROR) << "\nCannot proceed, 'Get DCMI Capability Info' failed";
    Logger(LOG_LEVEL_ERROR) << "\nUnable to obtain primary channel info. Aborting Test";
  } else {
    discoverCipherSuites();
  }

  // The first connect of the loop replaces the connection made with suite 0.
  Logger(LOG_LEVEL_SUMMARY) << "\n\n\tTesting each Cipher in a Loop \n";
  // supportedCipherSuites.count never exceeds nine, so this array holds one verdict for each
  // tested suite.
  int results[KNOWN_CIPHER_SUITE_COUNT];
  for (int i = 0; i < supportedCipherSuites.count; ++i) {
    results[i] = validateCipherSuite(configuration, supportedCipherSuites.ids[i], &lastConnectStatus);
  }
  // With no suite to test, the connection made with suite 0 is the last one.
  if (supportedCipherSuites.count == 0) currentTransport->Dcmi_Disconnect();

  Logger(LOG_LEVEL_SUMMARY) << "\n\n\tCipher Test Result\n";
  Logger(LOG_LEVEL_SUMMARY) << "\t------------------\n";
  for (int i = 0; i < supportedCipherSuites.count; ++i) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tCipher " << static_cast<int>(supportedCipherSuites.ids[i]) << " -";
    Logger(LOG_LEVEL_SUMMARY) << cipherVerdict(results[i]);
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n";
  // The status of the final suite's connect, or 0 from the suite-0 connection when no suite was
  // tested.
  return lastConnectStatus;
}
