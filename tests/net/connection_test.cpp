// The client against the test server over loopback: joining, state relay between two clients,
// the reliable channel under loss, leaving, restarts and redirects.
#include <cmath>

#include "tests/net/net_support.h"

namespace {

// The same ranges pack the states each client sends and unpack what the other client receives, so
// the 0.05 tolerance below is measured against one set of bounds on both ends.
const PackRanges RANGES = {2048.0, -20.0, 200.0, 0.6, 0.9};

// Value-initialisation zeroes every field, so both quaternions come out as (1, 0, 0, 0), which has
// unit length. The rider sits 2 units above the frame, and gear 2 is the value the relay test
// expects after unpacking.
BikePose pose_at(double x, double y, double z) {
  BikePose p{};
  p.frame_pos[0] = x;
  p.frame_pos[1] = y;
  p.frame_pos[2] = z;
  p.frame_quat[0] = 1;
  p.rider_pos[0] = x;
  p.rider_pos[1] = y + 2;
  p.rider_pos[2] = z;
  p.rider_quat[0] = 1;
  p.gear = 2;
  p.throttle = 0.5;
  p.engine_speed = 500;
  return p;
}

// Each client packs its own state before it connects, so every state it sends from the start
// already carries its pose. The clients join one at a time, each with a step budget of 128 * 5.
TEST_F(NetTest, TwoClientsSeeEachOthersStates) {
  auto a = make_rider("Alice"), b = make_rider("Bob");
  const BikePose pose_a = pose_at(100.3, 12.7, 1500.9), pose_b = pose_at(640.1, 3.3, 77.7);
  packed_state_pack(pose_a, RANGES, &a->own);
  packed_state_pack(pose_b, RANGES, &b->own);
  net_connect(a->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get()}, 128 * 5));
  net_connect(b->client, target.c_str());
  // A is stepped again while B joins, so A keeps being serviced during B's handshake.
  ASSERT_TRUE(join(server, {a.get(), b.get()}, 128 * 5));
  // Each client has started exactly once, so B's arrival did not restart A.
  EXPECT_EQ(a->starts, 1);
  EXPECT_EQ(b->starts, 1);
  // B joined after A, so the server described A to B before the start.
  const int slot_a = a->client.client_slot, slot_b = b->client.client_slot;
  EXPECT_STREQ(b->client.riders[slot_a].name, "Alice");
  EXPECT_STREQ(b->client.riders[slot_a].rider_texture, "rider_red");
  // B learned A's slot from the server's description, while B's own slot is marked as the
  // player's.
  EXPECT_EQ(b->client.lineup_request[slot_a], LINEUP_SERVER);
  EXPECT_EQ(b->client.lineup_request[slot_b], LINEUP_PLAYER);
  EXPECT_EQ(a->client.race_slot, slot_a);
  EXPECT_EQ(a->client.laps, 3);
  EXPECT_EQ(a->client.race_start_tick, 640);
  // The 64 steps give each client time to send states and to receive the other's through the
  // server.
  for (int i = 0; i < 64; i++) step(server, {a.get(), b.get()}, true);

  struct Case {
    Rider* watcher;
    int slot;
    const BikePose* sent;
  } cases[] = {{b.get(), slot_a, &pose_a}, {a.get(), slot_b, &pose_b}};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.watcher->states.empty());
    // Starting at 0 means the first relayed tick must be positive.
    int32_t last_tick = 0;
    for (const RelayedState& r : c.watcher->states) {
      EXPECT_EQ(r.slot, c.slot);
      EXPECT_GT(r.tick, last_tick);  // only newer states reach the history
      last_tick = r.tick;
    }
    BikePose got;
    // Only the newest state is unpacked. Packing loses precision, so positions are compared per
    // axis within 0.05 rather than exactly.
    packed_state_unpack(c.watcher->states.back().state, RANGES, &got);
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(got.frame_pos[k], c.sent->frame_pos[k], 0.05) << k;
      EXPECT_NEAR(got.rider_pos[k], c.sent->rider_pos[k], 0.05) << k;
    }
    EXPECT_EQ(got.gear, 2);
  }
  // The clock follows the server's tick.
  EXPECT_EQ(a->client.newest_server_tick, server.server_tick);
  EXPECT_GT(a->client.server_tick_estimate, 0);
}

