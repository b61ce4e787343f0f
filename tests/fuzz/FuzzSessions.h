// Sessions with fixed keys and IDs under every algorithm combination the response reader knows.
#pragma once

#include <memory>
#include <vector>

#include "RmcppIpmiSession.h"

namespace RmcppFuzz {

struct FuzzSessions {
  FuzzSessions();
  std::vector<std::unique_ptr<RmcppTransportPlugin::RmcppIpmiSession>> sessions;
};

// Built once per process.
FuzzSessions& fuzzSessions();

}  // namespace RmcppFuzz
