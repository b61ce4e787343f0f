// Test 5: the system event log commands of the storage network function.
#include "Sel.h"

#include <initializer_list>
#include <iomanip>
#include <ios>

#include "AppConsole.h"
#include "IpmiCommand.h"
#include "Logger.h"
#include "RequestPath.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

const IpmiCommand GET_SEL_INFO = {NETFN_STORAGE, 0x40, 14, 14, "Get SEL Info"};
const IpmiCommand RESERVE_SEL = {NETFN_STORAGE, 0x42, 2, 2, "Reserve SEL"};
const IpmiCommand GET_SEL_ENTRY = {NETFN_STORAGE, 0x43, 2, SEL_ENTRY_ANSWER_LENGTH, "Get SEL Entry"};
const IpmiCommand CLEAR_SEL = {NETFN_STORAGE, 0x47, 1, 1, "Clear SEL"};

// Get SEL Info answer: SEL version, then the entry count.
enum { SEL_INFO_ENTRY_COUNT = 1 };
// Reserve SEL answer: the reservation ID, least significant byte first.
enum { RESERVATION_LOW = 0, RESERVATION_HIGH = 1 };
// Get SEL Entry request: whole record from offset 0.
enum : uint8_t { SEL_ENTRY_OFFSET = 0x00, SEL_ENTRY_BYTES_TO_READ = 0x10 };
// Clear SEL request: the confirmation 'C', 'L', 'R' after the reservation ID.
enum : uint8_t { CLEAR_CONFIRM_C = 0x43, CLEAR_CONFIRM_L = 0x4C, CLEAR_CONFIRM_R = 0x52 };
// Clear SEL answer: erasure progress.
enum { CLEAR_ERASURE_PROGRESS = 0 };
enum : uint8_t { ERASURE_COMPLETED = 0x01 };
// The completion code of a Clear SEL whose reservation the controller no longer holds.
enum : uint8_t { INVALID_RESERVATION_ID = 0xC5 };

// The count Test 5 has when Get SEL Info brought no answer with completion code 0.
enum { ENTRY_COUNT_UNKNOWN = -1 };

const char* const INVALID_CODE_CAPTION = "\n\tInvalid completion code of 0x";
const char* const NO_ENTRIES_WARNING = "\n\tWarning: There are no SEL entries, skipping the test";
const char* const RESERVE_FAILED_LINE = "\n\tReserve SEL failed, aborting test";
const char* const RESERVATION_RETAKEN_LINE =
    "\n\tClear SEL was sent again after its reply was lost; the erase may be done and the reservation "
    "cancelled, so the SEL is reserved anew.";

// What a sub-test writes about its answer: the failure texts, the line of completion code 0,
// and whether an invalid code is written with two digits.
struct SelTexts {
  StatusTexts status;
  const char* validLine;
  bool twoDigitCode;
};

const SelTexts GET_SEL_INFO_TEXTS = {{nullptr, nullptr, INVALID_CODE_CAPTION, "\nGet SEL Info: "},
                                     "\n\tGet SEL Info command issued to the UUT received valid completion code.",
                                     false};
const SelTexts RESERVE_SEL_TEXTS = {{nullptr, nullptr, nullptr, "Reserve SEL: "},
                                    "\n\tReceived valid completion code for Reserve SEL from UUT.", true};
const SelTexts GET_SEL_ENTRY_TEXTS = {{nullptr, nullptr, INVALID_CODE_CAPTION, "Get SEL Entry: "},
                                      "\n\tGet SEL Entry command issued to the UUT received valid completion code.",
                                      false};
const SelTexts CLEAR_SEL_TEXTS = {{nullptr, nullptr, INVALID_CODE_CAPTION, "Clear SEL: "},
                                  "\n\tClear SEL command issued to the UUT received valid completion code.", false};

// One field of a SEL record as printSelEntry shows it: bytes within the Get SEL Entry answer.
struct SelEntryField {
  const char* caption;
  unsigned offset;
  unsigned width;  // bytes, least significant first
};

