// IpmiProxy over the fake layer: every step of the constructor and of requestResponse failing
// in turn, what each request puts into the in-parameters, and what it makes of the answer.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FakeWmi.h"
#include "IpmiProxy.h"
#include "Logger.h"
#include "WinError.h"

namespace {

class IpmiProxyTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh fake layer, so failure settings, counters and recorded
  // parameters never carry over from an earlier test.
  void SetUp() override { resetFakeWmi(); }
  // Every COM object the fake hands out must be released by the end of the test, whether the proxy
  // was built, threw midway or served requests.
  void TearDown() override { EXPECT_EQ(liveFakeObjects(), 0) << "a COM object was not released"; }
};

// The argument order is (first byte, network function, LUN, command, data, size), as the
// in-parameter tests show. The first byte never reaches ResponderAddress, because the BMC address
// read at construction is sent instead. Here: network function 0x06, LUN 0, command 0x01, no data.
IpmiProxyRequest getDeviceId() { return IpmiProxyRequest(0x20, 0x06, 0, 0x01, nullptr, 0); }

// One parameter case: the fake step made to fail, and the exact what() text the proxy must throw
// for it.
struct FailingStep {
  WmiStep step;
  const char* text;
};
// Lets gtest name a failing case by its expected text instead of dumping the struct's bytes.
void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.text; }

// The proxy's own log lines (level, text), as a sink of the library's logger receives them.
using ProxyLines = std::vector<std::pair<int, std::string>>;

// Records every line the library's logger dispatches, in order, so a test can compare the whole
// sequence.
class ProxyLineRecorder : public TransportPlugin::LogSink {
 public:
  void write(int level, const char* text) override { lines.emplace_back(level, text); }
  ProxyLines lines;
};

// Registered once: the logger keeps its sinks until exit.
ProxyLines& proxyLines() {
  // Created on first use and never deleted, because the logger keeps a pointer to it until exit.
  // Lines from every earlier test build up here, so a test clears them before it starts.
  static ProxyLineRecorder* recorder = [] {
    auto* made = new ProxyLineRecorder();
    TransportPlugin::addSink(made);
    return made;
  }();
  return recorder->lines;
}

// Returns what() of a std::exception thrown by the action, or "no exception" if it returns.
// Anything not derived from std::exception passes through and fails the test.
std::string whatOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no exception";
}

