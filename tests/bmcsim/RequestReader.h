// Reads a request's data fields in order; a request shorter or longer than its fields throws
// RequestLengthError, which the dispatcher answers with C7h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "Bytes.h"

namespace bmcsim {

struct RequestLengthError : std::runtime_error {
  RequestLengthError() : std::runtime_error("request data length invalid") {}
};

class RequestReader {
 public:
  explicit RequestReader(const Bytes& data) : data(data) {}
  explicit RequestReader(Bytes&&) = delete;  // it keeps a reference

  uint8_t u8() { return data[take(1)]; }
  uint16_t le16() { return readLe16(data, take(2)); }
  uint32_t le32() { return readLe32(data, take(4)); }
  Bytes bytes(size_t n) {
    size_t at = take(n);
    return Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  size_t remaining() const { return data.size() - position; }
  // Every field read: nothing may follow.
  void complete() const {
    if (remaining() != 0) throw RequestLengthError();
  }

 private:
  size_t take(size_t n) {
    if (n > remaining()) throw RequestLengthError();
    size_t at = position;
    position += n;
    return at;
  }

  const Bytes& data;
  size_t position = 0;
};

}  // namespace bmcsim
