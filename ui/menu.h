// The menu pages: items of five kinds that remember where they were last drawn, the selection,
// the pointer and the keys common to every page. The pages themselves are in ui/pages.cpp.
#pragma once

#include "common/options.h"

constexpr int MENU_ITEM_MAX = 64;
constexpr int MENU_LIST_ROWS = 20;         // rows of a list page
constexpr float SLIDER_MARGIN_PIXELS = 15;  // a slider takes clicks this far beyond its ends
constexpr int TYPE_AHEAD_SIZE = 32;

// A rectangle in window pixels, y going down (the pointer's coordinates); empty when not drawn.
struct PixelRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
bool pixel_rect_contains(const PixelRect& rect, float x, float y, float margin_x = 0);

enum MenuItemKind {
  ITEM_BUTTON,  // acts on enter, space or a click
  ITEM_CHOICE,  // a ChoiceOption
  ITEM_NUMBER,  // a NumberOption as a slider
  ITEM_TEXT,    // a bounded text field
  ITEM_ROW,     // a list row; without a label it is empty and cannot be selected
  ITEM_LINE,    // text that cannot be selected
};

struct MenuItem {
  MenuItemKind kind = ITEM_LINE;
  const char* label = nullptr;
  const char* value = nullptr;  // shown beside a button or line (a key name, "Available")
  ChoiceOption* choice = nullptr;
  NumberOption* number = nullptr;
  char* text = nullptr;          // a text field's characters
  int text_size = 0;             // its buffer; it holds at most text_size - 1 characters
  const char* unit = nullptr;    // printf format of a slider's shown value ("%.2f teeth")
  double shown_scale = 1;        // a slider shows value x shown_scale (degrees for radians)
  const float* colour = nullptr;  // a line's or a special button's colour
  PixelRect rect;                // where the item was last drawn
  PixelRect track;               // a slider's track
};

// One page: its title and what it does with its items.
struct MenuPageDef {
  const char* title;
  void (*build)();                  // adds the items for the current state (menu_add_*)
  void (*activate)(int item);       // a button or row chosen
  void (*changed)(int item);        // a choice, slider or text field changed by the player
  bool (*key)(int item, int code);  // the page's own keys before the common ones; true if taken
  void (*draw_extra)(float top);    // drawn below the items, from top down (overlay units)
  bool centred;                     // buttons centred under a picture (the main page)
};

struct MenuState {
  int built_page = -1;        // the page the items were last built for
  int selected;
  int scroll;                 // first item row shown
  float pointer_x, pointer_y;  // pixels from the window's top-left corner
  bool pointer_known;
  bool page_switched;         // a key switched the page this frame: the frame's other keys are dropped
  char type_ahead[TYPE_AHEAD_SIZE];
  const ChoiceOption* type_ahead_target;
  MenuItem items[MENU_ITEM_MAX];
  int count;
};
extern MenuState menu;

// The page table, indexed by page number; entries without build are not pages.
constexpr int MENU_PAGE_COUNT = 19;
extern MenuPageDef menu_pages[MENU_PAGE_COUNT];

// Building a page's items (from its build function).
MenuItem& menu_add_button(const char* label, const char* value = nullptr);
MenuItem& menu_add_choice(ChoiceOption* option);
MenuItem& menu_add_number(NumberOption* option, const char* unit = nullptr, double shown_scale = 1);
MenuItem& menu_add_text(const char* label, char* text, int size);
MenuItem& menu_add_row(const char* label);
MenuItem& menu_add_line(const char* text, const float* colour = nullptr);
// Rebuilds the open page's items, keeping the rectangles they were drawn in.
void menu_rebuild();

// Opens a page (MENU_NONE closes the menu), its first selectable item selected.
void menu_open(int page);
bool menu_item_selectable(const MenuItem& item);

// One pressed key or button for the open page; returns the code, or 0 when the page did
// nothing with it. Esc is the frame loop's (it closes the menu) and character 27 is ignored.
int menu_key(int code);
// The pointer in window pixels: with the button held it drags the selected slider, else the
// item under it becomes the selected one. Called each frame with the cursor position.
void menu_pointer(float x, float y, bool held, bool capturing);
// Draws the open page over the frame: backdrop, title, items, the version string, the pointer.
// Also starts a new frame for the page-switch rule.
void menu_draw();

// Choice and slider changes by the rules of the common keys (exposed for the pages).
void choice_step(ChoiceOption& option, int delta);
// The next choice after the current one (wrapping) whose label contains text, any case; false
// when none does.
bool choice_type_ahead(ChoiceOption& option, const char* text);
void number_step(NumberOption& option, int delta);
// A pointer at x over a track from left to right in pixels: the nearest step, clamped.
void number_set_from_pointer(NumberOption& option, float x, float left, float right);

// The version string in the lower right corner of menus and loading screens.
extern const char* const GAME_VERSION;
// The picture over the main page (0 when it could not be loaded), set once at start-up.
extern unsigned menu_title_texture;

// Text colours pages give their lines.
extern const float MENU_RED[4];
extern const float MENU_NOTE[4];
