// The built Corvick plug-in loaded into this process through its six exports.
#pragma once

#include <dlfcn.h>

#include <map>
#include <stdexcept>
#include <string>

#include "PluginInterface.h"

namespace corvick_test {

class LoadedPlugin {
 public:
  // logCallback null: the plug-in's lines go nowhere.
  explicit LoadedPlugin(const std::string& path, LogCallback logCallback = nullptr) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    fn.Dcmi_Initialize = resolve<DcmiInitializeFn>("Dcmi_Initialize");
    fn.Dcmi_Shutdown = resolve<DcmiShutdownFn>("Dcmi_Shutdown");
    fn.Dcmi_Configure = resolve<DcmiConfigureFn>("Dcmi_Configure");
    fn.Dcmi_Connect = resolve<DcmiConnectFn>("Dcmi_Connect");
    fn.Dcmi_SendCmd = resolve<DcmiSendCmdFn>("Dcmi_SendCmd");
    fn.Dcmi_Disconnect = resolve<DcmiDisconnectFn>("Dcmi_Disconnect");
    PluginCallbacks callbacks = {logCallback};
    fn.Dcmi_Initialize(&callbacks);
  }
  ~LoadedPlugin() {
    fn.Dcmi_Shutdown();
    dlclose(handle);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Hands every option over in order; the first refusal's status, or 0.
  int configure(const std::map<std::string, std::string>& options) {
    for (const auto& [name, value] : options) {
      int status = fn.Dcmi_Configure(name.c_str(), value.c_str());
      if (status != 0) return status;
    }
    return 0;
  }

  // Get Device ID to the BMC.
  int getDeviceId(IpmiResponse& response) {
    IpmiRequest request = {};
    request.netFun = 0x06;
    request.cmd = 0x01;
    request.rsAddr = 0x20;
    response = IpmiResponse{};
    return fn.Dcmi_SendCmd(&request, &response);
  }

  PluginFunctions fn = {};

 private:
  template <typename F>
  F resolve(const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<F>(address);
  }

  void* handle = nullptr;
};

}  // namespace corvick_test
