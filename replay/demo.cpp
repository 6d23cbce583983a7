// The demo recorder and player of the session.
#include "replay/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "common/console.h"
#include "files/memory.h"
#include "files/replace.h"
#include "files/vfs.h"
#include "replay/history.h"

namespace {

// The demo written when a recording gives neither a file nor a time-trial track. Only this one
// gets backups and the pending console name; its earlier copies move to default00, default01 and
// onward by rotate_backups.
constexpr const char* DEFAULT_DEMO = "@demos/default.skdemo";
constexpr const char* SIDE_SUFFIX = ".tmp";
// final_name holds up to 511 characters plus the NUL; side_name has 7 more bytes, so the
// 4-character side suffix always fits after the longest final name.
constexpr int NAME_MAX_LENGTH = 511;
constexpr int CONSOLE_TEXT_MAX = 1023;
// load_file reads in steps of this many bytes (1 MiB) and grows its buffer first whenever less
// than one full step is free.
constexpr int READ_CHUNK = 1 << 20;

// The one recording in progress; a non-null file means recording. failed latches on the first
// short write or failed flush, and demo_record_finish then deletes the side file instead of
// putting it in place. last_length is the payload length of the last block written, which the next
// block head is XORed with.
struct Recorder {
  VfsFile* file;
  bool failed;
  bool is_default;
  char final_name[NAME_MAX_LENGTH + 1];
  char side_name[NAME_MAX_LENGTH + 8];
  // The checked slot numbers in recorded order; an entry's rider byte is its index in this array,
  // not the slot number.
  int slots[SLOT_COUNT];
  int slot_count;
  DemoPackFn pack;
  int backups;
  uint32_t last_length;
  uint8_t* buffer;   // one states block: head and a full ring of entries per slot
  // The buffer's size: the head plus a full ring of entries for every recorded slot, the most
  // write_pending_states can fill in one block.
  size_t capacity;
};

// The one demo being played. data is owned here and freed by demo_play_close. size can be cut
// shorter than the loaded bytes by walk_blocks, so reading stops at the first block found out of
// order.
struct Player {
  uint8_t* data;
  size_t size;
  DemoHeader header;
  bool open;
  bool time_trial;
  size_t data_start;
  size_t pos;                // next block (version 6) or record (older versions)
  uint32_t last_length;      // payload length of the block before pos
  int32_t read_tick;         // session tick up to which the demo has been read
  int32_t tick_offset;       // session tick minus demo tick
  bool have_base;            // the first states block has been read
  size_t erosion_done_until; // erosion data before this offset has been applied
  int32_t last_tick;         // demo tick of the last block played from the first states block on; -1 when none
  // The slot each demo rider's states go to; -1 drops that rider's states.
  int slot_of_rider[DEMO_MAX_RIDERS];
};

Recorder recorder;
Player player;
// Kept until a finished default recording is renamed with it; an empty string means no rename.
char pending_name[1024];  // the console takes names up to 1016 characters
DemoPlaybackHandlers handlers;

// The path of a file name: an "@" name stands for a file in the home directory.
std::string home_path(const char* name) {
  // With a home directory "/h/", "@demos/x.skdemo" becomes "/h/demos/x.skdemo"; when the search
  // directory is null, the name is used without its "@". A name without "@" is returned unchanged.
  if (name[0] != '@') return name;
  const char* home = vfs_search_dir(0);
  return std::string(home ? home : "") + (name + 1);
}

// Keeps at most b copies, default00 to default(b-1), moving the highest first so no copy is
// overwritten before it moves. With b = 3: default01 to 02, default00 to 01, then the current
// default to 00. With b = 1 only the last step runs; with 0 nothing moves.
void rotate_backups(int backups) {
  int b = std::clamp(backups, 0, DEMO_MAX_BACKUPS);
  char from[64], to[64];
  for (int n = b - 2; n >= 0; --n) {
    snprintf(from, sizeof from, "@demos/default%02d.skdemo", n);
    snprintf(to, sizeof to, "@demos/default%02d.skdemo", n + 1);
    vfs_rename(from, to);
  }
  if (b > 0) vfs_rename(DEFAULT_DEMO, "@demos/default00.skdemo");
}

// After the first failure every later write is skipped, so the file holds only a prefix and the
// failure waits for demo_record_finish.
void recorder_write(const void* data, size_t size) {
  if (!recorder.file || recorder.failed) return;
  if (vfs_write(recorder.file, data, int(size)) != int(size)) recorder.failed = true;
}

void recorder_flush() {
  if (recorder.file && !recorder.failed && vfs_flush(recorder.file) != 0) recorder.failed = true;
}

// The head stores the length XORed with the previous block's length, so a reader needs the block
// before to decode it: blocks are read forward from the first one, or backward with
// demo_block_before.
void write_block(uint8_t type, int32_t tick, const void* payload, uint32_t length) {
  uint8_t head[DEMO_BLOCK_HEAD];
  demo_block_head_put(head, length, recorder.last_length, tick, type);
  recorder_write(head, sizeof head);
  recorder_write(payload, length);
  recorder.last_length = length;
}

// Gathers every recorded slot's pending history entries, oldest first, into one states block built
// in place after the head, so one write covers head and payload. An empty block is not written and
// leaves last_length as it was.
void write_pending_states(int32_t sim_tick) {
  uint8_t* out = recorder.buffer + DEMO_BLOCK_HEAD;
  for (int i = 0; i < recorder.slot_count; ++i) {
    HistoryRing& ring = history_rings[recorder.slots[i]];
    for (int back = ring.pending - 1; back >= 0; --back) {
      // back counts down from the oldest pending entry to the newest at head. The double modulo
      // keeps the index non-negative: head 1 and back 3 give -2, wrapped to HISTORY_LENGTH - 2.
      const HistoryEntry& e = ring.entries[((ring.head - back) % HISTORY_LENGTH + HISTORY_LENGTH) % HISTORY_LENGTH];
      if (e.tick == HISTORY_EMPTY) continue;
      demo_entry_put(out, i, e.tick, e.state);
      out += DEMO_ENTRY_SIZE;
    }
    // Pending is cleared even when the file has failed, so the ring does not keep growing its
    // backlog.
    ring.pending = 0;
  }
  uint32_t length = uint32_t(out - recorder.buffer - DEMO_BLOCK_HEAD);
  if (length == 0) return;
  demo_block_head_put(recorder.buffer, length, recorder.last_length, sim_tick, DEMO_BLOCK_STATES);
  recorder_write(recorder.buffer, DEMO_BLOCK_HEAD + length);
  recorder.last_length = length;
  recorder_flush();
}

// Names and the failed flag stay, because demo_record_finish still needs them after closing.
void close_recorder_file() {
  if (recorder.file) vfs_close(recorder.file);
  recorder.file = nullptr;
  mem_free(recorder.buffer);
  recorder.buffer = nullptr;
}

// The payload carries no NUL; it is copied and cut at 1023 bytes before printing.
void play_console(const uint8_t* payload, uint32_t length) {
  char text[CONSOLE_TEXT_MAX + 1];
  size_t n = std::min<size_t>(length, CONSOLE_TEXT_MAX);
  std::memcpy(text, payload, n);
  text[n] = 0;
  console_print(text);
}

// Only "erode <number>" is acted on, and only with a rate handler set; the text is cut at 63 bytes
// and any other command is ignored.
void play_command(const uint8_t* payload, uint32_t length) {
  char text[64];
  size_t n = std::min<size_t>(length, sizeof text - 1);
  std::memcpy(text, payload, n);
  text[n] = 0;
  int rate;
  if (handlers.erosion_rate && sscanf(text, "erode %d", &rate) == 1) handlers.erosion_rate(rate);
}

// A block whose length is not a whole number of entries is dropped whole. The first states block
// fixes the time base: in the time trial the demo is shifted onto the session, e.g. session tick
// 500 and block tick 20 give an offset of 480; otherwise the session jumps to the block's tick and
// the offset stays 0.
void play_states(const DemoBlock& block, int32_t* sim_tick) {
  if (block.length % DEMO_ENTRY_SIZE != 0) return;
  if (!player.have_base) {
    player.have_base = true;
    if (player.time_trial) {
      player.tick_offset = int32_t(int64_t(*sim_tick) - block.tick);
    } else {
      *sim_tick = block.tick;
    }
  }
  for (uint32_t at = 0; at < block.length; at += DEMO_ENTRY_SIZE) {
    int rider;
    int32_t tick;
    PackedBikeState state;
    demo_entry_get(block.payload + at, &rider, &tick, &state);
    // Entries are skipped for riders beyond the header's count, ticks too far from their block's,
    // unplayed riders, and session ticks outside 0 to INT32_MAX.
    if (rider >= player.header.rider_count) continue;
    if (std::llabs(int64_t(tick) - block.tick) > DEMO_ENTRY_TICK_SPREAD) continue;
    int64_t session_tick = int64_t(tick) + player.tick_offset;
    int slot = player.slot_of_rider[rider];
    if (slot < 0 || session_tick < 0 || session_tick > INT32_MAX) continue;
    history_add(slot, state, int32_t(session_tick));
  }
}

// Reads at most DEMO_READ_BLOCKS blocks per call. A block more than DEMO_READ_AHEAD ticks past the
// session stops the loop before it is played, and pos stays on it for the next call.
void read_blocks(int32_t* sim_tick) {
  for (int blocks = 0; blocks < DEMO_READ_BLOCKS; ++blocks) {
    DemoBlock block;
    if (!demo_block_at(player.data, player.size, player.pos, player.last_length, &block)) return;
    int64_t block_tick = int64_t(block.tick) + player.tick_offset;
    // Until the first states block says where the demo starts, its ticks are not comparable
    // with the session's.
    if (player.have_base && block_tick > int64_t(*sim_tick) + DEMO_READ_AHEAD) return;
    switch (block.type) {
      case DEMO_BLOCK_STATES: play_states(block, sim_tick); break;
      case DEMO_BLOCK_CONSOLE: play_console(block.payload, block.length); break;
      case DEMO_BLOCK_COMMAND: play_command(block.payload, block.length); break;
      case DEMO_BLOCK_EROSION:
        // erosion_done_until is not reset by demo_skip_seek, so erosion blocks read again after a
        // backward seek are not applied a second time.
        if (block.start >= player.erosion_done_until) {
          if (handlers.erosion) handlers.erosion(block.payload, block.length);
          player.erosion_done_until = block.start + 1;
        }
        break;
      default: break;
    }
    player.last_length = block.length;
    player.pos += DEMO_BLOCK_HEAD + size_t(block.length);
    player.read_tick = int32_t(std::clamp<int64_t>(int64_t(block.tick) + player.tick_offset, INT32_MIN, INT32_MAX));
  }
}

// Demos before the block format are fixed-size records; version 4 records have their own size.
size_t record_size() { return player.header.version == 4 ? DEMO_V4_RECORD_SIZE : DEMO_V5_RECORD_SIZE; }

// Older demos store, for each tick, one record per rider in rider order, starting from tick 0.
// Whole ticks are read until read_tick is DEMO_RECORD_AHEAD past the session; read_tick then names
// the next tick to read.
void read_records(int32_t sim_tick) {
  size_t size = record_size();
  int riders = player.header.rider_count;
  // With no riders there are no records; demo_play_ended reports the demo ended for this case.
  if (riders == 0) return;
  while (int64_t(player.read_tick) <= int64_t(sim_tick) + DEMO_RECORD_AHEAD) {
    if (player.size - player.pos < size * riders) {
      // The demo ends inside this tick: the riders get no more states.
      player.pos = player.size;
      return;
    }
    for (int r = 0; r < riders; ++r) {
      PackedBikeState state;
      demo_record_to_state(player.data + player.pos, player.header.version, &state);
      player.pos += size;
      if (player.slot_of_rider[r] >= 0) history_add(player.slot_of_rider[r], state, player.read_tick);
    }
    // Stops here so the increment below cannot overflow.
    if (player.read_tick == INT32_MAX) return;
    ++player.read_tick;
  }
}

// Reads the whole file into one growing buffer. Capacity goes 1 MiB, 3 MiB, 7 MiB and so on, and
// the load fails once it would pass INT32_MAX or an allocation fails, freeing what was held. A
// read returning 0 or less ends the file; an empty file still yields a buffer with size 0.
bool load_file(const char* name, uint8_t** data, size_t* size) {
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return false;
  size_t used = 0, capacity = 0;
  uint8_t* bytes = nullptr;
  for (;;) {
    if (capacity - used < size_t(READ_CHUNK)) {
      capacity = capacity * 2 + READ_CHUNK;
      uint8_t* grown = static_cast<uint8_t*>(mem_realloc(bytes, capacity));
      if (!grown || capacity > size_t(INT32_MAX)) {
        mem_free(grown ? grown : bytes);
        vfs_close(file);
        return false;
      }
      bytes = grown;
    }
    int got = vfs_read(file, bytes + used, READ_CHUNK);
    if (got <= 0) break;
    used += size_t(got);
  }
  vfs_close(file);
  *data = bytes;
  *size = used;
  return true;
}

// Walks every block of a version-6 demo once. From the first states block on, a block whose
// tick is larger than the next one's, lies more than DEMO_TICK_GAP_MAX after the one before, or
// beyond DEMO_TICK_LIMIT tells a time the recorder never wrote (a damaged file would otherwise
// be played for hours): playback ends before it, and the console says where.
void walk_blocks(const char* name) {
  size_t pos = player.data_start;
  uint32_t length = 0;
  bool based = false, have_before = false;
  DemoBlock before = {};
  int32_t last = -1, last_but_one = -1;  // ticks of the last two timed blocks kept
  for (;;) {
    DemoBlock block;
    if (!demo_block_at(player.data, player.size, pos, length, &block)) break;
    // Blocks before the first states block are not checked, since ticks only mean session time
    // from there on.
    based = based || block.type == DEMO_BLOCK_STATES;
    if (based) {
      const DemoBlock* bad = nullptr;
      if (block.tick < 0 || block.tick > DEMO_TICK_LIMIT) bad = &block;
      else if (have_before && before.tick > block.tick) bad = &before;
      else if (have_before && int64_t(block.tick) - before.tick > DEMO_TICK_GAP_MAX) bad = &block;
      if (bad) {
        console_printf("%.400s: the block at byte %zu has tick %d out of order; playback ends there", name, bad->start,
                       int(bad->tick));
        player.size = bad->start;
        // When the earlier block is the one out of order, the last tick kept is the one before it.
        // Ticks 16, 32, 40, 36: at 36, 40 is larger, so playback ends at the block with tick 40
        // and last_tick is 32. A gap such as 32 then 200 cuts at the 200 block instead, with
        // last_tick 32.
        player.last_tick = bad == &block ? last : last_but_one;
        return;
      }
      before = block;
      have_before = true;
      last_but_one = last;
      last = block.tick;
    }
    length = block.length;
    pos += DEMO_BLOCK_HEAD + size_t(block.length);
  }
  // Stays -1 when the demo has no states block.
  player.last_tick = last;
}

// Whether the header's race fits what the player can run: a duration and start within the
// tick counter's usable half, a lap count the race can count, and a track given as a plain
// folder name. The console names the file, the value and the range of the first that does not.
bool header_usable(const DemoHeader& header, const char* name) {
  // Each value is checked against its inclusive range in order; only the first one failing is
  // reported.
  const struct {
    const char* what;
    int64_t value, low, high;
  } RANGES[] = {
      {"race duration (ticks)", header.duration, 0, DEMO_TICK_LIMIT},
      {"laps", header.laps, 0, RACE_LAPS_MAX},
      {"race start tick", header.race_start_tick, 0, DEMO_TICK_LIMIT},
  };
  for (const auto& r : RANGES) {
    if (r.value >= r.low && r.value <= r.high) continue;
    console_printf("%.400s: %s %lld is outside %lld to %lld", name, r.what, static_cast<long long>(r.value),
                   static_cast<long long>(r.low), static_cast<long long>(r.high));
    return false;
  }
  // A missing or empty track is accepted; a given one must be a plain folder name.
  const char* track = header.track ? header.track : "";
  if (track[0] && !vfs_plain_name(track)) {
    console_printf("%.400s: track '%.200s' is not a track folder name", name, track);
    return false;
  }
  return true;
}

// Takes ownership of data: on failure demo_play_close frees it, because it is stored in player
// first. Any earlier playback is closed before.
bool start_playing(uint8_t* data, size_t size, bool time_trial, const char* name) {
  demo_play_close();
  player.data = data;
  player.size = size;
  player.last_tick = -1;
  if (!demo_header_parse(data, size, &player.header, &player.data_start) || !header_usable(player.header, name)) {
    demo_play_close();
    return false;
  }
  // Only the current block format is walked; older record demos have no ticks to check.
  if (player.header.version == DEMO_VERSION) walk_blocks(name);
  player.open = true;
  player.time_trial = time_trial;
  player.pos = player.data_start;
  for (int i = 0; i < DEMO_MAX_RIDERS; ++i) player.slot_of_rider[i] = i < SLOT_COUNT ? i : -1;
  // Interpolation is turned off for version-4 demos only; demo_play_close turns it back on.
  history_interpolation = player.header.version != 4;
  return true;
}

}  // namespace

