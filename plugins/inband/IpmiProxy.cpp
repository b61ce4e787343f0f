/*
 * Connects to the local management controller through WMI and runs single IPMI requests on it. The
 * constructor sets process COM security, opens root\wmi, picks the first Microsoft_IPMI instance
 * and keeps its path and BMC address, and fetches the input signature of RequestResponse. Each
 * requestResponse call spawns fresh parameters from that signature, runs ExecMethod on the stored
 * path, and converts the output into an IpmiProxyResponse. Every failing step throws a WinApiError
 * or runtime_error that names the step.
 */
#include "IpmiProxy.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Logger.h"
#include "PluginInterface.h"
#include "WinError.h"

using TransportPlugin::Logger;
using TransportPlugin::WinApiError;

namespace {

const wchar_t* const CLASS_MICROSOFT_IPMI = L"Microsoft_IPMI";

// ResponseData holds the completion code before the data.
constexpr size_t RESPONSE_DATA_MAX = 1 + IPMI_RESPONSE_DATA_MAX;

// Success codes such as WBEM_S_FALSE pass, because only FAILED results throw.
void check(HRESULT hr, const char* context) {
  if (FAILED(hr)) throw WinApiError(context, static_cast<uint32_t>(hr));
}

// A property that must hold one byte; any other type is a failure of that step.
uint8_t byteValue(const VARIANT& value, const char* context) {
  if (value.vt != VT_UI1) throw WinApiError(context, static_cast<uint32_t>(DISP_E_TYPEMISMATCH));
  return value.bVal;
}

// Each UTF-16 unit below 0x80 is kept and any other unit becomes '?', so the logged path is always
// ASCII.
std::string narrow(BSTR text) {
  std::string result;
  for (UINT i = 0; i < SysStringLen(text); ++i) result.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return result;
}

void putByte(IWbemClassObject* params, LPCWSTR name, uint8_t value, const char* context) {
  // A uint8_t CComVariant is VT_UI1, the type that every byte parameter of RequestResponse is
  // declared with.
  CComVariant variant(value);
  check(params->Put(name, 0, &variant, 0), context);
}

// Owns a safe array until it is handed on.
struct SafeArrayHolder {
  ~SafeArrayHolder() { SafeArrayDestroy(array); }
  SAFEARRAY* array = nullptr;
};

}  // namespace

IpmiProxy::IpmiProxy() {
  Logger(LOG_LEVEL_TRACE) << "Initializing COM Security";
  // The settings are process-wide and can be set once only. They are set before the first WMI
  // call, because COM would otherwise set default security on its own.
  HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                    nullptr, EOAC_NONE, nullptr);
  // Set already by an earlier proxy of this process: its settings stay in force.
  if (hr != RPC_E_TOO_LATE) check(hr, "IpmiProxy::IpmiProxy: CoInitializeSecurity");

  {
    // The locator is released when the block ends, once ConnectServer has given back services, and
    // the result is checked only after that.
    CComPtr<IWbemLocator> locator;
    check(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                           reinterpret_cast<void**>(&locator)),
          "IpmiProxy::IpmiProxy: CoCreateInstance(CLSID_WbemLocator)");
    CComBSTR rootWmi(L"root\\wmi");
    hr = locator->ConnectServer(rootWmi, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  }
  check(hr, "IpmiProxy::IpmiProxy: IWbemLocator::ConnectServer(root\\wmi)");

  // Sets the authentication and impersonation levels that are used for calls made through the
  // services proxy.
  check(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
        "IpmiProxy::IpmiProxy: CoSetProxyBlanket");

  CComBSTR className(CLASS_MICROSOFT_IPMI);
  CComPtr<IEnumWbemClassObject> enumerator;
  check(services->CreateInstanceEnum(className, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_SHALLOW, nullptr, &enumerator),
        "IpmiProxy::IpmiProxy: IWbemServices::CreateInstanceEnum(Microsoft_IPMI)");

  CComPtr<IWbemClassObject> instance;
  ULONG returned = 0;
  // Only the first instance is taken, even when several exist.
  check(enumerator->Next(WBEM_NO_WAIT, 1, &instance, &returned), "IpmiProxy::IpmiProxy: IEnumWbemClassObject::Next");
  // An empty listing returns WBEM_S_FALSE, which check lets through, so this test is the one that
  // catches it.
  if (returned != 1 || instance == nullptr) throw std::runtime_error("No Microsoft_IPMI object found");

  CComVariant property;
  check(instance->Get(L"__PATH", 0, &property, nullptr, nullptr), "IpmiProxy::IpmiProxy: IWbemClassObject::Get(__PATH)");
  if (property.vt != VT_BSTR) {
    throw WinApiError("IpmiProxy::IpmiProxy: IWbemClassObject::Get(__PATH)", static_cast<uint32_t>(DISP_E_TYPEMISMATCH));
  }
  instancePath = property.bstrVal;
  Logger(LOG_LEVEL_ERROR) << "WMI object instance: " << narrow(instancePath);
  // Get would overwrite the variant without freeing it, so the path string is released before the
  // variant is reused.
  property.Clear();

  const char* bmcAddressContext = "IpmiProxy::IpmiProxy: IWbemClassObject::Get(BMCAddress";
  check(instance->Get(L"BMCAddress", 0, &property, nullptr, nullptr), bmcAddressContext);
  bmcAddress = byteValue(property, bmcAddressContext);
  Logger(LOG_LEVEL_ERROR) << "BMC Address: 0x" << std::hex << static_cast<unsigned>(bmcAddress);

  CComPtr<IWbemClassObject> classObject;
  check(services->GetObject(className, 0, nullptr, &classObject, nullptr),
        "IpmiProxy::IpmiProxy: IWbemServices::GetObject(Microsoft_IPMI)");
  // Only the input signature is asked for, since the output object arrives from ExecMethod.
  check(classObject->GetMethod(L"RequestResponse", 0, &inParamsDefinition, nullptr),
        "IpmiProxy::IpmiProxy: IWbemClassObject::GetMethod(RequestResponse)");
}

