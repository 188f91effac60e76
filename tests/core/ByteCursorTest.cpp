/*
 * Checks that a cursor over a byte vector reads typed fields in order, and that a refused read,
 * skip or seek leaves the position where it was.
 */
#include "core/ByteCursor.h"

#include <gtest/gtest.h>

#include "core/Endian.h"

TEST(ByteCursor, ReadsLittleEndianFields) {
  std::vector<uint8_t> bytes;
  AppendU32(bytes, 0x11223344);
  AppendU16(bytes, 0xABCD);
  AppendF32(bytes, 1.5f);
  AppendBytes(bytes, "hi\0", 3);
  ByteCursor in(bytes);
  uint32_t a;
  uint16_t b;
  float c;
  std::string s;
  ASSERT_TRUE(in.u32(a) && in.u16(b) && in.f32(c) && in.cString(s, 16));
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 0xABCD);
  EXPECT_EQ(c, 1.5f);
  EXPECT_EQ(s, "hi");
  EXPECT_TRUE(in.atEnd());
}

TEST(ByteCursor, ReadPastEndFailsAndKeepsPosition) {
  std::vector<uint8_t> bytes = {1, 2, 3};
  ByteCursor in(bytes);
  uint32_t v;
  EXPECT_FALSE(in.u32(v));
  EXPECT_EQ(in.position(), 0u);
  EXPECT_FALSE(in.skip(4));
  EXPECT_TRUE(in.skip(3));
  EXPECT_FALSE(in.seek(4));
  EXPECT_EQ(in.position(), 3u);
  EXPECT_FALSE(in.has(1));
  // 2^40 does not fit in 32 bits; a count narrowed to that width would become 0.
  EXPECT_FALSE(in.has(uint64_t(1) << 40));
}

TEST(ByteCursor, StringWithoutTerminatorOrTooLongIsRefused) {
  std::vector<uint8_t> open = {'a', 'b', 'c'};
  std::string s;
  ByteCursor a(open);
  EXPECT_FALSE(a.cString(s, 10));
  std::vector<uint8_t> longer = {'a', 'b', 'c', 0};
  ByteCursor b(longer);
  // The limit counts characters without the terminator, so 2 refuses "abc" and 3 takes it, from
  // the same unmoved position.
  EXPECT_FALSE(b.cString(s, 2));
  EXPECT_TRUE(b.cString(s, 3));
  EXPECT_EQ(s, "abc");
}
