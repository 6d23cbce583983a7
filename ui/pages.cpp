// The pages of the menus: the main page, New Race, the list chooser, Playback Race, Time Trial
// and the quit confirmation, with their actions.
#include "ui/pages.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/command_line.h"
#include "core/game.h"
#include "core/settings.h"
#include "replay/demo.h"
#include "track/track_list.h"
#include "ui/menu.h"
#include "ui/page_parts.h"

// The hooks the pages' actions call. Each one is tested for null before use, so an unset hook
// leaves the action doing nothing but closing the menu.
MenuActions menu_actions;

namespace {

// The track choice, its labels pointing into the track list.
std::vector<const char*> track_labels;
// Its choices and count stay empty until menu_tracks_changed fills them from track_names.
ChoiceOption track_choice = {"Track", nullptr, 0, 0};

// The list chooser: the option whose choices page 2 lists, its title, where to return, and
// what to run after a choice.
struct Chooser {
  // The option whose index a choice sets. chooser_build and chooser_activate count a null target
  // as zero choices, though menu_open_chooser reads it unchecked.
  ChoiceOption* target;
  const char* title;
  // The page that was open when the chooser opened; both Cancel and a choice go back to it.
  int return_page;
  // Runs after the choice is stored and the return page is open; null runs nothing.
  void (*chosen)(int index);
  // The page of rows shown, from 0, kept in range by menu_turn_page.
  int list_page;
};
Chooser chooser;

// The shown page of demos; main_activate resets it to 0 each time Playback Race is entered from
// the main page.
int playback_list_page;

const char* const BACK_TO_MAIN = "Back to Main Menu";

// A list page's rows: MENU_LIST_ROWS labels from first, empty beyond count.
template <typename Label>
void add_rows(int first, int count, Label label) {
  // Every list page gets exactly MENU_LIST_ROWS rows, with null labels past count, so the item
  // number of the Next Page button after them never moves. Example: three choices on page 0 give
  // labels for indices 0, 1 and 2, then null rows.
  for (int r = 0; r < MENU_LIST_ROWS; r++) menu_add_row(first + r < count ? label(first + r) : nullptr);
}


void track_chosen(int index) {
  // An index outside the track list selects nothing.
  if (index >= 0 && index < track_count) track_select(track_dirs[index].c_str());
}


// Enter or a click on the track choice opens the chooser; other keys change it in place.
bool track_key(int item, int code, int track_item) {
  // Only the page's own track item is handled here; false leaves keys on other items unhandled.
  if (item != track_item) return false;
  // Keys that don't open a list return false, which leaves the choice to change in place.
  if (!menu_key_opens_list(code)) return false;
  menu_open_chooser(&track_choice, "Choose Track", track_chosen);
  return true;
}

// Page 0.
const char* const MAIN_ITEMS[] = {"New Race",         "Playback Race",        "Points Series",
                                  "Time Trial",       "Multiplayer",          "Bike Setup",
                                  "Graphics/Sound Setup", "Customize Controls", "Quit"};
// Parallel to MAIN_ITEMS: button i opens MAIN_TARGETS[i], so both arrays must keep the same order
// and length.
const int MAIN_TARGETS[] = {PAGE_NEW_RACE, PAGE_PLAYBACK,   PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                            PAGE_BIKE_SETUP, PAGE_GRAPHICS, PAGE_CONTROLS,    PAGE_QUIT};

void main_build() {
  for (const char* label : MAIN_ITEMS) menu_add_button(label);
}
void main_activate(int item) {
  // Demos recorded since the list was last built show up: the list is read afresh, from its
  // first page.
  if (MAIN_TARGETS[item] == PAGE_PLAYBACK) {
    demo_list_build();
    playback_list_page = 0;
  }
  menu_open(MAIN_TARGETS[item]);
}

// Page 1.
enum { NEW_RACE_BACK, NEW_RACE_START, NEW_RACE_TRACK };

// The add order gives the enum's item numbers (Back 0, Start 1, track 2). An item added before the
// track choice would break new_race_changed and new_race_key.
void new_race_build() {
  menu_add_button(BACK_TO_MAIN);
  menu_add_button("Start");
  menu_add_choice(&track_choice);
  menu_add_choice(&settings.record);
  menu_add_choice(&settings.skill);
  menu_add_number(&settings.minutes);
  menu_add_number(&settings.laps);
  for (ChoiceOption& gate : settings.gate) menu_add_choice(&gate);
}

// The race of the gate choices; afterwards the gates turn by "--rotate-lineup" for the next.
void new_race_start() {
  // Slots past the gate choices request 0.
  int lineup[SLOT_COUNT] = {};
  for (int i = 0; i < GATE_SLOT_COUNT; i++) lineup[i] = settings.gate[i].index;
  // The menu closes before the race hook runs.
  menu_open(MENU_NONE);
  // Minutes become simulation ticks as minutes*60/SIM_STEP, so 0 minutes gives 0 ticks, which the
  // hook reads as no time limit. A nonzero record index asks for a demo.
  if (menu_actions.new_race)
    menu_actions.new_race(lineup, settings.record.index != 0,
                          static_cast<int32_t>(settings.minutes.value * 60 / SIM_STEP),
                          static_cast<int32_t>(settings.laps.value), settings.skill.index);
  // n is negative when rotate_lineup is; a multiple of SLOT_COUNT leaves the gates as they are.
  const int n = start_options.rotate_lineup % SLOT_COUNT;
  if (n == 0) return;
  int rotated[SLOT_COUNT];
  // Slot i's request moves to slot i+n, wrapping round, and the added SLOT_COUNT brings a negative
  // n back into range. With n=1, slot 0's request goes to slot 1 and the last slot's to slot 0.
  // With n=-1, slot 0's request goes to the last slot.
  for (int i = 0; i < SLOT_COUNT; i++) rotated[((i + n) % SLOT_COUNT + SLOT_COUNT) % SLOT_COUNT] = lineup[i];
  // Only the gate slots are written back. Requests rotated past them are dropped, and gates filled
  // from higher slots get 0.
  for (int i = 0; i < GATE_SLOT_COUNT; i++) settings.gate[i].index = rotated[i];
}

void new_race_activate(int item) {
  if (item == NEW_RACE_BACK) menu_open(PAGE_MAIN);
  if (item == NEW_RACE_START) new_race_start();
}
void track_changed(int item, int track_item) {
  // A track changed in place is selected at once, the same as a choice made in the chooser.
  if (item == track_item) track_chosen(track_choice.index);
}
void new_race_changed(int item) { track_changed(item, NEW_RACE_TRACK); }
bool new_race_key(int item, int code) { return track_key(item, code, NEW_RACE_TRACK); }

// Page 2.
enum { CHOOSER_CANCEL, CHOOSER_PREV, CHOOSER_FIRST_ROW, CHOOSER_NEXT = CHOOSER_FIRST_ROW + MENU_LIST_ROWS };

void chooser_build() {
  menu_add_button("Cancel");
  menu_add_button("Prev Page");
  // With a null target the page shows only empty rows.
  const ChoiceOption* target = chooser.target;
  const int count = target ? target->count : 0;
  add_rows(chooser.list_page * MENU_LIST_ROWS, count, [&](int i) { return target->choices[i]; });
  menu_add_button("Next Page");
}

void chooser_activate(int item) {
  const int count = chooser.target ? chooser.target->count : 0;
  if (item == CHOOSER_CANCEL) {
    menu_open(chooser.return_page);
  } else if (item == CHOOSER_PREV || item == CHOOSER_NEXT) {
    menu_turn_page(&chooser.list_page, item == CHOOSER_PREV ? -1 : 1, count);
  } else {
    // Turns a row item into a choice index. On page 1, item CHOOSER_FIRST_ROW+2 gives index
    // MENU_LIST_ROWS+2.
    const int index = chooser.list_page * MENU_LIST_ROWS + item - CHOOSER_FIRST_ROW;
    // Empty rows past the last choice do nothing. With zero choices every row returns here, before
    // target is used.
    if (index < 0 || index >= count) return;
    chooser.target->index = index;
    // The option's index is already set when the return page opens, and chosen runs only after
    // that.
    menu_open(chooser.return_page);
    if (chooser.chosen) chooser.chosen(index);
  }
}

// Page 3.
enum { PLAYBACK_BACK, PLAYBACK_MODE, PLAYBACK_PREV, PLAYBACK_FIRST_ROW, PLAYBACK_NEXT = PLAYBACK_FIRST_ROW + MENU_LIST_ROWS };

void playback_build() {
  menu_add_button(BACK_TO_MAIN);
  menu_add_choice(&settings.playback_mode);
  menu_add_button("Prev Page");
  const int count = static_cast<int>(demo_list.size());
  add_rows(playback_list_page * MENU_LIST_ROWS, count, [](int i) { return demo_list[static_cast<size_t>(i)].display.c_str(); });
  menu_add_button("Next Page");
  // The hint line comes after Next Page, so it doesn't move any button's item number.
  if (count == 0) menu_add_line("No demos yet: New Race with \"Record Demo\" on makes one.");
}

void playback_activate(int item) {
  const int count = static_cast<int>(demo_list.size());
  if (item == PLAYBACK_BACK) {
    menu_open(PAGE_MAIN);
  } else if (item == PLAYBACK_PREV || item == PLAYBACK_NEXT) {
    menu_turn_page(&playback_list_page, item == PLAYBACK_PREV ? -1 : 1, count);
  } else if (item >= PLAYBACK_FIRST_ROW && item < PLAYBACK_NEXT) {
    // The index can't be negative here because item is at least PLAYBACK_FIRST_ROW. Rows past the
    // last demo return on the next line.
    const int index = playback_list_page * MENU_LIST_ROWS + item - PLAYBACK_FIRST_ROW;
    if (index >= count) return;
    menu_open(MENU_NONE);
    if (menu_actions.play_demo) menu_actions.play_demo(demo_list[static_cast<size_t>(index)].file.c_str());
  }
}

// Page 6.
enum { TRIAL_BACK, TRIAL_START, TRIAL_TRACK };

void trial_build() {
  menu_add_button(BACK_TO_MAIN);
  menu_add_button("Start");
  menu_add_choice(&track_choice);
  menu_add_number(&settings.ghost_fade_distance);
  menu_add_choice(&settings.time_trial_abort);
}
void trial_activate(int item) {
  if (item == TRIAL_BACK) menu_open(PAGE_MAIN);
  if (item == TRIAL_START) {
    menu_open(MENU_NONE);
    if (menu_actions.time_trial) menu_actions.time_trial();
  }
}
void trial_changed(int item) { track_changed(item, TRIAL_TRACK); }
bool trial_key(int item, int code) { return track_key(item, code, TRIAL_TRACK); }

// Page 18: any key but Esc (which closes the menu) ends the game. Typed characters are
// ignored: every key press also arrives as its key code.
const char* const QUIT_LINES[] = {"Skorvan", "Motocross on dirt you can shape.",
                                  "Free software: no warranty, ride at your own risk.", "",
                                  "Press any key to exit or ESC to keep playing"};
const char* const UNSAVED_WARNING = "Track has been modified since last save!  Think about it!!!";

void quit_build() {
  for (const char* line : QUIT_LINES) menu_add_line(line);
  // Shown only when the hook is set and reports unsaved changes. The line blinks: for a
  // non-negative clock, it shows in the second half of each half second. At clock 3.3 the
  // remainder is 0.3 > 0.25, so it shows; at 3.1 it is 0.1, so it is hidden.
  if (menu_quit_warning && menu_quit_warning() && game.game_clock - static_cast<int>(game.game_clock / 0.5) * 0.5 > 0.25)
    menu_add_line(UNSAVED_WARNING, MENU_RED);
}
bool quit_key(int, int code) {
  // Codes from 256 up are key codes. Lower codes are typed characters, and those are swallowed
  // without quitting.
  if (code >= 256) game.quit = true;
  // Every key reaching this page is consumed.
  return true;
}

}  // namespace

