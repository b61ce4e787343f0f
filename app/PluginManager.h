// Loads the transport plug-ins and hands out the entry points of one of them by id.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DynamicLibrary.h"
#include "PluginInterface.h"

// Owns one library handle, loaded by the plug-in's name.
class PluginLibrary {
 public:
  explicit PluginLibrary(const char* name);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  HMODULE handle;
};

template <typename Function>
Function resolvePluginFunction(const PluginLibrary& library, const char* exportName) {
  if (library.handle == nullptr) throw std::logic_error("NULL pointer to library");
  FARPROC address = GetProcAddress(library.handle, exportName);
  if (address == nullptr) throw std::runtime_error(std::string("Failed to get the address of ") + exportName);
  return reinterpret_cast<Function>(address);
}

// One loaded and initialised plug-in.
class Plugin {
 public:
  Plugin(int id, const char* name);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int id;
  std::string name;
  PluginLibrary* library;
  PluginFunctions functions;
};

typedef std::vector<std::pair<int, const char*>> PluginTable;

class PluginManager {
 public:
  PluginManager() = default;
  ~PluginManager();
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  void loadPlugins(const PluginTable& pluginTable);
  const PluginFunctions* getPlugin(int id) const;

 private:
  std::vector<Plugin*> plugins;  // load order
  std::map<int, Plugin*> pluginsById;
  std::map<std::string, Plugin*> pluginsByName;
};
