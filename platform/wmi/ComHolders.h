// Holders that own COM references, strings and variants, and the exception that they throw.
// That exception is deliberately not a std::exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OleAuto.h"

// Carries only the failing HRESULT in m_hr; the holders below throw it through AtlThrow when an
// allocation or a copy fails.
class CAtlException {
 public:
  explicit CAtlException(HRESULT hr) : m_hr(hr) {}
  HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  // Takes a reference of its own, so the caller keeps the one it passed in; null gives an empty
  // holder.
  CComPtr(T* object) : p(object) {
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  // The copy takes its reference before the swap, and its destructor then releases the old object,
  // so assigning a holder to itself or to one holding the same object never drops the last
  // reference too early.
  CComPtr& operator=(const CComPtr& other) {
    CComPtr copy(other);
    T* old = p;
    p = copy.p;
    copy.p = old;
    return *this;
  }
  ~CComPtr() { Release(); }

  // For out-parameters: the holder must be empty.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }

  // p is emptied before the object's Release is called, so the holder is already empty whatever
  // that call does.
  void Release() {
    T* old = p;
    p = nullptr;
    if (old != nullptr) old->Release();
  }
  // Takes over a reference the caller already owns, without AddRef; the object held before is
  // released first.
  void Attach(T* object) {
    Release();
    p = object;
  }
  // Hands the reference to the caller, who must release it, and leaves the holder empty.
  T* Detach() {
    T* old = p;
    p = nullptr;
    return old;
  }

  T* p = nullptr;
};

class CComBSTR {
 public:
  CComBSTR() = default;
  // SysAllocString returns null for null text, so only null from non-null text means out of
  // memory; CComBSTR(nullptr) holds null and has Length 0.
  CComBSTR(LPCOLESTR text) : m_str(SysAllocString(text)) {
    if (m_str == nullptr && text != nullptr) AtlThrow(E_OUTOFMEMORY);
  }
  CComBSTR(const CComBSTR& other) : m_str(other.copy()) {}
  // The copy is made before Assign frees the current string, so a throw leaves this string
  // unchanged.
  CComBSTR& operator=(const CComBSTR& other) {
    if (this != &other) Assign(other.copy());
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR text) {
    // Allocates before freeing, for the same reason as the copy assignment above.
    BSTR value = SysAllocString(text);
    if (value == nullptr && text != nullptr) AtlThrow(E_OUTOFMEMORY);
    Assign(value);
    return *this;
  }
  ~CComBSTR() { SysFreeString(m_str); }

  operator BSTR() const { return m_str; }
  UINT Length() const { return SysStringLen(m_str); }

  BSTR m_str = nullptr;

 private:
  // Copies by the stored length rather than up to the first NUL, so embedded NULs survive; null
  // stays null.
  BSTR copy() const {
    if (m_str == nullptr) return nullptr;
    BSTR value = SysAllocStringLen(m_str, SysStringLen(m_str));
    if (value == nullptr) AtlThrow(E_OUTOFMEMORY);
    return value;
  }
  void Assign(BSTR value) {
    SysFreeString(m_str);
    m_str = value;
  }
};

// Deriving from VARIANT lets a CComVariant be passed wherever a VARIANT* is taken, and its
// destructor frees any BSTR or array it holds.
class CComVariant : public VARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(uint8_t value) : CComVariant() {
    vt = VT_UI1;
    bVal = value;
  }
  CComVariant(int32_t value) : CComVariant() {
    vt = VT_I4;
    lVal = value;
  }
  // vt is set only after the allocation succeeds. The delegated constructor has finished, so the
  // destructor runs on a throw and clears a VT_EMPTY variant. Null text gives VT_BSTR with a null
  // bstrVal.
  CComVariant(LPCOLESTR text) : CComVariant() {
    bstrVal = SysAllocString(text);
    if (bstrVal == nullptr && text != nullptr) AtlThrow(E_OUTOFMEMORY);
    vt = VT_BSTR;
  }
  CComVariant(const CComVariant& other) : CComVariant() {
    HRESULT hr = VariantCopy(this, &other);
    if (FAILED(hr)) AtlThrow(hr);
  }
  CComVariant& operator=(const CComVariant& other) {
    // VariantCopy clears this variant only after other was copied, so a throw keeps the old value;
    // self-assignment returns at once.
    HRESULT hr = VariantCopy(this, &other);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
  }
  ~CComVariant() { VariantClear(this); }

  HRESULT Clear() { return VariantClear(this); }
};

// Read access to the bytes of a variant's one-dimensional byte array, locked while held.
// A variant without such an array is refused with E_INVALIDARG.
class SafeArrayByteReader {
 public:
  // The variant's type and the array's own element type must both say VT_UI1, and the array must
  // have exactly one dimension.
  explicit SafeArrayByteReader(const VARIANT& value) {
    VARTYPE elementType = VT_EMPTY;
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr || SafeArrayGetDim(value.parray) != 1 ||
        FAILED(SafeArrayGetVartype(value.parray, &elementType)) || elementType != VT_UI1) {
      AtlThrow(E_INVALIDARG);
    }
    // The lock is the last step that can fail, because a constructor that throws never reaches the
    // destructor's unlock.
    LONG lower = 0, upper = -1;
    HRESULT hr = SafeArrayGetLBound(value.parray, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(value.parray, 1, &upper);
    if (SUCCEEDED(hr)) hr = SafeArrayLock(value.parray);
    if (FAILED(hr)) AtlThrow(hr);
    array = value.parray;
    // Counted in 64 bits: lower 0 and upper -1 give 0, and lower 5 and upper 7 give 3.
    int64_t elements = static_cast<int64_t>(upper) - lower + 1;
    count = elements > 0 ? static_cast<size_t>(elements) : 0;
  }
  // While the lock is held, SafeArrayDestroy refuses the array, so the pointer from data() stays
  // valid for this reader's lifetime.
  ~SafeArrayByteReader() { SafeArrayUnlock(array); }
  SafeArrayByteReader(const SafeArrayByteReader&) = delete;
  SafeArrayByteReader& operator=(const SafeArrayByteReader&) = delete;

  size_t size() const { return count; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(array->pvData); }

 private:
  SAFEARRAY* array = nullptr;
  size_t count = 0;
};
