// A transport plug-in for the tests: appends one line per entry-point call to the file that
// VELTRANE_PLUGIN_JOURNAL names ("<library file> <export> [arguments]"). Variants:
//   MISSING_EXPORTS       exports neither Dcmi_Configure nor Dcmi_SendCmd
//   FAILING_INITIALIZE    Dcmi_Initialize returns E_GENERAL_FAILURE
//   UNRESOLVED_SYMBOL     needs a function that nothing defines, so it does not load
// Dcmi_Connect returns the status in VELTRANE_PLUGIN_CONNECT (default E_NOT_CONFIGURED).
// Dcmi_Configure accepts every option and sends one line per log level to the host.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Logger.h"
#include "PluginInterface.h"

namespace {

LogCallback hostLog = nullptr;

std::string libraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFile), &info) == 0 || info.dli_fname == nullptr) return "?";
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash != nullptr ? slash + 1 : info.dli_fname;
}

void journal(const std::string& line) {
  const char* path = std::getenv("VELTRANE_PLUGIN_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %s\n", libraryFile().c_str(), line.c_str());
    std::fclose(file);
  }
}

}  // namespace

extern "C" {

#ifdef UNRESOLVED_SYMBOL
void journalPluginSymbolThatNothingDefines();
__attribute__((used)) void callTheMissingSymbol() { journalPluginSymbolThatNothingDefines(); }
#endif

int Dcmi_Initialize(const PluginCallbacks* callbacks) {
  journal("Dcmi_Initialize");
  if (callbacks == nullptr) return E_GENERAL_FAILURE;
  hostLog = callbacks->logCallback;
  // This module's own logger has no sink: the line must reach no one.
  TransportPlugin::Logger(LOG_LEVEL_ERROR) << "journal plug-in: own logger line\n";
#ifdef FAILING_INITIALIZE
  return E_GENERAL_FAILURE;
#else
  return 0;
#endif
}

int Dcmi_Shutdown(void) {
  journal("Dcmi_Shutdown");
  return 0;
}

#ifndef MISSING_EXPORTS
int Dcmi_Configure(const char* name, const char* value) {
  journal(std::string("Dcmi_Configure ") + (name ? name : "(null)") + "=" + (value ? value : "(null)"));
  TransportPlugin::Logger(LOG_LEVEL_ERROR) << "journal plug-in: own logger line\n";
  if (hostLog != nullptr) {
    for (int level : {LOG_LEVEL_ERROR, LOG_LEVEL_NOTICE, LOG_LEVEL_SUMMARY, LOG_LEVEL_DETAILS, LOG_LEVEL_TRACE,
                      LOG_LEVEL_DEBUG}) {
      std::string line = "[journal]: level " + std::to_string(level) + " configure " + (name ? name : "") + "\n";
      hostLog(level, line.c_str());
    }
  }
  return 0;
}
#endif

int Dcmi_Connect(void) {
  journal("Dcmi_Connect");
  const char* status = std::getenv("VELTRANE_PLUGIN_CONNECT");
  return status != nullptr ? static_cast<int>(std::strtol(status, nullptr, 0)) : E_NOT_CONFIGURED;
}

#ifndef MISSING_EXPORTS
int Dcmi_SendCmd(IpmiRequest* request, IpmiResponse* /*response*/) {
  journal("Dcmi_SendCmd " + std::to_string(request ? request->cmd : -1));
  return E_GENERAL_FAILURE;
}
#endif

int Dcmi_Disconnect(void) {
  journal("Dcmi_Disconnect");
  return 0;
}
}
