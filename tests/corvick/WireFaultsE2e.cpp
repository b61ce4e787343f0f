// Replies of the simulated controller changed on the wire: each fault ends the connect or the send
// with its own text and status, and nothing crashes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "E2e.h"
#include "LoadedPlugin.h"
#include "PluginLogLines.h"
#include "WireProxy.h"
#include "WireSecrets.h"

namespace {

using corvick_test::Datagram;
using corvick_test::WireProxy;

const char* const SIM_ADDRESS = "127.0.0.2";
const char* const USER = "admin";
const char* const PASSWORD = "fault-pw";

// The RMCP+ payload types of the session-setup exchange, compared with the low six bits of a
// datagram's payload type.
enum : unsigned char { OPEN_SESSION_REQUEST = 0x10, OPEN_SESSION_REPLY = 0x11, RAKP2 = 0x13, RAKP4 = 0x15 };
// Offset of the payload in a datagram. Bytes 14 and 15 hold the payload length, low byte first, as
// the truncating faults rewrite it.
const size_t PAYLOAD = 16;

// Only the low six bits are compared, because bit 0x40 marks an authenticated payload and bit 0x80
// an encrypted one.
bool isType(const Datagram& d, unsigned char type) { return (corvick_test::payloadType(d) & 0x3F) == type; }
// A plain IPMI message reply to the command cmd; byte 6 of its payload is the completion code.
bool isReplyTo(const Datagram& d, unsigned char cmd) {
  Datagram payload = corvick_test::payloadOf(d);
  return isType(d, 0x00) && payload.size() >= 8 && payload[5] == cmd;
}
enum : unsigned char { GET_DCMI_CAPABILITIES = 0x01, GET_CHANNEL_AUTH_CAPABILITIES = 0x38 };

bool authenticated(const Datagram& d) { return (corvick_test::payloadType(d) & 0x40) != 0; }

// The MD5-128 AuthCode of a datagram, as the trailer's last 16 bytes.
void resignMd5(Datagram& d, const std::string& password) {
  Datagram pwd20(password.begin(), password.end());
  pwd20.resize(20, 0);
  Datagram input = pwd20;
  input.insert(input.end(), d.begin() + 4, d.end() - 16);
  input.insert(input.end(), pwd20.begin(), pwd20.end());
  unsigned length = 0;
  EVP_Digest(input.data(), input.size(), d.data() + d.size() - 16, &length, EVP_md5(), nullptr);
}

// One wire fault: the suite to use, the change made to replies, the status Dcmi_Connect must
// return, and the error text and the earlier log line expected.
struct Fault {
  const char* name;
  const char* suite;
  // Changes a reply in place; false drops it.
  std::function<bool(Datagram& reply, WireProxy& proxy)> apply;
  int status;
  const char* text;  // after "ERROR: connect(): " or "ERROR: SendIPMICmd: "; null: no line
  const char* loggedBefore = nullptr;  // a line the step writes before it reaches the missing field
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const char* const TIMED_OUT =
    "WINAPI recv failed rc: 2733 (A non-blocking socket operation could not be completed immediately.)";

const Fault faults[] = {
    {"Rakp2Digest", "3",
     [](Datagram& d, WireProxy&) {
       // Flips one bit of RAKP 2 payload byte 40, which the expected text ties to the managed
       // system's digest check.
       if (isType(d, RAKP2) && d.size() > PAYLOAD + 40) d[PAYLOAD + 40] ^= 0x01;
       return true;
     },
     E_NETWORK_PROBLEM, "RAKP12: managedDigest != local digest"},
    {"Rakp4CheckValue", "8",
     [](Datagram& d, WireProxy&) {
       // Flips the top bit of byte 11 of the RAKP 4 value that starts at payload byte 8.
       if (isType(d, RAKP4) && d.size() > PAYLOAD + 8) d[PAYLOAD + 8 + 11] ^= 0x80;
       return true;
     },
     E_NETWORK_PROBLEM, "RAKP34: managed Digest != local Digest"},
    {"UnsupportedSuite", "3",
     [](Datagram& d, WireProxy&) {
       // Byte 1 of the Open Session reply is its status. 0x11 is reported with the text shown
       // below.
       if (isType(d, OPEN_SESSION_REPLY)) d[PAYLOAD + 1] = 0x11;
       return true;
     },
     E_NETWORK_PROBLEM, "Open Session: status code 0x11 (No Cipher Suite match with proposed security algorithm)"},
    {"Rakp2Short", "3",
     [](Datagram& d, WireProxy&) {
       // Cuts the RAKP 2 payload to 30 bytes and rewrites the length field to match, so the
       // short-reply check is reached instead of a length mismatch.
       if (isType(d, RAKP2)) {
         d.resize(PAYLOAD + 30);
         d[14] = 30;
         d[15] = 0;
       }
       return true;
     },
     E_NETWORK_PROBLEM, "RMCPP: RAKP 2 reply too short (30 bytes)", "[RMCPP  transport]:     randC: [ "},
    {"OpenSessionCutAtConsoleId", "3",
     [](Datagram& d, WireProxy&) {
       // Same as above, with the Open Session reply cut to 6 bytes; the console ID line is logged
       // before the error.
       if (isType(d, OPEN_SESSION_REPLY)) {
         d.resize(PAYLOAD + 6);
         d[14] = 6;
         d[15] = 0;
       }
       return true;
     },
     E_NETWORK_PROBLEM, "RMCPP: Open Session reply too short (6 bytes)", "[RMCPP  transport]:     Sent Console ID:     [ "},
    // A forged trailer is no reply of the session: dropped, and the wait that ends without one
    // says so.
    {"HmacTrailer", "3",
     [](Datagram& d, WireProxy&) {
       // Flips the last trailer byte of every authenticated reply, so no reply of the session
       // verifies.
       if (authenticated(d)) d.back() ^= 0x01;
       return true;
     },
     E_NETWORK_PROBLEM, "RMCPP: Incorrect hmac on incoming message",
     "Dropped a datagram that is not the reply to its request: RMCPP: Incorrect hmac"},
    {"Md5Trailer", "12",
     [](Datagram& d, WireProxy&) {
       if (authenticated(d)) d.back() ^= 0x01;
       return true;
     },
     E_NETWORK_PROBLEM, "RMCPP: Incorrect MD5 sum on incoming message",
     "Dropped a datagram that is not the reply to its request: RMCPP: Incorrect MD5"},
    {"AesPadding", "12",
     [](Datagram& d, WireProxy& proxy) {
       // Only encrypted replies are changed. The keys are rebuilt from the traffic so far, and
       // keys.back() is the K2 of the current session.
       if ((corvick_test::payloadType(d) & 0x80) == 0) return true;
       std::vector<Datagram> replies = proxy.replies();
       corvick_test::WireSecrets secrets =
           corvick_test::secretsOf(proxy.requests(), replies, false, PASSWORD, {}, 16);
       const Datagram& k2 = secrets.keys.back();
       Datagram payload = corvick_test::payloadOf(d);
       Datagram plain = corvick_test::aesDecrypt(k2, Datagram(payload.begin(), payload.begin() + 16),
                                                 Datagram(payload.begin() + 16, payload.end()));
       // The last plaintext byte is the pad length; with no pad there is nothing to corrupt.
       size_t pad = plain.back();
       if (pad == 0) return true;
       // CBC: a byte flipped in the block before flips the same byte of the next plaintext block.
       size_t firstPad = plain.size() - 1 - pad;
       d[PAYLOAD + (firstPad / 16) * 16 + firstPad % 16] ^= 0x40;
       // Re-signs after the change, so the MD5 trailer still verifies and only the pad check can
       // fail.
       resignMd5(d, PASSWORD);
       return true;
     },
     E_NETWORK_PROBLEM, "Incorrect padding on incoming encrypted message"},
    {"NoIpmi20Connections", "3",
     [](Datagram& d, WireProxy&) {
       // Clears bit 0x02 of the byte at payload offset 10 in the channel authentication
       // capabilities reply, which the expected text ties to IPMI 2.0 support.
       if (isReplyTo(d, GET_CHANNEL_AUTH_CAPABILITIES)) d[PAYLOAD + 7 + 3] &= static_cast<unsigned char>(~0x02);
       return true;
     },
     E_NETWORK_PROBLEM, "RMCPP: IPMI 2.0 not supported by the target"},
    {"ReplyCutInsideRmcpHeader", "0",
     [](Datagram& d, WireProxy&) {
       // Only 3 bytes of the Open Session reply remain, which ends inside the RMCP header.
       if (isType(d, OPEN_SESSION_REPLY)) d.resize(3);
       return true;
     },
     E_NETWORK_PROBLEM, "datagram of 3 bytes ends before byte 3"},
};

class WireFault : public ::testing::TestWithParam<Fault> {
 protected:
  // The shared plug-in log is cleared so each case sees only its own lines. The 1 s receive wait
  // is set through the environment.
  void SetUp() override {
    corvick_test::pluginLogLines().clear();
    setenv("CORVICK_RECEIVE_TIMEOUT_MS", "1000", 1);
  }
  void TearDown() override { unsetenv("CORVICK_RECEIVE_TIMEOUT_MS"); }
};

TEST_P(WireFault, EndsTheConnectWithItsText) {
  const Fault& fault = GetParam();
  e2e::BmcSim sim({"--address", SIM_ADDRESS, "--user", USER, "--password", PASSWORD});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  // The filter needs the proxy it belongs to, so the pointer is filled in right after construction
  // and before Dcmi_Connect sends anything.
  WireProxy* proxyOf = nullptr;
  WireProxy proxy(SIM_ADDRESS, [&](Datagram& reply, int) { return fault.apply(reply, *proxyOf); });
  proxyOf = &proxy;

  corvick_test::LoadedPlugin plugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine);
  ASSERT_EQ(plugin.configure({{"targetip", "127.0.0.1"}, {"username", USER}, {"password", PASSWORD},
                              {"ciphersuite", fault.suite}}),
            0);
  EXPECT_EQ(plugin.fn.Dcmi_Connect(), fault.status);
  std::string log = corvick_test::pluginLogText();
  if (fault.text != nullptr) {
    // The error must appear in exactly this form, including the blank line after it.
    size_t error = log.find(std::string("[RMCPP  transport]: \nERROR: connect(): ") + fault.text + "\n\n");
    EXPECT_NE(error, std::string::npos) << log;
    if (fault.loggedBefore != nullptr) {
      // The earlier line must come first, which shows the reply was partly parsed before the fault
      // was found.
      EXPECT_LT(log.find(fault.loggedBefore), error) << log;
    }
  } else {
    EXPECT_EQ(log.find("ERROR: connect()"), std::string::npos) << log;
  }
  // A logged console session ID is the one the Open Session request carried.
  std::vector<std::string> sent;
  // Collects the console session ID, payload bytes 4 to 7, from each Open Session request.
  for (const Datagram& request : proxy.requests()) {
    if (isType(request, OPEN_SESSION_REQUEST) && request.size() >= PAYLOAD + 8)
      sent.push_back(corvick_test::hexForms(corvick_test::slice(request, PAYLOAD + 4, 4), 4)[0]);
  }
  // Vector equality also requires exactly one Open Session request, whose ID matches each logged
  // ID.
  for (const std::string& id : corvick_test::consoleSessionIds(log)) {
    EXPECT_EQ(std::vector<std::string>{id}, sent) << log;
  }
  // The half-open session stays until the disconnect, which leaves none either way.
  plugin.fn.Dcmi_Disconnect();
  // The first disconnect removes the half-open session; the second finds nothing to close.
  EXPECT_EQ(plugin.fn.Dcmi_Disconnect(), E_NOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Faults, WireFault, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

struct ProbeFault {
  const char* name;
  bool drop;
  // The error lines must come in this exact order and number.
  std::vector<const char*> lines;  // at level 0, in this order
};

void PrintTo(const ProbeFault& fault, std::ostream* out) { *out << fault.name; }

class SessionlessProbe : public ::testing::TestWithParam<ProbeFault> {};

// The probe's failure is only logged: the session is opened all the same.
TEST_P(SessionlessProbe, FailureStillGetsASession) {
  const ProbeFault& fault = GetParam();
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "1000", 1);
  corvick_test::pluginLogLines().clear();
  e2e::BmcSim sim({"--address", SIM_ADDRESS, "--user", USER, "--password", PASSWORD});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  WireProxy proxy(SIM_ADDRESS, [&](Datagram& reply, int) {
    // Only the DCMI capabilities reply whose payload byte 7 is 0xDC is touched. Its completion
    // code becomes 0xC1, and it is dropped when drop is set.
    if (!isReplyTo(reply, GET_DCMI_CAPABILITIES) || corvick_test::payloadOf(reply)[7] != 0xDC) return true;
    reply[PAYLOAD + 6] = 0xC1;
    return !fault.drop;
  });
  corvick_test::LoadedPlugin plugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine);
  ASSERT_EQ(plugin.configure({{"targetip", "127.0.0.1"}, {"username", USER}, {"password", PASSWORD},
                              {"ciphersuite", "12"}}),
            0);
  EXPECT_EQ(plugin.fn.Dcmi_Connect(), 0) << corvick_test::pluginLogText();
  std::vector<std::string> errors;
  for (const auto& line : corvick_test::pluginLogLines()) {
    if (line.level == LOG_LEVEL_ERROR) errors.push_back(line.text);
  }
  // The counts must match before the lines are compared one by one.
  ASSERT_EQ(errors.size(), fault.lines.size()) << corvick_test::pluginLogText();
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i], std::string("[RMCPP  transport]: ") + fault.lines[i] + "\n");
  }
  IpmiResponse response;
  // Get Device ID still succeeds after the failed probe, so the session is usable.
  EXPECT_EQ(plugin.getDeviceId(response), 0);
  EXPECT_EQ(plugin.fn.Dcmi_Disconnect(), 0);
  unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SessionlessProbe,
    ::testing::Values(
        ProbeFault{"CompletionCode", false, {"GetDCMICapabilityInfo command failed. Session-less might not be supported."}},
        ProbeFault{"NoReply", true,
                   {"Did not receive response for GetDCMICapabilityInfo Command.", "Session-less might not be supported."}}),
    [](const ::testing::TestParamInfo<ProbeFault>& info) { return std::string(info.param.name); });

