// Collects the plug-in's log lines in process, as the host's log callback would receive them.
#pragma once

#include <string>
#include <vector>

#include "HostLog.h"
#include "RemoteLogger.h"

namespace corvick_test {

using LogLine = e2e::HostLogLine;

inline std::vector<LogLine>& capturedLines() { return e2e::hostLogLines(); }
inline int captureLine(int level, const char* text) { return e2e::recordHostLogLine(level, text); }

// Lines as the host sees them: prefix, blank, text, newline.
class LogCapture {
 public:
  LogCapture() {
    capturedLines().clear();
    TransportPlugin::setRemoteLogPrefix();
    TransportPlugin::remoteLogCallback = captureLine;
  }
  ~LogCapture() { TransportPlugin::remoteLogCallback = nullptr; }
  const std::vector<LogLine>& lines() const { return capturedLines(); }
  // The texts without prefix and trailing newline.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const LogLine& line : capturedLines()) {
      std::string text = line.text;
      const std::string prefix = "[RMCPP  transport]: ";
      if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
      if (!text.empty() && text.back() == '\n') text.pop_back();
      result.push_back(text);
    }
    return result;
  }
  void clear() { capturedLines().clear(); }
};

}  // namespace corvick_test
