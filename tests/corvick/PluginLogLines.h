// Log lines of a plug-in loaded into the test process, kept as the host's callback receives them.
#pragma once

#include <string>
#include <vector>

namespace corvick_test {

struct PluginLogLine {
  int level;
  std::string text;
};

inline std::vector<PluginLogLine>& pluginLogLines() {
  static std::vector<PluginLogLine> lines;
  return lines;
}

inline int keepPluginLogLine(int level, const char* text) {
  pluginLogLines().push_back({level, text});
  return 0;
}

// Every line joined, as a log file at the most detailed level would hold them.
inline std::string pluginLogText() {
  std::string all;
  for (const PluginLogLine& line : pluginLogLines()) all += line.text;
  return all;
}

}  // namespace corvick_test
