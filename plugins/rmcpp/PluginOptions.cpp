/*
 * Turns the option name and value pairs passed to PluginState::configure into checked transport
 * settings. The option name is matched against a name table without regard to ASCII case, and the
 * switch acts on that table's index as an Option. Algorithm values are matched exactly against
 * their own tables, where a value's index is the stored algorithm number; format values are the
 * exception and map through formatAlgorithms. Each refusal logs its reasons at trace level and
 * returns an error code, and the stored setting stays unchanged.
 */
#include "PluginOptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "PluginState.h"
#include "RemoteLogger.h"

namespace RmcppTransportPlugin {

using TransportPlugin::RemoteLogger;

namespace {

// The enumerators must stay in the same order as optionNames, because the index findName returns
// is used directly as an Option in the switch.
enum Option { TARGETIP, USERNAME, PASSWORD, CONFID, INTEG, FORMAT, BMCKEY, PING, CIPHERSUITE, SEND_SOL };
const char* const optionNames[] = {"targetip", "username", "password", "confid",      "integ",
                                   "format",   "bmcKey",   "ping",     "ciphersuite", "send_sol"};

// Values and the algorithm number each selects, in the order of the names.
const char* const confidNames[] = {"NONE", "AES_CBC_128"};
// The index of a matched name is stored as the algorithm number, so reordering any of these arrays
// changes what each value selects.
const char* const integNames[] = {"NONE", "HMAC_SHA1_96", "HMAC_MD5_128", "MD5_128"};
const char* const formatNames[] = {"RMCPP_MD5", "RMCPP_SHA", "RMCPP_NONE"};
// Parallel to formatNames: RMCPP_MD5 gives 2, RMCPP_SHA gives 1, RMCPP_NONE gives 0.
const int formatAlgorithms[] = {2, 1, 0};

// Bounds the text that validateIpAddress copies into its stack buffer, which holds this many
// characters plus the terminator.
const size_t MAX_IP_ADDRESS_LENGTH = 16;
const size_t MAX_USERNAME_LENGTH = 16;
const size_t MAX_PASSWORD_LENGTH = 20;
const int MAX_OCTETS = 4;

// Folds only A to Z; every other byte, including those above 127, is compared unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool namesEqual(const char* a, const char* b, NameComparison mode) {
  if (mode == NameComparison::Exact) return std::strcmp(a, b) == 0;
  // The loop stops at the end of the shorter name, and the final test accepts only when both ended
  // together. So "TargetIP" matches "targetip", but "target" does not.
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  }
  return *a == *b;
}

// N is taken from the array's type, so a caller cannot pass a count that disagrees with the table.
template <size_t N>
int findValue(const char* value, const char* const (&names)[N]) {
  return findName(value, names, N, NameComparison::Exact);
}

// Logs each given line in turn at trace level and always yields E_INVALID_CONFIG_VALUE, so a
// caller can return its result directly.
int refuse(std::initializer_list<const char*> lines) {
  for (const char* line : lines) RemoteLogger(LOG_LEVEL_TRACE) << line;
  return E_INVALID_CONFIG_VALUE;
}

// Assigns a secret text so that no copy of the old one stays in the string's buffer.
void replaceSecret(std::string& secret, const char* value) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.assign(value);
}

}  // namespace

// Each row holds a cipher suite id and then the authentication, integrity and confidentiality
// algorithm numbers, in CipherSuite's field order. configure copies the three numbers of the row
// whose id equals the value exactly.
const CipherSuite cipherSuiteTable[9] = {
    {"0", 0, 0, 0}, {"1", 1, 0, 0}, {"2", 1, 1, 0}, {"3", 1, 1, 1},  {"6", 2, 0, 0},
    {"7", 2, 2, 0}, {"8", 2, 2, 1}, {"11", 2, 3, 0}, {"12", 2, 3, 1},
};

// A null key matches nothing. When several names are equal to the key, the first index wins.
int findName(const char* key, const char* const* names, size_t count, NameComparison mode) {
  if (key == nullptr) return -1;
  for (size_t i = 0; i < count; ++i) {
    if (namesEqual(key, names[i], mode)) return static_cast<int>(i);
  }
  return -1;
}

