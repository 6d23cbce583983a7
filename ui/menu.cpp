// The menu framework: building items, the common keys, the pointer, and drawing a page.
#include "ui/menu.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/controls.h"
#include "core/game.h"
#include "platform/input.h"

// Shared state for the one open menu page: its items, selection, scroll, pointer and type-ahead
// buffer.
MenuState menu;
const char* const GAME_VERSION = "2018-07-28-1418 snapshot";

bool pixel_rect_contains(const PixelRect& r, float x, float y, float margin_x) {
  // An empty or inverted rect contains nothing, whatever the margin. The margin widens the rect
  // only horizontally.
  if (r.right <= r.left) return false;
  return x >= r.left - margin_x && x <= r.right + margin_x && y >= r.top && y <= r.bottom;
}

namespace {

MenuItem& add(MenuItemKind kind, const char* label) {
  // A page never has more items than the table holds; extra ones overwrite the last.
  MenuItem& item = menu.items[menu.count < MENU_ITEM_MAX ? menu.count++ : MENU_ITEM_MAX - 1];
  // The rect and track left in this slot survive the reset. menu_key and menu_pointer rebuild the
  // page and then hit-test at once, so they rely on these kept positions.
  const PixelRect rect = item.rect, track = item.track;
  item = MenuItem{};
  item.kind = kind;
  item.label = label;
  item.rect = rect;
  item.track = track;
  return item;
}

const MenuPageDef* open_page() {
  const int page = game.menu_page;
  // A page without a build function counts as no open page, so keys and the pointer are ignored on
  // it.
  if (page < 0 || page >= MENU_PAGE_COUNT || !menu_pages[page].build) return nullptr;
  return &menu_pages[page];
}

bool is_enter(int code) {
  // A zero code never matches, so a key binding left at 0 cannot fire.
  return code != 0 && (code == menu_keys.enter || code == menu_keys.keypad_enter);
}
bool is_click(int code) { return code != 0 && code == menu_keys.cursor_left; }
bool is_key(int code, int key) { return code != 0 && code == key; }
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_ESC = 27;

// The selectable item under the pointer, or -1.
int item_under_pointer(bool with_slider_margin) {
  if (!menu.pointer_known) return -1;
  for (int i = 0; i < menu.count; i++) {
    const MenuItem& item = menu.items[i];
    if (!menu_item_selectable(item)) continue;
    if (pixel_rect_contains(item.rect, menu.pointer_x, menu.pointer_y)) return i;
    // The widened slider track is tested only when asked, which menu_key does for clicks.
    if (with_slider_margin && item.kind == ITEM_NUMBER &&
        pixel_rect_contains(item.track, menu.pointer_x, menu.pointer_y, SLIDER_MARGIN_PIXELS))
      return i;
  }
  return -1;
}

void move_selection(int direction) {
  // Unselectable items are skipped. If none lies in that direction the selection stays put; it
  // does not wrap.
  for (int i = menu.selected + direction; i >= 0 && i < menu.count; i += direction) {
    if (menu_item_selectable(menu.items[i])) {
      menu.selected = i;
      return;
    }
  }
}

void notify_changed(const MenuPageDef& page, int index) {
  if (page.changed) page.changed(index);
}

// A slider set from the pointer when it lies over the track or its margins.
bool slider_follow_pointer(const MenuPageDef& page, int index) {
  MenuItem& item = menu.items[index];
  if (item.kind != ITEM_NUMBER || !item.number) return false;
  if (!pixel_rect_contains(item.track, menu.pointer_x, menu.pointer_y, SLIDER_MARGIN_PIXELS)) return false;
  const double before = item.number->value;
  number_set_from_pointer(*item.number, menu.pointer_x, item.track.left, item.track.right);
  if (item.number->value != before) notify_changed(page, index);
  return true;
}

int choice_key(const MenuPageDef& page, int index, int code) {
  MenuItem& item = menu.items[index];
  ChoiceOption& option = *item.choice;
  // The type-ahead buffer belongs to one choice, so switching to another choice clears it.
  if (menu.type_ahead_target != &option) {
    menu.type_ahead[0] = 0;
    menu.type_ahead_target = &option;
  }
  const int before = option.index;
  if (is_enter(code) || code == ' ' || is_key(code, menu_keys.right) || is_click(code)) {
    choice_step(option, 1);
  } else if (is_key(code, menu_keys.left)) {
    choice_step(option, -1);
  } else if (code == KEY_TAB) {
    // Tab repeats the search with the same text, stepping to the next matching option.
    if (menu.type_ahead[0]) choice_type_ahead(option, menu.type_ahead);
  } else if (code == CHAR_BACKSPACE) {
    // Backspace empties the whole buffer and is consumed without changing the option.
    menu.type_ahead[0] = 0;
    return code;
  } else if (code > ' ' && code < 127) {
    const size_t length = strlen(menu.type_ahead);
    // When the buffer is full, extra characters are dropped but the search still runs again.
    if (length + 1 < sizeof menu.type_ahead) {
      menu.type_ahead[length] = static_cast<char>(code);
      menu.type_ahead[length + 1] = 0;
    }
    choice_type_ahead(option, menu.type_ahead);
  } else {
    return 0;
  }
  if (option.index != before) notify_changed(page, index);
  return code;
}

int text_key(const MenuPageDef& page, int index, int code) {
  MenuItem& item = menu.items[index];
  const size_t length = strlen(item.text);
  if (code == CHAR_BACKSPACE) {
    if (length == 0) return code;
    item.text[length - 1] = 0;
  } else if (code >= ' ' && code < 127) {
    // text_size counts the terminator, so a size of 4 holds at most 3 characters. Keys past that
    // are consumed and ignored.
    if (static_cast<int>(length) + 1 >= item.text_size) return code;
    item.text[length] = static_cast<char>(code);
    item.text[length + 1] = 0;
  } else {
    return 0;
  }
  // The page's changed callback runs only when the text actually changed; a refused or empty-field
  // key returns earlier.
  notify_changed(page, index);
  return code;
}

}  // namespace

