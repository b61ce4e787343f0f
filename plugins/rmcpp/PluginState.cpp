/*
 * Holds the plug-in's one PluginState and runs the connect, command and disconnect calls against
 * its session. getPluginState creates the state on first use, and destroyPluginState deletes it.
 * The constructor starts Winsock and the destructor releases it, so every session and its socket
 * lives within that span. Each entry point turns exceptions into error codes. A failed
 * controller-side close is only logged and never aborts the caller.
 */
#include "PluginState.h"

#include <algorithm>
#include <stdexcept>

#include "RemoteLogger.h"
#include "SessionExchange.h"
#include "WinSock.h"

namespace RmcppTransportPlugin {

using TransportPlugin::RemoteLogger;

namespace {

// Set by getPluginState, then deleted and cleared by destroyPluginState.
PluginState* pluginState = nullptr;

const WORD WINSOCK_VERSION_2_2 = MAKEWORD(2, 2);

// A teardown's Close Session waits this long at most for its reply.
const int TEARDOWN_REPLY_WAIT_MS = 1000;

// Close Session where the controller may hold the session, best effort: a failure is only
// logged, at debug level. The session object and its socket stay.
void closeOnControllerQuietly(RmcppIpmiSession* session, const char* which) {
  // A null session means there is nothing to close.
  if (session == nullptr) return;
  try {
    session->closeOnController();
  } catch (const std::exception& error) {
    RemoteLogger(LOG_LEVEL_DEBUG) << "Closing " << which << " failed: " << error.what();
  } catch (...) {
    RemoteLogger(LOG_LEVEL_DEBUG) << "Closing " << which << " failed";
  }
}

}  // namespace

PluginState::PluginState() {
  WSADATA data;
  int result = WSAStartup(WINSOCK_VERSION_2_2, &data);
  if (result == 0) return;
  // Each failed start throws, so getPluginState throws as well, pluginState stays null, and the
  // next call tries again.
  if (result == WSASYSNOTREADY) throw std::runtime_error("Network subsystem is not ready for communication");
  if (result == WSAVERNOTSUPPORTED) throw std::runtime_error("Requested version of Windows Sockets is not supported");
  throw std::runtime_error("Uknown WinSock intialization error");
}

PluginState::~PluginState() {
  // Set before the close so that an unresponsive controller delays teardown by about a second
  // rather than by the session's own limit.
  if (session) session->replyWaitLimitMs = TEARDOWN_REPLY_WAIT_MS;
  closeOnControllerQuietly(session.get(), "the session still held");
  session.reset();
  // The session, and with it its socket, is destroyed before Winsock is released.
  WSACleanup();
  // The password characters are zeroed in place before the string itself is destroyed.
  std::fill(password.begin(), password.end(), '\0');
}

PluginState& getPluginState() {
  if (pluginState == nullptr) pluginState = new PluginState();
  return *pluginState;
}

void destroyPluginState() {
  try {
    // pluginState is cleared even when deletion throws, so the next getPluginState builds a fresh
    // state.
    delete pluginState;
  } catch (...) {
  }
  pluginState = nullptr;
}

void setBmcKey(RmcppIpmiSession& session, const ByteVector& kg) {
  if (kg.size() != 20) throw std::logic_error("RMCPP: Incorrect KG length (expected 20 bytes)");
  session.kg = kg;
}

int PluginState::connect() {
  if (targetip.empty()) {
    RemoteLogger(LOG_LEVEL_ERROR) << "ERROR: connect(): IP not configured";
    return E_NOT_CONFIGURED;
  }
  try {
    RemoteLogger(LOG_LEVEL_TRACE) << "Connecting to " << targetip << " as " << username;
    // The controller's session slots may be few: the old session is closed there first.
    closeOnControllerQuietly(session.get(), "the session still held");
    // The old session is dropped even if its close failed, so the previous session never outlives
    // a connect.
    session.reset();
    std::unique_ptr<RmcppIpmiSession> created(new RmcppIpmiSession(
        targetip.c_str(), username.c_str(), password.c_str(), authAlgo, integAlgo, confidAlgo));
    if (!kg.empty()) {
      // The key itself never reaches the log.
      RemoteLogger(LOG_LEVEL_TRACE) << "Using KG: ";
      setBmcKey(*created, kg);
    }
    // Stored before open so that, if open throws, the handlers below can still ask the controller
    // to close it. The object then stays in session until the next connect or disconnect.
    session = std::move(created);
    session->open();
    return 0;
  } catch (const std::exception& error) {
    RemoteLogger(LOG_LEVEL_TRACE) << "\nERROR: connect(): " << error.what() << std::endl;
    closeOnControllerQuietly(session.get(), "the session of the failed connect");
    return E_NETWORK_PROBLEM;
  } catch (...) {
    closeOnControllerQuietly(session.get(), "the session of the failed connect");
    return E_GENERAL_FAILURE;
  }
}

int PluginState::SendIPMICmd(IpmiRequest* request, IpmiResponse* response) {
  if (request == nullptr) {
    RemoteLogger(LOG_LEVEL_ERROR) << "\nERROR: cannot handle NULL request" << std::endl;
    return E_GENERAL_FAILURE;
  }
  if (response == nullptr) {
    RemoteLogger(LOG_LEVEL_ERROR) << "\nERROR: cannot copy to NULL response" << std::endl;
    return E_GENERAL_FAILURE;
  }
  if (!session) return E_NOT_CONNECTED;
  try {
    // Exceptions derived from std::exception map to E_NETWORK_PROBLEM and all others to
    // E_GENERAL_FAILURE; the session is kept in both cases.
    exchangeRequest(*session, *request, true, *response);
    return 0;
  } catch (const std::exception& error) {
    RemoteLogger(LOG_LEVEL_TRACE) << "\nERROR: SendIPMICmd: " << error.what() << std::endl;
    return E_NETWORK_PROBLEM;
  } catch (...) {
    return E_GENERAL_FAILURE;
  }
}

int PluginState::disconnect() {
  if (!session) {
    RemoteLogger(LOG_LEVEL_TRACE) << "Connection has not been established. Unable to Disconnect.";
    return E_NOT_CONNECTED;
  }
  try {
    // Every path resets the session, so the state is unconnected after disconnect whatever close
    // did.
    session->close();
    session.reset();
    return 0;
  } catch (const std::exception&) {
    session.reset();
    return E_NETWORK_PROBLEM;
  } catch (...) {
    session.reset();
    return E_GENERAL_FAILURE;
  }
}

}  // namespace RmcppTransportPlugin
