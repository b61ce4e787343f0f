// The WMI interfaces that the in-band plug-in uses, and the locator class that opens them.
#pragma once

#include "OleAuto.h"

typedef LONG CIMTYPE;

enum : LONG {
  WBEM_FLAG_SHALLOW = 0x1,
  WBEM_FLAG_FORWARD_ONLY = 0x20,
  WBEM_NO_WAIT = 0,
  WBEM_INFINITE = -1,
};

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
constexpr HRESULT WBEM_E_FAILED = HRESULT_FROM_CODE(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = HRESULT_FROM_CODE(0x80041002);
constexpr HRESULT WBEM_E_TYPE_MISMATCH = HRESULT_FROM_CODE(0x80041005);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = HRESULT_FROM_CODE(0x80041008);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = HRESULT_FROM_CODE(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = HRESULT_FROM_CODE(0x80041010);
constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = HRESULT_FROM_CODE(0x80041015);
constexpr HRESULT WBEM_E_INVALID_METHOD = HRESULT_FROM_CODE(0x8004102E);

struct IWbemContext;
struct IWbemCallResult;

struct IWbemClassObject : IUnknown {
  static constexpr IID iid = {0xdc12a681, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
  virtual HRESULT Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) = 0;
  virtual HRESULT Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) = 0;
  virtual HRESULT GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** inSignature,
                            IWbemClassObject** outSignature) = 0;
  virtual HRESULT SpawnInstance(LONG flags, IWbemClassObject** instance) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : IUnknown {
  static constexpr IID iid = {0x027947e1, 0xd731, 0x11ce, {0xa3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : IUnknown {
  static constexpr IID iid = {0x9556dc99, 0x828c, 0x11cf, {0xa3, 0x7e, 0x00, 0xaa, 0x00, 0x32, 0x40, 0xc7}};
  virtual HRESULT GetObject(const BSTR objectPath, LONG flags, IWbemContext* context, IWbemClassObject** object,
                            IWbemCallResult** callResult) = 0;
  virtual HRESULT CreateInstanceEnum(const BSTR className, LONG flags, IWbemContext* context,
                                     IEnumWbemClassObject** enumerator) = 0;
  virtual HRESULT ExecMethod(const BSTR objectPath, const BSTR methodName, LONG flags, IWbemContext* context,
                             IWbemClassObject* inParams, IWbemClassObject** outParams,
                             IWbemCallResult** callResult) = 0;

 protected:
  ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
  static constexpr IID iid = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
  virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
                                LONG securityFlags, const BSTR authority, IWbemContext* context,
                                IWbemServices** services) = 0;

 protected:
  ~IWbemLocator() = default;
};

inline constexpr const IID& IID_IWbemLocator = IWbemLocator::iid;
inline constexpr CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
