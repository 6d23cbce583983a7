// Points series: reading series and standings files, round ranks, the next event's lineup,
// recording an event from the race's classification, and the standings table.
#include "race/series.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/console.h"
#include "common/lineup.h"
#include "files/replace.h"
#include "files/text_cursor.h"
#include "files/vfs.h"
#include "platform/vant.h"
#include "race/race.h"
#include "track/track_list.h"

// Manages points series. Each ".series" file is parsed into a Series whose events hold points
// tables. A matching standings file gives one line of finishing places per completed event. Rider
// index rider_count always stands for the player and lower indices for robots by race number.
// Round ranks are recomputed from moto points after every change to positions. Before a series
// race, series_mark_in_progress records the series and event, and series_finish_event consumes
// that record when the race is over: it places the riders, advances `completed` and rewrites the
// standings file. series_standings_table and series_heading read the same Series for display.
std::vector<Series> series_list;
SeriesProgress series_in_progress;

namespace {

// A double-quoted name (up to SERIES_NAME_MAX characters, any but '"') or one word.
bool read_name(ByteCursor& c, std::string* out) {
  std::string_view name;
  text_skip_space(c);
  // A quoted name may hold spaces and ends at the closing quote. An unquoted one is a single word.
  const bool read = text_prefix(c, "\"") ? text_until(c, '"', &name) : text_word(c, SIZE_MAX, &name);
  if (!read || name.size() > size_t(SERIES_NAME_MAX)) return false;
  out->assign(name);
  return true;
}

// A decimal integer that fits an int and ends at white space or the end.
bool read_integer(ByteCursor& c, int* out) {
  int value;
  // The value must be followed by white space or the end of the text, so "12x" fails instead of
  // reading 12.
  if (!text_int(c, &value) || !(cursor_at_end(c) || text_is_space(text_peek(c)))) return false;
  *out = value;
  return true;
}

bool fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Always returns false, so parsers can report an error and fail in one statement.
bool fail(std::string* error, const char* format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (error) *error = text;
  return false;
}

int skill_index(const std::string& label) {
  // Any label other than these two counts as the highest skill.
  if (label == "Novice") return 0;
  if (label == "Amateur") return 1;
  return 2;
}

// An event ends a round when its round-points table has a nonzero first entry.
bool ends_round(const SeriesEvent& e) { return e.round_points[0] != 0; }

// Places outside the table score 0.
int points_at(const int* table, int index) { return index >= 0 && index < SERIES_POINTS ? table[index] : 0; }

bool read_text(const char* name, std::string* text, size_t limit) {
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const int n = vfs_read(file, buffer, sizeof buffer);
    if (n <= 0) break;
    // A file over the limit fails as a whole instead of being truncated.
    if (text->size() + size_t(n) > limit) {
      ok = false;
      break;
    }
    text->append(buffer, size_t(n));
  }
  vfs_close(file);
  return ok;
}

// The standings the user's races wrote. A file that reads only in part is moved aside before
// the next event rewrites it without the rounds it could not read; one that is not a regular
// file is left alone (and never replaced).
void read_user_standings(Series* s) {
  const char* name = s->standings_file.c_str();
  const VfsHomeFile kind = vfs_home_file_kind(name);
  if (kind == VFS_HOME_OTHER) {
    vant_log("%s is not a regular file: it is neither read nor replaced\n", name);
    return;
  }
  std::string standings;
  const bool read = read_text(name, &standings, SERIES_FILE_MAX);
  // The standings count as whole only if the file was read completely and every line parsed.
  const bool whole = read && series_read_standings(s, standings.data(), standings.size());
  if (!whole && kind == VFS_HOME_REGULAR) {
    char why[96];
    if (read) snprintf(why, sizeof why, "it reads only up to event %d", s->completed);
    else snprintf(why, sizeof why, "it cannot be opened or is over %d bytes", int(SERIES_FILE_MAX));
    vfs_keep_unreadable(name, why);
  }
}

