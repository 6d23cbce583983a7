// The game server's datagram handling and race clock. Decisions the clients leave to the server
// are written where they are made; the README's "Hosting a race" gathers them.
#include "server/server.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/byte_cursor.h"
#include "race/race.h"

namespace {

constexpr uint32_t NO_RACE_SLOT = SLOT_COUNT;
const uint8_t RELIABLE_PREFIX[1] = {MSG_RELIABLE};  // the server's reliable header is its type

void logf(Server& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logf(Server& s, const char* format, ...) {
  if (!s.hooks.log) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s.hooks.log(s.hooks.context, text);
}

uint32_t next_random(Server& s) {
  // xorshift32: session ids only need to be unpredictable to a client that cannot see the
  // others' traffic, and never 0.
  uint32_t x = s.random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s.random_state = x ? x : 0x9e3779b9u;
  return s.random_state;
}

void send(Server& s, const ServerClient& c, const uint8_t* data, int length) {
  if (s.hooks.send) s.hooks.send(s.hooks.context, c.address, data, length);
}

void send_to(Server& s, const ServerAddress& to, const uint8_t* data, int length) {
  if (s.hooks.send) s.hooks.send(s.hooks.context, to, data, length);
}

// A message of the type byte and 32-bit fields.
void send_words(Server& s, const ServerClient& c, uint8_t type, std::initializer_list<uint32_t> words) {
  uint8_t m[1 + 4 * 8];
  m[0] = type;
  int n = 1;
  for (uint32_t w : words) {
    net_put32(m + n, w);
    n += 4;
  }
  send(s, c, m, n);
}

int joined_count(const Server& s) {
  int n = 0;
  for (const ServerClient& c : s.clients) n += c.state != CLIENT_FREE;
  return n;
}

int find_client(const Server& s, const ServerAddress& from) {
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    const ServerClient& c = s.clients[i];
    if (c.state != CLIENT_FREE && c.address.host == from.host && c.address.port == from.port) return i;
  }
  return -1;
}

// The rider name of a description text, for the log and chat.
void rider_name(const ServerClient& c, char* out, int size) {
  RiderDescription d;
  net_description_parse(c.description, &d);
  snprintf(out, static_cast<size_t>(size), "%s", d.name[0] ? d.name : "rider");
}

bool gate_dropped(const Server& s) { return s.tick >= s.race_begin && s.start_tick <= s.tick; }

void drop_client(Server& s, int index, const char* why) {
  ServerClient& c = s.clients[index];
  char name[NET_TEXT_FIELD];
  rider_name(c, name, sizeof name);
  logf(s, "Client in slot %d (%s) left: %s\n", c.slot, name, why);
  reliable_reset(c.reliable);
  c.upload.clear();
  c.upload.shrink_to_fit();
  // Before the gate drops a leaver is out of the race; after it, its gates stand.
  if (!gate_dropped(s)) s.entrants[c.slot].racing = false;
  c.state = CLIENT_FREE;
}

// The client's slot enters the race with no gates.
void enter_race(Server& s, const ServerClient& c) {
  ServerEntrant& e = s.entrants[c.slot];
  e.racing = true;
  memcpy(e.description, c.description, sizeof e.description);  // same size, terminated
  e.gate_count = 0;
}

void send_track(Server& s, ServerClient& c) {
  uint8_t m[37 + 256];
  m[0] = MSG_TRACK;
  net_put32(m + 1, c.id);
  net_put32(m + 5, static_cast<uint32_t>(s.race.race_time));
  net_put32(m + 9, static_cast<uint32_t>(s.race.laps));
  net_put32(m + 13, static_cast<uint32_t>(s.start_tick));
  memcpy(m + 17, s.race.digest, 20);
  int n = static_cast<int>(s.race.track.size());
  if (n > 255) n = 255;
  memcpy(m + 37, s.race.track.data(), static_cast<size_t>(n));
  send(s, c, m, 37 + n);
}

// The next id of a client: the race generation above the slot, so a restart's id is always
// greater than the one before, as the clients require.
uint32_t client_id(const Server& s, const ServerClient& c) {
  return (s.generation << 8) | static_cast<uint32_t>(c.slot);
}

void send_restart(Server& s, ServerClient& c) {
  c.id = client_id(s, c);
  c.state = CLIENT_RESTARTING;
  send_words(s, c, MSG_RESTART, {c.id});
}

// A rider joined or changed its description before the gate dropped: every client that already
// holds the list of riders is restarted so it loads the new one; clients still taking the list
// are restarted once they are ready.
void roster_changed(Server& s, int except) {
  if (gate_dropped(s)) return;
  s.generation++;
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    ServerClient& c = s.clients[i];
    if (i == except) continue;
    if (c.state == CLIENT_READY) send_restart(s, c);
    else if (c.state == CLIENT_TRACK) c.roster_stale = true;
  }
}