TEST_F(NetTest, ReliableTrafficUnderLossArrivesOnceAndInOrder) {
  TempDir home;
  std::string upload;
  // Mixing i * 7 with i / 256 keeps the 3000 bytes from repeating every 256. A piece that arrived
  // twice or out of order would therefore change the bytes compared at the end.
  for (int i = 0; i < 3000; i++) upload.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  home.write("outgoing/track.zip", upload);
  // File lookups now start in the temporary home, where "outgoing/" holds the file that sendfile
  // names. The vfs_shutdown at the end of the test undoes this.
  set_search_dirs(home);

  auto a = make_rider("Alice"), b = make_rider("Bob");
  // A loss of 30 on both clients drops datagrams at random (100 drops every one, as
  // SimulatedLossAndLag shows), so reliable messages have to be resent. The join budget grows to
  // 128 * 60 to match.
  a->client.fake_loss = 30;
  b->client.fake_loss = 30;
  net_connect(a->client, target.c_str());
  net_connect(b->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get(), b.get()}, 128 * 60));
  // Server-side client indices are not client slots, so each slot is mapped before the server's
  // records are read.
  const int server_a = test_server_client_of_slot(server, a->client.client_slot);
  const int server_b = test_server_client_of_slot(server, b->client.client_slot);

  file_send(a->client, "sendfile track.zip");
  std::vector<std::string> chats;
  // Each round queues a chat and raises the gate count with a matching gate tick. Chats, gate
  // reports and upload pieces then share one reliable stream, and the 40 steps per round let them
  // interleave.
  for (int i = 0; i < 8; i++) {
    chats.push_back("chat " + std::to_string(i));
    net_send_reliable(a->client, SUB_CHAT, chats.back().data(), static_cast<int>(chats.back().size()));
    a->gates = i + 1;
    a->gate_ticks[i] = 1000 + 50 * i;
    for (int k = 0; k < 40; k++) step(server, {a.get(), b.get()}, true);
  }
  // The name arrives after the last piece, so a non-empty upload_name marks the upload as
  // complete. The loop gives up after 128 * 120 steps.
  for (int k = 0; k < 128 * 120 && server.clients[server_a].upload_name.empty(); k++) {
    step(server, {a.get(), b.get()}, true);
  }
  // These extra steps let the relayed chats reach B and let B's acknowledgements empty the
  // server's queue for B.
  for (int k = 0; k < 128 * 10; k++) step(server, {a.get(), b.get()}, true);

  std::vector<std::string> got_chats;
  std::vector<int32_t> gate_indices;
  for (const auto& [sub, payload] : server.clients[server_a].received) {
    if (sub == SUB_CHAT) got_chats.push_back(payload);
    if (sub == SUB_GATES) {
      // A gate report is 12 bytes, with the gate index at offset 4 and its tick at offset 8,
      // copied in host byte order.
      ASSERT_EQ(payload.size(), 12u);
      int32_t index, tick;
      memcpy(&index, payload.data() + 4, 4);
      memcpy(&tick, payload.data() + 8, 4);
      // The tick must follow the 1000 + 50 * i formula for its own index, which ties each report
      // to the gate that produced it.
      EXPECT_EQ(tick, 1000 + 50 * index);
      gate_indices.push_back(index);
    }
  }
  EXPECT_EQ(got_chats, chats);
  EXPECT_EQ(gate_indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(server.clients[server_a].upload, upload);
  EXPECT_EQ(server.clients[server_a].upload_name, "track.zip");
  // The server relayed A's chats to B, each handled once and in order despite lost datagrams.
  std::vector<std::string> b_chats;
  // Demo entries starting with "2:" are the chats B handled, and the prefix is stripped before
  // comparing.
  for (const std::string& d : b->demo) {
    if (d.rfind("2:", 0) == 0) b_chats.push_back(d.substr(2));
  }
  EXPECT_EQ(b_chats, chats);
  // An empty outgoing queue for B means B acknowledged everything the server sent it.
  EXPECT_TRUE(server.clients[server_b].outgoing.empty());
  vfs_shutdown();
}