class ConstructorFailure : public IpmiProxyTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(ConstructorFailure, ThrowsTheStepsTextAndReleasesEverything) {
  // Without a failure code set, the fake fails with the code that shows as 80041001 in each
  // expected text.
  fakeWmi().failAt = GetParam().step;
  // The proxy is a local inside the lambda, so a successful construction would also destroy it,
  // and TearDown would still check that nothing leaked.
  EXPECT_EQ(whatOf([] { IpmiProxy proxy; }), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, ConstructorFailure,
    ::testing::Values(
        FailingStep{WmiStep::CoInitializeSecurity, "WINAPI IpmiProxy::IpmiProxy: CoInitializeSecurity failed rc: 80041001"},
        FailingStep{WmiStep::CoCreateInstance,
                    "WINAPI IpmiProxy::IpmiProxy: CoCreateInstance(CLSID_WbemLocator) failed rc: 80041001"},
        FailingStep{WmiStep::ConnectServer,
                    "WINAPI IpmiProxy::IpmiProxy: IWbemLocator::ConnectServer(root\\wmi) failed rc: 80041001"},
        FailingStep{WmiStep::CoSetProxyBlanket, "WINAPI IpmiProxy::IpmiProxy: CoSetProxyBlanket failed rc: 80041001"},
        FailingStep{WmiStep::CreateInstanceEnum,
                    "WINAPI IpmiProxy::IpmiProxy: IWbemServices::CreateInstanceEnum(Microsoft_IPMI) failed rc: 80041001"},
        FailingStep{WmiStep::Next, "WINAPI IpmiProxy::IpmiProxy: IEnumWbemClassObject::Next failed rc: 80041001"},
        FailingStep{WmiStep::GetPath, "WINAPI IpmiProxy::IpmiProxy: IWbemClassObject::Get(__PATH) failed rc: 80041001"},
        FailingStep{WmiStep::GetBmcAddress,
                    "WINAPI IpmiProxy::IpmiProxy: IWbemClassObject::Get(BMCAddress failed rc: 80041001"},
        FailingStep{WmiStep::GetObject,
                    "WINAPI IpmiProxy::IpmiProxy: IWbemServices::GetObject(Microsoft_IPMI) failed rc: 80041001"},
        FailingStep{WmiStep::GetMethod,
                    "WINAPI IpmiProxy::IpmiProxy: IWbemClassObject::GetMethod(RequestResponse) failed rc: 80041001"}));

// When enumeration yields no instance, the proxy throws its own runtime_error rather than wrapping
// a system code.
TEST_F(IpmiProxyTest, NoInstanceIsNoMicrosoftIpmiObjectFound) {
  fakeWmi().instancePresent = false;
  try {
    IpmiProxy proxy;
    FAIL() << "constructed without an instance";
  } catch (const TransportPlugin::WinError&) {
    FAIL() << "not a runtime error of its own";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No Microsoft_IPMI object found");
  }
}

TEST_F(IpmiProxyTest, SystemTextFollowsAKnownCode) {
  fakeWmi().failAt = WmiStep::ConnectServer;
  // A known system code adds the system's message text in parentheses after the hexadecimal code.
  fakeWmi().failure = E_ACCESSDENIED;
  EXPECT_EQ(whatOf([] { IpmiProxy proxy; }),
            "WINAPI IpmiProxy::IpmiProxy: IWbemLocator::ConnectServer(root\\wmi) failed rc: 80070005 (Access is denied.)");
}

TEST_F(IpmiProxyTest, BmcAddressOfAnotherTypeIsAFailure) {
  // BMCAddress must be a byte. A 32-bit integer with the same value is rejected with a
  // type-mismatch code, not converted.
  fakeWmi().bmcAddress = CComVariant(static_cast<int32_t>(0x20));
  EXPECT_EQ(whatOf([] { IpmiProxy proxy; }),
            "WINAPI IpmiProxy::IpmiProxy: IWbemClassObject::Get(BMCAddress failed rc: 80020005 (Type mismatch.)");
}

// The first proxy is destroyed before the second is built. The second must still connect, with its
// own locator, although security was already set up by the first.
TEST_F(IpmiProxyTest, SecondProxyGoesOnWhenSecurityIsSetAlready) {
  { IpmiProxy first; }
  IpmiProxy second;
  EXPECT_EQ(fakeWmi().locatorsCreated, 2);
  EXPECT_NO_THROW(second.requestResponse(getDeviceId()));
}

class RequestFailure : public IpmiProxyTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(RequestFailure, ThrowsTheStepsTextAndTheProxyStaysUsable) {
  IpmiProxy proxy;
  // Failure is armed only after construction, so only the request path fails.
  fakeWmi().failAt = GetParam().step;
  uint8_t data[] = {0xDC, 0x01};
  IpmiProxyRequest request(0x20, 0x2C, 0, 0x01, data, sizeof(data));
  EXPECT_EQ(whatOf([&] { proxy.requestResponse(request); }), GetParam().text);
  // After the failure, only the two objects the proxy keeps for its lifetime are alive, so every
  // object made for the failed request was released.
  EXPECT_EQ(liveFakeObjects(), 2) << "only the proxy's services and in-parameter definition remain";

