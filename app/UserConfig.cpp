/*
 * Reads the key=value configuration file into named sections of entries, and builds lookups,
 * logging setup and timeouts on top of it. loadUserConfig opens the file and passes the stream to
 * readUserConfig, which splits it into lines for scanLine. A section header makes its section
 * current, and each later name=value line is appended to that section. getConfigValue is the
 * lookup that the logging, plugin and timeout functions share. Values are overwritten with zeros
 * before the strings holding them are released, both here and in the destructor, which owns every
 * section and entry.
 */
#include "UserConfig.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "AppConsole.h"
#include "Console.h"
#include "Logger.h"

using TransportPlugin::Logger;

namespace {

// Opened relative to the working directory.
const char* const configFileName = "userconf.cfg";
// A line of exactly 255 characters is accepted; one more character before the newline aborts the
// read.
const size_t maxLineLength = 255;
const int defaultTimeoutSeconds = 10;
const int maxTimeoutSeconds = 50;

// Only ASCII A-Z are changed; every other byte passes through as is.
char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive and length-exact: "Password" matches "password", but "pass" does not.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (lowerCase(a[i]) != lowerCase(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Scanning stops at any of these, so a name or value cannot hold a space or a tab, and '#' begins
// a trailing comment.
bool endsScan(char c) { return c == ' ' || c == '\t' || c == '#' || c == '\r' || c == '\n' || c == '\0'; }

// Values that must not be shown, even in the parser's complaints.
bool isSecretName(const std::string& name) { return equalsIgnoringCase(name, "password") || equalsIgnoringCase(name, "bmckey"); }

// Overwrites a text in place before it is freed, so that no copy of a secret lingers.
void wipeText(std::string& text) {
  // The volatile pointer keeps the zeroing stores from being dropped; an empty text has no bytes
  // to clear.
  volatile char* bytes = text.empty() ? nullptr : &text[0];
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
  text.clear();
}

// Section lookup is case-sensitive, unlike the lookup of entry names.
const ConfigSection* findSection(const UserConfig* config, const char* section) {
  if (config == nullptr || section == nullptr) return nullptr;
  auto found = config->sections.find(section);
  return found == config->sections.end() ? nullptr : found->second;
}

// operator[] inserts a null pointer for a new name, which is then given a fresh section; a
// repeated header reuses the existing section, so its entries accumulate.
ConfigSection* sectionNamed(UserConfig* config, const std::string& name) {
  ConfigSection*& section = config->sections[name];
  if (section == nullptr) section = new ConfigSection();
  return section;
}

// One line of the file: selects a section or adds an entry to the current one.
void scanLine(const std::string& line, UserConfig* config, ConfigSection*& current) {
  const size_t none = std::string::npos;
  size_t sectionStart = none;
  size_t nameEnd = none;
  size_t valueStart = none;
  bool afterEquals = false;
  size_t end = 0;
  for (; end < line.size() && !endsScan(line[end]); ++end) {
    char c = line[end];
    if (afterEquals) {
      afterEquals = false;  // the first character of a value is taken as it is
    } else if (c == '[') {
      sectionStart = end + 1;
    } else if (c == ']' && sectionStart != none) {
      current = sectionNamed(config, line.substr(sectionStart, end - sectionStart));
      return;
    } else if (c == '=') {
      // The name ends at the first '=', but each later '=' restarts the value: "a=b=c" gives name
      // "a" and value "c".
      if (nameEnd == none) nameEnd = end;
      valueStart = end + 1;
      afterEquals = true;
    }
  }
  // A line with no '=' before the scan stops, such as "key = value" or a blank line, adds nothing.
  if (valueStart == none) return;
  std::string name = line.substr(0, nameEnd);
  std::string value = line.substr(valueStart, end - valueStart);
  if (current == nullptr) {
    consolePrintf("Error parsing configuration file. Cannot associate '%s=%s' with any entity.\n", name.c_str(),
                  isSecretName(name) ? "********" : value.c_str());
    wipeText(value);
    return;
  }
  // Only the name is lower-cased; values keep their case.
  toLowerCase(&name[0]);
  current->entries.push_back(new ConfigEntry{name, value});
  wipeText(value);
}

// strtol reads leading digits only, so "abc" gives 0 and "-5" stays -5; "120" is capped to 50.
int timeoutSeconds(const char* value) {
  if (value == nullptr) return defaultTimeoutSeconds;
  errno = 0;
  long seconds = std::strtol(value, nullptr, 10);
  // A number that does not fit an int counts as the maximum, whatever its sign.
  if (errno == ERANGE || seconds > INT_MAX || seconds < INT_MIN || seconds > maxTimeoutSeconds) {
    return maxTimeoutSeconds;
  }
  return static_cast<int>(seconds);
}

}  // namespace

// Every entry and section was allocated with new by the parser or by storePassword, and is freed
// only here.
UserConfig::~UserConfig() {
  for (auto& [name, section] : sections) {
    for (ConfigEntry* entry : section->entries) {
      wipeText(entry->value);
      delete entry;
    }
    delete section;
  }
  sections.clear();
}

int readUserConfig(std::istream& input, UserConfig* config) {
  ConfigSection* current = nullptr;
  std::string line;
  for (;;) {
    line.clear();
    int c;
    // The line is read byte by byte, so a "\r" before the newline stays in it; scanLine stops at
    // that "\r".
    while ((c = input.get()) != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() == maxLineLength) {
        consolePrintf(
            "Failed to process configuration file. Possible reason: Line in the file is longer than 255 "
            "characters.\n");
        wipeText(line);
        // Returns 0 even here: the entries from earlier lines are kept, and later lines are never
        // read.
        return 0;
      }
      line.push_back(static_cast<char>(c));
    }
    // A final newline leaves an empty tail, which is skipped; a last line with no newline is still
    // scanned.
    if (c == std::char_traits<char>::eof() && line.empty()) break;
    scanLine(line, config, current);
    wipeText(line);
    if (c == std::char_traits<char>::eof()) break;
  }
  return 0;
}

int loadUserConfig(UserConfig* config) {
  // Only a regular file (or a link to one) is opened: opening a FIFO would wait for a writer,
  // and a folder or a device is no configuration file either.
  std::error_code error;
  // The error_code overload reports a failure through error instead of throwing, and a failure
  // counts as not regular.
  bool regular = std::filesystem::is_regular_file(configFileName, error);
  std::ifstream file;
  if (regular) file.open(configFileName, std::ios::in | std::ios::binary);
  // A name that opens but cannot be read is no configuration file either.
  if (file.is_open()) file.peek();
  if (!file.is_open() || file.bad()) {
    consolePrintf("\n\tUnable to open or locate configuration file.\n");
    return -3;
  }
  return readUserConfig(file, config);
}

void toLowerCase(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) *text = lowerCase(*text);
}

