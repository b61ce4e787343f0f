// The IPMI 2.0 (RMCP+) session: algorithms and session keys on top of IpmiSession.
#pragma once

#include <functional>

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
  // Close Session, then the socket shut down and closed; Close Session only when the
  // controller may hold the session.
  void close() override;
  // Close Session when the controller may hold the session, tried once; throws on failure.
  void closeOnController();
  void buildRequest(ByteVector& out, const IpmiRequest& request, bool inSession) override;
  void parseResponse(IpmiResponse& response, const ByteVector& received) override;

  int authAlgo;
  int integAlgo;
  int confidAlgo;
  unsigned char consoleSessionId[4];  // as sent, least significant first; drawn for each session
  ByteVector k1;
  ByteVector k2;
  ByteVector kg;
  bool useKg = false;
};

// A console session ID: four bytes of draw, drawn again while they are 00000000h or previous (the
// last session's); after 16 such draws a std::runtime_error. What draw throws comes out as it is.
void drawConsoleSessionId(const std::function<void(unsigned char* id)>& draw, const unsigned char previous[4],
                          unsigned char id[4]);

// One datagram out, then datagrams in (at most 500 bytes each) until the matcher takes one or
// the receive wait (15 seconds, or the session's shorter limit) ends; each datagram it drops is
// logged, and the wait goes on for what is left of it. A wait that ends without the reply fails
// with a std::runtime_error of the last drop's reason, or with the receive time-out when none
// was dropped; the fault of a reply the session vouches for ends it at once. Defined with the
// socket code.
TakenReply exchangeDatagram(IpmiSession& session, const ByteVector& request, ReplyMatcher& matcher);

}  // namespace RmcppTransportPlugin
