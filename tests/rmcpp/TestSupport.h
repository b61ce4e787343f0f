// Byte tables for the RMCP+ tests.
#pragma once

#include <cstring>
#include <string>

#include "ByteVector.h"

namespace RmcppTest {

using RmcppTransportPlugin::ByteVector;

// "0b0c 0d" -> 0B 0C 0D (blanks ignored).
inline ByteVector hexBytes(const std::string& hex) {
  ByteVector bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline ByteVector textBytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }

inline ByteVector repeated(unsigned char value, size_t count) { return ByteVector(count, value); }

}  // namespace RmcppTest