const SelEntryField SEL_ENTRY_FIELDS[] = {
    {"\n\t\tRecord ID:\t 0x", 2, 2},      {"\n\t\tNext Record ID:\t 0x", 0, 2}, {"\n\t\tRecord Type:\t 0x", 4, 1},
    {"\n\t\tTimestamp:\t 0x", 5, 4},      {"\n\t\tGenerator ID:\t 0x", 9, 2},   {"\n\t\tEvent Msg Rev:\t 0x", 11, 1},
    {"\n\t\tSensor Type:\t 0x", 12, 1},   {"\n\t\tSensor Number:\t 0x", 13, 1}, {"\n\t\tEvent Type:\t 0x", 14, 1},
    {"\n\t\tEvent Data 1:\t 0x", 15, 1}, {"\n\t\tEvent Data 2:\t 0x", 16, 1}, {"\n\t\tEvent Data 3:\t 0x", 17, 1},
};

// Values in lower-case hexadecimal with the 0x prefix (zero as 0), separated by ",".
void traceValues(Logger& message, std::initializer_list<unsigned> values) {
  message << std::hex << std::showbase;
  const char* separator = "";
  for (unsigned value : values) {
    message << separator << value;
    separator = ",";
  }
}

// The common evaluation of every sub-test: true, with the valid line logged and result PASS,
// for a compliant answer with completion code 0; otherwise false, the result set and reported.
bool selAnswered(int status, const IpmiResponse& response, const SelTexts& texts, TestResult& result) {
  if (status == E_LENGTH_NOT_COMPLIANT) {
    result = reportLengthNonCompliance();
    return false;
  }
  if (status == 0 && response.compCode != 0 && texts.twoDigitCode)
    Logger(LOG_LEVEL_SUMMARY) << INVALID_CODE_CAPTION << std::hex << std::setw(2) << std::setfill('0')
                              << unsigned(response.compCode);
  if (responseFailed(status, response, texts.status, result)) return false;
  Logger(LOG_LEVEL_SUMMARY) << texts.validLine;
  result = TEST_PASS;
  return true;
}

unsigned littleEndian(const uint8_t* bytes, unsigned width) {
  unsigned value = 0;
  for (unsigned i = width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

TestResult testGetSelEntry(uint8_t reservationLow, uint8_t reservationHigh, uint16_t recordId) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  // The entry is printed whole: an answer without all 18 bytes is too short for it.
  int status = requireDataBytes(sendGetSelEntry(reservationLow, reservationHigh, recordId, &response), response,
                                SEL_ENTRY_ANSWER_LENGTH);
  if (selAnswered(status, response, GET_SEL_ENTRY_TEXTS, result)) printSelEntry(response.data);
  return result;
}

// Reserve SEL before a clear action; false (with the line) when the reservation failed.
bool reserveBeforeClear(uint8_t* reservationLow, uint8_t* reservationHigh) {
  if (reserveSel(reservationLow, reservationHigh) == TEST_PASS) return true;
  Logger(LOG_LEVEL_ERROR) << RESERVE_FAILED_LINE;
  return false;
}

// Sub-tests 5.3.1 to 5.3.3 run unless Get SEL Info counted no entry.
void runEntrySubTest(const UserConfig* configuration, int entryCount, const char* title, TestResult& row,
                     TestResult (*subTest)(uint8_t, uint8_t), uint8_t reservationLow, uint8_t reservationHigh) {
  Logger(LOG_LEVEL_SUMMARY) << title;
  if (entryCount == 0)
    Logger(LOG_LEVEL_SUMMARY) << NO_ENTRIES_WARNING;
  else
    row = subTest(reservationLow, reservationHigh);
  waitConfiguredTimeout(configuration, "TimeOutSELGet");
}

TestResult firstEntry(uint8_t, uint8_t) { return testGetFirstSelEntry(); }
TestResult lastEntry(uint8_t, uint8_t) { return testGetLastSelEntry(); }

// Sub-test 5.4; true when it raised the session to OPERATOR.
bool runClearSel(const UserConfig* configuration, ConformanceResults& results, bool inBand, uint8_t* reservationLow,
                 uint8_t* reservationHigh) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 5.4:  Clear SEL ";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReserve SEL, prepare for SEL Clear.";
  if (!reserveBeforeClear(reservationLow, reservationHigh)) return false;
  waitConfiguredTimeout(configuration, "TimeOutSELClear");
  Logger(LOG_LEVEL_SUMMARY) << "\n\tIssuing SEL CLEAR";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  results[ROW_SEL_CLEAR] = testClearSel(*reservationLow, *reservationHigh);
  waitSeconds(1);
  return true;
}