bool robot_rides(const ServerRobot& r) { return r.active && r.description[0]; }

// The description of the rider a client is told about in slot: another racing client past its
// information, or a robot. Null when nobody the client must know of rides there.
const char* rider_at(const Server& s, int index, int32_t slot) {
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    const ServerClient& o = s.clients[i];
    if (i != index && o.slot == slot && o.state != CLIENT_FREE && o.state != CLIENT_GREETED && o.racing) {
      return o.description;
    }
  }
  for (int r = 0; r < s.config.robots; r++) {
    if (robot_rides(s.robots[r]) && s.robots[r].slot == slot) return s.robots[r].description;
  }
  return nullptr;
}

// Rider descriptions above the slot the client acknowledged last, in slot order (the client
// takes them only in rising order); then, once it has them all, the start message.
void send_riders_or_start(Server& s, int index, int32_t last_slot) {
  ServerClient& c = s.clients[index];
  int32_t highest = -1;
  for (int32_t slot = 0; slot < SERVER_CLIENT_MAX; slot++) {
    if (rider_at(s, index, slot)) highest = slot;
  }
  if (highest > last_slot || (last_slot == SLOT_COUNT && highest >= 0)) {
    const int32_t after = last_slot == SLOT_COUNT ? -1 : last_slot;
    for (int32_t slot = after + 1; slot <= highest; slot++) {
      const char* description = rider_at(s, index, slot);
      if (!description) continue;
      uint8_t m[9 + SERVER_TEXT_MAX];
      m[0] = MSG_RIDER;
      net_put32(m + 1, c.id);
      net_put32(m + 5, static_cast<uint32_t>(slot));
      const int n = static_cast<int>(strnlen(description, SERVER_TEXT_MAX - 10));
      memcpy(m + 9, description, static_cast<size_t>(n));
      send(s, c, m, 9 + n);
    }
    return;
  }
  uint8_t m[9 + SERVER_TEXT_MAX];
  m[0] = MSG_START;
  net_put32(m + 1, c.id);
  net_put32(m + 5, c.racing ? static_cast<uint32_t>(c.slot) : NO_RACE_SLOT);
  const int n = static_cast<int>(strnlen(c.description, SERVER_TEXT_MAX - 10));
  memcpy(m + 9, c.description, static_cast<size_t>(n));
  send(s, c, m, 9 + n);
}

// Joined clients (past the client information) that should hear relayed messages.
bool hears(const ServerClient& c) { return c.state != CLIENT_FREE && c.state != CLIENT_GREETED; }

// A gate time of the rider in slot to every client but the one at except (-1: none).
void relay_gate(Server& s, int32_t slot, int except, int32_t index, int32_t tick) {
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    ServerClient& c = s.clients[i];
    if (i == except || !hears(c)) continue;
    uint8_t payload[8 + GATE_RECORD_SIZE];
    net_put32(payload, c.id);
    net_put32(payload + 4, 1);
    net_put32(payload + 8, static_cast<uint32_t>(slot));
    net_put32(payload + 12, static_cast<uint32_t>(index));
    net_put32(payload + 16, static_cast<uint32_t>(tick));
    server_send_reliable(s, i, SUB_GATES, payload, sizeof payload);
  }
}

// A gate report is taken when it is for the current race and rider, within the gate table and
// the race clock (not before the gate drop, not ahead of the server's clock by more than a
// second). Reported times are trusted otherwise: the server runs no physics of the clients'
// bikes to check them against. The server's list of a rider is meant to be the rider's own list
// as far as it is final, so that the server, the other clients (which get every taken report)
// and the rider's own client classify the race over the same times:
// - the client reports every gate that became final, in order, also the one it left when it
//   skipped the next (a count that rises by two at once); a skipped gate comes with the tick -1;
// - a lower index than the rider's count is a rewind (it went back for a skipped gate): the
//   list is cut after it, as the clients cut theirs;
// - a time earlier than the gate before it is taken as it stands: after going back for a
//   skipped gate, a rider's own list keeps the time of a later gate from its first pass, and
//   that time is what its own client classifies with;
// - from a client that reports its newest gate alone, an index beyond the next one leaves the
//   gates between skipped (-1), the most the server can know of them.
void take_gate(Server& s, int index, ByteCursor& in) {
  ServerClient& c = s.clients[index];
  ServerEntrant& e = s.entrants[c.slot];
  const uint32_t id = cursor_u32(in);
  const int32_t gate = cursor_i32(in);
  const int32_t tick = cursor_i32(in);
  if (!in.ok || id != c.id || !c.racing || c.state != CLIENT_READY) return;
  const int32_t last = s.race.finish_gates > 0 ? s.race.finish_gates : SERVER_GATE_MAX;
  if (gate < 0 || gate >= last || gate >= SERVER_GATE_MAX) {
    logf(s, "Gate report from slot %d refused: index %d\n", c.slot, gate);
    return;
  }
  if (tick != -1 && (tick < s.start_tick || tick > s.tick + TICKS_PER_SECOND)) {
    logf(s, "Gate report from slot %d refused: tick %d\n", c.slot, tick);
    return;
  }
  for (int32_t g = e.gate_count; g < gate; g++) e.gates[g] = -1;
  e.gates[gate] = tick;
  e.gate_count = gate + 1;
  relay_gate(s, c.slot, index, gate, tick);
}