// The rider's gate count as it moves (a skip raises it by two, going back for a skipped gate
// lowers it) and the gate indices the server hears: every gate that became final, once each.
TEST_F(NetTest, GateReportsCarryEveryFinalGate) {
  auto a = make_rider("Alice");
  net_connect(a->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get()}, 128 * 10));
  for (int i = 0; i < 8; i++) a->gate_ticks[i] = 1000 + 50 * i;
  a->gate_ticks[3] = -1;  // skipped
  struct Move {
    int32_t gates;
    std::vector<int32_t> reported;
  };
  // In the {4, {2, 3}} row, gate 3 is reported with tick -1. The final row reports gate 3 again
  // after the cut, still with -1.
  const Move moves[] = {
      {1, {0}},
      {2, {1}},
      {4, {2, 3}},  // past gate 3 without touching it: gate 2's time is final too
      {5, {4}},
      {3, {2}},     // back to gate 3 cuts the list after gate 2
      {4, {3}},
  };
  // The received list is cleared before each move, so only reports caused by that move are
  // counted. The 128 lossless steps let those reports arrive.
  const int index = test_server_client_of_slot(server, a->client.client_slot);
  for (const Move& m : moves) {
    a->gates = m.gates;
    server.clients[index].received.clear();
    for (int k = 0; k < 128; k++) step(server, {a.get()});
    std::vector<int32_t> indices;
    for (const auto& [sub, payload] : server.clients[index].received) {
      if (sub != SUB_GATES || payload.size() != 12) continue;
      int32_t gate, tick;
      memcpy(&gate, payload.data() + 4, 4);
      memcpy(&tick, payload.data() + 8, 4);
      // Each reported gate's tick must equal the stored time for that index, including the -1 of
      // the skipped gate.
      EXPECT_EQ(tick, a->gate_ticks[gate]);
      indices.push_back(gate);
    }
    EXPECT_EQ(indices, m.reported) << "gate count " << m.gates;
  }
}

// net_begin_leaving only changes the state. The connection ends when the server confirms, which
// the loop waits up to 8 steps for, stopping as soon as the target is cleared.
TEST_F(NetTest, LeavingIsConfirmedByTheServer) {
  auto a = make_rider("Alice");
  net_connect(a->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get()}, 128 * 5));
  net_begin_leaving(a->client);
  EXPECT_EQ(a->client.state, NET_LEAVING);
  for (int i = 0; i < 8 && a->client.target[0]; i++) step(server, {a.get()});
  EXPECT_EQ(a->client.target[0], 0);
  EXPECT_EQ(a->client.socket, -1);
  EXPECT_TRUE(console_has("Disconnected"));
  // Index 0 is Alice's record on the server, since she is the only client.
  EXPECT_FALSE(server.clients[0].active);
}

TEST_F(NetTest, RestartBringsANewTrackMessage) {
  auto a = make_rider("Alice");
  net_connect(a->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get()}, 128 * 5));
  // The id is captured before the restart so the new track message can be shown to carry the next
  // id.
  const uint32_t first_id = a->client.client_id;
  net_request_restart(a->client);
  EXPECT_TRUE(console_has("Requesting restart"));
  // Stepping stops once the client leaves NET_CONNECTED. The second join then waits for the new
  // track and start.
  for (int i = 0; i < 16 && a->client.state == NET_CONNECTED; i++) step(server, {a.get()});
  ASSERT_TRUE(join(server, {a.get()}, 128 * 5));
  EXPECT_EQ(a->client.client_id, first_id + 1);
  EXPECT_EQ(a->starts, 2);
}

