// What the host hands a plug-in and gets back: its log callback, which records each line,
// and the records of one request.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "HostLog.h"
#include "PluginInterface.h"

using LogLine = e2e::HostLogLine;

inline std::vector<LogLine>& hostLog() { return e2e::hostLogLines(); }
inline int recordLine(int level, const char* text) { return e2e::recordHostLogLine(level, text); }

// Get Device ID to 20h, and a response record filled with a pattern that shows any write.
struct HostRecords {
  static constexpr uint8_t UNWRITTEN = 0xEE;
  HostRecords() {
    std::memset(&request, 0, sizeof(request));
    request.netFun = 0x06;
    request.cmd = 0x01;
    request.rsAddr = 0x20;
    std::memset(&response, UNWRITTEN, sizeof(response));
  }
  bool responseUntouched() const {
    IpmiResponse untouched;
    std::memset(&untouched, UNWRITTEN, sizeof(untouched));
    return std::memcmp(&response, &untouched, sizeof(response)) == 0;
  }

  IpmiRequest request;
  IpmiResponse response;
};
