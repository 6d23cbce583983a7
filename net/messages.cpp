// The game messages: what the client sends in each state and what it does with every game
// message and reliable sub-message the connection hands on, including the server's command texts.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "net/net.h"
#include "net/net_internal.h"
#include "platform/vant.h"
#include "race/race.h"

namespace {

// The program integrity value sent with the version answer: a fixed value.
const uint8_t PROGRAM_INTEGRITY[32] = {};

// The header area is zeroed first, so bytes not written between its fields are sent as zero. The
// password proof is 0 without a password, and the player description fills the space after the
// header.
void send_client_info(NetClient& c) {
  uint8_t m[CLIENT_INFO_MAX];
  memset(m, 0, CLIENT_INFO_HEADER);
  net_message_header(c, m, MSG_CLIENT_INFO);
  net_put32(m + 9, c.password[0] ? net_password_proof(c.password, c.session_id) : 0);
  net_put32(m + 17, c.nonce);
  const int n = net_description_text(c.player, reinterpret_cast<char*>(m + CLIENT_INFO_HEADER),
                                     CLIENT_INFO_MAX - CLIENT_INFO_HEADER);
  net_send_raw(c, m, CLIENT_INFO_HEADER + n);
}

// The message is 13 bytes: the header, then the client id at offset 9.
void send_with_id(NetClient& c, uint8_t type) {
  uint8_t m[13];
  net_message_header(c, m, type);
  net_put32(m + 9, c.client_id);
  net_send_raw(c, m, sizeof m);
}

// Gate reports, description updates and the state message of the connected state.
void send_connected(NetClient& c) {
  PackedBikeState state;
  int32_t gates = 0;
  // There is no bike without a valid slot and an own_bike hook that fills both the state and the
  // gate count.
  const bool has_bike = c.client_slot < SLOT_COUNT && c.hooks.own_bike &&
                        c.hooks.own_bike(c, c.client_slot, &state, &gates);
  if (has_bike && gates != c.last_gate_count_sent) {
    // Every gate that became final since the last report, in order. A skipped checkpoint
    // raises the count by two at once, and the gate the rider left is final then: reporting
    // the newest alone would leave its time with no one but this client. Going back reports
    // the gate before the one returned to, which cuts the list where the rider is again.
    const int32_t first = gates > c.last_gate_count_sent ? c.last_gate_count_sent : gates - 1;
    c.last_gate_count_sent = gates;
    for (int32_t index = first < 0 ? 0 : first; index < gates; index++) {
      uint8_t report[12];
      net_put32(report, c.client_id);
      net_put32(report + 4, static_cast<uint32_t>(index));
      // Each report is 12 bytes: the client id, the gate index and that gate's tick, which is 0
      // without the hook.
      net_put32(report + 8, static_cast<uint32_t>(c.hooks.own_gate_tick ? c.hooks.own_gate_tick(c, index) : 0));
      net_send_reliable(c, SUB_GATES, report, sizeof report);
    }
  }
  // A changed description waits while description_held returns true, and goes out on the first
  // call after that.
  if (c.info_changed && !(c.hooks.description_held && c.hooks.description_held(c))) {
    char text[NET_RELIABLE_PAYLOAD_MAX];
    const int n = net_description_text(c.player, text, NET_RELIABLE_PAYLOAD_MAX - 1);
    text[n] = 0;
    // The length includes the terminating zero, and the text is cut short to leave room for it.
    net_send_reliable(c, SUB_DESCRIPTION, text, n + 1);
    c.info_changed = false;
  }
  const int32_t tick = c.hooks.sim_tick ? *c.hooks.sim_tick : 0;
  // State messages go out on every fourth simulation tick, and only with both a race slot and a
  // bike.
  if (c.race_slot >= SLOT_COUNT || !has_bike || tick % 4 != 0) return;
  uint8_t m[STATE_MESSAGE_SIZE];
  net_message_header(c, m, MSG_STATE);
  net_put32(m + 9, c.client_id);
  net_put32(m + 13, static_cast<uint32_t>(c.newest_server_tick));
  net_put32(m + 17, static_cast<uint32_t>(tick));
  memcpy(m + 21, state.bytes, PACKED_STATE_SIZE);
  net_send_raw(c, m, sizeof m);
}

}  // namespace

