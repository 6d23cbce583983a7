// The HUD's arithmetic on plain values.
#include "ui/hud_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/constants.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float LEAN_RED = 0.6283185f;            // rad (36 degrees)
constexpr int32_t LAPPING_OWN_TICKS = 15 * TICKS_PER_SECOND;  // own last gate at most this after the spot
constexpr double LAPPING_SECONDS = 3;             // within this behind on the track

}  // namespace

// Worked values: 0 rpm gives (0 - 0.375) * 360 = -135, 8000 rpm gives 0.375 - 0.375 = 0, and 16000
// rpm gives 0.375 * 360 = +135.
float hud_tach_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360; }

void hud_shifter_cell(int gear, int* column, int* row) {
  // Gear is never negative on the bike; a stray value still lands in the grid.
  const int g = gear < 0 ? 0 : gear;
  *column = g % 3;
  *row = (g / 3) % 3;
}

ClockTenths hud_clock_tenths(double seconds) {
  // Zero or negative seconds show 0:00.0. For example, 83.456 s becomes 83456 ms, which is 1
  // minute, 23 seconds and 4 tenths.
  const int64_t ms = seconds > 0 ? static_cast<int64_t>(seconds * 1000) : 0;
  return {static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 / 100)};
}

double hud_gap_seconds(const RaceOrderEntry* order, int count, int place, int32_t now) {
  if (count < 2 || place < 0 || place >= count) return 0;
  const RaceOrderEntry& own = order[place];
  // The leader is compared with the second rider; everyone else is compared with the rider
  // directly ahead.
  const RaceOrderEntry& other = order[place == 0 ? 1 : place - 1];
  int32_t gap = race_gap_ticks(own, other);
  if (now > 0 && own.gates != other.gates) {
    // Index `short_of` is the first gate the rider further back has not passed yet.
    const bool behind = own.gates < other.gates;
    const int32_t short_of = behind ? own.gates : other.gates;
    const int32_t passed = gate_tick(race_entrants[behind ? other.slot : own.slot].timing, short_of);
    // A tick below 1 or not before now is not used. Example: the other rider passed the gate at
    // tick 100, now is 130, and the recorded gap is -10 ticks; min turns it into -30 ticks. When
    // the viewed rider is the one ahead, max raises the gap to at least now - passed in the same
    // way.
    if (passed >= 1 && now > passed) gap = behind ? std::min(gap, passed - now) : std::max(gap, now - passed);
  }
  return gap * SIM_STEP;
}

bool hud_is_ghost(int32_t slot, bool time_trial) {
  return time_trial && slot >= 0 && slot < SLOT_COUNT && race_entrants[slot].kind == SLOT_REPLAY;
}

int hud_board_place(const RaceOrderEntry* order, int count, int place, bool time_trial) {
  // Outside a time trial the place is simply shifted to count from 1.
  if (!time_trial || place < 0) return place + 1;
  int riders_ahead = 0;
  // Only non-ghost entries ahead are counted. With the order ghost then rider, the rider at place
  // 1 shows place 1.
  for (int i = 0; i < place && i < count; i++) riders_ahead += !hud_is_ghost(order[i].slot, true);
  return riders_ahead + 1;
}

MapMark hud_map_mark(const RaceOrderEntry* order, int count, int i, bool time_trial) {
  const int32_t slot = order[i].slot;
  if (hud_is_ghost(slot, time_trial)) return MAP_MARK_GHOST;
  // Finished is tested before leadership, so a finished leader is marked grey, not green.
  if (race_entrants[slot].timing.finished) return MAP_MARK_FINISHED;
  for (int k = 0; k < i && k < count; k++) {
    // Any non-ghost entry ahead of i means i is not the leader.
    if (!hud_is_ghost(order[k].slot, time_trial)) return MAP_MARK_RIDER;
  }
  return MAP_MARK_LEADER;
}

double hud_last_lap_seconds(const RiderTiming& rider, int32_t start_tick) {
  const int32_t laps = laps_completed(rider);
  // The last lap is shown only from two completed laps on; lap_time is asked for lap number
  // `laps`.
  return laps >= 2 ? lap_time(rider, laps, start_tick) : 0;
}

double hud_best_lap_seconds(const RiderTiming& rider, int32_t start_tick) {
  const int32_t best = best_lap(rider);
  return best > 0 ? lap_time(rider, best, start_tick) : 0;
}

