// The OLE Automation stand-in: strings keep their length, arrays their bounds and locks,
// variants copy deeply, and the byte-array reader refuses anything but bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "ComHolders.h"

namespace {

TEST(Bstr, KeepsItsLengthAcrossEmbeddedNuls) {
  const OLECHAR text[] = {L'a', L'\0', L'b'};
  // The length is given explicitly, so the embedded nul does not cut the string short.
  BSTR value = SysAllocStringLen(text, 3);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(SysStringLen(value), 3u);
  EXPECT_EQ(value[2], L'b');
  // A terminator follows the stored characters.
  EXPECT_EQ(value[3], L'\0');
  SysFreeString(value);
  // A null string has length 0, and allocating from null gives null.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(SafeArray, BoundsOfEmptyAndShiftedVectors) {
  struct Case {
    LONG lower;
    ULONG elements;
    LONG upper;
  };
  // The upper bound is lower + elements - 1. For example, {3, 2} gives 4, and an empty vector from
  // 0 gives -1.
  for (const Case& c : {Case{0, 0, -1}, Case{0, 5, 4}, Case{3, 2, 4}}) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, c.lower, c.elements);
    ASSERT_NE(array, nullptr);
    LONG lower = 99, upper = 99;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    // A vector has one dimension, so asking for dimension 2 gives DISP_E_BADINDEX.
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  }
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr) << "only plain element types";
}

TEST(SafeArray, LockedArrayIsNotDestroyed) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = nullptr;
  // Accessing the data locks the array until the matching unaccess.
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  // A locked array cannot be destroyed and remains usable.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // The unaccess already released the only lock, so one more unlock is refused.
  EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED) << "unlocked once too often";
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(Variant, CopiesArraysAndStringsDeeply) {
  CComVariant bytes;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
  bytes.vt = VT_ARRAY | VT_UI1;
  static_cast<uint8_t*>(bytes.parray->pvData)[0] = 0x11;
  // The copy gets its own array, so a later change to the original does not reach it.
  CComVariant copy(bytes);
  static_cast<uint8_t*>(bytes.parray->pvData)[0] = 0x22;
  ASSERT_NE(copy.parray, bytes.parray);
  EXPECT_EQ(static_cast<uint8_t*>(copy.parray->pvData)[0], 0x11);

  CComVariant text(L"root\\wmi");
  CComVariant textCopy(text);
  // Copying a string variant allocates a new BSTR with the same text.
  ASSERT_NE(textCopy.bstrVal, text.bstrVal);
  EXPECT_EQ(std::wcscmp(textCopy.bstrVal, L"root\\wmi"), 0);
  EXPECT_EQ(textCopy.Clear(), S_OK);
  EXPECT_EQ(textCopy.vt, VT_EMPTY);
}

TEST(SafeArrayByteReader, ReadsBytesAndHoldsTheLock) {
  CComVariant bytes;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  bytes.vt = VT_ARRAY | VT_UI1;
  std::memcpy(bytes.parray->pvData, "\x00\xDC\x01", 3);
  {
    // The reader holds the array's lock for its whole lifetime, so the array cannot be destroyed
    // while its bytes are read.
    SafeArrayByteReader reader(bytes);
    ASSERT_EQ(reader.size(), 3u);
    EXPECT_EQ(reader.data()[1], 0xDC);
    EXPECT_EQ(SafeArrayDestroy(bytes.parray), DISP_E_ARRAYISLOCKED);
  }
  // Leaving the reader's scope drops the lock count back to zero.
  EXPECT_EQ(bytes.parray->cLocks, 0u);
}

TEST(SafeArrayByteReader, RefusesAnythingButAByteArray) {
  CComVariant words;
  words.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  words.vt = VT_ARRAY | VT_I4;
  CComVariant mislabelled;
  mislabelled.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  // Marked as a byte array but holding 32-bit elements, so the reader must check the array's own
  // element type, not just vt.
  mislabelled.vt = VT_ARRAY | VT_UI1;
  CComVariant missing;
  // Claims to be an array but has no array pointer.
  missing.vt = VT_ARRAY | VT_UI1;
  // A single byte value, not an array.
  CComVariant oneByte(static_cast<uint8_t>(1));
  for (const CComVariant* value : {&words, &mislabelled, &missing, &oneByte}) {
    try {
      SafeArrayByteReader reader(*value);
      ADD_FAILURE() << "read as bytes";
    } catch (const CAtlException& error) {
      EXPECT_EQ(error.m_hr, E_INVALIDARG);
    }
  }
}

}  // namespace