bool ends_with(const char* text, const char* tail) {
  const size_t n = strlen(text), t = strlen(tail);
  // The match is case-insensitive, so ".SERIES" matches too.
  return n >= t && strcasecmp(text + n - t, tail) == 0;
}

// Rounds as ranges of events [first, last].
struct Round {
  int first, last;
};
// Example: five events where only events 1 and 3 end a round give rounds [0,1], [2,3] and [4,4].
// Trailing events with no round end still form a last round.
std::vector<Round> rounds_of(const Series& s) {
  std::vector<Round> rounds;
  int first = 0;
  const int m = int(s.events.size());
  for (int k = 0; k < m; k++) {
    if (ends_round(s.events[k])) {
      rounds.push_back({first, k});
      first = k + 1;
    }
  }
  if (first < m) rounds.push_back({first, m - 1});
  return rounds;
}

std::string cell_text(const Series& s, const Round& r, int rider) {
  const int motos = r.last - r.first + 1;
  // A negative or small count means the round has not started, or only some of its motos have been
  // run.
  const int done = s.completed - r.first;  // motos of this round already run
  char text[64];
  // A finished round shows its points and each moto's place. Example: 22 points after places 1 and
  // 3 shows as "22 (1-3)". Rounds with other moto counts show the round rank instead.
  if (done >= motos && ends_round(s.events[r.last])) {
    const SeriesEvent& end = s.events[r.last];
    const int points = points_at(end.round_points, end.round_rank[rider]);
    if (motos == 2) {
      snprintf(text, sizeof text, "%d (%d-%d)", points, s.events[r.first].position[rider] + 1, end.position[rider] + 1);
    } else if (motos == 3) {
      snprintf(text, sizeof text, "%d (%d-%d-%d)", points, s.events[r.first].position[rider] + 1,
               s.events[r.first + 1].position[rider] + 1, end.position[rider] + 1);
    } else {
      snprintf(text, sizeof text, "%d (%d)", points, end.round_rank[rider] + 1);
    }
    return text;
  }
  // Halfway through a two-moto round, the first moto's place is shown without points.
  if (motos == 2 && done == 1) {
    snprintf(text, sizeof text, "- (%d-)", s.events[r.first].position[rider] + 1);
    return text;
  }
  return "-";
}

}  // namespace

bool series_parse(const char* text, size_t size, int (*find_track)(const char* dir), Series* out,
                  std::string* error) {
  ByteCursor c = byte_cursor(text, size);
  // The series is built locally and moved into *out only on success, so a failed parse leaves *out
  // unchanged.
  Series s;
  s.completed = 0;
  if (!read_name(c, &s.name)) return fail(error, "missing series name");
  std::string label;
  if (!read_integer(c, &s.rider_count)) return fail(error, "missing rider count");
  if (s.rider_count < 0 || s.rider_count > SERIES_RIDER_MAX)
    return fail(error, "rider count %d is not 0..%d", s.rider_count, SERIES_RIDER_MAX);
  if (!read_name(c, &label)) return fail(error, "missing robot skill");
  s.skill = skill_index(label);
  for (int i = 0; i < s.rider_count; i++)
    if (!read_integer(c, &s.numbers[i])) return fail(error, "missing race number of rider %d", i + 1);
  int m = 0;
  if (!read_integer(c, &m) || m < 0) return fail(error, "missing event count");
  for (int k = 0; k < m; k++) {
    SeriesEvent e{};
    std::string track;
    if (!read_name(c, &e.name)) return fail(error, "event %d: missing name", k + 1);
    if (!read_name(c, &track)) return fail(error, "event %d: missing track", k + 1);
    // Without a track lookup, every event fails as not installed.
    e.track = find_track ? find_track(track.c_str()) : -1;
    if (e.track < 0) return fail(error, "event %d: track \"%.200s\" is not installed", k + 1, track.c_str());
    if (!read_integer(c, &e.minutes) || !read_integer(c, &e.laps))
      return fail(error, "event %d: missing minutes or laps", k + 1);
    // Bounds that keep the race length in ticks inside 32 bits.
    if (e.minutes < 0 || e.minutes > SERIES_MINUTES_MAX || e.laps < 0 || e.laps > SERIES_LAPS_MAX)
      return fail(error, "event %d: %d minutes and %d laps is no race length", k + 1, e.minutes, e.laps);
    for (int& p : e.moto_points)
      if (!read_integer(c, &p)) return fail(error, "event %d: missing moto points", k + 1);
    for (int& p : e.round_points)
      if (!read_integer(c, &p)) return fail(error, "event %d: missing round points", k + 1);
    // Every rider starts at position rider_count, the "unclassified" place, until standings or a
    // race fill it in.
    std::fill(std::begin(e.position), std::end(e.position), s.rider_count);
    std::fill(std::begin(e.round_rank), std::end(e.round_rank), 0);
    s.events.push_back(std::move(e));
  }
  *out = std::move(s);
  return true;
}