// Upload names: letters, digits, '_' and '.', not starting with '.', as the clients send them.
bool upload_name_ok(const char* name) {
  const size_t n = strlen(name);
  if (n == 0 || n > 64 || name[0] == '.') return false;
  for (size_t i = 0; i < n; i++) {
    const unsigned char ch = static_cast<unsigned char>(name[i]);
    if (!isalnum(ch) && ch != '_' && ch != '.') return false;
  }
  return true;
}

void command_to(Server& s, int index, const char* text) {
  server_send_reliable(s, index, SUB_COMMAND, text, static_cast<int>(strlen(text)));
}

void end_upload(Server& s, ServerClient& c, int index, const char* why) {
  logf(s, "Upload from slot %d refused: %s\n", c.slot, why);
  c.uploading = false;
  c.upload.clear();
  c.upload.shrink_to_fit();
  command_to(s, index, "senddenied");
}

// Uploads land in the upload folder under the name the client gives, never replacing a file;
// each file and the folder's total (as written by this run) are capped, and so is their count.
void take_command(Server& s, int index, const uint8_t* text, int length) {
  ServerClient& c = s.clients[index];
  if (length >= 10 && memcmp(text, "sendpart -", 10) == 0) {
    if (!c.uploading) return;
    const long size = static_cast<long>(c.upload.size()) + (length - 10);
    if (size > s.config.upload_file_max || s.upload_total + size > s.config.upload_total_max) {
      end_upload(s, c, index, "over the size limit");
      return;
    }
    c.upload.append(reinterpret_cast<const char*>(text + 10), static_cast<size_t>(length - 10));
    return;
  }
  char line[SERVER_TEXT_MAX + 1];
  memcpy(line, text, static_cast<size_t>(length));
  line[length] = 0;
  if (strncmp(line, "version", 7) == 0) {
    logf(s, "Client in slot %d: %.300s\n", c.slot, line);
  } else if (strcmp(line, "sendfile") == 0) {
    if (s.config.upload_dir.empty()) {
      end_upload(s, c, index, "uploads are off");
    } else if (s.upload_count >= s.config.upload_count_max) {
      end_upload(s, c, index, "too many files");
    } else {
      c.uploading = true;
      c.upload.clear();
      command_to(s, index, "sendready");
    }
  } else if (strncmp(line, "namefile ", 9) == 0 && c.uploading) {
    const char* name = line + 9;
    if (!upload_name_ok(name)) {
      end_upload(s, c, index, "bad name");
      return;
    }
    const std::string path = s.config.upload_dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wbx");  // never over another file
    if (!f) {
      end_upload(s, c, index, "can't create the file");
      return;
    }
    const bool written = fwrite(c.upload.data(), 1, c.upload.size(), f) == c.upload.size();
    if (fclose(f) != 0 || !written) {
      remove(path.c_str());
      end_upload(s, c, index, "can't write the file");
      return;
    }
    s.upload_total += static_cast<long>(c.upload.size());
    s.upload_count++;
    logf(s, "Client in slot %d uploaded %s (%zu bytes)\n", c.slot, name, c.upload.size());
    c.uploading = false;
    c.upload.clear();
    c.upload.shrink_to_fit();
  }
}

