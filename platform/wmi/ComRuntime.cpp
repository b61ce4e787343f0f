// Apartment, process security and object creation, for the in-process WMI classes only.
#include <atomic>
#include <new>

#include "Com.h"
#include "WbemProvider.h"

namespace {

// Returned when an outer object asks for aggregation, which nothing here supports.
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT_FROM_CODE(0x80040110);

// Counts this thread's CoInitialize calls not yet matched by CoUninitialize; the other calls here
// need it above zero on the calling thread.
thread_local unsigned apartmentEntries = 0;
std::atomic<bool> processSecuritySet{false};

}  // namespace

extern "C" {

// Two calls on one thread give S_OK and then S_FALSE, and need two CoUninitialize calls.
HRESULT CoInitialize(void*) { return apartmentEntries++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls at zero are ignored.
  if (apartmentEntries > 0) --apartmentEntries;
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD, void*,
                             DWORD, void*) {
  if (apartmentEntries == 0) return CO_E_NOTINITIALIZED;
  // Process-wide and one time only: the first call from an initialized thread gets S_OK, and every
  // later one gets RPC_E_TOO_LATE.
  return processSecuritySet.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD classContext, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (apartmentEntries == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Only the WBEM locator, asked for in process, can be created.
  if (clsid != CLSID_WbemLocator || (classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  IWbemLocator* locator = createWbemLocator();
  if (locator == nullptr) return E_OUTOFMEMORY;
  // The locator from createWbemLocator is released after QueryInterface, so the caller holds only
  // what QueryInterface handed out.
  HRESULT hr = locator->QueryInterface(riid, object);
  locator->Release();
  return hr;
}

// Our objects live in the caller's process: there is no proxy whose security could be set.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  return proxy != nullptr ? S_OK : E_INVALIDARG;
}
}
