// Open Session, RAKP 1 to 4 and the session keys.
#pragma once

#include "ByteVector.h"
#include "PluginInterface.h"
#include "RmcppIpmiSession.h"

namespace RmcppTransportPlugin {

// Message tags of the three requests; the controller echoes each in its reply.
enum : unsigned char { OPEN_SESSION_TAG = 0x0A, RAKP1_TAG = 0x0B, RAKP3_TAG = 0x0C };

// Role of RAKP 1: maximum privilege ADMINISTRATOR, user looked up by name and privilege.
enum : unsigned char { ROLE_ADMINISTRATOR = 0x04 };

IpmiRequest& buildOpenSessionRequest(IpmiRequest& request, unsigned char privilege,
                                     const unsigned char consoleSessionId[4], int authAlgo, int integAlgo,
                                     int confidAlgo);
// std::runtime_error "Rakp1: Username too long (> 16)" for a longer user name.
IpmiRequest& buildRakp1(IpmiRequest& request, const ByteVector& username, const unsigned char managedSessionId[4],
                        const ByteVector& rm, unsigned char role);
IpmiRequest& buildRakp3(IpmiRequest& request, const ByteVector& keyExchangeCode,
                        const unsigned char managedSessionId[4]);

// Sets privilege and managedSessionId.
void openSessionHandshake(RmcppIpmiSession& session);
// RAKP 1 and 2: makes Rm, reads Rc and GUIDc, derives the SIK, K1 and K2.
void rakp12(RmcppIpmiSession& session, ByteVector& rc, ByteVector& rm, ByteVector& guidc, unsigned char role,
            ByteVector& sik);
// RAKP 3 and 4.
void rakp34(RmcppIpmiSession& session, const ByteVector& rc, const ByteVector& rm, const ByteVector& guidc,
            unsigned char role, const ByteVector& sik);

}  // namespace RmcppTransportPlugin
