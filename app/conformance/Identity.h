// Device identity tests: Get Device ID, Get System GUID, the asset tag.
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"

struct AssetTagChunk {
  uint8_t compCode;
  uint8_t groupExtensionId;
  uint8_t totalLength;
  uint8_t tagBytes[16];
  uint8_t tagByteCount;
};

int sendGetDeviceId(IpmiResponse* response);
int sendGetSystemGuid(IpmiResponse* response);
// tagBytesRead: the tag bytes the caller reads of the answer; one with completion code 0 that
// brings fewer is a length break (E_LENGTH_NOT_COMPLIANT), and the chunk is not touched.
int sendGetAssetTag(AssetTagChunk* chunk, uint8_t offset, uint8_t count, uint8_t tagBytesRead = 0);

void testGetDeviceId(int& result);
void testGetSystemGuid(ConformanceResults& results);
TestResult testAssetTag();
