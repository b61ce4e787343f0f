// What the host hands a plug-in and gets back: its log callback, which records each line,
// and the records of one request.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "PluginInterface.h"

struct LogLine {
  int level;
  std::string text;
};

inline std::vector<LogLine>& hostLog() {
  static std::vector<LogLine> lines;
  return lines;
}

inline int recordLine(int level, const char* text) {
  hostLog().push_back({level, text});
  return 0;
}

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
