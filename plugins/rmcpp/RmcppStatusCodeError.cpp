/*
 * Builds the exception for a non-zero RMCP+ status code: the constructor formats the context, the
 * code and its meaning from the lookup table once into whatText, and what() returns that text.
 */
#include "RmcppStatusCodeError.h"

#include <iomanip>
#include <sstream>

namespace RmcppTransportPlugin {

namespace {

struct StatusText {
  unsigned char code;
  const char* text;
};

const StatusText statusTexts[] = {
    {0x00, "OK"},
    {0x01, "Insufficient resources to create a session"},
    {0x02, "Invalid session ID"},
    {0x05, "Invalid integrity algorithm"},
    {0x0D, "Invalid username"},
    {0x0F, "Invalid integrity check value (wrong password)"},
    {0x11, "No Cipher Suite match with proposed security algorithm"},
};

}  // namespace

const char* rmcppStatusText(unsigned char statusCode) {
  // A linear scan where the first matching entry wins; codes not in the table fall through to the
  // fixed text below.
  for (const StatusText& entry : statusTexts)
    if (entry.code == statusCode) return entry.text;
  return "Uknown error";
}

RmcppStatusCodeError::RmcppStatusCodeError(const char* context, unsigned char statusCode)
    : std::runtime_error(""), statusCode(statusCode) {
  std::ostringstream text;
  // For example, context "RAKP" and code 0x0F give "RAKP: status code 0x0f (Invalid integrity
  // check value (wrong password))"; the hex digits are lowercase and zero-padded to two.
  text << context << ": status code 0x" << std::hex << std::setw(2) << std::setfill('0')
       << static_cast<unsigned>(statusCode) << " (" << rmcppStatusText(statusCode) << ")";
  whatText = text.str();
}

const char* RmcppStatusCodeError::what() const noexcept { return whatText.c_str(); }

}  // namespace RmcppTransportPlugin
