// A scriptable transport plug-in for tests: it answers from a scenario file and writes a
// journal of every call. Install it under the name of a real plug-in (Corvick.so, Tamberin.so).
//
// VELTRANE_SCRIPT_SCENARIO names the scenario file, read once by Dcmi_Initialize. One entry per
// line; blank lines and lines starting with # are ignored:
//
//   connect <status>
//       The result of the next Dcmi_Connect not yet answered by an earlier connect line.
//       Once all are used, Dcmi_Connect returns 0.
//   send <match> <status> [<cc> [<byte> ...]] [len=<n>]
//       Answers one matching Dcmi_SendCmd, then is used up.
//   always <match> <status> [<cc> [<byte> ...]] [len=<n>]
//       Answers every matching Dcmi_SendCmd.
//
//   <match>  "*" for any request, or "<netFn>/<cmd>" in hexadecimal ("06/3b").
//   <status> a number (decimal, or hexadecimal with 0x) or a status name: OK, E_NETWORK_PROBLEM,
//            E_GENERAL_FAILURE, E_NOT_CONNECTED, E_NOT_CONFIGURED, E_INVALID_CONFIG_VALUE,
//            E_UNKNOWN_CONFIG_PARAMETER, E_LENGTH_NOT_COMPLIANT.
//   <cc>, <byte> hexadecimal; the response's completion code and data (at most 491 bytes
//            are written into the record).
//   len=<n>  the response's dataLength (decimal), default the number of data bytes given.
//
// Each request takes the first entry, in file order, that matches it and is not used up. A
// request that no entry matches is answered with status 0, completion code 00h and no data.
// Every answer starts from a zero-filled response record.
//
// VELTRANE_SCRIPT_JOURNAL names the journal, to which each call appends one line, starting
// with the plug-in's own file name without ".so" (two copies under different names share one
// journal without confusion):
//
//   <name> Initialize
//   <name> Configure <option>=<value>      the values of password and bmckey read <hidden>
//   <name> Connect -> <status>
//   <name> SendCmd netfn=<xx> cmd=<xx> rs=<xx> lun=<xx> data=<xx...> -> <status> cc=<xx> len=<n>
//   <name> Disconnect
//   <name> Shutdown
//   <name> ScenarioError line <n>: <text>  a scenario line that could not be read (ignored)
//
// Statuses are written in hexadecimal with 0x (0x0 for success); bytes as two lower-case
// hexadecimal digits, data bytes without separators. Dcmi_Configure accepts every option.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PluginInterface.h"

namespace {

struct Answer {
  bool anyRequest = true;
  uint8_t netFun = 0;
  uint8_t cmd = 0;
  bool reusable = false;
  bool used = false;
  int status = 0;
  uint8_t compCode = 0;
  std::vector<uint8_t> data;
  bool lengthGiven = false;
  uint32_t dataLength = 0;
};

struct Scenario {
  std::vector<int> connectStatuses;
  size_t connectsAnswered = 0;
  std::vector<Answer> answers;
};

Scenario scenario;

std::string moduleName() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&moduleName), &info) == 0 || info.dli_fname == nullptr) return "script";
  std::string name = info.dli_fname;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.erase(name.size() - 3);
  return name;
}

void journal(const std::string& line) {
  const char* path = std::getenv("VELTRANE_SCRIPT_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  std::ofstream file(path, std::ios::app);
  file << moduleName() << ' ' << line << '\n';
}

std::string hexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", value & 0xFFu);
  return text;
}

std::string hexStatus(int status) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(status));
  return text;
}

