// bmcsim's LAN session table and the verdicts of a whole run, for the tests of sessions left
// on the controller.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ResultRows.h"
#include "SimRun.h"

namespace corvick_test {

// Slots and active sessions, read on bmcsim's in-band socket (Get Session Info).
inline std::optional<std::pair<int, int>> sessionSlots(const std::string& socket) {
  auto reply = e2e::inbandRequest(socket, 0x06, 0x3D, {0x01});  // first active session
  if (!reply || reply->size() < 4 || (*reply)[0] != 0x00) return std::nullopt;
  return std::make_pair(int((*reply)[2]), int((*reply)[3]));
}

// The 33 verdicts of a results table, in order.
inline std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> table;
  for (int row = 0; row < e2e::kResultRowCount; ++row) table.push_back(e2e::verdictOf(out, row));
  return table;
}

}  // namespace corvick_test
