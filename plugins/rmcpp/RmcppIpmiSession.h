// The IPMI 2.0 (RMCP+) session: algorithms and session keys on top of IpmiSession.
#pragma once

#include "ByteVector.h"
#include "IpmiSession.h"

namespace RmcppTransportPlugin {

enum AuthAlgorithm { RAKP_NONE = 0, RAKP_HMAC_SHA1 = 1, RAKP_HMAC_MD5 = 2 };
enum IntegAlgorithm { INTEG_NONE = 0, HMAC_SHA1_96 = 1, HMAC_MD5_128 = 2, MD5_128 = 3 };
enum ConfidAlgorithm { CONFID_NONE = 0, AES_CBC_128 = 1 };

class RmcppIpmiSession : public IpmiSession {
 public:
  RmcppIpmiSession(const char* host, const char* username, const char* password, int authAlgo, int integAlgo,
                   int confidAlgo);
  ~RmcppIpmiSession() override;

  void open() override;
  void close() override;
  void buildRequest(ByteVector& out, const IpmiRequest& request, bool inSession) override;
  void parseResponse(IpmiResponse& response, const ByteVector& received) override;

  int authAlgo;
  int integAlgo;
  int confidAlgo;
  unsigned char consoleSessionId[4];  // as sent, least significant first
  ByteVector k1;
  ByteVector k2;
  ByteVector kg;
  bool useKg = false;
};

// One datagram out, one datagram in (at most 500 bytes, 15 seconds); defined with the socket code.
ByteVector exchangeDatagram(IpmiSession& session, const ByteVector& request);

}  // namespace RmcppTransportPlugin
