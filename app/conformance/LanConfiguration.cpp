// The MAC address print, Test 9 (VLAN) and Tests 13.1 to 13.5: LAN configuration parameters,
// channel access and the session table.
#include "LanConfiguration.h"

#include <iomanip>
#include <ios>

#include "IpmiCommand.h"
#include "IpmiRequests.h"
#include "Logger.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

// Command codes: Get LAN Configuration Parameters is sent under the transport network function,
// and the other two under the application network function, as the IpmiCommand constants below
// show.
enum : uint8_t {
  CMD_GET_LAN_CONFIGURATION = 0x02,
  CMD_GET_SESSION_INFO = 0x3D,
  CMD_GET_CHANNEL_ACCESS = 0x41,
};

const IpmiCommand GET_LAN_CONFIGURATION = {NETFN_TRANSPORT, CMD_GET_LAN_CONFIGURATION, 0, 10,
                                           "Get LAN Configuration Parameters"};
const IpmiCommand GET_CHANNEL_ACCESS = {NETFN_APP, CMD_GET_CHANNEL_ACCESS, 0, 20, "Get Channel Access"};
const IpmiCommand GET_SESSION_INFO = {NETFN_APP, CMD_GET_SESSION_INFO, 0, 20, "Get Session Info"};

// Get LAN Configuration Parameters request: channel (bit 7 clear: the parameter itself),
// parameter, set and block selector.
enum : uint8_t { LAN_CHANNEL_MASK = 0x0F, LAN_SET_SELECTOR = 0, LAN_BLOCK_SELECTOR = 0 };

// Parameter selectors sent as the second request byte; the headings in testVlan print 20 and 21
// for the VLAN pair.
enum : uint8_t {
  LAN_PARAMETER_IP_SOURCE = 4,
  LAN_PARAMETER_MAC_ADDRESS = 5,
  LAN_PARAMETER_ARP_CONTROL = 10,
  LAN_PARAMETER_VLAN_ID = 20,
  LAN_PARAMETER_VLAN_PRIORITY = 21,
};

// The MAC print always reads channel 1: it runs before Test 2.4 has read the primary channel.
const uint8_t MAC_ADDRESS_CHANNEL = 1;

// Response data: the parameter revision, then the parameter data.
enum {
  // Indexes into response.data, where index 0 holds the parameter revision; LAN_DATA and
  // LAN_MAC_ADDRESS both name index 1 because the parameter data starts there.
  LAN_DATA = 1,               // first parameter byte
  LAN_MAC_ADDRESS = 1,        // six bytes
  LAN_VLAN_ID_HIGH = 2,       // VLAN ID bits 11-8 and the enable bit
  LAN_VLAN_PRIORITY = 1,
};
enum { MAC_ADDRESS_SIZE = 6 };
// IP_SOURCE_MASK keeps bits 3:0 of the IP source byte, and testIpSource accepts only the values 1
// and 2 from them.
enum : uint8_t {
  IP_SOURCE_MASK = 0x0F,
  IP_SOURCE_STATIC = 1,
  IP_SOURCE_DHCP = 2,
  ARP_GRATUITOUS_ENABLED = 0x01,  // BMC-generated ARP control: bit 0 gratuitous ARPs, bit 1 ARP responses
  ARP_RESPONSES_ENABLED = 0x02,
  VLAN_ENABLED = 0x80,
};

// Get Channel Access request: channel, then which settings (80h: the present volatile ones).
enum : uint8_t { CHANNEL_ACCESS_VOLATILE = 0x80 };
// Index of the access-mode byte in the Get Channel Access answer; its bits 1:0 must equal 2 for a
// pass.
enum { CHANNEL_ACCESS_MODE = 0 };
enum : uint8_t { ACCESS_MODE_MASK = 0x03, ACCESS_MODE_ALWAYS_AVAILABLE = 2 };

// Get Session Info request: session index 1, the first active session.
enum : uint8_t { SESSION_INDEX_FIRST_ACTIVE = 0x01 };
// Indexes into the Get Session Info answer; testSessionInfo asks for three data bytes so that
// index 2 exists.
enum { SESSION_INFO_POSSIBLE = 1, SESSION_INFO_ACTIVE = 2 };

// Each set gives the length-break line first and, last, the caption used when the command is
// refused; the two middle entries are left null in every set here.
const StatusTexts MAC_ADDRESS_TEXTS = {
    "\n\tResponse data length for Get MAC Address parameter of Get LAN Config command-\n\t does not comply with IPMI "
    "Spec",
    nullptr, nullptr, "Get LAN Config for parameter-5 MAC Address \n\t\t"};