  fakeWmi().failAt = WmiStep::None;
  // Response data starts with the completion-code byte, so {0x00, 0xDC} yields the data {0xDC}.
  fakeWmi().setResponseData({0x00, 0xDC});
  IpmiProxyResponse response = proxy.requestResponse(request);
  EXPECT_EQ(response.data, std::vector<uint8_t>({0xDC}));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, RequestFailure,
    ::testing::Values(
        FailingStep{WmiStep::SpawnInstance,
                    "WINAPI IpmiProxy::requestResponse: IWbemClassObject::SpawnInstance (inParams) failed rc: 80041001"},
        FailingStep{WmiStep::PutNetworkFunction,
                    "WINAPI IpmiProxy::requestResponse: Setting NetworkFunction failed rc: 80041001"},
        FailingStep{WmiStep::PutLun, "WINAPI IpmiProxy::requestResponse: Setting Lun failed rc: 80041001"},
        FailingStep{WmiStep::PutCommand, "WINAPI IpmiProxy::requestResponse: Setting Command failed rc: 80041001"},
        FailingStep{WmiStep::PutResponderAddress,
                    "WINAPI IpmiProxy::requestResponse: Setting ResponderAddress failed rc: 80041001"},
        FailingStep{WmiStep::PutRequestDataSize,
                    "WINAPI IpmiProxy::requestResponse: Setting RequestDataSize failed rc: 80041001"},
        FailingStep{WmiStep::CreateRequestData,
                    "WINAPI IpmiProxy::requestResponse: Creating RequestData array failed rc: 8007000e (Not enough "
                    "memory resources are available to complete this operation.)"},
        FailingStep{WmiStep::PutRequestData, "WINAPI IpmiProxy::requestResponse: Setting RequestData failed rc: 80041001"},
        FailingStep{WmiStep::ExecMethod, "WINAPI IpmiProxy::requestResponse: IWbemServices::ExecMethod failed rc: 80041001"},
        FailingStep{WmiStep::GetCompletionCode,
                    "WINAPI IpmiProxy::requestResponse: Getting CompletionCode failed rc: 80041001"},
        FailingStep{WmiStep::GetResponseData,
                    "WINAPI IpmiProxy::requestResponse: Getting ResponseData failed rc: 80041001"}));

// A request with no data creates its array under a separate error context. rfind at position 0
// checks only the prefix, so the system text after the code is not pinned.
TEST_F(IpmiProxyTest, EmptyRequestDataArrayHasItsOwnContext) {
  IpmiProxy proxy;
  fakeWmi().failAt = WmiStep::CreateRequestData;
  EXPECT_EQ(whatOf([&] { proxy.requestResponse(getDeviceId()); }).rfind(
                "WINAPI IpmiProxy::requestResponse: Creating empty RequestData array failed rc: 8007000e", 0),
            0u);
}

// The first constructor byte is 0x2C, but ResponderAddress must come out as 0x22 from BMCAddress.
TEST_F(IpmiProxyTest, RequestGoesToTheInstanceWithTheBmcAddressAndTypedValues) {
  fakeWmi().bmcAddress = CComVariant(static_cast<uint8_t>(0x22));
  IpmiProxy proxy;
  uint8_t data[] = {0xDC, 0x01, 0x02};
  proxy.requestResponse(IpmiProxyRequest(0x2C, 0x2C, 0x01, 0x03, data, sizeof(data)));

  const auto& in = fakeWmi().lastInParams;
  EXPECT_EQ(fakeWmi().lastExecPath, FAKE_INSTANCE_PATH);
  struct Expected {
    const wchar_t* name;
    VARTYPE vt;
    int32_t value;
  };
  // The single-byte fields must be VT_UI1 and the size must be VT_I4. The value is read from bVal
  // or lVal to match each type.
  for (const Expected& expected : {Expected{L"NetworkFunction", VT_UI1, 0x2C}, Expected{L"Lun", VT_UI1, 0x01},
                                   Expected{L"Command", VT_UI1, 0x03}, Expected{L"ResponderAddress", VT_UI1, 0x22},
                                   Expected{L"RequestDataSize", VT_I4, 3}}) {
    // Exactly one entry per name, so the loop fails cleanly instead of throwing from at().
    ASSERT_EQ(in.count(expected.name), 1u);
    const CComVariant& value = in.at(expected.name);
    EXPECT_EQ(value.vt, expected.vt);
    EXPECT_EQ(expected.vt == VT_UI1 ? value.bVal : value.lVal, expected.value);
  }
  EXPECT_EQ(fakeWmi().lastRequestData(), std::vector<uint8_t>(data, data + sizeof(data)));
}

TEST_F(IpmiProxyTest, TraceLinesOfTheConnectionAndOfARequest) {
  fakeWmi().bmcAddress = CComVariant(static_cast<uint8_t>(0x2A));
  proxyLines().clear();
  IpmiProxy proxy;
  // Sixteen bytes trace as "RequestDataSize set to 10", because the values are logged in
  // hexadecimal, as "Command set to a" for 0x0A also shows.
  std::vector<uint8_t> data(16, 0x01);
  proxy.requestResponse(IpmiProxyRequest(0x20, 0x2C, 0x01, 0x0A, data.data(), data.size()));
  // The object-path and BMC-address lines are expected at the error level, and no lines are
  // expected for the request data or the answer.
  const ProxyLines expected = {
      {LOG_LEVEL_TRACE, "Initializing COM Security"},
      {LOG_LEVEL_ERROR, "WMI object instance: \\\\UUT\\root\\wmi:Microsoft_IPMI.InstanceName=\"ROOT\\SYSTEM\\0001_0\""},
      {LOG_LEVEL_ERROR, "BMC Address: 0x2a"},
      {LOG_LEVEL_TRACE, "IpmiProxy::requestResponse() invoked"},
      {LOG_LEVEL_TRACE, "NetworkFunction set to 2c"},
      {LOG_LEVEL_TRACE, "Lun set to 1"},
      {LOG_LEVEL_TRACE, "Command set to a"},
      {LOG_LEVEL_TRACE, "ResponderAddress set to 2a"},
      {LOG_LEVEL_TRACE, "RequestDataSize set to 10"},
  };
  EXPECT_EQ(proxyLines(), expected);
}

TEST_F(IpmiProxyTest, RequestWithoutDataSendsAnEmptyByteArray) {
  IpmiProxy proxy;
  proxy.requestResponse(getDeviceId());
  // Even without data, RequestData is sent as a real byte array of length zero, not left empty or
  // null.
  const CComVariant& requestData = fakeWmi().lastInParams.at(L"RequestData");
  EXPECT_EQ(requestData.vt, VT_ARRAY | VT_UI1);
  EXPECT_TRUE(fakeWmi().lastRequestData().empty());
  EXPECT_EQ(fakeWmi().lastInParams.at(L"RequestDataSize").lVal, 0);
}

// One answer case: the CompletionCode property, the ResponseData bytes, and the data the proxy
// must return.
struct Answer {
  uint8_t completionCode;
  std::vector<uint8_t> responseData;
  std::vector<uint8_t> data;
};
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << "completion code " << static_cast<unsigned>(answer.completionCode) << ", " << answer.responseData.size()
       << " bytes";
}

