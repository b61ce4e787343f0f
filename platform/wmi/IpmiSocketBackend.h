// Microsoft_IPMI over the simulated controller's UNIX stream socket. Every message is a
// 2-byte little-endian length and the payload: netFn, lun, cmd, rsAddr and the request
// data one way; the completion code and the response data the other.
#pragma once

#include "IpmiBackend.h"

class IpmiSocketBackend : public IpmiBackend {
 public:
  // S_OK when connected, S_FALSE when nothing listens at path, or the failure.
  static HRESULT open(const std::string& path, int timeoutMs, std::unique_ptr<IpmiSocketBackend>& backend);
  ~IpmiSocketBackend() override;
  IpmiSocketBackend(const IpmiSocketBackend&) = delete;
  IpmiSocketBackend& operator=(const IpmiSocketBackend&) = delete;

  std::string instanceName() const override { return path; }
  uint8_t bmcAddress() const override { return 0x20; }
  HRESULT exchange(const IpmiExchangeRequest& request, std::vector<uint8_t>& responseData) override;

 private:
  IpmiSocketBackend(int fd, std::string path, int timeoutMs);
  void disconnect();

  int fd;
  std::string path;
  int timeoutMs;
};
