// Log lines of a plug-in loaded into the test process, kept as the host's callback receives them.
#pragma once

#include "HostLog.h"

namespace corvick_test {

using PluginLogLine = e2e::HostLogLine;

inline std::vector<PluginLogLine>& pluginLogLines() { return e2e::hostLogLines(); }
inline int keepPluginLogLine(int level, const char* text) { return e2e::recordHostLogLine(level, text); }
inline std::string pluginLogText() { return e2e::hostLogText(); }

}  // namespace corvick_test
