// Received messages one by one on a client brought to a chosen state: reliable ordering,
// hostile datagrams, commands, descriptions, targets and file upload rules.
#include <cmath>

#include "files/byte_cursor.h"
#include "tests/net/net_support.h"

namespace {

// The message is the type byte, then each word as four little-endian bytes. For example, bytes({4,
// 77, 6}, MSG_HELLO) is 13 bytes long.
std::vector<uint8_t> bytes(std::initializer_list<uint32_t> words, uint8_t type) {
  std::vector<uint8_t> m{type};
  for (uint32_t w : words) {
    for (int i = 0; i < 4; i++) m.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return m;
}

// Bytes go straight to the datagram handler, so fed messages bypass the socket, fake loss and lag.
void feed(NetClient& c, const std::vector<uint8_t>& m) {
  net_handle_datagram(c, m.data(), static_cast<int>(m.size()));
}

// A reliable message is laid out as type, four-byte sequence, sub byte, then the payload with no
// length field.
std::vector<uint8_t> reliable(uint32_t sequence, uint8_t sub, const std::string& payload) {
  std::vector<uint8_t> m = bytes({sequence}, MSG_RELIABLE);
  m.push_back(sub);
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// A client talking to the (unpolled) test server socket, brought through the handshake by
// messages fed straight to its handler: slot 4, session 77, id 9.
struct ScriptedTest : NetTest {
  // r is declared before c, so it is built first and c can refer to its client.
  std::unique_ptr<Rider> r = make_rider("Alice");
  NetClient& c = r->client;

  // The single poll creates the socket and sends the contact message. The server is never polled,
  // so every reply comes from feed.
  void open() {
    net_connect(c, target.c_str());
    net_poll(c);
    ASSERT_GE(c.socket, 0);
  }
  void to_track_ack() {
    open();
    // The 6 is the version that HandshakeFailures treats as matching.
    feed(c, bytes({4, 77, 6}, MSG_HELLO));
    // The track name follows the nine words with no length prefix, so it runs to the end of the
    // datagram.
    std::vector<uint8_t> track = bytes({9, 0, 3, 640, 0, 0, 0, 0, 0}, MSG_TRACK);
    const std::string name = "testtrack";
    track.insert(track.end(), name.begin(), name.end());
    feed(c, track);
    ASSERT_EQ(c.state, NET_ACK_TRACK);
  }
  void to_connected() {
    to_track_ack();
    // The clock message sets newest_server_tick to 5000, the value StatesPackets expects before
    // any state applies.
    feed(c, bytes({9, 4}, MSG_START));
    feed(c, bytes({9, 5000, 0}, MSG_CLOCK));
    ASSERT_EQ(c.state, NET_CONNECTED);
  }
  // Acknowledged sequences that reached the server socket.
  std::vector<uint32_t> acks() {
    // Calling acks() empties the server socket, so a call made before a test discards the
    // handshake's acknowledgements. An acknowledgement is 13 bytes, with the sequence read
    // little-endian at offset 9.
    std::vector<uint32_t> out;
    uint8_t b[2048];
    ssize_t n;
    while ((n = recv(server.socket, b, sizeof b, 0)) > 0) {
      if (b[0] == MSG_ACK && n == 13) out.push_back(le32(b + 9));
    }
    return out;
  }
  // Entries with the "2:" demo prefix are the chats the client handled, in order.
  std::vector<std::string> chats() {
    std::vector<std::string> out;
    for (const std::string& d : r->demo) {
      if (d.rfind("2:", 0) == 0) out.push_back(d.substr(2));
    }
    return out;
  }
};

TEST_F(ScriptedTest, ReliableMessagesAreHandledInOrderOnce) {
  to_connected();
  acks();
  // Trace: 5 is handled, 7 is held early, and 6 is handled and releases 7. The second 6 and the 3
  // are already past and are dropped, but still acknowledged.
  c.reliable.expected_incoming_sequence = 5;
  for (uint32_t s : {5u, 7u, 6u, 6u, 3u}) feed(c, reliable(s, SUB_CHAT, "m" + std::to_string(s)));
  EXPECT_EQ(chats(), (std::vector<std::string>{"m5", "m6", "m7"}));
  EXPECT_EQ(c.reliable.expected_incoming_sequence, 8u);
  EXPECT_EQ(c.reliable.early_count, 0);
  EXPECT_EQ(acks(), (std::vector<uint32_t>{5, 7, 6, 6, 3}));  // every arrival, duplicates too
}

TEST_F(ScriptedTest, EarlyListStaysBoundedUnderAFlood) {
  to_connected();
  acks();
  // Sequences 1, 4, 7 and so on up to 4999 are all ahead of the expected 0, so they compete for
  // the capped early list.
  for (uint32_t s = 1; s < 5000; s += 3) feed(c, reliable(s, SUB_CHAT, "x"));
  feed(c, reliable(0xfffffff0u, SUB_CHAT, "far behind"));
  EXPECT_LE(c.reliable.early_count, NET_EARLY_MAX);
  // Only what was kept is acknowledged: the server resends the rest later.
  for (uint32_t s : acks()) EXPECT_TRUE(s <= NET_EARLY_MAX || s == 0xfffffff0u) << s;
  // Nothing is handled because sequence 0 has not arrived, and "far behind" wraps to before 0, so
  // it counts as already past.
  EXPECT_TRUE(chats().empty());
  // Sequence 0 is handled, then 1 is released from the early list as "x". Sequence 2 was never
  // sent, so the expected sequence stops at 2.
  feed(c, reliable(0, SUB_CHAT, "zero"));  // releases 1 only: 2 never came
  EXPECT_EQ(chats(), (std::vector<std::string>{"zero", "x"}));
  EXPECT_EQ(c.reliable.expected_incoming_sequence, 2u);
}

TEST_F(ScriptedTest, AcknowledgementOnlyForTheHead) {
  to_connected();
  net_send_reliable(c, SUB_CHAT, "a", 1);
  net_send_reliable(c, SUB_CHAT, "b", 1);
  // The acknowledgement for 1 arrives while 0 is still at the head, so it is dropped and not
  // remembered. After 0 is acknowledged, message 1 is still queued.
  feed(c, bytes({1}, MSG_ACK));
  EXPECT_EQ(c.reliable.outgoing.size(), 2u);
  feed(c, bytes({0}, MSG_ACK));
  ASSERT_EQ(c.reliable.outgoing.size(), 1u);
  EXPECT_EQ(c.reliable.outgoing.front().sequence, 1u);
}

TEST_F(ScriptedTest, StatesPackets) {
  to_connected();
  PackedBikeState s{};
  auto record = [&](int slot, int32_t tick) {
    // A record is a two-byte little-endian slot, a round trip byte of 5 then 0, a four-byte tick,
    // and the packed state. Its first state byte is set to the tick's low byte so that records
    // differ.
    std::vector<uint8_t> rec = {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), 5, 0};
    for (int i = 0; i < 4; i++) rec.push_back(static_cast<uint8_t>(tick >> (8 * i)));
    s.bytes[0] = static_cast<uint8_t>(tick);
    rec.insert(rec.end(), s.bytes, s.bytes + PACKED_STATE_SIZE);
    return rec;
  };
  auto packet = [&](uint32_t server_tick, uint32_t count, std::vector<std::vector<uint8_t>> recs) {
    // The header words are client id 9, the server tick, a zero word and the announced record
    // count.
    std::vector<uint8_t> m = bytes({9, server_tick, 0, count}, MSG_STATE);
    for (auto& rec : recs) m.insert(m.end(), rec.begin(), rec.end());
    return m;
  };
  // Three records announced, two held: the two apply, the clock does not move.
  feed(c, packet(6000, 3, {record(1, 100), record(2, 100)}));
  // The two complete records apply, but the short packet leaves newest_server_tick at the 5000
  // from the clock message.
  EXPECT_TRUE(console_has("State packet too small"));
  ASSERT_EQ(r->states.size(), 2u);
  EXPECT_EQ(c.newest_server_tick, 5000);
  // A count that promises more than any datagram can hold.
  feed(c, packet(6000, 0xffffffffu, {record(3, 100)}));
  // The handler is bounded by the datagram's length, not by the huge count, so the one present
  // record applies.
  EXPECT_EQ(r->states.size(), 3u);
  // Older or equal ticks, the own slot and slots out of range are dropped.
  r->states.clear();
  // Trace: slot 1 at tick 100 is not newer than its stored 100, and 99 is older. Slot 4 is the
  // client's own. Slots 160 and 0xffff are out of range. The packet is complete, so the server
  // tick still advances to 6100.
  feed(c, packet(6100, 5, {record(1, 100), record(1, 99), record(4, 300), record(160, 1),
                           record(0xffff, 1)}));
  EXPECT_TRUE(r->states.empty());
  EXPECT_EQ(c.newest_server_tick, 6100);
  feed(c, packet(6200, 1, {record(1, 101)}));
  ASSERT_EQ(r->states.size(), 1u);
  EXPECT_EQ(r->states[0].tick, 101);
  // The round trip stored for slot 1 is the 5 from the record's third byte.
  EXPECT_EQ(c.slot_round_trip[1], 5);
  EXPECT_EQ(c.server_tick_estimate, 6200);
}

TEST_F(ScriptedTest, RiderDescriptionsOnlyInRisingSlotOrder) {
  to_track_ack();
  auto rider = [](uint32_t slot, const std::string& text) {
    std::vector<uint8_t> m = bytes({9, slot}, MSG_RIDER);
    m.insert(m.end(), text.begin(), text.end());
    return m;
  };
  // The head texture is the fifth '|' field of the first line. The first description also moves
  // the state to NET_ACK_BIKES.
  feed(c, rider(9, "yz450|r|b|w|h\n7\nNine"));
  // Slot 4 comes after 9, so it is rejected, and slot 500 is out of range. Neither one changes
  // last_bike_index.
  feed(c, rider(4, "kx\n8\nFour"));
  feed(c, rider(500, "kx\n8\nOut"));
  EXPECT_EQ(c.state, NET_ACK_BIKES);
  EXPECT_EQ(c.last_bike_index, 9);
  EXPECT_STREQ(c.riders[9].name, "Nine");
  EXPECT_STREQ(c.riders[9].head_texture, "h");
  EXPECT_FALSE(c.has_rider[4]);
  EXPECT_EQ(c.lineup_request[4], 0);
  EXPECT_EQ(c.lineup_request[9], LINEUP_SERVER);
}

TEST(NetDescription, TextBothFormsAndParsing) {
  RiderDescription d{};
  snprintf(d.bike, sizeof d.bike, "cr250");
  snprintf(d.rider_texture, sizeof d.rider_texture, "r1");
  snprintf(d.head_texture, sizeof d.head_texture, "h1");
  snprintf(d.number, sizeof d.number, "12");
  snprintf(d.name, sizeof d.name, "Zed");
  char text[128];
  // The returned length sizes the string, so no terminator is relied on. The full form keeps the
  // empty third and fourth '|' fields.
  EXPECT_EQ(std::string(text, size_t(net_description_text(d, text, sizeof text))),
            "cr250|r1|||h1\n12\nZed");
  // The full form does not fit a 16-byte buffer, so the text falls back to the 13-character form
  // without textures.
  EXPECT_EQ(std::string(text, size_t(net_description_text(d, text, 16))), "cr250\n12\nZed");

  struct Case {
    const char* text;
    const char* bike;
    const char* head;
    const char* number;
    const char* name;
  } cases[] = {
      {"cr250|r1|||h1\n12\nZed", "cr250", "h1", "12", "Zed"},
      {"kx\n12345\nLong number\nextra", "kx", "", "123", "Long number"},
      {"only a bike", "only a bike", "", "", ""},
      {"a|b|c|d|e|f|g\n1", "a", "e", "1", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RiderDescription got;
    net_description_parse(c.text, &got);
    EXPECT_STREQ(got.bike, c.bike);
    EXPECT_STREQ(got.head_texture, c.head);
    EXPECT_STREQ(got.number, c.number);
    EXPECT_STREQ(got.name, c.name);
  }
  RiderDescription got;
  const std::string long_name = "x\n1\n" + std::string(500, 'n');
  net_description_parse(long_name.c_str(), &got);
  // A 500-character name is kept as NET_TEXT_FIELD - 1 characters plus the terminator.
  EXPECT_EQ(strlen(got.name), size_t(NET_TEXT_FIELD - 1));
}

TEST(NetCommands, KnockoutValues) {
  struct Case {
    const char* text;
    int32_t first, second, rest;
  } cases[] = {
      {" 100 200", 100, 200, 200},
      {" -5", 0, 0, 0},
      {"", 0, 0, 0},
      {" 7 junk 9", 7, 7, 7},
      {" 99999999999999999999", NET_KNOCKOUT_MAX, NET_KNOCKOUT_MAX, NET_KNOCKOUT_MAX},
      {" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", 1, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v[NET_KNOCKOUT_COUNT];
    net_parse_knockout(c.text, v);
    EXPECT_EQ(v[0], c.first);
    EXPECT_EQ(v[1], c.second);
    EXPECT_EQ(v[15], c.rest);
  }
}

TEST_F(ScriptedTest, CommandTexts) {
  to_connected();
  // Leading spaces are accepted before knockout, but "knockouts" does not match the keyword, so
  // the 100 stays.
  net_handle_command(c, "  knockout 100 200");
  EXPECT_EQ(c.knockout_ticks[2], 200);
  net_handle_command(c, "knockouts 5");  // not the keyword
  EXPECT_EQ(c.knockout_ticks[0], 100);
  net_handle_command(c, "off_course_bias 4.5");
  net_handle_command(c, "off_course_scale nan");
  net_handle_command(c, " off_course_scale 3");  // must begin the text
  EXPECT_DOUBLE_EQ(c.off_course_bias, 4.5);
  // Neither nan nor the text with a leading space took effect, so the scale keeps 1.5.
  EXPECT_DOUBLE_EQ(c.off_course_scale, 1.5);
  net_handle_command(c, "no_arcade please");
  EXPECT_FALSE(c.arcade_disabled_by_server);
  // no_arcade is accepted with surrounding spaces but not with a trailing word.
  net_handle_command(c, " no_arcade ");
  EXPECT_TRUE(c.arcade_disabled_by_server);
  net_handle_command(c, "version");
  ASSERT_FALSE(c.reliable.outgoing.empty());
  const ReliableMessage& m = c.reliable.outgoing.back();
  // In a queued outgoing message the sub byte sits at offset 13 and the text starts at offset 14.
  EXPECT_EQ(m.bytes[13], SUB_COMMAND);
  const std::string answer(reinterpret_cast<const char*>(m.bytes + 14), size_t(m.length - 14));
  EXPECT_EQ(answer, "version 0 " + std::string(64, '0') + " 2018-07-28-1418 snapshot  ");
  // Leaving restores the server-set values.
  net_leave(c);
  // Leaving puts the bias back to 10 and clears the knockout ticks and the arcade flag, whatever
  // the server had set.
  EXPECT_DOUBLE_EQ(c.off_course_bias, 10.0);
  EXPECT_FALSE(c.arcade_disabled_by_server);
  EXPECT_EQ(c.knockout_ticks[2], 0);
}

TEST_F(ScriptedTest, ErodeCommands) {
  to_connected();
  struct Case {
    const char* text;
    int32_t stored;     // the client's amount afterwards
    int32_t reported;   // what reached the session (-99 = nothing)
    bool malformed;
  } cases[] = {
      {"erode 9 0", 0, -99, false},      // unset and 0: only stored
      {"erode 8 50", 0, -99, false},     // another client
      {"erode 9 50", 50, 50, false},
      {"erode 9", 50, 50, true},
      {"erode 9 50 x", 50, 50, true},
      {"erode x y", 50, 50, true},
      {"erode 9 0", 0, 0, false},        // set before: reported
  };
  // A reported value of -99 means the session hook never ran. Trace: 0 with nothing set is only
  // stored, and client 8's command is ignored. The malformed forms keep 50, and the final 0 is
  // reported because 50 had been set.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    console_lines.clear();
    net_handle_command(c, t.text);
    EXPECT_EQ(c.erode_amount, t.stored);
    EXPECT_EQ(r->erode_amount, t.reported);
    EXPECT_EQ(console_has("Malformed erode command received"), t.malformed);
  }
  EXPECT_TRUE(r->erode_reload == false);  // the last amount was 0
  // Only reported amounts reach the demo, as "3:erode" entries.
  EXPECT_EQ(r->demo, (std::vector<std::string>{"3:erode 50", "3:erode 0"}));
}

TEST_F(ScriptedTest, GateTimesOfOtherRiders) {
  to_connected();
  std::vector<uint8_t> payload = bytes({9, 4, 1, 2, 500, 4, 3, 600, 200, 0, 1}, 0);
  // The dummy type byte is erased, leaving id 9, count 4, and records (1, 2, 500), (4, 3, 600) and
  // (200, 0, 1) as slot, index and tick.
  payload.erase(payload.begin());
  // Four records promised, three held: the own slot and slot 200 are skipped.
  c.hooks.gate_time = [](NetClient& c, int slot, int32_t index, int32_t tick) {
    // This hook replaces the client's gate-time handler and records each call in the demo list.
    rider_of(c).demo.push_back("gate " + std::to_string(slot) + " " + std::to_string(index) +
                               " " + std::to_string(tick));
  };
  feed(c, reliable(0, SUB_GATES, std::string(payload.begin(), payload.end())));
  EXPECT_EQ(r->demo, (std::vector<std::string>{"gate 1 2 500"}));
  // For another client id: nothing.
  payload[0] = 8;
  // Sequence 1 is the next one expected, so the message is handled. The changed id alone makes the
  // client ignore its records.
  feed(c, reliable(1, SUB_GATES, std::string(payload.begin(), payload.end())));
  EXPECT_EQ(r->demo.size(), 1u);
}

TEST_F(ScriptedTest, RedirectWithAnOverlongAddress) {
  open();
  // A redirect carrying the right nonce closes the socket to reconnect, and the 900-character
  // address is stored cut to 127 characters.
  std::vector<uint8_t> m = bytes({c.nonce}, MSG_REDIRECT);
  m.insert(m.end(), 900, 'a');
  feed(c, m);
  EXPECT_EQ(c.socket, -1);
  EXPECT_EQ(strlen(c.target), 127u);
}

TEST_F(ScriptedTest, RedirectNeedsTheNonceAndTheContactingState) {
  open();
  // With the wrong nonce the redirect is ignored: the socket stays open and the target is
  // unchanged.
  std::vector<uint8_t> m = bytes({c.nonce + 1}, MSG_REDIRECT);
  m.push_back('x');
  feed(c, m);
  EXPECT_GE(c.socket, 0);
  EXPECT_EQ(c.target, target);
}

TEST_F(ScriptedTest, ShortAndGarbageDatagramsInEveryState) {
  // Every type cut at every length, in every state: nothing crashes or reads past the end
  // (the sanitizer build checks), and the state only moves by rules.
  const int states[] = {NET_CONTACTING, NET_SENDING_INFO, NET_ACK_TRACK, NET_ACK_BIKES,
                        NET_READY,      NET_CONNECTED,    NET_RESTARTING, NET_LEAVING};
  // That is 8 states, 28 types and lengths 1 to 47, all filled with 0xff. Whenever a message has
  // closed the socket, to_connected runs the handshake again before the state is forced.
  for (int state : states) {
    for (int type = 0; type < 28; type++) {
      for (int length = 1; length < 48; length++) {
        if (c.socket < 0) to_connected();
        c.state = state;
        std::vector<uint8_t> m(static_cast<size_t>(length), 0xff);
        m[0] = static_cast<uint8_t>(type);
        net_handle_datagram(c, m.data(), length);
      }
    }
    // Leaving resets the client before the next state is tried.
    net_leave(c);
  }
  // This empties the server socket of everything the client answered along the way.
  acks();
}

TEST(NetTarget, SplitAtTheLastColon) {
  struct Case {
    const char* target;
    const char* host;
    int port;
  } cases[] = {
      {"localhost", "localhost", NET_DEFAULT_PORT},
      {"localhost:2000", "localhost", 2000},
      {"host:abc", "host:abc", NET_DEFAULT_PORT},
      {"a:b:99", "a:b", 99},
      {"host:", "host:", NET_DEFAULT_PORT},
      {"host:99999", "host:99999", NET_DEFAULT_PORT},
  };
  // Only the text after the last colon can be a port, and it must be a number within range.
  // Otherwise the whole text is the host and the default port is used: "host:abc", "host:" and
  // "host:99999" fall back this way.
  for (const Case& c : cases) {
    char host[256];
    int port;
    net_split_target(c.target, host, &port);
    EXPECT_STREQ(host, c.host) << c.target;
    EXPECT_EQ(port, c.port) << c.target;
  }
}

TEST_F(ScriptedTest, SimulatedLossAndLag) {
  open();
  // Everything lost: the hello never arrives.
  c.fake_loss = 100;
  // With 100 loss every datagram the client receives is dropped, so the server's answer never
  // arrives and the state stays NET_CONTACTING.
  for (int i = 0; i < 20; i++) {
    test_server_poll(server, test_clock);
    test_clock += 1.0 / 128;
    net_poll(c);
  }
  EXPECT_EQ(c.state, NET_CONTACTING);
  // Half a second of lag: the hello is handled 64 steps after it arrived.
  c.fake_loss = 0;
  c.fake_lag = 0.5;
  // Moving the clock on by a whole second makes the next poll send the contact again. The single
  // server poll answers it.
  test_clock += 1.0;
  net_poll(c);  // sends the contact again
  test_server_poll(server, test_clock);
  int steps = 0;
  while (c.state == NET_CONTACTING && steps < 200) {
    test_clock += 1.0 / 128;
    net_poll(c);
    steps++;
  }
  EXPECT_EQ(c.state, NET_SENDING_INFO);
  // The 0.5 s lag is 64 steps of 1/128 s. The hello is received at the first poll, so 65 polls
  // pass before the state changes.
  EXPECT_EQ(steps, 65);  // received at the first of these polls, handled 64 steps later
}

struct FileSendTest : ScriptedTest {
  TempDir home;
  void SetUp() override {
    ScriptedTest::SetUp();
    // Each test gets a fresh home for "outgoing/", and TearDown shuts the file system down before
    // the base teardown.
    set_search_dirs(home);
  }
  void TearDown() override {
    vfs_shutdown();
    ScriptedTest::TearDown();
  }
  // Command texts the client queued, oldest first.
  std::vector<std::string> sent() {
    // The text is read from offset 14 of each queued message, as in CommandTexts.
    std::vector<std::string> out;
    for (const ReliableMessage& m : c.reliable.outgoing) {
      out.emplace_back(reinterpret_cast<const char*>(m.bytes + 14), size_t(m.length - 14));
    }
    return out;
  }
};

TEST_F(FileSendTest, NamesAreChecked) {
  to_connected();
  home.write("outgoing/ok.txt", "x");
  // Only letters, digits, '_' and '.' are allowed, so '/', ' ' and '-' are rejected and no
  // transfer is opened.
  for (const char* command : {"sendfile ../x", "sendfile a/b", "sendfile a b", "sendfile a-b"}) {
    console_lines.clear();
    file_send(c, command);
    EXPECT_TRUE(console_has("Filename may only contain alphanumeric characters, '_' or '.'"))
        << command;
    EXPECT_EQ(c.transfer.file, nullptr);
  }
  const std::string too_long = "sendfile " + std::string(1020, 'a');
  file_send(c, too_long.c_str());
  EXPECT_TRUE(console_has("Filename too long"));
  file_send(c, "sendfile missing.txt");
  EXPECT_TRUE(console_has("Can't open file"));
  // None of the refused names queued anything, including the too long one and the missing one.
  EXPECT_TRUE(c.reliable.outgoing.empty());
}

TEST_F(FileSendTest, PiecesThenTheName) {
  to_connected();
  struct Case {
    size_t size;
    std::vector<size_t> pieces;
  } cases[] = {{512, {256, 256}}, {0, {}}, {300, {256, 44}}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.size);
    c.reliable.outgoing.clear();
    home.write("outgoing/f.bin", std::string(t.size, 'q'));
    // Leading and repeated spaces are accepted. Only the bare "sendfile" command is queued until
    // the server answers.
    file_send(c, "  sendfile   f.bin");
    ASSERT_EQ(sent(), (std::vector<std::string>{"sendfile"}));
    c.reliable.outgoing.clear();
    net_handle_command(c, "sendready");
    // After "sendready", 3 s of polling sends pieces of at most 256 bytes each, then the name, and
    // then the file is closed. For example, 300 bytes go as 256 + 44, and an empty file sends only
    // the name.
    for (int i = 0; i < 128 * 3; i++) {
      test_clock += 1.0 / 128;
      file_send_poll(c);
    }
    std::vector<std::string> expected;
    for (size_t n : t.pieces) expected.push_back("sendpart -" + std::string(n, 'q'));
    expected.push_back("namefile f.bin");
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(c.transfer.file, nullptr);
  }
}

TEST_F(FileSendTest, DenialAndReplacement) {
  to_connected();
  home.write("outgoing/a.bin", "aaa");
  home.write("outgoing/b.bin", "bbb");
  file_send(c, "sendfile a.bin");
  // The second sendfile stops the first transfer. The denial then closes the second, so a later
  // "sendready" finds nothing to send.
  file_send(c, "sendfile b.bin");
  EXPECT_TRUE(console_has("Stopping previous transfer"));
  net_handle_command(c, "senddenied");
  EXPECT_TRUE(console_has("Send file denied"));
  EXPECT_EQ(c.transfer.file, nullptr);
  c.reliable.outgoing.clear();
  net_handle_command(c, "sendready");
  test_clock += 1;
  file_send_poll(c);
  EXPECT_TRUE(c.reliable.outgoing.empty());
}

TEST_F(ScriptedTest, NotConnected) {
  // No connection has been made, so the send is refused with a message and nothing is queued.
  net_send_reliable(c, SUB_CHAT, "hi", 2);
  EXPECT_TRUE(console_has("Not connected to server"));
  EXPECT_TRUE(c.reliable.outgoing.empty());
}

}  // namespace
