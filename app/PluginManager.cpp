/*
 * Loads each transport plug-in library by its name plus the platform suffix, resolves its six
 * Dcmi_ entry points, and initialises it with the log callback. PluginManager then keeps the
 * plug-ins by load order, id and name. Plugin owns its PluginLibrary and calls Dcmi_Shutdown
 * before freeing it. PluginManager owns the Plugin objects and hands out their function tables by
 * id. Failures surface as exceptions carrying the plug-in name.
 */
#include "PluginManager.h"

#include <exception>

#include "PluginLogCallback.h"

PluginLibrary::PluginLibrary(const char* name) : handle(nullptr) {
  std::string fileName = std::string(name) + PLATFORM_LIBRARY_SUFFIX;
  handle = LoadLibraryA(fileName.c_str());
  if (handle == nullptr) {
    throw std::runtime_error(std::string("Failed to load plug-in dll ") + name + ": LoadLibrary() Error " +
                             std::to_string(GetLastError()));
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle != nullptr) FreeLibrary(handle);
}

Plugin::Plugin(int id, const char* name) : id(id), name(name), library(nullptr), functions{} {
  try {
    library = new PluginLibrary(name);
    functions.Dcmi_Initialize = resolvePluginFunction<DcmiInitializeFn>(*library, "Dcmi_Initialize");
    functions.Dcmi_Shutdown = resolvePluginFunction<DcmiShutdownFn>(*library, "Dcmi_Shutdown");
    functions.Dcmi_Configure = resolvePluginFunction<DcmiConfigureFn>(*library, "Dcmi_Configure");
    functions.Dcmi_Connect = resolvePluginFunction<DcmiConnectFn>(*library, "Dcmi_Connect");
    functions.Dcmi_SendCmd = resolvePluginFunction<DcmiSendCmdFn>(*library, "Dcmi_SendCmd");
    functions.Dcmi_Disconnect = resolvePluginFunction<DcmiDisconnectFn>(*library, "Dcmi_Disconnect");
    PluginCallbacks callbacks{};
    callbacks.logCallback = pluginLogCallback;
    // Initialisation runs only after all six exports resolved, so a library lacking any of them is
    // never initialised.
    functions.Dcmi_Initialize(&callbacks);
  } catch (const std::exception& failure) {
    // A throwing constructor means ~Plugin never runs, so the library is freed here, and
    // Dcmi_Shutdown is not called.
    delete library;
    throw std::runtime_error(this->name + " " + failure.what());
  }
}

Plugin::~Plugin() {
  functions.Dcmi_Shutdown();
  delete library;
}

PluginManager::~PluginManager() {
  for (Plugin* plugin : plugins) delete plugin;
  pluginsById.clear();
  pluginsByName.clear();
  plugins.clear();
}

void PluginManager::loadPlugins(const PluginTable& pluginTable) {
  // A second load is refused. A Plugin that throws is not added, but the plug-ins loaded before it
  // stay. A repeated id or name points that map at the later plug-in, while both stay in plugins
  // and both are deleted.
  if (!plugins.empty()) throw std::logic_error("Already loaded");
  for (const auto& [id, name] : pluginTable) {
    Plugin* plugin = new Plugin(id, name);
    plugins.push_back(plugin);
    pluginsById[id] = plugin;
    pluginsByName[name] = plugin;
  }
}

const PluginFunctions* PluginManager::getPlugin(int id) const {
  auto found = pluginsById.find(id);
  if (found == pluginsById.end()) throw std::runtime_error("Plugin not found");
  return &found->second->functions;
}
