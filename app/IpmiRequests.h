// What every test request shares: the controller's address, the network functions, the DCMI
// group extension byte, the privilege levels, and a zero-filled request addressed to the controller.
#pragma once

#include <cstdint>
#include <cstring>

#include "PluginInterface.h"

enum : uint8_t {
  BMC_SLAVE_ADDRESS = 0x20,
  DCMI_GROUP_EXTENSION_ID = 0xDC,
};

// Network functions, request form.
enum : uint8_t {
  NETFN_CHASSIS = 0x00,
  NETFN_SENSOR_EVENT = 0x04,
  NETFN_APP = 0x06,
  NETFN_STORAGE = 0x0A,
  NETFN_TRANSPORT = 0x0C,
  NETFN_DCMI = 0x2C,
};

enum : uint8_t {
  PRIVILEGE_USER = 2,
  PRIVILEGE_OPERATOR = 3,
  PRIVILEGE_ADMINISTRATOR = 4,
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
