// Helpers for reading scenario JSON; every error names the offending key ("where").
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Bytes.h"

namespace bmcsim {

// Throws std::runtime_error("scenario: WHERE: WHAT").
[[noreturn]] void fail(const std::string& where, const std::string& what);

// An object with no keys but these.
void allowOnly(const nlohmann::json& object, const std::string& where, const std::set<std::string>& keys);

// A number is decimal; a string is hexadecimal, with or without 0x.
unsigned readUnsigned(const nlohmann::json& value, const std::string& where, unsigned max);
unsigned readUnsigned(const nlohmann::json& value, const std::string& where, unsigned min, unsigned max);
uint8_t readByte(const nlohmann::json& value, const std::string& where);

// A string of hexadecimal bytes, blanks allowed.
Bytes readHexBytes(const nlohmann::json& value, const std::string& where);

// An object key that is a decimal number (a data offset, a parameter selector).
size_t decimalKey(const std::string& key, const std::string& where, size_t max);

}  // namespace bmcsim
