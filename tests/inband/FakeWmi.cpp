/*
 * Implements fake WMI COM objects and the COM entry points that hand them out, all reading and
 * updating the one FakeWmi that resetFakeWmi creates. The objects form a chain: locator, services,
 * then either the enumerator with its instance or the class, its RequestResponse in-signature and
 * the spawned in-params, and finally ExecMethod's out-params. Each call first asks failsAt whether
 * the test picked it as the failing step and, if so, returns the chosen HRESULT. Past that,
 * arguments are checked against exact expected values. FakeObject counts constructions and
 * destructions, so liveFakeObjects shows references that were never released.
 */
#include "FakeWmi.h"

#include <algorithm>

namespace {

// Set by resetFakeWmi; fakeWmi() dereferences it, so a test resets before any fake call.
FakeWmi* current = nullptr;
// Constructed minus destroyed FakeObject instances.
int liveObjects = 0;

// One step at most fails per test, since failAt holds a single WmiStep.
bool failsAt(WmiStep step) { return fakeWmi().failAt == step; }

template <class Interface>
class FakeObject : public ComObject<Interface> {
 protected:
  FakeObject() { ++liveObjects; }
  ~FakeObject() override { --liveObjects; }
};

// Instances, classes and parameters: named values; Get and Put of some names can fail.
class FakeClassObject : public FakeObject<IWbemClassObject> {
 public:
  // Kind decides which calls succeed: only InParams accepts Put, only Class answers GetMethod,
  // only InSignature spawns an instance. It also decides which names map to fail steps.
  enum Kind { Instance, Class, InSignature, InParams, OutParams };
  explicit FakeClassObject(Kind kind) : kind(kind) {}

  // The fail step depends on both kind and name, so __PATH can be made to fail on an Instance
  // only. A name with no stored value returns WBEM_E_NOT_FOUND and leaves value untouched.
  HRESULT Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override {
    std::wstring key(name);
    if (failsAt(getStep(key))) return fakeWmi().failure;
    auto found = values.find(key);
    if (found == values.end()) return WBEM_E_NOT_FOUND;
    VariantInit(value);
    return VariantCopy(value, &found->second);
  }

  // Copies into a temporary and stores only on success, so a failed copy keeps the previous value
  // under that name.
  HRESULT Put(LPCWSTR name, LONG, VARIANT* value, CIMTYPE) override {
    std::wstring key(name);
    if (kind != InParams) return WBEM_E_FAILED;
    if (failsAt(putStep(key))) return fakeWmi().failure;
    CComVariant copy;
    HRESULT hr = VariantCopy(&copy, value);
    if (SUCCEEDED(hr)) values[key] = copy;
    return hr;
  }

  HRESULT GetMethod(LPCWSTR name, LONG, IWbemClassObject** inSignature, IWbemClassObject** outSignature) override {
    if (failsAt(WmiStep::GetMethod)) return fakeWmi().failure;
    // Only RequestResponse exists on the class; the out-signature is always reported as null.
    if (kind != Class || std::wstring(name) != L"RequestResponse" || inSignature == nullptr) return WBEM_E_NOT_FOUND;
    *inSignature = new FakeClassObject(InSignature);
    if (outSignature != nullptr) *outSignature = nullptr;
    return S_OK;
  }

  HRESULT SpawnInstance(LONG, IWbemClassObject** instance) override {
    if (failsAt(WmiStep::SpawnInstance)) return fakeWmi().failure;
    if (kind != InSignature) return WBEM_E_FAILED;
    *instance = new FakeClassObject(InParams);
    return S_OK;
  }

  std::map<std::wstring, CComVariant> values;

