// Drives the game server directly with the datagrams of made-up clients: joining, states and
// reliable messages, with everything it sends and logs captured.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/server.h"

namespace {

struct Sent {
  ServerAddress to;
  std::vector<uint8_t> bytes;
};

std::vector<Sent> sent;
std::vector<std::string> logged;

void capture_log(void*, const char* text) { logged.emplace_back(text); }

void capture(void*, const ServerAddress& to, const uint8_t* data, int length) {
  sent.push_back(Sent{to, std::vector<uint8_t>(data, data + length)});
}

ServerAddress address(int n) { return ServerAddress{0x0100007fu, static_cast<uint16_t>(5000 + n)}; }

bool same(const ServerAddress& a, const ServerAddress& b) { return a.host == b.host && a.port == b.port; }

std::vector<uint8_t> words(uint8_t type, std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> m{type};
  for (uint32_t v : values) {
    uint8_t b[4];
    net_put32(b, v);
    m.insert(m.end(), b, b + 4);
  }
  return m;
}

struct Joined {
  int index;
  int32_t slot;
  uint32_t session;
  uint32_t id;
  ServerAddress from;
};

// A race of 2 laps of 8 gates on "rabbithill".
inline ServerRace small_race() {
  ServerRace race{};
  race.track = "rabbithill";
  race.laps = 2;
  race.finish_gates = 8;
  race.ranges = PackRanges{2048, 0, 512, 0.5, 0.5};
  return race;
}

// A server driven by datagrams from made-up clients, with what it sends and logs captured.
struct ServerDriver {
  Server* s = new Server;
  double now = 1;

  ~ServerDriver() { delete s; }

  // A fresh server with the configuration, its race begun.
  void start(const ServerConfig& config, const ServerRace& race = small_race()) {
    sent.clear();
    logged.clear();
    server_init(*s, config, ServerHooks{capture, capture_log, nullptr}, 99);
    server_begin_race(*s, race);
  }

  void from(const ServerAddress& a, const std::vector<uint8_t>& m) {
    server_datagram(*s, a, m.data(), static_cast<int>(m.size()), now);
  }

  std::vector<Sent> sent_to(const ServerAddress& a) const {
    std::vector<Sent> out;
    for (const Sent& m : sent) {
      if (same(m.to, a)) out.push_back(m);
    }
    return out;
  }

  int index_of(const ServerAddress& a) const {
    for (int i = 0; i < SERVER_CLIENT_MAX; i++) {
      if (s->clients[i].state != CLIENT_FREE && same(s->clients[i].address, a)) return i;
    }
    return -1;
  }

  // Contact, client information, track acknowledgement (answered by riders and the start, as
  // the client acknowledges them) and ready.
  Joined join(int n, const char* name = "Rider") {
    const ServerAddress a = address(n);
    std::vector<uint8_t> contact(CONTACT_MESSAGE_SIZE, 0);
    from(a, contact);
    const std::vector<Sent> hello = sent_to(a);
    EXPECT_FALSE(hello.empty());
    Joined j{};
    j.from = a;
    j.index = index_of(a);
    EXPECT_GE(j.index, 0);
    if (j.index < 0) return j;
    j.slot = static_cast<int32_t>(le32(hello.back().bytes.data() + 1));
    j.session = le32(hello.back().bytes.data() + 5);
    std::vector<uint8_t> info = words(MSG_CLIENT_INFO, {uint32_t(j.slot), j.session, 0, 0, 0});
    info.resize(CLIENT_INFO_HEADER, 0);
    const std::string text = std::string("bike|||||\n7\n") + name;
    info.insert(info.end(), text.begin(), text.end());
    from(a, info);
    j.id = s->clients[j.index].id;
    from(a, words(MSG_TRACK_ACK, {uint32_t(j.slot), j.session, j.id}));
    for (int round = 0; round < 4 && s->clients[j.index].state == CLIENT_TRACK; round++) {
      const std::vector<Sent> got = sent_to(a);
      if (got.back().bytes[0] == MSG_START) {
        from(a, words(MSG_READY, {uint32_t(j.slot), j.session, j.id}));
      } else {
        from(a, words(MSG_BIKE_ACK, {uint32_t(j.slot), j.session, j.id, le32(got.back().bytes.data() + 5)}));
      }
    }
    EXPECT_EQ(s->clients[j.index].state, CLIENT_READY);
    return j;
  }

  // Brings a client restarted by later joiners back to ready under its new id.
  void settle(Joined& j) {
    if (j.index < 0) return;
    ServerClient& c = s->clients[j.index];
    if (c.state != CLIENT_RESTARTING) return;
    j.id = c.id;
    from(j.from, words(MSG_RESTART, {uint32_t(j.slot), j.session, j.id}));
    from(j.from, words(MSG_TRACK_ACK, {uint32_t(j.slot), j.session, j.id}));
    from(j.from, words(MSG_BIKE_ACK, {uint32_t(j.slot), j.session, j.id, uint32_t(SLOT_COUNT - 1)}));
    from(j.from, words(MSG_READY, {uint32_t(j.slot), j.session, j.id}));
    EXPECT_EQ(c.state, CLIENT_READY);
  }

  std::vector<uint8_t> state(const Joined& j, int32_t tick, uint8_t fill) {
    std::vector<uint8_t> m = words(MSG_STATE, {uint32_t(j.slot), j.session, j.id, uint32_t(s->tick), uint32_t(tick)});
    m.resize(STATE_MESSAGE_SIZE, fill);
    return m;
  }

  // A state whose frame stands at (x, y, z) ft.
  std::vector<uint8_t> state_at(const Joined& j, int32_t tick, double x, double y, double z) {
    BikePose pose{};
    pose.frame_pos[0] = x, pose.frame_pos[1] = y, pose.frame_pos[2] = z;
    pose.frame_quat[0] = pose.rider_quat[0] = 1;
    PackedBikeState packed;
    packed_state_pack(pose, s->race.ranges, &packed);
    std::vector<uint8_t> m = state(j, tick, 0);
    memcpy(m.data() + STATE_MESSAGE_SIZE - PACKED_STATE_SIZE, packed.bytes, PACKED_STATE_SIZE);
    return m;
  }

  std::vector<uint8_t> reliable(const Joined& j, uint32_t sequence, uint8_t sub, const std::string& payload) {
    std::vector<uint8_t> m = words(MSG_RELIABLE, {uint32_t(j.slot), j.session, sequence});
    m.push_back(sub);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
  }

  // Reliable sub-messages queued for a client, as sub-type and payload.
  std::vector<std::pair<int, std::string>> queued(int index) const {
    std::vector<std::pair<int, std::string>> out;
    for (const ReliableMessage& m : s->clients[index].reliable.outgoing) {
      out.emplace_back(m.bytes[5], std::string(reinterpret_cast<const char*>(m.bytes + 6), size_t(m.length - 6)));
    }
    return out;
  }
};

}  // namespace
