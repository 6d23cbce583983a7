// The pages that reach beyond this computer's session: the points series list and a series'
// event page with its standings, and Multiplayer with the recent servers and the slot table.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/game.h"
#include "core/settings.h"
#include "net/net.h"
#include "race/series.h"
#include "render/draw2d.h"
#include "ui/menu.h"
#include "ui/page_parts.h"
#include "ui/pages.h"

namespace {

int series_list_page;
int series_open = -1;  // the series page 5 shows

// The standings of the open series as last worked out: rebuilt only when the series or its
// completed events change, so drawing the page allocates nothing frame by frame.
struct StandingsCache {
  int series = -1;
  int completed = -1;
  std::string heading;
  std::vector<SeriesTableBlock> table;
};
StandingsCache standings;

const StandingsCache& standings_of(int index) {
  const Series& s = series_list[static_cast<size_t>(index)];
  if (standings.series != index || standings.completed != s.completed) {
    standings.series = index;
    standings.completed = s.completed;
    standings.heading = series_heading(s);
    standings.table = series_standings_table(s);
  }
  return standings;
}

enum { SERIES_BACK, SERIES_PREV, SERIES_FIRST_ROW, SERIES_NEXT = SERIES_FIRST_ROW + MENU_LIST_ROWS };
enum { EVENT_BACK, EVENT_ENTER, EVENT_PRACTICE, EVENT_RESET };
const float ENTER_COLOUR[4] = {0.45f, 1, 0.45f, 1};

// Multiplayer: the recent-server entry the "Server" field shows (-1: what was typed) and the
// typed text it returns to.
int recent_shown = -1;
char typed_server[RECENT_SERVER_SIZE];
enum { ONLINE_BACK, ONLINE_CONNECT, ONLINE_RESTART, ONLINE_SERVER };

bool connection_open() { return net_client.target[0] != 0; }

// Text lines of the extra drawing, in the page's 4:3 units: x from 3 to 37, one line each.
void line_at(float x, float y, const float colour[4], const char* text, float size = 0.8f) {
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(size, size, 1);
  text_draw_shadow(colour[0], colour[1], colour[2], colour[3], text);
  glPopMatrix();
}

const float TABLE_TEXT[4] = {0.9f, 0.92f, 0.95f, 1};
const float TABLE_HEAD[4] = {1, 0.8f, 0.35f, 1};

// Moves the Server field through the recent servers: older with +1, newer with -1, back to
// the typed text past the newest; entries equal to the field's text are passed over.
void recent_step(int direction) {
  if (recent_shown < 0) snprintf(typed_server, sizeof typed_server, "%s", settings.server_name);
  int i = recent_shown;
  for (;;) {
    i += direction;
    if (i < 0) {
      recent_shown = -1;
      snprintf(settings.server_name, sizeof settings.server_name, "%s", typed_server);
      return;
    }
    if (i >= RECENT_SERVER_COUNT || !settings.server_name_hist[i][0]) return;
    if (strcmp(settings.server_name_hist[i], settings.server_name) != 0) break;
  }
  recent_shown = i;
  snprintf(settings.server_name, sizeof settings.server_name, "%s", settings.server_name_hist[i]);
}

}  // namespace

void menu_series_changed() { series_list_page = 0; }

void series_list_build() {
  menu_add_button("Back to Main Menu");
  menu_add_button("Prev Page");
  const int count = static_cast<int>(series_list.size());
  for (int r = 0; r < MENU_LIST_ROWS; r++) {
    const int i = series_list_page * MENU_LIST_ROWS + r;
    menu_add_row(i < count ? series_list[static_cast<size_t>(i)].name.c_str() : nullptr);
  }
  menu_add_button("Next Page");
}

void series_list_activate(int item) {
  const int count = static_cast<int>(series_list.size());
  if (item == SERIES_BACK) {
    menu_open(PAGE_MAIN);
  } else if (item == SERIES_PREV || item == SERIES_NEXT) {
    menu_turn_page(&series_list_page, item == SERIES_PREV ? -1 : 1, count);
  } else {
    const int index = series_list_page * MENU_LIST_ROWS + item - SERIES_FIRST_ROW;
    if (index < 0 || index >= count) return;
    series_open = index;
    menu_pages[PAGE_SERIES_EVENT].title = series_list[static_cast<size_t>(index)].name.c_str();
    menu_open(PAGE_SERIES_EVENT);
  }
}

void series_event_build() {
  menu_add_button("Back to Points Series List");
  menu_add_button("Enter Next Event").colour = ENTER_COLOUR;
  menu_add_button("Practice Next Event");
  menu_add_button("Reset Points");
}

void series_event_activate(int item) {
  if (item == EVENT_BACK) menu_open(PAGE_SERIES_LIST);
  if (series_open < 0 || series_open >= static_cast<int>(series_list.size())) return;
  if ((item == EVENT_ENTER || item == EVENT_PRACTICE) && menu_actions.series_enter)
    menu_actions.series_enter(series_open, item == EVENT_PRACTICE);
  if (item == EVENT_RESET) {
    series_reset_points(series_open);
    standings.series = -1;
  }
}

