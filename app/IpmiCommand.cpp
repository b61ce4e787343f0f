/*
 * Builds and sends requests described by IpmiCommand records, and reads fields from the answers.
 * commandRequest copies the given bytes into a zeroed controller request. sendCommand then hands
 * it, with the command's length bounds, to sendIpmiRequest. requireDataBytes and the little-endian
 * readers let a test confirm that the bytes it reads were sent and decode them.
 */
#include "IpmiCommand.h"

#include <cstring>

#include "Logger.h"
#include "RequestPath.h"

using TransportPlugin::Logger;

IpmiRequest commandRequest(const IpmiCommand& command, std::initializer_list<uint8_t> data) {
  IpmiRequest request = bmcRequest(command.netFun, command.cmd);
  uint32_t length = 0;
  for (uint8_t byte : data) {
    // Bytes beyond the request's data capacity are dropped rather than written past it. In that
    // case dataLength equals the capacity.
    if (length == sizeof request.data) break;
    request.data[length++] = byte;
  }
  request.dataLength = length;
  return request;
}

int sendCommand(const IpmiCommand& command, IpmiRequest* request, IpmiResponse* response) {
  // The response is cleared first, so fields a failed send leaves unset read as zero.
  std::memset(response, 0, sizeof *response);
  return sendIpmiRequest(request, response, command.minLength, command.maxLength);
}

int sendCommand(const IpmiCommand& command, std::initializer_list<uint8_t> data, IpmiResponse* response) {
  IpmiRequest request = commandRequest(command, data);
  return sendCommand(command, &request, response);
}

int requireDataBytes(int status, const IpmiResponse& response, uint32_t bytesRead) {
  // Only a successful answer with completion code 0 is checked. For example, bytesRead 4 with
  // dataLength 3 becomes E_LENGTH_NOT_COMPLIANT, while a failing status or a nonzero completion
  // code passes through unchanged.
  if (status == 0 && response.compCode == 0 && response.dataLength < bytesRead) return E_LENGTH_NOT_COMPLIANT;
  return status;
}

void traceRequest(const char* caption, const IpmiRequest& request, const char* separator, bool withData) {
  Logger trace(LOG_LEVEL_TRACE);
  trace << caption << std::hex << std::showbase << unsigned(request.rsAddr) << separator << unsigned(request.netFun)
        << separator << unsigned(request.rsLun) << separator << unsigned(request.cmd);
  if (!withData) return;
  for (uint32_t i = 0; i < request.dataLength; ++i) trace << separator << unsigned(request.data[i]);
}

// The byte at offset is the low byte: data 0x34, 0x12 gives 0x1234. The caller must make sure
// offset + 1 lies within the received data, for example with requireDataBytes.
uint16_t responseLe16(const IpmiResponse& response, uint32_t offset) {
  return static_cast<uint16_t>(response.data[offset] | response.data[offset + 1] << 8);
}

uint32_t responseLe32(const IpmiResponse& response, uint32_t offset) {
  return uint32_t(response.data[offset]) | uint32_t(response.data[offset + 1]) << 8 |
         uint32_t(response.data[offset + 2]) << 16 | uint32_t(response.data[offset + 3]) << 24;
}