// Returns the first matching entry, so a duplicate name later in the section is never seen; the
// pointer refers into the entry's string.
const char* getConfigValue(const char* section, const UserConfig* config, const char* name) {
  const ConfigSection* found = findSection(config, section);
  if (found == nullptr || name == nullptr) return nullptr;
  for (const ConfigEntry* entry : found->entries) {
    if (equalsIgnoringCase(entry->name, name)) return entry->value.c_str();
  }
  return nullptr;
}

// Entries go to Dcmi_Configure in file order; the first nonzero result returns 1, and entries
// already sent stay applied.
int applyPluginConfiguration(const char* section, const UserConfig* config, const PluginFunctions* functions) {
  const ConfigSection* found = findSection(config, section);
  if (found == nullptr || functions == nullptr) return 1;
  for (const ConfigEntry* entry : found->entries) {
    if (functions->Dcmi_Configure(entry->name.c_str(), entry->value.c_str()) != 0) return 1;
  }
  return 0;
}

// Replaces the value of every ciphersuite entry in RMCPP and returns 1 if at least one existed;
// none is added when the option is missing.
int setCipherSuiteOption(UserConfig* config, const char* value) {
  if (config == nullptr || value == nullptr) return 0;
  auto found = config->sections.find("RMCPP");
  if (found == config->sections.end()) return 0;
  int changed = 0;
  for (ConfigEntry* entry : found->second->entries) {
    if (equalsIgnoringCase(entry->name, "ciphersuite")) {
      entry->value = value;
      changed = 1;
    }
  }
  return changed;
}

