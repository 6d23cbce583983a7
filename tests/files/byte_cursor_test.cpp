// The bounded byte reader: little-endian values in order, and a read past the end that marks the
// cursor bad instead of reading beyond the bytes.
#include <gtest/gtest.h>

#include "files/byte_cursor.h"

TEST(ByteCursor, ReadsLittleEndianValuesInOrder) {
  const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3f};
  ByteCursor c = byte_cursor(bytes, sizeof bytes);
  EXPECT_EQ(cursor_u8(c), 0x01);
  EXPECT_EQ(cursor_u16(c), 0x1234);
  EXPECT_EQ(cursor_u32(c), 0x12345678u);
  EXPECT_EQ(cursor_f32(c), 1.0f);
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(cursor_at_end(c));
}

TEST(ByteCursor, ShortReadsFailAndYieldZeros) {
  const uint8_t bytes[] = {0xff, 0xff, 0xff};
  ByteCursor c = byte_cursor(bytes, sizeof bytes);
  EXPECT_EQ(cursor_u32(c), 0u);  // needs 4 of 3
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(cursor_u8(c), 0);  // a bad cursor stays bad
  uint8_t out[2] = {7, 7};
  EXPECT_FALSE(cursor_bytes(c, out, 2));
  EXPECT_EQ(out[0], 0);
  ByteCursor empty = byte_cursor(nullptr, 12);
  EXPECT_EQ(cursor_left(empty), 0u);
  EXPECT_FALSE(cursor_skip(empty, 1));
}