IpmiProxyResponse IpmiProxy::requestResponse(const IpmiProxyRequest& request) {
  Logger(LOG_LEVEL_TRACE) << "IpmiProxy::requestResponse() invoked";
  CComPtr<IWbemClassObject> inParams;
  // A fresh instance on every call means no value from an earlier request can carry over.
  check(inParamsDefinition->SpawnInstance(0, &inParams),
        "IpmiProxy::requestResponse: IWbemClassObject::SpawnInstance (inParams)");

  putByte(inParams, L"NetworkFunction", request.netFun, "IpmiProxy::requestResponse: Setting NetworkFunction");
  Logger(LOG_LEVEL_TRACE) << "NetworkFunction set to " << std::hex << static_cast<unsigned>(request.netFun);
  putByte(inParams, L"Lun", request.rsLun, "IpmiProxy::requestResponse: Setting Lun");
  Logger(LOG_LEVEL_TRACE) << "Lun set to " << std::hex << static_cast<unsigned>(request.rsLun);
  putByte(inParams, L"Command", request.cmd, "IpmiProxy::requestResponse: Setting Command");
  Logger(LOG_LEVEL_TRACE) << "Command set to " << std::hex << static_cast<unsigned>(request.cmd);
  // The instance's BMCAddress is sent rather than request.rsAddr.
  putByte(inParams, L"ResponderAddress", bmcAddress, "IpmiProxy::requestResponse: Setting ResponderAddress");
  Logger(LOG_LEVEL_TRACE) << "ResponderAddress set to " << std::hex << static_cast<unsigned>(bmcAddress);

  // The int32_t gives VT_I4, which is the declared type of RequestDataSize. The provider requires
  // it to equal the array's length.
  CComVariant dataSize(static_cast<int32_t>(request.data.size()));
  check(inParams->Put(L"RequestDataSize", 0, &dataSize, 0), "IpmiProxy::requestResponse: Setting RequestDataSize");
  Logger(LOG_LEVEL_TRACE) << "RequestDataSize set to " << std::hex << request.data.size();

  {
    const char* context = request.data.empty() ? "IpmiProxy::requestResponse: Creating empty RequestData array"
                                               : "IpmiProxy::requestResponse: Creating RequestData array";
    SafeArrayHolder built;
    // Empty data still gets a zero-length array, so RequestData always holds an array.
    built.array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(request.data.size()));
    if (built.array == nullptr) check(E_OUTOFMEMORY, context);
    if (!request.data.empty()) {
      void* elements = nullptr;
      check(SafeArrayAccessData(built.array, &elements), context);
      std::copy(request.data.begin(), request.data.end(), static_cast<uint8_t*>(elements));
      check(SafeArrayUnaccessData(built.array), context);
    }

    CComVariant requestData;
    // The variant owns the copy and frees it on destruction, while the built array is destroyed by
    // hand just below.
    check(SafeArrayCopy(built.array, &requestData.parray), "IpmiProxy::requestResponse: Setting RequestData");
    requestData.vt = VT_ARRAY | VT_UI1;
    SafeArrayDestroy(built.array);
    // Cleared so that the holder's destructor does not destroy the array a second time.
    built.array = nullptr;
    check(inParams->Put(L"RequestData", 0, &requestData, 0), "IpmiProxy::requestResponse: Setting RequestData");
  }

  CComPtr<IWbemClassObject> outParams;
  CComBSTR methodName(L"RequestResponse");
  check(services->ExecMethod(instancePath, methodName, 0, nullptr, inParams, &outParams, nullptr),
        "IpmiProxy::requestResponse: IWbemServices::ExecMethod");

  CComVariant value;
  const char* completionCodeContext = "IpmiProxy::requestResponse: Getting CompletionCode";
  check(outParams->Get(L"CompletionCode", 0, &value, nullptr, nullptr), completionCodeContext);
  uint8_t compCode = byteValue(value, completionCodeContext);
  // Cleared before the variant is reused, for the same reason as after __PATH.
  value.Clear();

  check(outParams->Get(L"ResponseData", 0, &value, nullptr, nullptr), "IpmiProxy::requestResponse: Getting ResponseData");
  SafeArrayByteReader responseData(value);
  // Refused before a byte is copied: more than the host's response record can take.
  if (responseData.size() > RESPONSE_DATA_MAX) {
    throw std::runtime_error("ResponseData of " + std::to_string(responseData.size()) +
                             " bytes exceeds the completion code and " + std::to_string(IPMI_RESPONSE_DATA_MAX) +
                             " data bytes");
  }
  // The constructor drops the first ResponseData byte, because it repeats compCode.
  return IpmiProxyResponse(compCode, responseData.data(), responseData.size());
}
