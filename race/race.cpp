// Race rules over the riders' gate records: running order, race length, finishing, the
// cutting and false-start penalties, the final classification and the results file.
#include "race/race.h"
#include "race/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/console.h"
#include "files/vfs.h"

// Applies race rules to each rider's record of gate ticks. race_order_update is the hub: it
// rebuilds the running order from every present entrant, decides how many laps a timed race runs
// once its time is up, and, when no unfinished rider can still be waited for, builds the penalised
// final classification, writes the results file and hands off to the points series. rider_finished
// and finish_at_lap_end both depend on race.order[0] being the current leader, so their answers
// follow the last order update. race_reset must run before a race, and race_entrant_add must run
// for each bike, before gate progress is fed in.
RaceState race;
RaceEntrant race_entrants[SLOT_COUNT];

namespace {

// Used when offline: a replay slot whose newest state is older than this no longer holds the race
// open.
constexpr int32_t TICKS_10_S = 10 * TICKS_PER_SECOND;

// Orders by more gates passed, then by the earlier last-gate tick, then by the lower slot. Slots
// are unique within the order, so no two entries compare equal and the order is total.
bool order_before(const RaceOrderEntry& a, const RaceOrderEntry& b) {
  if (a.gates != b.gates) return a.gates > b.gates;
  if (a.tick != b.tick) return a.tick < b.tick;
  return a.slot < b.slot;
}

// Tick of the last passed checkpoint (index gates - 1). A checkpoint that was jumped over
// has no time of its own; the latest known one before it stands in, so a skip never looks
// like the earliest arrival.
int32_t last_gate_tick(const RiderTiming& rider) {
  // Walks back from the last reached index. A record with no ticks at all gives 0, which matches
  // the "0 before the first" rule for RaceOrderEntry.tick.
  for (int32_t i = rider.gate_index - 1; i >= 0; --i) {
    const int32_t t = gate_tick(rider, i);
    if (t != -1) return t;
  }
  return 0;
}

const RiderTiming* leader_timing() {
  // Null when the order is empty, so callers must handle a race with no riders.
  return race.order_count > 0 ? &race_entrants[race.order[0].slot].timing : nullptr;
}

// Lap-end index of lap `lap`, in 64 bits: with race_laps undecided it lies far beyond any list.
int64_t lap_end_index_wide(int32_t lap) {
  // Example: with 14 checkpoints in the first lap and 13 in each later lap, lap 1 ends at index 13
  // and lap 2 at 14 + 13 - 1 = 26.
  return timing.first_count + static_cast<int64_t>(timing.normal_count) * (lap - 1) - 1;
}

int32_t gate_tick_wide(const RiderTiming& rider, int64_t i) {
  // Gives -1 for indices outside the record, the same value a skipped gate has, so callers treat
  // "not reached" and "skipped" alike.
  return i >= 0 && i < static_cast<int64_t>(rider.gates.size()) ? rider.gates[i] : -1;
}

// The lap-end finish test when a rider's gate index advances onto the start of a lap.
void finish_at_lap_end(RiderTiming& rider, int32_t g) {
  const int32_t first = timing.first_count, normal = timing.normal_count;
  // Only the step that lands exactly on a lap boundary is tested. Example: first 14, normal 13: g
  // = 27 passes the test and g = 28 does not.
  if (rider.finished || normal == 0 || g < first || (g - first) % normal != 0) return;
  const RiderTiming* leader = leader_timing();
  // With race_laps 0 the end index is 0, so any leader past its first gate counts as past the end.
  const int64_t end = race.race_laps == 0 ? 0 : lap_end_index_wide(race.race_laps);
  // The rider is flagged either because the leader has already passed the race's final lap end, or
  // because this lap brings the rider's own count up to race_laps.
  if ((leader && leader->gate_index > end) || laps_for_gates(g) >= race.race_laps) {
    rider.finished = true;
  }
}

void update_race_length(int32_t sim_tick) {
  const RiderTiming* leader = leader_timing();
  if (!leader) return;
  const int64_t start = race.start_tick, duration = race.duration;
  // The halfway lap is fixed once, at the first update at or past half the duration: the lap the
  // leader is on at that moment.
  if (race.halfway_lap == RACE_LAPS_UNDECIDED && sim_tick >= start + duration / 2) {
    race.halfway_lap = laps_completed(*leader) + 1;
  }
  if (duration <= 0 || sim_tick < start + duration) return;
  const int32_t h = laps_completed(*leader) - 1;
  // The scan starts one lap below the leader's completed laps, never below 1 and never above
  // race_laps. Each call therefore looks at only a few laps and stops at the first lap nobody has
  // ended yet.
  for (int32_t o = h < 1 ? 1 : std::min(race.race_laps, h); o < RACE_LAPS_UNDECIDED; ++o) {
    // The first rider to end lap o.
    const int64_t end = lap_end_index_wide(o);
    int32_t earliest = -1;
    for (int i = 0; i < race.order_count; ++i) {
      // The earliest end of a lap is taken over all riders, not only the current leader, because
      // the order may have changed since that lap was run.
      const int32_t t = gate_tick_wide(race_entrants[race.order[i].slot].timing, end);
      if (t != -1 && (earliest == -1 || t < earliest)) earliest = t;
    }
    if (earliest == -1) break;
    // Example, laps setting 2: if lap 9 was first ended before time ran out and lap 10 after it, o
    // = 9 raises race_laps to at least 12, and o = 10 caps it at 10 + 2 = 12.
    if (earliest >= start + duration) {
      race.race_laps = std::min(race.race_laps, o + race.laps);
      break;
    }
    // While race_laps is still RACE_LAPS_UNDECIDED, the max leaves it undecided. Once it has been
    // decided, the max stops it from dropping below a lap that was started before time expired.
    race.race_laps = std::max(race.race_laps, o + race.laps + 1);
  }
}

// An unfinished rider holds the race open unless it can no longer be waited for.
bool keeps_race_open(int32_t slot, const RaceContext& context) {
  const RaceEntrant& e = race_entrants[slot];
  if (rider_finished(slot)) return false;
  // Offline, every unfinished rider holds the race open except a replay whose history is empty or
  // has not advanced for 10 seconds.
  if (!context.connected) {
    return !(e.kind == SLOT_REPLAY &&
             (e.newest_state_tick == -1 || context.sim_tick - e.newest_state_tick > TICKS_10_S));
  }
  // Online, the local rider counts only if it holds a race slot. Every other rider stops counting
  // once its network state is a second or more old.
  if (e.kind == SLOT_LOCAL) return context.has_race_slot;
  return context.sim_tick - e.net_state_tick < TICKS_PER_SECOND;
}

// Riders whose times make the average of a segment.
int counting_riders(const RaceContext& context, const RiderTiming* riders[SLOT_COUNT]) {
  int count = 0;
  for (int i = 0; i < race.order_count; ++i) {
    const RaceEntrant& e = race_entrants[race.order[i].slot];
    // An online local rider without a race slot is not racing, so its times are left out of the
    // segment averages.
    if (context.connected && e.kind == SLOT_LOCAL && !context.has_race_slot) continue;
    riders[count++] = &e.timing;
  }
  return count;
}

// Cutting penalty (ticks): every run of skipped checkpoints ridden faster than the riders'
// average for that stretch plus one second costs the difference.
int32_t cut_penalty(const RiderTiming& rider, const RiderTiming* const* riders, int count) {
  int64_t penalty = 0;
  const int32_t size = static_cast<int32_t>(rider.gates.size());
  int32_t a = -1;  // last touched index
  for (int32_t i = 0; i < size; ++i) {
    // Skipped gates (-1) are passed over, so `a` is always the last gate the rider actually
    // touched. Skips before the first touched gate cost nothing because `a` is still -1.
    if (rider.gates[i] == -1) continue;
    if (a >= 0 && i > a + 1) {
      const int64_t allowed = static_cast<int64_t>(segment_average_ticks(riders, count, a, i)) +
                              TICKS_PER_SECOND;
      const int64_t taken = static_cast<int64_t>(rider.gates[i]) - rider.gates[a];
      // Example: the field averages 8 s over a stretch and the rider cut it in 5 s. The allowance
      // is 9 s, so the rider is charged 4 s.
      if (taken < allowed) penalty += allowed - taken;
    }
    a = i;
  }
  // Capping at half of INT32_MAX keeps tick + penalty inside 32 bits for any tick below that half.
  return static_cast<int32_t>(std::min<int64_t>(penalty, INT32_MAX / 2));
}

void build_final_order(const RaceContext& context) {
  const RiderTiming* riders[SLOT_COUNT];
  const int count = counting_riders(context, riders);
  race.final_count = race.order_count;
  for (int i = 0; i < race.order_count; ++i) {
    RaceOrderEntry entry = race.order[i];
    const RiderTiming& rider = race_entrants[entry.slot].timing;
    int32_t penalty = cut_penalty(rider, riders, count);
    int32_t removed = 0;
    const int32_t best = best_lap(rider);
    // Laps are traded for penalty only when the rider has a best lap time. Each whole best-lap
    // time that fits in the penalty removes one lap of gates, and the entry never drops below the
    // first lap.
    if (best >= 2) {
      const int32_t lap = lap_ticks(rider, best, race.start_tick);
      // Example: a 130 s penalty against a 60 s best lap removes 2 laps, and the remaining 10 s
      // are added to the tick. The lap > 0 test prevents an endless loop.
      while (lap > 0 && lap < penalty && entry.gates > timing.first_count) {
        entry.gates -= timing.normal_count;
        penalty -= lap;
        ++removed;
      }
    }
    entry.tick += penalty;
    // The stored penalty is the remainder after removing laps. This is what the penalty line
    // reports in seconds.
    race.penalty[entry.slot] = penalty;
    race.laps_removed[entry.slot] = removed;
    race.final_order[i] = entry;
  }
  // Sorting again is needed because the penalties can reorder riders who passed the same number of
  // gates.
  std::sort(race.final_order, race.final_order + race.final_count, order_before);
}

void write_gate_times(VfsFile* file, const RiderTiming& rider) {
  const int32_t n = static_cast<int32_t>(rider.gates.size());
  vfs_printf(file, "\r\n");
  vfs_printf(file, "%d\r\n", n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = rider.gates[i];
    if (t == -1) {
      vfs_printf(file, "%8d", -1);
    } else {
      // Times are in seconds since the gate drop, with three decimals. A skipped gate is printed
      // as -1.
      vfs_printf(file, "%8.3f", (t - race.start_tick) * SIM_STEP);
    }
    // Each lap goes on its own line, and the last gate always ends a line.
    vfs_printf(file, "%s", is_lap_end(i) || i == n - 1 ? "\r\n" : " ");
  }
}

void write_results(const RaceContext& context) {
  // The mode comes from the caller, so the file is either replaced or appended to per race.
  VfsFile* file = vfs_open(context.results_file, context.results_mode);
  if (!file) return;
  vfs_printf(file, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.duration * SIM_STEP, race.laps,
             context.track_name, static_cast<long>(context.calendar_time));
  vfs_printf(file, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time",
             "BLap", "Best Time");
  for (int i = 0; i < race.final_count; ++i) {
    const RaceOrderEntry& entry = race.final_order[i];
    // Only finished riders get a row, listed in final (penalised) order.
    if (!rider_finished(entry.slot)) continue;
    const RaceEntrant& e = race_entrants[entry.slot];
    const int32_t best = best_lap(e.timing);
    vfs_printf(file, "%4s | %12s | %4d | %s | ", e.number.c_str(), e.model.c_str(),
               laps_for_gates(entry.gates), race_time_text(entry.tick - race.start_tick, 3).c_str());
    vfs_printf(file, "%4d | %s\r\n", best,
               race_time_text(lap_ticks(e.timing, best, race.start_tick), 3).c_str());
  }
  // The gate lists follow the running order rather than the final order, again only for finished
  // riders.
  for (int i = 0; i < race.order_count; ++i) {
    const int32_t slot = race.order[i].slot;
    if (rider_finished(slot)) write_gate_times(file, race_entrants[slot].timing);
  }
  vfs_close(file);
}

}  // namespace

