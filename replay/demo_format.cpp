// Demo header text and block bytes: writing, and bounded reading of untrusted files.
#include "replay/demo_format.h"

#include <cstdio>
#include <cstring>

#include "files/memory.h"
#include "files/text_cursor.h"
#include "physics/model_names.h"

namespace {

// Newlines and carriage returns become spaces so a value cannot break the line-based header; on
// the models line '|' does too, since it separates the fields there. Null writes nothing, leaving
// the line empty.
void append_clean(std::string* out, const char* text, bool in_models_line) {
  if (!text) return;
  for (const char* c = text; *c; ++c) {
    bool breaks = *c == '\n' || *c == '\r' || (in_models_line && *c == '|');
    out->push_back(breaks ? ' ' : *c);
  }
}

// The next "\n"-terminated header line, NUL-terminated and without a trailing "\r"; false for a
// line without "\n" or longer than DEMO_LINE_MAX.
bool next_line(ByteCursor& c, char line[DEMO_LINE_MAX + 1]) {
  std::string_view text;
  if (!text_until(c, '\n', &text) || text.size() > size_t(DEMO_LINE_MAX)) return false;
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = 0;
  // A CRLF line loses its "\r": "abc\r" is read as "abc".
  if (!text.empty() && text.back() == '\r') line[text.size() - 1] = 0;
  return true;
}

// An empty field is read as null, matching append_clean writing nothing for null.
const char* shared_name(const char* text) { return *text ? intern_string(text) : nullptr; }

// Splits the line at '|' into five fields. Fields past the end of the line are null: "m|r" gives
// model "m", rider graphics "r" and three nulls. Text after a fifth '|' is dropped.
void read_models_line(char* line, DemoRider* rider) {
  const char** fields[] = {&rider->model, &rider->rider_graphics, &rider->bike_graphics,
                           &rider->wheel_graphics, &rider->helmet_graphics};
  char* field = line;
  for (const char** target : fields) {
    char* bar = field ? std::strchr(field, '|') : nullptr;
    if (bar) *bar = 0;
    *target = field ? shared_name(field) : nullptr;
    field = bar ? bar + 1 : nullptr;
  }
  // The model is kept as read unless bike_model_alias returns another string, which is then
  // interned in its place.
  const char* model = bike_model_alias(rider->model);
  if (model != rider->model) rider->model = intern_string(model);
}

}  // namespace

uint32_t demo_get_u32(const uint8_t* at) {
  return le32(at);
}

// Little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is written 04 03 02 01.
void demo_put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Writes the first line with the current version, then the track line, then four lines per rider:
// models, number, name and an empty line. This is the layout demo_header_parse reads for version 6
// and later. Riders beyond DEMO_MAX_RIDERS are not written.
void demo_header_write(const DemoHeader& header, std::string* out) {
  char line[96];
  snprintf(line, sizeof line, "SK%02d %d %d %d %d\n", DEMO_VERSION, header.rider_count, header.duration,
           header.laps, header.race_start_tick);
  out->append(line);
  append_clean(out, header.track, false);
  out->push_back('\n');
  for (int i = 0; i < header.rider_count && i < DEMO_MAX_RIDERS; ++i) {
    const DemoRider& r = header.riders[i];
    const char* names[] = {r.model, r.rider_graphics, r.bike_graphics, r.wheel_graphics, r.helmet_graphics};
    for (int k = 0; k < 5; ++k) {
      if (k) out->push_back('|');
      append_clean(out, names[k], true);
    }
    out->push_back('\n');
    append_clean(out, r.number, false);
    out->push_back('\n');
    append_clean(out, r.name, false);
    out->append("\n\n");
  }
}

bool demo_header_parse(const uint8_t* data, size_t size, DemoHeader* header, size_t* data_start) {
  std::memset(header, 0, sizeof *header);
  ByteCursor cursor = byte_cursor(data, size);
  char line[DEMO_LINE_MAX + 1];
  if (!next_line(cursor, line) || std::strncmp(line, "SK", 2) != 0) return false;
  // Laps default to 0 and the start tick to DEMO_DEFAULT_START_TICK when the first line stops
  // early.
  int numbers[5] = {0, 0, 0, 0, DEMO_DEFAULT_START_TICK};
  ByteCursor text = text_cursor(line + 2);
  int count = 0;
  while (count < 5 && text_int(text, &numbers[count])) ++count;
  // At least version, rider count and duration are needed: "SK06 2 5000 3" is accepted with the
  // default start tick, while "SK06 2" is rejected. The duration, laps and start ranges are
  // checked later by the player.
  if (count < 3 || numbers[0] < DEMO_OLDEST_VERSION || numbers[0] > DEMO_VERSION) return false;
  // The count is checked before riders[] is filled, so the loop below stays inside the array.
  if (numbers[1] < 0 || numbers[1] > DEMO_MAX_RIDERS) return false;
  header->version = numbers[0];
  header->rider_count = numbers[1];
  header->duration = numbers[2];
  header->laps = numbers[3];
  header->race_start_tick = numbers[4];

  if (!next_line(cursor, line)) return false;
  header->track = intern_string(line);
  for (int i = 0; i < header->rider_count; ++i) {
    DemoRider& rider = header->riders[i];
    if (!next_line(cursor, line)) return false;
    read_models_line(line, &rider);
    if (!next_line(cursor, line)) return false;
    // Only the first three characters of the number line are kept.
    snprintf(rider.number, sizeof rider.number, "%.3s", line);
    if (header->version >= 6) {
      if (!next_line(cursor, line)) return false;
      rider.name = shared_name(line);
      if (!next_line(cursor, line)) return false;  // the empty line between riders
    }
  }
  *data_start = cursor.pos;
  return true;
}

