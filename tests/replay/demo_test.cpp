// Recording and playing demos through the file system: round trips of synthetic states,
// rewinding, backups, failed writes, and shared files with bad contents.
#include "replay/demo.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/vfs.h"
#include "replay/history.h"
#include "tests/support/temp_dir.h"

namespace {

// A state that tells which slot and tick it was packed for.
PackedBikeState synthetic(int slot, int32_t tick) {
  // Each byte is slot * 31 + tick * 7 + i, cut to 8 bits, so every slot and tick gets its own
  // bytes; for slot 2 at tick 10 byte 0 is 62 + 70 = 132.
  PackedBikeState s;
  for (int i = 0; i < PACKED_STATE_SIZE; ++i) s.bytes[i] = uint8_t(slot * 31 + tick * 7 + i);
  return s;
}

// Set by the record loop before each demo_record_step, so pack_now packs the state of the tick
// being recorded.
int32_t packing_tick;
bool pack_now(int slot, PackedBikeState* out) {
  *out = synthetic(slot, packing_tick);
  return true;
}

// The playback and console hooks are lambdas without captures, so they reach what they catch only
// through these globals; SetUp empties them before each test.
std::vector<std::string> consoles;
std::vector<int> erosion_rates;
std::vector<std::string> erosions;

// Each test gets its own temporary directory as the search path, empty histories and fresh hooks;
// TearDown closes playback, ends a recording left open and removes the hooks before the file
// system shuts down.
class Demo : public ::testing::Test {
 protected:
  TempDir dir;
  DemoHeader header{};
  // The recorded slots 0, 2 and 5 come back in playback as riders 0, 1 and 2, which is why the
  // checks pair rider r with synthetic(recorded[r], t).
  const int slots[3] = {0, 2, 5};

  void SetUp() override {
    set_search_dirs(dir);
    history_clear_all();
    consoles.clear();
    erosion_rates.clear();
    erosions.clear();
    DemoPlaybackHandlers handlers{};
    handlers.erosion_rate = [](int rate) { erosion_rates.push_back(rate); };
    handlers.erosion = [](const uint8_t* data, uint32_t length) { erosions.emplace_back(reinterpret_cast<const char*>(data), length); };
    demo_set_playback_handlers(handlers);
    console_set_display_hook([](const char* text) { consoles.push_back(text); });
    header.rider_count = 3;
    header.laps = 2;
    header.race_start_tick = 1792;
    header.track = "rabbithill";
    for (int i = 0; i < 3; ++i) header.riders[i] = {"yz250f(2017)", nullptr, nullptr, nullptr, nullptr, "1", "Rider"};
  }
  void TearDown() override {
    demo_play_close();
    // A test that stopped in the middle of record would otherwise leave the recording open for the
    // next one.
    if (demo_recording()) demo_record_finish();
    demo_set_playback_handlers(DemoPlaybackHandlers{});
    console_set_display_hook(nullptr);
    vfs_shutdown();
  }

  // Records every tick from from to to inclusive and returns what demo_record_finish reports, so a
  // failed write shows as false here.
  bool record(int backups, int32_t from, int32_t to, const char* track = "rabbithill") {
    header.track = track;
    DemoRecordSetup setup{&header, slots, 3, pack_now, nullptr, backups, nullptr};
    if (!demo_record_start(setup)) return false;
    for (packing_tick = from; packing_tick <= to; ++packing_tick) {
      // At from + 20 (tick 1020 for a recording from 1000) it adds a console line, an erosion
      // command and erosion data; playback must turn them into "hello", a rate of 3 and the bytes
      // 1, 2.
      if (packing_tick == from + 20) {
        demo_record_block(DEMO_BLOCK_CONSOLE, packing_tick, "hello", 5);
        demo_record_block(DEMO_BLOCK_COMMAND, packing_tick, "erode 3", 7);
        demo_record_block(DEMO_BLOCK_EROSION, packing_tick, "\x01\x02", 2);
      }
      demo_record_step(packing_tick, false);
    }
    return demo_record_finish();
  }

