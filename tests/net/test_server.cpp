// The test game server: hello, track, rider descriptions, start, clock and state relay,
// reliable messages and acknowledgements, commands, restart, leaving and file uploads.
#include "tests/net/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "files/byte_cursor.h"

namespace {

// Appends little-endian, so 0x01020304 becomes 04 03 02 01, the order le32 reads back.
void put32(std::vector<uint8_t>& m, uint32_t v) {
  for (int i = 0; i < 4; i++) m.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void send_to(TestServer& s, const TestServerClient& c, const std::vector<uint8_t>& m) {
  sendto(s.socket, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&c.address),
         sizeof c.address);
}

// A client is known by address and port together; inactive entries are skipped, so an address that
// has left no longer matches.
int find_client(TestServer& s, const sockaddr_in& from) {
  for (int i = 0; i < TEST_SERVER_CLIENTS; i++) {
    const TestServerClient& c = s.clients[i];
    if (c.active && c.address.sin_port == from.sin_port &&
        c.address.sin_addr.s_addr == from.sin_addr.s_addr) {
      return i;
    }
  }
  return -1;
}

// A type 4 message carries the track id, race time, laps, start tick and the 20-byte digest. The
// name follows with no terminator, so its length is whatever remains of the datagram.
void send_track(TestServer& s, TestServerClient& c) {
  std::vector<uint8_t> m{4};
  put32(m, s.track_id);
  put32(m, static_cast<uint32_t>(s.race_time));
  put32(m, static_cast<uint32_t>(s.laps));
  put32(m, static_cast<uint32_t>(s.start_tick));
  m.insert(m.end(), s.digest, s.digest + 20);
  m.insert(m.end(), s.track_name.begin(), s.track_name.end());
  send_to(s, c, m);
}

// Clients that have not yet sent a description (type 3) are skipped. The type 8 to the requester
// carries its own slot, or 160 for a watcher.
void send_riders_and_start(TestServer& s, int index) {
  TestServerClient& c = s.clients[index];
  for (const TestServerClient& other : s.clients) {
    if (!other.active || &other == &c || other.description.empty()) continue;
    std::vector<uint8_t> m{6};
    put32(m, s.track_id);
    put32(m, static_cast<uint32_t>(other.slot));
    m.insert(m.end(), other.description.begin(), other.description.end());
    send_to(s, c, m);
  }
  std::vector<uint8_t> m{8};
  put32(m, s.track_id);
  put32(m, c.watcher ? 160u : static_cast<uint32_t>(c.slot));
  m.insert(m.end(), c.description.begin(), c.description.end());
  send_to(s, c, m);
}

// The layout is a type byte and eight header bytes, then the sequence at offset 9, the sub type at
// 13 and the payload from 14, so 14 bytes is the minimum.
void handle_reliable(TestServer& s, int index, const uint8_t* d, int n) {
  TestServerClient& c = s.clients[index];
  if (n < 14) return;
  const uint32_t sequence = le32(d + 9);
  // Every arrival is acknowledged, repeats included, so a resend whose acknowledgement was lost is
  // acknowledged again.
  std::vector<uint8_t> ack{18};
  put32(ack, sequence);
  send_to(s, c, ack);
  if (sequence != c.expected_sequence) return;  // the client sends one at a time
  c.expected_sequence++;
  const int sub = d[13];
  const std::string payload(reinterpret_cast<const char*>(d + 14), static_cast<size_t>(n - 14));
  c.received.emplace_back(sub, payload);
  // Sub type 19 is queued to each other active client, not back to the sender.
  if (sub == 19) {
    for (int i = 0; i < TEST_SERVER_CLIENTS; i++) {
      if (i != index && s.clients[i].active) {
        test_server_send_reliable(s, i, 19, payload.data(), static_cast<int>(payload.size()));
      }
    }
  } else if (sub == 27 && payload.size() >= 4) {
    // Erosion goes to every client, the sender too, under the id of the receiver's track.
    std::vector<uint8_t> m;
    // The payload's first four bytes are dropped and the server's current track_id takes their
    // place.
    put32(m, s.track_id);
    m.insert(m.end(), payload.begin() + 4, payload.end());
    for (int i = 0; i < TEST_SERVER_CLIENTS; i++) {
      if (s.clients[i].active) test_server_send_reliable(s, i, 27, m.data(), static_cast<int>(m.size()));
    }
  } else if (sub == 24) {
    // This is the upload handshake. "sendfile" is answered according to deny_files, "sendpart -"
    // pieces are appended without their 10-character prefix, and "namefile " records the name
    // after its 9-character prefix. rfind at position 0 is a prefix test.
    if (payload == "sendfile") {
      const char* answer = s.deny_files ? "senddenied" : "sendready";
      test_server_send_reliable(s, index, 24, answer, static_cast<int>(strlen(answer)));
    } else if (payload.rfind("sendpart -", 0) == 0) {
      c.upload += payload.substr(10);
    } else if (payload.rfind("namefile ", 0) == 0) {
      c.upload_name = payload.substr(9);
    }
  }
}

void handle(TestServer& s, const sockaddr_in& from, const uint8_t* d, int n) {
  int index = find_client(s, from);
  // A hello is the only datagram taken from an unknown address; every other type from one is
  // ignored below.
  if (d[0] == 0 && n >= 21) {
    if (index < 0) {
      for (int i = 0; i < TEST_SERVER_CLIENTS && index < 0; i++) {
        if (!s.clients[i].active) index = i;
      }
      // With no inactive entry left, a one-byte reply goes back and nothing is kept.
      if (index < 0) {
        sendto(s.socket, "\x01", 1, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        return;
      }
      TestServerClient& c = s.clients[index];
      // Resetting the whole record keeps a reused entry from inheriting the previous client's
      // queue, counters or upload.
      c = TestServerClient{};
      c.active = true;
      c.address = from;
      // Slots are spaced by three from 2: entry 0 gets 2, entry 1 gets 5, entry 2 gets 8.
      c.slot = 2 + 3 * index;
      c.watcher = s.watchers;
    }
    TestServerClient& c = s.clients[index];
    // A repeated hello from a known address keeps the slot, stores the new nonce and gets the same
    // type 2 answer.
    c.nonce = le32(d + 13);
    std::vector<uint8_t> m{2};
    put32(m, static_cast<uint32_t>(c.slot));
    put32(m, s.session);
    put32(m, s.version);
    send_to(s, c, m);
    return;
  }
  if (index < 0) return;
  TestServerClient& c = s.clients[index];
  // Only known clients' non-hello datagrams are counted; the real-time server prints these totals.
  c.datagrams++;
  c.bytes += static_cast<uint64_t>(n);
  switch (d[0]) {
    case 3:
      // The proof sits at offset 9 and the description runs from offset 41 to the end.
      if (n < 41) return;
      c.proof = le32(d + 9);
      c.description.assign(reinterpret_cast<const char*>(d + 41), static_cast<size_t>(n - 41));
      send_track(s, c);
      break;
    case 5:
    case 7:
      send_riders_and_start(s, index);
      break;
    case 9: {
      std::vector<uint8_t> m{10};
      put32(m, s.track_id);
      put32(m, static_cast<uint32_t>(s.server_tick));
      put32(m, 0);
      send_to(s, c, m);
      break;
    }
    case 11:
      // The tick at offset 17 is stored both as the echo and as the state tick, followed by 39
      // state bytes from offset 21 (21 + 39 = 60).
      if (n < 60) return;
      c.has_state = true;
      c.echo = le32(d + 17);
      c.state_tick = static_cast<int32_t>(le32(d + 17));
      memcpy(c.state, d + 21, 39);
      break;
    case 13:
      // A restart: the track id is bumped and announced in a type 14 to every active client, the
      // sender included.
      s.track_id++;
      for (TestServerClient& other : s.clients) {
        if (!other.active) continue;
        std::vector<uint8_t> m{14};
        put32(m, s.track_id);
        send_to(s, other, m);
      }
      break;
    case 14:
      send_track(s, c);
      break;
    // The client is answered with type 15 and then deactivated, which frees its entry for the next
    // hello.
    case 15:
      send_to(s, c, std::vector<uint8_t>{15});
      c.active = false;
      break;
    case 17:
      handle_reliable(s, index, d, n);
      break;
    case 18:
      // The head is removed only when the acknowledged sequence matches the one stored at bytes 1
      // to 4 of the queued message. next_send goes back to 0 so the next queued message goes out
      // on the following poll.
      if (n >= 13 && !c.outgoing.empty() && le32(c.outgoing.front().data() + 1) == le32(d + 9)) {
        c.outgoing.pop_front();
        c.next_send = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace

// The socket is bound to loopback at s.port, and the port actually bound is read back with
// getsockname, since port 0 lets the system pick one. Non-blocking mode lets the poll loop stop
// when no datagram is waiting.
bool test_server_open(TestServer& s) {
  s.socket = socket(AF_INET, SOCK_DGRAM, 0);
  if (s.socket < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(s.port));
  socklen_t length = sizeof a;
  if (bind(s.socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s.socket, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return false;
  }
  fcntl(s.socket, F_SETFL, fcntl(s.socket, F_GETFL) | O_NONBLOCK);
  s.port = ntohs(a.sin_port);
  return true;
}

void test_server_close(TestServer& s) {
  if (s.socket >= 0) close(s.socket);
  s.socket = -1;
}

// All waiting datagrams are handled first. Then each client gets only the head of its reliable
// queue, resent every 0.5 s until its acknowledgement arrives.
void test_server_poll(TestServer& s, double now) {
  s.now = now;
  uint8_t buffer[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(s.socket, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) break;
    handle(s, from, buffer, static_cast<int>(n));
  }
  for (TestServerClient& c : s.clients) {
    if (c.active && !c.outgoing.empty() && now >= c.next_send) {
      send_to(s, c, c.outgoing.front());
      c.next_send = now + 0.5;
    }
  }
}

// Each active client gets its own echo plus one record per other client that has sent a state. A
// record is a 2-byte slot, round trip 3, a zero byte, a 4-byte tick and 39 state bytes, 47 bytes
// in all.
void test_server_relay_states(TestServer& s, int ticks) {
  s.server_tick += ticks;
  for (TestServerClient& c : s.clients) {
    if (!c.active) continue;
    std::vector<uint8_t> m{11};
    put32(m, s.track_id);
    put32(m, static_cast<uint32_t>(s.server_tick));
    put32(m, c.echo);
    uint32_t count = 0;
    std::vector<uint8_t> records;
    for (const TestServerClient& other : s.clients) {
      if (!other.active || !other.has_state || &other == &c) continue;
      count++;
      records.push_back(static_cast<uint8_t>(other.slot));
      records.push_back(static_cast<uint8_t>(other.slot >> 8));
      records.push_back(3);  // round trip, ticks
      records.push_back(0);
      put32(records, static_cast<uint32_t>(other.state_tick));
      records.insert(records.end(), other.state, other.state + 39);
    }
    put32(m, count);
    m.insert(m.end(), records.begin(), records.end());
    send_to(s, c, m);
  }
}

// The server's header is the type byte alone, followed by the per-client sequence and the sub
// type. The message is only queued; test_server_poll sends it.
void test_server_send_reliable(TestServer& s, int client, int sub_type, const void* payload,
                               int length) {
  TestServerClient& c = s.clients[client];
  std::vector<uint8_t> m{17};
  put32(m, c.next_sequence++);
  m.push_back(static_cast<uint8_t>(sub_type));
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  m.insert(m.end(), p, p + length);
  c.outgoing.push_back(m);
}

// Sent at once, bypassing the reliable queue and its sequence.
void test_server_send_raw(TestServer& s, int client, const void* data, int length) {
  const std::vector<uint8_t> m(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + length);
  send_to(s, s.clients[client], m);
}

// Returns -1 when no active client holds the slot.
int test_server_client_of_slot(const TestServer& s, int32_t slot) {
  for (int i = 0; i < TEST_SERVER_CLIENTS; i++) {
    if (s.clients[i].active && s.clients[i].slot == slot) return i;
  }
  return -1;
}
