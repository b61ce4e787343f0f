// The host's side of a plug-in's log callback in a test process: every line kept as received.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct HostLogLine {
  int level;
  std::string text;
};

inline std::vector<HostLogLine>& hostLogLines() {
  static std::vector<HostLogLine> lines;
  return lines;
}

// A log callback for PluginCallbacks.
inline int recordHostLogLine(int level, const char* text) {
  hostLogLines().push_back({level, text});
  return 0;
}

// Every line joined, as a log file at the most detailed level would hold them.
inline std::string hostLogText() {
  std::string all;
  for (const HostLogLine& line : hostLogLines()) all += line.text;
  return all;
}

}  // namespace e2e
