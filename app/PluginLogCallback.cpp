#include "PluginLogCallback.h"

#include <exception>

#include "Logger.h"

// Plug-in lines arrive complete (prefix and line end included) and keep their level.
extern "C" int pluginLogCallback(int level, const char* text) {
  try {
    TransportPlugin::dispatchToSinks(text, level);
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
