// Entry points of the RMCP+ transport plug-in.
#include <exception>
#include <iostream>

#include "CryptoProvider.h"
#include "PluginInterface.h"
#include "PluginState.h"
#include "RemoteLogger.h"
#include "WinTypes.h"

namespace TransportPlugin {
const char* const transportName = "RMCPP  transport";
}

using RmcppTransportPlugin::PluginState;
using RmcppTransportPlugin::destroyPluginState;
using RmcppTransportPlugin::getPluginState;

namespace {

enum : DWORD { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1, DLL_THREAD_ATTACH = 2, DLL_THREAD_DETACH = 3 };

// Cleared when the attach failed: a library that Windows would have refused to load
// answers every call with E_GENERAL_FAILURE instead.
bool attached = false;

BOOL DllMain(HMODULE /*module*/, DWORD reason, void* /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // No thread notifications exist here to switch off.
      try {
        getPluginState();
        attached = true;
        return TRUE;
      } catch (const std::exception& error) {
        std::ios_base::Init streams;  // the host may not have built std::cerr yet
        std::cerr << "ERROR: Failed to initialize RMCPP Transport Plug-in." << std::endl
                  << error.what() << std::endl;
      } catch (...) {
        std::ios_base::Init streams;
        std::cerr << "ERROR: Failed to initialize RMCPP Transport Plug-in. Unknown error." << std::endl;
      }
      return FALSE;
    case DLL_PROCESS_DETACH:
      destroyPluginState();
      attached = false;
      return TRUE;
    default:
      return TRUE;
  }
}

// The loader runs these after the library's static initialisers and, at dlclose, before their
// teardown.
__attribute__((constructor)) void attachLibrary() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void detachLibrary() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

PluginState* state() { return attached ? &getPluginState() : nullptr; }

// At exit every atexit handler (this library's statics, libcrypto's cleanup) runs before the
// destructor function above, whose Close Session would then encrypt with them gone. Registered
// here, after both, the detach runs before them; at dlclose the destructor function runs first
// and this one finds no state. By then the host's own exit handlers and main's locals may be
// gone, so the detach at exit logs nothing through the host.
struct DetachAtExit {
  ~DetachAtExit() {
    TransportPlugin::remoteLogCallback = nullptr;
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  }
};

void detachAtExit() {
  try {
    RmcppTransportPlugin::getCrypto();  // libcrypto registers its cleanup first
  } catch (...) {
    return;  // no session gets past RAKP 1 without it; the next connect tries again
  }
  static const DetachAtExit registered;
}

}  // namespace

extern "C" {

int Dcmi_Initialize(const PluginCallbacks* callbacks) {
  if (state() == nullptr || callbacks == nullptr) return E_GENERAL_FAILURE;
  TransportPlugin::setRemoteLogPrefix();
  TransportPlugin::remoteLogCallback = callbacks->logCallback;
  return 0;
}

int Dcmi_Shutdown(void) { return state() == nullptr ? E_GENERAL_FAILURE : 0; }

int Dcmi_Configure(const char* name, const char* value) {
  PluginState* plugin = state();
  return plugin == nullptr ? E_GENERAL_FAILURE : plugin->configure(name, value);
}

int Dcmi_Connect(void) {
  PluginState* plugin = state();
  if (plugin == nullptr) return E_GENERAL_FAILURE;
  detachAtExit();
  return plugin->connect();
}

int Dcmi_SendCmd(IpmiRequest* request, IpmiResponse* response) {
  PluginState* plugin = state();
  return plugin == nullptr ? E_GENERAL_FAILURE : plugin->SendIPMICmd(request, response);
}

int Dcmi_Disconnect(void) {
  PluginState* plugin = state();
  return plugin == nullptr ? E_GENERAL_FAILURE : plugin->disconnect();
}
}
