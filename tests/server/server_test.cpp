// The game server's datagram handling driven directly: the joining exchange, the relay, the
// race clock, and hostile datagrams that must change nothing and answer nothing.
#include "server/server.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/server_support.h"
#include "tests/support/temp_dir.h"

namespace {

struct ServerTest : ::testing::Test, ServerDriver {
  void SetUp() override { start(ServerConfig{}); }
};

TEST_F(ServerTest, JoiningGivesDistinctSlotsAndSessionsAndRestartsTheEarlierRider) {
  const Joined a = join(1, "Ann");
  const Joined b = join(2, "Bob");
  EXPECT_NE(a.slot, b.slot);
  EXPECT_NE(a.session, b.session);
  // Ann was ready before Bob joined: she is restarted with a greater id to load his bike.
  EXPECT_EQ(s->clients[a.index].state, CLIENT_RESTARTING);
  EXPECT_GT(s->clients[a.index].id, a.id);
  const std::vector<Sent> to_ann = sent_to(a.from);
  EXPECT_EQ(to_ann.back().bytes[0], MSG_RESTART);
}

TEST_F(ServerTest, StatesAreRelayedWithTheSendersTickAndAtMost21RecordsADatagram) {
  ServerConfig config;
  config.max_riders = 30;
  start(config);
  std::vector<Joined> riders;
  for (int n = 0; n < 30; n++) riders.push_back(join(n));
  for (Joined& j : riders) settle(j);
  for (const Joined& j : riders) from(j.from, state(j, 500 + j.slot, uint8_t(j.slot)));
  sent.clear();
  for (int i = 0; i < SERVER_STATE_INTERVAL; i++) server_step(*s, now += 1.0 / 128);
  std::vector<Sent> to_first;
  for (const Sent& m : sent_to(riders[0].from)) {
    if (m.bytes[0] == MSG_STATE) to_first.push_back(m);  // reliable resends go out too
  }
  ASSERT_EQ(to_first.size(), 2u);
  int records = 0;
  for (const Sent& m : to_first) {
    EXPECT_LE(m.bytes.size(), size_t(NET_RECEIVE_MAX));
    const uint32_t count = le32(m.bytes.data() + 13);
    ASSERT_EQ(m.bytes.size(), 17 + count * STATE_RECORD_SIZE);
    for (uint32_t r = 0; r < count; r++) {
      const uint8_t* rec = m.bytes.data() + 17 + r * STATE_RECORD_SIZE;
      const int slot = le16(rec);
      EXPECT_NE(slot, riders[0].slot);
      EXPECT_EQ(le32(rec + 4), uint32_t(500 + slot));
      EXPECT_EQ(rec[8], uint8_t(slot));
    }
    records += int(count);
  }
  EXPECT_EQ(records, 29);
}

// A hostile datagram: built from the victim's true identity and sent from a chosen address.
struct HostileCase {
  const char* name;
  bool from_victim;  // from the victim's own address, else from an address that never joined
  std::vector<uint8_t> (*build)(ServerTest& t, const Joined& victim);
};

const HostileCase HOSTILE[] = {
    {"truncated state", true,
     [](ServerTest& t, const Joined& v) {
       std::vector<uint8_t> m = t.state(v, 900, 1);
       m.resize(40);
       return m;
     }},
    {"wrong session", true, [](ServerTest& t, const Joined& v) { return t.state({v.index, v.slot, v.session ^ 1, v.id, v.from}, 900, 1); }},
    {"wrong client id", true, [](ServerTest& t, const Joined& v) { return t.state({v.index, v.slot, v.session, v.id + 1, v.from}, 900, 1); }},
    {"slot out of range", true, [](ServerTest& t, const Joined& v) { return t.state({v.index, 5000, v.session, v.id, v.from}, 900, 1); }},
    {"known client's state from another address", false, [](ServerTest& t, const Joined& v) { return t.state(v, 900, 1); }},
    {"known client's leave from another address", false,
     [](ServerTest&, const Joined& v) { return words(MSG_LEAVE, {uint32_t(v.slot), v.session}); }},
    {"known client's chat from another address", false,
     [](ServerTest& t, const Joined& v) { return t.reliable(v, 0, SUB_CHAT, "hello"); }},
    {"gate report under a wrong id", true,
     [](ServerTest& t, const Joined& v) {
       std::vector<uint8_t> g = words(0, {v.id + 7, 0, uint32_t(t.s->start_tick + 10)});
       return t.reliable(v, 0, SUB_GATES, std::string(g.begin() + 1, g.end()));
     }},
    {"bike acknowledgement with a huge index", true,
     [](ServerTest&, const Joined& v) { return words(MSG_BIKE_ACK, {uint32_t(v.slot), v.session, v.id, 0x7fffffffu}); }},
    {"reliable far ahead of sequence", true, [](ServerTest& t, const Joined& v) { return t.reliable(v, 100000, SUB_CHAT, "x"); }},
    {"empty datagram", true, [](ServerTest&, const Joined&) { return std::vector<uint8_t>{}; }},
    {"one type byte", true, [](ServerTest&, const Joined&) { return std::vector<uint8_t>{MSG_STATE}; }},
    {"64 KiB of junk", false, [](ServerTest&, const Joined&) { return std::vector<uint8_t>(65507, 0x11); }},
    {"short contact", false, [](ServerTest&, const Joined&) { return std::vector<uint8_t>(5, 0); }},
};

TEST_F(ServerTest, HostileDatagramsChangeNothingAndAnswerNothing) {
  for (const HostileCase& c : HOSTILE) {
    SCOPED_TRACE(c.name);
    delete s;
    s = new Server;
    SetUp();
    Joined victim = join(1, "Victim");
    const Joined other = join(2, "Other");
    settle(victim);
    const ServerAddress attacker = address(77);
    const std::vector<uint8_t> m = c.build(*this, victim);
    const ServerClient before = s->clients[victim.index];
    const size_t queued_other = s->clients[other.index].reliable.outgoing.size();
    sent.clear();
    from(c.from_victim ? victim.from : attacker, m);
    const ServerClient& after = s->clients[victim.index];
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.has_state, before.has_state);
    EXPECT_EQ(s->entrants[victim.slot].gate_count, 0);
    EXPECT_EQ(after.reliable.early_count, before.reliable.early_count);
    EXPECT_EQ(s->clients[other.index].reliable.outgoing.size(), queued_other);
    // A well-formed reliable message from the victim itself is acknowledged; nothing else is.
    for (const Sent& answer : sent) {
      EXPECT_EQ(answer.bytes[0], MSG_ACK);
      EXPECT_TRUE(c.from_victim && same(answer.to, victim.from));
    }
    EXPECT_EQ(index_of(attacker), -1);
  }
}

