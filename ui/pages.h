// The menu pages and what their actions start in the game. The actions go through hooks the
// game program sets, so the pages run in tests without a session.
#pragma once

#include <cstdint>

#include "common/constants.h"

struct ControlBinding;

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
  void (*series_enter)(int series, bool practice);  // the series' next event, or its practice
  void (*capture_binding)(ControlBinding* binding);  // waits for a key or a stick for it
  void (*video_mode_apply)();        // switches the window to the "Video Mode" setting
  void (*description_changed)();     // the rider's look changed: the server hears of it
  void (*connect)(const char* server);  // connects to the server, closing the menu
  void (*disconnect)();              // ends the open connection
  void (*request_restart)();         // asks the server to restart the race
};
extern MenuActions menu_actions;

// The track choice of the New Race and Time Trial pages, over the track list; call after the
// track list is built (and again when it changes). The "track" setting follows the choice.
void menu_tracks_changed();

// The choices of the Bike Setup page that come from the data: bike models and the four
// graphics families found in the file index. Call once the file index is built.
void menu_setup_lists_build();
// The Points Series list's first page; call after the series are loaded.
void menu_series_changed();

// True when the quit page should warn about unsaved track changes (the editor sets it).
extern bool (*menu_quit_warning)();
