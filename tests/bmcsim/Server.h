// The event loop: UDP port 623 of a loopback address and the in-band socket, replies that a
// scenario delays, idle sessions, and the stop conditions.
#pragma once

#include <csignal>
#include <string>

#include "Controller.h"

namespace bmcsim {

struct ServerOptions {
  std::string address;       // empty: no LAN channel
  std::string inbandSocket;  // empty: no in-band socket
  unsigned maxSeconds = 600;
};

// Serves until stopRequested becomes nonzero or maxSeconds have passed; returns the exit
// code (0, or 1 when a socket cannot be set up, with a message on standard error).
int runServer(Controller& bmc, const ServerOptions& options, const volatile std::sig_atomic_t& stopRequested);

}  // namespace bmcsim
