// A bounded reader over untrusted bytes (files, datagrams): little-endian numbers and byte runs
// taken from the front, every read checked against what remains. A read past the end marks the
// cursor bad and yields zeros, so a parser may read a whole record and check `ok` once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The one little-endian decoding of the program's files and messages.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct ByteCursor {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool ok;  // false once any read ran past the end
};

inline ByteCursor byte_cursor(const void* data, size_t size) {
  return ByteCursor{static_cast<const uint8_t*>(data), data ? size : 0, 0, true};
}
inline size_t cursor_left(const ByteCursor& c) { return c.size - c.pos; }
inline bool cursor_at_end(const ByteCursor& c) { return c.pos == c.size; }

// The next n bytes in place, or null (and the cursor bad) when fewer remain.
inline const uint8_t* cursor_take(ByteCursor& c, size_t n) {
  if (!c.ok || n > cursor_left(c)) {
    c.ok = false;
    return nullptr;
  }
  const uint8_t* p = c.data + c.pos;
  c.pos += n;
  return p;
}
inline bool cursor_skip(ByteCursor& c, size_t n) { return cursor_take(c, n) != nullptr; }
// Copies n bytes out; on a short read the output is zeroed.
inline bool cursor_bytes(ByteCursor& c, void* out, size_t n) {
  const uint8_t* p = cursor_take(c, n);
  if (p) memcpy(out, p, n);
  else memset(out, 0, n);
  return p != nullptr;
}
inline uint8_t cursor_u8(ByteCursor& c) {
  const uint8_t* p = cursor_take(c, 1);
  return p ? p[0] : 0;
}
inline uint16_t cursor_u16(ByteCursor& c) {
  const uint8_t* p = cursor_take(c, 2);
  return p ? le16(p) : 0;
}
inline uint32_t cursor_u32(ByteCursor& c) {
  const uint8_t* p = cursor_take(c, 4);
  return p ? le32(p) : 0;
}
inline int32_t cursor_i32(ByteCursor& c) { return static_cast<int32_t>(cursor_u32(c)); }
inline float cursor_f32(ByteCursor& c) {
  const uint32_t bits = cursor_u32(c);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}
