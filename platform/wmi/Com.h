// The parts of COM that the in-band plug-in calls: HRESULTs, interface identifiers,
// IUnknown with a reference-counted base for our own objects, and apartment set-up.
#pragma once

#include <cstdint>
#include <cstring>

#include "WinTypes.h"

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef wchar_t OLECHAR;
typedef const OLECHAR* LPCOLESTR;
typedef const wchar_t* LPCWSTR;

// An HRESULT's top bit marks failure, so as a signed value every failure is negative; S_FALSE (1)
// counts as success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Reinterprets an unsigned code as the signed HRESULT, so codes from 0x80000000 up come out
// negative.
constexpr HRESULT HRESULT_FROM_CODE(uint32_t code) { return static_cast<HRESULT>(code); }
// Puts the low 16 bits of a Win32 error under the failure bit and the Win32 facility:
// ERROR_ACCESS_DENIED (5) becomes 0x80070005, equal to E_ACCESSDENIED; zero stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT_FROM_CODE(0x80004001);
constexpr HRESULT E_NOINTERFACE = HRESULT_FROM_CODE(0x80004002);
constexpr HRESULT E_POINTER = HRESULT_FROM_CODE(0x80004003);
constexpr HRESULT E_FAIL = HRESULT_FROM_CODE(0x80004005);
constexpr HRESULT E_UNEXPECTED = HRESULT_FROM_CODE(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = HRESULT_FROM_CODE(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = HRESULT_FROM_CODE(0x8007000E);
constexpr HRESULT E_INVALIDARG = HRESULT_FROM_CODE(0x80070057);
constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT_FROM_CODE(0x800401F0);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT_FROM_CODE(0x80040154);
constexpr HRESULT RPC_E_TOO_LATE = HRESULT_FROM_CODE(0x80010119);
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT_FROM_CODE(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = HRESULT_FROM_CODE(0x80020008);
constexpr HRESULT DISP_E_BADINDEX = HRESULT_FROM_CODE(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = HRESULT_FROM_CODE(0x8002000D);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Compares all 16 bytes at once; the four fields pack with no padding, so identifiers with equal
// fields always compare equal.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

struct IUnknown {
  static constexpr IID iid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected and non-virtual, so an interface pointer cannot be deleted directly; objects go away
  // only through Release.
  ~IUnknown() = default;
};
inline constexpr const IID& IID_IUnknown = IUnknown::iid;

// An object of our own that offers one interface, deleted with its last reference.
template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Only IUnknown and the single Interface are answered, both with the same pointer; a success
  // adds a reference the caller must Release, and a miss nulls *object so no stale pointer is
  // left.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::iid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Returns the count left after the drop; at zero the object deletes itself, so it must not be
  // touched after a Release that returned 0.
  ULONG Release() override {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected so only a derived class creates it; since Release ends in delete this, it must be
  // created with new.
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  // Starts at 1: the creator holds the first reference and owes one Release.
  ULONG references = 1;
};

// Apartment, process security and object creation.
enum : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  RPC_C_AUTHN_WINNT = 10,
  RPC_C_AUTHZ_NONE = 0,
  RPC_C_AUTHN_LEVEL_CALL = 3,
  RPC_C_AUTHN_LEVEL_PKT = 4,
  RPC_C_IMP_LEVEL_IMPERSONATE = 3,
  EOAC_NONE = 0,
};
typedef void* PSECURITY_DESCRIPTOR;
typedef void* RPC_AUTH_IDENTITY_HANDLE;
struct SOLE_AUTHENTICATION_SERVICE;

extern "C" {
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR securityDescriptor, LONG authServiceCount,
                             SOLE_AUTHENTICATION_SERVICE* authServices, void* reserved1, DWORD authnLevel,
                             DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD classContext, REFIID riid, void** object);
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* serverPrincipalName,
                          DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo, DWORD capabilities);
}
