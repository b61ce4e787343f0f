// The plug-in's single state: transport settings and the current session.
#pragma once

#include <memory>
#include <string>

#include "ByteVector.h"
#include "PluginInterface.h"
#include "RmcppIpmiSession.h"

namespace RmcppTransportPlugin {

class PluginState {
 public:
  // Starts the socket library; std::runtime_error when it cannot start.
  PluginState();
  // Closes a session the controller may still hold (waiting a second at most for the reply)
  // and destroys it, then releases the socket library.
  ~PluginState();
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;

  int configure(const char* name, const char* value);
  int connect();
  int SendIPMICmd(IpmiRequest* request, IpmiResponse* response);
  int disconnect();

  std::unique_ptr<RmcppIpmiSession> session;
  std::string targetip = "127.000.000.001";
  std::string username;
  std::string password;
  int authAlgo = 0;
  int integAlgo = 0;
  int confidAlgo = 0;
  bool ping = false;
  ByteVector kg;
};

// The single state, created on the first call.
PluginState& getPluginState();
// Destroys the state when there is one; swallows every exception.
void destroyPluginState();

// Gives the session its BMC key; std::logic_error unless kg holds exactly 20 bytes.
void setBmcKey(RmcppIpmiSession& session, const ByteVector& kg);

}  // namespace RmcppTransportPlugin
