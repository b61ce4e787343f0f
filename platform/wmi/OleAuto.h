// OLE Automation: length-prefixed strings (BSTR), variants and one-dimensional safe arrays.
#pragma once

#include "Com.h"

// Only a BSTR from SysAllocString or SysAllocStringLen may be freed or measured, because its
// length is stored before the first character.
typedef OLECHAR* BSTR;
typedef uint16_t VARTYPE;
typedef uint16_t USHORT;
typedef unsigned int UINT;

// VT_ARRAY is a flag combined with an element type, as in VT_ARRAY | VT_UI1 for a byte array.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_ARRAY = 0x2000,
};

struct SAFEARRAYBOUND {
  // cElements is the number of elements, and lLbound is the index of the first one.
  ULONG cElements;
  LONG lLbound;
};

// Only one dimension is offered; the element type travels with the array.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  // While this count is not zero, SafeArrayDestroy refuses the array and SafeArrayUnlock can lower
  // the count.
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
  // Set at creation and returned by SafeArrayGetVartype.
  VARTYPE vartype;
};

// vt says which union member is valid; VariantClear frees a bstrVal or parray and resets the
// variant to VT_EMPTY.
struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    uint8_t bVal;
    int16_t iVal;
    int32_t lVal;
    uint32_t ulVal;
    int16_t boolVal;
    HRESULT scode;
    BSTR bstrVal;
    SAFEARRAY* parray;
  };
};

extern "C" {
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
UINT SafeArrayGetDim(SAFEARRAY* array);
}
