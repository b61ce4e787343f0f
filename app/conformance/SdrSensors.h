// SDR repository and temperature sensor tests (Tests 6 and 7).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"

void testTemperatureSensors(ConformanceResults& results);  // row 14; stays SKIPPED without entities
void testSdrRepositoryInfo(ConformanceResults& results);   // row 15

// Request functions: each traces its request at level 100 and returns the request path's
// status unless it says otherwise.
int sendGetSdrRepositoryInfo(IpmiResponse* response);
// A TestResult, or the completion code of a refusal; the ID is written only on success.
int reserveSdrRepository(uint8_t* reservationIdLow, uint8_t* reservationIdHigh);
// The first 48 bytes of one record in three reads; a TestResult or a completion code.
int readSdrRecord(uint8_t recordIdLow, uint8_t recordIdHigh, uint8_t reservationIdLow, uint8_t reservationIdHigh,
                  uint8_t* sensorType, uint8_t* sensorNumber);
int sendGetDcmiSensorInfo(IpmiRequest* request, IpmiResponse* response);
// 0 on success (the out-values written), nonzero otherwise. recordCount, when given, receives
// how many record IDs the answer holds; with none, its record ID bytes name no record.
int readDcmiSensorInfo(uint8_t sensorType, uint8_t entityId, uint8_t instance, uint8_t instanceStart,
                       uint8_t* recordIdLow, uint8_t* recordIdHigh, uint8_t* instanceCount,
                       uint8_t* recordCount = nullptr);
// The out-values are written whenever an answer came (status 0 or a length break), the reading
// only when the answer brought its byte; readingBrought, when given, tells which.
int sendGetSensorReading(uint8_t sensorNumber, uint8_t* completionCode, uint8_t* reading,
                         bool* readingBrought = nullptr);
int sendGetSensorThresholds(uint8_t sensorNumber, IpmiResponse* response);
// The thresholds are printed only when the answer brings all seven bytes.
int readSensorThresholds(uint8_t sensorNumber);
