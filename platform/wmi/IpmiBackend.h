// What stands behind an instance of the class Microsoft_IPMI: one management controller
// reached through the kernel's IPMI device or through the simulated controller's socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Com.h"

struct IpmiExchangeRequest {
  uint8_t netFn;
  uint8_t lun;
  uint8_t cmd;
  uint8_t rsAddr;
  std::vector<uint8_t> data;
};

// Failures of one exchange, as RequestResponse reports them.
constexpr HRESULT IPMI_E_TIMEOUT = HRESULT_FROM_WIN32(0x5B4);    // ERROR_TIMEOUT
constexpr HRESULT IPMI_E_TRUNCATED = HRESULT_FROM_WIN32(0xEA);   // ERROR_MORE_DATA
constexpr HRESULT IPMI_E_NO_COMPLETION_CODE = HRESULT_FROM_CODE(0x80041001);  // WBEM_E_FAILED

class IpmiBackend {
 public:
  virtual ~IpmiBackend() = default;
  virtual std::string instanceName() const = 0;
  virtual uint8_t bmcAddress() const = 0;
  // One request and its reply; responseData receives the completion code and the data after it.
  virtual HRESULT exchange(const IpmiExchangeRequest& request, std::vector<uint8_t>& responseData) = 0;
};

// How long one exchange waits for its reply: TAMBERIN_IPMI_TIMEOUT_MS, 5 seconds by default.
int ipmiReplyTimeoutMs();

// The errno of a failed system call as an HRESULT.
HRESULT hresultFromErrno(int error);

// The controllers of this machine: the simulated one when TAMBERIN_IPMI_SOCKET is set,
// otherwise the kernel's /dev/ipmi0. None found is S_FALSE with an empty list.
HRESULT findIpmiBackends(std::vector<std::shared_ptr<IpmiBackend>>& backends);