bool series_read_standings(Series* s, const char* text, size_t size) {
  ByteCursor c = byte_cursor(text, size);
  const int riders = s->rider_count + 1;
  int k = 0;
  std::string_view row, stopped_at;
  for (; k < int(s->events.size()) && text_line(c, &row); k++) {
    ByteCursor line = text_cursor(row);
    int position[SLOT_COUNT];
    bool complete = true;
    // A line must hold exactly one place from 1 to riders for each rider. Places are stored
    // 0-based.
    for (int i = 0; i < riders && complete; i++) {
      int value = 0;
      complete = read_integer(line, &value) && value >= 1 && value <= riders;
      position[i] = value - 1;
    }
    text_skip_space(line);
    // Reading stops at the first bad line, and later lines are never read, so `completed` counts
    // only the leading good lines.
    if (!complete || !cursor_at_end(line)) {
      stopped_at = row;
      break;
    }
    // Positions are overwritten only for good lines. A line that fails partway leaves the event as
    // it was.
    std::copy(position, position + riders, s->events[k].position);
  }
  s->completed = k;
  // Ranks are recomputed even after a partial read, so they always match the events counted in
  // `completed`.
  series_compute_ranks(s);
  // Whole when the line it stopped at and everything after the lines read are white space.
  for (char ch : stopped_at) {
    if (!isspace(static_cast<unsigned char>(ch))) return false;
  }
  // Lines beyond the series' event count also make the file less than whole.
  for (size_t at = c.pos; at < size; at++) {
    if (!isspace(static_cast<unsigned char>(text[at]))) return false;
  }
  return true;
}

std::string series_standings_text(const Series& s) {
  std::string text;
  char number[16];
  for (int k = 0; k < s.completed; k++) {
    for (int i = 0; i <= s.rider_count; i++) {
      // Places are written 1-based, each followed by a space, which is the form
      // series_read_standings accepts back.
      snprintf(number, sizeof number, "%d ", s.events[k].position[i] + 1);
      text += number;
    }
    text += "\n";
  }
  return text;
}

void series_compute_ranks(Series* s) {
  const int riders = s->rider_count + 1;
  std::vector<int> total(size_t(riders), 0);
  for (int k = 0; k < s->completed; k++) {
    SeriesEvent& e = s->events[k];
    // Moto points add up over the events of the current round and reset after each round end.
    for (int i = 0; i < riders; i++) total[i] += points_at(e.moto_points, e.position[i]);
    if (!ends_round(e)) continue;
    // Each pass picks the highest remaining total. A tie goes to the better place in the round's
    // last moto. A picked rider is pushed far below any real total so it is not picked again.
    for (int rank = 0; rank < riders; rank++) {
      int best = 0;
      for (int i = 1; i < riders; i++) {
        if (total[i] > total[best] || (total[i] == total[best] && e.position[i] < e.position[best])) best = i;
      }
      e.round_rank[best] = rank;
      total[best] = -1000000;
    }
    std::fill(total.begin(), total.end(), 0);
  }
}