// Example: u = 0.5 gives (1 + 13) s = 14 s, converted to ticks and rounded down.
int32_t race_start_tick_for(double u) { return static_cast<int32_t>(std::floor((2 * u + 13) / SIM_STEP)); }

void race_reset(int32_t duration_ticks, int32_t laps, int32_t start_tick) {
  race.start_tick = start_tick;
  race.duration = std::max(duration_ticks, 0);
  race.laps = std::max(laps, 0);
  // A timed race leaves both values undecided until the clock decides them. A race by laps fixes
  // them here. Example: 5 laps gives halfway lap 3, and 4 laps gives halfway lap 2.
  if (race.duration > 0) {
    race.race_laps = race.halfway_lap = RACE_LAPS_UNDECIDED;
  } else {
    race.race_laps = race.laps;
    race.halfway_lap = (race.laps + 1) / 2;
  }
  race.results_final = false;
  race.order_count = race.final_count = 0;
  // Penalties and removed laps are indexed by slot, so they must be cleared along with the order.
  std::fill(std::begin(race.penalty), std::end(race.penalty), 0);
  std::fill(std::begin(race.laps_removed), std::end(race.laps_removed), 0);
  race.penalty_countdown = 0;
  race.best_lap = race.last_lap = 0;
}

void race_entrants_clear() {
  for (RaceEntrant& e : race_entrants) e = RaceEntrant{};
  // Order entries refer to slots by number, so they are dropped together with the entrants.
  race.order_count = race.final_count = 0;
}

