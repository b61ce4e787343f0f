/*
 * Talks to a management controller through the kernel IPMI device. open opens it and asks the
 * driver for the controller's address. exchange sends a request with IPMICTL_SEND_COMMAND, and
 * awaitReply polls until the reply with the same message id arrives or the deadline passes. Every
 * system call and clock read goes through a DeviceCalls object, either systemDeviceCalls or a
 * test's replacement, so device behaviour and time can be scripted.
 */
#include "IpmiDeviceBackend.h"

#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr uint8_t DEFAULT_BMC_ADDRESS = 0x20;

}  // namespace

// Each method forwards to the system call of the same name.
int DeviceCalls::open(const char* path, int flags) { return ::open(path, flags); }
int DeviceCalls::close(int fd) { return ::close(fd); }
int DeviceCalls::ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int DeviceCalls::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
std::chrono::steady_clock::time_point DeviceCalls::now() { return std::chrono::steady_clock::now(); }

// One instance for the whole process, built on first use.
DeviceCalls& systemDeviceCalls() {
  static DeviceCalls calls;
  return calls;
}

HRESULT IpmiDeviceBackend::open(DeviceCalls& calls, const char* path, int timeoutMs,
                                std::unique_ptr<IpmiDeviceBackend>& device) {
  int fd = calls.open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // A missing device is not a failure: S_FALSE lets the caller report that there is no
    // controller.
    if (error == ENOENT || error == ENODEV || error == ENXIO) return S_FALSE;
    return hresultFromErrno(error);
  }
  // The driver knows the controller's slave address; without it, the BMC's usual 20h.
  unsigned int driverAddress = 0;
  uint8_t address = DEFAULT_BMC_ADDRESS;
  // The driver's answer is used only when the ioctl succeeds and gives 1 to 0xFF. 0x81 is kept,
  // while 0 or 0x100 fall back to 0x20.
  if (calls.ioctl(fd, IPMICTL_GET_MY_ADDRESS_CMD, &driverAddress) == 0 && driverAddress != 0 && driverAddress <= 0xFF) {
    address = static_cast<uint8_t>(driverAddress);
  }
  // The backend owns fd from here on and closes it in its destructor.
  device.reset(new IpmiDeviceBackend(calls, fd, path, address, timeoutMs));
  return S_OK;
}

IpmiDeviceBackend::IpmiDeviceBackend(DeviceCalls& calls, int fd, std::string path, uint8_t address, int timeoutMs)
    : calls(calls), fd(fd), path(std::move(path)), address(address), timeoutMs(timeoutMs) {}

IpmiDeviceBackend::~IpmiDeviceBackend() { calls.close(fd); }

HRESULT IpmiDeviceBackend::exchange(const IpmiExchangeRequest& request, std::vector<uint8_t>& responseData) {
  // Checked before data_len, an unsigned short, is filled in.
  if (request.data.size() > IPMI_MAX_MSG_LENGTH) return E_INVALIDARG;
  ipmi_system_interface_addr target = {};
  target.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
  target.channel = IPMI_BMC_CHANNEL;
  // Only the two LUN bits are kept; lun 5 becomes 1.
  target.lun = request.lun & 0x3;

  // ipmi_msg takes a non-const data pointer, so the request's bytes are copied.
  std::vector<uint8_t> data(request.data);
  ipmi_req message = {};
  message.addr = reinterpret_cast<unsigned char*>(&target);
  message.addr_len = sizeof(target);
  // Pre-increment, so the first request gets id 1, and each later request gets a new id.
  message.msgid = ++lastMsgid;
  message.msg.netfn = request.netFn;
  message.msg.cmd = request.cmd;
  message.msg.data_len = static_cast<unsigned short>(data.size());
  message.msg.data = data.empty() ? nullptr : data.data();

  int rc;
  do {
    rc = calls.ioctl(fd, IPMICTL_SEND_COMMAND, &message);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return hresultFromErrno(errno);
  return awaitReply(message.msgid, responseData);
}

// Reads messages until the reply to msgid arrives or the deadline passes. Events, commands
// and replies to earlier requests are dropped; a reply that did not fit is never taken.
HRESULT IpmiDeviceBackend::awaitReply(long msgid, std::vector<uint8_t>& responseData) {
  using namespace std::chrono;
  // The deadline is fixed once, and each poll waits only for what is left. With a 5000 ms timeout
  // and 3200 ms spent dropping other messages, the next poll waits at most 1800 ms.
  const steady_clock::time_point deadline = calls.now() + milliseconds(timeoutMs);
  for (;;) {
    auto left = duration_cast<milliseconds>(deadline - calls.now()).count();
    if (left <= 0) return IPMI_E_TIMEOUT;
    pollfd readable = {fd, POLLIN, 0};
    int ready = calls.poll(&readable, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return hresultFromErrno(errno);
    }
    // A poll that times out goes back to the deadline check, which returns IPMI_E_TIMEOUT.
    if (ready == 0) continue;
    // An error on the device would wake every poll at once: give up instead of spinning.
    if ((readable.revents & POLLIN) == 0) return hresultFromErrno(EIO);

    ipmi_addr from = {};
    uint8_t buffer[IPMI_MAX_MSG_LENGTH];
    ipmi_recv received = {};
    received.addr = reinterpret_cast<unsigned char*>(&from);
    received.addr_len = sizeof(from);
    received.msg.data = buffer;
    received.msg.data_len = sizeof(buffer);
    bool truncated = false;
    // The _TRUNC variant still takes a message that is too long, failing with EMSGSIZE, so its id
    // can be checked before the truncation is reported.
    if (calls.ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &received) < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno != EMSGSIZE) return hresultFromErrno(errno);
      truncated = true;
    }
    // Anything that is not the response to this msgid is dropped.
    if (received.recv_type != IPMI_RESPONSE_RECV_TYPE || received.msgid != msgid) continue;
    if (truncated) return IPMI_E_TRUNCATED;
    // The reply must hold at least the completion code.
    if (received.msg.data_len == 0 || received.msg.data_len > sizeof(buffer)) return IPMI_E_NO_COMPLETION_CODE;
    responseData.assign(buffer, buffer + received.msg.data_len);
    return S_OK;
  }
}