void net_send_periodic(NetClient& c) {
  uint8_t m[CONTACT_MESSAGE_SIZE];
  switch (c.state) {
    case NET_CONTACTING:
      vant_log("Contacting server\n");
      // The contact message is all zero apart from the password flag in byte 1, the value 33 at
      // offset 9 and the nonce at offset 13.
      memset(m, 0, sizeof m);
      m[1] = c.password[0] ? 1 : 0;
      net_put32(m + 9, 33);
      net_put32(m + 13, c.nonce);
      net_send_raw(c, m, CONTACT_MESSAGE_SIZE);
      break;
    case NET_SENDING_INFO:
      vant_log("Sending client info\n");
      send_client_info(c);
      break;
    case NET_ACK_TRACK:
      vant_log("Sending track acknowledgment\n");
      send_with_id(c, MSG_TRACK_ACK);
      break;
    case NET_ACK_BIKES:
      // This names the last rider slot taken, or SLOT_COUNT before any.
      vant_log("Sending bike acknowledgment %d\n", c.last_bike_index);
      net_message_header(c, m, MSG_BIKE_ACK);
      net_put32(m + 9, c.client_id);
      net_put32(m + 13, static_cast<uint32_t>(c.last_bike_index));
      net_send_raw(c, m, 17);
      break;
    case NET_READY:
      send_with_id(c, MSG_READY);
      break;
    case NET_CONNECTED:
      send_connected(c);
      break;
    case NET_RESTARTING:
      vant_log("Sending restart\n");
      send_with_id(c, MSG_RESTART);
      break;
    case NET_LEAVING:
      vant_log("Disconnecting\n");
      net_message_header(c, m, MSG_LEAVE);
      net_send_raw(c, m, CLIENT_HEADER_SIZE);
      break;
    default:
      break;
  }
}

