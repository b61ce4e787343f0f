// Test 8 against an in-process chassis: requests, waits, privilege changes, texts and verdicts.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Chassis.h"
#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "UserConfig.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short names for the log levels that expectLogged and countLogged compare against.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS, TRACE = LOG_LEVEL_TRACE;

const std::string LENGTH_LINE = "The response length does not comply with IPMI/DCMI spec";
const std::string CONTROL_VALID_LINE = "\n\tReceived valid completion code for Chassis Control Command from UUT.";
// Logged when 8.4 cannot switch the system back on; the restore cases expect it.
const std::string RESTORE_FAILED_LINE = "\n\tChassis Control command failed to turn System ON";

// Each wait has a negative time of its own: no real wait, and the waiting line names the key.
const char* const WAIT_TIMES =
    "[TimeOutValues]\nTimeOutLedBlink=-1\nTimeOutPwrOn=-2\nTimeOutPwrOff=-3\nAcpiOffCheckInterval=-4\n"
    "AcpiOnCheckInterval=-5\n";
// Each wait prints its own negative value from WAIT_TIMES, so a console string such as LED_WAIT +
// ACPI_OFF_WAIT shows which waits ran and in what order.
const std::string LED_WAIT = "\n\tWaiting for -1 seconds.";
const std::string PWR_ON_WAIT = "\n\tWaiting for -2 seconds.";
const std::string PWR_OFF_WAIT = "\n\tWaiting for -3 seconds.";
const std::string ACPI_OFF_WAIT = "\n\tWaiting for -4 seconds.";
const std::string ACPI_ON_WAIT = "\n\tWaiting for -5 seconds.";

enum : uint8_t { NETFN_CHASSIS = 0x00, NETFN_APP = 0x06 };
enum : uint8_t { CMD_CAPABILITIES = 0x00, CMD_STATUS = 0x01, CMD_CONTROL = 0x02, CMD_IDENTIFY = 0x04 };
enum : uint8_t { CMD_ACPI = 0x07, CMD_SET_PRIVILEGE = 0x3B };

// A reply that replaces the chassis' own answer to the next matching request; the command
// then has no effect, as on a controller that refused it.
struct Fault {
  // The netFn and command a request must carry for the fault to match.
  uint8_t netFun;
  uint8_t cmd;
  // When set, the request's first data byte must also equal it; nullopt matches any data,
  // including none.
  std::optional<uint8_t> firstDataByte;
  Reply reply;
  // For example, skip 1 on Chassis Identify lets the switch-on identify through and gives the
  // fault to the switch-off.
  unsigned skip = 0;  // matching requests answered normally before it
};

// A small controller: power state, ACPI state bytes, Chassis Control and privilege requests.
struct Chassis {
  // A fresh Chassis starts powered on and answers ACPI state 00h while on and 05h while off.
  bool powerOn = true;
  uint8_t acpiOn = 0x00;
  uint8_t acpiOff = 0x05;
  std::vector<Fault> faults;

  // Faults are scanned in list order, and only the first one that matches is considered. If its
  // skip count is above zero the count goes down and the request gets the normal answer, even if a
  // later fault would also match. Otherwise the fault's reply is returned once and the fault is
  // removed, so the command has no effect on powerOn.
  Reply respond(const IpmiRequest& request) {
    for (size_t i = 0; i < faults.size(); ++i) {
      const Fault& fault = faults[i];
      if (fault.netFun == request.netFun && fault.cmd == request.cmd &&
          (!fault.firstDataByte || (request.dataLength > 0 && request.data[0] == *fault.firstDataByte))) {
        if (fault.skip > 0) {
          --faults[i].skip;
          break;
        }
        Reply reply = fault.reply;
        faults.erase(faults.begin() + i);
        return reply;
      }
    }
    // Set Session Privilege Level is echoed back with the level that was asked for.
    if (request.netFun == NETFN_APP && request.cmd == CMD_SET_PRIVILEGE) return answer(0, {request.data[0]});
    // The ACPI state byte follows the current power state; a power-down therefore changes what the
    // next Get ACPI Power State reports.
    if (request.netFun == NETFN_APP && request.cmd == CMD_ACPI) return answer(0, {powerOn ? acpiOn : acpiOff, 0x00});
    // Any other netFn, and any unknown chassis command below, is refused with C1h.
    if (request.netFun != NETFN_CHASSIS) return answer(0xC1);
    switch (request.cmd) {
      // Six bytes: flags 01h, four device addresses 22h, 24h, 26h and 28h, and a bridge address of
      // 0; the conformant run expects exactly these values in its log.
      case CMD_CAPABILITIES: return answer(0, {0x01, 0x22, 0x24, 0x26, 0x28, 0x00});
      // Three data bytes, with bit 0 of the first as the power bit: 61h on, 60h off.
      case CMD_STATUS: return answer(0, {uint8_t(powerOn ? 0x61 : 0x60), 0x00, 0x40});
      // Only the power-down action switches off; power-up, power cycle and any other action byte
      // leave the system on.
      case CMD_CONTROL: powerOn = request.data[0] != CHASSIS_POWER_DOWN; return answer(0);
      case CMD_IDENTIFY: return answer(0);
      default: return answer(0xC1);
    }
  }
};

