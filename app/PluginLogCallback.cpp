#include "PluginLogCallback.h"

#include <exception>

#include "Logger.h"

// Plug-in lines arrive complete (prefix and line end included) and keep their level.
extern "C" int pluginLogCallback(int level, const char* text) {
  if (text == nullptr) return 1;  // a null text would put a stream sink into a failed state
  try {
    TransportPlugin::dispatchToSinks(text, level);
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