int validateIpAddress(const char* value) {
  if (value == nullptr) {
    return refuse({"ERROR: IP Address cannot be initialised with 'NULL'.Expected format is "
                   "[0-255].[0-255].[0-255].[0-255]\n"});
  }
  if (*value == '\0') {
    return refuse({"ERROR: IP Address cannot be Empty. Expected format is [0-255].[0-255].[0-255].[0-255]\n"});
  }
  // The length check runs before strcpy, so the text always fits copy.
  if (std::strlen(value) > MAX_IP_ADDRESS_LENGTH) {
    return refuse({"ERROR: IP Address length is bigger. Expected IP Address - xxx.xxx.xxx.xxx\n"});
  }
  char copy[MAX_IP_ADDRESS_LENGTH + 1];
  std::strcpy(copy, value);
  char* context = nullptr;
  // A null first token means the text holds only dots, for example "...".
  char* part = strtok_r(copy, ".", &context);
  if (part == nullptr) return refuse({"IP Address cannot be parsed. Please enter valid IP Address.\n"});
  // parts counts the octets read so far. A fifth octet is refused before its digits are read, as
  // in "1.2.3.4.5".
  for (int parts = 1; part != nullptr; ++parts, part = strtok_r(nullptr, ".", &context)) {
    if (parts > MAX_OCTETS) {
      return refuse({"\nERROR: IP ADdress has more than 4 octets. Expected IP Address format: "
                     "[0-255].[0-255].[0-255].[0-255]\n"});
    }
    unsigned value = 0;
    for (const char* c = part; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return refuse({"ERROR: IP Address cannot contain characters.\n"});
      // The value stops growing once it passes 255. A long digit run such as "99999999" therefore
      // cannot overflow, yet it still ends above 255 and is refused.
      if (value <= 255) value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    if (value > 255) {
      return refuse({"\nERROR: IP Address is Out-Of-Range. Expected between 0 - 255 for each octet.\n"});
    }
  }
  return 0;
}

int validateUsername(const char* value) {
  if (value == nullptr) {
    return refuse({"ERROR: Username has been initialised with 'NULL'. Please enter valid username."});
  }
  if (std::strlen(value) > MAX_USERNAME_LENGTH) {
    return refuse({"\nERROR: Invalid Username Length. Maximum allowed is 16 characters. "});
  }
  // Reading through unsigned char keeps bytes above 127 from becoming negative. Every byte must
  // lie between '0' and 'z' in ASCII order.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value); *c != '\0'; ++c) {
    if (*c < '0' || *c > 'z') return refuse({"ERROR: Username has invalid ASCII character.\n"});
  }
  return 0;
}

int validatePassword(const char* value) {
  if (value == nullptr) {
    return refuse({"ERROR: Password has been initialised with 'NULL'. Please enter valid password."});
  }
  // Only the length is checked, so an empty password is accepted.
  if (std::strlen(value) > MAX_PASSWORD_LENGTH) {
    return refuse({"\nERROR: Invalid Password Length. Maximum allowed is 20 characters."});
  }
  return 0;
}

bool isBmcKeyText(const char* text) {
  size_t length = 0;
  // The length test inside the loop rejects a 41st character as soon as it is reached, without
  // reading further.
  for (; text[length] != '\0'; ++length) {
    char c = text[length];
    bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hexDigit || length == BMC_KEY_TEXT_LENGTH) return false;
  }
  return length == BMC_KEY_TEXT_LENGTH;
}

void bmcKeyFromText(const char* text, ByteVector& kg) {
  ByteVector key;
  key.reserve(BMC_KEY_LENGTH);
  for (size_t i = 0; i < BMC_KEY_LENGTH; ++i) {
    // Each byte comes from two consecutive digits; for example "A5" gives A5h. The text is read at
    // 40 positions with no length check, so isBmcKeyText must have accepted it first.
    char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    key.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16) & 0xFF));
  }
  // The key is built in a local vector and then swapped in, so kg changes in one step and its old
  // contents leave with the local.
  kg.swap(key);
}