const StatusTexts VLAN_ID_TEXTS = {
    "\n\tResponse data length for VLANID parameter of Get LAN Config command-\n\t does not comply with IPMI Spec",
    nullptr, nullptr, "Get LAN Config for parameter VLANID \n\t\t"};
const StatusTexts VLAN_PRIORITY_TEXTS = {
    "\n\tResponse data length for VLAN Priority parameter of Get LAN Config command-\n\t does not comply with IPMI "
    "Spec",
    nullptr, nullptr, "Get LAN Config for parameter VLAN Priority \n\t\t"};
const StatusTexts ARP_CONTROL_TEXTS = {
    "\n\tResponse data length for ARP Control parameter of Get LAN Config command-\n\t does not comply with IPMI Spec",
    nullptr, nullptr, "Get LAN Config for parameter- ARP Control \n\t\t"};
// The IP source test reports a refusal under the ARP-control caption.
const StatusTexts IP_SOURCE_TEXTS = {
    "\n\tResponse data length for IP source parameter of Get LAN Config command-\n\t does not comply with IPMI Spec",
    nullptr, nullptr, "Get LAN Config for parameter- ARP Control \n\t\t"};
const StatusTexts CHANNEL_ACCESS_TEXTS = {
    "\n\tResponse data length for Get Channel Access command-\n\t does not comply with IPMI Spec", nullptr, nullptr,
    "Get Channel Access command failed \n\t\t"};
const StatusTexts SESSION_INFO_TEXTS = {
    "\n\tResponse data length for Get Session Info command-\n\t does not comply with IPMI Spec", nullptr, nullptr,
    "Get Session Info command failed \n\t\t"};

// Reads one LAN parameter; false when the response is a compliant answer to judge, one that
// carries the data bytes up to the last one read.
bool lanParameterFailed(uint8_t channel, uint8_t parameter, int inBand, uint32_t lastByteRead,
                        const StatusTexts& texts, IpmiResponse& response, TestResult& result) {
  // The +1 turns the 0-based index of the last byte read into a byte count. For the MAC, index 6
  // means seven bytes: the revision plus six address bytes.
  int status = sendGetLanConfiguration(channel, parameter, inBand, &response);
  return responseFailed(requireDataBytes(status, response, lastByteRead + 1), response, texts, result);
}

// Two lower-case hexadecimal digits.
struct HexPair {
  uint8_t value;
};

std::ostream& operator<<(std::ostream& out, HexPair pair) {
  // unsigned() makes the byte print as a number rather than a character, and setw with setfill
  // gives a value of 5 as 05.
  return out << std::hex << std::nouppercase << std::setw(2) << std::setfill('0') << unsigned(pair.value);
}

// The first MAC byte: 0x-prefixed hex in a field at least two wide, zero-filled (00, 0x5, 0x1a).
struct FirstMacByte {
  uint8_t value;
};

std::ostream& operator<<(std::ostream& out, FirstMacByte first) {
  // Zero prints as 00; any other value prints with its 0x prefix and no padding, so 5 gives 0x5
  // and 26 gives 0x1a.
  if (first.value == 0) return out << "00";
  return out << "0x" << std::hex << std::nouppercase << unsigned(first.value);
}

// mac must point at six bytes; testMacAddress passes the answer from index 1, and only after the
// length check has passed.
void printMacAddress(const uint8_t* mac) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tMAC Address of Platform  (Hex) :\t" << FirstMacByte{mac[0]};
  Logger(LOG_LEVEL_SUMMARY) << HexPair{mac[1]};
  Logger(LOG_LEVEL_SUMMARY) << HexPair{mac[2]} << HexPair{mac[3]};
  Logger(LOG_LEVEL_SUMMARY) << HexPair{mac[4]} << HexPair{mac[5]};
}

// What Test 9 says about one of its two parameters.
struct VlanHalfTexts {
  const char* networkLine;
  const char* unsupportedLine;
  const char* supportedLine;
};

// An aborted result gets the network line. Every result other than TEST_PASS, TEST_FAIL included,
// is reported as the parameter being unsupported.
void reportVlanHalf(TestResult result, const VlanHalfTexts& texts) {
  if (result == TEST_ABORTED) {
    Logger(LOG_LEVEL_SUMMARY) << texts.networkLine;
  } else if (result != TEST_PASS) {
    Logger(LOG_LEVEL_SUMMARY) << texts.unsupportedLine;
  } else {
    Logger(LOG_LEVEL_SUMMARY) << texts.supportedLine;
  }
}

const VlanHalfTexts VLAN_ID_HALF = {
    "\n\t VLANID Test failed due to network issues, check transport and re-run test",
    "\n\tERROR : Platform does not support VLANID parameter",
    "\n\tPlatform supports VLANID parameter in Get LAN Configuration command."};
