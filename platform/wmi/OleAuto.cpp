/*
 * Implements the OLE Automation subset on the C heap: BSTRs, variants, and one-dimensional safe
 * arrays of 1-, 2- and 4-byte integers. A BSTR is one malloc block holding a 32-bit byte count,
 * the characters and a terminating NUL, and the pointer handed out skips the count. A variant owns
 * its BSTR or array: VariantClear frees it and VariantCopy copies it deeply. Safe arrays count
 * their locks, and a locked array cannot be destroyed.
 */
#include "OleAuto.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// A BSTR points just past its byte length and is followed by a terminating NUL.
struct BstrHeader {
  uint32_t bytes;
};

// Steps back over the count; only a pointer from SysAllocStringLen has a header to step back to.
BstrHeader* headerOf(BSTR text) { return reinterpret_cast<BstrHeader*>(text) - 1; }

// 0 marks a type that SafeArrayCreateVector refuses.
ULONG elementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2: return 2;
    case VT_I4:
    case VT_UI4: return 4;
    default: return 0;
  }
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  // Keeps the header, characters and NUL within 32 bits, so the stored byte count cannot wrap.
  if (bytes > UINT32_MAX - sizeof(BstrHeader) - sizeof(OLECHAR)) return nullptr;
  auto* header = static_cast<BstrHeader*>(std::malloc(sizeof(BstrHeader) + bytes + sizeof(OLECHAR)));
  if (header == nullptr) return nullptr;
  // Stores bytes, not characters: length 3 stores 3 * sizeof(OLECHAR), and SysStringLen divides
  // back to 3.
  header->bytes = static_cast<uint32_t>(bytes);
  BSTR result = reinterpret_cast<BSTR>(header + 1);
  // Null text gives a zero-filled string of the requested length.
  if (text != nullptr) std::memcpy(result, text, bytes);
  else std::memset(result, 0, bytes);
  // The NUL lies after the counted characters and is not part of the length.
  result[length] = L'\0';
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(headerOf(text));
}

// Null counts as an empty string.
UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : headerOf(text)->bytes / sizeof(OLECHAR); }

void VariantInit(VARIANT* value) {
  // The whole union is zeroed, so a cleared variant keeps no stale pointer.
  std::memset(value, 0, sizeof(VARIANT));
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // The array flag is tested first, so an array of any element type goes to SafeArrayDestroy. A
  // locked array fails the clear and leaves the variant untouched.
  if ((value->vt & VT_ARRAY) != 0) {
    HRESULT hr = SafeArrayDestroy(value->parray);
    if (FAILED(hr)) return hr;
  } else if (value->vt == VT_BSTR) {
    SysFreeString(value->bstrVal);
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  // The copy is built in a local first, and destination is cleared only after it succeeds, so a
  // failed copy leaves destination as it was.
  VARIANT copy = *source;
  if ((source->vt & VT_ARRAY) != 0) {
    HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    // The new copy is freed when destination cannot be cleared.
    VariantClear(&copy);
    return hr;
  }
  *destination = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  // Anything other than one dimension gives null.
  if (dims != 1 || bounds == nullptr) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  ULONG size = elementSize(vt);
  // Refuses unsupported types and element counts whose byte size would pass 32 bits; 4-byte
  // elements allow up to UINT32_MAX / 4.
  if (size == 0 || elements > UINT32_MAX / size) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  // One spare byte keeps the data pointer valid for an empty array.
  array->pvData = std::calloc(1, static_cast<size_t>(elements) * size + 1);
  if (array->pvData == nullptr) {
    std::free(array);
    return nullptr;
  }
  array->cDims = 1;
  array->cbElements = size;
  // cLocks and fFeatures stay 0 from calloc.
  array->rgsabound[0] = {elements, lowerBound};
  array->vartype = vt;
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  // A locked array is left alive, so a holder of its data pointer is not left dangling.
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  // A null source copies as null with S_OK.
  if (array == nullptr) return S_OK;
  // The copy starts with no locks, whatever the source holds.
  SAFEARRAY* result = SafeArrayCreateVector(array->vartype, array->rgsabound[0].lLbound, array->rgsabound[0].cElements);
  if (result == nullptr) return E_OUTOFMEMORY;
  std::memcpy(result->pvData, array->pvData, static_cast<size_t>(array->rgsabound[0].cElements) * array->cbElements);
  *copy = result;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  ++array->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  // An unlock without a lock is refused, so cLocks cannot wrap.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(array);
  *data = SUCCEEDED(hr) ? array->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (array == nullptr || vt == nullptr) return E_INVALIDARG;
  *vt = array->vartype;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }
}
