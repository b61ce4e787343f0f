#include "RequestPath.h"

#include <cstring>

#include "Logger.h"

using TransportPlugin::Logger;

const PluginFunctions* currentTransport = nullptr;

// Cleared once a reconnection fails; from then on every request reconnects first.
bool sessionUp = true;

namespace {

const int plainAttempts = 3;

// How many times the last request was handed to the plug-in.
int attemptsOfLastRequest = 0;

// A stale response of an earlier command must never be judged as this one's.
int sendOnce(IpmiRequest* request, IpmiResponse* response) {
  std::memset(response, 0, sizeof(*response));
  ++attemptsOfLastRequest;
  return currentTransport->Dcmi_SendCmd(request, response);
}

int reconnectAndSend(IpmiRequest* request, IpmiResponse* response) {
  Logger(LOG_LEVEL_SUMMARY) << "\nWARNING : Session Timed out";
  Logger(LOG_LEVEL_SUMMARY) << "\nEstablishing new session to continue Conformance test";
  Logger(LOG_LEVEL_NOTICE) << "\n\tAttempting to reconnect...\n";
  currentTransport->Dcmi_Disconnect();

  int status = currentTransport->Dcmi_Connect();
  if (status != 0) {
    // Whatever the reason, the session is gone until a reconnection succeeds.
    sessionUp = false;
  } else {
    sessionUp = true;
    status = sendOnce(request, response);
  }
  if (status == E_NETWORK_PROBLEM) {
    Logger(LOG_LEVEL_SUMMARY) << "\nLost connection with the BMC, Aborting...";
    sessionUp = false;
  }
  return status;
}

}  // namespace

int sendIpmiRequest(IpmiRequest* request, IpmiResponse* response, uint32_t minDataLength, uint32_t maxDataLength) {
  attemptsOfLastRequest = 0;
  if (currentTransport == nullptr) return E_NOT_CONFIGURED;

  int status = E_NETWORK_PROBLEM;
  if (sessionUp) {
    for (int attempt = 1; attempt <= plainAttempts; ++attempt) {
      status = sendOnce(request, response);
      if (status != E_NETWORK_PROBLEM) break;
      Logger(LOG_LEVEL_TRACE) << "\nE_NETWORK_PROBLEM: retry " << attempt << " of " << plainAttempts;
    }
  }
  if (status == E_NETWORK_PROBLEM) {
    status = reconnectAndSend(request, response);
    if (status == E_NETWORK_PROBLEM) return status;
  }

  if (status == 0) {
    // A plug-in claiming more data than the record holds sent nothing a test may read whole.
    if (response->dataLength > IPMI_RESPONSE_DATA_MAX) return E_LENGTH_NOT_COMPLIANT;
    if (response->compCode == 0 && (response->dataLength < minDataLength || response->dataLength > maxDataLength)) {
      return E_LENGTH_NOT_COMPLIANT;
    }
  }
  return status;
}

int lastRequestAttempts() { return attemptsOfLastRequest; }

int closeInterface() {
  Logger(LOG_LEVEL_SUMMARY) << "\n Attempting to close Interface ..... ";
  int status = 0;
  if (currentTransport != nullptr) status = currentTransport->Dcmi_Disconnect();
  Logger(LOG_LEVEL_SUMMARY) << "Completed closing Interface \n";
  return status;
}
