// The session's socket and the exchanges outside the handshake.
#pragma once

#include "PluginInterface.h"
#include "RmcppIpmiSession.h"

namespace RmcppTransportPlugin {

enum { RMCP_PORT = 623, MAX_DATAGRAM_LENGTH = 500 };

// How long an exchange waits for its reply: 15 seconds, or CORVICK_RECEIVE_TIMEOUT_MS
// (milliseconds, 0 to 600000) when the environment sets it, for tests.
int receiveTimeoutMilliseconds();

// A non-blocking UDP socket connected to port 623 of host, a dotted quad read as the option
// validators read it (decimal parts, leading zeros change nothing); any other form fails as an
// unknown host.
SOCKET setupSocket(const char* host);

// buildRequest, then exchangeDatagram until the reply to it comes, read into response.
void exchangeRequest(RmcppIpmiSession& session, const IpmiRequest& request, bool inSession, IpmiResponse& response);

// The session-less DCMI probe: absorbs its own failures (those derived from std::exception).
void getDcmiCapabilitiesSessionless(RmcppIpmiSession& session, IpmiResponse& response);

// Get Channel Authentication Capabilities outside the session.
void getChannelAuthCapabilities(RmcppIpmiSession& session, IpmiResponse& response);

// The words of the algorithm numbers ("RAKP_HMAC_SHA1", "HMAC_MD5_128", "AES_CBC_128", ...).
const char* authAlgoName(int algorithm);
const char* integAlgoName(int algorithm);
const char* confidAlgoName(int algorithm);

}  // namespace RmcppTransportPlugin
