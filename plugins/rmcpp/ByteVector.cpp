/*
 * Helpers for ByteVector: a memory wipe that the cleansing allocator runs before releasing
 * buffers, filling from a raw buffer, checked element access, bounded appends, copying out and a
 * hex dump. Reads through byteAt and byteAtRef turn std::out_of_range into the failing index
 * thrown as an int, so their callers catch int rather than the standard exception.
 */
#include "ByteVector.h"

#include <iomanip>
#include <stdexcept>

#include <openssl/crypto.h>

namespace RmcppTransportPlugin {

void cleanseMemory(void* memory, size_t length) noexcept {
  // Null and zero-length blocks are skipped, so the allocator's release of an empty buffer never
  // reaches OPENSSL_cleanse.
  if (memory != nullptr && length != 0) OPENSSL_cleanse(memory, length);
}

ByteVector& toByteVector(ByteVector& out, const char* buffer, size_t count) {
  out.assign(buffer, buffer + count);
  return out;
}

const unsigned char& byteAt(const ByteVector& bytes, size_t index) {
  try {
    return bytes.at(index);
  } catch (const std::out_of_range&) {
    // Reading index 5 of a 3-byte vector throws the int 5.
    throw static_cast<int>(index);
  }
}

unsigned char& byteAtRef(ByteVector& bytes, size_t index) {
  try {
    return bytes.at(index);
  } catch (const std::out_of_range&) {
    throw static_cast<int>(index);
  }
}

size_t appendFirstBytes(ByteVector& destination, const ByteVector& source, size_t count) {
  destination.reserve(destination.size() + source.size());
  // The count is clamped to the source: count 10 with a 4-byte source appends 4 bytes and returns
  // 4.
  size_t appended = count < source.size() ? count : source.size();
  for (size_t i = 0; i < appended; ++i) destination.push_back(byteAt(source, i));
  return appended;
}

size_t appendVector(ByteVector& destination, const ByteVector& source) {
  return appendFirstBytes(destination, source, source.size());
}

void appendRepeated(ByteVector& bytes, unsigned char value, int count) {
  // Zero or negative counts append nothing.
  if (count > 0) bytes.insert(bytes.end(), static_cast<size_t>(count), value);
}

void copyBytesOut(const ByteVector& bytes, void* destination, size_t length) {
  unsigned char* out = static_cast<unsigned char*>(destination);
  // at() checks each index, so the bytes before the first missing one are already written when
  // std::out_of_range escapes.
  for (size_t i = 0; i < length; ++i) out[i] = bytes.at(i);
}

std::ostream& dumpBytes(std::ostream& out, const unsigned char* bytes, size_t count) {
  out << "[ " << std::hex;
  for (size_t i = 0; i < count; ++i) out << std::setw(2) << std::setfill('0') << static_cast<unsigned>(bytes[i]) << " ";
  return out << "]";
}

void dumpByteVector(const ByteVector& bytes, std::ostream& out) { dumpBytes(out, bytes.data(), bytes.size()); }

}  // namespace RmcppTransportPlugin
