// Shared fixture of the network client tests: a rider (a client with a fake session around it),
// the test clock, the captured console and a stepping loop against the test server.
#pragma once

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/memory.h"
#include "net/net.h"
#include "files/digest.h"
#include "files/vfs.h"
#include "tests/net/test_server.h"
#include "tests/support/temp_dir.h"

// One state the client passed to the add_state hook, kept with the slot and tick it came with;
// Rider::states holds them in arrival order.
struct RelayedState {
  int slot;
  int32_t tick;
  PackedBikeState state;
};

// The NetClient's user pointer points back at its Rider, so the hooks set in make_rider reach
// per-rider fields through rider_of. A test sets own, has_bike, gates, gate_ticks and
// track_modified before stepping, since the hooks hand these to the client. It reads starts,
// states, demo and the erode fields afterwards, since the hooks record into them.
struct Rider {
  NetClient client{};
  int32_t sim_tick = 0;
  int starts = 0;
  std::vector<RelayedState> states;
  PackedBikeState own{};
  bool has_bike = true;
  int32_t gates = 0;
  int32_t gate_ticks[64] = {};
  std::vector<std::string> demo;  // "type:text"
  // -99 and false stay until the erode_amount hook runs, so a test can tell whether it ran at all.
  int32_t erode_amount = -99;
  bool erode_reload = false;
  bool track_modified = false;
  // Leaves the session first, then releases the client's delay queue with mem_free.
  ~Rider() {
    net_leave(client);
    mem_free(client.delay_queue);
  }
};

// Every rider's now hook returns this clock, and step passes the same value to the server poll, so
// clients and server share one time. It starts at 100 and gains 1/128 per step.
inline double test_clock = 100.0;
inline std::vector<std::string> console_lines;

inline void capture_console(const char* text) { console_lines.push_back(text); }

// Substring match, so a test can look for a fragment of any captured line.
inline bool console_has(const std::string& text) {
  for (const std::string& line : console_lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Valid only for clients built by make_rider, which sets c.user.
inline Rider& rider_of(NetClient& c) { return *static_cast<Rider*>(c.user); }

inline std::unique_ptr<Rider> make_rider(const char* name) {
  auto r = std::make_unique<Rider>();
  NetClient& c = r->client;
  net_client_init(c);
  // Set before any hook is installed, because every hook finds its Rider through this pointer.
  c.user = r.get();
  snprintf(c.player.bike, NET_TEXT_FIELD, "%s", "cr250");
  snprintf(c.player.rider_texture, NET_TEXT_FIELD, "%s", "rider_red");
  snprintf(c.player.number, sizeof c.player.number, "%s", "42");
  snprintf(c.player.name, NET_TEXT_FIELD, "%s", name);
  NetSessionHooks& h = c.hooks;
  h.now = [](NetClient&) { return test_clock; };
  h.sim_tick = &r->sim_tick;
  h.find_track = [](NetClient&, const char* n) { return strcmp(n, "testtrack") == 0; };
  // The reported digest differs only in its first byte, which is 1 when track_modified is set, so
  // a test can make the loaded track disagree with the server's.
  h.loaded_track_digest = [](NetClient& c, uint8_t out[20]) {
    memset(out, 0, 20);
    out[0] = rider_of(c).track_modified ? 1 : 0;
    return true;
  };
  h.start_session = [](NetClient& c) { rider_of(c).starts++; };
  // Every slot but the client's own accepts states, so a rider never records its own relayed
  // state.
  h.slot_accepts_states = [](NetClient& c, int slot) { return slot != c.client_slot; };
  h.add_state = [](NetClient& c, int slot, const PackedBikeState& s, int32_t tick) {
    rider_of(c).states.push_back({slot, tick, s});
  };
  // The slot argument is ignored; the hook copies own and gates out and reports has_bike.
  h.own_bike = [](NetClient& c, int, PackedBikeState* s, int32_t* gates) {
    Rider& r = rider_of(c);
    *s = r.own;
    *gates = r.gates;
    return r.has_bike;
  };
  // Masking with 63 keeps any gate index inside the 64 entries, e.g. gate 70 reads gate_ticks[6].
  h.own_gate_tick = [](NetClient& c, int32_t i) { return rider_of(c).gate_ticks[i & 63]; };
  h.erode_amount = [](NetClient& c, int32_t amount, bool reload) {
    rider_of(c).erode_amount = amount;
    rider_of(c).erode_reload = reload;
  };
  h.demo_text = [](NetClient& c, int type, const char* text) {
    rider_of(c).demo.push_back(std::to_string(type) + ":" + text);
  };
  return r;
}

// One step: each rider polls and advances its tick, then the server answers; with relay the
// server sends states every 4 ticks.
inline void step(TestServer& s, std::initializer_list<Rider*> riders, bool relay = false) {
  test_clock += 1.0 / 128;
  for (Rider* r : riders) {
    net_poll(r->client);
    r->sim_tick++;
  }
  test_server_poll(s, test_clock);
  // The cadence follows the first rider's tick only: when it reaches 4, 8, and so on, the server
  // tick advances by 4 and states go out.
  if (relay && riders.size() > 0 && (*riders.begin())->sim_tick % 4 == 0) {
    test_server_relay_states(s, 4);
  }
}

// Steps until every rider is in the connected state; false after max_steps.
inline bool join(TestServer& s, std::initializer_list<Rider*> riders, int max_steps) {
  for (int i = 0; i < max_steps; i++) {
    bool all = true;
    // The check comes before the step, so riders that are already connected return true without
    // stepping.
    for (Rider* r : riders) all = all && r->client.state == NET_CONNECTED;
    if (all) return true;
    step(s, riders, true);
  }
  return false;
}

struct NetTest : ::testing::Test {
  TestServer server;
  std::string target;
  // Captured lines from a previous test are dropped before the hook is installed. The target
  // address is built from the port the server reports after binding.
  void SetUp() override {
    console_lines.clear();
    console_set_display_hook(capture_console);
    ASSERT_TRUE(test_server_open(server));
    target = "127.0.0.1:" + std::to_string(server.port);
  }
  void TearDown() override {
    test_server_close(server);
    console_set_display_hook(nullptr);
  }
};
