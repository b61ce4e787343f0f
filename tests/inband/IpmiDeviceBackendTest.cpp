// The kernel-device backend over a fake of its system calls: the message it sends, and the
// reply it takes among stale replies, events, EAGAIN, truncation and a deadline.
#include <gtest/gtest.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "IpmiDeviceBackend.h"
#include "Wbem.h"

namespace {

// Descriptor the fake open returns; ioctl expects every call to use it.
constexpr int DEVICE_FD = 7;

// One outcome the fake device yields to a receive, taken in queue order.
struct Incoming {
  int recvType;
  long msgidOffset;  // relative to the request's msgid
  std::vector<uint8_t> data;
  int error = 0;  // errno of the receive instead of a message (EAGAIN) or with it (EMSGSIZE)
};

// Replaces the backend's system calls: open, the address, send and truncating-receive ioctls,
// poll, and a clock. The clock moves only when a poll finds nothing ready, so deadlines are tested
// without real waiting.
class FakeDeviceCalls : public DeviceCalls {
 public:
  int open(const char* path, int) override {
    openedPath = path;
    if (openError != 0) {
      errno = openError;
      return -1;
    }
    return DEVICE_FD;
  }
  int close(int fd) override {
    closedFd = fd;
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    EXPECT_EQ(fd, DEVICE_FD);
    // Writes driverAddress as an unsigned int unless addressError is set.
    if (request == IPMICTL_GET_MY_ADDRESS_CMD) {
      if (addressError != 0) {
        errno = addressError;
        return -1;
      }
      *static_cast<unsigned int*>(argument) = driverAddress;
      return 0;
    }
    if (request == IPMICTL_SEND_COMMAND) return send(*static_cast<ipmi_req*>(argument));
    if (request == IPMICTL_RECEIVE_MSG_TRUNC) return receive(*static_cast<ipmi_recv*>(argument));
    // Any other ioctl fails the test and returns ENOTTY.
    ADD_FAILURE() << "unexpected ioctl " << request;
    errno = ENOTTY;
    return -1;
  }
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(fds[0].events, POLLIN);
    EXPECT_GT(timeoutMs, 0);
    ++polls;
    // When the queue is empty and the device is healthy, the clock advances by the whole timeout
    // and nothing is reported ready. When messages are queued, the fd reads as ready at once and
    // the clock stands still.
    if (queue.empty() && !deviceError) {
      clock += std::chrono::milliseconds(timeoutMs);  // nothing arrives before the wait ends
      return 0;
    }
    // deviceError reports POLLERR even when messages are queued.
    fds[0].revents = deviceError ? POLLERR : POLLIN;
    return 1;
  }
  std::chrono::steady_clock::time_point now() override { return clock; }

  int send(const ipmi_req& request) {
    if (sendError != 0) {
      errno = sendError;
      return -1;
    }
    // Keeps the destination address and message fields for the tests to check; sendError makes the
    // send fail before anything is recorded.
    std::memcpy(&sentAddress, request.addr, sizeof(sentAddress));
    EXPECT_EQ(request.addr_len, static_cast<int>(sizeof(ipmi_system_interface_addr)));
    sentMsgid = request.msgid;
    sentNetFn = request.msg.netfn;
    sentCmd = request.msg.cmd;
    sentData.assign(request.msg.data, request.msg.data + request.msg.data_len);
    return 0;
  }

  // Returns queued messages in order. An empty queue or an EAGAIN entry fails with EAGAIN, as a
  // nonblocking read of an empty device does.
  int receive(ipmi_recv& message) {
    if (queue.empty()) {
      errno = EAGAIN;
      return -1;
    }
    Incoming next = queue.front();
    queue.pop_front();
    if (next.error == EAGAIN) {
      errno = EAGAIN;
      return -1;
    }
    message.recv_type = next.recvType;
    // The id is the sent msgid plus the offset, so -1 looks like a reply to the previous request.
    message.msgid = sentMsgid + next.msgidOffset;
    // Copies at most the caller's buffer length. For example, LONG_REPLY's IPMI_MAX_MSG_LENGTH + 1
    // bytes into a buffer of IPMI_MAX_MSG_LENGTH bytes copies that many, sets data_len to it, and
    // then fails with EMSGSIZE while recv_type and msgid stay filled in, as
    // IPMICTL_RECEIVE_MSG_TRUNC does.
    size_t copied = std::min<size_t>(next.data.size(), message.msg.data_len);
    if (copied > 0) std::memcpy(message.msg.data, next.data.data(), copied);
    message.msg.data_len = static_cast<unsigned short>(copied);
    if (copied < next.data.size()) {
      errno = EMSGSIZE;
      return -1;
    }
    return 0;
  }

  int openError = 0, addressError = 0, sendError = 0;
  bool deviceError = false;
  unsigned int driverAddress = 0x20;
  std::string openedPath;
  int closedFd = -1;
  int polls = 0;
  // Starts at the clock's epoch; only poll moves it.
  std::chrono::steady_clock::time_point clock{};
  std::deque<Incoming> queue;