 private:
  WmiStep getStep(const std::wstring& name) const {
    if (kind == Instance && name == L"__PATH") return WmiStep::GetPath;
    if (kind == Instance && name == L"BMCAddress") return WmiStep::GetBmcAddress;
    if (kind == OutParams && name == L"CompletionCode") return WmiStep::GetCompletionCode;
    if (kind == OutParams && name == L"ResponseData") return WmiStep::GetResponseData;
    return WmiStep::None;
  }
  static WmiStep putStep(const std::wstring& name) {
    static const std::map<std::wstring, WmiStep> steps = {
        {L"NetworkFunction", WmiStep::PutNetworkFunction}, {L"Lun", WmiStep::PutLun},
        {L"Command", WmiStep::PutCommand},                 {L"ResponderAddress", WmiStep::PutResponderAddress},
        {L"RequestDataSize", WmiStep::PutRequestDataSize}, {L"RequestData", WmiStep::PutRequestData}};
    auto found = steps.find(name);
    return found != steps.end() ? found->second : WmiStep::None;
  }

  Kind kind;
};

class FakeEnumerator : public FakeObject<IEnumWbemClassObject> {
 public:
  // Hands out its single instance on the first successful call only, carrying FAKE_INSTANCE_PATH
  // and the FakeWmi's bmcAddress. Asking for exactly one object gives WBEM_S_NO_ERROR; asking for
  // more gives WBEM_S_FALSE because fewer came back than requested.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (failsAt(WmiStep::Next)) return fakeWmi().failure;
    *returned = 0;
    // returned was zeroed just above, so each of these WBEM_S_FALSE results reports no objects.
    if (count == 0 || handedOut || !fakeWmi().instancePresent) return WBEM_S_FALSE;
    auto* instance = new FakeClassObject(FakeClassObject::Instance);
    instance->values[L"__PATH"] = CComVariant(FAKE_INSTANCE_PATH);
    instance->values[L"BMCAddress"] = fakeWmi().bmcAddress;
    objects[0] = instance;
    *returned = 1;
    handedOut = true;
    return count == 1 ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  bool handedOut = false;
};

class FakeServices : public FakeObject<IWbemServices> {
 public:
  HRESULT GetObject(const BSTR path, LONG, IWbemContext*, IWbemClassObject** object, IWbemCallResult**) override {
    if (failsAt(WmiStep::GetObject)) return fakeWmi().failure;
    if (std::wstring(path) != L"Microsoft_IPMI") return WBEM_E_NOT_FOUND;
    *object = new FakeClassObject(FakeClassObject::Class);
    return S_OK;
  }

  HRESULT CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext*, IEnumWbemClassObject** enumerator) override {
    if (failsAt(WmiStep::CreateInstanceEnum)) return fakeWmi().failure;
    // Only a forward-only, shallow enumeration of Microsoft_IPMI is accepted; other flags give
    // WBEM_E_INVALID_CLASS.
    if (std::wstring(className) != L"Microsoft_IPMI" || flags != (WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_SHALLOW)) {
      return WBEM_E_INVALID_CLASS;
    }
    *enumerator = new FakeEnumerator();
    return S_OK;
  }

  HRESULT ExecMethod(const BSTR path, const BSTR method, LONG, IWbemContext*, IWbemClassObject* inParams,
                     IWbemClassObject** outParams, IWbemCallResult**) override {
    FakeWmi& fake = fakeWmi();
    // The call count, path and in-params are recorded before the fail check, so a test that fails
    // ExecMethod can still inspect what was sent.
    ++fake.execCalls;
    fake.lastExecPath = path;
    fake.lastInParams = static_cast<FakeClassObject*>(inParams)->values;
    if (failsAt(WmiStep::ExecMethod)) return fake.failure;
    if (std::wstring(method) != L"RequestResponse") return WBEM_E_INVALID_METHOD;
    auto* result = new FakeClassObject(FakeClassObject::OutParams);
    // The out-params copy the completion code and response data the FakeWmi holds at the moment of
    // the call.
    result->values[L"CompletionCode"] = fake.completionCode;
    result->values[L"ResponseData"] = fake.responseData;
    *outParams = result;
    return S_OK;
  }
};

class FakeLocator : public FakeObject<IWbemLocator> {
 public:
  HRESULT ConnectServer(const BSTR resource, const BSTR user, const BSTR password, const BSTR locale, LONG flags,
                        const BSTR authority, IWbemContext* context, IWbemServices** services) override {
    if (failsAt(WmiStep::ConnectServer)) return fakeWmi().failure;
    // Only the root\wmi namespace with every optional argument null or zero is accepted.
    if (std::wstring(resource) != L"root\\wmi" || user || password || locale || flags || authority || context) {
      return WBEM_E_INVALID_PARAMETER;
    }
    *services = new FakeServices();
    return S_OK;
  }
};

}  // namespace

