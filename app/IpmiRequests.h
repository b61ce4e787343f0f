// What every test request shares: the controller's address, the network functions, the DCMI
// group extension byte, and a zero-filled request addressed to the controller.
#pragma once

#include <cstdint>
#include <cstring>

#include "PluginInterface.h"

enum : uint8_t {
  BMC_SLAVE_ADDRESS = 0x20,
  NETFN_APP = 0x06,
  NETFN_DCMI = 0x2C,
  DCMI_GROUP_EXTENSION_ID = 0xDC,
};

inline IpmiRequest bmcRequest(uint8_t netFun, uint8_t cmd) {
  IpmiRequest request;
  std::memset(&request, 0, sizeof request);
  request.netFun = netFun;
  request.cmd = cmd;
  request.rsAddr = BMC_SLAVE_ADDRESS;
  request.rsLun = 0;
  return request;
}
