// Races back to back with a rotating lineup.
#include "core/warp.h"

#include <algorithm>

#include "common/constants.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "race/race.h"

bool warp_next_race() {
  if (!game.track_loaded || session.time_trial || race.order_count == 0) return false;
  // A count of 0 would start a new race every frame.
  if (race.race_laps <= 0 || race_leader_laps() < race.race_laps) return false;
  int* request = game.lineup_request;
  std::rotate(request, request + SLOT_COUNT - 1, request + SLOT_COUNT);
  session_reset({.lineup = request,
                 .record = settings.record.index != 0,
                 .duration_ticks = int32_t(settings.minutes.value * 60 * TICKS_PER_SECOND),
                 .laps = int32_t(settings.laps.value),
                 .line_set = settings.skill.index});
  return true;
}
