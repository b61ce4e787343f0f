// bmcsim's LAN session table, for the tests of sessions left on the controller.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "SimRun.h"

namespace corvick_test {

// Slots and active sessions, read on bmcsim's in-band socket (Get Session Info).
inline std::optional<std::pair<int, int>> sessionSlots(const std::string& socket) {
  auto reply = e2e::inbandRequest(socket, 0x06, 0x3D, {0x01});  // first active session
  if (!reply || reply->size() < 4 || (*reply)[0] != 0x00) return std::nullopt;
  return std::make_pair(int((*reply)[2]), int((*reply)[3]));
}

}  // namespace corvick_test