int hud_lapping_line(const RaceOrderEntry* order, int count, int place, char* out, size_t size) {
  if (size > 0) out[0] = 0;
  const int32_t N = timing.normal_count;
  if (count < 2 || place < 0 || place >= count || N < 1 || size == 0) return 0;
  const RaceOrderEntry& own = order[place];
  const int32_t m = own.gates;
  // A viewed rider that has passed fewer than timing.first_count gates gets no lapping line.
  if (m < timing.first_count) return 0;
  const RiderTiming& own_timing = race_entrants[own.slot].timing;
  size_t used = 0;
  int listed = 0;
  for (int i = 0; i < place; i++) {
    const RaceOrderEntry& other = order[i];
    const int32_t l = other.gates;
    if (l <= m) continue;
    // The spot where the other rider is now, as the viewed rider last passed it.
    const int32_t k = (l - m - 1) / N + 1;
    const int32_t g = gate_tick(own_timing, l - 1 - k * N);
    if (g < 0) continue;
    const int32_t f = other.tick;
    // f - g is how long after the viewed rider the other rider reached the same spot. A crossing
    // more than 15 s older than the viewed rider's own last gate is ignored.
    if (f < g || own.tick - g > LAPPING_OWN_TICKS) continue;
    const double d = (f - g) * SIM_STEP;
    if (d <= 0 || d > LAPPING_SECONDS) continue;
    // %.5s caps the race number at 5 characters.
    const int n = snprintf(out + used, size - used, " %.5s (%.1f) ", race_entrants[other.slot].number.c_str(), d);
    // snprintf returns the full length it wanted to write. Once that reaches the room left, the
    // line is truncated: this rider still counts as listed, and the loop stops.
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
      used = size - 1;  // the line is full; what fitted stays
      listed++;
      break;
    }
    used += static_cast<size_t>(n);
    listed++;
  }
  return listed;
}

LeanWedge hud_lean_wedge(float a) {
  LeanWedge w;
  if (a >= 0) {
    // Example: a = 0.5 gives start -1.07 and end -1.57, a band running from the horizontal through
    // the lean. Negative leans mirror this from +PI/2.
    w.start = -PI / 2 + a;
    w.end = -PI / 2;
  } else {
    w.start = PI / 2;
    w.end = PI / 2 + a;
  }
  // For example, 0.7 rad exceeds 0.628 rad (36 degrees), so the wedge is drawn red.
  w.red = std::fabs(a) > LEAN_RED;
  return w;
}

float hud_lean_angle(const float n[3]) { return std::atan2(n[0], n[1]); }

TickerPlace hud_ticker_place(double clock, int count) {
  // Example: clock 5 s gives half 2.5 and whole 2, so offset is -0.5 * 21.5 = -10.75. With count
  // 3, cycle is 4 and first is 2.
  const double half = clock / TICKER_SECONDS;
  const double whole = std::floor(half);
  TickerPlace p;
  p.offset = static_cast<float>((whole - half) * TICKER_ENTRY);
  const int64_t cycle = static_cast<int64_t>(count) + 1;
  // The double modulo keeps first within 0..count even for a negative clock.
  p.first = static_cast<int>(((static_cast<int64_t>(whole) % cycle) + cycle) % cycle);
  return p;
}

double hud_ticker_gap(const RaceOrderEntry& first, const RaceOrderEntry& entry) {
  const int32_t ticks = race_gap_ticks(first, entry);
  // A gap of zero or fewer ticks returns -1, so the entry shows no gap.
  return ticks > 0 ? ticks * SIM_STEP : -1;
}

LapBox hud_lap_box(int32_t leader_laps, int32_t race_laps) {
  if (leader_laps >= race_laps) return LAP_BOX_CHEQUERED;
  // Example: with race_laps 5, leader_laps 4 gives LAP_BOX_LAST and 5 or more gives
  // LAP_BOX_CHEQUERED.
  return leader_laps + 1 == race_laps ? LAP_BOX_LAST : LAP_BOX_GREEN;
}

const RenderStatRow RENDER_STAT_ROWS[RENDER_STAT_COUNT] = {
    {"Ground polygons", &RenderStats::ground_triangles}, {"Model polygons", &RenderStats::model_triangles},
    {"Billboards", &RenderStats::billboards},            {"Decals", &RenderStats::decals},
    {"Texture Changes", &RenderStats::texture_changes},  {"Shader Changes", &RenderStats::shader_changes}};

void hud_stats_maxima(RenderStats& maxima, const RenderStats& frame) {
  // Each row's member pointer picks the same counter in both structs, so adding a row to the table
  // extends the maxima too.
  for (const RenderStatRow& row : RENDER_STAT_ROWS) maxima.*row.count = std::max(maxima.*row.count, frame.*row.count);
}