  std::string home(const std::string& name) const { return dir.file(name); }
  // Returns the file's second line, the one the recorded track name is expected on, so the tests
  // can tell the files apart.
  std::string track_of(const std::string& name) const {
    std::string bytes = read_file_bytes(home(name));
    size_t a = bytes.find('\n') + 1;
    return bytes.substr(a, bytes.find('\n', a) - a);
  }
};

// Plays the demo from tick 0 and checks every recorded state is posed exactly at its tick.
void expect_states_replayed(int32_t from, int32_t to) {
  const int recorded[] = {0, 2, 5};
  int32_t sim_tick = 0;
  demo_read_ahead(&sim_tick);
  // From tick 0 the first read ahead moves the tick to the first block; for from = 1000 that is
  // (1015 / 16) * 16 = 1008.
  EXPECT_EQ(sim_tick, (from + 15) / 16 * 16);  // the first block's tick
  // demo_read_ahead gets &t and may move it; only ticks on DEMO_STATE_EVERY at or after from are
  // checked.
  for (int32_t t = sim_tick; t <= to; ++t) {
    demo_read_ahead(&t);
    if (t % DEMO_STATE_EVERY != 0 || t < from) continue;
    for (int rider = 0; rider < 3; ++rider) {
      HistorySample s;
      ASSERT_TRUE(history_sample(rider, t, &s)) << t;
      PackedBikeState want = synthetic(recorded[rider], t);
      ASSERT_EQ(0, std::memcmp(s.state.bytes, want.bytes, PACKED_STATE_SIZE)) << "rider " << rider << " tick " << t;
    }
  }
}

TEST_F(Demo, RecordedStatesPlayBack) {
  ASSERT_TRUE(record(0, 1000, 1300));
  history_clear_all();
  ASSERT_TRUE(demo_play_open("@demos/default.skdemo", false));
  EXPECT_EQ(demo_play_header()->rider_count, 3);
  EXPECT_EQ(demo_play_header()->laps, 2);
  // The checks stop at 1296, 81 * 16, the last multiple of 16 not past 1300.
  expect_states_replayed(1000, 1296);
  EXPECT_EQ(consoles, std::vector<std::string>{"hello"});
  EXPECT_EQ(erosion_rates, std::vector<int>{3});
  EXPECT_EQ(erosions, std::vector<std::string>{"\x01\x02"});
  // Finishing moves the side file into place, so no .tmp is left behind.
  EXPECT_FALSE(std::filesystem::exists(home("demos/default.skdemo.tmp")));
}

TEST_F(Demo, RewindAndSkipLandOnTheTargetTick) {
  ASSERT_TRUE(record(0, 0, 1200));
  history_clear_all();
  ASSERT_TRUE(demo_play_open("@demos/default.skdemo", false));
  int32_t tick = 0;
  for (; tick < 1000; ++tick) demo_read_ahead(&tick);
  // At the file's start stepping backwards fails, while stepping forwards succeeds.
  EXPECT_FALSE(demo_skip_by_stepping(-1.0, false));
  EXPECT_TRUE(demo_skip_by_stepping(1.0, false));
  // From tick 1000 a seek of -1.0 lands at 871, 128 ticks back and one more, and moves tick there
  // too.
  int32_t c = demo_skip_seek(&tick, -1.0);
  EXPECT_EQ(c, 1000 - 128 - 1);
  EXPECT_EQ(tick, c);
  // The states around the target are back in the histories, from a block at least 64 ticks
  // before it.
  for (int32_t t : {c - 63, c + 1, c + 3, c + 40}) {
    // Only every fourth tick is checked: with c = 871 that leaves 808 and 872, and rider 1 is slot
    // 2.
    if (t % 4) continue;
    HistorySample s;
    ASSERT_TRUE(history_sample(1, t, &s)) << t;
    PackedBikeState want = synthetic(2, t);
    EXPECT_EQ(0, std::memcmp(s.state.bytes, want.bytes, PACKED_STATE_SIZE)) << t;
  }
  // The erosion data of the file's start is applied once, whatever is played again.
  c = demo_skip_seek(&tick, -10.0);
  // A seek of -10.0 from 871 is clamped to tick 0.
  EXPECT_EQ(c, 0);
  for (tick = 0; tick < 200; ++tick) demo_read_ahead(&tick);
  EXPECT_EQ(erosions.size(), 1u);
}

TEST_F(Demo, BackupsRotateBySetting) {
  // With 3 backups four recordings keep all four: the newest under the plain name, older ones
  // numbered from 00, and no 03.
  for (const char* track : {"one", "two", "three", "four"}) ASSERT_TRUE(record(3, 0, 40, track));
  EXPECT_EQ(track_of("demos/default.skdemo"), "four");
  EXPECT_EQ(track_of("demos/default00.skdemo"), "three");
  EXPECT_EQ(track_of("demos/default01.skdemo"), "two");
  EXPECT_EQ(track_of("demos/default02.skdemo"), "one");
  EXPECT_FALSE(std::filesystem::exists(home("demos/default03.skdemo")));

  TempDir other;
  set_search_dirs(other);
  // With no backups a second recording replaces the first, and only one regular file is left in
  // demos/.
  for (const char* track : {"one", "two"}) ASSERT_TRUE(record(0, 0, 40, track));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(other.path / "demos")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The list holds the demos of the file index and those recorded since it was built, each
// once (any case), sorted case-blind; other files under "demos/" and elsewhere stay out.
TEST_F(Demo, ListTakesDemosRecordedAfterTheIndexWasBuilt) {
  dir.write("demos/Early.skdemo", "x");
  dir.write("demos/notes.txt", "x");
  dir.write("setups/a.skdemo", "x");
  vfs_file_list();
  ASSERT_TRUE(record(0, 0, 40));
  dir.write("demos/mine/late.skdemo", "x");
  // Written after the index was built and matching Early case-blind, so the list still shows a
  // single "Early" with the indexed file.
  dir.write("demos/EARLY.SKDEMO", "x");
  demo_list_build();
  std::vector<std::string> shown, files;
  for (const DemoListEntry& e : demo_list) shown.push_back(e.display), files.push_back(e.file);
  EXPECT_EQ(shown, (std::vector<std::string>{"default", "Early", "late"}));
  EXPECT_EQ(files, (std::vector<std::string>{"@demos/default.skdemo", "@demos/Early.skdemo", "@demos/mine/late.skdemo"}));
}

TEST_F(Demo, PendingNameRenamesTheFinishedDemo) {
  // The pending name is used by the next finished recording only; the one after goes to
  // default.skdemo again.
  demo_set_pending_name("great.skdemo");
  ASSERT_TRUE(record(2, 0, 40, "named"));
  EXPECT_EQ(track_of("demos/great.skdemo"), "named");
  EXPECT_FALSE(std::filesystem::exists(home("demos/default.skdemo")));
  ASSERT_TRUE(record(2, 0, 40, "after"));
  EXPECT_TRUE(std::filesystem::exists(home("demos/default.skdemo")));
}

TEST_F(Demo, FailedRecordingLeavesThePreviousDemosAlone) {
  ASSERT_TRUE(record(2, 0, 40, "first"));
  ASSERT_TRUE(record(2, 0, 40, "second"));
  // A full disk: every flush of the side file fails.
  std::filesystem::create_symlink("/dev/full", home("demos/default.skdemo.tmp"));
  // The failure reaches record's result, and the rotation does not happen: default and default00
  // keep their tracks and no default01 appears.
  EXPECT_FALSE(record(2, 0, 40, "lost"));
  EXPECT_EQ(track_of("demos/default.skdemo"), "second");
  EXPECT_EQ(track_of("demos/default00.skdemo"), "first");
  EXPECT_FALSE(std::filesystem::exists(home("demos/default01.skdemo")));
  // A side file that cannot be opened at all: nothing is recorded.
  std::filesystem::create_directories(home("demos/default.skdemo.tmp/x"));
  EXPECT_FALSE(record(2, 0, 40, "lost"));
  EXPECT_EQ(track_of("demos/default.skdemo"), "second");
}

TEST_F(Demo, CopyReplacesTheTargetOnlyWhenWhole) {
  dir.write("t/lastlap.skdemo", "new lap");
  dir.write("t/fastlap.skdemo", "old lap");
  // A missing source fails and leaves the target alone.
  EXPECT_FALSE(demo_copy_file("@t/missing.skdemo", "@t/fastlap.skdemo"));
  std::filesystem::create_symlink("/dev/full", home("t/fastlap.skdemo.tmp"));
  // The side file points at a device whose writes fail, so the copy fails and the old bytes stay.
  EXPECT_FALSE(demo_copy_file("@t/lastlap.skdemo", "@t/fastlap.skdemo"));
  EXPECT_EQ(read_file_bytes(home("t/fastlap.skdemo")), "old lap");
  EXPECT_TRUE(demo_copy_file("@t/lastlap.skdemo", "@t/fastlap.skdemo"));
  EXPECT_EQ(read_file_bytes(home("t/fastlap.skdemo")), "new lap");
}

TEST_F(Demo, MissingOrBadFilesDoNotPlay) {
  EXPECT_FALSE(demo_play_open("@demos/none.skdemo", false));
  // A demo with this header is refused; afterwards nothing plays and no header is exposed.
  dir.write("demos/bad.skdemo", "SK09 1 0 0 0\nt\n");
  EXPECT_FALSE(demo_play_open("@demos/bad.skdemo", false));
  EXPECT_FALSE(demo_playing());
  EXPECT_EQ(demo_play_header(), nullptr);
}

// A version-6 demo built by hand: two riders, then the given blocks.
struct Builder {
  std::string bytes = "SK06 2 0 1 0\nt\nm\n1\na\n\nm\n2\nb\n\n";
  // Payload size of the previous block, written into each head as its back link; 0 for the first
  // block.
  uint32_t last = 0;
  void block(uint8_t type, int32_t tick, const std::string& payload) {
    uint8_t head[DEMO_BLOCK_HEAD];
    demo_block_head_put(head, uint32_t(payload.size()), last, tick, type);
    bytes.append(reinterpret_cast<char*>(head), sizeof head);
    bytes += payload;
    last = uint32_t(payload.size());
  }
  // One entry of DEMO_ENTRY_SIZE bytes holding rider's synthetic state at tick.
  static std::string entry(int rider, int32_t tick) {
    uint8_t e[DEMO_ENTRY_SIZE];
    demo_entry_put(e, rider, tick, synthetic(rider, tick));
    return std::string(reinterpret_cast<char*>(e), sizeof e);
  }
};

// Ticks of the non-empty entries in a slot's history ring, sorted, so cases compare plain lists.
std::vector<int32_t> ticks_in(int slot) {
  std::vector<int32_t> out;
  for (const HistoryEntry& e : history_rings[slot].entries) {
    if (e.tick != HISTORY_EMPTY) out.push_back(e.tick);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Demo, SharedFilesWithBadContents) {
  struct Case {
    const char* what;
    void (*build)(Builder*);
    std::vector<int32_t> rider0, rider1;
  };
  const Case cases[] = {
      {"good", [](Builder* b) { b->block(1, 16, Builder::entry(0, 12) + Builder::entry(1, 16)); }, {12}, {16}},
      {"payload not a multiple of 44, then a good block",
       [](Builder* b) {
         // The stray byte makes this whole block go, its entry at 12 included, while the next
         // block is still read.
         b->block(1, 16, Builder::entry(0, 12) + "x");
         b->block(1, 32, Builder::entry(0, 28));
       },
       {28}, {}},
      {"rider index beyond the header",
       [](Builder* b) { b->block(1, 16, Builder::entry(7, 12) + Builder::entry(255, 12) + Builder::entry(1, 16)); }, {}, {16}},
      {"entry ticks far in the past and future",
       [](Builder* b) { b->block(1, 4000, Builder::entry(0, -5) + Builder::entry(0, 2000000000) + Builder::entry(1, 3996)); }, {}, {3996}},
      {"link pointing past the file's end",
       [](Builder* b) {
         b->block(1, 16, Builder::entry(0, 16));
         // Nine raw bytes stand for a head whose link points beyond the file; reading stops there,
         // so the entry at 20 never lands.
         b->bytes += std::string("\xff\xff\xff\x7f\x20\x00\x00\x00\x01", 9) + Builder::entry(0, 20);
       },
       {16}, {}},
      {"cut inside a block head",
       [](Builder* b) {
         b->block(1, 16, Builder::entry(0, 16));
         // Two bytes of a head with nothing after them; only the first block counts.
         b->bytes += "\x2c\x00";
       },
       {16}, {}},
      {"a block far in the future stops reading",
       [](Builder* b) {
         b->block(1, 16, Builder::entry(0, 16));
         // The block at tick 1000000 is beyond the 600 ticks played, so its entry never lands.
         b->block(1, 1000000, Builder::entry(0, 1000000));
       },
       {16}, {}},
      {"unknown types are skipped", [](Builder* b) { b->block(9, 0, "zzz"); b->block(2, 0, std::string(5000, 'c')); b->block(1, 16, Builder::entry(1, 16)); }, {}, {16}},
  };
  for (const Case& c : cases) {
    Builder b;
    c.build(&b);
    history_clear_all();
    ASSERT_TRUE(demo_play_open_bytes(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), false)) << c.what;
    int32_t tick = 0;
    // Plays 300 ticks, seeks back and plays 300 more; the rings must hold only the good entries
    // afterwards.
    for (int i = 0; i < 300; ++i, ++tick) demo_read_ahead(&tick);
    // Rewinding over the bad data must stay inside the file as well.
    demo_skip_seek(&tick, -1.0);
    for (int i = 0; i < 300; ++i, ++tick) demo_read_ahead(&tick);
    EXPECT_EQ(ticks_in(0), c.rider0) << c.what;
    EXPECT_EQ(ticks_in(1), c.rider1) << c.what;
  }
  // Messages printed about the bad files stay within 1023 characters.
  EXPECT_LE(consoles.back().size(), 1023u);
}

// Versions 4 and 5 have no blocks: fixed-size records from tick 0, one per rider in rider order
// for each tick.
TEST_F(Demo, OlderVersionsPlayOneRecordPerRiderPerTick) {
  for (int version : {4, 5}) {
    int size = version == 4 ? DEMO_V4_RECORD_SIZE : DEMO_V5_RECORD_SIZE;
    std::string bytes = "SK0" + std::to_string(version) + " 2 0\nt\nm|||\n1\nm\n2\n";
    for (int32_t tick = 0; tick < 40; ++tick) {
      for (int rider = 0; rider < 2; ++rider) {
        uint8_t record[PACKED_STATE_SIZE];
        PackedBikeState s = synthetic(rider, tick);
        if (version == 4) {
          // Version 4 records are written with demo_state_to_v4_record, version 5 ones are the
          // packed bytes; only size bytes of each go into the file.
          demo_state_to_v4_record(s, record);
        } else {
          std::memcpy(record, s.bytes, PACKED_STATE_SIZE);
        }
        bytes.append(reinterpret_cast<char*>(record), size);
      }
    }
    // Ten bytes too few for a record; reading must stop before them.
    bytes.append(10, 'x');  // a cut last record
    history_clear_all();
    ASSERT_TRUE(demo_play_open_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false));
    // Interpolation is off only while a version 4 demo plays and is back on after close.
    EXPECT_EQ(history_interpolation, version != 4);
    int32_t tick = 0;
    demo_read_ahead(&tick);
    // The first read ahead from tick 0 fills rider 1 up to tick 8.
    EXPECT_EQ(ticks_in(1).back(), 8);
    // Seeking by 20 * SIM_STEP lands at tick 19 and refills the ring from there.
    int32_t c = demo_skip_seek(&tick, 20 * SIM_STEP);
    EXPECT_EQ(c, 19);
    EXPECT_EQ(ticks_in(1).front(), 19);
    HistorySample s;
    ASSERT_TRUE(history_sample(1, 21, &s));
    EXPECT_EQ(0, std::memcmp(s.state.bytes, synthetic(1, 21).bytes, 20)) << version;
    for (tick = 0; tick < 100; ++tick) demo_read_ahead(&tick);
    // Reading to 100 stops at the last whole record, tick 39.
    EXPECT_EQ(ticks_in(0).back(), 39);
    demo_play_close();
    EXPECT_TRUE(history_interpolation);
  }
}

// Demo riders 0 and 1 are mapped to slots 1 and 2; at session tick 40000 the block at 5000 is
// shifted by 35000, so 4996 becomes 39996.
TEST_F(Demo, TimeTrialShiftsDemoTicksOntoTheSession) {
  Builder b;
  b.block(1, 5000, Builder::entry(0, 4996) + Builder::entry(1, 5000));
  ASSERT_TRUE(demo_play_open_bytes(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), true));
  demo_play_map_rider(0, 1);
  demo_play_map_rider(1, 2);
  int32_t tick = 40000;
  demo_read_ahead(&tick);
  EXPECT_EQ(tick, 40000);
  EXPECT_EQ(ticks_in(1), std::vector<int32_t>{39996});
  EXPECT_EQ(ticks_in(2), std::vector<int32_t>{40000});
}

// Unconnected, local and robot bikes are recorded and replays are not; connected, race slots are
// recorded, and outside them replays and robots are but local bikes are not.
TEST(DemoKinds, RecordedBikes) {
  struct Case {
    SlotKind kind;
    bool connected, race_slot, recorded;
  };
  const Case cases[] = {
      {SLOT_LOCAL, false, false, true},  {SLOT_ROBOT, false, false, true}, {SLOT_REPLAY, false, false, false},
      {SLOT_LOCAL, true, true, true},    {SLOT_REPLAY, true, true, true},  {SLOT_LOCAL, true, false, false},
      {SLOT_REPLAY, true, false, true},  {SLOT_ROBOT, true, false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(demo_records_kind(c.kind, c.connected, c.race_slot), c.recorded) << c.kind;
}

}  // namespace