  ipmi_system_interface_addr sentAddress = {};
  long sentMsgid = 0;
  uint8_t sentNetFn = 0, sentCmd = 0;
  std::vector<uint8_t> sentData;
};

class IpmiDeviceBackendTest : public ::testing::Test {
 protected:
  std::unique_ptr<IpmiDeviceBackend> openDevice() {
    std::unique_ptr<IpmiDeviceBackend> device;
    // Every exchange gets a 5000 ms timeout; callers use the returned pointer without checking it.
    EXPECT_EQ(IpmiDeviceBackend::open(calls, "/dev/ipmi0", 5000, device), S_OK);
    return device;
  }
  HRESULT exchange(IpmiDeviceBackend& device, std::vector<uint8_t>& reply) {
    // Fields are netFn 0x2C, lun 0, cmd 0x01, then 0x20 and two data bytes, in the order the first
    // test checks them.
    IpmiExchangeRequest request = {0x2C, 0x00, 0x01, 0x20, {0xDC, 0x01}};
    return device.exchange(request, reply);
  }

  FakeDeviceCalls calls;
};

// Completion code 0x00 followed by three data bytes; the whole buffer, completion code included,
// is expected back as the reply.
const std::vector<uint8_t> GOOD_REPLY = {0x00, 0xDC, 0x01, 0x05};