// In an established session: a lost reply and one with a forged trailer (dropped as no reply of
// the session, and named as the wait's failure) fail the send, and the next request goes through
// on the same session.
TEST(WireFaultInSession, SendFailuresKeepTheSession) {
  setenv("CORVICK_RECEIVE_TIMEOUT_MS", "1000", 1);
  corvick_test::pluginLogLines().clear();
  e2e::BmcSim sim({"--address", SIM_ADDRESS, "--user", USER, "--password", PASSWORD});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  const int firstRequestReply = 6;  // after probe, capabilities, Open Session, RAKP 2, RAKP 4, privilege
  WireProxy proxy(SIM_ADDRESS, [&](Datagram& reply, int index) {
    // The first host request loses its reply and waits out its timeout. The second gets a forged
    // trailer and its reply is dropped. The third gets its reply, which the checks below confirm.
    if (index == firstRequestReply) return false;
    if (index == firstRequestReply + 1) reply.back() ^= 0x01;
    return true;
  });
  corvick_test::LoadedPlugin plugin(e2e::binDir() + "/Corvick.so", corvick_test::keepPluginLogLine);
  ASSERT_EQ(plugin.configure({{"targetip", "127.0.0.1"}, {"username", USER}, {"password", PASSWORD},
                              {"ciphersuite", "3"}}),
            0);
  ASSERT_EQ(plugin.fn.Dcmi_Connect(), 0) << corvick_test::pluginLogText();
  IpmiResponse response;
  EXPECT_EQ(plugin.getDeviceId(response), E_NETWORK_PROBLEM);
  EXPECT_EQ(plugin.getDeviceId(response), E_NETWORK_PROBLEM);
  EXPECT_EQ(plugin.getDeviceId(response), 0);
  EXPECT_EQ(response.compCode, 0);
  EXPECT_EQ(plugin.fn.Dcmi_Disconnect(), 0);
  std::string log = corvick_test::pluginLogText();
  // Each failure is logged exactly once: one timeout and one hmac error, with its dropped-datagram
  // line.
  EXPECT_EQ(e2e::count(log, std::string("\nERROR: SendIPMICmd: ") + TIMED_OUT + "\n\n"), 1u) << log;
  EXPECT_EQ(e2e::count(log, "\nERROR: SendIPMICmd: RMCPP: Incorrect hmac on incoming message\n\n"), 1u) << log;
  EXPECT_EQ(e2e::count(log, "Dropped a datagram that is not the reply to its request: RMCPP: Incorrect hmac on "
                            "incoming message"),
            1u)
      << log;
  unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
}

}  // namespace

