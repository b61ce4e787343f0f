// Log texts of requests and replies, shared by the LAN channel and the in-band socket.
#pragma once

#include <string>

#include "Commands.h"

namespace bmcsim {

// "rsAddr=20 netFn=06 lun=0 cmd=01 data=[...]"; the data of a secret request is not shown.
std::string describeRequest(const IpmiRequest& request);
// "netFn=06 cmd=01 cc=00 data=[...]" (the network function of the request).
std::string describeReply(const IpmiRequest& request, const IpmiReply& reply);
// " rule=replies[N] drop delay=..ms ..." for the faults a rule puts on a reply.
std::string describeFaults(const ReplyRule* rule);

}  // namespace bmcsim
