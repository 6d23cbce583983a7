// Feeds the game server a run of datagrams from four source addresses. Each record of the input
// is an address byte, a flags byte, a length byte and the datagram; the flags may write the
// sender's true slot, session and client id into the datagram (so the fuzzer reaches the
// handling behind those checks) and may run a server tick after it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/server.h"

namespace {

Server server;
uint32_t checksum;

// Reads every byte sent, so a send past a buffer's end shows under the address sanitizer.
void sink(void*, const ServerAddress&, const uint8_t* data, int length) {
  for (int i = 0; i < length; i++) checksum += data[i];
}

const ServerClient* client_at(const ServerAddress& a) {
  for (const ServerClient& c : server.clients) {
    if (c.state != CLIENT_FREE && c.address.host == a.host && c.address.port == a.port) return &c;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerConfig config;
  config.max_riders = 3;
  config.robots = 2;  // riders the clients are told about beside each other
  server_init(server, config, ServerHooks{sink, nullptr, nullptr}, 12345);
  ServerRace race{};
  race.track = "rabbithill";
  race.laps = 2;
  race.finish_gates = 20;
  server_begin_race(server, race);
  server_robot_describe(server, 0, "yz250f|||||\n41\nRoborider");
  server_robot_describe(server, 1, "crf250|||||\n42\nRoborider");
  const uint8_t robot_state[SERVER_PACKED_STATE] = {};
  double now = 1;
  size_t pos = 0;
  uint8_t datagram[NET_RECEIVE_MAX + 64];
  while (pos + 3 <= size) {
    const ServerAddress from{0x0100007fu, static_cast<uint16_t>(4000 + (data[pos] & 3))};
    const uint8_t flags = data[pos + 1];
    size_t length = data[pos + 2];
    if (flags & 0x80) length *= 8;  // room for long datagrams
    pos += 3;
    if (length > size - pos) length = size - pos;
    if (length > sizeof datagram) length = sizeof datagram;
    memcpy(datagram, data + pos, length);
    pos += length;
    if (const ServerClient* c = client_at(from)) {
      if ((flags & 1) && length >= 9) {
        net_put32(datagram + 1, static_cast<uint32_t>(c->slot));
        net_put32(datagram + 5, c->session);
      }
      if ((flags & 2) && length >= 13) net_put32(datagram + 9, c->id);
    }
    server_datagram(server, from, datagram, static_cast<int>(length), now);
    if (flags & 4) {
      now += 1.0 / 128;
      for (int i = 0; i < ((flags >> 3) & 15) + 1; i++) {
        server_robot_state(server, i & 1, server.tick, robot_state);
        server_step(server, now);
      }
    }
  }
  return 0;
}
