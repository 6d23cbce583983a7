// Starting a points series event on the session.
#include "core/series_session.h"

#include "common/constants.h"
#include "core/game.h"
#include "core/net_session.h"
#include "core/session.h"
#include "core/settings.h"
#include "race/series.h"
#include "track/track_list.h"

// Starts the next event of series index from the menus, after leaving any server; false for a bad
// index, lineup or event track, a failed reset, or a non-practice entry into the series already in
// progress.
bool series_enter_next(int index, bool practice) {
  if (index < 0 || index >= int(series_list.size())) return false;
  const Series& s = series_list[size_t(index)];
  if (!practice && series_in_progress.series == index) return false;
  int lineup[SLOT_COUNT];
  if (!series_next_lineup(s, lineup)) return false;
  const SeriesEvent& event = s.events[size_t(s.completed)];
  if (event.track < 0 || event.track >= track_count) return false;
  game.menu_page = MENU_NONE;
  track_select(track_dirs[size_t(event.track)].c_str());
  if (net_client.target[0]) {
    net_leave(net_client);
    net_session_sync(net_client);
  }
  // Event minutes to ticks: 15 minutes gives 900 seconds times TICKS_PER_SECOND.
  const int32_t duration = int32_t(event.minutes * 60 * TICKS_PER_SECOND);
  if (!session_reset({.lineup = lineup,
                      .record = settings.record.index != 0,
                      .duration_ticks = duration,
                      .laps = event.laps,
                      .line_set = s.skill})) return false;
  // Only a real entry is marked, so practice can repeat freely while the check above refuses
  // re-entry.
  if (!practice) series_mark_in_progress(index);
  return true;
}
