// The configuration store and the file userconf.cfg that fills it.
#pragma once

#include <fstream>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "PluginInterface.h"

struct ConfigEntry {
  std::string name;  // lower case
  std::string value;
};

struct ConfigSection {
  std::vector<ConfigEntry*> entries;  // file order
};

struct UserConfig {
  UserConfig() = default;
  ~UserConfig();
  UserConfig(const UserConfig&) = delete;
  UserConfig& operator=(const UserConfig&) = delete;

  std::map<std::string, ConfigSection*> sections;  // section names are case-sensitive
};

// Reads "userconf.cfg" from the working directory: 0, or -3 when it cannot be opened.
int loadUserConfig(UserConfig* config);
// The reader itself, on any stream: always 0.
int readUserConfig(std::istream& input, UserConfig* config);

void toLowerCase(char* text);
// Value of the first entry of the section named so (any case), nullptr when missing.
const char* getConfigValue(const char* section, const UserConfig* config, const char* name);
int applyPluginConfiguration(const char* section, const UserConfig* config, const PluginFunctions* functions);
int setCipherSuiteOption(UserConfig* config, const char* value);
int parseLogLevel(const char* word, int* level);
int configureLogging(UserConfig* config, std::ofstream* logFile);
// Seconds of a key of section TimeOutValues: 10 when missing, at most 50 (also for a number
// beyond the range of int), no lower bound.
int configuredTimeout(const UserConfig* config, const char* key);
void waitConfiguredTimeout(const UserConfig* config, const char* key);