namespace {

// Reads four bytes with the lowest first; for example, 01 02 03 04 gives 0x04030201. The top byte
// is cast before shifting so the shift by 24 stays unsigned.
uint32_t littleEndian(const Datagram& d, size_t offset) {
  return d[offset] | (d[offset + 1] << 8) | (d[offset + 2] << 16) | (static_cast<uint32_t>(d[offset + 3]) << 24);
}

// What crosses the wire for one connection: six exchanges to open, the privilege request with
// sequence number 1, the host's first request with 2, Close Session with the managed session ID.
TEST(SessionOnTheWire, SequenceNumbersAndCloseSession) {
  e2e::BmcSim sim({"--address", SIM_ADDRESS, "--user", USER, "--password", PASSWORD});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  WireProxy proxy(SIM_ADDRESS);
  corvick_test::LoadedPlugin plugin(e2e::binDir() + "/Corvick.so");
  ASSERT_EQ(plugin.configure({{"targetip", "127.0.0.1"}, {"username", USER}, {"password", PASSWORD},
                              {"ciphersuite", "0"}}),
            0);
  ASSERT_EQ(plugin.fn.Dcmi_Connect(), 0);
  IpmiResponse response;
  ASSERT_EQ(plugin.getDeviceId(response), 0);
  ASSERT_EQ(plugin.fn.Dcmi_Disconnect(), 0);

  std::vector<Datagram> requests = proxy.requests();
  ASSERT_EQ(requests.size(), 8u);
  // probe, capabilities, Open Session, RAKP 1, RAKP 3, privilege, Get Device ID, Close Session
  const unsigned char types[] = {0x00, 0x00, 0x10, 0x12, 0x14, 0x00, 0x00, 0x00};
  const unsigned char commands[] = {0x01, 0x38, 0, 0, 0, 0x3B, 0x01, 0x3C};
  // Reply 2 answers Open Session; the managed session ID is at payload offset 8.
  Datagram openReply = corvick_test::payloadOf(proxy.replies().at(2));
  uint32_t managedId = littleEndian(openReply, 8);
  for (size_t i = 0; i < requests.size(); ++i) {
    const Datagram& d = requests[i];
    EXPECT_EQ(corvick_test::payloadType(d), types[i]) << i;
    // From the privilege request on, the datagram carries the managed session ID at byte 6 and a
    // sequence number at byte 10 equal to i - 4: 1 for the privilege request, 2 for Get Device ID
    // and 3 for Close Session. Before that, both fields are zero.
    bool inSession = i >= 5;
    EXPECT_EQ(littleEndian(d, 6), inSession ? managedId : 0u) << i;
    EXPECT_EQ(littleEndian(d, 10), inSession ? static_cast<uint32_t>(i - 4) : 0u) << i;
    if (types[i] == 0x00) {
      EXPECT_EQ(corvick_test::payloadOf(d)[5], commands[i]) << i;
    }
  }
  // The Close Session request names the session to close in its data at payload offset 6.
  EXPECT_EQ(littleEndian(corvick_test::payloadOf(requests[7]), 6), managedId);  // Close Session's data
}

}  // namespace