const VlanHalfTexts VLAN_PRIORITY_HALF = {
    "\n\t VLAN Priority Test failed due to network issues, check transport and re-run test",
    "\n\tERROR : Platform does not support VLAN Priority parameter",
    "\n\tPlatform supports VLAN priority parameter in \n\t\tSet/Get LAN Configuration command."};

// Tests 13.1 and 13.2 each judge one bit of the ARP control byte.
struct ArpBitVerdict {
  uint8_t bit;
  const char* setLine;
  TestResult setResult;
  const char* clearLine;
  TestResult clearResult;
};

// The two verdicts have opposite polarity: a set gratuitous bit fails, while a set response bit
// passes. A control byte of 0x02 therefore passes both tests, and 0x01 fails both.
const ArpBitVerdict GRATUITOUS_ARP_VERDICT = {
    ARP_GRATUITOUS_ENABLED, "\n\tGratuitous ARP is enabled in Platform, not compliant with DCMI spec", TEST_FAIL,
    "\n\tGratuitous ARP is disabled, Platform compliant with DCMI spec ", TEST_PASS};
const ArpBitVerdict ARP_RESPONSE_VERDICT = {
    ARP_RESPONSES_ENABLED, "\n\tBMC generated ARP response is enabled in Platform,\n\t\t compliant with DCMI spec",
    TEST_PASS, "\n\tBMC Generated ARP response is disabled,\n\t\t Platform not compliant with DCMI spec", TEST_FAIL};

// A refused or short answer returns the result that responseFailed chose. Otherwise only
// verdict.bit of data[1] decides, and the other bits are ignored.
TestResult judgeArpControlBit(uint8_t channel, int inBand, const ArpBitVerdict& verdict) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (lanParameterFailed(channel, LAN_PARAMETER_ARP_CONTROL, inBand, LAN_DATA, ARP_CONTROL_TEXTS, response, result))
    return result;
  bool set = (response.data[LAN_DATA] & verdict.bit) != 0;
  Logger(LOG_LEVEL_SUMMARY) << (set ? verdict.setLine : verdict.clearLine);
  return set ? verdict.setResult : verdict.clearResult;
}

}  // namespace

// The mask keeps the low four bits of channel, so bit 7 is never sent set; channel 0x81 goes out
// as 0x01. Operator privilege is set before each request.
int sendGetLanConfiguration(uint8_t channel, uint8_t parameter, int inBand, IpmiResponse* response) {
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  return sendCommand(GET_LAN_CONFIGURATION,
                     {uint8_t(channel & LAN_CHANNEL_MASK), parameter, LAN_SET_SELECTOR, LAN_BLOCK_SELECTOR}, response);
}

// User privilege is set for this read, and the second byte asks for the volatile settings.
int sendGetChannelAccess(uint8_t channel, int inBand, IpmiResponse* response) {
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  return sendCommand(GET_CHANNEL_ACCESS, {uint8_t(channel & LAN_CHANNEL_MASK), CHANNEL_ACCESS_VOLATILE}, response);
}

// No privilege level is set here, so the request runs at whatever level the last sender left in
// place.
int sendGetSessionInfo(IpmiResponse* response) {
  return sendCommand(GET_SESSION_INFO, {SESSION_INDEX_FIRST_ACTIVE}, response);
}

// Reads channel 1 whatever the primary channel is. A compliant read prints the address and always
// returns TEST_PASS.
TestResult testMacAddress(int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (lanParameterFailed(MAC_ADDRESS_CHANNEL, LAN_PARAMETER_MAC_ADDRESS, inBand,
                         LAN_MAC_ADDRESS + MAC_ADDRESS_SIZE - 1, MAC_ADDRESS_TEXTS, response, result))
    return result;
  printMacAddress(response.data + LAN_MAC_ADDRESS);
  return TEST_PASS;
}

// Only the enable bit of data[2] is looked at, and both states pass; the state is logged at
// details level only.
TestResult checkVlanId(uint8_t channel, int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (lanParameterFailed(channel, LAN_PARAMETER_VLAN_ID, inBand, LAN_VLAN_ID_HIGH, VLAN_ID_TEXTS, response, result))
    return result;
  if (response.data[LAN_VLAN_ID_HIGH] & VLAN_ENABLED) {
    Logger(LOG_LEVEL_DETAILS) << "\n\tVLAN is enabled in Platform";
  } else {
    Logger(LOG_LEVEL_DETAILS) << "\n\tVLAN is disabled in Platform";
  }
  return TEST_PASS;
}

