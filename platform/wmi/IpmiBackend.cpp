/*
 * Picks the controller backend from the environment, reads the reply timeout, and maps errno
 * values to HRESULTs for both backends. findIpmiBackends clears the list and then opens the socket
 * backend or the kernel device, never both. It returns that open's HRESULT, and the list receives
 * the backend only when one was opened.
 */
#include "IpmiBackend.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "IpmiDeviceBackend.h"
#include "IpmiSocketBackend.h"
#include "Wbem.h"

namespace {

constexpr int DEFAULT_REPLY_TIMEOUT_MS = 5000;
constexpr const char* KERNEL_IPMI_DEVICE = "/dev/ipmi0";

}  // namespace

int ipmiReplyTimeoutMs() {
  // Only a whole decimal from 1 to INT_MAX is accepted. "250" gives 250, while "0", "-5", "12ms"
  // or an overflowing number give 5000.
  const char* text = std::getenv("TAMBERIN_IPMI_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return DEFAULT_REPLY_TIMEOUT_MS;
  char* end = nullptr;
  // strtol sets errno only on overflow, so errno must be cleared first for the check below to mean
  // anything.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX) return DEFAULT_REPLY_TIMEOUT_MS;
  return static_cast<int>(value);
}

HRESULT hresultFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    case EINVAL:
    case EMSGSIZE:
    case ENAMETOOLONG: return E_INVALIDARG;
    case ETIMEDOUT: return IPMI_E_TIMEOUT;
    // Any errno not listed is reported as a transport failure.
    default: return WBEM_E_TRANSPORT_FAILURE;
  }
}

HRESULT findIpmiBackends(std::vector<std::shared_ptr<IpmiBackend>>& backends) {
  backends.clear();
  HRESULT hr;
  const char* socketPath = std::getenv("TAMBERIN_IPMI_SOCKET");
  if (socketPath != nullptr && *socketPath != '\0') {
    // The simulated controller was asked for: never fall back to the machine's own.
    std::unique_ptr<IpmiSocketBackend> simulated;
    hr = IpmiSocketBackend::open(socketPath, ipmiReplyTimeoutMs(), simulated);
    // A failed open leaves the list empty and returns its HRESULT.
    if (simulated) backends.push_back(std::move(simulated));
  } else {
    std::unique_ptr<IpmiDeviceBackend> device;
    hr = IpmiDeviceBackend::open(systemDeviceCalls(), KERNEL_IPMI_DEVICE, ipmiReplyTimeoutMs(), device);
    if (device) backends.push_back(std::move(device));
  }
  return hr;
}