bool demo_records_kind(SlotKind kind, bool connected, bool has_race_slot) {
  if (!connected) return kind == SLOT_LOCAL || kind == SLOT_ROBOT;
  if (has_race_slot) return kind == SLOT_LOCAL || kind == SLOT_REPLAY || kind == SLOT_ROBOT;
  return kind == SLOT_REPLAY || kind == SLOT_ROBOT;
}

// An open recording is finished, and so put in place, before the new one starts. The name comes
// from setup.file, else the time-trial track (cut at 480 characters so the rest fits), else the
// default demo.
bool demo_record_start(const DemoRecordSetup& setup) {
  if (recorder.file) demo_record_finish();
  recorder = Recorder{};
  if (setup.file) {
    snprintf(recorder.final_name, sizeof recorder.final_name, "%s", setup.file);
  } else if (setup.time_trial_track) {
    snprintf(recorder.final_name, sizeof recorder.final_name, "@%.480s/lastlap.skdemo", setup.time_trial_track);
  } else {
    snprintf(recorder.final_name, sizeof recorder.final_name, "%s", DEFAULT_DEMO);
    recorder.is_default = true;
  }
  snprintf(recorder.side_name, sizeof recorder.side_name, "%s%s", recorder.final_name, SIDE_SUFFIX);
  // Slots outside 0 to SLOT_COUNT - 1 are dropped, and at most SLOT_COUNT are kept.
  for (int i = 0; i < setup.slot_count && recorder.slot_count < SLOT_COUNT; ++i) {
    if (setup.slots[i] >= 0 && setup.slots[i] < SLOT_COUNT) recorder.slots[recorder.slot_count++] = setup.slots[i];
  }
  recorder.pack = setup.pack;
  recorder.backups = setup.backups;
  recorder.capacity = DEMO_BLOCK_HEAD + size_t(recorder.slot_count) * HISTORY_LENGTH * DEMO_ENTRY_SIZE;
  // Allocated before the file is opened, so a failed open frees it through close_recorder_file.
  recorder.buffer = static_cast<uint8_t*>(mem_alloc_or_die(recorder.capacity));
  recorder.file = vfs_open(recorder.side_name, "wb");
  if (!recorder.file) {
    close_recorder_file();
    return false;
  }
  std::string header;
  // setup.header must not be null. A failed header write only sets failed, and start still returns
  // true.
  demo_header_write(*setup.header, &header);
  recorder_write(header.data(), header.size());
  recorder_flush();
  return true;
}