// Sub-test 5.5. Clear SEL needs OPERATOR for the status read too: a USER session would only
// earn the controller an insufficient-privilege FAIL, so the level is raised here when 5.4
// ended before raising it.
void runVerifySelClear(const UserConfig* configuration, ConformanceResults& results, bool inBand, bool operatorSet,
                       uint8_t* reservationLow, uint8_t* reservationHigh) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 5.5:  Verify SEL Clear Action.";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReserve SEL, prepare to verify SEL Clear.";
  if (!reserveBeforeClear(reservationLow, reservationHigh)) return;
  waitConfiguredTimeout(configuration, "TimeOutSELClear");
  Logger(LOG_LEVEL_SUMMARY) << "\n\tIssuing SEL Clear Action Verify.";
  if (!operatorSet) setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  results[ROW_SEL_VERIFY] = testVerifySelClear(*reservationLow, *reservationHigh);
}

}  // namespace

int sendGetSelInfo(IpmiResponse* response) {
  IpmiRequest request = commandRequest(GET_SEL_INFO);
  traceRequest("\n\tCommand Data being sent to BMC is ", request, ",", false);
  return sendCommand(GET_SEL_INFO, &request, response);
}

int sendReserveSel(IpmiResponse* response) {
  IpmiRequest request = commandRequest(RESERVE_SEL);
  traceRequest("\n\tCommand Data being sent to BMC is = ", request, ",", false);
  return sendCommand(RESERVE_SEL, &request, response);
}

int sendGetSelEntry(uint8_t reservationLow, uint8_t reservationHigh, uint16_t recordId, IpmiResponse* response) {
  const uint8_t recordLow = recordId & 0xFF, recordHigh = recordId >> 8;
  IpmiRequest request = commandRequest(
      GET_SEL_ENTRY, {reservationLow, reservationHigh, recordLow, recordHigh, SEL_ENTRY_OFFSET, SEL_ENTRY_BYTES_TO_READ});
  {
    Logger message(LOG_LEVEL_TRACE);
    message << "\n\tCommand Data being sent to BMC is ";
    traceValues(message, {request.rsAddr, request.netFun, request.rsLun});
    message << ",";
  }
  {
    Logger message(LOG_LEVEL_TRACE);
    traceValues(message, {request.cmd});
    message << "\n\t,";
    traceValues(message, {reservationLow, reservationHigh, recordLow});
  }
  {
    Logger message(LOG_LEVEL_TRACE);
    message << ",";
    traceValues(message, {recordHigh, SEL_ENTRY_OFFSET, SEL_ENTRY_BYTES_TO_READ});
  }
  return sendCommand(GET_SEL_ENTRY, &request, response);
}

int sendClearSel(uint8_t reservationLow, uint8_t reservationHigh, uint8_t action, IpmiResponse* response) {
  IpmiRequest request = commandRequest(
      CLEAR_SEL, {reservationLow, reservationHigh, CLEAR_CONFIRM_C, CLEAR_CONFIRM_L, CLEAR_CONFIRM_R, action});
  traceRequest("\n\tCommand Data being sent to BMC is", request, ",", false);
  {
    Logger message(LOG_LEVEL_TRACE);
    message << "\n\t" << ",";
    traceValues(message, {reservationLow, reservationHigh, CLEAR_CONFIRM_C, CLEAR_CONFIRM_L, CLEAR_CONFIRM_R, action});
  }
  return sendCommand(CLEAR_SEL, &request, response);
}

TestResult testGetSelInfo(int* entryCount) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (selAnswered(sendGetSelInfo(&response), response, GET_SEL_INFO_TEXTS, result)) {
    *entryCount = responseLe16(response, SEL_INFO_ENTRY_COUNT);
    Logger(LOG_LEVEL_DETAILS) << "\n\tNumber of SEL entries is: 0x" << std::hex << *entryCount;
  }
  return result;
}