// What a request looked like, compactly: "00/02 01" or "06/3b 02".
std::string describe(const fake::SentRequest& request) {
  // The width applies to one output only, so it is set again before each number, while the fill
  // and hex format persist. For example, netFn 06h, command 3Bh and data 02 give "06/3b 02".
  std::ostringstream out;
  out << std::hex;
  out.width(2), out.fill('0'), out << unsigned(request.netFun) << "/";
  out.width(2), out << unsigned(request.cmd);
  for (uint8_t byte : request.data) out << " ", out.width(2), out << unsigned(byte);
  return out.str();
}

class ChassisTest : public fake::TransportTest {
 protected:
  // Tests that loop over cases call SetUp again, so each case starts from the wait times, a
  // results array of SKIPPED, a fresh powered-on chassis and no faults.
  void SetUp() override {
    fake::TransportTest::SetUp();
    std::istringstream file(WAIT_TIMES);
    readUserConfig(file, &configuration);
    results.fill(TEST_SKIPPED);
    chassis = Chassis{};
    // Every request the code under test sends reaches this chassis, faults first.
    respondWith([this](const IpmiRequest& request) { return chassis.respond(request); });
  }

  // Faults are appended, so where two match the same request the one added first meets it first.
  void fault(uint8_t netFun, uint8_t cmd, std::optional<uint8_t> firstDataByte, Reply reply, unsigned skip = 0) {
    chassis.faults.push_back({netFun, cmd, firstDataByte, std::move(reply), skip});
  }
  void fault(const Fault& f) { chassis.faults.push_back(f); }

  // Runs a piece of Test 8 with standard output captured, for the waiting lines.
  template <typename Run>
  auto captured(Run run) {
    // Waiting lines go to standard output rather than the log, so they are checked through
    // console.
    testing::internal::CaptureStdout();
    auto result = run();
    console = testing::internal::GetCapturedStdout();
    return result;
  }
  void runTestChassis(int inBand) {
    captured([&] {
      testChassis(inBand, results, &configuration);
      // The value only gives the lambda a return type for captured.
      return 0;
    });
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const fake::SentRequest& request : sent()) out.push_back(describe(request));
    return out;
  }
  // The requests other than Set Session Privilege Level.
  std::vector<std::string> chassisRequests() const {
    std::vector<std::string> out;
    for (const std::string& request : requests())
      if (request.rfind("06/3b", 0) != 0) out.push_back(request);
    return out;
  }
  std::vector<std::string> controlActions() const {
    std::vector<std::string> out;
    for (const std::string& request : requests())
      if (request.rfind("00/02", 0) == 0) out.push_back(request.substr(6));
    return out;
  }
  size_t countLogged(int level, const std::string& text) const {
    size_t n = 0;
    // Counts only messages whose level and text both match exactly.
    for (const Message& message : messages()) n += message == Message{level, text};
    return n;
  }

  UserConfig configuration;
  ConformanceResults results;
  Chassis chassis;
  std::string console;
};

TEST_F(ChassisTest, RequestsAreTracedWithTheirDataBytes) {
  IpmiResponse response;
  // EEh is a marker value: a code or state still EEh after a call was never written.
  uint8_t code = 0xEE, state = 0xEE;
  EXPECT_EQ(sendChassisControl(CHASSIS_POWER_UP, &response), 0);
  EXPECT_EQ(sendGetChassisStatus(&code, &state), 0);
  EXPECT_EQ(sendChassisIdentify(1, &code), 0);
  EXPECT_EQ(sendGetChassisCapabilities(&response), 0);
  EXPECT_EQ(sendGetAcpiPowerState(&response), 0);
  EXPECT_EQ(requests(), (std::vector<std::string>{"00/02 01", "00/01", "00/04 00 01", "00/00", "06/07"}));
  for (const fake::SentRequest& request : sent()) {
    EXPECT_EQ(request.rsAddr, 0x20);
    EXPECT_EQ(request.rsLun, 0);
  }
  expectLogged({{TRACE, "\n\tCommand Data being sent to BMC is = 0x20,0,0,0x2,0x1"},
                {TRACE, "\n\tCommand Data being sent to BMC is = 0x20,0,0,0x1"},
                {TRACE, "\n\tCommand Data being sent to BMC is 0x20,0,0,0x4,0,0x1"},
                {TRACE, "\n\tCommand Data being sent to BMC is = 0x20,0,0,0"}});
  // Five requests were sent but only four trace lines appear, because Get ACPI Power State writes
  // none.
  EXPECT_EQ(messages().size(), 4u) << "Get ACPI Power State is not traced";
}

