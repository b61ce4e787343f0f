// The six-function interface between the test application and its transport plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Codes grouped by upper bits: 0x1xxxx for configuration, 0x2xxxx for connection, and the top bit
// set for general ones.
#define E_INVALID_CONFIG_VALUE ((int)0x10001)
#define E_UNKNOWN_CONFIG_PARAMETER ((int)0x10002)
#define E_NETWORK_PROBLEM ((int)0x20001)
#define E_NOT_CONFIGURED ((int)0x20002)
#define E_NOT_CONNECTED ((int)0x20003)
#define E_GENERAL_FAILURE ((int)0x80000001)
#define E_LENGTH_NOT_COMPLIANT ((int)0x80000002)

// Both data arrays end at offset 492, where dataLength starts: 2 header bytes plus 490 in a
// request, and 1 completion code plus 491 in a response.
enum { IPMI_REQUEST_DATA_MAX = 490, IPMI_RESPONSE_DATA_MAX = 491 };

// Log levels: lower is more important.
enum {
  // A sink passes each level at or below its threshold, so threshold 10 passes ERROR, NOTICE and
  // SUMMARY but not DETAILS.
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_NOTICE = 5,
  LOG_LEVEL_SUMMARY = 10,
  LOG_LEVEL_DETAILS = 50,
  LOG_LEVEL_TRACE = 100,
  LOG_LEVEL_DEBUG = 200
};

#pragma pack(push, 1)
// Packing to 1 removes padding, so dataLength sits unaligned at 492 and the layout is fixed byte
// for byte by the asserts at the end.
struct IpmiRequest {
  uint8_t netFun;
  uint8_t cmd;
  uint8_t data[IPMI_REQUEST_DATA_MAX];
  uint32_t dataLength;
  uint8_t rsAddr;
  uint8_t rsLun;
  // Pads the request from 498 to 500 bytes.
  uint8_t spare[2];
};

struct IpmiResponse {
  uint8_t compCode;
  uint8_t data[IPMI_RESPONSE_DATA_MAX];
  uint32_t dataLength;
};
#pragma pack(pop)

// Passed to a plug-in inside PluginCallbacks at Dcmi_Initialize; its level uses the LOG_LEVEL_
// scale.
typedef int (*LogCallback)(int level, const char* text);

struct PluginCallbacks {
  LogCallback logCallback;
};

// Pointer types matching the six exported functions one for one, so a PluginFunctions can hold one
// plug-in's entry points.
typedef int (*DcmiInitializeFn)(const PluginCallbacks* callbacks);
typedef int (*DcmiShutdownFn)(void);
typedef int (*DcmiConfigureFn)(const char* name, const char* value);
typedef int (*DcmiConnectFn)(void);
typedef int (*DcmiSendCmdFn)(IpmiRequest* request, IpmiResponse* response);
typedef int (*DcmiDisconnectFn)(void);

struct PluginFunctions {
  DcmiInitializeFn Dcmi_Initialize;
  DcmiShutdownFn Dcmi_Shutdown;
  DcmiConfigureFn Dcmi_Configure;
  DcmiConnectFn Dcmi_Connect;
  DcmiSendCmdFn Dcmi_SendCmd;
  DcmiDisconnectFn Dcmi_Disconnect;
};

// Declarations every plug-in implements and exports.
#define DCMI_EXPORT __attribute__((visibility("default")))
// Default visibility exports these symbols even when the rest of the plug-in is built hidden, and
// extern "C" keeps their names unmangled.
DCMI_EXPORT int Dcmi_Initialize(const PluginCallbacks* callbacks);
DCMI_EXPORT int Dcmi_Shutdown(void);
DCMI_EXPORT int Dcmi_Configure(const char* name, const char* value);
DCMI_EXPORT int Dcmi_Connect(void);
DCMI_EXPORT int Dcmi_SendCmd(IpmiRequest* request, IpmiResponse* response);
DCMI_EXPORT int Dcmi_Disconnect(void);

}  // extern "C"

// The build fails if the layout differs: a request is 2+490+4+1+1+2 = 500 bytes and a response
// 1+491+4 = 496.
static_assert(sizeof(IpmiRequest) == 500, "IpmiRequest is 500 bytes");
static_assert(sizeof(IpmiResponse) == 496, "IpmiResponse is 496 bytes");
static_assert(offsetof(IpmiRequest, netFun) == 0 && offsetof(IpmiRequest, cmd) == 1 &&
                  offsetof(IpmiRequest, data) == 2 && offsetof(IpmiRequest, dataLength) == 492 &&
                  offsetof(IpmiRequest, rsAddr) == 496 && offsetof(IpmiRequest, rsLun) == 497,
              "IpmiRequest field offsets");
static_assert(offsetof(IpmiResponse, compCode) == 0 && offsetof(IpmiResponse, data) == 1 &&
                  offsetof(IpmiResponse, dataLength) == 492,
              "IpmiResponse field offsets");