// One reliable sub-message, in sequence.
void take_reliable(Server& s, int index, const uint8_t* message, int length) {
  ServerClient& c = s.clients[index];
  ByteCursor in = byte_cursor(message, static_cast<size_t>(length));
  const uint8_t sub = cursor_u8(in);
  if (!in.ok) return;
  const int rest = static_cast<int>(cursor_left(in));
  const uint8_t* payload = message + 1;
  switch (sub) {
    case SUB_DESCRIPTION: {
      // Taken at once; the others see it at the next restart or race.
      char text[SERVER_TEXT_MAX];
      net_take_text(in, text, sizeof text);
      if (strcmp(text, c.description) != 0) {
        snprintf(c.description, sizeof c.description, "%s", text);
        if (c.racing && !gate_dropped(s)) {
          snprintf(s.entrants[c.slot].description, sizeof s.entrants[c.slot].description, "%s", text);
        }
        roster_changed(s, -1);
      }
      break;
    }
    case SUB_CHAT: {
      // Relayed to the others as "name: text"; the sender already shows its own line.
      char text[SERVER_TEXT_MAX];
      net_take_text(in, text, sizeof text);
      char name[NET_TEXT_FIELD];
      rider_name(c, name, sizeof name);
      char line[NET_RELIABLE_PAYLOAD_MAX + 1];
      const int n = snprintf(line, sizeof line, "%s: %s", name, text);
      logf(s, "Chat: %.400s\n", line);
      for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
        if (i != index && hears(s.clients[i])) {
          server_send_reliable(s, i, SUB_CHAT, line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1);
        }
      }
      break;
    }
    case SUB_GATES:
      take_gate(s, index, in);
      break;
    case SUB_COMMAND:
      take_command(s, index, payload, rest);
      break;
    case SUB_EROSION: {
      // Erosion goes to every joined client, the sender too (online, its own ground changes
      // only through the server), each under its own id.
      const uint32_t id = cursor_u32(in);
      if (!in.ok || id != c.id) return;
      uint8_t relay[NET_RELIABLE_PAYLOAD_MAX];
      int n = rest - 4;
      if (n > NET_RELIABLE_PAYLOAD_MAX - 4) n = NET_RELIABLE_PAYLOAD_MAX - 4;
      memcpy(relay + 4, payload + 4, static_cast<size_t>(n));
      for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
        if (!hears(s.clients[i])) continue;
        net_put32(relay, s.clients[i].id);
        server_send_reliable(s, i, SUB_EROSION, relay, 4 + n);
      }
      break;
    }
    default:
      break;
  }
}

void handle_reliable(Server& s, int index, ByteCursor& in) {
  ServerClient& c = s.clients[index];
  const uint32_t sequence = cursor_u32(in);
  if (!in.ok || cursor_left(in) < 1) return;
  const int length = static_cast<int>(cursor_left(in));
  const uint8_t* message = cursor_take(in, cursor_left(in));
  const ReliableArrival arrival = reliable_arrived(c.reliable, sequence, message, length);
  if (arrival == RELIABLE_TOO_FAR) return;
  send_words(s, c, MSG_ACK, {sequence});
  if (arrival != RELIABLE_NEXT) return;
  take_reliable(s, index, message, length);
  static EarlyMessage early;  // large; one at a time
  while (reliable_take_early(c.reliable, &early)) {
    take_reliable(s, index, early.bytes, early.length);
  }
}

void handle_contact(Server& s, const ServerAddress& from, ByteCursor& in, int index) {
  cursor_skip(in, 12);
  const uint32_t nonce = cursor_u32(in);
  if (!in.ok) return;
  if (index >= 0) {
    // A repeated contact (the hello was lost): the same session again.
    ServerClient& c = s.clients[index];
    if (c.state == CLIENT_GREETED) send_words(s, c, MSG_HELLO, {static_cast<uint32_t>(c.slot), c.session, NET_PROTOCOL_VERSION});
    return;
  }
  // New addresses share one budget, so a flood of forged sources cannot take every session
  // faster than the join timeout frees them.
  if (s.contact_tokens < 1) return;
  s.contact_tokens -= 1;
  if (joined_count(s) >= s.config.max_riders) {
    const uint8_t full = MSG_SERVER_FULL;
    send_to(s, from, &full, 1);
    return;
  }
  // The lowest free slot; clients hold their slot until they leave.
  bool used[SLOT_COUNT] = {};
  int free_index = -1;
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    if (s.clients[i].state != CLIENT_FREE) used[s.clients[i].slot] = true;
    else if (free_index < 0) free_index = i;
  }
  // Robots keep their gate places until the race ends.
  for (int r = 0; r < s.config.robots; r++) {
    if (s.robots[r].active) used[s.robots[r].slot] = true;
  }
  int32_t slot = 0;
  while (used[slot]) slot++;
  ServerClient& c = s.clients[free_index];
  reliable_reset(c.reliable);
  c.state = CLIENT_GREETED;
  c.address = from;
  c.slot = slot;
  c.session = next_random(s);
  c.id = 0;
  c.nonce = nonce;
  c.racing = false;
  c.description[0] = 0;
  c.last_heard = s.now;
  c.tokens = SERVER_BURST;
  c.has_state = false;
  c.state_tick = 0;
  c.round_trip = 0;
  c.restart_votes = 0;
  c.roster_stale = false;
  c.uploading = false;
  c.upload.clear();
  send_words(s, c, MSG_HELLO, {static_cast<uint32_t>(slot), c.session, NET_PROTOCOL_VERSION});
}