TEST_F(ServerTest, ReorderedAndReplayedReliableMessagesAreHandledOnceInOrder) {
  const Joined a = join(1, "Ann");
  const Joined b = join(2, "Bob");
  from(a.from, reliable(a, 1, SUB_CHAT, "second"));
  from(a.from, reliable(a, 0, SUB_CHAT, "first"));
  from(a.from, reliable(a, 0, SUB_CHAT, "first"));  // replayed
  from(a.from, reliable(a, 1, SUB_CHAT, "second"));
  std::vector<std::string> chat;
  for (const auto& [sub, text] : queued(b.index)) {
    if (sub == SUB_CHAT) chat.push_back(text);
  }
  EXPECT_EQ(chat, (std::vector<std::string>{"Ann: first", "Ann: second"}));
  // Every arrival is acknowledged, the replays too.
  int acks = 0;
  for (const Sent& m : sent_to(a.from)) acks += m.bytes[0] == MSG_ACK;
  EXPECT_EQ(acks, 4);
}

TEST_F(ServerTest, GateReportsAreCheckedAndRelayedToTheOthers) {
  Joined a2 = join(1, "Ann");
  const Joined b = join(2, "Bob");
  settle(a2);
  const Joined& a = a2;
  while (s->tick < s->start_tick + 200) server_step(*s, now += 1.0 / 128);
  struct Report {
    int32_t gate, tick;
    int expected_count;
  };
  const int32_t t0 = s->start_tick;
  const Report reports[] = {
      {0, t0 - 5, 0},      // before the gate drop
      {0, t0 + 50, 1},     // taken
      {1, t0 + 40, 2},     // earlier than gate 0: taken as the rider's own list holds it
      {1, s->tick + 1000, 2},  // ahead of the server's clock
      {8, t0 + 150, 2},    // beyond the finish
      {1, t0 + 100, 2},    // taken over the earlier one
      {0, t0 + 60, 1},     // a rewind cuts the list
      {3, t0 + 120, 4},    // from a client that reports its newest gate alone: 1 and 2 skipped
      {4, -1, 5},          // a skipped gate reported as the rider's newest final one
  };
  uint32_t sequence = 0;
  for (const Report& r : reports) {
    std::vector<uint8_t> g = words(0, {a2.id, uint32_t(r.gate), uint32_t(r.tick)});
    from(a.from, reliable(a2, sequence++, SUB_GATES, std::string(g.begin() + 1, g.end())));
    EXPECT_EQ(s->entrants[a.slot].gate_count, r.expected_count) << "gate " << r.gate << " tick " << r.tick;
  }
  // The skipped gates stand as skipped, as in the rider's own list.
  const int32_t* gates = s->entrants[a.slot].gates;
  EXPECT_EQ(std::vector<int32_t>(gates, gates + 5), (std::vector<int32_t>{t0 + 60, -1, -1, t0 + 120, -1}));
  int relayed = 0;
  for (const auto& [sub, payload] : queued(b.index)) relayed += sub == SUB_GATES;
  EXPECT_EQ(relayed, 6);
}

