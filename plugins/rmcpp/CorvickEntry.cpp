// Entry points of the RMCP+ transport; connecting is not built yet.
#include "PluginInterface.h"
#include "RemoteLogger.h"

namespace TransportPlugin {
const char* const transportName = "RMCPP  transport";
}

extern "C" {

int Dcmi_Initialize(const PluginCallbacks* callbacks) {
  if (callbacks == nullptr) return E_GENERAL_FAILURE;
  TransportPlugin::setRemoteLogPrefix();
  TransportPlugin::remoteLogCallback = callbacks->logCallback;
  return 0;
}

int Dcmi_Shutdown(void) { return 0; }

int Dcmi_Configure(const char* /*name*/, const char* /*value*/) { return E_UNKNOWN_CONFIG_PARAMETER; }

int Dcmi_Connect(void) { return E_NOT_CONFIGURED; }

int Dcmi_SendCmd(IpmiRequest* /*request*/, IpmiResponse* /*response*/) { return E_NOT_CONNECTED; }

int Dcmi_Disconnect(void) { return E_NOT_CONNECTED; }
}