void handle_client_info(Server& s, int index, ByteCursor& in) {
  ServerClient& c = s.clients[index];
  const uint32_t proof = cursor_u32(in);
  cursor_skip(in, 4 + 4 + 20);
  if (!in.ok) return;
  if (c.state != CLIENT_GREETED) {
    if (c.state == CLIENT_TRACK) send_track(s, c);  // the track message was lost
    return;
  }
  if (!s.config.password.empty() && proof != net_password_proof(s.config.password.c_str(), c.session)) {
    static const char REFUSAL[] = "\x10Wrong password";
    send(s, c, reinterpret_cast<const uint8_t*>(REFUSAL), sizeof REFUSAL - 1);
    drop_client(s, index, "wrong password");
    return;
  }
  net_take_text(in, c.description, sizeof c.description);
  // A rider who joins before the gate drops races; a later one watches until the next race.
  c.racing = !gate_dropped(s);
  c.id = client_id(s, c);
  c.state = CLIENT_TRACK;
  char name[NET_TEXT_FIELD];
  rider_name(c, name, sizeof name);
  logf(s, "Client in slot %d (%s) joined, %s\n", c.slot, name, c.racing ? "racing" : "watching");
  if (c.racing) {
    enter_race(s, c);
    roster_changed(s, index);
  }
  send_track(s, c);
  command_to(s, index, "version");
}

// False starts are held by the clients themselves; the server only notes them in its log, from
// the relayed states: the first state on a track gives the rider's place, and a state before the
// gate drop whose frame lies as far from it as the clients' own rule allows is a false start.
void watch_start(Server& s, ServerClient& c, bool first, int32_t tick) {
  PackedBikeState packed;
  memcpy(packed.bytes, c.bike_state, sizeof packed.bytes);
  BikePose pose;
  packed_state_unpack(packed, s.race.ranges, &pose);
  if (first) {
    for (int i = 0; i < 3; i++) c.start_position[i] = static_cast<float>(pose.frame_pos[i]);
    c.false_start = false;
    return;
  }
  if (c.false_start || tick - s.start_tick >= 0) return;
  float d2 = 0;
  for (int i = 0; i < 3; i++) {
    const float d = static_cast<float>(pose.frame_pos[i]) - c.start_position[i];
    d2 += d * d;
  }
  if (d2 < FALSE_START_DISTANCE_SQUARED) return;
  c.false_start = true;
  char name[NET_TEXT_FIELD];
  rider_name(c, name, sizeof name);
  logf(s, "False start: slot %d (%s) moved %.1f ft off its place %.2f s before the gate dropped\n", c.slot, name,
       static_cast<double>(sqrtf(d2)), (s.start_tick - tick) * SIM_STEP);
}

void handle_state(Server& s, int index, ByteCursor& in) {
  ServerClient& c = s.clients[index];
  const uint32_t newest = cursor_u32(in);
  const int32_t local = cursor_i32(in);
  const uint8_t* state = cursor_take(in, SERVER_PACKED_STATE);
  if (!state || c.state != CLIENT_READY || !c.racing) return;
  // Only newer states: a reordered or replayed one is dropped. The relayed record carries the
  // sender's own tick, which it took from the server's clock, so every client files it at the
  // tick the state belongs to.
  if (c.has_state && local - c.state_tick <= 0) return;
  const bool first = !c.has_state;
  c.has_state = true;
  c.state_tick = local;
  memcpy(c.bike_state, state, SERVER_PACKED_STATE);
  // Round trip: how far behind the server's clock the newest tick the client has heard is,
  // clamped to what the record's 16 bits hold.
  int32_t trip = s.tick - static_cast<int32_t>(newest);
  c.round_trip = trip < 0 ? 0 : trip > 65535 ? 65535 : trip;
  watch_start(s, c, first, local);
}

}  // namespace

void server_init(Server& s, const ServerConfig& config, const ServerHooks& hooks, uint64_t seed) {
  s.config = config;
  if (s.config.max_riders > SERVER_CLIENT_MAX) s.config.max_riders = SERVER_CLIENT_MAX;
  if (s.config.max_riders < 1) s.config.max_riders = 1;
  if (s.config.robots > SERVER_ROBOT_MAX) s.config.robots = SERVER_ROBOT_MAX;
  if (s.config.robots > SERVER_CLIENT_MAX - s.config.max_riders) s.config.robots = SERVER_CLIENT_MAX - s.config.max_riders;
  if (s.config.robots < 0) s.config.robots = 0;
  for (ServerRobot& r : s.robots) r.active = false;
  s.hooks = hooks;
  s.generation = 1;
  s.tick = 1;
  s.race_begin = 1;
  s.start_tick = 1 + SERVER_GATE_DELAY;
  s.end_tick = s.start_tick;
  s.closing = false;
  s.race_over = false;
  s.contact_tokens = SERVER_CONTACT_RATE;
  s.now = 0;
  s.random_state = static_cast<uint32_t>(seed ^ (seed >> 32)) | 1u;
  s.upload_total = 0;
  s.upload_count = 0;
  for (ServerClient& c : s.clients) {
    c.state = CLIENT_FREE;
    c.racing = false;
    reliable_reset(c.reliable);
    c.upload.clear();
  }
}

