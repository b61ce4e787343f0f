// One connection to the local management controller through the WMI class Microsoft_IPMI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ComHolders.h"
#include "Wbem.h"

struct IpmiProxyRequest {
  IpmiProxyRequest(uint8_t rsAddr, uint8_t netFun, uint8_t rsLun, uint8_t cmd, const uint8_t* bytes, size_t count)
      : rsAddr(rsAddr), netFun(netFun), rsLun(rsLun), cmd(cmd), data(bytes, bytes + count) {}

  uint8_t rsAddr;  // carried, not sent: requests go to the instance's BMCAddress
  uint8_t netFun;
  uint8_t rsLun;
  uint8_t cmd;
  std::vector<uint8_t> data;
};

struct IpmiProxyResponse {
  // bytes is ResponseData, whose first byte repeats the completion code.
  IpmiProxyResponse(uint8_t compCode, const uint8_t* bytes, size_t count) : compCode(compCode), data(bytes, bytes + count) {
    if (!data.empty()) data.erase(data.begin());
  }

  uint8_t compCode;
  std::vector<uint8_t> data;
};

class IpmiProxy {
 public:
  // Throws TransportPlugin::WinApiError, std::runtime_error or CAtlException.
  IpmiProxy();
  ~IpmiProxy() = default;
  IpmiProxy(const IpmiProxy&) = delete;
  IpmiProxy& operator=(const IpmiProxy&) = delete;

  IpmiProxyResponse requestResponse(const IpmiProxyRequest& request);

 private:
  CComPtr<IWbemServices> services;
  CComBSTR instancePath;
  uint8_t bmcAddress = 0;
  CComPtr<IWbemClassObject> inParamsDefinition;
};