RaceEntrant& race_entrant_add(int32_t slot, SlotKind kind, const char* number, const char* model) {
  RaceEntrant& e = race_entrants[slot];
  // Adding to an occupied slot overwrites it completely, including its gate record.
  e = RaceEntrant{};
  // Room for the gate ticks of a long race, so passing gates does not allocate in the step.
  e.timing.gates.reserve(GATE_LIST_RESERVE);
  e.present = true;
  e.kind = kind;
  e.number = number ? number : "";
  e.model = model ? model : "";
  return e;
}

GateStep race_gate_progress(int32_t slot, float wheel_x, float wheel_z, int32_t sim_tick) {
  RaceEntrant& e = race_entrants[slot];
  // An empty slot reports no movement, so the caller neither updates the order nor does lap
  // bookkeeping.
  if (!e.present) return GateStep{false, false, false, 0};
  const GateStep step = gate_progress(e.timing, wheel_x, wheel_z, sim_tick);
  if (step.advanced) finish_at_lap_end(e.timing, step.index);
  return step;
}

bool race_order_update(const RaceContext& context) {
  // It runs whenever a rider passes through a checkpoint, many times a step in a big field, and
  // between two runs few riders move: the previous order with fresh keys (riders who left
  // dropped, new ones appended) is put right by an insertion sort in a few moves. The order is
  // total, so this is the order a full sort gives.
  bool listed[SLOT_COUNT] = {};
  int count = 0;
  auto entry = [](int32_t slot) {
    const RiderTiming& timing = race_entrants[slot].timing;
    return RaceOrderEntry{slot, gates_passed(timing), last_gate_tick(timing)};
  };
  for (int i = 0; i < race.order_count; ++i) {
    const int32_t slot = race.order[i].slot;
    // Stale entries are dropped here: out-of-range slots, slots that are no longer present, and
    // repeats. This keeps the order free of duplicates, which order_before relies on.
    if (slot < 0 || slot >= SLOT_COUNT || listed[slot] || !race_entrants[slot].present) continue;
    listed[slot] = true;
    race.order[count++] = entry(slot);
  }
  for (int32_t slot = 0; slot < SLOT_COUNT; ++slot) {
    if (race_entrants[slot].present && !listed[slot]) race.order[count++] = entry(slot);
  }
  race.order_count = count;
  for (int i = 1; i < count; ++i) {
    const RaceOrderEntry moving = race.order[i];
    int j = i;
    for (; j > 0 && order_before(moving, race.order[j - 1]); --j) race.order[j] = race.order[j - 1];
    race.order[j] = moving;
  }
  // The race length is updated after sorting because it reads the new leader.
  update_race_length(context.sim_tick);

  // Once results are final, later calls keep the order and race length current but never rebuild
  // or write the results again.
  if (race.results_final) return false;
  for (int i = 0; i < race.order_count; ++i) {
    if (keeps_race_open(race.order[i].slot, context)) return false;
  }
  build_final_order(context);
  // The results file is written only when the winner of the final classification has finished. A
  // race everybody left before finishing writes nothing.
  if (race.final_count > 0 && rider_finished(race.final_order[0].slot)) write_results(context);
  race.results_final = true;
  // This runs in the same call that sets results_final, so the series records the event from
  // final_order.
  series_finish_event();
  return true;
}

