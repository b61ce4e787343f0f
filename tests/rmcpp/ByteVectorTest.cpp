/*
 * Tests the checked byte helpers: index reads that throw the bad index as a plain int, appends
 * that return how many bytes they added, copy-out that throws std::out_of_range part way, and
 * dumps that leave the stream in hex.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "ByteVector.h"
#include "TestSupport.h"

using namespace RmcppTransportPlugin;
using RmcppTest::hexBytes;

namespace {

// Returns the int that byteAt throws, or -1 when the read succeeds; no tested index is -1.
int thrownIndex(const ByteVector& bytes, size_t index) {
  try {
    byteAt(bytes, index);
  } catch (int thrown) {
    return thrown;
  }
  return -1;
}

}  // namespace

TEST(ByteVector, CheckedReadThrowsTheIndexAsAnInt) {
  EXPECT_EQ(thrownIndex(ByteVector{}, 0), 0);
  EXPECT_EQ(thrownIndex(hexBytes("0102030405"), 5), 5);
  EXPECT_EQ(thrownIndex(hexBytes("0102030405"), 77), 77);
  EXPECT_EQ(byteAt(hexBytes("0102030405"), 4), 0x05);

  ByteVector bytes = hexBytes("0102");
  byteAtRef(bytes, 1) = 0xAA;
  EXPECT_EQ(bytes, hexBytes("01aa"));
  EXPECT_THROW(byteAtRef(bytes, 2), int);
}

TEST(ByteVector, Appends) {
  ByteVector destination = hexBytes("ff");
  // The count is capped by the source size: 10 are requested and 3 appended, and the return is the
  // number actually added.
  EXPECT_EQ(appendFirstBytes(destination, hexBytes("010203"), 10), 3u);
  EXPECT_EQ(appendFirstBytes(destination, hexBytes("010203"), 0), 0u);
  EXPECT_EQ(appendFirstBytes(destination, hexBytes("0a0b0c"), 2), 2u);
  EXPECT_EQ(appendVector(destination, hexBytes("ee")), 1u);
  EXPECT_EQ(destination, hexBytes("ff 010203 0a0b ee"));

  ByteVector ones;
  appendRepeated(ones, 0x01, 20);
  EXPECT_EQ(ones, ByteVector(20, 0x01));
  appendRepeated(ones, 0x02, 0);
  // A negative count appends nothing, like zero.
  appendRepeated(ones, 0x02, -3);
  EXPECT_EQ(ones.size(), 20u);
}

TEST(ByteVector, ToByteVectorAndCopyOut) {
  ByteVector bytes = hexBytes("99");
  EXPECT_TRUE(toByteVector(bytes, "abc", 0).empty());
  EXPECT_EQ(toByteVector(bytes, "ab\0c", 4), hexBytes("61 62 00 63"));

  unsigned char out[6] = {0, 0, 0, 0, 0, 0};
  copyBytesOut(hexBytes("010203"), out, 3);
  EXPECT_EQ(out[2], 0x03);
  // Beyond the vector: the bytes before the first missing one are copied, then out_of_range.
  unsigned char partial[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_THROW(copyBytesOut(hexBytes("0a0b"), partial, 5), std::out_of_range);
  EXPECT_EQ(partial[0], 0x0a);
  EXPECT_EQ(partial[1], 0x0b);
  EXPECT_EQ(partial[2], 0x00);
}

TEST(ByteVector, HexDumpAndTheStreamLeftInHex) {
  std::ostringstream out;
  dumpByteVector(hexBytes("01ab10"), out);
  EXPECT_EQ(out.str(), "[ 01 ab 10 ]");

  std::ostringstream empty;
  // dumpBytes returns the stream still in hex mode, so the 255 written after it prints as ff.
  dumpBytes(empty, nullptr, 0) << 255;
  EXPECT_EQ(empty.str(), "[ ]ff");
}
