// The in-band plug-in's single object: it holds the current IpmiProxy.
#pragma once

#include "IpmiProxy.h"
#include "PluginInterface.h"

class KcsTransportPlugin {
 public:
  // The single object, created when there is none.
  static KcsTransportPlugin& instance();
  // Frees the single object; a proxy it still holds is left alone, as at library unload.
  static void releaseInstance();

  int initialize(const PluginCallbacks* callbacks);
  int configure(const char* name, const char* value);
  int connect();
  int sendIpmiCmd(const IpmiRequest* request, IpmiResponse* response);
  int disconnect();

 private:
  IpmiProxy* proxy = nullptr;
};
