/*
 * Builds log lines that, once destroyed, go to the host's callback with a "[name]:" prefix and a
 * newline. Nothing is sent while no callback is set.
 */
#include "RemoteLogger.h"

namespace TransportPlugin {

std::string remoteLogPrefix;
LogCallback remoteLogCallback = nullptr;

void setRemoteLogPrefix() {
  std::ostringstream prefix;
  prefix << "[" << transportName << "]:";
  remoteLogPrefix = prefix.str();
}

RemoteLogger::RemoteLogger() : level(0) {
  if (!remoteLogPrefix.empty()) *this << remoteLogPrefix << ' ';
}

RemoteLogger::RemoteLogger(int level) : RemoteLogger() { this->level = level; }

RemoteLogger::~RemoteLogger() {
  if (remoteLogCallback == nullptr) return;
  try {
    *this << std::endl;
    std::string text = str();
    remoteLogCallback(level, text.c_str());
  } catch (...) {
  }
}

}  // namespace TransportPlugin