TEST_F(ServerTest, WrongPasswordIsRefused) {
  ServerConfig config;
  config.password = "secret";
  start(config);
  const ServerAddress a = address(1);
  from(a, std::vector<uint8_t>(CONTACT_MESSAGE_SIZE, 0));
  const uint32_t session = le32(sent.back().bytes.data() + 5);
  const int32_t slot = int32_t(le32(sent.back().bytes.data() + 1));
  std::vector<uint8_t> info = words(MSG_CLIENT_INFO, {uint32_t(slot), session, net_password_proof("guess", session)});
  info.resize(CLIENT_INFO_HEADER + 4, 'x');
  from(a, info);
  ASSERT_EQ(sent.back().bytes[0], MSG_REFUSAL);
  EXPECT_EQ(std::string(sent.back().bytes.begin() + 1, sent.back().bytes.end()), "Wrong password");
  EXPECT_EQ(index_of(a), -1);
  // The right proof joins.
  from(a, std::vector<uint8_t>(CONTACT_MESSAGE_SIZE, 0));
  const uint32_t session2 = le32(sent.back().bytes.data() + 5);
  const int32_t slot2 = int32_t(le32(sent.back().bytes.data() + 1));
  info = words(MSG_CLIENT_INFO, {uint32_t(slot2), session2, net_password_proof("secret", session2)});
  info.resize(CLIENT_INFO_HEADER + 4, 'x');
  from(a, info);
  EXPECT_EQ(sent.back().bytes[0], MSG_TRACK);
}

TEST_F(ServerTest, ContactsFromManyAddressesAreBoundedAndSilentOnesExpire) {
  ServerConfig config;
  config.max_riders = 4;
  start(config);
  for (int n = 0; n < 200; n++) from(address(n), std::vector<uint8_t>(CONTACT_MESSAGE_SIZE, 0));
  EXPECT_EQ(server_client_count(*s), 4);
  int full = 0;
  for (const Sent& m : sent) full += m.bytes[0] == MSG_SERVER_FULL;
  EXPECT_GT(full, 0);
  // Beyond the shared contact budget new addresses are not even answered.
  EXPECT_LT(sent.size(), 200u);
  for (int i = 0; i < 128 * 6; i++) server_step(*s, now += 1.0 / 128);
  EXPECT_EQ(server_client_count(*s), 0);
}

TEST_F(ServerTest, AFloodFromOneClientDoesNotStarveAnother) {
  const Joined a = join(1, "Ann");
  const Joined b = join(2, "Bob");
  for (int i = 0; i < 5000; i++) from(a.from, reliable(a, uint32_t(1 + i % 60), SUB_CHAT, "spam"));
  sent.clear();
  from(b.from, reliable(b, 0, SUB_CHAT, "hi"));
  ASSERT_FALSE(sent_to(b.from).empty());
  EXPECT_EQ(sent_to(b.from).back().bytes[0], MSG_ACK);
  // Ann's flood is cut at her burst: the rest were dropped unanswered.
  EXPECT_LT(sent_to(a.from).size(), size_t(SERVER_BURST) + 1);
}