TEST_F(ChassisTest, ChassisStatusHandsBackCodeAndPowerStateOnlyWithAnAnswer) {
  uint8_t code = 0xEE, state = 0xEE;
  // Each fault is used up by one call, so each request below meets its own reply.
  fault(NETFN_CHASSIS, CMD_STATUS, std::nullopt, fake::transportFailure());
  EXPECT_EQ(sendGetChassisStatus(&code, &state), E_GENERAL_FAILURE);
  EXPECT_EQ(code, 0xEE);
  EXPECT_EQ(state, 0xEE);
  fault(NETFN_CHASSIS, CMD_STATUS, std::nullopt, answer(0, {0x01, 0x00}));
  // Two data bytes is a length failure, and the power state is left unwritten.
  EXPECT_EQ(sendGetChassisStatus(&code, &state), E_LENGTH_NOT_COMPLIANT);
  EXPECT_EQ(state, 0xEE);
  fault(NETFN_CHASSIS, CMD_STATUS, std::nullopt, answer(0, {0x21, 0x00, 0x00, 0x00}));
  EXPECT_EQ(sendGetChassisStatus(&code, &state), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(state, 0x21);
  fault(NETFN_CHASSIS, CMD_STATUS, std::nullopt, answer(0xC0));
  // A non-zero completion code still returns 0; the code alone reports the refusal.
  EXPECT_EQ(sendGetChassisStatus(&code, &state), 0);
  EXPECT_EQ(code, 0xC0);
}

// A conformant chassis out of band: every row passes, and the requests, privileges and waits
// come in this order; the system ends powered on.
TEST_F(ChassisTest, OutOfBandRunOnAConformantChassis) {
  runTestChassis(0);
  for (int row = ROW_CHASSIS_CAPABILITIES; row <= ROW_CHASSIS_RESET; ++row) EXPECT_EQ(results[row], TEST_PASS) << row;
  // Out of band, privilege 02 comes before each read and 03 (OPERATOR) before identify and each
  // Chassis Control, so the privilege changes show up in the request list.
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "06/3b 02", "00/00", "00/01",                       // 8.1, 8.2
                            "06/3b 03", "00/04 00 01", "00/04 00 00",           // 8.3
                            "06/3b 02", "00/01", "06/3b 02", "06/07",           // 8.4, system on
                            "06/3b 03", "00/02 00", "06/3b 02", "06/07",        // off check
                            "06/3b 03", "00/02 01",                             // restored
                            "06/3b 03", "00/02 00", "00/02 01", "00/02 02",     // 8.5 to 8.7
                        }));
  // The LED wait of 8.3, the ACPI-off wait and the power-on wait of 8.4's restore, then one wait
  // for each of 8.5, 8.6 and 8.7.
  EXPECT_EQ(console, LED_WAIT + ACPI_OFF_WAIT + PWR_ON_WAIT + PWR_OFF_WAIT + PWR_ON_WAIT + PWR_ON_WAIT);
  EXPECT_TRUE(chassis.powerOn);
  expectLogged({{SUMMARY, "\n\nTest Case 8: Checking Chassis Commands.\n"},
                {SUMMARY, "\n\nTest Case 8.1: Issuing Get Chassis Capabilities Command."},
                {SUMMARY, "\n\tGet Chassis Capabilities Command returned valid completion code."},
                {SUMMARY, "\n\tCapabilities Flags\t\t\t : 0x1"},
                {SUMMARY, "\n\tChassis FRU Info Device Address\t\t : 0x22"},
                {SUMMARY, "\n\tChassis SDR Device Address\t\t : 0x24"},
                {SUMMARY, "\n\tChassis SEL Device Address\t\t : 0x26"},
                {SUMMARY, "\n\tChassis System Management Device Address : 0x28"},
                {SUMMARY, "\n\tChassis Bridge Device Address\t\t : 0"},
                {SUMMARY, "\n\nTest Case 8.2:  Checking Chassis Status for Initial Power State."},
                {DETAILS, "\n\tReceived valid completion code for Get Chassis Status Command from UUT."},
                {SUMMARY, "\n\tSystem Power is indicated as on, continuing test"},
                {SUMMARY, "\n\nTest Case 8.3:  Checking Chassis Identify Command supported."},
                {SUMMARY, "\n\tChassis identify Command issued to blink LED on UUT \n\t\t-returned valid completion code."},
                {SUMMARY, "\n\tPlease verify the Chassis Identify LED is blinking on UUT."},
                {SUMMARY, "\n\tTurning UUT Identify LED OFF"},
                {SUMMARY, "\n\nTest Case 8.4: Check GetACPIPowerState"},
                {SUMMARY, "\n\tChecking for valid ACPI System Power State, when system is ON"},
                {SUMMARY, "\n\tReceived valid completion code for Get ACPI Power State from UUT."},
                {SUMMARY, "\n\tACPI Power State is indicated correctly 0"},
                {SUMMARY, "\n\tTurn off system, to check for valid ACPI Power State when system is OFF"},
                {SUMMARY, "\n\tACPI Power State is indicated correctly 0x5"},
                {SUMMARY, "\n\tRestoring System State to ON"},
                {SUMMARY, "\n\nTest Case 8.5:  Turn System Off."},
                {SUMMARY, "\n\tSystem Powered down by Chassis Command"},
                {SUMMARY, "\n\nTest Case 8.6:  Turn System On."},
                {SUMMARY, "\n\tSystem Powered up by Chassis Control Command"},
                {SUMMARY, "\n\nTest Case 8.7:  Reboot System."},
                {SUMMARY, "\n\tSystem reset issued by Chassis Control Command"}});
  // The valid Chassis Control line is logged only by the three power actions of 8.5 to 8.7, not by
  // 8.4's power-down and restore.
  EXPECT_EQ(countLogged(DETAILS, CONTROL_VALID_LINE), 3u) << "once for each of 8.5 to 8.7, not in 8.4";
}