// The priority byte is logged in hex and never judged, so any compliant answer passes.
TestResult checkVlanPriority(uint8_t channel, int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (lanParameterFailed(channel, LAN_PARAMETER_VLAN_PRIORITY, inBand, LAN_VLAN_PRIORITY, VLAN_PRIORITY_TEXTS,
                         response, result))
    return result;
  Logger(LOG_LEVEL_DETAILS) << "\n\tCurrent VLAN Priority is " << std::hex << unsigned(response.data[LAN_VLAN_PRIORITY]);
  return TEST_PASS;
}

// Both parameters are always read, even when the first fails. A pass needs both to pass; otherwise
// an abort in either outranks a failure, so a failed ID with an aborted priority gives
// TEST_ABORTED.
TestResult testVlan(uint8_t channel, int inBand) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tVerify support for the following parameters in the \n\t\tSet/Get LAN Configuration "
                               "Command:";
  Logger(LOG_LEVEL_SUMMARY) << "\n\n\t1. VLANID - Parameter 20";
  TestResult idResult = checkVlanId(channel, inBand);
  reportVlanHalf(idResult, VLAN_ID_HALF);
  Logger(LOG_LEVEL_SUMMARY) << "\n\n\t2. VLAN Priority - Parameter 21";
  TestResult priorityResult = checkVlanPriority(channel, inBand);
  reportVlanHalf(priorityResult, VLAN_PRIORITY_HALF);
  if (idResult == TEST_PASS && priorityResult == TEST_PASS) return TEST_PASS;
  if (idResult == TEST_ABORTED || priorityResult == TEST_ABORTED) return TEST_ABORTED;
  return TEST_FAIL;
}

TestResult testGratuitousArp(uint8_t channel, int inBand) {
  return judgeArpControlBit(channel, inBand, GRATUITOUS_ARP_VERDICT);
}

TestResult testArpResponse(uint8_t channel, int inBand) {
  return judgeArpControlBit(channel, inBand, ARP_RESPONSE_VERDICT);
}

// Only bits 3:0 count. A byte of 0x12 gives 2, DHCP, which passes; 0, 3 or any other value fails.
TestResult testIpSource(uint8_t channel, int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (lanParameterFailed(channel, LAN_PARAMETER_IP_SOURCE, inBand, LAN_DATA, IP_SOURCE_TEXTS, response, result))
    return result;
  switch (response.data[LAN_DATA] & IP_SOURCE_MASK) {
    case IP_SOURCE_STATIC:
      Logger(LOG_LEVEL_SUMMARY) << "\n\tBMC IP source is set to Static,\n\t\t compliant with DCMI spec";
      return TEST_PASS;
    case IP_SOURCE_DHCP:
      Logger(LOG_LEVEL_SUMMARY) << "\n\tBMC IP source is set to dynamic,\n\t\t compliant with DCMI spec";
      return TEST_PASS;
    default:
      Logger(LOG_LEVEL_SUMMARY) << "\n\tBMC IP Source is not compliant with DCMI spec";
      return TEST_FAIL;
  }
}

// One data byte is required. Mode 0x22 has bits 1:0 equal to 2 and passes; 0x23 gives 3 and fails.
TestResult testChannelAccess(uint8_t channel, int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  int status = requireDataBytes(sendGetChannelAccess(channel, inBand, &response), response, CHANNEL_ACCESS_MODE + 1);
  if (responseFailed(status, response, CHANNEL_ACCESS_TEXTS, result)) return result;
  if ((response.data[CHANNEL_ACCESS_MODE] & ACCESS_MODE_MASK) == ACCESS_MODE_ALWAYS_AVAILABLE) {
    Logger(LOG_LEVEL_SUMMARY) << "\nPrimary Channel Access mode is set to Always available, \n\t\t";
    Logger(LOG_LEVEL_SUMMARY) << "Compliant with DCMI Spec";
    return TEST_PASS;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\nPrimary Channel Access mode is NOT set to Always available, \n\t\t";
  Logger(LOG_LEVEL_SUMMARY) << " Not Compliant with DCMI Spec";
  return TEST_FAIL;
}

// Three bytes are required so that both counts exist. The counts are printed in decimal and never
// judged, so any compliant answer passes.
TestResult testSessionInfo() {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  int status = requireDataBytes(sendGetSessionInfo(&response), response, SESSION_INFO_ACTIVE + 1);
  if (responseFailed(status, response, SESSION_INFO_TEXTS, result)) return result;
  Logger(LOG_LEVEL_SUMMARY) << " Platform allows maximum sessions of " << std::dec
                            << unsigned(response.data[SESSION_INFO_POSSIBLE]) << "\n";
  Logger(LOG_LEVEL_SUMMARY) << "Currently " << std::dec << unsigned(response.data[SESSION_INFO_ACTIVE])
                            << " sessions established \n ";
  return TEST_PASS;
}
