// Start-up's choices that need no window: the track list with the track the run starts on, and
// the race behind the main menu.
#pragma once

#include <cstdint>

// The race behind the main menu runs this many laps with no time limit: it never ends.
constexpr int32_t START_RACE_LAPS = 1000;

// Builds the track list and takes the "--track" name (option_track, "" when not given) as the
// run's own track beside the `track` setting. Returns 1 after a message on standard error when
// the game cannot start — "No tracks found" or a "--track" name that is not listed, refused
// before anything is saved — and -1 to go on. A `track` setting that is not listed leaves the
// run without a track.
int start_track_choose(const char* option_track);

// Starts the race behind the main menu: the demo named on the command line (demo_file, ""
// when none) with its own track and riders, else the player in slot 0; START_RACE_LAPS laps,
// no time limit, nothing recorded. False when its track could not be loaded.
bool start_race_begin(const char* demo_file);
