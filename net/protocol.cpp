// The texts and values both ends of the game protocol compute: received texts, the rider
// description text and the password proof.
#include "net/protocol.h"

#include <cstdio>
#include <cstring>

#include "files/digest.h"

namespace {

// Copies at most size - 1 bytes and always terminates, so size must be at least 1; with size 4 and
// n 10, three bytes are copied and out[3] becomes 0.
void copy_field(char* out, int size, const char* from, int n) {
  if (n > size - 1) n = size - 1;
  memcpy(out, from, static_cast<size_t>(n));
  out[n] = 0;
}

}  // namespace

void net_take_text(ByteCursor& in, char* out, int size) {
  const size_t n = cursor_left(in);
  const uint8_t* text = cursor_take(in, n);  // null on a cursor already bad: an empty text
  // The whole rest of the cursor becomes the text; a bad cursor gives an empty text, not a
  // failure.
  copy_field(out, size, text ? reinterpret_cast<const char*>(text) : "",
             text ? static_cast<int>(n) : 0);
}

int net_description_text(const RiderDescription& d, char* out, int room) {
  char text[1024];
  int n = snprintf(text, sizeof text, "%s|%s|%s|%s|%s\n%s\n%s", d.bike, d.rider_texture,
                   d.bike_texture, d.wheel_texture, d.head_texture, d.number, d.name);
  // snprintf returns the length the text would need, so n >= room means the long form with its
  // terminator does not fit and the short form of bike, number and name is tried instead.
  if (n >= room) n = snprintf(text, sizeof text, "%s\n%s\n%s", d.bike, d.number, d.name);
  if (n >= room) n = room - 1;  // cannot happen with the field sizes; kept in bounds anyway
  if (n < 0) n = 0;
  memcpy(out, text, static_cast<size_t>(n));
  // After the clamps n is below room whenever room is positive, so the terminator fits; with room
  // 0 nothing is written and 0 is returned.
  if (n < room) out[n] = 0;
  return n;
}

void net_description_parse(const char* text, RiderDescription* out) {
  // The memset leaves every field that the text lacks empty: "bike|a\n12\nBob" sets bike and rider
  // texture, leaves the other three textures empty, and sets number "12" and name "Bob".
  memset(out, 0, sizeof *out);
  const char* newline = strchr(text, '\n');
  const char* line_end = newline ? newline : text + strlen(text);
  char* fields[5] = {out->bike, out->rider_texture, out->bike_texture, out->wheel_texture,
                     out->head_texture};
  const char* p = text;
  // Each field runs to the next bar or to the end of the first line; a short-form first line
  // without bars fills only bike.
  for (int f = 0; f < 5 && p <= line_end; f++) {
    const char* bar = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(line_end - p)));
    const char* end = bar ? bar : line_end;
    copy_field(fields[f], NET_TEXT_FIELD, p, static_cast<int>(end - p));
    if (!bar) break;
    p = bar + 1;
  }
  if (!newline) return;
  const char* number = newline + 1;
  int n = 0;
  while (n < 3 && number[n] && number[n] != '\n') n++;
  copy_field(out->number, sizeof out->number, number, n);
  const char* second = strchr(number, '\n');
  if (!second) return;
  const char* name = second + 1;
  const char* name_end = strchr(name, '\n');
  copy_field(out->name, NET_TEXT_FIELD, name,
             static_cast<int>(name_end ? name_end - name : static_cast<long>(strlen(name))));
}

uint32_t net_password_proof(const char* password, uint32_t session_id) {
  Digest d;
  digest_init(&d);
  digest_update(&d, password, strlen(password));
  uint8_t session[4];
  // The session id is hashed as its four little-endian bytes, the order net_put32 puts on the
  // wire.
  net_put32(session, session_id);
  digest_update(&d, session, 4);
  const uint8_t* h = digest_final(&d);
  // Bytes [9..12] of the message are digest bytes 3, 2, 1, 0.
  return static_cast<uint32_t>(h[3]) | (h[2] << 8) | (h[1] << 16) |
         (static_cast<uint32_t>(h[0]) << 24);
}