// With states every 4 ticks and blocks every 16, tick 16 first adds its states and then writes
// them in the same block. force does both at any tick.
void demo_record_step(int32_t sim_tick, bool force) {
  if (!recorder.file) return;
  if (force || sim_tick % DEMO_STATE_EVERY == 0) {
    for (int i = 0; i < recorder.slot_count; ++i) {
      PackedBikeState state;
      if (recorder.pack && recorder.pack(recorder.slots[i], &state)) history_add(recorder.slots[i], state, sim_tick);
    }
  }
  if (force || sim_tick % DEMO_BLOCK_EVERY == 0) write_pending_states(sim_tick);
}

void demo_record_block(uint8_t type, int32_t sim_tick, const void* payload, uint32_t length) {
  if (!recorder.file) return;
  write_block(type, sim_tick, payload, length);
  recorder_flush();
}

// A failed recording is deleted by its real path and the previous demo and backups are left
// untouched. Backups rotate before the side file takes the final name, so the old default is
// moved, not overwritten.
bool demo_record_finish() {
  if (!recorder.file) return false;
  recorder_flush();
  bool ok = !recorder.failed;
  close_recorder_file();
  if (!ok) {
    std::remove(home_path(recorder.side_name).c_str());
    return false;
  }
  if (recorder.is_default) rotate_backups(recorder.backups);
  if (!vfs_rename(recorder.side_name, recorder.final_name)) return false;
  // The pending name applies only to a finished default demo and is cleared after use; otherwise
  // it waits for the next one.
  if (recorder.is_default && pending_name[0]) {
    char named[sizeof pending_name + 8];
    snprintf(named, sizeof named, "@demos/%s", pending_name);
    vfs_rename(DEFAULT_DEMO, named);
    pending_name[0] = 0;
  }
  return true;
}