const wchar_t* const FAKE_INSTANCE_PATH = L"\\\\UUT\\root\\wmi:Microsoft_IPMI.InstanceName=\"ROOT\\SYSTEM\\0001_0\"";

void FakeWmi::setResponseData(const std::vector<uint8_t>& bytes) {
  responseData.Clear();
  // Builds a zero-based VT_UI1 array holding the bytes; the Clear above frees any earlier array
  // first.
  responseData.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  responseData.vt = VT_ARRAY | VT_UI1;
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(responseData.parray->pvData));
}

std::vector<uint8_t> FakeWmi::lastRequestData() const {
  auto found = lastInParams.find(L"RequestData");
  if (found == lastInParams.end()) return {};
  // Reads the byte array stored under RequestData; without that entry the result is empty.
  SafeArrayByteReader bytes(found->second);
  return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

FakeWmi& fakeWmi() { return *current; }

// Each test starts from a fresh FakeWmi whose response data is the single byte 0x00.
void resetFakeWmi() {
  delete current;
  current = new FakeWmi();
  current->setResponseData({0x00});
}

int liveFakeObjects() { return liveObjects; }

// Array creation fails on request; the test is linked with --wrap=SafeArrayCreateVector.
extern "C" SAFEARRAY* __real_SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// With --wrap, the program's calls to SafeArrayCreateVector arrive here, and
// __real_SafeArrayCreateVector reaches the library function. The null check lets arrays be created
// before any reset.
extern "C" SAFEARRAY* __wrap_SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  if (current != nullptr && failsAt(WmiStep::CreateRequestData)) return nullptr;
  return __real_SafeArrayCreateVector(vt, lowerBound, elements);
}

extern "C" {

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR descriptor, LONG authServiceCount, SOLE_AUTHENTICATION_SERVICE*,
                             void*, DWORD authnLevel, DWORD impLevel, void*, DWORD capabilities, void*) {
  if (failsAt(WmiStep::CoInitializeSecurity)) return fakeWmi().failure;
  // Accepts only a null descriptor with automatic authentication services, packet-level
  // authentication, impersonation and no capabilities.
  if (descriptor != nullptr || authServiceCount != -1 || authnLevel != RPC_C_AUTHN_LEVEL_PKT ||
      impLevel != RPC_C_IMP_LEVEL_IMPERSONATE || capabilities != EOAC_NONE) {
    return E_INVALIDARG;
  }
  // A second valid call returns RPC_E_TOO_LATE, because security is set once per process.
  if (fakeWmi().securitySet) return RPC_E_TOO_LATE;
  fakeWmi().securitySet = true;
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (failsAt(WmiStep::CoCreateInstance)) return fakeWmi().failure;
  if (clsid != CLSID_WbemLocator || outer != nullptr || context != CLSCTX_INPROC_SERVER || riid != IID_IWbemLocator) {
    return REGDB_E_CLASSNOTREG;
  }
  ++fakeWmi().locatorsCreated;
  *object = static_cast<IWbemLocator*>(new FakeLocator());
  return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* principal, DWORD authnLevel,
                          DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE identity, DWORD capabilities) {
  if (failsAt(WmiStep::CoSetProxyBlanket)) return fakeWmi().failure;
  // Requires a non-null proxy, Windows NT authentication, no authorization service, no principal,
  // call-level authentication, impersonation, default identity and no capabilities.
  if (proxy == nullptr || authnService != RPC_C_AUTHN_WINNT || authzService != RPC_C_AUTHZ_NONE || principal ||
      authnLevel != RPC_C_AUTHN_LEVEL_CALL || impLevel != RPC_C_IMP_LEVEL_IMPERSONATE || identity ||
      capabilities != EOAC_NONE) {
    return E_INVALIDARG;
  }
  return S_OK;
}
}