TEST_F(IpmiDeviceBackendTest, SendsToTheSystemInterfaceAndTakesItsReply) {
  auto device = openDevice();
  calls.queue.push_back({IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY});
  IpmiExchangeRequest request = {0x2C, 0x02, 0x01, 0x20, {0xDC, 0x01}};
  std::vector<uint8_t> reply;
  EXPECT_EQ(device->exchange(request, reply), S_OK);
  EXPECT_EQ(reply, GOOD_REPLY);
  EXPECT_EQ(calls.sentAddress.addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
  EXPECT_EQ(calls.sentAddress.channel, IPMI_BMC_CHANNEL);
  // The request's lun travels in the system interface address, not in the message.
  EXPECT_EQ(calls.sentAddress.lun, 0x02);
  EXPECT_EQ(calls.sentNetFn, 0x2C);
  EXPECT_EQ(calls.sentCmd, 0x01);
  EXPECT_EQ(calls.sentData, std::vector<uint8_t>({0xDC, 0x01}));
}

TEST_F(IpmiDeviceBackendTest, EveryRequestHasANewMessageId) {
  auto device = openDevice();
  std::vector<uint8_t> reply;
  calls.queue.push_back({IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY});
  ASSERT_EQ(exchange(*device, reply), S_OK);
  long first = calls.sentMsgid;
  calls.queue.push_back({IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY});
  ASSERT_EQ(exchange(*device, reply), S_OK);
  // Only inequality is checked, not how the ids are chosen.
  EXPECT_NE(calls.sentMsgid, first);
}

struct ReplyCase {
  const char* name;
  std::vector<Incoming> incoming;
  HRESULT result;
};
void PrintTo(const ReplyCase& reply, std::ostream* out) { *out << reply.name; }

class ReplySelection : public IpmiDeviceBackendTest, public ::testing::WithParamInterface<ReplyCase> {};

// Each case queues its messages; the S_OK cases must yield GOOD_REPLY exactly, never a skipped
// message's bytes.
TEST_P(ReplySelection, TakesOnlyTheWholeReplyToItsOwnRequest) {
  auto device = openDevice();
  calls.queue.assign(GetParam().incoming.begin(), GetParam().incoming.end());
  std::vector<uint8_t> reply;
  EXPECT_EQ(exchange(*device, reply), GetParam().result);
  if (GetParam().result == S_OK) {
    EXPECT_EQ(reply, GOOD_REPLY);
  }
}

// One byte over the driver's maximum message length, so the fake receive truncates it.
const std::vector<uint8_t> LONG_REPLY(IPMI_MAX_MSG_LENGTH + 1, 0x00);

// Skipped are replies with other ids, events and commands; EAGAIN means wait again. A truncated
// event is dropped, but a truncated reply to this request is refused. An empty reply lacks a
// completion code. An empty queue, or only stale replies, ends in a timeout.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReplySelection,
    ::testing::Values(
        ReplyCase{"StaleReplySkipped", {{IPMI_RESPONSE_RECV_TYPE, -1, {0xC3}}, {IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY}}, S_OK},
        ReplyCase{"EventSkipped", {{IPMI_ASYNC_EVENT_RECV_TYPE, 0, {0x01, 0x02}}, {IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY}}, S_OK},
        ReplyCase{"CommandSkipped", {{IPMI_CMD_RECV_TYPE, 0, {0x01}}, {IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY}}, S_OK},
        ReplyCase{"EagainWaitsOn", {{0, 0, {}, EAGAIN}, {IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY}}, S_OK},
        ReplyCase{"TruncatedEventSkipped", {{IPMI_ASYNC_EVENT_RECV_TYPE, 0, LONG_REPLY}, {IPMI_RESPONSE_RECV_TYPE, 0, GOOD_REPLY}}, S_OK},
        ReplyCase{"TruncatedReplyRefused", {{IPMI_RESPONSE_RECV_TYPE, 0, LONG_REPLY}}, IPMI_E_TRUNCATED},
        ReplyCase{"EmptyReplyRefused", {{IPMI_RESPONSE_RECV_TYPE, 0, {}}}, IPMI_E_NO_COMPLETION_CODE},
        ReplyCase{"NoReplyTimesOut", {}, IPMI_E_TIMEOUT},
        ReplyCase{"OnlyStaleRepliesTimeOut", {{IPMI_RESPONSE_RECV_TYPE, -2, {0}}, {IPMI_RESPONSE_RECV_TYPE, 1, {0}}}, IPMI_E_TIMEOUT}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// With a 250 ms timeout and nothing queued, the fake's only poll moves the clock by its full
// timeout. Ending exactly 250 ms later after a single poll shows the backend waits for the time
// remaining to the deadline in one call.
TEST_F(IpmiDeviceBackendTest, TimeoutComesAtTheDeadline) {
  std::unique_ptr<IpmiDeviceBackend> device;
  ASSERT_EQ(IpmiDeviceBackend::open(calls, "/dev/ipmi0", 250, device), S_OK);
  auto start = calls.clock;
  std::vector<uint8_t> reply;
  EXPECT_EQ(exchange(*device, reply), IPMI_E_TIMEOUT);
  EXPECT_EQ(calls.clock - start, std::chrono::milliseconds(250));
  EXPECT_EQ(calls.polls, 1) << "one wait for the whole time, no busy loop";
}

TEST_F(IpmiDeviceBackendTest, SendFailureIsReported) {
  auto device = openDevice();
  calls.sendError = EACCES;
  std::vector<uint8_t> reply;
  // An EACCES from the send ioctl maps to E_ACCESSDENIED.
  EXPECT_EQ(exchange(*device, reply), E_ACCESSDENIED);
}

TEST_F(IpmiDeviceBackendTest, DeviceErrorEndsTheWait) {
  auto device = openDevice();
  calls.deviceError = true;
  std::vector<uint8_t> reply;
  // POLLERR ends the exchange after one poll with WBEM_E_TRANSPORT_FAILURE instead of waiting on.
  EXPECT_EQ(exchange(*device, reply), WBEM_E_TRANSPORT_FAILURE);
  EXPECT_EQ(calls.polls, 1);
}

struct AddressCase {
  int error;
  unsigned int driverAddress;
  uint8_t bmcAddress;
};
void PrintTo(const AddressCase& address, std::ostream* out) {
  *out << "error " << address.error << ", driver address " << address.driverAddress;
}

class BmcAddress : public IpmiDeviceBackendTest, public ::testing::WithParamInterface<AddressCase> {};

// A successful non-zero driver address is used as is; zero or a failed query falls back to 0x20.
TEST_P(BmcAddress, ComesFromTheDriverOr20h) {
  calls.addressError = GetParam().error;
  calls.driverAddress = GetParam().driverAddress;
  EXPECT_EQ(openDevice()->bmcAddress(), GetParam().bmcAddress);
}

INSTANTIATE_TEST_SUITE_P(Driver, BmcAddress,
                         ::testing::Values(AddressCase{0, 0x22, 0x22}, AddressCase{0, 0x20, 0x20},
                                           AddressCase{0, 0, 0x20}, AddressCase{ENOTTY, 0x22, 0x20}));

struct OpenCase {
  int error;
  HRESULT result;
};
void PrintTo(const OpenCase& open, std::ostream* out) { *out << "errno " << open.error; }

class OpenFailure : public IpmiDeviceBackendTest, public ::testing::WithParamInterface<OpenCase> {};

// ENOENT, ENXIO and ENODEV mean no device and give S_FALSE; EACCES and EPERM give E_ACCESSDENIED.
// Either way no backend is returned.
TEST_P(OpenFailure, MissingDeviceIsNoInstanceAndOtherErrorsAreFailures) {
  calls.openError = GetParam().error;
  std::unique_ptr<IpmiDeviceBackend> device;
  EXPECT_EQ(IpmiDeviceBackend::open(calls, "/dev/ipmi0", 5000, device), GetParam().result);
  EXPECT_EQ(device, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Errors, OpenFailure,
                         ::testing::Values(OpenCase{ENOENT, S_FALSE}, OpenCase{ENXIO, S_FALSE}, OpenCase{ENODEV, S_FALSE},
                                           OpenCase{EACCES, E_ACCESSDENIED}, OpenCase{EPERM, E_ACCESSDENIED}));

TEST_F(IpmiDeviceBackendTest, DeviceIsClosedWithTheBackend) {
  // Dropping the backend closes the descriptor it opened, with no explicit close call.
  openDevice().reset();
  EXPECT_EQ(calls.closedFd, DEVICE_FD);
  EXPECT_EQ(calls.openedPath, "/dev/ipmi0");
}

}  // namespace