// The whole source is read into memory and handed to vfs_replace in one call; sizes above
// INT32_MAX fail.
bool demo_copy_file(const char* from, const char* to) {
  uint8_t* data;
  size_t size;
  if (!load_file(from, &data, &size)) return false;
  const bool ok = size <= size_t(INT32_MAX) && vfs_replace(to, data, int(size));
  mem_free(data);
  return ok;
}

bool demo_recording() { return recorder.file != nullptr; }

// Null clears the pending name.
void demo_set_pending_name(const char* name) { snprintf(pending_name, sizeof pending_name, "%s", name ? name : ""); }

void demo_set_playback_handlers(const DemoPlaybackHandlers& new_handlers) { handlers = new_handlers; }

bool demo_play_open(const char* name, bool time_trial) {
  uint8_t* data;
  size_t size;
  // Closed before loading, so a failed open also ends the earlier playback.
  demo_play_close();
  if (!load_file(name, &data, &size)) return false;
  return start_playing(data, size, time_trial, name);
}

bool demo_play_open_bytes(const uint8_t* data, size_t size, bool time_trial) {
  // At least one byte is allocated so a zero-length demo still gives start_playing a buffer it
  // owns and frees. "demo" is the name its console messages use.
  uint8_t* copy = static_cast<uint8_t*>(mem_alloc_or_die(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  return start_playing(copy, size, time_trial, "demo");
}

void demo_play_close() {
  mem_free(player.data);
  player = Player{};
  history_interpolation = true;
}

bool demo_playing() { return player.open; }

// For block demos, ended means no whole block lies at pos, which also holds at a cut made by
// walk_blocks.
bool demo_play_ended() {
  if (!player.open) return true;
  if (player.header.version != DEMO_VERSION) return player.pos >= player.size || player.header.rider_count == 0;
  DemoBlock block;
  return !demo_block_at(player.data, player.size, player.pos, player.last_length, &block);
}

// For older demos this counts whole ticks minus one: 100 full ticks and a partial one give 99, and
// no offset applies. For block demos the offset is still 0 until the first states block has been
// read.
int64_t demo_play_last_tick() {
  if (!player.open) return -1;
  if (player.header.version != DEMO_VERSION) {
    const uint64_t tick_bytes = uint64_t(player.header.rider_count) * record_size();
    return tick_bytes ? int64_t((player.size - player.data_start) / tick_bytes) - 1 : -1;
  }
  return player.last_tick < 0 ? -1 : int64_t(player.last_tick) + player.tick_offset;
}

const DemoHeader* demo_play_header() { return player.open ? &player.header : nullptr; }

void demo_play_map_rider(int rider, int slot) {
  if (rider < 0 || rider >= DEMO_MAX_RIDERS) return;
  // Slots out of range become -1, dropping the rider.
  player.slot_of_rider[rider] = slot >= 0 && slot < SLOT_COUNT ? slot : -1;
}

void demo_read_ahead(int32_t* sim_tick) {
  if (!player.open) return;
  if (player.header.version == DEMO_VERSION) {
    read_blocks(sim_tick);
  } else {
    read_records(*sim_tick);
  }
}

// Zero or negative seconds always go through demo_skip_seek.
bool demo_skip_by_stepping(double seconds, bool accurate_skip) {
  return seconds > 0 && (accurate_skip || (player.open && player.header.version == DEMO_VERSION));
}

// The target is sim_tick plus floor(seconds / SIM_STEP) minus one, clamped to 0 to INT32_MAX;
// negative seconds seek backward. Without an open demo only the session tick changes.
int32_t demo_skip_seek(int32_t* sim_tick, double seconds) {
  int64_t target = int64_t(*sim_tick) + int64_t(std::floor(seconds / SIM_STEP)) - 1;
  int32_t c = int32_t(std::clamp<int64_t>(target, 0, INT32_MAX));
  if (player.open) {
    if (player.header.version == DEMO_VERSION) {
      // Walk back until the block at the read position starts early enough that the poses
      // around c can be interpolated.
      int64_t early = std::max<int64_t>(0, int64_t(c) - DEMO_READ_AHEAD);
      for (;;) {
        DemoBlock block;
        if (demo_block_at(player.data, player.size, player.pos, player.last_length, &block) &&
            int64_t(block.tick) + player.tick_offset <= early) {
          break;
        }
        size_t start;
        uint32_t before;
        if (player.pos <= player.data_start ||
            !demo_block_before(player.data, player.size, player.data_start, player.pos, player.last_length, &start, &before)) {
          player.pos = player.data_start;
          player.last_length = 0;
          break;
        }
        player.pos = start;
        player.last_length = before;
      }
    } else {
      // Records of tick c start at c times riders times the record size, kept within the loaded
      // bytes.
      uint64_t offset = uint64_t(c) * uint64_t(player.header.rider_count) * record_size();
      uint64_t room = player.size - player.data_start;
      player.pos = player.data_start + size_t(std::min(offset, room));
    }
    player.read_tick = c;
  }
  *sim_tick = c;
  // The histories are cleared so no states from before the seek remain, then read-ahead refills
  // them from the new position.
  history_clear_all();
  demo_read_ahead(sim_tick);
  return c;
}

std::vector<DemoListEntry> demo_list;

// Collects names from the file index and the home "demos" listing. After the case-blind sort, the
// same name from both sources sits side by side and only the first is kept.
// "demos/sub/race.skdemo" becomes file "@demos/sub/race.skdemo" and display "race".
void demo_list_build() {
  static constexpr const char* DIR = "demos/";
  static constexpr const char* EXTENSION = ".skdemo";
  std::vector<std::string> names;
  for (const char* const* name = vfs_file_list(); name && *name; ++name) names.emplace_back(*name);
  vfs_home_list("demos", [](const char* name, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(name); },
                &names);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return vfs_name_compare(a.c_str(), b.c_str()) < 0; });
  const size_t dir_length = strlen(DIR), extension_length = strlen(EXTENSION);
  demo_list.clear();
  const std::string* previous = nullptr;
  for (const std::string& name : names) {
    const size_t length = name.size();
    // The name must be longer than the directory and extension together, so something is left to
    // show.
    if (length <= dir_length + extension_length || strncasecmp(name.c_str(), DIR, dir_length) != 0 ||
        strcasecmp(name.c_str() + length - extension_length, EXTENSION) != 0)
      continue;
    if (previous && vfs_name_compare(previous->c_str(), name.c_str()) == 0) continue;
    previous = &name;
    // A slash is always found, since the name starts with "demos/".
    size_t base = name.rfind('/') + 1;
    demo_list.push_back({"@" + name, name.substr(base, length - extension_length - base)});
  }
}