// Null by default, and then the quit page gives no warning.
bool (*menu_quit_warning)() = nullptr;

void menu_open_chooser(ChoiceOption* target, const char* title, void (*chosen)(int)) {
  // return_page is read from game.menu_page before menu_open changes it. The list opens on the
  // page that holds the current choice. If MENU_LIST_ROWS were 10, index 23 would open page 2. An
  // option with no choices opens page 0.
  chooser = Chooser{target, title, game.menu_page, chosen, target->count > 0 ? target->index / MENU_LIST_ROWS : 0};
  // Page 2's title in the table is overwritten for each chooser.
  menu_pages[PAGE_CHOOSER].title = title;
  menu_open(PAGE_CHOOSER);
}

// With R rows per page, counts 1..R give page 0 and R+1 gives page 1. A zero count also gives 0,
// so an empty list still has one page.
int menu_last_list_page(int count) { return count > 0 ? (count - 1) / MENU_LIST_ROWS : 0; }

void menu_turn_page(int* page, int delta, int count) {
  *page += delta;
  // The page is clamped to the last page first and then to 0, so with count 0 it ends at 0.
  if (*page > menu_last_list_page(count)) *page = menu_last_list_page(count);
  if (*page < 0) *page = 0;
}

void menu_tracks_changed() {
  // The labels are c_str pointers into the strings of track_names, valid only while those strings
  // stay unchanged. That is why this must run again whenever track_names changes.
  track_labels.clear();
  for (const std::string& name : track_names) track_labels.push_back(name.c_str());
  track_choice.choices = track_labels.data();
  track_choice.count = static_cast<int>(track_labels.size());
  const int found = track_list_find(track_selected());
  // A selected track missing from the list shows as the first entry, and the selected track itself
  // is left unchanged.
  track_choice.index = found >= 0 ? found : 0;
}