void server_begin_race(Server& s, const ServerRace& race) {
  s.race = race;
  s.generation++;
  s.race_begin = s.tick;
  s.start_tick = s.tick + SERVER_GATE_DELAY;
  // The latest end: the race time, or an allowance per lap, and one more lap's allowance for
  // the riders behind the winner.
  s.end_tick = s.start_tick + race.race_time + (race.laps + 1) * SERVER_LAP_ALLOWANCE;
  s.race_over = false;
  s.closing = false;
  for (ServerEntrant& e : s.entrants) e.racing = false;
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    ServerClient& c = s.clients[i];
    c.has_state = false;
    c.restart_votes = 0;
    c.roster_stale = false;
    if (c.state == CLIENT_FREE || c.state == CLIENT_GREETED) continue;
    c.racing = true;
    enter_race(s, c);
    if (c.state == CLIENT_TRACK) {
      c.id = client_id(s, c);
      send_track(s, c);
    } else {
      send_restart(s, c);
    }
  }
  // Robots take the lowest gate places no client holds; each enters the race once its bike
  // is on the gate and described.
  bool used[SERVER_CLIENT_MAX] = {};
  for (const ServerClient& c : s.clients) {
    if (c.state != CLIENT_FREE) used[c.slot] = true;
  }
  int32_t slot = 0;
  for (int r = 0; r < s.config.robots; r++) {
    while (used[slot]) slot++;
    ServerRobot& robot = s.robots[r];
    robot.active = true;
    robot.slot = slot++;
    robot.description[0] = 0;
    robot.has_state = false;
  }
  logf(s, "Race on %s: %d laps, %d minutes, finished at %d gates, %d robots\n", race.track.c_str(), race.laps,
       race.race_time / (60 * TICKS_PER_SECOND), race.finish_gates, s.config.robots);
}

void server_datagram(Server& s, const ServerAddress& from, const uint8_t* data, int length, double now) {
  s.now = now;
  if (!data || length < 1) return;
  if (length > NET_RECEIVE_MAX) length = NET_RECEIVE_MAX;  // as the clients read theirs
  ByteCursor in = byte_cursor(data, static_cast<size_t>(length));
  const uint8_t type = cursor_u8(in);
  int index = find_client(s, from);
  if (type == MSG_CONTACT) {
    if (length < CONTACT_MESSAGE_SIZE) return;
    handle_contact(s, from, in, index);
    return;
  }
  if (index < 0) return;  // nothing but a contact from an unknown address
  ServerClient& c = s.clients[index];
  if (c.tokens < 1) return;  // over its rate: dropped without an answer
  c.tokens -= 1;
  // Every client message names the slot and session the server gave this address.
  const int32_t slot = cursor_i32(in);
  const uint32_t session = cursor_u32(in);
  if (!in.ok || slot != c.slot || session != c.session) return;
  c.last_heard = now;
  switch (type) {
    case MSG_CLIENT_INFO:
      handle_client_info(s, index, in);
      return;
    case MSG_LEAVE: {
      const uint8_t bye = MSG_LEAVE;
      send(s, c, &bye, 1);
      drop_client(s, index, "left");
      return;
    }
    case MSG_RELIABLE:
      handle_reliable(s, index, in);
      return;
    case MSG_ACK: {
      const uint32_t sequence = cursor_u32(in);
      if (in.ok) reliable_acknowledged(c.reliable, sequence);
      return;
    }
    case MSG_RESTART_REQUEST: {
      // A race ends early when most of its riders ask; the request is one vote per rider.
      if (c.state != CLIENT_READY || !c.racing || c.restart_votes) return;
      c.restart_votes = 1;
      int votes = 0, riders = 0;
      for (const ServerClient& o : s.clients) {
        if (o.state == CLIENT_FREE || !o.racing) continue;
        riders++;
        votes += o.restart_votes;
      }
      logf(s, "Slot %d asks for a restart (%d of %d)\n", c.slot, votes, riders);
      if (2 * votes > riders) s.race_over = true;
      return;
    }
    default:
      break;
  }
  // The rest carry the client id of the current track.
  const uint32_t id = cursor_u32(in);
  if (!in.ok) return;
  if (id != c.id) {
    // A client still on the old id has missed its restart: send it again.
    if (c.state == CLIENT_RESTARTING && (type == MSG_STATE || type == MSG_READY)) {
      send_words(s, c, MSG_RESTART, {c.id});
    }
    return;
  }
  switch (type) {
    case MSG_TRACK_ACK:
      if (c.state == CLIENT_TRACK) send_riders_or_start(s, index, SLOT_COUNT);
      break;
    case MSG_BIKE_ACK: {
      const int32_t last = cursor_i32(in);
      if (in.ok && c.state == CLIENT_TRACK && last >= 0 && last <= SLOT_COUNT) {
        send_riders_or_start(s, index, last);
      }
      break;
    }
    case MSG_READY:
      if (c.state == CLIENT_TRACK) {
        // Ready on this track: the operator's commands, which the client keeps per track.
        c.state = CLIENT_READY;
        for (const std::string& command : s.config.commands) server_command(s, index, command.c_str());
      }
      if (c.state != CLIENT_READY) break;
      send_words(s, c, MSG_CLOCK, {c.id, static_cast<uint32_t>(s.tick), 0});
      if (c.roster_stale) {
        c.roster_stale = false;
        s.generation++;
        send_restart(s, c);
      }
      break;
    case MSG_STATE:
      handle_state(s, index, in);
      break;
    case MSG_RESTART:
      if (c.state == CLIENT_RESTARTING || c.state == CLIENT_TRACK) {
        c.state = CLIENT_TRACK;
        c.has_state = false;
        send_track(s, c);
      }
      break;
    default:
      break;
  }
}

