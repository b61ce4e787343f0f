// Microsoft_IPMI over the kernel's IPMI device (<linux/ipmi.h>).
#pragma once

#include <poll.h>

#include <chrono>

#include "IpmiBackend.h"

// The system calls of the device backend, replaceable in tests.
class DeviceCalls {
 public:
  virtual ~DeviceCalls() = default;
  virtual int open(const char* path, int flags);
  virtual int close(int fd);
  virtual int ioctl(int fd, unsigned long request, void* argument);
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
  virtual std::chrono::steady_clock::time_point now();
};

DeviceCalls& systemDeviceCalls();

class IpmiDeviceBackend : public IpmiBackend {
 public:
  // S_OK with the opened device, S_FALSE when there is no such device, or the failure.
  static HRESULT open(DeviceCalls& calls, const char* path, int timeoutMs, std::unique_ptr<IpmiDeviceBackend>& device);
  ~IpmiDeviceBackend() override;
  IpmiDeviceBackend(const IpmiDeviceBackend&) = delete;
  IpmiDeviceBackend& operator=(const IpmiDeviceBackend&) = delete;

  std::string instanceName() const override { return path; }
  uint8_t bmcAddress() const override { return address; }
  HRESULT exchange(const IpmiExchangeRequest& request, std::vector<uint8_t>& responseData) override;

 private:
  IpmiDeviceBackend(DeviceCalls& calls, int fd, std::string path, uint8_t address, int timeoutMs);
  HRESULT awaitReply(long msgid, std::vector<uint8_t>& responseData);

  DeviceCalls& calls;
  int fd;
  std::string path;
  uint8_t address;
  int timeoutMs;
  long lastMsgid = 0;
};
