// Log lines of a plug-in loaded into the test process, kept as the host's callback receives them.
#pragma once

#include <string>
#include <vector>

#include "HostLog.h"

namespace corvick_test {

using PluginLogLine = e2e::HostLogLine;

inline std::vector<PluginLogLine>& pluginLogLines() { return e2e::hostLogLines(); }
inline int keepPluginLogLine(int level, const char* text) { return e2e::recordHostLogLine(level, text); }
inline std::string pluginLogText() { return e2e::hostLogText(); }

// The console session IDs a debug log shows, one for each Open Session in order, as a drop line
// writes a session ID: "0a 1b 2c 3d".
inline std::vector<std::string> consoleSessionIds(const std::string& log) {
  const std::string key = "Sent Console ID:     [ ";
  std::vector<std::string> ids;
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at)) {
    at += key.size();
    ids.push_back(log.substr(at, log.find(" ]", at) - at));
  }
  return ids;
}

}  // namespace corvick_test
