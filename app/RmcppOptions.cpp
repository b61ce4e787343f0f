/*
 * Checks section RMCPP of the loaded configuration before a run over the LAN and collects the
 * session password from the keyboard. validateRmcppOptions walks the three required options in
 * order and stops at the first one that is missing or malformed; the per-option checks rely on
 * validateTargetIp and selectString. promptForPassword reads the cipher suite and user name from
 * the same configuration and passes the typed password to storePassword. storePassword appends it
 * to section RMCPP, where getConfigValue can find it later.
 */
#include "RmcppOptions.h"

#include <cstring>

#include "Console.h"
#include "Logger.h"

namespace {

// Section and option names of one required entry; validateRmcppOptions checks them in array order.
struct RequiredOption {
  char section[20];
  char option[20];
};

const RequiredOption requiredOptions[] = {{"RMCPP", "targetip"}, {"RMCPP", "username"}, {"RMCPP", "ciphersuite"}};

// Cipher suites are compared as exact text, so "03" or " 3" is rejected even though each names an
// accepted number.
const char* const acceptedCipherSuites[] = {"0", "1", "2", "3", "6", "7", "8", "11", "12"};
const int acceptedCipherSuiteCount = sizeof(acceptedCipherSuites) / sizeof(acceptedCipherSuites[0]);

// A user name of exactly 16 characters passes; one of 17 fails.
const size_t maxUserNameLength = 16;
// The prompt buffer holds this many characters plus the terminating zero.
const size_t maxPasswordLength = 20;
const int maxAddressPart = 255;

const int keyEnter = '\r';
const int keyBackspace = 0x08;

// Checks one present option; false after printing what is wrong with it.
bool optionIsWellFormed(const char* option, const char* value) {
  if (std::strcmp(option, "targetip") == 0 && validateTargetIp(value) != 0) {
    consolePrintf("\n [RMCPP]-TargetIP initialised to invalid value in Userconf.cfg ");
    return false;
  }
  if (std::strcmp(option, "username") == 0 && std::strlen(value) > maxUserNameLength) {
    consolePrintf("\n [RMCPP]-Username can be maximum of 16 characters only as per IPMI spec ");
    return false;
  }
  if (std::strcmp(option, "ciphersuite") == 0 &&
      selectString(value, acceptedCipherSuiteCount, acceptedCipherSuites) < 0) {
    consolePrintf("\n [RMCPP]-Ciphersuite initialised to invalid value in Userconf.cfg ");
    return false;
  }
  return true;
}

int invalidAddress() {
  consolePrintf("\nInvalid value initialised for [RMCPP]-TargetIP");
  return -1;
}

void wipe(char* bytes, size_t size) {
  // Writing through a volatile pointer keeps the compiler from dropping these stores as dead
  // before the buffer goes out of scope.
  volatile char* target = bytes;
  for (size_t i = 0; i < size; ++i) target[i] = '\0';
}

}  // namespace

int validateRmcppOptions(const UserConfig* config) {
  // Returns -3 at the first bad option, so options after it are neither checked nor reported in
  // that run.
  for (const RequiredOption& required : requiredOptions) {
    const char* value = getConfigValue(required.section, config, required.option);
    bool passed = value != nullptr;
    if (!passed) {
      consolePrintf("\n Test Suite requires following option in configuration file userconf.cfg: \n");
      consolePrintf("[%s] - %s", required.section, required.option);
    } else {
      passed = optionIsWellFormed(required.option, value);
    }
    if (!passed) {
      consolePrintf("\n Modify User Configuration file to fix above errors, and re-run test Suite");
      return -3;
    }
  }
  return 0;
}

int validateTargetIp(const char* text) {
  if (text == nullptr) return -1;
  int part = 0;
  int dots = 0;
  bool anyNonZero = false;
  const char* at = text;
  // Scanning stops at the fourth dot, and the check after the loop rejects whatever text remains;
  // "1.2.3.4.5" stops at '5' and returns -1.
  for (; *at != '\0' && dots < 4; ++at) {
    if (*at >= '0' && *at <= '9') {
      // A part stops growing once it is too big, so it cannot overflow; it is judged where it ends.
      if (part <= maxAddressPart) part = part * 10 + (*at - '0');
    } else if (*at == '.') {
      if (part > maxAddressPart) return invalidAddress();
      anyNonZero = anyNonZero || part != 0;
      part = 0;
      ++dots;
    } else {
      return invalidAddress();
    }
  }
  // A wrong number of dots returns -1 with no message; an empty part, as in "1..2.3", counts as 0
  // and passes.
  if (*at != '\0' || dots != 3) return -1;
  if (part > maxAddressPart) return invalidAddress();
  anyNonZero = anyNonZero || part != 0;
  return anyNonZero ? 0 : -1;
}

int selectString(const char* subject, int count, const char* const* candidates) {
  if (subject == nullptr || candidates == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    // A null entry ends the search, even when a later candidate would match.
    if (candidates[i] == nullptr) return -1;
    if (std::strcmp(subject, candidates[i]) == 0) return i;
  }
  return -1;
}

int promptForPassword(UserConfig* config) {
  const char* cipherSuite = getConfigValue("RMCPP", config, "ciphersuite");
  TransportPlugin::Logger(LOG_LEVEL_SUMMARY) << "\nEstablishing RMCP+ session with CipherSuite: "
                                             << (cipherSuite != nullptr ? cipherSuite : "") << "\n";
  // Cipher suite 0 needs no password, so nothing is prompted or stored.
  if (cipherSuite != nullptr && std::strcmp(cipherSuite, "0") == 0) return 0;
  const char* userName = getConfigValue("RMCPP", config, "username");
  if (userName == nullptr || *userName == '\0') {
    consolePrintf(
        "\nUserName in configuration file is 'NULL', proceeding with 'NULL' password to establish connection.\n");
    return 0;
  }
  // Zero-filled, so the text stays terminated after every append and every backspace.
  char password[maxPasswordLength + 1] = {};
  size_t length = 0;
  {
    // Echo is off before the prompt shows, so no key typed after it can be echoed.
    ConsoleKeyMode keyMode;
    consolePrintf("\nEnter Password corresponding to UserName <%s>, press 'ENTER'\n", userName);
    consolePrintf("PASSWORD:  \n");
    for (;;) {
      consoleDiscardPending();
      int key = consoleGetKeyNoEcho();
      consoleDiscardPending();
      if (key == keyEnter) break;
      if (length == maxPasswordLength) continue;  // keys past the limit are dropped up to Enter
      if (key == keyBackspace) {
        if (length > 0) {
          // Clears the last character and prints "\b \b", which removes its star from the screen.
          password[--length] = '\0';
          consolePrintf("\b \b");
        }
        continue;
      }
      password[length++] = static_cast<char>(key);
      consolePrintf("*");
    }
  }
  // An empty password, when Enter is the first key, is stored as well.
  storePassword(config, password);
  // storePassword has already copied the text into a std::string, so the local buffer can be
  // cleared right away.
  wipe(password, sizeof(password));
  return 0;
}

int storePassword(UserConfig* config, const char* text) {
  if (config == nullptr || text == nullptr) return 0;
  auto found = config->sections.find("RMCPP");
  if (found == config->sections.end()) return 0;
  // The configuration owns the new entry, and its destructor wipes and frees it; when there is no
  // RMCPP section, nothing is stored and 0 is still returned.
  found->second->entries.push_back(new ConfigEntry{"password", text});
  return 0;
}
