// The command families: one table of commands per family file, one dispatcher for the LAN
// channel and the in-band socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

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

enum CommandFlag : unsigned {
  kOutsideSession = 1,  // also answered before a session exists
  kSessionOnly = 2,     // means nothing without a session (not answered in band)
  kSecretRequest = 4,   // request data never logged
  kDcmi = 8,            // data starts with the group extension; the handler sees and writes only what follows
};

struct CommandEntry {
  uint8_t netFn;
  uint8_t cmd;
  const char* name;
  uint8_t privilege;  // lowest operating privilege of a LAN session that may send it
  unsigned flags;     // CommandFlag bits
  CommandHandler handler;
};

struct CommandFamily {
  const char* name;
  const CommandEntry* commands;
  size_t commandCount;
  const char* scenarioKey;                                 // top-level key of the scenario file, or nullptr
  void (*readScenario)(const nlohmann::json&, Scenario&);  // applies that key's object; may be null
  void (*applyDefaults)(Scenario&);                        // e.g. sets a DCMI capability bit; may be null
};

// Every family of Families.def; each family file defines its own object at its end.
#define BMCSIM_FAMILY(family) extern const CommandFamily family##Family;
#include "Families.def"
#undef BMCSIM_FAMILY

// The families in the order of Families.def.
const CommandFamily* const* familiesBegin();
const CommandFamily* const* familiesEnd();

const CommandEntry* findCommand(uint8_t netFn, uint8_t cmd);

// Looks the command up and runs it (runCommand); unknown commands answer C1h.
IpmiReply executeCommand(const IpmiRequest& request, CommandContext& context);

// Checks transport, session and privilege, then the group extension of a DCMI command, and
// runs the handler: a request of the wrong length (RequestLengthError) answers C7h, any other
// exception FFh. A successful DCMI reply gets the scenario's group extension in front.
IpmiReply runCommand(const CommandEntry& entry, const IpmiRequest& request, CommandContext& context);

// Applies what a scenario rule says about the reply's content.
void applyReplyContent(const ReplyRule& rule, IpmiReply& reply);

inline IpmiReply completion(uint8_t code) { return IpmiReply{code, {}}; }

}  // namespace bmcsim