void demo_block_head_put(uint8_t* out, uint32_t length, uint32_t previous_length, int32_t tick,
                         uint8_t type) {
  // XOR with the previous length: two 40-byte blocks in a row store 0 in the second head.
  demo_put_u32(out, length ^ previous_length);
  demo_put_u32(out + 4, uint32_t(tick));
  out[8] = type;
}

void demo_entry_put(uint8_t* out, int rider, int32_t tick, const PackedBikeState& state) {
  // Byte 0 is the rider index, bytes 1 to 4 the tick, then the packed state, so a rider index
  // above 255 cannot be stored.
  out[0] = uint8_t(rider);
  demo_put_u32(out + 1, uint32_t(tick));
  std::memcpy(out + 5, state.bytes, PACKED_STATE_SIZE);
}

void demo_entry_get(const uint8_t* at, int* rider, int32_t* tick, PackedBikeState* state) {
  *rider = at[0];
  *tick = int32_t(demo_get_u32(at + 1));
  std::memcpy(state->bytes, at + 5, PACKED_STATE_SIZE);
}

bool demo_block_at(const uint8_t* data, size_t size, size_t pos, uint32_t previous_length,
                   DemoBlock* out) {
  // Both checks subtract from size rather than add to pos, so a huge stored length cannot wrap
  // around. False when the head or the full payload does not fit. previous_length is 0 for the
  // first block.
  if (pos > size || size - pos < size_t(DEMO_BLOCK_HEAD)) return false;
  const uint8_t* head = data + pos;
  uint32_t length = demo_get_u32(head) ^ previous_length;
  if (size - pos - DEMO_BLOCK_HEAD < length) return false;
  out->start = pos;
  out->length = length;
  out->tick = int32_t(demo_get_u32(head + 4));
  out->type = head[8];
  out->payload = head + DEMO_BLOCK_HEAD;
  return true;
}

bool demo_block_before(const uint8_t* data, size_t size, size_t data_start, size_t pos,
                       uint32_t length, size_t* start, uint32_t* length_before) {
  if (pos > size || pos < data_start) return false;
  uint64_t span = uint64_t(length) + DEMO_BLOCK_HEAD;
  // length is the payload of the block ending at pos; that block starts length plus one head
  // before pos. XORing its stored field with length gives the length of the block before it. False
  // when this would reach before data_start.
  if (pos - data_start < span) return false;
  *start = pos - size_t(span);
  *length_before = demo_get_u32(data + *start) ^ length;
  return true;
}

// Version-4 records hold the frame's pose, the hinges, the axles, the controls and the
// engine speed: bytes 0-19 and 34-38 of a packed state, then one spare byte. The rider
// body rides centred on the frame with the frame's orientation.
void demo_record_to_state(const uint8_t* record, int version, PackedBikeState* state) {
  // Other versions store the packed state unchanged.
  if (version != 4) {
    std::memcpy(state->bytes, record, PACKED_STATE_SIZE);
    return;
  }
  uint8_t* s = state->bytes;
  std::memcpy(s, record, 20);
  for (int i = 0; i < 3; ++i) {
    s[20 + 2 * i] = 0x00;  // 32768: no offset from the frame
    s[21 + 2 * i] = 0x80;
  }
  // State bytes 26 to 33 take record bytes 9 to 16, repeating those frame bytes for the rider
  // body.
  std::memcpy(s + 26, record + 9, 8);
  std::memcpy(s + 34, record + 20, 5);
}

void demo_state_to_v4_record(const PackedBikeState& state, uint8_t* record) {
  std::memcpy(record, state.bytes, 20);
  std::memcpy(record + 20, state.bytes + 34, 5);
  // State bytes 20 to 33 are dropped, and the spare byte is written as 0.
  record[25] = 0;
}
