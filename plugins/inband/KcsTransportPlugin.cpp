/*
 * Implements the in-band plug-in as one heap object that holds at most one IpmiProxy. connect
 * creates the proxy, sendIpmiCmd passes each request through it and copies the answer into the
 * host's record, and disconnect deletes it. Every entry point turns exceptions into
 * E_GENERAL_FAILURE, so none escapes to the host. configure accepts no names at all.
 */
#include "KcsTransportPlugin.h"

#include <algorithm>
#include <initializer_list>
#include <iomanip>
#include <ostream>
#include <stdexcept>

#include "RemoteLogger.h"

using TransportPlugin::RemoteLogger;

namespace {

// Created on first use by instance and set back to null by releaseInstance, so a later instance
// call builds a new object.
KcsTransportPlugin* singleInstance = nullptr;

struct HexByte {
  uint8_t value;
};

// Resets to decimal after the byte, so the numbers logged later print in decimal. The '0' fill
// stays set on the stream.
std::ostream& operator<<(std::ostream& out, HexByte byte) {
  return out << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(byte.value) << std::dec;
}

// The options whose values are secrets: the trace names them and leaves the value out, as the
// RMCP+ plug-in does with its KG ("Using KG: ").
bool isSecretName(const char* name) {
  // The whole name must match one secret, without regard to ASCII case. For example, "BmcKey"
  // matches, while "password2" and "pass" do not.
  for (const char* secret : {"password", "bmckey"}) {
    const char* a = name;
    const char* b = secret;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
      char lower = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
      if (lower != *b) break;
    }
    if (*a == '\0' && *b == '\0') return true;
  }
  return false;
}

}  // namespace

KcsTransportPlugin& KcsTransportPlugin::instance() {
  if (singleInstance == nullptr) singleInstance = new KcsTransportPlugin();
  return *singleInstance;
}

void KcsTransportPlugin::releaseInstance() {
  // KcsTransportPlugin declares no destructor, so a proxy it holds is not deleted here.
  delete singleInstance;
  singleInstance = nullptr;
}

int KcsTransportPlugin::initialize(const PluginCallbacks* callbacks) {
  if (callbacks == nullptr) return E_GENERAL_FAILURE;
  TransportPlugin::setRemoteLogPrefix();
  // From this point on, RemoteLogger output goes to the host's callback.
  TransportPlugin::remoteLogCallback = callbacks->logCallback;
  RemoteLogger(LOG_LEVEL_TRACE) << "Successful plugin initialization.";
  return 0;
}

int KcsTransportPlugin::configure(const char* name, const char* value) {
  try {
    const char* shownName = name != nullptr ? name : "";
    // A null name or value is logged as empty text rather than being passed to the stream.
    const char* shownValue = value == nullptr || isSecretName(shownName) ? "" : value;
    RemoteLogger(LOG_LEVEL_TRACE) << "Configure: " << shownName << " = " << shownValue;
    // Every name is reported as unknown and rejected once it has been logged.
    RemoteLogger(LOG_LEVEL_NOTICE) << "Configure: Unknown configuration parameter:" << shownName;
    return E_UNKNOWN_CONFIG_PARAMETER;
  } catch (...) {
    return E_GENERAL_FAILURE;
  }
}

int KcsTransportPlugin::connect() {
  // Calling connect again keeps the existing proxy. A new one, with a fresh instance path and BMC
  // address, is made only after disconnect.
  if (proxy != nullptr) return 0;
  try {
    proxy = new IpmiProxy();
    return 0;
  } catch (const std::exception& error) {
    RemoteLogger(LOG_LEVEL_TRACE) << "\nERROR: connect(): " << error.what() << std::endl;
    return E_GENERAL_FAILURE;
  } catch (...) {
    return E_GENERAL_FAILURE;
  }
}

int KcsTransportPlugin::sendIpmiCmd(const IpmiRequest* request, IpmiResponse* response) {
  if (request == nullptr || response == nullptr) return E_GENERAL_FAILURE;
  try {
    RemoteLogger(LOG_LEVEL_TRACE) << "Dcmi_SendCmd(): Request to be sent: "
                                  << "netFun=0x" << HexByte{request->netFun} << ", cmd=0x" << HexByte{request->cmd}
                                  << ", data length=" << request->dataLength << ", rsAddr=0x"
                                  << HexByte{request->rsAddr} << ", rsLun=0x" << HexByte{request->rsLun};
    if (proxy == nullptr) return E_GENERAL_FAILURE;

    // Data longer than IPMI_REQUEST_DATA_MAX is cut short without an error, and only the first
    // bytes are sent.
    size_t dataLength = std::min<size_t>(request->dataLength, IPMI_REQUEST_DATA_MAX);
    IpmiProxyRequest proxyRequest(request->rsAddr, request->netFun, request->rsLun, request->cmd, request->data,
                                  dataLength);
    IpmiProxyResponse proxyResponse = proxy->requestResponse(proxyRequest);
    // Checked before the copy, so response->data is never written beyond IPMI_RESPONSE_DATA_MAX
    // bytes.
    if (proxyResponse.data.size() > IPMI_RESPONSE_DATA_MAX) {
      throw std::runtime_error("Response of " + std::to_string(proxyResponse.data.size()) +
                               " data bytes exceeds the response record");
    }
    response->compCode = proxyResponse.compCode;
    std::copy(proxyResponse.data.begin(), proxyResponse.data.end(), response->data);
    // The length excludes the completion code, which is stored in compCode.
    response->dataLength = static_cast<uint32_t>(proxyResponse.data.size());

    RemoteLogger(LOG_LEVEL_TRACE) << "Dcmi_SendCmd(): Received response: "
                                  << "compCode=0x" << HexByte{response->compCode}
                                  << ", data length=" << response->dataLength;
    return 0;
  } catch (const std::exception& error) {
    RemoteLogger(LOG_LEVEL_ERROR) << "ERROR: sendIpmiCmd(): " << error.what() << std::endl;
    return E_GENERAL_FAILURE;
  } catch (...) {
    return E_GENERAL_FAILURE;
  }
}

int KcsTransportPlugin::disconnect() {
  // Also safe when no proxy exists, so disconnect can be called any number of times.
  delete proxy;
  proxy = nullptr;
  return 0;
}