bool rider_finished(int32_t slot) {
  RiderTiming& rider = race_entrants[slot].timing;
  if (rider.finished) return true;
  const RiderTiming* leader = leader_timing();
  const int32_t first = timing.first_count, normal = timing.normal_count;
  if (!leader || normal == 0) return false;
  // A rider also counts as finished once the leader has passed the race's last lap end with a
  // known tick there, and the rider's latest lap end was crossed at or after that tick.
  const int64_t end = lap_end_index_wide(race.race_laps);
  if (leader->gate_index <= end) return false;
  const int32_t leader_end_tick = gate_tick_wide(*leader, end);
  if (leader_end_tick == -1) return false;
  const int32_t g = rider.gate_index;
  if (g < first) return false;
  // This is the rider's most recent lap end. Example: first 14, normal 13, g = 30 gives (30 - 14)
  // / 13 = 1, so the index is 14 + 13 - 1 = 26.
  const int32_t own_end_tick = gate_tick(rider, first + normal * ((g - first) / normal) - 1);
  if (own_end_tick == -1 || own_end_tick < leader_end_tick) return false;
  // The flag is sticky: later calls return true at once, even if the leader changes.
  rider.finished = true;
  return true;
}

void race_length_text(char* buffer, size_t size) {
  // Minutes are rounded to the nearest whole minute.
  const int minutes = static_cast<int>(std::lround(race.duration * SIM_STEP / 60.0));
  if (race.duration <= 0) {
    snprintf(buffer, size, "%d laps", race.laps);
  } else if (race.laps <= 0) {
    snprintf(buffer, size, "%d minutes", minutes);
  } else {
    snprintf(buffer, size, "%d minutes + %d laps", minutes, race.laps);
  }
}

