// The command table: one handler per (network function, command), the same for the LAN
// channel and the in-band socket.
#pragma once

#include <cstdint>
#include <optional>

#include "Bytes.h"
#include "Controller.h"

namespace bmcsim {

struct IpmiRequest {
  uint8_t netFn = 0;  // request form (even)
  uint8_t lun = 0;
  uint8_t cmd = 0;
  uint8_t rsAddr = 0;
  Bytes data;
};

struct IpmiReply {
  uint8_t completionCode = 0;
  Bytes data;
};

enum class Transport { Lan, Inband };

struct CommandContext {
  Controller& bmc;
  Transport transport;
  Session* session = nullptr;  // the LAN session the request came in; null outside one
  std::optional<uint32_t> closeAfterReply = std::nullopt;  // managed session ID to end once answered
};

using CommandHandler = IpmiReply (*)(const IpmiRequest&, CommandContext&);

struct CommandEntry {
  uint8_t netFn;
  uint8_t cmd;
  const char* name;
  uint8_t privilege;     // lowest operating privilege of a LAN session that may send it
  bool outsideSession;   // also answered before a session exists
  bool sessionOnly;      // means nothing without a session (not answered in band)
  bool secretRequest;    // request data never logged
  CommandHandler handler;
};

const CommandEntry* findCommand(uint8_t netFn, uint8_t cmd);

// Looks the command up, checks the privilege and runs its handler; a handler's exception
// becomes completion code FFh. Unknown commands answer C1h.
IpmiReply executeCommand(const IpmiRequest& request, CommandContext& context);

// Applies what a scenario rule says about the reply's content.
void applyReplyContent(const ReplyRule& rule, IpmiReply& reply);

inline IpmiReply completion(uint8_t code) { return IpmiReply{code, {}}; }

}  // namespace bmcsim