namespace {

bool has_slot(const NetClient& c) { return c.client_slot < SLOT_COUNT; }

void handle_hello(NetClient& c, ByteCursor& in) {
  const uint32_t slot = cursor_u32(in);
  const uint32_t session = cursor_u32(in);
  const uint32_t version = cursor_u32(in);
  // A hello counts only while contacting, so a repeated one changes nothing.
  if (!in.ok || c.state != NET_CONTACTING) return;
  c.client_slot = static_cast<int32_t>(slot);
  // A slot outside 0..SLOT_COUNT becomes SLOT_COUNT. Every handler that tests has_slot then
  // ignores the server's later messages.
  if (c.client_slot < 0 || c.client_slot > SLOT_COUNT) c.client_slot = SLOT_COUNT;
  c.session_id = session;
  if (version != NET_PROTOCOL_VERSION) {
    console_print("Server version does not match client version\n");
    net_enter_state(c, NET_LEAVING);
  } else {
    net_enter_state(c, NET_SENDING_INFO);
  }
}

void handle_track(NetClient& c, ByteCursor& in) {
  const uint32_t id = cursor_u32(in);
  const int32_t race_time = cursor_i32(in);
  const int32_t laps = cursor_i32(in);
  const int32_t start_tick = cursor_i32(in);
  const uint8_t* digest = cursor_take(in, sizeof c.track_digest);
  if (!in.ok || !has_slot(c)) return;
  // The track is accepted after the client info or during a restart. Once an id is set, a track
  // with a different id is ignored.
  if (c.state != NET_SENDING_INFO && c.state != NET_RESTARTING) return;
  if (c.client_id != 0 && c.client_id != id) return;
  c.client_id = id;
  c.race_time = race_time;
  c.laps = laps;
  c.race_start_tick = start_tick;
  memcpy(c.track_digest, digest, sizeof c.track_digest);
  char name[160];
  net_take_text(in, name, sizeof name);
  if (!c.hooks.find_track || !c.hooks.find_track(c, name)) {
    console_printf("Can't find track '%.150s'\n", name);
    net_enter_state(c, NET_LEAVING);
    return;
  }
  snprintf(c.track_name, sizeof c.track_name, "%s", name);
  // A new track clears every per-slot record, the histories and the tick clock. last_bike_index
  // goes back to SLOT_COUNT so that rider slot 0 can be taken again.
  memset(c.has_rider, 0, sizeof c.has_rider);
  memset(c.lineup_request, 0, sizeof c.lineup_request);
  memset(c.slot_tick, 0, sizeof c.slot_tick);
  memset(c.slot_round_trip, 0, sizeof c.slot_round_trip);
  if (c.hooks.clear_histories) c.hooks.clear_histories(c);
  c.race_slot = SLOT_COUNT;
  c.last_bike_index = SLOT_COUNT;
  c.newest_server_tick = 0;
  c.server_tick_estimate = 0;
  c.last_gate_count_sent = 0;
  c.erode_amount = -1;
  net_enter_state(c, NET_ACK_TRACK);
}

// Reads the id that opens most server messages: true when it is there and this client's.
bool for_this_client(const NetClient& c, ByteCursor& in) {
  const uint32_t id = cursor_u32(in);
  return in.ok && id == c.client_id;
}

void handle_rider(NetClient& c, ByteCursor& in) {
  if (!for_this_client(c, in)) return;
  const uint32_t slot = cursor_u32(in);
  if (!in.ok || !has_slot(c)) return;
  if (c.state != NET_ACK_TRACK && c.state != NET_ACK_BIKES) return;
  if (slot >= SLOT_COUNT) return;
  // Riders are taken only in rising slot order: after slot 2, another 2 or a 1 is ignored, but a 5
  // is taken.
  if (c.last_bike_index != SLOT_COUNT && static_cast<uint32_t>(c.last_bike_index) >= slot) return;
  char text[NET_RECEIVE_MAX + 1];
  net_take_text(in, text, sizeof text);
  net_description_parse(text, &c.riders[slot]);
  c.has_rider[slot] = true;
  c.lineup_request[slot] = LINEUP_SERVER;
  c.last_bike_index = static_cast<int32_t>(slot);
  // Re-entering this state at once acknowledges the slot just taken.
  net_enter_state(c, NET_ACK_BIKES);
}

void handle_start(NetClient& c, ByteCursor& in) {
  if (!for_this_client(c, in)) return;
  const uint32_t race_slot = cursor_u32(in);
  if (!in.ok || !has_slot(c)) return;
  if (c.state != NET_ACK_TRACK && c.state != NET_ACK_BIKES) return;
  char text[NET_RECEIVE_MAX + 1];
  net_take_text(in, text, sizeof text);
  // The start message carries this client's own description, which goes into its own slot.
  net_description_parse(text, &c.riders[c.client_slot]);
  c.has_rider[c.client_slot] = true;
  c.lineup_request[c.client_slot] = LINEUP_PLAYER;
  // A race slot out of range leaves none, so send_connected sends no state messages.
  c.race_slot = race_slot < SLOT_COUNT ? static_cast<int32_t>(race_slot) : SLOT_COUNT;
  if (c.hooks.start_session) c.hooks.start_session(c);
  // Ready is entered before the digest check, so a ready message goes out even when the check then
  // leaves.
  net_enter_state(c, NET_READY);
  uint8_t digest[20];
  // The check only runs when the hook can supply the loaded track's digest.
  if (c.hooks.loaded_track_digest && c.hooks.loaded_track_digest(c, digest) &&
      memcmp(digest, c.track_digest, 20) != 0) {
    console_printf("Client track modified - does not match server's track (%.100s)\n",
                   c.track_name);
    net_enter_state(c, NET_LEAVING);
  }
}

// The clock part of clock and states messages: the server tick and the echo of a local tick.
void take_clock(NetClient& c, int32_t server_tick, uint32_t echo) {
  int32_t* sim_tick = c.hooks.sim_tick;
  // An echo of 0 carries no round trip. With the local tick at 1000 and an echo of 990, the round
  // trip is 10 ticks.
  if (echo != 0 && sim_tick) {
    // Ticks wrap like the 32-bit counters they are; a hostile echo must not overflow.
    c.own_round_trip = static_cast<int32_t>(static_cast<uint32_t>(*sim_tick) - echo);
  }
  // The first clock sets the local simulation tick to the server's.
  if (c.newest_server_tick == 0 && sim_tick) *sim_tick = server_tick;
  // The newest server tick only rises, so a late or reordered clock leaves it unchanged.
  if (server_tick > c.newest_server_tick) {
    c.newest_server_tick = server_tick;
    c.server_tick_estimate = server_tick;
  }
  if (c.state == NET_READY) {
    char text[64];
    race_length_text(text, sizeof text);
    console_print(text);
    // The state is set directly rather than through net_enter_state, so no extra message is sent
    // on connecting.
    c.state = NET_CONNECTED;
  }
}

// The records of a states message; false, with "State packet too small" shown, when the
// message ends before its count or inside a record.
bool take_states(NetClient& c, ByteCursor& in) {
  // Each record holds a 16-bit slot, a 16-bit round trip, a 32-bit tick and the packed bike state.
  const uint32_t count = cursor_u32(in);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* bytes = cursor_take(in, STATE_RECORD_SIZE);
    // A short record stops the loop and leaves the cursor failed, which the check below reports.
    if (!bytes) break;
    ByteCursor record = byte_cursor(bytes, STATE_RECORD_SIZE);
    const int slot = cursor_u16(record);
    const int round_trip = cursor_u16(record);
    const int32_t tick = cursor_i32(record);
    PackedBikeState state;
    cursor_bytes(record, state.bytes, PACKED_STATE_SIZE);
    if (slot >= SLOT_COUNT || !c.hooks.slot_accepts_states ||
        !c.hooks.slot_accepts_states(c, slot)) {
      continue;
    }
    // Only a newer tick per slot is kept; repeats and reordered states are dropped.
    if (tick <= c.slot_tick[slot]) continue;
    c.slot_tick[slot] = tick;
    c.slot_round_trip[slot] = round_trip;
    if (c.hooks.add_state) c.hooks.add_state(c, slot, state, tick);
  }
  if (!in.ok) console_print("State packet too small");
  return in.ok;
}