class ResponseTest : public IpmiProxyTest, public ::testing::WithParamInterface<Answer> {};

// compCode comes from the CompletionCode property, while data is ResponseData without its first
// byte.
TEST_P(ResponseTest, DataIsResponseDataWithoutItsFirstByte) {
  IpmiProxy proxy;
  fakeWmi().completionCode = CComVariant(GetParam().completionCode);
  fakeWmi().setResponseData(GetParam().responseData);
  IpmiProxyResponse response = proxy.requestResponse(getDeviceId());
  EXPECT_EQ(response.compCode, GetParam().completionCode);
  EXPECT_EQ(response.data, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Answers, ResponseTest,
                         ::testing::Values(Answer{0x00, {0x00, 0x20, 0x81}, {0x20, 0x81}},
                                           Answer{0xC1, {0xC1}, {}},
                                           Answer{0x00, {}, {}},
                                           Answer{0xD5, {0xD5, 0x01}, {0x01}}));

TEST_F(IpmiProxyTest, LargestResponseDataIsTakenWhole) {
  IpmiProxy proxy;
  // 492 bytes is the limit: one completion-code byte plus 491 data bytes.
  std::vector<uint8_t> bytes(492, 0x5A);
  bytes[0] = 0;
  fakeWmi().setResponseData(bytes);
  EXPECT_EQ(proxy.requestResponse(getDeviceId()).data.size(), 491u);
}

TEST_F(IpmiProxyTest, LongerResponseDataIsRefused) {
  IpmiProxy proxy;
  // One byte over the limit is refused with the proxy's own message, not truncated.
  fakeWmi().setResponseData(std::vector<uint8_t>(493, 0));
  EXPECT_EQ(whatOf([&] { proxy.requestResponse(getDeviceId()); }),
            "ResponseData of 493 bytes exceeds the completion code and 491 data bytes");
}

TEST_F(IpmiProxyTest, CompletionCodeOfAnotherTypeIsAFailure) {
  IpmiProxy proxy;
  // A 32-bit CompletionCode is a type mismatch, in the same way as BMCAddress.
  fakeWmi().completionCode = CComVariant(static_cast<int32_t>(0));
  EXPECT_EQ(whatOf([&] { proxy.requestResponse(getDeviceId()); }),
            "WINAPI IpmiProxy::requestResponse: Getting CompletionCode failed rc: 80020005 (Type mismatch.)");
}

TEST_F(IpmiProxyTest, ResponseDataThatIsNoByteArrayIsTheHoldersOwnError) {
  IpmiProxy proxy;
  // Two shapes are tried on one proxy: an array of 32-bit integers, and a cleared variant that
  // holds no array. Both must throw the holder's CAtlException with E_INVALIDARG.
  for (VARTYPE arrayType : {VT_I4, VT_EMPTY}) {
    // Clears the previous case's array before each new shape is set up.
    fakeWmi().responseData.Clear();
    if (arrayType == VT_I4) {
      fakeWmi().responseData.parray = SafeArrayCreateVector(VT_I4, 0, 2);
      fakeWmi().responseData.vt = VT_ARRAY | VT_I4;
    }
    try {
      proxy.requestResponse(getDeviceId());
      ADD_FAILURE() << "taken as data";
    } catch (const CAtlException& error) {
      EXPECT_EQ(error.m_hr, E_INVALIDARG);
    }
  }
}

}  // namespace