namespace {

void send_states(Server& s, ServerClient& c) {
  uint8_t m[17 + SERVER_STATE_RECORDS_MAX * STATE_RECORD_SIZE];
  m[0] = MSG_STATE;
  net_put32(m + 1, c.id);
  net_put32(m + 5, static_cast<uint32_t>(s.tick));
  net_put32(m + 9, c.has_state ? static_cast<uint32_t>(c.state_tick) : 0u);
  int count = 0;
  bool sent = false;
  auto record = [&](int32_t slot, int32_t round_trip, int32_t tick, const uint8_t* state) {
    uint8_t* r = m + 17 + count * STATE_RECORD_SIZE;
    r[0] = static_cast<uint8_t>(slot);
    r[1] = static_cast<uint8_t>(slot >> 8);
    r[2] = static_cast<uint8_t>(round_trip);
    r[3] = static_cast<uint8_t>(round_trip >> 8);
    net_put32(r + 4, static_cast<uint32_t>(tick));
    memcpy(r + 8, state, SERVER_PACKED_STATE);
    count++;
  };
  // Clients first, then robots (whose round trip is none), in datagrams of at most the records
  // a client reads.
  const int sources = SERVER_CLIENT_MAX + s.config.robots;
  for (int i = 0; i <= sources; i++) {
    const bool last = i == sources;
    if (!last && i < SERVER_CLIENT_MAX) {
      const ServerClient& o = s.clients[i];
      if (&o == &c || o.state != CLIENT_READY || !o.racing || !o.has_state) continue;
      record(o.slot, o.round_trip, o.state_tick, o.bike_state);
    } else if (!last) {
      const ServerRobot& o = s.robots[i - SERVER_CLIENT_MAX];
      if (!robot_rides(o) || !o.has_state) continue;
      record(o.slot, 0, o.state_tick, o.bike_state);
    }
    if (count == SERVER_STATE_RECORDS_MAX || (last && (count > 0 || !sent))) {
      net_put32(m + 13, static_cast<uint32_t>(count));
      send(s, c, m, 17 + count * STATE_RECORD_SIZE);
      sent = true;
      count = 0;
    }
  }
}

bool all_finished(const Server& s) {
  if (s.race.finish_gates <= 0 || s.race.race_time > 0) return false;
  int riders = 0;
  for (const ServerClient& c : s.clients) {
    if (c.state == CLIENT_FREE || !c.racing) continue;
    riders++;
    if (s.entrants[c.slot].gate_count < s.race.finish_gates) return false;
  }
  for (int r = 0; r < s.config.robots; r++) {
    if (robot_rides(s.robots[r]) && s.entrants[s.robots[r].slot].gate_count < s.race.finish_gates) return false;
  }
  return riders > 0;
}

// The first finish of a laps race closes it: the others have half again the winner's average
// lap to end the lap they are on, which the race rules make their last. A rider stuck on the
// course then keeps the race open no longer than that.
void close_after_first_finish(Server& s) {
  if (s.closing || s.race.finish_gates <= 0 || s.race.race_time > 0 || s.race.laps < 1) return;
  const int32_t last = s.race.finish_gates - 1;
  int32_t first = -1;
  for (const ServerEntrant& e : s.entrants) {
    if (e.racing && e.gate_count > last && e.gates[last] >= 0 && (first < 0 || e.gates[last] < first)) {
      first = e.gates[last];
    }
  }
  if (first < 0) return;
  s.closing = true;
  const int32_t lap = (first - s.start_tick) / s.race.laps;
  if (first + lap + lap / 2 < s.end_tick) s.end_tick = first + lap + lap / 2;
  logf(s, "First finish at %.2f s: the race closes at %.2f s at the latest\n", (first - s.start_tick) * SIM_STEP,
       (s.end_tick - s.start_tick) * SIM_STEP);
}

}  // namespace