FalseStart race_false_start_step(float frame_x, float frame_y, float frame_z, int32_t sim_tick) {
  FalseStart result{false, false};
  // The test runs only before the gate drops and only while no penalty is running, so it can
  // strike at most once per countdown.
  if (sim_tick < race.start_tick && race.penalty_countdown <= 0) {
    const float dx = frame_x - race.start_position[0], dy = frame_y - race.start_position[1],
                dz = frame_z - race.start_position[2];
    if (dx * dx + dy * dy + dz * dz >= FALSE_START_DISTANCE_SQUARED) {
      // The countdown runs to 15 s after the start. Example: striking 2 s before the start holds
      // the rider for 17 s of ticks.
      race.penalty_countdown = race.start_tick + FALSE_START_SECONDS * TICKS_PER_SECOND - sim_tick;
      result.penalty_started = true;
      console_print(FALSE_START_MESSAGE);
    }
  }
  if (race.penalty_countdown > 0) {
    // The decrement in the same call means the step that starts the penalty is already the first
    // held step.
    --race.penalty_countdown;
    result.hold = true;
  }
  return result;
}

int32_t race_leader_laps() {
  const RiderTiming* leader = leader_timing();
  return leader ? laps_completed(*leader) : 0;
}

int32_t race_order_step(int32_t slot, int32_t step) {
  if (race.order_count <= 0) return slot;
  for (int32_t i = 0; i < race.order_count; i++) {
    // Example: with 5 entries, asking for step +1 from the last entry returns the last entry
    // again.
    if (race.order[i].slot == slot) return race.order[std::clamp(i + step, 0, race.order_count - 1)].slot;
  }
  return race.order[0].slot;
}

int32_t race_flag_laps(int32_t sim_tick) {
  int32_t laps = race.race_laps;
  const RiderTiming* leader = leader_timing();
  const int32_t first = timing.first_count, normal = timing.normal_count;
  // The cap applies only when the time is up and the leader stands exactly on a lap boundary.
  // Between lap ends the flagger keeps the full race_laps.
  if (leader && race.duration > 0 && sim_tick >= static_cast<int64_t>(race.start_tick) + race.duration &&
      normal > 0 && leader->gate_index >= first && (leader->gate_index - first) % normal == 0) {
    laps = std::min(laps, laps_completed(*leader) + race.laps);
  }
  return laps;
}