TEST_F(ServerTest, UploadsStayInTheirFolderWithinTheirLimits) {
  TempDir dir;
  ServerConfig config;
  config.upload_dir = dir.path.string();
  config.upload_file_max = 300;
  config.upload_count_max = 1;
  start(config);
  Joined a = join(1, "Ann");
  uint32_t seq = 0;
  auto command = [&](const std::string& text) { from(a.from, reliable(a, seq++, SUB_COMMAND, text)); };
  auto last_command = [&] {
    std::string last;
    for (const auto& [sub, text] : queued(a.index)) {
      if (sub == SUB_COMMAND) last = text;
    }
    return last;
  };
  // Over the size limit: denied, nothing written.
  command("sendfile");
  EXPECT_EQ(last_command(), "sendready");
  command("sendpart -" + std::string(256, 'a'));
  command("sendpart -" + std::string(256, 'b'));
  EXPECT_EQ(last_command(), "senddenied");
  command("namefile big.trk");
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.trk")));
  // A name that leaves the folder is refused.
  command("sendfile");
  command("sendpart -abc");
  command("namefile ../escape");
  EXPECT_EQ(last_command(), "senddenied");
  EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "escape"));
  // A good one lands; the count limit then denies the next offer.
  command("sendfile");
  command("sendpart -abc");
  command("namefile good.dat");
  std::ifstream f(dir.file("good.dat"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "abc");
  command("sendfile");
  EXPECT_EQ(last_command(), "senddenied");
  // An upload that never names its file is dropped with its client.
  command("sendpart -zzz");
  for (int i = 0; i < 128 * 20; i++) server_step(*s, now += 1.0 / 128);
  EXPECT_EQ(index_of(a.from), -1);
  EXPECT_TRUE(s->clients[a.index].upload.empty());
}