// The heading and the standings table, blocks of rounds side by side as they fit.
void series_event_draw(float top) {
  if (series_open < 0 || series_open >= static_cast<int>(series_list.size())) return;
  const Series& s = series_list[static_cast<size_t>(series_open)];
  float y = top - 1;
  const StandingsCache& cache = standings_of(series_open);
  line_at(4, y, TABLE_HEAD, cache.heading.c_str(), 0.9f);
  y -= 1.2f;
  char text[64];
  for (const SeriesTableBlock& block : cache.table) {
    const int rounds = block.rows.empty() ? 0 : static_cast<int>(block.rows[0].cells.size());
    line_at(4, y, TABLE_HEAD, "Rider");
    for (int r = 0; r < rounds; r++) {
      snprintf(text, sizeof text, "Rd %d", block.first_round + r + 1);
      line_at(14 + r * 3.2f, y, TABLE_HEAD, text);
    }
    line_at(14 + rounds * 3.2f, y, TABLE_HEAD, "Total");
    y -= 0.85f;
    for (size_t row = 0; row < block.rows.size() && y > -31; row++) {
      const SeriesTableRow& r = block.rows[row];
      if (row % 2) rect_fill(0, 0, 0, 0.3f, 3.5f, y - 0.1f, 36.5f, y + 0.75f);
      if (r.rider >= s.rider_count)
        snprintf(text, sizeof text, "%.40s", settings.setup.name);
      else
        snprintf(text, sizeof text, "#%d", s.numbers[r.rider]);
      line_at(4, y, TABLE_TEXT, text);
      for (int c = 0; c < rounds && c < static_cast<int>(r.cells.size()); c++)
        line_at(14 + c * 3.2f, y, TABLE_TEXT, r.cells[static_cast<size_t>(c)].c_str());
      snprintf(text, sizeof text, "%d", r.total);
      line_at(14 + rounds * 3.2f, y, TABLE_TEXT, text);
      y -= 0.8f;
    }
    y -= 0.5f;
  }
}

void multiplayer_build() {
  menu_add_button("Back to Main Menu");
  menu_add_button(connection_open() ? "Disconnect" : "Connect");
  menu_add_button("Request Restart");
  menu_add_text("Server", settings.server_name, RECENT_SERVER_SIZE);
}

void multiplayer_activate(int item) {
  if (item == ONLINE_BACK) menu_open(PAGE_MAIN);
  if (item == ONLINE_CONNECT) {
    if (connection_open()) {
      if (menu_actions.disconnect) menu_actions.disconnect();
      return;
    }
    recent_server_push(settings.server_name);
    recent_shown = -1;
    menu_open(MENU_NONE);
    if (menu_actions.connect) menu_actions.connect(settings.server_name);
  }
  if (item == ONLINE_RESTART) {
    if (menu_actions.request_restart) menu_actions.request_restart();
    menu_open(MENU_NONE);
  }
}

bool multiplayer_key(int item, int code) {
  if (item != ONLINE_SERVER || code == 0) return false;
  if (code == menu_keys.page_up) {
    recent_step(1);
    return true;
  }
  if (code == menu_keys.page_down) {
    recent_step(-1);
    return true;
  }
  // Typing makes the text the player's own again.
  if (code < 256) recent_shown = -1;
  return false;
}

// While racing on a server: one row per player or server rider, every second one darker.
void multiplayer_draw(float top) {
  if (!connection_open() || net_client.state != NET_CONNECTED) return;
  const char* const HEADS[] = {"Slot", "Ping", "No.", "Bike", "Name"};
  const float COLUMNS[] = {4, 7.5f, 11, 14, 24};
  float y = top - 1;
  for (int c = 0; c < 5; c++) line_at(COLUMNS[c], y, TABLE_HEAD, HEADS[c]);
  y -= 0.85f;
  int shown = 0;
  char text[80];
  for (int slot = 0; slot < SLOT_COUNT && y > -31; slot++) {
    const int request = net_client.lineup_request[slot];
    if (request != LINEUP_PLAYER && request != LINEUP_SERVER) continue;
    const RiderDescription& d = slot == net_client.client_slot ? net_client.player : net_client.riders[slot];
    if (shown++ % 2) rect_fill(0, 0, 0, 0.3f, 3.5f, y - 0.1f, 36.5f, y + 0.75f);
    snprintf(text, sizeof text, "%d", slot);
    line_at(COLUMNS[0], y, TABLE_TEXT, text);
    snprintf(text, sizeof text, "%d", static_cast<int>(net_client.slot_round_trip[slot] * SIM_STEP * 1000));
    line_at(COLUMNS[1], y, TABLE_TEXT, text);
    line_at(COLUMNS[2], y, TABLE_TEXT, d.number);
    line_at(COLUMNS[3], y, TABLE_TEXT, d.bike);
    line_at(COLUMNS[4], y, TABLE_TEXT, d.name);
    y -= 0.8f;
  }
}
