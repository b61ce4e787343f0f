// The command handlers, registered in CommandTable.cpp.
#pragma once

#include "Commands.h"

namespace bmcsim::handlers {

// Application network function.
IpmiReply getDeviceId(const IpmiRequest&, CommandContext&);
// Each handler takes the request and the command context and returns a completion code with data,
// matching the handler slot of a CommandEntry.
IpmiReply getSystemGuid(const IpmiRequest&, CommandContext&);
IpmiReply getChannelAuthCapabilities(const IpmiRequest&, CommandContext&);
IpmiReply setSessionPrivilegeLevel(const IpmiRequest&, CommandContext&);
IpmiReply closeSession(const IpmiRequest&, CommandContext&);
IpmiReply getSessionInfo(const IpmiRequest&, CommandContext&);
IpmiReply getChannelCipherSuites(const IpmiRequest&, CommandContext&);
IpmiReply getChannelInfo(const IpmiRequest&, CommandContext&);

// DCMI group.
IpmiReply getDcmiCapabilitiesInfo(const IpmiRequest&, CommandContext&);
// Per the DCMI wire layout, offsets count from after the group extension byte, which the
// dispatcher removes.
IpmiReply getAssetTag(const IpmiRequest&, CommandContext&);

}  // namespace bmcsim::handlers