void handle_clock_or_states(NetClient& c, uint8_t type, ByteCursor& in) {
  if (!for_this_client(c, in)) return;
  const int32_t server_tick = cursor_i32(in);
  const uint32_t echo = cursor_u32(in);
  if (!in.ok || !has_slot(c)) return;
  if (c.state != NET_READY && c.state != NET_CONNECTED) return;
  // States are taken before the clock, so a states message that fails leaves the clock unchanged
  // too.
  if (type == MSG_STATE && !take_states(c, in)) return;
  take_clock(c, server_tick, echo);
}

void handle_restart(NetClient& c, ByteCursor& in) {
  // The id here is a new one, not this client's current id. Only a larger id starts a restart, and
  // the next track must then carry that id.
  const uint32_t id = cursor_u32(in);
  if (!in.ok || !has_slot(c)) return;
  if (c.state != NET_READY && c.state != NET_CONNECTED) return;
  if (id > c.client_id) {
    c.client_id = id;
    net_enter_state(c, NET_RESTARTING);
  }
}

void handle_gates(NetClient& c, ByteCursor& in) {
  if (!for_this_client(c, in)) return;
  const uint32_t count = cursor_u32(in);
  if (!in.ok) return;
  // Records run while the message holds them, whatever the count promises.
  for (uint32_t i = 0; i < count && cursor_left(in) >= GATE_RECORD_SIZE; i++) {
    const uint32_t slot = cursor_u32(in);
    const int32_t index = cursor_i32(in);
    const int32_t tick = cursor_i32(in);
    // This client's own gates are skipped, as are slots that do not accept states.
    if (slot >= SLOT_COUNT || static_cast<int32_t>(slot) == c.client_slot) continue;
    if (!c.hooks.slot_accepts_states || !c.hooks.slot_accepts_states(c, static_cast<int>(slot))) {
      continue;
    }
    if (index < 0) continue;
    if (c.hooks.gate_time) c.hooks.gate_time(c, static_cast<int>(slot), index, tick);
  }
  // The race order is updated even when no record was used.
  if (c.hooks.race_order_update) c.hooks.race_order_update(c);
}

