// The plug-in's options: names, cipher suites, BMC key and the validators of address, user and password.
#pragma once

#include <cstddef>

#include "ByteVector.h"

namespace RmcppTransportPlugin {

enum class NameComparison { IgnoreCase, Exact };

// Index of the first of count names equal to key; -1 when key is null or none matches.
int findName(const char* key, const char* const* names, size_t count, NameComparison mode);

// 0 or E_INVALID_CONFIG_VALUE; each refusal logs its reason.
int validateIpAddress(const char* value);
int validateUsername(const char* value);
int validatePassword(const char* value);

struct CipherSuite {
  const char* id;
  int authAlgo;
  int integAlgo;
  int confidAlgo;
};

// The cipher suites the plug-in opens sessions with.
extern const CipherSuite cipherSuiteTable[9];

enum { BMC_KEY_TEXT_LENGTH = 40, BMC_KEY_LENGTH = 20 };

// True when text is exactly 40 hexadecimal digits (either case): the only bmcKey values taken.
bool isBmcKeyText(const char* text);

// The 40 hexadecimal digits of the bmcKey option as 20 bytes, each pair read by strtoul.
void bmcKeyFromText(const char* text, ByteVector& kg);

}  // namespace RmcppTransportPlugin
