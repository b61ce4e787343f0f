/*
 * Formats a failed system call's name and hex code, adding the system's message text when
 * FormatMessageA finds one.
 */
#include "WinError.h"

#include <sstream>

#include "SystemMessage.h"

namespace TransportPlugin {

WinError::WinError(const std::string& name, uint32_t code) : std::runtime_error(""), name(name), code(code) {}

// Rebuilt into the mutable member on each call; if anything throws, a fixed literal is returned,
// since what() must not throw.
const char* WinError::what() const noexcept {
  try {
    std::ostringstream text;
    text << "WINAPI " << name << " failed rc: " << std::hex << code;
    char* description = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT),
                                  reinterpret_cast<LPSTR>(&description), 0, nullptr);
    if (length != 0 && description != nullptr) {
      text << " (" << description << ")";
      // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates description, and it is released
      // here.
      LocalFree(description);
    }
    whatText = text.str();
  } catch (...) {
    return "WINAPI call failed";
  }
  return whatText.c_str();
}

}  // namespace TransportPlugin