void race_rider_down_gates(bool down[CHECKPOINT_MAX]) {
  std::fill(down, down + CHECKPOINT_MAX, false);
  // Without a loaded timing layout, every checkpoint reads false.
  if (!timing.present) return;
  for (const RaceEntrant& e : race_entrants) {
    // lap_checkpoint maps the rider's gate index onto a checkpoint of the lap, so all riders down
    // at the same point of any lap mark the same gate.
    if (e.present && e.crashed) down[lap_checkpoint(e.timing.gate_index)] = true;
  }
}

int32_t race_gap_ticks(const RaceOrderEntry& ahead, const RaceOrderEntry& behind) {
  int32_t ahead_tick = ahead.tick, behind_tick = behind.tick;
  if (ahead.gates != behind.gates) {
    // When the gate counts differ, both riders are compared at the last gate the rear rider
    // passed.
    const int32_t index = std::min(ahead.gates, behind.gates) - 1;
    ahead_tick = gate_tick(race_entrants[ahead.slot].timing, index);
    behind_tick = gate_tick(race_entrants[behind.slot].timing, index);
  }
  // Ticks below 1 cover a missing gate (-1) and the "no gate yet" 0, and both give no gap.
  if (ahead_tick < 1 || behind_tick < 1) return 0;
  return behind_tick - ahead_tick;
}

void race_results_board(ResultsBoard& board) {
  board.shown = race.order_count > 0 && rider_finished(race.order[0].slot);
  board.final = race.results_final;
  board.row_count = 0;
  board.total_race_ticks = 0;
  if (!board.shown) return;
  // The final board lists every classified rider. The unofficial board lists finished riders only,
  // but each keeps the place it holds in the running order.
  const RaceOrderEntry* list = board.final ? race.final_order : race.order;
  const int count = board.final ? race.final_count : race.order_count;
  const RaceOrderEntry* above = nullptr;
  for (int i = 0; i < count; ++i) {
    const RaceOrderEntry& entry = list[i];
    if (!board.final && !rider_finished(entry.slot)) continue;
    const RiderTiming& rider = race_entrants[entry.slot].timing;
    BoardRow& row = board.rows[board.row_count++];
    row.position = i + 1;
    row.slot = entry.slot;
    row.laps = laps_for_gates(entry.gates);
    // The gap is measured to the row shown above, and negative gaps show as 0.
    row.gap = above ? std::max(race_gap_ticks(*above, entry), 0) * SIM_STEP : 0.0;
    row.best_number = best_lap(rider);
    row.best_ticks = lap_ticks(rider, row.best_number, race.start_tick);
    above = &entry;
  }
  // The winner's tick includes its remaining cutting penalty.
  if (board.final && count > 0) board.total_race_ticks = list[0].tick - race.start_tick;
}

void race_penalty_line(int32_t slot, char* text, size_t size) {
  if (size == 0) return;
  text[0] = 0;
  if (!race.results_final || race.penalty[slot] <= 0) return;
  // Limiting the room to 1 << 20 lets it be held in an int.
  const int room = static_cast<int>(std::min<size_t>(size, 1u << 20));
  int used = snprintf(text, size, "%3s penalized ", race_entrants[slot].number.c_str());
  // snprintf returns the length it would have written. Clamping keeps text + used inside the
  // buffer after truncation. Example: size 16 with 18 chars wanted gives used 15, and the later
  // writes get size 1, which holds only the terminator.
  used = std::clamp(used, 0, room - 1);
  const int32_t removed = race.laps_removed[slot];
  if (removed > 0) {
    used += snprintf(text + used, size - used, "%d %s ", removed, removed == 1 ? "lap" : "laps");
    used = std::clamp(used, 0, room - 1);
  }
  snprintf(text + used, size - used, "%.2f seconds for cutting track", race.penalty[slot] * SIM_STEP);
}

std::string race_penalty_text(int32_t slot) {
  char text[256];
  race_penalty_line(slot, text, sizeof text);
  return text;
}

std::string race_time_text(int32_t ticks, int minute_width) {
  // Example: 754321 ms gives 12 minutes, 754 % 60 = 34 seconds and 321 ms, shown as "12:34.321".
  const int64_t ms = std::max<int64_t>(ticks, 0) * 1000 / TICKS_PER_SECOND;
  char text[48];
  snprintf(text, sizeof text, "%*d:%02d.%03d", minute_width, static_cast<int>(ms / 60000),
           static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return text;
}