int PluginState::configure(const char* name, const char* value) {
  // findName returns -1 for a null name. A null value is refused before an unknown name is
  // reported.
  int option = findName(name, optionNames, sizeof(optionNames) / sizeof(optionNames[0]), NameComparison::IgnoreCase);
  if (value == nullptr) {
    RemoteLogger(LOG_LEVEL_TRACE) << "configure called with NULL value\n";
    return E_INVALID_CONFIG_VALUE;
  }
  if (option < 0) {
    RemoteLogger(LOG_LEVEL_TRACE) << "Invalid ParamName. Please enter valid setting for ParamName.\n";
    return E_UNKNOWN_CONFIG_PARAMETER;
  }
  switch (option) {
    case TARGETIP:
      if (validateIpAddress(value) != 0) return E_INVALID_CONFIG_VALUE;
      targetip = value;
      return 0;
    case USERNAME:
      // Every username refusal, whether for null, length or a bad character, logs this line after
      // the validator's own line.
      if (validateUsername(value) != 0) return refuse({"UserName is empty, using NULL user account"});
      username = value;
      return 0;
    case PASSWORD:
      if (validatePassword(value) != 0) return E_INVALID_CONFIG_VALUE;
      replaceSecret(password, value);
      return 0;
    case CONFID: {
      int algorithm = findValue(value, confidNames);
      if (algorithm < 0) {
        return refuse({"ERROR: Invalid Confidentiality algorithm to use for RMCP+ session encryption.\n",
                       "Expected Confidentiality algorithm is 'NONE' and 'AES_CBC_128'\n"});
      }
      confidAlgo = algorithm;
      return 0;
    }
    case INTEG: {
      int algorithm = findValue(value, integNames);
      if (algorithm < 0) {
        return refuse({"ERROR: Invalid Integrity algorithm to use for RMCP+ session integrity.\n",
                       "Expected Integrity algorithm: 'NONE', 'HMAC_SHA1_96', 'HMAC_MD5_128', 'MD5_128'\n"});
      }
      integAlgo = algorithm;
      return 0;
    }
    case FORMAT: {
      int format = findValue(value, formatNames);
      if (format < 0) {
        // SOL_NONE is refused without the log lines that other unknown formats get.
        if (std::strcmp(value, "SOL_NONE") == 0) return E_INVALID_CONFIG_VALUE;
        return refuse({"ERROR: Invalid Format Option to use for RMCP+ session.\n",
                       "Expected Format Options: 'RMCPP_MD5', 'RMCPP_SHA', 'RMCPP_NONE'\n"});
      }
      // The ciphersuite option also sets authAlgo, so whichever of the two options is configured
      // last decides its value.
      authAlgo = formatAlgorithms[format];
      return 0;
    }
    case BMCKEY:
      if (!isBmcKeyText(value)) return E_INVALID_CONFIG_VALUE;
      bmcKeyFromText(value, kg);
      return 0;
    case PING:
      // Any text other than exactly "true" turns the ping setting off.
      ping = std::strcmp(value, "true") == 0;
      return 0;
    case CIPHERSUITE:
      for (const CipherSuite& suite : cipherSuiteTable) {
        if (std::strcmp(value, suite.id) != 0) continue;
        authAlgo = suite.authAlgo;
        integAlgo = suite.integAlgo;
        confidAlgo = suite.confidAlgo;
        return 0;
      }
      // These ids get their own log line, and any other unmatched id gets the out-of-range line.
      // Both paths return E_INVALID_CONFIG_VALUE.
      for (const char* unsupported : {"4", "5", "9", "10"}) {
        if (std::strcmp(value, unsupported) == 0) {
          RemoteLogger(LOG_LEVEL_TRACE) << "CipherSuite " << unsupported << " is not a supported option.\n";
          return E_INVALID_CONFIG_VALUE;
        }
      }
      return refuse({"CipherSuite option is Out-Of-Range. Supported options are '0, 1, 2, 3, 6, 7, 8, 11, 12'.\n"});
    case SEND_SOL:
      // The value applies only to a current session. Without a session it is dropped, yet the call
      // still returns 0.
      if (session) session->sendSol = std::strcmp(value, "true") == 0;
      return 0;
  }
  // Every one of the ten Option values returns inside the switch, so only an index outside the
  // enum reaches this line.
  return E_UNKNOWN_CONFIG_PARAMETER;
}

}  // namespace RmcppTransportPlugin
