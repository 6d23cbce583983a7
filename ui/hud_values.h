// What the HUD shows, worked out from plain values with no GL: the tach needle and shifter cell,
// the pit board's gap and lap times, the lapping line, the lean wedge, the ticker's scroll and
// lap box, the results board's lap count and the render statistics' maxima.
#pragma once

#include <cstddef>
#include <cstdint>

#include "race/race.h"
#include "render/render_stats.h"

// Needle turn in degrees clockwise from straight up: 0 rpm at -135, 8000 straight up, 16000 at +135.
float hud_tach_degrees(float rpm);
// The cell of the shifter picture's 3 x 3 grid that shows gear g.
void hud_shifter_cell(int gear, int* column, int* row);

// A time in seconds, truncated to milliseconds, as minutes, seconds and tenths.
struct ClockTenths {
  int minutes, seconds, tenths;
};
ClockTenths hud_clock_tenths(double seconds);

// The pit board's gap (s) of the rider at `place` in the running order: compared with the rider
// directly ahead, the leader with the second, at the last gate both have passed. Negative means
// behind; 0 with fewer than two riders or a missing tick. With a tick `now` above 0 (the time
// trial) the gap also runs on between gates: a rider still short of a gate the other passed at
// tick t is at least now - t behind, so a ghost riding away from the line, where the two start
// level, shows at once.
double hud_gap_seconds(const RaceOrderEntry* order, int count, int place, int32_t now);

// Whether the bike in `slot` is the time trial's ghost (a replayed bike): no rider of the race.
bool hud_is_ghost(int32_t slot, bool time_trial);

// The place the pit board shows (from 1) for the rider at `place` (from 0) in the running
// order. A time trial has one rider: a ghost ahead of it takes no place.
int hud_board_place(const RaceOrderEntry* order, int count, int place, bool time_trial);

// How the track map marks entry i of the running order: grey when finished, green for the
// leader, white otherwise; in a time trial the ghost is marked as a ghost and the leader is the
// first rider that is not one. A bike's own mark under them is MAP_MARK_BIKE.
enum MapMark { MAP_MARK_BIKE, MAP_MARK_FINISHED, MAP_MARK_LEADER, MAP_MARK_RIDER, MAP_MARK_GHOST };
MapMark hud_map_mark(const RaceOrderEntry* order, int count, int i, bool time_trial);

// Seconds of the pit board's lap lines for a rider of a race: the last lap (only once two laps are
// done) and the best lap; 0 when not shown.
double hud_last_lap_seconds(const RiderTiming& rider, int32_t start_tick);
double hud_best_lap_seconds(const RiderTiming& rider, int32_t start_tick);

// Riders within 3 s behind the viewed rider on the track while a lap or more ahead of it in the
// order. Writes " %.5s (%.1f) " per rider (race number, seconds) into out, at most size - 1
// characters; returns how many are listed.
int hud_lapping_line(const RaceOrderEntry* order, int count, int place, char* out, size_t size);

// The lean indicator's wedge for a lean a (rad): start and end angle, rad clockwise from straight
// up, and whether it is drawn red (|a| above 36 degrees).
struct LeanWedge {
  float start, end;
  bool red;
};
LeanWedge hud_lean_wedge(float a);
// Lean of the ground under the bike: atan2(n.x, n.y) of the ground normal in the frame's axes.
float hud_lean_angle(const float normal_in_frame[3]);

// Leaderboard ticker: every entry is TICKER_ENTRY units wide, an empty one closes the list, and
// the strip moves left by one entry every TICKER_SECONDS of game clock.
constexpr float TICKER_ENTRY = 21.5f;
constexpr double TICKER_SECONDS = 2;
struct TickerPlace {
  int first;     // entry drawn first, 0..count (count is the empty entry)
  float offset;  // x of its left edge, -TICKER_ENTRY < offset <= 0
};
TickerPlace hud_ticker_place(double clock, int count);
// Seconds by which `entry` trails the list's first entry as the ticker shows it; negative when
// not shown (not behind, or a tick is missing).
double hud_ticker_gap(const RaceOrderEntry& first, const RaceOrderEntry& entry);

// The TV view's lap box for the leader's completed laps h of race_laps.
enum LapBox { LAP_BOX_GREEN, LAP_BOX_LAST, LAP_BOX_CHEQUERED };
LapBox hud_lap_box(int32_t leader_laps, int32_t race_laps);

// The render statistics overlay's rows, in the order shown, and the largest counts seen since
// the last reset.
struct RenderStatRow {
  const char* label;
  int RenderStats::*count;
};
constexpr int RENDER_STAT_COUNT = 6;
extern const RenderStatRow RENDER_STAT_ROWS[RENDER_STAT_COUNT];
void hud_stats_maxima(RenderStats& maxima, const RenderStats& frame);