void series_load_all() {
  series_free_all();
  const char* const* names = vfs_file_list();
  for (; names && *names; names++) {
    if (!ends_with(*names, ".series")) continue;
    // The "@" prefix names the file in the same file space the names came from. The standings file
    // name is derived from it.
    const std::string file = std::string("@") + *names;
    std::string text, error;
    Series s;
    if (!read_text(file.c_str(), &text, SERIES_FILE_MAX)) {
      if (debug_level > 0) vant_log("series %s skipped: can't read it\n", *names);
      continue;
    }
    if (!series_parse(text.data(), text.size(), track_list_find, &s, &error)) {
      if (debug_level > 0) vant_log("series %s skipped: %s\n", *names, error.c_str());
      continue;
    }
    s.standings_file = file + "_standings";
    if (debug_level > 0) {
      vant_log("series %s (%s)\n", *names, s.name.c_str());
      for (const SeriesEvent& e : s.events)
        vant_log("  event %s (%s)\n", track_dirs[size_t(e.track)].c_str(), e.name.c_str());
    }
    // A series with no or unreadable standings still loads, with `completed` at 0 or at the events
    // it could read.
    read_user_standings(&s);
    series_list.push_back(std::move(s));
  }
}

void series_free_all() {
  series_list.clear();
  series_list.shrink_to_fit();
  // Freeing also drops any event in progress, since its index would refer to the old list.
  series_in_progress = SeriesProgress{};
}

bool series_next_lineup(const Series& s, int lineup[SLOT_COUNT]) {
  std::fill(lineup, lineup + SLOT_COUNT, 0);
  const int n = s.rider_count;
  // A completed series has no next lineup.
  if (s.completed >= int(s.events.size())) return false;
  auto value = [&](int rider) { return rider == n ? LINEUP_PLAYER : LINEUP_ROBOT_NUMBER + s.numbers[rider]; };
  if (s.completed == 0) {
    // The first event lines riders up in index order in slots 0 to rider_count, with the player
    // last.
    for (int i = 0; i <= n; i++) lineup[i] = value(i);
    return true;
  }
  // The riders pick their gates from the last classified of the previous event upwards,
  // robots before the player at an equal position.
  const SeriesEvent& previous = s.events[size_t(s.completed - 1)];
  int j = 0;
  // The position loop starts at rider_count, so unclassified riders pick their gates first.
  for (int position = n; position >= 0; position--) {
    for (int rider = 0; rider <= n; rider++) {
      if (previous.position[rider] != position) continue;
      int gate;
      if (n <= 14) {
        // Small fields take every second gate from 6 upwards. Example: with three robots, the last
        // classified gets gate 6, then 8, then 10, and the winner gets 12.
        gate = 6 + 2 * j;
      } else if (j < 20) {
        // 10, 9, 11, 8, 12 ... 19, 0: out from the middle of the first 20 gates.
        gate = j % 2 == 0 ? 10 + j / 2 : 9 - j / 2;
      } else {
        gate = j;  // 20, 21, ...
      }
      lineup[gate] = value(rider);
      j++;
    }
  }
  return true;
}

bool series_mark_in_progress(int index) {
  if (index < 0 || index >= int(series_list.size())) return false;
  const Series& s = series_list[size_t(index)];
  if (s.completed >= int(s.events.size())) return false;
  // The event index recorded here is the one series_finish_event later requires to still be the
  // next event.
  series_in_progress = SeriesProgress{index, s.completed};
  return true;
}

