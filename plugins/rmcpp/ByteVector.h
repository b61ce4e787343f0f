// Byte vectors: packets, payloads, keys and digests, with checked access and a hex dump.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

namespace RmcppTransportPlugin {

// Every buffer is wiped before its memory goes back, so keys and digests leave no copies behind.
template <typename T>
struct CleansingAllocator {
  typedef T value_type;
  CleansingAllocator() noexcept = default;
  template <typename U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* memory, size_t count) noexcept;
  template <typename U>
  bool operator==(const CleansingAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const CleansingAllocator<U>&) const noexcept { return false; }
};

void cleanseMemory(void* memory, size_t length) noexcept;

template <typename T>
void CleansingAllocator<T>::deallocate(T* memory, size_t count) noexcept {
  cleanseMemory(memory, count * sizeof(T));
  std::allocator<T>().deallocate(memory, count);
}

typedef std::vector<unsigned char, CleansingAllocator<unsigned char>> ByteVector;

// The vector holds exactly the first count bytes of the buffer.
ByteVector& toByteVector(ByteVector& out, const char* buffer, size_t count);

// Checked reads: an index outside the vector is thrown as an int.
const unsigned char& byteAt(const ByteVector& bytes, size_t index);
unsigned char& byteAtRef(ByteVector& bytes, size_t index);

// Append the first min(count, source size) bytes; returns the number appended.
size_t appendFirstBytes(ByteVector& destination, const ByteVector& source, size_t count);
size_t appendVector(ByteVector& destination, const ByteVector& source);
void appendRepeated(ByteVector& bytes, unsigned char value, int count);

// Copies the first length bytes; std::out_of_range at the first byte beyond the vector.
void copyBytesOut(const ByteVector& bytes, void* destination, size_t length);

// "[ 01 ab 10 ]"; the stream is left in hexadecimal mode.
std::ostream& dumpBytes(std::ostream& out, const unsigned char* bytes, size_t count);
void dumpByteVector(const ByteVector& bytes, std::ostream& out);

}  // namespace RmcppTransportPlugin
