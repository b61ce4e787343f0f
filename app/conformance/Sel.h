// SEL tests (Test 5): Get SEL Info, Reserve SEL, Get SEL Entry, Clear SEL and its verification.
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"
#include "UserConfig.h"

// Clear SEL actions.
enum : uint8_t { SEL_CLEAR_INITIATE_ERASE = 0xAA, SEL_CLEAR_GET_ERASURE_STATUS = 0x00 };

// Record IDs that Get SEL Entry reads as the first and the last entry.
enum : uint16_t { SEL_FIRST_RECORD_ID = 0x0000, SEL_LAST_RECORD_ID = 0xFFFF };

// A Get SEL Entry answer: the next record ID, then the 16-byte record.
enum { SEL_ENTRY_ANSWER_LENGTH = 18 };

// Request builders: each traces its request and returns the status of the request path.
int sendGetSelInfo(IpmiResponse* response);
int sendReserveSel(IpmiResponse* response);
int sendGetSelEntry(uint8_t reservationLow, uint8_t reservationHigh, uint16_t recordId, IpmiResponse* response);
int sendClearSel(uint8_t reservationLow, uint8_t reservationHigh, uint8_t action, IpmiResponse* response);

// Sub-tests: 0 pass, 1 length failure or failed check, -1 transport failure, or the completion code.
TestResult testGetSelInfo(int* entryCount);  // the count is written only on completion code 0
TestResult reserveSel(uint8_t* reservationLow, uint8_t* reservationHigh);  // left as they were on failure
TestResult testGetSelEntryWithReservation(uint8_t reservationLow, uint8_t reservationHigh);
TestResult testGetFirstSelEntry();
TestResult testGetLastSelEntry();
TestResult testClearSel(uint8_t reservationLow, uint8_t reservationHigh);
TestResult testVerifySelClear(uint8_t reservationLow, uint8_t reservationHigh);

// Prints the 18 bytes of a Get SEL Entry answer field by field.
void printSelEntry(const uint8_t* entry);

// Writes rows 7 to 13; reads only the TimeOutValues entries of the configuration.
void testSel(const UserConfig* configuration, ConformanceResults& results, bool inBand);