// Indexed by page number, and each entry is numbered to match. An entry holds a title and the
// build, activate, changed, key and draw functions, then a flag. Entries 14 to 17 are empty. Page
// 2's title is replaced by menu_open_chooser.
MenuPageDef menu_pages[MENU_PAGE_COUNT] = {
    /* 0 */ {nullptr, main_build, main_activate, nullptr, nullptr, nullptr, true},
    /* 1 */ {"New Race", new_race_build, new_race_activate, new_race_changed, new_race_key, nullptr, false},
    /* 2 */ {"Choose", chooser_build, chooser_activate, nullptr, nullptr, nullptr, false},
    /* 3 */ {"Playback Race", playback_build, playback_activate, nullptr, nullptr, nullptr, false},
    /* 4 */ {"Points Series", series_list_build, series_list_activate, nullptr, nullptr, nullptr, false},
    /* 5 */ {"Points Series", series_event_build, series_event_activate, nullptr, nullptr, series_event_draw, false},
    /* 6 */ {"Time Trial", trial_build, trial_activate, trial_changed, trial_key, nullptr, false},
    /* 7 */ {"Bike Setup", bike_setup_build, bike_setup_activate, bike_setup_changed, bike_setup_key, nullptr, false},
    /* 8 */ {"Suspension and Gearing", suspension_build, suspension_activate, suspension_changed, nullptr, nullptr, false},
    /* 9 */ {"Advanced Stability Setup", stability_build, stability_activate, stability_changed, nullptr, nullptr, false},
    /* 10 */ {"Customize Controls", controls_build, controls_activate, nullptr, nullptr, nullptr, false},
    /* 11 */ {"Graphics/Sound Setup", graphics_build, graphics_activate, nullptr, nullptr, nullptr, false},
    /* 12 */ {"Advanced Graphics Setup", advanced_graphics_build, advanced_graphics_activate, advanced_graphics_changed, nullptr, nullptr, false},
    /* 13 */ {"Multiplayer", multiplayer_build, multiplayer_activate, nullptr, multiplayer_key, multiplayer_draw, false},
    /* 14 */ {},
    /* 15 */ {},
    /* 16 */ {},
    /* 17 */ {},
    /* 18 */ {nullptr, quit_build, nullptr, nullptr, quit_key, nullptr, true},
};
