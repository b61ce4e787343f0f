/*
 * Helpers that read values from the scenario JSON. Every failure goes through fail, which throws
 * std::runtime_error in the form "scenario: <where>: <what>". Numbers may be written as JSON
 * unsigned integers or as hexadecimal strings of one to four bytes.
 */
#include "ScenarioReader.h"

#include <stdexcept>

namespace bmcsim {

using nlohmann::json;

void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error("scenario: " + where + ": " + what);
}

void allowOnly(const json& object, const std::string& where, const std::set<std::string>& keys) {
  // A non-object fails outright. Keys outside the set are rejected, but none of the allowed keys
  // is required.
  if (!object.is_object()) fail(where, "expected an object");
  for (const auto& item : object.items())
    if (keys.count(item.key()) == 0) fail(where, "unknown key \"" + item.key() + "\"");
}

unsigned readUnsigned(const json& value, const std::string& where, unsigned max) {
  return readUnsigned(value, where, 0, max);
}

// Hex strings are read big-endian, so "01F4" gives 500. Negative and fractional JSON numbers fail
// because they are not unsigned, and the maximum is checked before the minimum.
unsigned readUnsigned(const json& value, const std::string& where, unsigned min, unsigned max) {
  unsigned long v = 0;
  if (value.is_number_unsigned()) {
    v = value.get<unsigned long>();
  } else if (value.is_string()) {
    auto bytes = parseHex(value.get<std::string>());
    if (!bytes || bytes->empty() || bytes->size() > 4) fail(where, "expected a hexadecimal number");
    for (uint8_t b : *bytes) v = v << 8 | b;
  } else {
    fail(where, "expected a number or a hexadecimal string");
  }
  if (v > max) fail(where, "value above " + std::to_string(max));
  if (v < min) fail(where, "value below " + std::to_string(min));
  return static_cast<unsigned>(v);
}

uint8_t readByte(const json& value, const std::string& where) {
  return static_cast<uint8_t>(readUnsigned(value, where, 0xFF));
}

Bytes readHexBytes(const json& value, const std::string& where) {
  if (!value.is_string()) fail(where, "expected a string of hexadecimal bytes");
  auto bytes = parseHex(value.get<std::string>());
  if (!bytes) fail(where, "not a string of hexadecimal bytes");
  return *bytes;
}

size_t decimalKey(const std::string& key, const std::string& where, size_t max) {
  // At most six digits keeps stoul well away from overflow; leading zeros are allowed, so "007"
  // gives 7.
  if (key.empty() || key.size() > 6 || key.find_first_not_of("0123456789") != std::string::npos)
    fail(where, "key \"" + key + "\" is not a decimal number");
  size_t v = std::stoul(key);
  if (v > max) fail(where, "key " + key + " above " + std::to_string(max));
  return v;
}

}  // namespace bmcsim
