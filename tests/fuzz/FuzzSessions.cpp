#include "FuzzSessions.h"

#include <cstring>

#include "RemoteLogger.h"

namespace TransportPlugin {
const char* const transportName = "RMCPP  transport";
}

using namespace RmcppTransportPlugin;

namespace RmcppFuzz {

FuzzSessions::FuzzSessions() {
  const int integrity[] = {INTEG_NONE, HMAC_SHA1_96, HMAC_MD5_128, MD5_128};
  const int confidentiality[] = {CONFID_NONE, AES_CBC_128};
  for (int integAlgo : integrity) {
    for (int confidAlgo : confidentiality) {
      std::unique_ptr<RmcppIpmiSession> session(
          new RmcppIpmiSession("127.0.0.1", "fuzz", "fuzzpassword", RAKP_HMAC_SHA1, integAlgo, confidAlgo));
      const unsigned char managed[4] = {0x01, 0x02, 0x03, 0x04};
      std::memcpy(session->managedSessionId, managed, sizeof(managed));
      // Fixed, not drawn: the seeds, requests that carry the managed ID, then pass as replies of
      // the session's own ID, run after run.
      std::memcpy(session->consoleSessionId, managed, sizeof(managed));
      session->k1.assign(20, 0x4B);
      session->k2.assign(16, 0x32);
      sessions.push_back(std::move(session));
    }
  }
}

FuzzSessions& fuzzSessions() {
  static FuzzSessions instance;
  return instance;
}

}  // namespace RmcppFuzz
