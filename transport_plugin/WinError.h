// Exceptions for failed system, socket, cryptographic and COM calls.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace TransportPlugin {

class WinError : public std::runtime_error {
 public:
  WinError(const std::string& name, uint32_t code);
  WinError(const WinError&) = default;
  ~WinError() override = default;

  // "WINAPI <name> failed rc: <code in hex>" and, when the system knows the code, " (<text>)".
  const char* what() const noexcept override;

  const std::string& callName() const { return name; }
  uint32_t errorCode() const { return code; }

 private:
  mutable std::string whatText;
  std::string name;
  uint32_t code;
};

class WinApiError : public WinError {
 public:
  using WinError::WinError;
};

class WinSockError : public WinError {
 public:
  using WinError::WinError;
};

}  // namespace TransportPlugin
