// Drawing the open menu page: a translucent backdrop over the scene, the title (the title
// picture on the main page), the items scrolled to keep the selection in view, each recording
// the pixels it covers, the version string and the pointer.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "core/game.h"
#include "platform/vant.h"
#include "render/draw2d.h"
#include "render/frame_view.h"
#include "ui/menu.h"

unsigned menu_title_texture = 0;
const float MENU_RED[4] = {1, 0.25f, 0.2f, 1};
const float MENU_NOTE[4] = {0.65f, 0.8f, 1, 1};

namespace {

// The page is a 4:3 area LINES text lines high, centred in the window.
constexpr float LINES = 32;
constexpr float WIDTH = LINES * 4 / 3;
constexpr float ROW_HEIGHT = 1.05f;
constexpr float ROW_LEFT = 3, ROW_RIGHT = 37;
constexpr float LABEL_X = 4.2f, VALUE_X = 21.5f;
constexpr float SLIDER_WIDTH = 8.5f;
constexpr float CENTRED_LEFT = 11, CENTRED_RIGHT = 29;
constexpr float FOOTER = 1.6f;  // kept free at the bottom for the version string

const float TEXT_PLAIN[4] = {0.86f, 0.88f, 0.92f, 1};
const float TEXT_SELECTED[4] = {1, 1, 1, 1};
const float TEXT_VALUE[4] = {1, 0.88f, 0.45f, 1};
const RectColor BAND = {1, 1, 1, 0.07f};
const RectColor BAND_SELECTED = {1, 0.62f, 0.1f, 0.5f};

// Text at (x, y) in colour, squeezed horizontally to fit max_width, with a shadow.
void text_at(float x, float y, const float colour[4], const char* text, float max_width = 1e9f,
             float size = 1) {
  if (!text || !text[0]) return;
  const float width = text_width(text) * size;
  const float squeeze = width > max_width ? max_width / width : 1;
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(size * squeeze, size, 1);
  text_draw_shadow(colour[0], colour[1], colour[2], colour[3], text);
  glPopMatrix();
}

void record_rect(PixelRect& rect, float x0, float top, float x1, float bottom) {
  overlay_to_pixels(x0, top, &rect.left, &rect.top);
  overlay_to_pixels(x1, bottom, &rect.right, &rect.bottom);
}

void format_number(const MenuItem& item, char* out, size_t size) {
  const NumberOption& n = *item.number;
  const double shown = n.value * item.shown_scale;
  if (item.unit) {
    snprintf(out, size, item.unit, shown);
  } else if (n.step >= 1) {
    snprintf(out, size, "%.0f", shown);
  } else if (n.step >= 0.1) {
    snprintf(out, size, "%.1f", shown);
  } else {
    snprintf(out, size, "%.3f", shown);
  }
}

void draw_value(MenuItem& item, float y, bool selected) {
  const float text_y = y - 1;
  switch (item.kind) {
    case ITEM_BUTTON:
    case ITEM_LINE:
      if (item.value) text_at(VALUE_X, text_y, TEXT_VALUE, item.value, ROW_RIGHT - VALUE_X - 0.5f);
      break;
    case ITEM_CHOICE: {
      if (!item.choice) break;
      // A note beside the choice ("Available") takes the right part of the row.
      const float right = item.value ? ROW_RIGHT - 7 : ROW_RIGHT;
      text_at(VALUE_X, text_y, TEXT_VALUE, "<");
      text_at(VALUE_X + 0.9f, text_y, selected ? TEXT_SELECTED : TEXT_VALUE, choice_label(*item.choice),
              right - VALUE_X - 2.6f);
      text_at(right - 1.1f, text_y, TEXT_VALUE, ">");
      if (item.value) text_at(right + 0.3f, text_y, MENU_NOTE, item.value, ROW_RIGHT - right - 0.5f);
      break;
    }
    case ITEM_NUMBER: {
      if (!item.number) break;
      const NumberOption& n = *item.number;
      // A physical unit beside the value takes room from the track.
      const float x0 = VALUE_X, x1 = VALUE_X + (item.value ? SLIDER_WIDTH - 3.5f : SLIDER_WIDTH);
      const double span = n.maximum - n.minimum;
      const float f = span > 0 ? static_cast<float>((n.value - n.minimum) / span) : 0;
      const float yb = y - 0.8f, yt = y - 0.3f;
      rect_fill(0, 0, 0, 0.55f, x0, yb, x1, yt);
      rect_fill(0.3f, 0.7f, 1, 0.9f, x0, yb, x0 + (x1 - x0) * f, yt);
      const float knob = x0 + (x1 - x0) * f;
      rect_fill(1, 1, 1, 1, knob - 0.15f, y - 0.95f, knob + 0.15f, y - 0.15f);
      record_rect(item.track, x0, y, x1, y - ROW_HEIGHT);
      char shown[64];
      format_number(item, shown, sizeof shown);
      if (item.value) {
        text_at(x1 + 0.5f, text_y, TEXT_VALUE, shown, 2.6f);
        text_at(x1 + 3.4f, text_y, MENU_NOTE, item.value, ROW_RIGHT - x1 - 3.6f);
      } else {
        text_at(x1 + 0.7f, text_y, TEXT_VALUE, shown, ROW_RIGHT - x1 - 1);
      }
      break;
    }
    case ITEM_TEXT: {
      if (!item.text) break;
      rect_fill(0, 0, 0, 0.6f, VALUE_X - 0.2f, y - 1.05f, ROW_RIGHT - 0.3f, y - 0.05f);
      text_at(VALUE_X, text_y, TEXT_SELECTED, item.text, ROW_RIGHT - VALUE_X - 1.2f);
      // A blinking cursor after the text of the field being typed in.
      if (selected && static_cast<int>(game.game_clock * 2) % 2 == 0) {
        const float w = text_width(item.text);
        const float x = VALUE_X + (w < ROW_RIGHT - VALUE_X - 1.2f ? w : ROW_RIGHT - VALUE_X - 1.2f);
        rect_fill(1, 1, 1, 0.9f, x + 0.05f, y - 1, x + 0.55f, y - 0.88f);
      }
      break;
    }
    case ITEM_ROW:
      break;
  }
}

void draw_item(MenuItem& item, float y, bool selected, bool centred) {
  const bool narrow = centred && item.kind != ITEM_LINE;
  const float left = narrow ? CENTRED_LEFT : ROW_LEFT;
  const float right = narrow ? CENTRED_RIGHT : ROW_RIGHT;
  const float top = y + 0.05f, bottom = y - ROW_HEIGHT + 0.1f;
  const bool selectable = menu_item_selectable(item);
  if (selected && selectable) {
    rect_frame(BAND_SELECTED, left, bottom, right, top);
    // An arrow beside the selected row, so it does not rest on colour alone.
    text_at(left - 1.3f, y - 1, TEXT_VALUE, ">");
  } else if (selectable) {
    rect_fill_color(BAND, left, bottom, right, top);
  }
  if (selectable)
    record_rect(item.rect, left, top, right, bottom);
  else
    item.rect = PixelRect{};
  const float* colour = item.colour ? item.colour : !selectable ? MENU_NOTE : selected ? TEXT_SELECTED : TEXT_PLAIN;
  if (centred) {
    const float room = right - left - 0.4f;
    const float width = item.label ? text_width(item.label) : 0;
    text_at((left + right) / 2 - (width < room ? width : room) / 2, y - 1, colour, item.label, room);
    return;
  }
  const bool has_value = item.kind != ITEM_ROW && (item.kind != ITEM_BUTTON && item.kind != ITEM_LINE ? true : item.value != nullptr);
  text_at(LABEL_X, y - 1, colour, item.label, (has_value ? VALUE_X - 0.6f : right - 0.5f) - LABEL_X);
  draw_value(item, y, selected);
}

// The rows that fit between top and the footer, scrolled to show the selection. Empty list
// rows take no room, so a short last page keeps "Next Page" under its rows.
void draw_items(const MenuPageDef& page, float top, float bottom) {
  const int visible = static_cast<int>((top - bottom - FOOTER) / ROW_HEIGHT);
  if (menu.selected < menu.scroll) menu.scroll = menu.selected;
  if (menu.selected >= menu.scroll + visible) menu.scroll = menu.selected - visible + 1;
  if (menu.scroll > menu.count - visible) menu.scroll = menu.count - visible;
  if (menu.scroll < 0) menu.scroll = 0;
  float y = top;
  for (int i = 0; i < menu.count; i++) {
    MenuItem& item = menu.items[i];
    if (i < menu.scroll || i >= menu.scroll + visible || (item.kind == ITEM_ROW && !item.label)) {
      item.rect = item.track = PixelRect{};
      continue;
    }
    draw_item(item, y, i == menu.selected, page.centred);
    y -= ROW_HEIGHT;
  }
  if (menu.scroll > 0) text_at(ROW_RIGHT + 0.4f, top - 1, MENU_NOTE, "^");
  if (menu.scroll + visible < menu.count) text_at(ROW_RIGHT + 0.4f, y + ROW_HEIGHT - 1, MENU_NOTE, "v");
  if (page.draw_extra) page.draw_extra(y - 0.4f);
}

void draw_title(const MenuPageDef& page, float* items_top) {
  if (page.centred) {
    // The title picture (twice as wide as high) over the main page's buttons.
    if (menu_title_texture) {
      picture_draw(menu_title_texture, WIDTH / 2 - 11, -12, WIDTH / 2 + 11, -1, 1);
    } else {
      text_at(WIDTH / 2 - text_width("Skorvan") * 2, -7, TEXT_SELECTED, "Skorvan", 1e9f, 4);
    }
    *items_top = -13.5f;
    return;
  }
  const char* title = page.title ? page.title : "";
  const float size = 1.6f;
  text_at(WIDTH / 2 - text_width(title) * size / 2, -2.8f, TEXT_SELECTED, title, WIDTH - 2, size);
  rect_fill(1, 0.62f, 0.1f, 0.8f, ROW_LEFT, -3.35f, ROW_RIGHT, -3.2f);
  *items_top = -4.2f;
}

}  // namespace