bool parseStatus(const std::string& word, int* status) {
  static const struct {
    const char* name;
    int value;
  } names[] = {
      {"OK", 0},
      {"E_NETWORK_PROBLEM", E_NETWORK_PROBLEM},
      {"E_GENERAL_FAILURE", E_GENERAL_FAILURE},
      {"E_NOT_CONNECTED", E_NOT_CONNECTED},
      {"E_NOT_CONFIGURED", E_NOT_CONFIGURED},
      {"E_INVALID_CONFIG_VALUE", E_INVALID_CONFIG_VALUE},
      {"E_UNKNOWN_CONFIG_PARAMETER", E_UNKNOWN_CONFIG_PARAMETER},
      {"E_LENGTH_NOT_COMPLIANT", E_LENGTH_NOT_COMPLIANT},
  };
  for (const auto& entry : names) {
    if (word == entry.name) {
      *status = entry.value;
      return true;
    }
  }
  char* end = nullptr;
  long long value = std::strtoll(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0') return false;
  *status = static_cast<int>(static_cast<uint32_t>(value));
  return true;
}

bool parseHexByte(const std::string& word, uint8_t* byte) {
  char* end = nullptr;
  unsigned long value = std::strtoul(word.c_str(), &end, 16);
  if (word.empty() || *end != '\0' || value > 0xFF) return false;
  *byte = static_cast<uint8_t>(value);
  return true;
}

bool parseMatch(const std::string& word, Answer* answer) {
  if (word == "*") return true;
  size_t slash = word.find('/');
  if (slash == std::string::npos) return false;
  answer->anyRequest = false;
  return parseHexByte(word.substr(0, slash), &answer->netFun) && parseHexByte(word.substr(slash + 1), &answer->cmd);
}

bool parseAnswer(std::istringstream& words, Answer* answer) {
  std::string word;
  if (!(words >> word) || !parseMatch(word, answer)) return false;
  if (!(words >> word) || !parseStatus(word, &answer->status)) return false;
  bool compCodeRead = false;
  while (words >> word) {
    if (word.rfind("len=", 0) == 0) {
      char* end = nullptr;
      answer->dataLength = static_cast<uint32_t>(std::strtoul(word.c_str() + 4, &end, 10));
      if (*end != '\0' || word.size() == 4) return false;
      answer->lengthGiven = true;
      continue;
    }
    uint8_t byte = 0;
    if (!parseHexByte(word, &byte)) return false;
    if (compCodeRead) {
      answer->data.push_back(byte);
    } else {
      answer->compCode = byte;
      compCodeRead = true;
    }
  }
  return true;
}

void loadScenario() {
  scenario = Scenario();
  const char* path = std::getenv("VELTRANE_SCRIPT_SCENARIO");
  if (path == nullptr || *path == '\0') return;
  std::ifstream file(path);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    bool read = false;
    if (kind == "connect") {
      std::string word;
      int status = 0;
      read = (words >> word) && parseStatus(word, &status);
      if (read) scenario.connectStatuses.push_back(status);
    } else if (kind == "send" || kind == "always") {
      Answer answer;
      answer.reusable = kind == "always";
      read = parseAnswer(words, &answer);
      if (read) scenario.answers.push_back(answer);
    }
    if (!read) journal("ScenarioError line " + std::to_string(number) + ": " + line);
  }
}

Answer* findAnswer(const IpmiRequest& request) {
  for (Answer& answer : scenario.answers) {
    if (answer.used) continue;
    if (!answer.anyRequest && (answer.netFun != request.netFun || answer.cmd != request.cmd)) continue;
    if (!answer.reusable) answer.used = true;
    return &answer;
  }
  return nullptr;
}

bool isSecretOption(const std::string& name) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return lower == "password" || lower == "bmckey";
}

}  // namespace

extern "C" {

int Dcmi_Initialize(const PluginCallbacks*) {
  loadScenario();
  journal("Initialize");
  return 0;
}

int Dcmi_Shutdown(void) {
  journal("Shutdown");
  return 0;
}

int Dcmi_Configure(const char* name, const char* value) {
  std::string option = name != nullptr ? name : "(null)";
  std::string text = value != nullptr ? value : "(null)";
  journal("Configure " + option + "=" + (isSecretOption(option) ? std::string("<hidden>") : text));
  return 0;
}

int Dcmi_Connect(void) {
  int status = 0;
  if (scenario.connectsAnswered < scenario.connectStatuses.size()) {
    status = scenario.connectStatuses[scenario.connectsAnswered++];
  }
  journal("Connect -> " + hexStatus(status));
  return status;
}

int Dcmi_SendCmd(IpmiRequest* request, IpmiResponse* response) {
  if (request == nullptr || response == nullptr) return E_GENERAL_FAILURE;
  std::memset(response, 0, sizeof(*response));
  int status = 0;
  if (const Answer* answer = findAnswer(*request)) {
    status = answer->status;
    response->compCode = answer->compCode;
    const size_t responseCapacity = IPMI_RESPONSE_DATA_MAX;
    size_t copied = answer->data.size() < responseCapacity ? answer->data.size() : responseCapacity;
    if (copied > 0) std::memcpy(response->data, answer->data.data(), copied);
    response->dataLength = answer->lengthGiven ? answer->dataLength : static_cast<uint32_t>(copied);
  }

  std::string line = "SendCmd netfn=" + hexByte(request->netFun) + " cmd=" + hexByte(request->cmd) +
                     " rs=" + hexByte(request->rsAddr) + " lun=" + hexByte(request->rsLun) + " data=";
  const uint32_t requestCapacity = IPMI_REQUEST_DATA_MAX;
  uint32_t length = request->dataLength < requestCapacity ? request->dataLength : requestCapacity;
  for (uint32_t i = 0; i < length; ++i) line += hexByte(request->data[i]);
  line += " -> " + hexStatus(status) + " cc=" + hexByte(response->compCode) + " len=" +
          std::to_string(response->dataLength);
  journal(line);
  return status;
}

int Dcmi_Disconnect(void) {
  journal("Disconnect");
  return 0;
}
}
