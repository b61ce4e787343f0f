/*
 * Serves the local WMI namespace root\wmi with one class, Microsoft_IPMI, whose instances send
 * IPMI requests to backends found by findIpmiBackends. A caller gets a WbemServices through
 * WbemLocator::ConnectServer, lists the instances with CreateInstanceEnum, and then calls
 * RequestResponse on one of them through ExecMethod. Each WbemObject is a list of typed properties
 * built from a static Signature, plus an optional pointer to the method table. Listing the
 * instances is the only step that records instance paths in WbemServices, so ExecMethod finds a
 * backend only after CreateInstanceEnum has run on the same services object.
 */
#include "WbemProvider.h"

#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ComHolders.h"
#include "IpmiBackend.h"

namespace {

const wchar_t* const NAMESPACE_ROOT_WMI = L"root\\wmi";
const wchar_t* const CLASS_MICROSOFT_IPMI = L"Microsoft_IPMI";
const wchar_t* const METHOD_REQUEST_RESPONSE = L"RequestResponse";

// Compares without regard to case, using towlower on each character, and both strings must end
// together. A null b never matches, so a null BSTR never names a class, method or path.
bool sameName(const std::wstring& a, const wchar_t* b) {
  if (b == nullptr) return false;
  size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return i == a.size() && b[i] == L'\0';
}

// Maps each byte to the character with the same code, as in Latin-1. For example, byte 0xE9
// becomes U+00E9, and ASCII names pass through unchanged.
std::wstring widen(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

// A property's name and the one VARIANT type that Put accepts for it, besides VT_NULL.
struct PropertyDefinition {
  std::wstring name;
  VARTYPE type;
};
using Signature = std::vector<PropertyDefinition>;

struct MethodDefinition {
  std::wstring name;
  Signature in;
  Signature out;
};

// Every Microsoft_IPMI object carries these properties, and CreateInstanceEnum fills all three.
const Signature& microsoftIpmiProperties() {
  static const Signature properties = {{L"__PATH", VT_BSTR}, {L"InstanceName", VT_BSTR}, {L"BMCAddress", VT_UI1}};
  return properties;
}

// RequestResponse is the only method in the table, and ExecMethod relies on this when it takes
// element 0 for the output signature.
const std::vector<MethodDefinition>& microsoftIpmiMethods() {
  static const std::vector<MethodDefinition> methods = {
      {METHOD_REQUEST_RESPONSE,
       {{L"NetworkFunction", VT_UI1},
        {L"Lun", VT_UI1},
        {L"Command", VT_UI1},
        {L"ResponderAddress", VT_UI1},
        {L"RequestDataSize", VT_I4},
        {L"RequestData", VT_ARRAY | VT_UI1}},
       {{L"CompletionCode", VT_UI1}, {L"ResponseDataSize", VT_I4}, {L"ResponseData", VT_ARRAY | VT_UI1}}}};
  return methods;
}

// A class, an instance or a method's parameters: named properties of fixed types.
class WbemObject : public ComObject<IWbemClassObject> {
 public:
  // The values start as VT_EMPTY. A null methods pointer makes GetMethod answer WBEM_E_NOT_FOUND
  // for every name, which is how parameter objects are built.
  WbemObject(const Signature& signature, const std::vector<MethodDefinition>* methods = nullptr) : methods(methods) {
    for (const PropertyDefinition& definition : signature) properties.push_back({definition, CComVariant()});
  }

  // The caller receives a copy and must clear it. A property that was never put comes back as
  // VT_EMPTY.
  HRESULT Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
    Property* property = find(name);
    if (property == nullptr) return WBEM_E_NOT_FOUND;
    if (type != nullptr) *type = property->definition.type;
    if (flavor != nullptr) *flavor = 0;
    if (value == nullptr) return S_OK;
    // Any earlier content of *value is dropped without being freed, so callers that reuse a
    // VARIANT clear it first.
    VariantInit(value);
    return VariantCopy(value, &property->value);
  }

  HRESULT Put(LPCWSTR name, LONG, VARIANT* value, CIMTYPE) override {
    Property* property = find(name);
    if (property == nullptr) return WBEM_E_NOT_FOUND;
    if (value == nullptr) return WBEM_E_INVALID_PARAMETER;
    // The type must match exactly, so a VT_I4 cannot be stored in a VT_UI1 property even when the
    // value fits. Only VT_NULL is let through whatever the declared type.
    if (value->vt != property->definition.type && value->vt != VT_NULL) return WBEM_E_TYPE_MISMATCH;
    return VariantCopy(&property->value, value);
  }

  HRESULT GetMethod(LPCWSTR name, LONG, IWbemClassObject** inSignature, IWbemClassObject** outSignature) override {
    if (methods != nullptr) {
      for (const MethodDefinition& method : *methods) {
        if (!sameName(method.name, name)) continue;
        // The signature objects get no method table. Their properties are the method's parameters,
        // and their values are empty.
        if (inSignature != nullptr) *inSignature = new (std::nothrow) WbemObject(method.in);
        if (outSignature != nullptr) *outSignature = new (std::nothrow) WbemObject(method.out);
        // A partial result is never handed out: if either allocation failed, both outputs are
        // released and set to null.
        if ((inSignature != nullptr && *inSignature == nullptr) || (outSignature != nullptr && *outSignature == nullptr)) {
          release(inSignature);
          release(outSignature);
          return E_OUTOFMEMORY;
        }
        return S_OK;
      }
    }
    return WBEM_E_NOT_FOUND;
  }

  // The new instance copies only the definitions and the method table. Its values start empty, so
  // each spawned parameter object begins blank.
  HRESULT SpawnInstance(LONG, IWbemClassObject** instance) override {
    if (instance == nullptr) return WBEM_E_INVALID_PARAMETER;
    Signature signature;
    for (const Property& property : properties) signature.push_back(property.definition);
    *instance = new (std::nothrow) WbemObject(signature, methods);
    return *instance != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  struct Property {
    PropertyDefinition definition;
    CComVariant value;
  };

  Property* find(LPCWSTR name) {
    for (Property& property : properties) {
      if (sameName(property.definition.name, name)) return &property;
    }
    return nullptr;
  }

  // Also nulls the caller's pointer, so an out-parameter never points at a released object.
  static void release(IWbemClassObject** object) {
    if (object != nullptr && *object != nullptr) (*object)->Release();
    if (object != nullptr) *object = nullptr;
  }

  std::vector<Property> properties;
  const std::vector<MethodDefinition>* methods;
};

class InstanceEnumerator : public ComObject<IEnumWbemClassObject> {
 public:
  explicit InstanceEnumerator(std::vector<CComPtr<IWbemClassObject>> instances) : instances(std::move(instances)) {}

  // Hands out up to count objects, starting where the last call stopped, and adds a reference to
  // each for the caller. With two instances and a count of 1, two calls return WBEM_S_NO_ERROR and
  // a third returns WBEM_S_FALSE with *returned of 0.
  HRESULT Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    while (*returned < count && next < instances.size()) {
      IWbemClassObject* object = instances[next++];
      object->AddRef();
      objects[(*returned)++] = object;
    }
    // A count of 0 yields WBEM_S_NO_ERROR. WBEM_S_FALSE is a success code, so callers must check
    // *returned to tell that the list ran out.
    return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

 private:
  std::vector<CComPtr<IWbemClassObject>> instances;
  size_t next = 0;
};

HRESULT readByte(IWbemClassObject* params, LPCWSTR name, uint8_t& value) {
  CComVariant property;
  HRESULT hr = params->Get(name, 0, &property, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (property.vt != VT_UI1) return WBEM_E_INVALID_PARAMETER;
  value = property.bVal;
  return S_OK;
}

// The four header bytes are read in order and the first failure stops the reading. RequestDataSize
// must then be a non-negative VT_I4 equal to the array length. For example, a size of 3 with a
// 3-byte array passes, while a size of 2 with 3 bytes gives WBEM_E_INVALID_PARAMETER.
HRESULT readRequest(IWbemClassObject* params, IpmiExchangeRequest& request) {
  HRESULT hr = readByte(params, L"NetworkFunction", request.netFn);
  if (SUCCEEDED(hr)) hr = readByte(params, L"Lun", request.lun);
  if (SUCCEEDED(hr)) hr = readByte(params, L"Command", request.cmd);
  if (SUCCEEDED(hr)) hr = readByte(params, L"ResponderAddress", request.rsAddr);
  if (FAILED(hr)) return hr;
  CComVariant size, data;
  hr = params->Get(L"RequestDataSize", 0, &size, nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = params->Get(L"RequestData", 0, &data, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (size.vt != VT_I4 || size.lVal < 0) return WBEM_E_INVALID_PARAMETER;
  // An unset or null RequestData counts as zero bytes, so it passes only with RequestDataSize 0.
  if (data.vt == VT_EMPTY || data.vt == VT_NULL) {
    request.data.clear();
  } else {
    SafeArrayByteReader bytes(data);
    request.data.assign(bytes.data(), bytes.data() + bytes.size());
  }
  if (request.data.size() != static_cast<size_t>(size.lVal)) return WBEM_E_INVALID_PARAMETER;
  return S_OK;
}

// ResponseData keeps the whole backend response, including the completion code in byte 0.
// CompletionCode repeats that byte, so responseData must not be empty, and ExecMethod checks this
// before calling.
HRESULT putResponse(IWbemClassObject* params, const std::vector<uint8_t>& responseData) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(responseData.size()));
  if (bytes == nullptr) return E_OUTOFMEMORY;
  // The bytes go straight into the vector's own storage, which is created with lower bound 0.
  if (!responseData.empty()) std::copy(responseData.begin(), responseData.end(), static_cast<uint8_t*>(bytes->pvData));
  CComVariant data;
  data.vt = VT_ARRAY | VT_UI1;
  data.parray = bytes;
  // A uint8_t CComVariant is VT_UI1 and an int32_t one is VT_I4, which are the types the output
  // signature declares for these two properties.
  CComVariant completionCode(responseData[0]);
  CComVariant size(static_cast<int32_t>(responseData.size()));
  HRESULT hr = params->Put(L"CompletionCode", 0, &completionCode, 0);
  if (SUCCEEDED(hr)) hr = params->Put(L"ResponseDataSize", 0, &size, 0);
  if (SUCCEEDED(hr)) hr = params->Put(L"ResponseData", 0, &data, 0);
  return hr;
}

class WbemServices : public ComObject<IWbemServices> {
 public:
  HRESULT GetObject(const BSTR objectPath, LONG, IWbemContext*, IWbemClassObject** object,
                    IWbemCallResult** callResult) override {
    if (callResult != nullptr) *callResult = nullptr;
    if (object == nullptr) return WBEM_E_INVALID_PARAMETER;
    *object = nullptr;
    // Only the class can be fetched by name. The result carries the method table, so GetMethod
    // works on it.
    if (!sameName(CLASS_MICROSOFT_IPMI, objectPath)) return WBEM_E_NOT_FOUND;
    *object = new (std::nothrow) WbemObject(microsoftIpmiProperties(), &microsoftIpmiMethods());
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT CreateInstanceEnum(const BSTR className, LONG, IWbemContext*, IEnumWbemClassObject** enumerator) override {
    if (enumerator == nullptr) return WBEM_E_INVALID_PARAMETER;
    *enumerator = nullptr;
    if (!sameName(CLASS_MICROSOFT_IPMI, className)) return WBEM_E_INVALID_CLASS;
    // findIpmiBackends runs again on every call. Each instance is built in full before it is added
    // to the list, and any failing Put ends the call without creating an enumerator.
    try {
      std::vector<std::shared_ptr<IpmiBackend>> backends;
      HRESULT hr = findIpmiBackends(backends);
      if (FAILED(hr)) return hr;
      std::vector<CComPtr<IWbemClassObject>> objects;
      for (const std::shared_ptr<IpmiBackend>& backend : backends) {
        std::wstring name = widen(backend->instanceName());
        // For example, a backend named "A" yields \\.\root\wmi:Microsoft_IPMI.InstanceName="A",
        // and ExecMethod must later receive exactly this path, in any letter case.
        std::wstring path = L"\\\\.\\root\\wmi:Microsoft_IPMI.InstanceName=\"" + name + L"\"";
        CComPtr<IWbemClassObject> object;
        object.Attach(new WbemObject(microsoftIpmiProperties(), &microsoftIpmiMethods()));
        CComVariant pathValue(path.c_str()), nameValue(name.c_str()), address(backend->bmcAddress());
        hr = object->Put(L"__PATH", 0, &pathValue, 0);
        if (SUCCEEDED(hr)) hr = object->Put(L"InstanceName", 0, &nameValue, 0);
        if (SUCCEEDED(hr)) hr = object->Put(L"BMCAddress", 0, &address, 0);
        if (FAILED(hr)) return hr;
        objects.push_back(object);
        // Paths are appended on every enumeration and never removed, so this list keeps the
        // backend alive for as long as the services object lives.
        instances.emplace_back(path, backend);
      }
      *enumerator = new InstanceEnumerator(std::move(objects));
      return S_OK;
    } catch (const CAtlException& error) {
      return error.m_hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT ExecMethod(const BSTR objectPath, const BSTR methodName, LONG, IWbemContext*, IWbemClassObject* inParams,
                     IWbemClassObject** outParams, IWbemCallResult** callResult) override {
    if (callResult != nullptr) *callResult = nullptr;
    if (outParams == nullptr || inParams == nullptr) return WBEM_E_INVALID_PARAMETER;
    *outParams = nullptr;
    IpmiBackend* backend = nullptr;
    // The loop does not stop at the first match, so when a path was recorded more than once, the
    // last backend stored for it is used.
    for (const auto& [path, instanceBackend] : instances) {
      if (sameName(path, objectPath)) backend = instanceBackend.get();
    }
    if (backend == nullptr) return WBEM_E_NOT_FOUND;
    if (!sameName(METHOD_REQUEST_RESPONSE, methodName)) return WBEM_E_INVALID_METHOD;
    try {
      IpmiExchangeRequest request = {};
      HRESULT hr = readRequest(inParams, request);
      if (FAILED(hr)) return hr;
      std::vector<uint8_t> responseData;
      hr = backend->exchange(request, responseData);
      if (FAILED(hr)) return hr;
      // An empty response has no completion code to report, so it is refused before putResponse
      // reads byte 0.
      if (responseData.empty()) return IPMI_E_NO_COMPLETION_CODE;
      CComPtr<IWbemClassObject> result;
      result.Attach(new WbemObject(microsoftIpmiMethods()[0].out));
      hr = putResponse(result, responseData);
      if (FAILED(hr)) return hr;
      *outParams = result.Detach();
      return S_OK;
    } catch (const CAtlException& error) {
      return error.m_hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<std::pair<std::wstring, std::shared_ptr<IpmiBackend>>> instances;
};

class WbemLocator : public ComObject<IWbemLocator> {
 public:
  HRESULT ConnectServer(const BSTR networkResource, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                        IWbemContext*, IWbemServices** services) override {
    if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    // The namespace is the only argument checked. User, password, locale, flags and authority are
    // ignored.
    if (!sameName(NAMESPACE_ROOT_WMI, networkResource)) return WBEM_E_INVALID_NAMESPACE;
    *services = new (std::nothrow) WbemServices();
    return *services != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

// Returns null when the allocation fails.
IWbemLocator* createWbemLocator() { return new (std::nothrow) WbemLocator(); }
