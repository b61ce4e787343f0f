// A command described once, next to its layout: where it goes, the response data lengths it
// accepts and the name the texts give it; sent with one call.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "IpmiRequests.h"
#include "PluginInterface.h"

struct IpmiCommand {
  uint8_t netFun;
  uint8_t cmd;
  uint32_t minLength;  // accepted response data lengths: bytes after the completion code
  uint32_t maxLength;
  const char* name;
};

// A zero-filled request for the controller carrying data.
IpmiRequest commandRequest(const IpmiCommand& command, std::initializer_list<uint8_t> data = {});

// Zero-fills the response, then sends through the common request path with the command's bounds.
int sendCommand(const IpmiCommand& command, IpmiRequest* request, IpmiResponse* response);
int sendCommand(const IpmiCommand& command, std::initializer_list<uint8_t> data, IpmiResponse* response);

// The status of an answer that a test reads up to data byte bytesRead - 1: an answer with
// completion code 0 that stops short of it becomes E_LENGTH_NOT_COMPLIANT, so that no verdict
// rests on a byte the controller did not send.
int requireDataBytes(int status, const IpmiResponse& response, uint32_t bytesRead);

// The request as one trace line: the caption, then the responder address, network function, LUN,
// command and (withData) the data bytes, in lower-case hexadecimal with the 0x prefix (zero as 0).
void traceRequest(const char* caption, const IpmiRequest& request, const char* separator = ",", bool withData = true);

// Little-endian fields of the response data.
uint16_t responseLe16(const IpmiResponse& response, uint32_t offset);
uint32_t responseLe32(const IpmiResponse& response, uint32_t offset);