// Every case but the first uses version 6, and those cases fail only because of the track.
// Clearing console_lines per case keeps an earlier case's message from satisfying console_has.
TEST_F(NetTest, HandshakeFailures) {
  struct Case {
    const char* name;
    uint32_t version;
    const char* track;
    bool modified;
    const char* message;
  } cases[] = {
      {"version 7", 7, "testtrack", false, "Server version does not match client version"},
      {"unknown track", 6, "nowhere", false, "Can't find track 'nowhere'"},
      {"modified track", 6, "testtrack", true,
       "Client track modified - does not match server's track (testtrack)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_lines.clear();
    server.version = c.version;
    server.track_name = c.track;
    auto a = make_rider("Alice");
    // A fresh rider per case means no state from the previous failed connection carries over.
    a->track_modified = c.modified;
    net_connect(a->client, target.c_str());
    bool left = false;
    for (int i = 0; i < 128 * 3 && !left; i++) {
      step(server, {a.get()});
      // Either sign counts as having left, because the leave message may already have been
      // answered by the time the loop checks.
      left = a->client.state == NET_LEAVING || !a->client.target[0];
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(console_has(c.message));
    // The leave message goes out at once; the server's answer ends the connection.
    for (int i = 0; i < 8; i++) step(server, {a.get()});
    EXPECT_EQ(a->client.target[0], 0);
  }
}

TEST_F(NetTest, ChangedShapeFilesKeepTheClientOffTheServer) {
  auto a = make_rider("Alice");
  // With fixed_files_ok false, one step is enough: the client logs the mismatch and drops its
  // target and socket before the server activates a record for it.
  a->client.fixed_files_ok = false;
  net_connect(a->client, target.c_str());
  step(server, {a.get()});
  EXPECT_TRUE(console_has("Fixed file mismatch"));
  EXPECT_EQ(a->client.target[0], 0);
  EXPECT_LT(a->client.socket, 0);
  EXPECT_FALSE(server.clients[0].active);
}

TEST_F(NetTest, PasswordProofTravelsInDigestByteOrder) {
  auto a = make_rider("Alice");
  snprintf(a->client.password, sizeof a->client.password, "%s", "hunter2");
  net_connect(a->client, target.c_str());
  ASSERT_TRUE(join(server, {a.get()}, 128 * 5));
  Digest d;
  digest_init(&d);
  digest_update(&d, "hunter2", 7);
  // The expected proof is the digest of the password followed by these four session bytes, built
  // independently of the client.
  const uint8_t session[4] = {0x34, 0x12, 0xed, 0x5e};
  digest_update(&d, session, 4);
  const uint8_t* h = digest_final(&d);
  // The first four digest bytes are combined with h[0] as the most significant byte. h[0] is cast
  // because uint8_t promotes to int, and shifting 128 or more left by 24 would not fit in an int.
  const uint32_t expected = h[3] | (h[2] << 8) | (h[1] << 16) | (uint32_t(h[0]) << 24);
  EXPECT_EQ(server.clients[0].proof, expected);
}

TEST_F(NetTest, UnreachableServerKeepsContacting) {
  // Nothing answers on this port: the contact message goes out once a second.
  TestServer silent;
  // The silent server is opened but never polled, so the client's datagrams pile up in its socket
  // and can be counted.
  ASSERT_TRUE(test_server_open(silent));
  auto a = make_rider("Alice");
  net_connect(a->client, ("127.0.0.1:" + std::to_string(silent.port)).c_str());
  int contacts = 0;
  // There are 128 * 3 + 1 polls at 1/128 s each, so the clock passes the 3 s mark by one step and
  // the contact due at 3 s is included.
  for (int i = 0; i < 128 * 3 + 1; i++) {
    test_clock += 1.0 / 128;
    net_poll(a->client);
    uint8_t buffer[64];
    while (recv(silent.socket, buffer, sizeof buffer, 0) > 0) contacts += buffer[0] == 0;
  }
  // Datagrams whose first byte is 0 are counted as contact messages.
  EXPECT_EQ(contacts, 4);  // on opening, then after 1, 2 and 3 s
  EXPECT_EQ(a->client.state, NET_CONTACTING);
  test_server_close(silent);
}

}  // namespace