void handle_erosion(NetClient& c, ByteCursor& in) {
  // The id leads the data, which goes on whole.
  const int length = static_cast<int>(cursor_left(in));
  const uint8_t* data = cursor_take(in, static_cast<size_t>(length));
  // Data shorter than the id is dropped. The last argument tells the hook whether the data is for
  // this client.
  if (length >= 4 && c.hooks.erosion) c.hooks.erosion(c, data, length, le32(data) == c.client_id);
}

}  // namespace

void net_handle_message(NetClient& c, uint8_t type, ByteCursor& in) {
  switch (type) {
    case MSG_SERVER_FULL:
      console_print("Server is full\n");
      break;
    case MSG_HELLO:
      handle_hello(c, in);
      break;
    case MSG_TRACK:
      handle_track(c, in);
      break;
    case MSG_RIDER:
      handle_rider(c, in);
      break;
    case MSG_START:
      handle_start(c, in);
      break;
    case MSG_CLOCK:
    case MSG_STATE:
      handle_clock_or_states(c, type, in);
      break;
    case MSG_RESTART:
      handle_restart(c, in);
      break;
    case MSG_REFUSAL: {
      char text[NET_RECEIVE_MAX + 1];
      net_take_text(in, text, sizeof text);
      console_print(text);
      net_enter_state(c, NET_LEAVING);
      break;
    }
    default:
      break;
  }
}

void net_handle_sub_message(NetClient& c, uint8_t type, ByteCursor& in) {
  char text[NET_RECEIVE_MAX + 1];
  switch (type) {
    case SUB_CHAT:
      net_take_text(in, text, sizeof text);
      console_print(text);
      // The chat text also goes to demo_text, with 2 as its first argument.
      if (c.hooks.demo_text) c.hooks.demo_text(c, 2, text);
      break;
    case SUB_GATES:
      handle_gates(c, in);
      break;
    case SUB_EROSION:
      handle_erosion(c, in);
      break;
    case SUB_COMMAND:
      net_take_text(in, text, sizeof text);
      net_handle_command(c, text);
      break;
    default:
      break;
  }
}

namespace {

// The keyword after optional white space, followed by white space or the end; returns the
// rest of the text, or null when the text does not hold the keyword.
const char* keyword(const char* text, const char* word) {
  while (isspace(static_cast<unsigned char>(*text))) text++;
  // For example, keyword("  erode 5 7", "erode") returns " 5 7", while "eroder 5" gives null.
  const size_t n = strlen(word);
  if (strncmp(text, word, n) != 0) return nullptr;
  const char after = text[n];
  if (after != 0 && !isspace(static_cast<unsigned char>(after))) return nullptr;
  return text + n;
}

bool only_space(const char* p) {
  while (isspace(static_cast<unsigned char>(*p))) p++;
  return *p == 0;
}

// The expected text is " id amount": two decimal integers separated by white space, with only
// white space after. " 7 -3" on client 7 sets -3, and any other id is ignored once the format has
// passed.
void handle_erode(NetClient& c, const char* rest) {
  char* end = nullptr;
  errno = 0;
  const long id = strtol(rest, &end, 10);
  bool ok = end != rest && errno == 0;
  const char* p = end;
  long amount = 0;
  if (ok) {
    amount = strtol(p, &end, 10);
    ok = end != p && errno == 0 && isspace(static_cast<unsigned char>(*p)) && only_space(end) &&
         amount >= INT32_MIN && amount <= INT32_MAX;
  }
  if (!ok) {
    console_print("Malformed erode command received");
    return;
  }
  if (static_cast<uint32_t>(id) != c.client_id) return;
  const int32_t value = static_cast<int32_t>(amount);
  const bool unset = c.erode_amount == -1;
  c.erode_amount = value;
  // The first value, when it is 0, is only stored; neither the demo nor the erode hook sees it.
  if (unset && value == 0) return;
  char record[32];
  snprintf(record, sizeof record, "erode %d", value);
  if (c.hooks.demo_text) c.hooks.demo_text(c, 3, record);
  // The hook gets the amount and whether it is positive.
  if (c.hooks.erode_amount) c.hooks.erode_amount(c, value, value > 0);
}

void answer_version(NetClient& c) {
  char text[NET_RELIABLE_PAYLOAD_MAX + 1];
  const bool gravity = c.hooks.gravity_changed && c.hooks.gravity_changed(c);
  char integrity[65];
  // Each integrity byte becomes two hex digits, 64 in all plus the terminator.
  for (int i = 0; i < 32; i++) snprintf(integrity + 2 * i, 3, "%02x", PROGRAM_INTEGRITY[i]);
  // The fields are the gravity flag, the integrity digits, a fixed build text, then the renderer
  // and GL version texts, which are empty when their hooks are unset.
  const int n = snprintf(text, sizeof text, "version %x %s %s %s %s", gravity ? 1 : 0, integrity,
                         "2018-07-28-1418 snapshot",
                         c.hooks.gl_renderer ? c.hooks.gl_renderer : "",
                         c.hooks.gl_version ? c.hooks.gl_version : "");
  // snprintf returns the full would-be length, so the length is clamped to what a reliable payload
  // can carry.
  const int length = n < NET_RELIABLE_PAYLOAD_MAX ? n : NET_RELIABLE_PAYLOAD_MAX;
  net_send_reliable(c, SUB_COMMAND, text, length);
}

}  // namespace

