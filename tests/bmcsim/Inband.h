// The in-band test socket: the command table without a session.
#pragma once

#include <optional>

#include "Controller.h"
#include "LanEndpoint.h"

namespace bmcsim {

// Answers one request payload (netFn, lun, cmd, rsAddr, data) with one framed response
// (length, completion code, data); nothing when it is malformed or dropped.
std::optional<Outgoing> answerInband(Controller& bmc, const Bytes& requestPayload);

}  // namespace bmcsim
