// The page functions of the setup and online pages, for the page table in ui/pages.cpp.
#pragma once

// Bike Setup (7), Suspension and Gearing (8), Advanced Stability Setup (9).
void bike_setup_build();
void bike_setup_activate(int item);
void bike_setup_changed(int item);
bool bike_setup_key(int item, int code);
void suspension_build();
void suspension_activate(int item);
void suspension_changed(int item);
void stability_build();
void stability_activate(int item);
void stability_changed(int item);
// Customize Controls (10).
void controls_build();
void controls_activate(int item);
// Graphics/Sound Setup (11) and Advanced Graphics Setup (12).
void graphics_build();
void graphics_activate(int item);
void advanced_graphics_build();
void advanced_graphics_activate(int item);
void advanced_graphics_changed(int item);
// Points Series (4), the series event page (5), Multiplayer (13).
void series_list_build();
void series_list_activate(int item);
void series_event_build();
void series_event_activate(int item);
void series_event_draw(float top);
void multiplayer_build();
void multiplayer_activate(int item);
bool multiplayer_key(int item, int code);
void multiplayer_draw(float top);

// Opens the list chooser (page 2) over option's choices; a choice returns to the calling page
// and runs chosen with its index, Cancel returns without change.
struct ChoiceOption;
void menu_open_chooser(ChoiceOption* option, const char* title, void (*chosen)(int index));

// What the list pages share: a page of rows and turning pages.
int menu_last_list_page(int count);
void menu_turn_page(int* page, int delta, int count);
