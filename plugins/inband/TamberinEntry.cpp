// Entry points of the in-band transport plug-in, and what it does when it is loaded and unloaded.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "Com.h"
#include "KcsTransportPlugin.h"
#include "PluginInterface.h"
#include "RemoteLogger.h"
#include "WinTypes.h"

namespace TransportPlugin {
const char* const transportName = "KCS transport";
}

namespace {

enum : DWORD { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1, DLL_THREAD_ATTACH = 2, DLL_THREAD_DETACH = 3 };

// Cleared when the attach failed: a library that Windows would have refused to load
// answers every call with E_GENERAL_FAILURE instead.
bool attached = false;

void uninitializeCom() { CoUninitialize(); }

// Before every other initialiser of the library; CoUninitialize is the last of its teardowns.
__attribute__((constructor(101))) void initializeCom() {
  CoInitialize(nullptr);
  std::atexit(uninitializeCom);
}

BOOL DllMain(HMODULE /*module*/, DWORD reason, void* /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // No thread notifications exist here to switch off.
      try {
        KcsTransportPlugin::instance();
        attached = true;
        return TRUE;
      } catch (const std::exception& error) {
        std::ios_base::Init streams;  // the host may not have built std::cerr yet
        std::cerr << "ERROR: Failed to initialize TCP Inband Transport Plug-in." << std::endl
                  << error.what() << std::endl;
      } catch (...) {
        std::ios_base::Init streams;
        std::cerr << "ERROR: Failed to initialize TCP Inband Transport Plug-in. Unknown error." << std::endl;
      }
      return FALSE;
    case DLL_PROCESS_DETACH:
      KcsTransportPlugin::releaseInstance();
      attached = false;
      return TRUE;
    default:
      return TRUE;
  }
}

// The loader runs the detach before the library's static teardown.
__attribute__((constructor)) void attachLibrary() {
  if (!DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}
__attribute__((destructor)) void detachLibrary() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

// The single object, created when it is still absent; null once the attach failed.
KcsTransportPlugin* plugin() {
  if (!attached) return nullptr;
  try {
    return &KcsTransportPlugin::instance();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

int Dcmi_Initialize(const PluginCallbacks* callbacks) {
  KcsTransportPlugin* kcs = plugin();
  return kcs != nullptr ? kcs->initialize(callbacks) : E_GENERAL_FAILURE;
}

int Dcmi_Shutdown(void) { return plugin() != nullptr ? 0 : E_GENERAL_FAILURE; }

int Dcmi_Configure(const char* name, const char* value) {
  KcsTransportPlugin* kcs = plugin();
  return kcs != nullptr ? kcs->configure(name, value) : E_GENERAL_FAILURE;
}

int Dcmi_Connect(void) {
  KcsTransportPlugin* kcs = plugin();
  return kcs != nullptr ? kcs->connect() : E_GENERAL_FAILURE;
}

int Dcmi_SendCmd(IpmiRequest* request, IpmiResponse* response) {
  KcsTransportPlugin* kcs = plugin();
  return kcs != nullptr ? kcs->sendIpmiCmd(request, response) : E_GENERAL_FAILURE;
}

int Dcmi_Disconnect(void) {
  KcsTransportPlugin* kcs = plugin();
  return kcs != nullptr ? kcs->disconnect() : 0;
}
}
