// A non-zero RMCP+ status code in a handshake reply.
#pragma once

#include <stdexcept>
#include <string>

namespace RmcppTransportPlugin {

// The meaning of an RMCP+ status code ("Uknown error" for codes without a text).
const char* rmcppStatusText(unsigned char statusCode);

class RmcppStatusCodeError : public std::runtime_error {
 public:
  // "<context>: status code 0x<two hex digits> (<text>)"
  RmcppStatusCodeError(const char* context, unsigned char statusCode);
  RmcppStatusCodeError(const RmcppStatusCodeError&) = default;
  ~RmcppStatusCodeError() override = default;

  const char* what() const noexcept override;

  unsigned char statusCode;
  std::string whatText;
};

}  // namespace RmcppTransportPlugin