TestResult reserveSel(uint8_t* reservationLow, uint8_t* reservationHigh) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (selAnswered(sendReserveSel(&response), response, RESERVE_SEL_TEXTS, result)) {
    *reservationLow = response.data[RESERVATION_LOW];
    *reservationHigh = response.data[RESERVATION_HIGH];
  }
  return result;
}

TestResult testGetSelEntryWithReservation(uint8_t reservationLow, uint8_t reservationHigh) {
  return testGetSelEntry(reservationLow, reservationHigh, SEL_FIRST_RECORD_ID);
}

TestResult testGetFirstSelEntry() { return testGetSelEntry(0, 0, SEL_FIRST_RECORD_ID); }

TestResult testGetLastSelEntry() { return testGetSelEntry(0, 0, SEL_LAST_RECORD_ID); }

TestResult testClearSel(uint8_t reservationLow, uint8_t reservationHigh) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  int status = sendClearSel(reservationLow, reservationHigh, SEL_CLEAR_INITIATE_ERASE, &response);
  // An attempt whose reply was lost may have erased the log, and an erase cancels the
  // reservation: once, the SEL is reserved again and the erase asked for with the new ID. When
  // that reservation fails, the answer already received stands.
  if (status == 0 && response.compCode == INVALID_RESERVATION_ID && lastRequestAttempts() > 1) {
    Logger(LOG_LEVEL_SUMMARY) << RESERVATION_RETAKEN_LINE;
    if (reserveSel(&reservationLow, &reservationHigh) == TEST_PASS)
      status = sendClearSel(reservationLow, reservationHigh, SEL_CLEAR_INITIATE_ERASE, &response);
  }
  selAnswered(status, response, CLEAR_SEL_TEXTS, result);
  return result;
}

TestResult testVerifySelClear(uint8_t reservationLow, uint8_t reservationHigh) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (!selAnswered(sendClearSel(reservationLow, reservationHigh, SEL_CLEAR_GET_ERASURE_STATUS, &response), response,
                   CLEAR_SEL_TEXTS, result))
    return result;
  if (response.data[CLEAR_ERASURE_PROGRESS] == ERASURE_COMPLETED) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSEL is indicated as cleared.";
    return TEST_PASS;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSEL is indicated as NOT Cleared.";
  return TEST_FAIL;
}

void printSelEntry(const uint8_t* entry) {
  Logger(LOG_LEVEL_DETAILS) << "\n\tSEL Values are:\n";
  for (const SelEntryField& field : SEL_ENTRY_FIELDS)
    Logger(LOG_LEVEL_DETAILS) << field.caption << std::hex << std::uppercase
                              << littleEndian(entry + field.offset, field.width);
}

void testSel(const UserConfig* configuration, ConformanceResults& results, bool inBand) {
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);

  Logger(LOG_LEVEL_SUMMARY) << "\nTest Case 5.1: Get SEL Info.";
  int entryCount = ENTRY_COUNT_UNKNOWN;
  results[ROW_SEL_INFO] = testGetSelInfo(&entryCount);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 5.2:  Reserve SEL.";
  uint8_t reservationLow = 0, reservationHigh = 0;
  results[ROW_SEL_RESERVE] = reserveSel(&reservationLow, &reservationHigh);
  waitConfiguredTimeout(configuration, "TimeOutSELReserve");

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 5.3:  Get SEL Entry - .";
  runEntrySubTest(configuration, entryCount, "\n\tTest Case 5.3.1:  Get SEL Entry, with Reservation ID.",
                  results[ROW_SEL_ENTRY_WITH_RESERVATION], testGetSelEntryWithReservation, reservationLow,
                  reservationHigh);
  runEntrySubTest(configuration, entryCount, "\n\tTest Case 5.3.2:  Get First SEL Entry after Reservation.",
                  results[ROW_SEL_FIRST_ENTRY], firstEntry, reservationLow, reservationHigh);
  runEntrySubTest(configuration, entryCount, "\n\tTest Case 5.3.3:  Get Last SEL Entry and Verify.",
                  results[ROW_SEL_LAST_ENTRY], lastEntry, reservationLow, reservationHigh);

  bool operatorSet = runClearSel(configuration, results, inBand, &reservationLow, &reservationHigh);
  runVerifySelClear(configuration, results, inBand, operatorSet, &reservationLow, &reservationHigh);
}
