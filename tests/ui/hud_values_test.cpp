// What the HUD shows, from plain values: the pit board's gap and lap times, the lapping line,
// the lean wedge, the tach, the ticker's cycle and lap box, and when the results board shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "race/race.h"
#include "tests/race/course.h"
#include "tests/support/temp_dir.h"
#include "ui/hud_values.h"

namespace {

constexpr float PI = 3.14159265358979f;

void add_rider(int32_t slot, std::vector<int32_t> gates, const char* number = "1", SlotKind kind = SLOT_ROBOT) {
  RaceEntrant& e = race_entrant_add(slot, kind, number, "kx125");
  e.timing.gate_index = static_cast<int32_t>(gates.size());
  e.timing.gates = std::move(gates);
}

RaceOrderEntry entry_of(int32_t slot) {
  const RiderTiming& t = race_entrants[slot].timing;
  return {slot, t.gate_index, t.gate_index > 0 ? t.gates[t.gate_index - 1] : 0};
}

std::string gap_text(double gap) {
  char text[32];
  snprintf(text, sizeof text, "%+.1f ", gap);
  return text;
}

class Hud : public ::testing::Test {
 protected:
  TempDir home;  // results files land here
  void SetUp() override {
    set_search_dirs(home);
    race_entrants_clear();
    race_reset(0, 2, 0);
    course_set_sequential(3, 3);
  }
  void TearDown() override { vfs_set_search_dirs(nullptr, 0); }
};

// The gap of each place against the rider ahead (the leader against the second), at the last
// gate both have passed; ticks 128 apart make one second. In a time trial (a tick `now`) the gap
// runs on between gates: the ghost and the rider cross the line level, and the ghost riding off
// leaves the rider behind by at least the time since it passed the rider's next gate.
TEST_F(Hud, PitBoardGap) {
  struct Case {
    const char* what;
    std::vector<int32_t> first, second;  // gate ticks of the riders in order
    int place;
    int32_t now;  // the tick in a time trial, 0 in a race
    const char* shown;
  } cases[] = {
      {"one rider", {100, 200}, {}, 0, 0, "+0.0 "},
      {"leader a second ahead", {100, 200}, {110, 328}, 0, 0, "+1.0 "},
      {"second a second behind", {100, 200}, {110, 328}, 1, 0, "-1.0 "},
      {"leader a gate further, compared where both were", {100, 200, 300}, {110, 392}, 0, 0, "+1.5 "},
      {"second a gate short", {100, 200, 300}, {110, 392}, 1, 0, "-1.5 "},
      {"a tick missing", {100, 200}, {110, -1}, 1, 0, "+0.0 "},
      {"a race stays at the last gate both passed", {100, 200, 300, 400}, {100, 200}, 1, 0, "+0.0 "},
      {"the ghost two gates on, 4 s past the next", {100, 200, 300, 400}, {100, 200}, 1, 812, "-4.0 "},
      {"further behind at the last gate than since the next", {100, 200, 300}, {100, 456}, 1, 400, "-2.0 "},
      {"the rider ahead of the ghost, 2 s past its next gate", {100, 200, 300}, {100, 200}, 0, 556, "+2.0 "},
      {"the ghost's next gate at this tick", {100, 200, 300}, {100, 200}, 1, 300, "+0.0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    race_entrants_clear();
    add_rider(4, c.first);
    std::vector<RaceOrderEntry> order = {entry_of(4)};
    if (!c.second.empty()) {
      add_rider(7, c.second);
      order.push_back(entry_of(7));
    }
    EXPECT_EQ(gap_text(hud_gap_seconds(order.data(), static_cast<int>(order.size()), c.place, c.now)), c.shown);
  }
}

// The place on the pit board of the viewed rider (slot 0) and the track map's marks, with a
// replayed bike (slot 1) and a robot (slot 2) in the running order: in a time trial the replayed
// bike is the ghost, which takes no place ahead of the rider and is marked as the ghost, the
// leader's green going to the first rider; in a race it is a rider like any other.
TEST_F(Hud, PitBoardPlaceAndMapMarks) {
  add_rider(0, {100, 200}, "1", SLOT_LOCAL);
  add_rider(1, {100, 150}, "2", SLOT_REPLAY);
  add_rider(2, {100, 180}, "3");
  constexpr MapMark GHOST = MAP_MARK_GHOST, LEADER = MAP_MARK_LEADER, RIDER = MAP_MARK_RIDER;
  struct Case {
    const char* what;
    std::vector<int32_t> order;  // slots, first first
    bool time_trial;
    int shown;
    std::vector<MapMark> marks;  // in order
  } cases[] = {
      {"a time trial with the ghost ahead", {1, 0}, true, 1, {GHOST, LEADER}},
      {"a time trial with the rider ahead", {0, 1}, true, 1, {LEADER, GHOST}},
      {"a time trial with the ghost and a rider ahead", {1, 2, 0}, true, 2, {GHOST, LEADER, RIDER}},
      {"a race behind a replayed rider", {1, 0}, false, 2, {LEADER, RIDER}},
      {"a race in the lead", {0, 1, 2}, false, 1, {LEADER, RIDER, RIDER}},
      {"a race, third", {2, 1, 0}, false, 3, {LEADER, RIDER, RIDER}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RaceOrderEntry> order;
    int place = -1;
    for (int32_t slot : c.order) {
      if (slot == 0) place = static_cast<int>(order.size());
      order.push_back(entry_of(slot));
    }
    const int count = static_cast<int>(order.size());
    EXPECT_EQ(hud_board_place(order.data(), count, place, c.time_trial), c.shown);
    for (int i = 0; i < count; i++) EXPECT_EQ(hud_map_mark(order.data(), count, i, c.time_trial), c.marks[i]) << i;
  }
  // A finished rider is grey on the map wherever it is.
  race_entrants[2].timing.finished = true;
  const std::vector<RaceOrderEntry> order = {entry_of(2), entry_of(0)};
  EXPECT_EQ(hud_map_mark(order.data(), 2, 0, false), MAP_MARK_FINISHED);
  EXPECT_EQ(hud_map_mark(order.data(), 2, 1, false), MAP_MARK_RIDER);
}

TEST_F(Hud, LapTimesInMinutesSecondsAndTenths) {
  struct Case {
    double seconds;
    const char* shown;
  } cases[] = {{83.456, "Last - 1:23.4 "}, {59.99, "Last - 0:59.9 "}, {0.0999, "Last - 0:00.0 "},
               {-2, "Last - 0:00.0 "}, {3600.05, "Last - 60:00.0 "}};
  for (const Case& c : cases) {
    const ClockTenths t = hud_clock_tenths(c.seconds);
    char text[32];
    snprintf(text, sizeof text, "Last - %d:%02d.%d ", t.minutes, t.seconds, t.tenths);
    EXPECT_EQ(std::string(text), c.shown) << c.seconds;
  }
}

// A race's last lap shows once two laps are done; the best lap from lap 2 on.
TEST_F(Hud, PitBoardLapLines) {
  // Laps end at indices 2, 5 and 8: lap 2 takes 384 ticks, lap 3 takes 256.
  add_rider(0, {100, 200, 300, 400, 500, 684, 800, 900, 940});
  EXPECT_DOUBLE_EQ(hud_last_lap_seconds(race_entrants[0].timing, 0), 2.0);
  EXPECT_DOUBLE_EQ(hud_best_lap_seconds(race_entrants[0].timing, 0), 2.0);
  race_entrants_clear();
  add_rider(0, {100, 200, 300, 400});  // one lap done
  EXPECT_EQ(hud_last_lap_seconds(race_entrants[0].timing, 0), 0);
  EXPECT_EQ(hud_best_lap_seconds(race_entrants[0].timing, 0), 0);
}

// The viewed rider (slot 1, number "7") has passed 8 gates, 500 ticks apart from tick 1000, on
// a lap of 6 gates after a first lap of 2; the other rider (slot 0, number "12") is ahead.
TEST_F(Hud, LappingLine) {
  course_set_sequential(2, 6);
  struct Case {
    const char* what;
    int viewed_gates;
    int other_gates;
    int32_t other_tick;  // tick of the other rider's last gate
    const char* line;    // "" = not listed
  } cases[] = {
      // One lap ahead: the spot is the viewed rider's last gate (tick 4500).
      {"a lap ahead, 2 s behind on the track", 8, 14, 4500 + 256, " 12 (2.0) "},
      {"a lap ahead, 3 s behind", 8, 14, 4500 + 384, " 12 (3.0) "},
      {"a lap ahead, 4 s behind", 8, 14, 4500 + 512, ""},
      {"a lap ahead, level", 8, 14, 4500, ""},
      {"a lap ahead but passed the spot before", 8, 14, 4400, ""},
      // Three gates ahead on the same lap: the spot is a lap back, far more than 3 s.
      {"three gates ahead", 8, 11, 4600, ""},
      // The spot (index 2, tick 2000) lies more than 15 s before the viewed rider's last gate.
      {"spot long passed", 8, 15, 2000 + 128, ""},
      {"viewed rider still on the first lap", 1, 14, 1000 + 128, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    race_entrants_clear();
    std::vector<int32_t> viewed;
    for (int i = 0; i < c.viewed_gates; i++) viewed.push_back(1000 + 500 * i);
    add_rider(1, viewed, "7");
    add_rider(0, std::vector<int32_t>(c.other_gates, 1), "12");
    const RaceOrderEntry order[2] = {{0, c.other_gates, c.other_tick}, entry_of(1)};
    char line[1024];
    const int listed = hud_lapping_line(order, 2, 1, line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(listed, c.line[0] ? 1 : 0);
  }
}

// Many riders lapping at once fill the line up to its size and no further.
TEST_F(Hud, LappingLineStaysInItsBuffer) {
  course_set_sequential(2, 6);
  std::vector<int32_t> viewed;
  for (int i = 0; i < 8; i++) viewed.push_back(1000 + 500 * i);
  add_rider(100, viewed, "7");
  std::vector<RaceOrderEntry> order;
  for (int s = 0; s < 60; s++) {
    add_rider(s, std::vector<int32_t>(14, 1), "123");
    order.push_back({s, 14, 4500 + 128});
  }
  order.push_back(entry_of(100));
  char line[64];
  hud_lapping_line(order.data(), static_cast<int>(order.size()), 60, line, sizeof line);
  EXPECT_EQ(std::string(line).size(), sizeof line - 1);
  EXPECT_EQ(std::string(line).substr(0, 12), " 123 (1.0)  ");
}

TEST(HudWedge, ColourAndSpan) {
  struct Case {
    float lean;
    bool red;
    float start, end;
  } cases[] = {
      {0.7f, true, -PI / 2 + 0.7f, -PI / 2},
      {0.5f, false, -PI / 2 + 0.5f, -PI / 2},
      {-0.7f, true, PI / 2, PI / 2 - 0.7f},
      {-0.5f, false, PI / 2, PI / 2 - 0.5f},
  };
  for (const Case& c : cases) {
    const LeanWedge w = hud_lean_wedge(c.lean);
    EXPECT_EQ(w.red, c.red) << c.lean;
    EXPECT_NEAR(w.start, c.start, 1e-6f) << c.lean;
    EXPECT_NEAR(w.end, c.end, 1e-6f) << c.lean;
  }
  // Ground tipped to the frame's right (normal leaning towards +x) reads as a positive lean.
  const float normal[3] = {std::sin(0.3f), std::cos(0.3f), 0};
  EXPECT_NEAR(hud_lean_angle(normal), 0.3f, 1e-6f);
}

TEST(HudTach, NeedleAndShifter) {
  EXPECT_FLOAT_EQ(hud_tach_degrees(0), -135);
  EXPECT_FLOAT_EQ(hud_tach_degrees(8000), 0);
  EXPECT_FLOAT_EQ(hud_tach_degrees(16000), 135);
  struct Case {
    int gear, column, row;
  } cases[] = {{0, 0, 0}, {2, 2, 0}, {4, 1, 1}, {8, 2, 2}, {9, 0, 0}};
  for (const Case& c : cases) {
    int column, row;
    hud_shifter_cell(c.gear, &column, &row);
    EXPECT_EQ(column, c.column) << c.gear;
    EXPECT_EQ(row, c.row) << c.gear;
  }
}

// Three riders and the empty entry make a cycle of four, one entry every 2 s.
TEST(HudTicker, ThreeRidersCycleThroughFourEntries) {
  const int firsts[] = {0, 1, 2, 3, 0, 1};
  for (int k = 0; k < 6; k++) {
    const TickerPlace p = hud_ticker_place(2.0 * k, 3);
    EXPECT_EQ(p.first, firsts[k]) << k;
    EXPECT_FLOAT_EQ(p.offset, 0) << k;
  }
  const TickerPlace half = hud_ticker_place(3.0, 3);
  EXPECT_EQ(half.first, 1);
  EXPECT_FLOAT_EQ(half.offset, -TICKER_ENTRY / 2);
  EXPECT_EQ(hud_ticker_place(1e6, 0).first, 0);  // no riders: only the empty entry
}

TEST_F(Hud, TickerGapOnlyWhenBehind) {
  add_rider(0, {100, 200});
  add_rider(1, {110, 456});
  EXPECT_DOUBLE_EQ(hud_ticker_gap(entry_of(0), entry_of(1)), 2.0);
  EXPECT_LT(hud_ticker_gap(entry_of(1), entry_of(0)), 0);
}

TEST(HudLapBox, GreenThenLastThenChequered) {
  struct Case {
    int leader_laps, race_laps;
    LapBox box;
  } cases[] = {{0, 3, LAP_BOX_GREEN},      {1, 3, LAP_BOX_GREEN},      {2, 3, LAP_BOX_LAST},
               {3, 3, LAP_BOX_CHEQUERED}, {4, 3, LAP_BOX_CHEQUERED}, {0, 1, LAP_BOX_LAST}};
  for (const Case& c : cases) EXPECT_EQ(hud_lap_box(c.leader_laps, c.race_laps), c.box) << c.leader_laps;
}

// No board before the leader finishes; "Unofficial Results" with the finished riders only,
// then the final board with everybody.
TEST_F(Hud, ResultsBoardBeforeAndAfterFinal) {
  race_reset(0, 1, 0);  // one lap: three gates
  RaceContext context;
  context.track_name = "rabbithill";
  add_rider(0, {10, 20});
  add_rider(1, {15, 25});
  context.sim_tick = 30;
  race_order_update(context);
  ResultsBoard board;
  race_results_board(board);
  EXPECT_FALSE(board.shown);

  RiderTiming& leader = race_entrants[0].timing;
  leader.gates.push_back(30);
  leader.gate_index = 3;
  context.sim_tick = 40;
  race_order_update(context);
  race_results_board(board);
  EXPECT_TRUE(board.shown);
  EXPECT_FALSE(board.final);
  ASSERT_EQ(board.row_count, 1);
  EXPECT_EQ(board.rows[0].slot, 0);

  RiderTiming& second = race_entrants[1].timing;
  second.gates.push_back(94);
  second.gate_index = 3;
  context.sim_tick = 100;
  race_order_update(context);
  race_results_board(board);
  EXPECT_TRUE(board.final);
  ASSERT_EQ(board.row_count, 2);
  EXPECT_DOUBLE_EQ(board.rows[1].gap, 0.5);
}

TEST(HudStats, MaximaKeepTheLargest) {
  RenderStats maxima{};
  RenderStats frame{};
  frame.ground_triangles = 500;
  frame.decals = 3;
  hud_stats_maxima(maxima, frame);
  frame.ground_triangles = 200;
  frame.shader_changes = 9;
  hud_stats_maxima(maxima, frame);
  EXPECT_EQ(maxima.ground_triangles, 500);
  EXPECT_EQ(maxima.decals, 3);
  EXPECT_EQ(maxima.shader_changes, 9);
}

}  // namespace