TEST_F(ChassisTest, InBandRunStopsAfterTheAcpiCheckWithTheSystemOn) {
  runTestChassis(1);
  for (int row = ROW_CHASSIS_CAPABILITIES; row <= ROW_ACPI_POWER_STATE; ++row) EXPECT_EQ(results[row], TEST_PASS) << row;
  for (int row = ROW_CHASSIS_POWER_OFF; row <= ROW_CHASSIS_RESET; ++row) EXPECT_EQ(results[row], TEST_SKIPPED) << row;
  // In band no privilege requests are sent, and after 8.4 finds the system on nothing switches it
  // off.
  EXPECT_EQ(requests(), (std::vector<std::string>{"00/00", "00/01", "00/04 00 01", "00/04 00 00", "00/01", "06/07"}));
  EXPECT_EQ(console, LED_WAIT);
  EXPECT_FALSE(loggedAnywhere("Test Case 8.5"));
}

// 8.2 with the system off powers it up, also in band; the valid Chassis Control line twice.
TEST_F(ChassisTest, SystemOffAtStartIsPoweredUp) {
  for (int inBand : {0, 1}) {
    SCOPED_TRACE(inBand);
    SetUp();
    chassis.powerOn = false;
    TestResult result = captured([&] { return testChassisStatus(&configuration, inBand); });
    EXPECT_EQ(result, TEST_PASS);
    EXPECT_TRUE(chassis.powerOn);
    EXPECT_EQ(chassisRequests(), (std::vector<std::string>{"00/01", "00/02 01"}));
    // Out of band, one privilege request precedes the power-up, giving three requests rather than
    // two.
    EXPECT_EQ(requests().size(), inBand ? 2u : 3u) << "OPERATOR before the power-up, out of band";
    EXPECT_EQ(console, PWR_ON_WAIT);
    expectLogged({{SUMMARY, "\n\tPower is indicated as off.  Turning on power to start test."},
                  {SUMMARY, "\n\tSystem Powered up by Chassis Control Command"}});
    EXPECT_EQ(countLogged(DETAILS, CONTROL_VALID_LINE), 2u);
  }
}

