// The track list at start-up, the run's start track and the race behind the main menu.
#include "core/start_up.h"

#include <cstdio>

#include "common/lineup.h"
#include "core/game.h"
#include "core/session.h"
#include "core/session_replay.h"
#include "core/settings.h"
#include "track/track_list.h"

int start_track_choose(const char* option_track) {
  if (!track_list_scan()) {
    fprintf(stderr, "No tracks found\n");
    return 1;
  }
  if (!option_track[0]) return -1;
  const int found = track_list_find(option_track);
  if (found < 0) {
    fprintf(stderr, "No track named '%.200s' (--track); the game data has:", option_track);
    for (const std::string& dir : track_dirs) fprintf(stderr, " %s", dir.c_str());
    fprintf(stderr, "\n");
    return 1;
  }
  // As the track list spells it, so the run's track and the menus name the same directory.
  snprintf(run_track, sizeof run_track, "%s", track_dirs[size_t(found)].c_str());
  return -1;
}

bool start_race_begin(const char* demo_file) {
  const bool playback = demo_file[0] != 0;
  for (int& request : game.lineup_request) request = LINEUP_DEMO;
  if (playback)
    session_set_demo(demo_file);
  else
    game.lineup_request[0] = LINEUP_PLAYER;
  return session_reset({.lineup = game.lineup_request,
                        .playback = playback,
                        .laps = START_RACE_LAPS,
                        .line_set = settings.skill.index});
}