MenuItem& menu_add_button(const char* label, const char* value) {
  MenuItem& item = add(ITEM_BUTTON, label);
  item.value = value;
  return item;
}

MenuItem& menu_add_choice(ChoiceOption* option) {
  MenuItem& item = add(ITEM_CHOICE, option->label);
  item.choice = option;
  return item;
}

MenuItem& menu_add_number(NumberOption* option, const char* unit, double shown_scale) {
  MenuItem& item = add(ITEM_NUMBER, option->label);
  item.number = option;
  item.unit = unit;
  item.shown_scale = shown_scale;
  return item;
}

MenuItem& menu_add_text(const char* label, char* text, int size) {
  MenuItem& item = add(ITEM_TEXT, label);
  item.text = text;
  item.text_size = size;
  return item;
}

MenuItem& menu_add_row(const char* label) { return add(ITEM_ROW, label); }

MenuItem& menu_add_line(const char* text, const float* colour) {
  MenuItem& item = add(ITEM_LINE, text);
  item.colour = colour;
  return item;
}

bool menu_item_selectable(const MenuItem& item) {
  // Lines are never selectable, and rows without a label act as spacers.
  return item.kind != ITEM_LINE && !(item.kind == ITEM_ROW && !item.label);
}

void menu_rebuild() {
  // A page opened from outside (Esc, the chat key) starts like one opened by menu_open.
  if (game.menu_page != menu.built_page) {
    menu.built_page = game.menu_page;
    menu.scroll = 0;
    menu.type_ahead[0] = 0;
    menu.type_ahead_target = nullptr;
    for (MenuItem& item : menu.items) item = MenuItem{};
    menu.selected = -1;
  }
  menu.count = 0;
  if (const MenuPageDef* page = open_page()) page->build();
  // The first selectable item is chosen, or 0 when there is none.
  if (menu.selected < 0) {
    menu.selected = 0;
    for (int i = 0; i < menu.count; i++) {
      if (menu_item_selectable(menu.items[i])) {
        menu.selected = i;
        break;
      }
    }
  }
  // This keeps the selection in range when a rebuild leaves fewer items.
  if (menu.selected >= menu.count) menu.selected = menu.count > 0 ? menu.count - 1 : 0;
}

void menu_open(int page) {
  game.menu_page = page;
  menu.page_switched = true;
  // A built_page unequal to game.menu_page sends menu_rebuild through its reset branch.
  menu.built_page = MENU_NONE - 1;  // starts afresh even when the page was open
  menu_rebuild();
}

void choice_step(ChoiceOption& option, int delta) {
  if (option.count <= 0) return;
  // The double modulo wraps both ways. Index 0, delta -1 and count 3 give ((-1 % 3) + 3) % 3 = 2.
  option.index = ((option.index + delta) % option.count + option.count) % option.count;
}