// Matches "no", "summary", "details" or "debug" in any case and returns 0; any other word returns
// 1 and leaves level untouched.
int parseLogLevel(const char* word, int* level) {
  static const struct {
    const char* word;
    int level;
  } levelWords[] = {{"no", LOG_LEVEL_ERROR}, {"summary", LOG_LEVEL_SUMMARY}, {"details", LOG_LEVEL_DETAILS},
                    {"debug", LOG_LEVEL_DEBUG}};
  if (word == nullptr) return 1;
  for (const auto& candidate : levelWords) {
    if (equalsIgnoringCase(word, candidate.word)) {
      *level = candidate.level;
      return 0;
    }
  }
  return 1;
}

// screen-output is always required, while log-to-file is required only when log-file-name is
// present and not empty.
int configureLogging(UserConfig* config, std::ofstream* logFile) {
  const char* screenOutput = getConfigValue("Veltrane", config, "screen-output");
  const char* logFileName = getConfigValue("Veltrane", config, "log-file-name");
  const char* logToFile = getConfigValue("Veltrane", config, "log-to-file");
  bool wantsFile = logFileName != nullptr && *logFileName != '\0';
  if (screenOutput == nullptr) {
    consolePrintf("Configuration file error: Cannot find 'screen-output' option in the [Veltrane] section.");
    return 1;
  }
  if (wantsFile && logToFile == nullptr) {
    consolePrintf("Configuration file error: Cannot find 'log-to-file' option in the [Veltrane] section.");
    return 1;
  }
  int consoleLevel = 0;
  if (parseLogLevel(screenOutput, &consoleLevel) != 0) {
    consolePrintf("Configuration file error: Incorrect value of 'screen-output' option: %s.", screenOutput);
    return 1;
  }
  // "no" cannot silence the console: it is raised to the summary level, so a console sink is
  // always added.
  if (consoleLevel == LOG_LEVEL_ERROR) consoleLevel = LOG_LEVEL_SUMMARY;
  TransportPlugin::addSink(new TransportPlugin::LogSinkOstream(consoleLevel, &std::cout));
  if (!wantsFile) return 0;
  int fileLevel = 0;
  if (parseLogLevel(logToFile, &fileLevel) != 0) {
    Logger(LOG_LEVEL_ERROR) << "Configuration file error: Incorrect value of 'log-to-file' option: " << logToFile
                            << ".";
    return 1;
  }
  // For the file, "no" means no log file at all, and that is not an error.
  if (fileLevel == LOG_LEVEL_ERROR) return 0;
  // Opened in append mode, so earlier runs stay in the file.
  logFile->open(logFileName, std::ios::out | std::ios::app);
  if (!logFile->is_open()) {
    Logger(LOG_LEVEL_ERROR) << "Failed to open log file: " << logFileName << ".";
    return 1;
  }
  TransportPlugin::addOstreamSink(logFile, fileLevel);
  return 0;
}

// Example: a missing key gives 10 seconds, and "75" gives 50.
int configuredTimeout(const UserConfig* config, const char* key) {
  return timeoutSeconds(getConfigValue("TimeOutValues", config, key));
}

void waitConfiguredTimeout(const UserConfig* config, const char* key) { waitSeconds(configuredTimeout(config, key)); }
