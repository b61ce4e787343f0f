// Byte tables, requests and outcomes for the RMCP+ tests.
#pragma once

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "ByteVector.h"
#include "PluginInterface.h"
#include "WinError.h"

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

inline ByteVector slice(const ByteVector& bytes, size_t from, size_t to) {
  return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A zero-filled request; data longer than the record is cut to 490 bytes.
inline IpmiRequest makeRequest(uint8_t netFun, uint8_t cmd, const ByteVector& data, uint8_t rsAddr = 0x20,
                               uint8_t rsLun = 0) {
  IpmiRequest request;
  std::memset(&request, 0, sizeof(request));
  request.netFun = netFun;
  request.cmd = cmd;
  size_t count = data.size() < sizeof(request.data) ? data.size() : sizeof(request.data);
  if (count != 0) std::memcpy(request.data, data.data(), count);
  request.dataLength = static_cast<uint32_t>(data.size());
  request.rsAddr = rsAddr;
  request.rsLun = rsLun;
  return request;
}

// How a call ended: "ok", "int N", "out_of_range", "WinError: text", "logic_error: text", "runtime_error: text".
inline std::string outcome(const std::function<void()>& call) {
  try {
    call();
  } catch (int index) {
    return "int " + std::to_string(index);
  } catch (const std::out_of_range&) {
    return "out_of_range";
  } catch (const TransportPlugin::WinError& error) {
    return std::string("WinError: ") + error.what();
  } catch (const std::logic_error& error) {
    return std::string("logic_error: ") + error.what();
  } catch (const std::runtime_error& error) {
    return std::string("runtime_error: ") + error.what();
  }
  return "ok";
}

}  // namespace RmcppTest