// Each value is clamped to 0..NET_KNOCKOUT_MAX. "100 -5" gives 100, 0 and then 0 for every later
// entry, and "100 200" gives 100, 200, 200 and so on. An empty text gives all zeros.
void net_parse_knockout(const char* text, int32_t out[NET_KNOCKOUT_COUNT]) {
  int32_t previous = 0;
  const char* p = text;
  for (int i = 0; i < NET_KNOCKOUT_COUNT; i++) {
    char* end = nullptr;
    const long long value = p ? strtoll(p, &end, 10) : 0;
    if (p && end != p) {
      previous = value < 0 ? 0 : value > NET_KNOCKOUT_MAX ? NET_KNOCKOUT_MAX
                                                          : static_cast<int32_t>(value);
      p = end;
    } else {
      p = nullptr;  // unreadable: this and every later value repeat the one before
    }
    out[i] = previous;
  }
}

void net_handle_command(NetClient& c, const char* text) {
  const char* rest;
  // Commands are tried in this order. no_arcade and sendready must stand alone, while senddenied
  // and version ignore what follows them. Unknown commands do nothing.
  if ((rest = keyword(text, "no_arcade")) && only_space(rest)) {
    // Only the keyword itself, white space aside.
    c.arcade_disabled_by_server = true;
    // The notice is printed only when arcade_setting reports the setting on, but arcade_off is
    // called either way.
    if (c.hooks.arcade_setting && c.hooks.arcade_setting(c)) {
      console_print("Arcade physics disabled");
    }
    if (c.hooks.arcade_off) c.hooks.arcade_off(c);
  } else if (strncmp(text, "off_course_bias", 15) == 0 &&
             (text[15] == 0 || isspace(static_cast<unsigned char>(text[15])))) {
    double v;
    if (sscanf(text + 15, "%lf", &v) == 1 && std::isfinite(v)) c.off_course_bias = v;
  } else if (strncmp(text, "off_course_scale", 16) == 0 &&
             (text[16] == 0 || isspace(static_cast<unsigned char>(text[16])))) {
    double v;
    if (sscanf(text + 16, "%lf", &v) == 1 && std::isfinite(v)) c.off_course_scale = v;
  } else if ((rest = keyword(text, "knockout"))) {
    net_parse_knockout(rest, c.knockout_ticks);
  } else if ((rest = keyword(text, "erode"))) {
    handle_erode(c, rest);
  } else if ((rest = keyword(text, "sendready")) && only_space(rest)) {
    file_send_ready(c);
  } else if (keyword(text, "senddenied")) {
    file_send_denied(c);
  } else if (keyword(text, "version")) {
    answer_version(c);
  }
}
