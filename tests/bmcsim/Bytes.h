// Byte strings and the few conversions bmcsim needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bmcsim {

using Bytes = std::vector<uint8_t>;

inline uint32_t readLe32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t readLe16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline void appendLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void appendLe16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void writeLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void append(Bytes& to, const Bytes& from) {
  to.reserve(to.size() + from.size());
  to.insert(to.end(), from.begin(), from.end());
}

// Two's complement checksum of the IPMI message: the bytes plus it sum to 0.
inline uint8_t ipmiChecksum(const uint8_t* begin, const uint8_t* end) {
  uint8_t sum = 0;
  for (const uint8_t* p = begin; p != end; ++p) sum = uint8_t(sum + *p);
  return uint8_t(-sum);
}

// "20 01 ff" (lower case, blank separated); empty for no bytes.
std::string toHex(const uint8_t* data, size_t size);
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }
std::string byteHex(uint8_t v);  // two lower-case digits
std::string hex32(uint32_t v);   // "0x" and eight lower-case digits

// Hex digits, blanks, colons and an optional 0x prefix per group are accepted; nothing else.
std::optional<Bytes> parseHex(std::string_view text);

}  // namespace bmcsim