TEST_F(ChassisTest, ChassisStatusFailures) {
  struct Case {
    const char* name;
    Fault fault;
    TestResult expected;
    std::vector<Message> mustLog;
    std::string wait;
  };
  // The expected result can be a completion code itself, as with D5h for the refused power-up.
  const std::vector<Case> cases = {
      {"refused status counts as FAIL, not as the code", {NETFN_CHASSIS, CMD_STATUS, {}, answer(0xC1)}, TEST_FAIL,
       {{SUMMARY, "\n\tReceived invalid completion code of 0xc1"},
        {SUMMARY, "\n\tGet Chassis Status:  failed -  "}, {SUMMARY, "Invalid Command"}}, ""},
      {"two data bytes", {NETFN_CHASSIS, CMD_STATUS, {}, answer(0, {0x01, 0x00})}, TEST_FAIL, {{ERROR, LENGTH_LINE}}, ""},
      {"five data bytes", {NETFN_CHASSIS, CMD_STATUS, {}, answer(0, {0x01, 0, 0, 0, 0})}, TEST_FAIL,
       {{ERROR, LENGTH_LINE}}, ""},
      {"no answer", {NETFN_CHASSIS, CMD_STATUS, {}, fake::transportFailure()}, TEST_ABORTED, {}, ""},
      {"power-up refused", {NETFN_CHASSIS, CMD_CONTROL, 1, answer(0xD5)}, 0xD5,
       {{SUMMARY, "\n\tReceived invalid completion code of 0xd5"},
        {SUMMARY, "\n\tChassis Control:  failed -  "}, {SUMMARY, "Cannot execute command"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    chassis.powerOn = false;
    // Each case's fault meets 8.2 with the system off; a failed status or power-up takes no
    // power-on wait, so console stays empty.
    fault(c.fault.netFun, c.fault.cmd, c.fault.firstDataByte, c.fault.reply);
    EXPECT_EQ(captured([&] { return testChassisStatus(&configuration, 0); }), c.expected);
    expectLogged(c.mustLog);
    EXPECT_EQ(console, c.wait);
    EXPECT_FALSE(loggedAnywhere("Received valid completion code for Chassis Control")) << logText();
  }
}

TEST_F(ChassisTest, CapabilitiesVerdicts) {
  struct Case {
    const char* name;
    Reply reply;
    TestResult expected;
    std::vector<Message> mustLog;
  };
  // A good Get Chassis Capabilities answer has exactly six data bytes: five and seven both fail on
  // length.
  const std::vector<Case> cases = {
      {"five bytes, no bridge address", answer(0, {0, 0x20, 0x20, 0x20, 0x20}), TEST_FAIL, {{ERROR, LENGTH_LINE}}},
      {"seven bytes", answer(0, fake::bytes(7)), TEST_FAIL, {{ERROR, LENGTH_LINE}}},
      {"refused", answer(0xC1), 0xC1,
       {{ERROR, "\n\tError: Received invalid completion code of 0xc1 from UUT."},
        {SUMMARY, "\n\tPlatform does not support Chassis Capabilities command."}}},
      {"no answer", fake::transportFailure(), TEST_ABORTED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fault(NETFN_CHASSIS, CMD_CAPABILITIES, std::nullopt, c.reply);
    // A refused request returns its completion code, and a transport failure returns TEST_ABORTED.
    EXPECT_EQ(testChassisCapabilities(), c.expected);
    expectLogged(c.mustLog);
    EXPECT_FALSE(loggedAnywhere("Capabilities Flags"));
  }
}

// A refused identify: the code, the two lines, no LED prompt, no wait and no second identify.
TEST_F(ChassisTest, IdentifyRefused) {
  fault(NETFN_CHASSIS, CMD_IDENTIFY, std::nullopt, answer(0xC1));
  EXPECT_EQ(captured([&] { return testChassisIdentify(&configuration); }), 0xC1);
  // The switch-off identify is never sent after a refusal.
  EXPECT_EQ(requests(), (std::vector<std::string>{"00/04 00 01"}));
  EXPECT_EQ(console, "");
  expectLogged({{ERROR, "\n\tError: Received invalid completion code of 0xc1 from UUT."},
                {SUMMARY, "\n\tPlatform  does not support Chassis Identify command"}});
  EXPECT_FALSE(loggedAnywhere("Please verify"));
}

// The switch-off identify is sent after the wait and its answer is not looked at.
TEST_F(ChassisTest, IdentifySwitchedOffWhateverItsAnswer) {
  // With skip 1, the switch-on identify gets the normal answer and each of these replies goes to
  // the switch-off.
  for (const Reply& reply : {answer(0), answer(0xC1), answer(0, {0x01}), fake::transportFailure()}) {
    SetUp();
    fault(NETFN_CHASSIS, CMD_IDENTIFY, std::nullopt, reply, 1);
    EXPECT_EQ(captured([&] { return testChassisIdentify(&configuration); }), TEST_PASS);
    EXPECT_EQ(requests(), (std::vector<std::string>{"00/04 00 01", "00/04 00 00"}));
    EXPECT_EQ(console, LED_WAIT);
  }
}

// Bit 7 is masked off; 06h is valid in the on set only.
TEST_F(ChassisTest, AcpiStateSets) {
  struct Case {
    // The byte returned by Get ACPI Power State, the verdict with the system on and with it off,
    // and how the masked value is printed.
    uint8_t stateByte;
    TestResult on, off;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {0x00, TEST_PASS, TEST_FAIL, "0"},     {0x04, TEST_PASS, TEST_FAIL, "0x4"},
      {0x06, TEST_PASS, TEST_FAIL, "0x6"},   {0x08, TEST_PASS, TEST_FAIL, "0x8"},
      {0x09, TEST_PASS, TEST_FAIL, "0x9"},   {0x20, TEST_PASS, TEST_FAIL, "0x20"},
      {0xA0, TEST_PASS, TEST_FAIL, "0x20"},  {0x05, TEST_FAIL, TEST_PASS, "0x5"},
      {0x85, TEST_FAIL, TEST_PASS, "0x5"},   {0x07, TEST_FAIL, TEST_PASS, "0x7"},
      {0x0A, TEST_FAIL, TEST_PASS, "0xa"},   {0x21, TEST_FAIL, TEST_PASS, "0x21"},
      {0x0B, TEST_FAIL, TEST_FAIL, "0xb"},   {0x7F, TEST_FAIL, TEST_FAIL, "0x7f"},
  };
  for (const Case& c : cases) {
    for (bool systemOn : {true, false}) {
      SCOPED_TRACE(::testing::Message() << std::hex << int(c.stateByte) << (systemOn ? " on" : " off"));
      SetUp();
      fault(NETFN_APP, CMD_ACPI, std::nullopt, answer(0, {c.stateByte, 0x00}));
      TestResult expected = systemOn ? c.on : c.off;
      // Out of band (argument 0), each check first sets privilege 02 and then sends one ACPI
      // request.
      EXPECT_EQ(systemOn ? checkAcpiStateOn(0) : checkAcpiStateOff(0), expected);
      EXPECT_EQ(requests(), (std::vector<std::string>{"06/3b 02", "06/07"}));
      if (expected == TEST_PASS)
        EXPECT_TRUE(logged(SUMMARY, std::string("\n\tACPI Power State is indicated correctly ") + c.shown));
      else
        EXPECT_TRUE(logged(ERROR, std::string("\n\tACPI Power State received - ") + c.shown + " is not valid  "));
    }
  }
}

TEST_F(ChassisTest, AcpiCheckFailures) {
  const std::vector<std::pair<Reply, TestResult>> cases = {
      {answer(0xC1), 0xC1}, {answer(0, {0x00}), TEST_FAIL}, {answer(0, {0, 0, 0}), TEST_FAIL},
      {fake::transportFailure(), TEST_ABORTED}};
  for (const auto& [reply, expected] : cases) {
    SetUp();
    fault(NETFN_APP, CMD_ACPI, std::nullopt, reply);
    EXPECT_EQ(checkAcpiStateOn(1), expected);
    EXPECT_EQ(requests(), (std::vector<std::string>{"06/07"})) << "in band: no privilege request";
  }
  SetUp();
  fault(NETFN_APP, CMD_ACPI, std::nullopt, answer(0xC1));
  // The ERROR message has no tab after its newline, and the SUMMARY failure line begins with an
  // empty tabbed line.
  checkAcpiStateOff(0);
  expectLogged({{ERROR, "\nReceived invalid completion code of 0xc1"},
                {SUMMARY, "\n\t\nGet ACPI Power State:  failed -  "},
                {SUMMARY, "Invalid Command"}});
}

// 8.4 with the system on: what is sent and the row, for the faults that matter; the power is
// restored whenever it was switched off.
TEST_F(ChassisTest, AcpiPowerStateWithTheSystemOn) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    TestResult expected;
    std::vector<std::string> actions;  // Chassis Control actions sent
    std::string waits;
    std::vector<Message> mustLog;
    bool endsOn;
  };
  const std::vector<Case> cases = {
      {"on state 85h: masked to 5, no power-down", {{NETFN_APP, CMD_ACPI, {}, answer(0, {0x85, 0})}}, TEST_FAIL, {}, "",
       {{ERROR, "\n\tACPI Power State received - 0x5 is not valid  "}}, true},
      {"off state wrong: power restored", {{NETFN_APP, CMD_ACPI, {}, answer(0, {0x06, 0}), 1}},
       TEST_FAIL, {"00", "01"}, ACPI_OFF_WAIT + PWR_ON_WAIT,
       {{ERROR, "\n\tACPI Power State received - 0x6 is not valid  "}, {SUMMARY, "\n\tRestoring System State to ON"}}, true},
      {"power-down refused: power-up still sent", {{NETFN_CHASSIS, CMD_CONTROL, 0, answer(0xD5)}}, 0xD5, {"00", "01"},
       PWR_ON_WAIT,
       {{ERROR, "\n\tChassis Control Command failed for "}, {SUMMARY, "\n\tChassis Control:  failed -  "},
        {SUMMARY, "Cannot execute command"}, {SUMMARY, "\n\tRestoring System State to ON"}}, true},
      {"power-down unanswered: not switched back on", {{NETFN_CHASSIS, CMD_CONTROL, 0, fake::transportFailure()}},
       TEST_ABORTED, {"00"}, "", {}, true},
      {"power-down with a data byte", {{NETFN_CHASSIS, CMD_CONTROL, 0, answer(0, {0x00})}}, TEST_FAIL, {"00"}, "",
       {{ERROR, LENGTH_LINE}}, true},
      {"restore unanswered", {{NETFN_CHASSIS, CMD_CONTROL, 1, fake::transportFailure()}}, TEST_ABORTED, {"00", "01"},
       ACPI_OFF_WAIT, {{ERROR, RESTORE_FAILED_LINE}}, false},
      {"restore with a data byte", {{NETFN_CHASSIS, CMD_CONTROL, 1, answer(0, {0x00})}}, TEST_ABORTED, {"00", "01"},
       ACPI_OFF_WAIT, {{ERROR, RESTORE_FAILED_LINE}}, false},
      {"restore refused", {{NETFN_CHASSIS, CMD_CONTROL, 1, answer(0xC0)}}, TEST_FAIL, {"00", "01"}, ACPI_OFF_WAIT,
       {{ERROR, RESTORE_FAILED_LINE}}, false},
      {"status refused: its code", {{NETFN_CHASSIS, CMD_STATUS, {}, answer(0xC3)}}, 0xC3, {}, "",
       {{SUMMARY, "\n\tReceived invalid completion code of 0xc3"}, {SUMMARY, "\n\tGet Chassis Status:  failed -  "}}, true},
      {"status unanswered", {{NETFN_CHASSIS, CMD_STATUS, {}, fake::transportFailure()}}, TEST_ABORTED, {}, "", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const Fault& f : c.faults) fault(f);
    EXPECT_EQ(captured([&] { return testAcpiPowerState(0, &configuration); }), c.expected);
    EXPECT_EQ(controlActions(), c.actions);
    EXPECT_EQ(console, c.waits);
    expectLogged(c.mustLog);
    EXPECT_EQ(chassis.powerOn, c.endsOn);
    // 8.4 switches power with Chassis Control directly and never logs the "System Powered" lines.
    EXPECT_FALSE(loggedAnywhere("System Powered")) << "runChassisControl's lines are not logged in 8.4";
  }
}

TEST_F(ChassisTest, AcpiPowerStateWithTheSystemOff) {
  struct Case {
    const char* name;
    int inBand;
    std::vector<Fault> faults;
    TestResult expected;
    std::vector<std::string> actions;
    std::string waits;
  };
  const std::vector<Case> cases = {
      {"both checks pass", 0, {}, TEST_PASS, {"01"}, ACPI_OFF_WAIT + ACPI_ON_WAIT},
      {"both checks pass in band", 1, {}, TEST_PASS, {"01"}, ACPI_OFF_WAIT + ACPI_ON_WAIT},
      {"both checks fail", 0,
       {{NETFN_APP, CMD_ACPI, {}, answer(0, {0x00, 0})}, {NETFN_APP, CMD_ACPI, {}, answer(0, {0x05, 0})}}, TEST_FAIL,
       {"01"}, ACPI_OFF_WAIT + ACPI_ON_WAIT},
      {"off check fails alone", 0, {{NETFN_APP, CMD_ACPI, {}, answer(0, {0x06, 0})}}, TEST_FAIL, {"01"},
       ACPI_OFF_WAIT + ACPI_ON_WAIT},
      {"off check refused", 0, {{NETFN_APP, CMD_ACPI, {}, answer(0xC1)}}, TEST_FAIL, {"01"},
       ACPI_OFF_WAIT + ACPI_ON_WAIT},
      {"off check unanswered", 0, {{NETFN_APP, CMD_ACPI, {}, fake::transportFailure()}}, TEST_ABORTED, {},
       ACPI_OFF_WAIT},
      {"power-up refused", 0, {{NETFN_CHASSIS, CMD_CONTROL, 1, answer(0xCC)}}, 0xCC, {"01"}, ACPI_OFF_WAIT},
      {"power-up unanswered", 0, {{NETFN_CHASSIS, CMD_CONTROL, 1, fake::transportFailure()}}, TEST_ABORTED, {"01"},
       ACPI_OFF_WAIT},
      {"on check unanswered", 0,
       {{NETFN_APP, CMD_ACPI, {}, answer(0, {0x05, 0})}, {NETFN_APP, CMD_ACPI, {}, fake::transportFailure()}},
       TEST_ABORTED, {"01"}, ACPI_OFF_WAIT + ACPI_ON_WAIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    chassis.powerOn = false;
    for (const Fault& f : c.faults) fault(f);
    EXPECT_EQ(captured([&] { return testAcpiPowerState(c.inBand, &configuration); }), c.expected);
    EXPECT_EQ(controlActions(), c.actions);
    EXPECT_EQ(console, c.waits);
  }
  SetUp();
  chassis.powerOn = false;
  captured([&] { return testAcpiPowerState(0, &configuration); });
  expectLogged({{SUMMARY, "\n\tChecking for valid ACPI Power State, when system is OFF"},
                {SUMMARY, "\n\tTurn on system, to check for valid ACPI Power State when system is ON"}});
}

// A refused or unanswered power action keeps its own row and skips its wait; the next runs.
TEST_F(ChassisTest, PowerActionFailuresKeepTheirRow) {
  struct Case {
    const char* name;
    Fault fault;
    int row;
    TestResult expected;
    std::string waits;  // of 8.5 to 8.7
  };
  const std::vector<Case> cases = {
      {"power-down D5h", {NETFN_CHASSIS, CMD_CONTROL, 0, answer(0xD5), 1}, ROW_CHASSIS_POWER_OFF, 0xD5,
       PWR_ON_WAIT + PWR_ON_WAIT},
      {"power-up 02h", {NETFN_CHASSIS, CMD_CONTROL, 1, answer(0x02), 1}, ROW_CHASSIS_POWER_ON, 0x02,
       PWR_OFF_WAIT + PWR_ON_WAIT},
      {"cycle unanswered", {NETFN_CHASSIS, CMD_CONTROL, 2, fake::transportFailure()}, ROW_CHASSIS_RESET, TEST_ABORTED,
       PWR_OFF_WAIT + PWR_ON_WAIT},
      {"cycle with a data byte", {NETFN_CHASSIS, CMD_CONTROL, 2, answer(0, {0x00})}, ROW_CHASSIS_RESET, TEST_FAIL,
       PWR_OFF_WAIT + PWR_ON_WAIT},
  };
  // The waits of 8.3 and 8.4 come first in every case, since each fault acts only in 8.5 to 8.7.
  const std::string before = LED_WAIT + ACPI_OFF_WAIT + PWR_ON_WAIT;  // 8.3 and 8.4
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fault(c.fault);
    runTestChassis(0);
    // 8.4 already used one power-down and one power-up: the fault meets 8.5 to 8.7.
    EXPECT_EQ(controlActions(), (std::vector<std::string>{"00", "01", "00", "01", "02"}));
    for (int row = ROW_CHASSIS_CAPABILITIES; row <= ROW_CHASSIS_RESET; ++row)
      EXPECT_EQ(results[row], row == c.row ? c.expected : TEST_PASS) << row;
    EXPECT_EQ(console, before + c.waits);
  }
}

TEST_F(ChassisTest, RunChassisControlReport) {
  uint8_t code = 0xEE;
  fault(NETFN_CHASSIS, CMD_CONTROL, std::nullopt, answer(0xD5));
  // The refusal is returned as the result and also written to code.
  EXPECT_EQ(runChassisControl(CHASSIS_POWER_DOWN, &code), 0xD5);
  EXPECT_EQ(code, 0xD5);
  expectLogged({{SUMMARY, "\n\tReceived invalid completion code of 0xd5"},
                {SUMMARY, "\n\tChassis Control:  failed -  "},
                {SUMMARY, "Cannot execute command"},
                {DETAILS, "\n\tCompletion Code for Chassis Control: is: 0xd5"}});
  // A fresh SetUp clears the D5h run's log, so the checks below see only the action-3 run.
  SetUp();
  // Action 3 is answered 0 by the chassis, so it passes with code 0.
  EXPECT_EQ(runChassisControl(3, &code), TEST_PASS);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(logged(DETAILS, CONTROL_VALID_LINE));
  EXPECT_FALSE(loggedAnywhere("by Chassis")) << "an action outside 0 to 2 logs nothing more";
}

}  // namespace
