// The menu pages and what their actions start in the game. The actions go through hooks the
// game program sets, so the pages run in tests without a session.
#pragma once

#include <cstdint>

#include "common/constants.h"

enum MenuPageNumber {
  PAGE_MAIN = 0,
  PAGE_NEW_RACE = 1,
  PAGE_CHOOSER = 2,
  PAGE_PLAYBACK = 3,
  PAGE_SERIES_LIST = 4,
  PAGE_SERIES_EVENT = 5,
  PAGE_TIME_TRIAL = 6,
  PAGE_BIKE_SETUP = 7,
  PAGE_SUSPENSION = 8,
  PAGE_STABILITY = 9,
  PAGE_CONTROLS = 10,
  PAGE_GRAPHICS = 11,
  PAGE_ADVANCED_GRAPHICS = 12,
  PAGE_MULTIPLAYER = 13,
  PAGE_CHAT = 16,
  PAGE_QUIT = 18,
};

struct MenuActions {
  // A race: the lineup request of every slot, whether to record a demo, its length in ticks
  // (0 = no time limit), laps and the robots' line set. Leaves any connection first.
  void (*new_race)(const int* lineup, bool record, int32_t duration_ticks, int32_t laps, int line_set);
  void (*time_trial)();              // a time trial on the chosen track
  void (*play_demo)(const char* file);  // plays the demo file ("@" name)
};
extern MenuActions menu_actions;

// The track choice of the New Race and Time Trial pages, over the track list; call after the
// track list is built (and again when it changes). The "track" setting follows the choice.
void menu_tracks_changed();

// True when the quit page should warn about unsaved track changes (the editor sets it).
extern bool (*menu_quit_warning)();
