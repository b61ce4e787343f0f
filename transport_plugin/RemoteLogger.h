// Log lines of a plug-in, handed to the host's log callback with the plug-in's prefix.
#pragma once

#include <sstream>
#include <string>

#include "PluginInterface.h"

namespace TransportPlugin {

// Each plug-in defines its transport name ("RMCPP  transport", "KCS transport").
extern const char* const transportName;

extern std::string remoteLogPrefix;
extern LogCallback remoteLogCallback;

void setRemoteLogPrefix();

//   TransportPlugin::RemoteLogger(LOG_LEVEL_TRACE) << "text";
class RemoteLogger : public std::ostringstream {
 public:
  RemoteLogger();
  explicit RemoteLogger(int level);
  ~RemoteLogger() override;
  RemoteLogger(const RemoteLogger&) = delete;
  RemoteLogger& operator=(const RemoteLogger&) = delete;

  int level;
};

}  // namespace TransportPlugin