void series_finish_event() {
  const SeriesProgress progress = series_in_progress;
  if (progress.series < 0 || progress.series >= int(series_list.size())) return;
  Series& s = series_list[size_t(progress.series)];
  // The record is cleared before any check, so each mark is used at most once, even when the event
  // is no longer the next one.
  series_in_progress = SeriesProgress{};
  if (progress.event != s.completed || s.completed >= int(s.events.size())) return;
  SeriesEvent& e = s.events[size_t(s.completed)];
  const int n = s.rider_count;
  // Everyone starts unclassified. Places are then handed out consecutively in classification
  // order, and entrants that match no series rider take no place.
  std::fill(e.position, e.position + n + 1, n);
  const bool final = race.results_final;
  const RaceOrderEntry* order = final ? race.final_order : race.order;
  const int count = final ? race.final_count : race.order_count;
  int next = 0;
  for (int i = 0; i < count; i++) {
    const int slot = order[i].slot;
    if (slot < 0 || slot >= SLOT_COUNT || !race_entrants[slot].present) continue;
    const RaceEntrant& entrant = race_entrants[slot];
    if (entrant.kind == SLOT_LOCAL) {
      // Only the first local entrant is placed. In a non-final order it must also have finished
      // with no cutting penalty.
      if (e.position[n] == n && (final || (rider_finished(slot) && race.penalty[slot] == 0))) e.position[n] = next++;
    } else if (entrant.kind == SLOT_ROBOT) {
      char* end = nullptr;
      const long number = strtol(entrant.number.c_str(), &end, 10);
      // An entrant whose number does not start with digits matches no series rider.
      if (end == entrant.number.c_str()) continue;
      for (int rider = 0; rider < n; rider++) {
        // The first unplaced series rider with that number takes the place, so robots with
        // duplicate numbers are placed one after another.
        if (s.numbers[rider] == number && e.position[rider] == n) {
          e.position[rider] = next++;
          break;
        }
      }
    }
  }
  s.completed++;
  series_compute_ranks(&s);
  const std::string text = series_standings_text(s);
  // The standings stay recorded in memory when the file cannot be written.
  if (!vfs_replace(s.standings_file.c_str(), text.data(), int(text.size())))
    vant_log("Can't write %s\n", s.standings_file.c_str());
}

void series_reset_points(int index) {
  if (index < 0 || index >= int(series_list.size())) return;
  // Only the event count is reset. Old positions remain until each event is run again and
  // overwrites them.
  series_list[size_t(index)].completed = 0;
}

int series_round_count(const Series& s) { return int(rounds_of(s).size()); }

std::vector<SeriesTableBlock> series_standings_table(const Series& s) {
  const std::vector<Round> rounds = rounds_of(s);
  const int riders = s.rider_count + 1;
  std::vector<SeriesTableBlock> blocks;
  for (int first = 0; first < int(rounds.size()); first += SERIES_BLOCK_ROUNDS) {
    // Each block covers up to SERIES_BLOCK_ROUNDS rounds. Its totals count every completed round
    // from the first round, not just the block's own rounds.
    const int last = std::min(first + SERIES_BLOCK_ROUNDS, int(rounds.size())) - 1;
    SeriesTableBlock block;
    block.first_round = first;
    // The latest completed round up to the block's end breaks ties.
    int latest = -1;
    for (int r = 0; r <= last; r++) {
      // A round counts only when its last event has been run and it ends with round points.
      if (rounds[r].last < s.completed && ends_round(s.events[rounds[r].last])) latest = r;
    }
    for (int rider = 0; rider < riders; rider++) {
      SeriesTableRow row{rider, 0, {}};
      for (int r = 0; r <= latest; r++) {
        const SeriesEvent& end = s.events[rounds[r].last];
        if (ends_round(end)) row.total += points_at(end.round_points, end.round_rank[rider]);
      }
      for (int r = first; r <= last; r++) row.cells.push_back(cell_text(s, rounds[r], rider));
      block.rows.push_back(std::move(row));
    }
    const SeriesEvent* tie = latest >= 0 ? &s.events[rounds[latest].last] : nullptr;
    // A stable sort keeps riders who tie on both total and rank in rider-index order, with the
    // player last.
    std::stable_sort(block.rows.begin(), block.rows.end(), [&](const SeriesTableRow& a, const SeriesTableRow& b) {
      if (a.total != b.total) return a.total > b.total;
      return tie && tie->round_rank[a.rider] < tie->round_rank[b.rider];
    });
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string series_heading(const Series& s) {
  char text[1000];
  // The precision limits keep the heading within the buffer however long the name is.
  if (s.completed < int(s.events.size()))
    snprintf(text, sizeof text, "Next Event: %.900s", s.events[size_t(s.completed)].name.c_str());
  else
    snprintf(text, sizeof text, "%.900s Final Standings", s.name.c_str());
  return text;
}