void menu_draw() {
  // The frame that switched the page dropped its other keys; from the next one keys count again.
  // A script driving the menus waits for this line before its next key.
  if (menu.page_switched) vant_log("Menu page %d shown\n", game.menu_page);
  menu.page_switched = false;
  const int page_number = game.menu_page;
  if (page_number < 0 || page_number >= MENU_PAGE_COUNT || !menu_pages[page_number].build) return;
  const MenuPageDef& page = menu_pages[page_number];
  menu_rebuild();
  const OverlayFrame frame = overlay_begin(LINES, 0, 0);
  const float left = -frame.origin_x, right = WIDTH + frame.origin_x;
  const float top = -frame.origin_y, bottom = -LINES + frame.origin_y;
  rect_fill(0.02f, 0.04f, 0.08f, 0.72f, left, bottom, right, top);
  float items_top;
  draw_title(page, &items_top);
  draw_items(page, items_top, -LINES);
  glPushMatrix();
  glTranslatef(right - 0.4f, bottom + 0.35f, 0);
  glScalef(0.75f, 0.75f, 1);
  text_draw_right_shadow(0.8f, 0.8f, 0.8f, 1, 0, GAME_VERSION);
  glPopMatrix();
  overlay_end();
  if (menu.pointer_known)
    pointer_draw(menu.pointer_x, menu.pointer_y, frame_view.height / 28.0f > 16 ? frame_view.height / 28.0f : 16);
}
