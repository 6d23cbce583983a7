// A time trial ridden headless by the auto pilot through the game's own lap ends, which save
// each lap and keep the fastest as the ghost's.
#include "tools/sim/time_trial_run.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tick.h"
#include "core/game.h"
#include "core/session.h"
#include "core/session_replay.h"
#include "core/track_load.h"
#include "files/vfs.h"
#include "race/race.h"
#include "race/timing.h"
#include "robots/autopilot.h"

namespace {

// The bytes of a file of the track's folder in the home; empty when there is none.
std::string home_track_file(const char* name) {
  std::ifstream in(std::string(vfs_search_dir(0)) + track_current + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lap_text(int32_t ticks) { return ticks > 0 ? race_time_text(ticks) : "none"; }

}  // namespace

int run_time_trial(int laps, int line_set, double seconds_per_lap, void (*after_step)()) {
  session_set_demo(nullptr);
  session_set_record_file(nullptr);
  if (!session_reset({.laps = 1000, .line_set = line_set})) return 1;  // as the menu starts it
  if (!session.time_trial || !game.slot_bike[0]) return 1;
  autopilot_set_personality(game.slot_bike[0], "rook");
  autopilot_join_at_gate(game.slot_bike[0], race_entrants[0].timing.gate_index);
  printf("time trial on %s: the auto pilot rides the run-up and %d laps\n", track_current, laps);
  const int32_t per_lap = int32_t(seconds_per_lap * TICKS_PER_SECOND);
  int32_t lap_end_limit = sim_tick + per_lap;
  // Only a lap end writes the ghost's lap.
  std::string fast = home_track_file("fastlap.skdemo");
  for (int lap = 0; lap <= laps;) {
    if (sim_tick >= lap_end_limit) {
      fprintf(stderr, "the auto pilot did not end %s within %.0f s\n", lap ? "its lap" : "the run-up", seconds_per_lap);
      return 1;
    }
    const int32_t laps_before = session_laps_completed(0), gates_before = gates_passed(race_entrants[0].timing);
    session_step();
    if (after_step) after_step();
    // The run-up ends with the first lap completed; every later lap end sends the rider's
    // timing back a whole lap, to the end of the first.
    const int32_t gates = gates_passed(race_entrants[0].timing);
    if (session_laps_completed(0) <= laps_before && gates + timing.normal_count / 2 >= gates_before) continue;
    const std::string fast_now = home_track_file("fastlap.skdemo");
    const bool kept = fast_now != fast;
    fast = fast_now;
    printf("%s ended at %.2f s: lap %s, best %s%s; %s\n", lap ? ("lap " + std::to_string(lap)).c_str() : "run-up",
           sim_tick * SIM_STEP, lap_text(race.last_lap).c_str(), lap_text(race.best_lap).c_str(),
           kept ? ", kept as fastlap.skdemo" : "", game.slot_bike[1] ? "the ghost rides the fastest lap" : "no ghost");
    lap++;
    lap_end_limit = sim_tick + per_lap;
  }
  session_demos_close();  // as the game leaves the lap being ridden when it quits
  printf("the ghost's lap: %s%s/fastlap.skdemo\n", vfs_search_dir(0), track_current);
  return 0;
}