TEST_F(ServerTest, AFalseStartIsLoggedOnceFromTheRelayedStates) {
  struct Case {
    const char* name;
    double moved;      // ft along x from the first state's place
    int32_t at;        // ticks from the gate drop of the moved states
    bool logged;
  };
  const Case cases[] = {
      {"settling on its place", 0.5, -300, false},
      {"off its place before the drop", 3.5, -300, true},
      {"far off its place just before the drop", 40, -1, true},
      {"off its place after the drop", 40, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    start(ServerConfig{});
    const Joined a = join(1, "Ann");
    from(a.from, state_at(a, s->start_tick - 600, 1000, 100, 1000));
    from(a.from, state_at(a, s->start_tick + c.at, 1000 + c.moved, 100, 1000));
    from(a.from, state_at(a, s->start_tick + c.at + 4, 1000 + 2 * c.moved, 100, 1000));
    int lines = 0;
    for (const std::string& line : logged) lines += line.find("False start: slot") == 0;
    EXPECT_EQ(lines, c.logged ? 1 : 0);
  }
}

TEST_F(ServerTest, RobotsRideFreeGatePlacesAndReachClientsAsRiders) {
  ServerConfig config;
  config.robots = 2;
  start(config);
  // Before any client: the robots take the lowest places, 0 and 1.
  ASSERT_TRUE(s->robots[0].active && s->robots[1].active);
  EXPECT_EQ(s->robots[0].slot, 0);
  EXPECT_EQ(s->robots[1].slot, 1);
  server_robot_describe(*s, 0, "yz250f|||||\n41\nRoborider");
  server_robot_describe(*s, 1, "crf250|||||\n42\nRoborider");
  const Joined a = join(1, "Ann");
  EXPECT_EQ(a.slot, 2);
  std::vector<uint32_t> described;
  for (const Sent& m : sent_to(a.from)) {
    if (m.bytes[0] == MSG_RIDER) described.push_back(le32(m.bytes.data() + 5));
  }
  EXPECT_EQ(described, (std::vector<uint32_t>{0, 1}));
  // A robot's state goes out with its own tick, and its gate times as a rider's.
  uint8_t bike[SERVER_PACKED_STATE];
  memset(bike, 0x5a, sizeof bike);
  server_robot_state(*s, 1, s->tick, bike);
  const int32_t robot_tick = s->tick;
  sent.clear();
  for (int i = 0; i < SERVER_STATE_INTERVAL; i++) server_step(*s, now += 1.0 / 128);
  bool seen = false;
  for (const Sent& m : sent_to(a.from)) {
    if (m.bytes[0] != MSG_STATE || le32(m.bytes.data() + 13) != 1) continue;
    const uint8_t* rec = m.bytes.data() + 17;
    seen = le16(rec) == 1 && le32(rec + 4) == uint32_t(robot_tick) && rec[8] == 0x5a;
  }
  EXPECT_TRUE(seen);
  // The clock of datagrams stands still, so nobody times out while the ticks run.
  while (s->tick < s->start_tick + 900) server_step(*s, now);
  server_robot_gate(*s, 0, 0, s->start_tick + 10);
  bool relayed = false;
  for (const auto& [sub, payload] : queued(a.index)) {
    relayed |= sub == SUB_GATES && le32(reinterpret_cast<const uint8_t*>(payload.data()) + 8) == 0;
  }
  EXPECT_TRUE(relayed);
  // Ann finishes, but the race waits for the robots.
  for (int g = 0; g < 8; g++) {
    std::vector<uint8_t> m = words(0, {a.id, uint32_t(g), uint32_t(s->start_tick + 100 * (g + 1))});
    from(a.from, reliable(a, uint32_t(g), SUB_GATES, std::string(m.begin() + 1, m.end())));
  }
  EXPECT_FALSE(server_step(*s, now));
  for (int r = 0; r < 2; r++) {
    for (int g = 0; g < 8; g++) server_robot_gate(*s, r, g, s->start_tick + 100 * (g + 1) + 50);
  }
  EXPECT_TRUE(server_step(*s, now));
}

TEST_F(ServerTest, AFirstFinishClosesTheRaceAfterHalfAgainTheWinnersAverageLap) {
  Joined a = join(1, "Ann");
  join(2, "Bob");
  settle(a);
  // The clock of datagrams stands still, so nobody times out while the ticks run.
  while (s->tick < s->start_tick + 1000) EXPECT_FALSE(server_step(*s, now));
  // Ann ends her 2 laps (8 gates) 800 ticks after the drop: 400 a lap; Bob is stuck.
  for (int g = 0; g < 8; g++) {
    std::vector<uint8_t> m = words(0, {a.id, uint32_t(g), uint32_t(s->start_tick + 100 * (g + 1))});
    from(a.from, reliable(a, uint32_t(g), SUB_GATES, std::string(m.begin() + 1, m.end())));
  }
  const int32_t closes = s->start_tick + 800 + 600;
  while (s->tick < closes - 1) ASSERT_FALSE(server_step(*s, now)) << s->tick;
  EXPECT_TRUE(server_step(*s, now));
}

TEST_F(ServerTest, TheRaceEndsWhenEveryRiderFinished) {
  const Joined a = join(1, "Ann");
  while (s->tick < s->start_tick + 10) EXPECT_FALSE(server_step(*s, now += 1.0 / 128));
  for (int g = 0; g < 8; g++) {
    std::vector<uint8_t> m = words(0, {a.id, uint32_t(g), uint32_t(s->start_tick + 1 + g)});
    from(a.from, reliable(a, uint32_t(g), SUB_GATES, std::string(m.begin() + 1, m.end())));
  }
  EXPECT_EQ(s->entrants[a.slot].gate_count, 8);
  EXPECT_TRUE(server_step(*s, now += 1.0 / 128));
}

}  // namespace

namespace {

TEST_F(ServerTest, OperatorCommandsReachEachClientWhenReadyWithItsOwnIdInErode) {
  ServerConfig config;
  config.commands = {"no_arcade", "erode 300"};
  start(config);
  const Joined a = join(1, "Ann");
  std::vector<std::string> commands;
  for (const auto& [sub, text] : queued(a.index)) {
    if (sub == SUB_COMMAND) commands.push_back(text);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"version", "no_arcade", "erode " + std::to_string(a.id) + " 300"}));
}

}  // namespace