bool server_step(Server& s, double now) {
  const double elapsed = now - s.now;
  s.now = now;
  s.tick++;
  s.contact_tokens += SERVER_CONTACT_RATE * (elapsed > 0 ? elapsed : 0);
  if (s.contact_tokens > SERVER_CONTACT_RATE) s.contact_tokens = SERVER_CONTACT_RATE;
  // With nobody racing before the gate drops, the race waits: the gate drops a gate delay after
  // the first rider joined.
  bool anyone = false;
  for (const ServerClient& c : s.clients) anyone |= c.state != CLIENT_FREE && c.racing;
  if (!anyone && !gate_dropped(s)) {
    s.start_tick = s.tick + SERVER_GATE_DELAY;
    s.end_tick = s.start_tick + s.race.race_time + (s.race.laps + 1) * SERVER_LAP_ALLOWANCE;
  }
  for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
    ServerClient& c = s.clients[i];
    if (c.state == CLIENT_FREE) continue;
    c.tokens += SERVER_RATE * (elapsed > 0 ? elapsed : 0);
    if (c.tokens > SERVER_BURST) c.tokens = SERVER_BURST;
    const double limit = c.state == CLIENT_GREETED ? SERVER_JOIN_TIMEOUT : SERVER_TIMEOUT;
    if (now - c.last_heard > limit) {
      drop_client(s, i, "timed out");
      continue;
    }
    if (c.reliable.outgoing.size() > SERVER_OUTGOING_MAX) {
      const uint8_t bye = MSG_LEAVE;
      send(s, c, &bye, 1);
      drop_client(s, i, "not acknowledging");
      continue;
    }
    if (const ReliableMessage* m = reliable_due(c.reliable, now)) send(s, c, m->bytes, m->length);
    if (c.state == CLIENT_READY && s.tick % SERVER_STATE_INTERVAL == 0) send_states(s, c);
  }
  close_after_first_finish(s);
  if (gate_dropped(s) && (s.tick >= s.end_tick || all_finished(s))) s.race_over = true;
  if (gate_dropped(s) && !anyone) s.race_over = true;
  return s.race_over;
}

void server_send_reliable(Server& s, int index, uint8_t sub_type, const void* payload, int length) {
  if (index < 0) {
    for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
      if (hears(s.clients[i])) server_send_reliable(s, i, sub_type, payload, length);
    }
    return;
  }
  reliable_queue(s.clients[index].reliable, RELIABLE_PREFIX, sizeof RELIABLE_PREFIX, sub_type, payload, length);
}

void server_command(Server& s, int index, const char* text) {
  if (index < 0) {
    for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
      if (hears(s.clients[i])) server_command(s, i, text);
    }
    return;
  }
  int amount = 0;
  char line[NET_RELIABLE_PAYLOAD_MAX];
  if (sscanf(text, " erode %d", &amount) == 1) {
    snprintf(line, sizeof line, "erode %u %d", s.clients[index].id, amount);
    text = line;
  }
  command_to(s, index, text);
}

int server_client_count(const Server& s) { return joined_count(s); }

void server_robot_describe(Server& s, int robot, const char* description) {
  ServerRobot& r = s.robots[robot];
  if (!r.active) return;
  snprintf(r.description, sizeof r.description, "%s", description);
  ServerEntrant& e = s.entrants[r.slot];
  e.racing = true;
  memcpy(e.description, r.description, sizeof e.description);
  e.gate_count = 0;
}

void server_robot_state(Server& s, int robot, int32_t tick, const uint8_t state[SERVER_PACKED_STATE]) {
  ServerRobot& r = s.robots[robot];
  r.has_state = true;
  r.state_tick = tick;
  memcpy(r.bike_state, state, SERVER_PACKED_STATE);
}

void server_robot_gate(Server& s, int robot, int32_t gate, int32_t tick) {
  const ServerRobot& r = s.robots[robot];
  ServerEntrant& e = s.entrants[r.slot];
  if (!robot_rides(r) || gate < 0 || gate >= SERVER_GATE_MAX) return;
  e.gates[gate] = tick;
  e.gate_count = gate + 1;
  relay_gate(s, r.slot, -1, gate, tick);
}

bool server_race_running(const Server& s) {
  if (gate_dropped(s)) return true;
  for (const ServerClient& c : s.clients) {
    if (c.state != CLIENT_FREE && c.racing) return true;
  }
  return false;
}