bool choice_type_ahead(ChoiceOption& option, const char* text) {
  if (option.count <= 0 || !text[0]) return false;
  // The search starts after the current option and reaches it last, so it stays only if nothing
  // else matches. The text may match anywhere in a label, ignoring case.
  for (int k = 1; k <= option.count; k++) {
    const int i = (option.index + k) % option.count;
    const char* label = option.choices[i];
    for (const char* p = label; *p; p++) {
      int j = 0;
      while (text[j] && p[j] && tolower(static_cast<unsigned char>(p[j])) == tolower(static_cast<unsigned char>(text[j])))
        j++;
      if (!text[j]) {
        option.index = i;
        return true;
      }
    }
  }
  return false;
}

void number_step(NumberOption& option, int delta) {
  double v = option.value + delta * option.step;
  if (v < option.minimum) v = option.minimum;
  if (v > option.maximum) v = option.maximum;
  option.value = v;
}

void number_set_from_pointer(NumberOption& option, float x, float left, float right) {
  if (right <= left || option.step <= 0) return;
  // The value snaps to the nearest step. Example: minimum 0, maximum 10, step 1, track 100..200
  // and x = 163 give floor(6.3 + 0.5) = 6. A pointer beyond the track ends are clamped.
  const double n = std::floor((x - left) / (right - left) * (option.maximum - option.minimum) / option.step + 0.5);
  double v = option.minimum + option.step * n;
  if (v < option.minimum) v = option.minimum;
  if (v > option.maximum) v = option.maximum;
  option.value = v;
}

int menu_key(int code) {
  const MenuPageDef* page = open_page();
  // Esc is always left to the caller. While page_switched is set, which menu_open does, every key
  // is refused.
  if (!page || menu.page_switched || code == CHAR_ESC || is_key(code, menu_keys.esc)) return 0;
  // The page is rebuilt first, so the items reflect current values before the key is handled.
  menu_rebuild();
  if (is_click(code)) {
    const int under = item_under_pointer(true);
    // A click that hits no item is not consumed and leaves the selection alone.
    if (under < 0) return 0;
    menu.selected = under;
  }
  const int index = menu.selected;
  // The page's own key handler is tried first. It gets -1 as the index when the page has no items.
  if (page->key && page->key(menu.count > 0 ? index : -1, code)) return code;
  if (menu.count == 0) return 0;
  if (is_key(code, menu_keys.down)) {
    move_selection(1);
    return code;
  }
  if (is_key(code, menu_keys.up)) {
    move_selection(-1);
    return code;
  }
  MenuItem& item = menu.items[index];
  switch (item.kind) {
    case ITEM_BUTTON:
    case ITEM_ROW:
      if (is_enter(code) || code == ' ' || is_click(code)) {
        if (page->activate) page->activate(index);
        return code;
      }
      return 0;
    case ITEM_CHOICE:
      return item.choice ? choice_key(*page, index, code) : 0;
    case ITEM_NUMBER: {
      if (!item.number) return 0;
      const double before = item.number->value;
      if (is_key(code, menu_keys.left)) {
        number_step(*item.number, -1);
      } else if (is_key(code, menu_keys.right)) {
        number_step(*item.number, 1);
      } else if (is_click(code)) {
        slider_follow_pointer(*page, index);
        // A click on a number item is consumed even when the pointer is off its track.
        return code;
      } else {
        return 0;
      }
      if (item.number->value != before) notify_changed(*page, index);
      return code;
    }
    case ITEM_TEXT:
      return item.text ? text_key(*page, index, code) : 0;
    case ITEM_LINE:
      return 0;
  }
  return 0;
}

void menu_pointer(float x, float y, bool held, bool capturing) {
  // A pointer that has not moved does nothing, so a still mouse does not override keyboard
  // selection.
  const bool moved = !menu.pointer_known || x != menu.pointer_x || y != menu.pointer_y;
  menu.pointer_x = x;
  menu.pointer_y = y;
  menu.pointer_known = true;
  const MenuPageDef* page = open_page();
  if (!page || !moved) return;
  menu_rebuild();
  if (held) {
    // While the button is held, only the selected slider follows the pointer, and hovering does
    // not change the selection.
    if (menu.selected < menu.count) slider_follow_pointer(*page, menu.selected);
    return;
  }
  // While capturing, hovering does not move the selection.
  if (capturing) return;
  const int under = item_under_pointer(false);
  if (under >= 0) menu.selected = under;
}
