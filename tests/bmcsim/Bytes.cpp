/*
 * Formats bytes as lower-case hex text and parses hex text back into bytes. byteHex turns one byte
 * into two digits, and hex32 and toHex are built from it. parseHex pairs the digits itself,
 * allowing separators only between whole bytes.
 */
#include "Bytes.h"

#include <cctype>

namespace bmcsim {

std::string byteHex(uint8_t v) {
  static const char digits[] = "0123456789abcdef";
  // The high nibble comes first: 0xA5 gives "a5".
  return {digits[v >> 4], digits[v & 0x0F]};
}

std::string hex32(uint32_t v) {
  // The most significant byte comes first: 0x00001234 gives "0x00001234".
  return "0x" + byteHex(uint8_t(v >> 24)) + byteHex(uint8_t(v >> 16)) + byteHex(uint8_t(v >> 8)) + byteHex(uint8_t(v));
}

std::string toHex(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (i != 0) text += ' ';
    text += byteHex(data[i]);
  }
  return text;
}

std::optional<Bytes> parseHex(std::string_view text) {
  Bytes out;
  // -1 means no high nibble is waiting for its partner digit.
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == ':' || c == '\t') {
      // A separator that splits one byte's two digits, as in "2 0", rejects the whole text.
      if (high >= 0) return std::nullopt;  // odd digit count inside a group
      continue;
    }
    // A "0x" is skipped only at a byte boundary; in "00x1" the second '0' completes a byte, so the
    // 'x' is then rejected.
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && high < 0) {
      ++i;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // tolower folds 'A'-'F' onto 'a'-'f', so 'C' gives 12.
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  // A trailing lone digit, as in "abc", rejects the text. Empty or all-separator text yields an
  // empty vector.
  if (high >= 0) return std::nullopt;
  return out;
}

}  // namespace bmcsim
