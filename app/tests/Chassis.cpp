// Test 8: the chassis commands.
#include "Chassis.h"

#include <cstring>
#include <ios>

#include "IpmiRequests.h"
#include "Logger.h"
#include "RequestPath.h"

using TransportPlugin::Logger;

namespace {

enum : uint8_t {
  NETFN_CHASSIS = 0x00,
  CMD_GET_CHASSIS_STATUS = 0x01,
};

// Accepted response data lengths (bytes after the completion code).
enum : uint32_t { CHASSIS_STATUS_MIN_LENGTH = 3, CHASSIS_STATUS_MAX_LENGTH = 4 };

// Get Chassis Status response: current power state first.
enum { CHASSIS_STATUS_POWER_STATE = 0 };

// The responder address, network function, LUN, command and data bytes, as 0x20,0,0,0x2,0x1.
void traceRequest(const char* caption, const IpmiRequest& request) {
  Logger line(LOG_LEVEL_TRACE);
  line << caption << std::hex << std::showbase << unsigned(request.rsAddr) << "," << unsigned(request.netFun) << ","
       << unsigned(request.rsLun) << "," << unsigned(request.cmd);
  for (uint32_t i = 0; i < request.dataLength; ++i) line << "," << unsigned(request.data[i]);
}

}  // namespace

int sendGetChassisStatus(uint8_t* compCode, uint8_t* powerState) {
  IpmiRequest request = bmcRequest(NETFN_CHASSIS, CMD_GET_CHASSIS_STATUS);
  traceRequest("\n\tCommand Data being sent to BMC is = ", request);
  IpmiResponse response;
  std::memset(&response, 0, sizeof response);
  int status = sendIpmiRequest(&request, &response, CHASSIS_STATUS_MIN_LENGTH, CHASSIS_STATUS_MAX_LENGTH);
  if (status != 0) return status;
  *compCode = response.compCode;
  *powerState = response.data[CHASSIS_STATUS_POWER_STATE];
  return 0;
}

void testChassis(int, ConformanceResults&, const UserConfig*) {}
