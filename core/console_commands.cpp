// Console commands and chat lines entered by the player, and the chat field's editing keys.
#include "core/console_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/constants.h"
#include "common/tick.h"
#include "core/controls.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/track_load.h"
#include "files/digest.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/setup.h"
#include "platform/vant.h"
#include "race/timing.h"
#include "render/labels.h"
#include "replay/demo.h"
#include "replay/history.h"

// Optional callbacks into other subsystems. Each one is tested for null before use, so any of them
// may stay unset.
ConsoleHooks console_hooks = {};
ConsoleDisplays console_displays = {};
// Kept sorted by tick: add_key inserts in order and read_keys sorts. delete_key depends on this
// order for its search.
std::vector<CameraKey> camera_keys;
ChatLine chat_line = {};
CameraAim camera_aim = {};

namespace {

// Starts far in the past, so the first chat line never meets the spam wait.
double last_chat_time = -1e9;

void toggle(bool* flag, const char* name) {
  *flag = !*flag;
  console_printf("%.60s %s", name, *flag ? "ON" : "OFF");
}

// One whole number argument; false (nothing changes) when the text does not start with one.
bool int_argument(const char* arguments, int* value) {
  char* end;
  // strtol skips leading space and ignores trailing text, so "5x" gives 5 and "x5" gives nothing.
  const long n = strtol(arguments, &end, 10);
  if (end == arguments) return false;
  *value = static_cast<int>(std::clamp(n, -1000000000L, 1000000000L));
  return true;
}

// "readsetup": the setup keys of "@setups/" + name; the viewed local bike rides on them.
void read_setup(const char* name) {
  if (!setup_file_read(name)) return;
  Bike* bike = game.slot_bike[game.viewed_slot];
  // Nothing is applied when the read fails. Otherwise settings.setup is applied only to a local
  // bike in the viewed slot, stamped with the current time; robot and remote bikes are left alone.
  if (bike && game.slot_kind[game.viewed_slot] == SLOT_LOCAL) setup_apply(bike, settings.setup, vant_time_seconds());
}

void write_setup(const char* name) { setup_file_write(name); }

void toggle_decals(const char*) {
  console_print("Hide decals");
  if (console_hooks.toggle_decals) console_hooks.toggle_decals();
}

// "@" + track + ".trackinfo": what a server lists about the track, and its digest so a copy
// can be told from the original.
void save_track_info(const char*) {
  if (!track_current[0]) {
    console_print("Error saving track info");
    return;
  }
  const std::string name = std::string("@") + track_current + ".trackinfo";
  // Nothing is written unless vfs_search_dir(0) gives a directory.
  VfsFile* file = vfs_search_dir(0) ? vfs_open(name.c_str(), "w") : nullptr;
  if (!file) {
    console_print("Error saving track info");
    return;
  }
  // Two hex characters per digest byte, plus the terminator.
  char hex[2 * DIGEST_SIZE + 1];
  digest_to_hex(track_digest, hex);
  vfs_printf(file, "dir=%s\n", track_current);
  // Without a display name, the directory name is listed as the long name.
  vfs_printf(file, "longname=%s\n", track_display_name[0] ? track_display_name : track_current);
  vfs_printf(file, "firstlap=%d\n", timing.first_count);
  vfs_printf(file, "normallap=%d\n", timing.normal_count);
  vfs_printf(file, "gatecount=%d\n", session.piece_count);
  vfs_printf(file, "hash=%s\n", hex);
  // Write errors that show up only at close fail the save as well.
  if (!vfs_close_written(file)) {
    console_print("Error saving track info");
    return;
  }
  console_printf("Track info saved to %s.trackinfo", track_current);
}

void render_stats(const char*) {
  console_displays.render_stats = true;
  if (console_hooks.reset_render_stats) console_hooks.reset_render_stats();
}

void toggle_spy(const char*) {
  // Same message shape as toggle, but the flag belongs to settings.
  settings.spy = !settings.spy;
  console_printf("%.60s %s", "Spy mode", settings.spy ? "ON" : "OFF");
}
void toggle_graph(const char*) { toggle(&console_displays.suspension_graph, "Suspension graph"); }
void toggle_keycam(const char*) { toggle(&console_displays.key_camera, "Keycam mode"); }
void toggle_fps(const char*) { toggle(&console_displays.fps, "FPS display"); }
void toggle_time(const char*) { toggle(&console_displays.time, "Time display"); }
void toggle_ping(const char*) { toggle(&console_displays.ping, "Ping display"); }
void toggle_speed(const char*) { toggle(&console_displays.speed, "Speed display"); }

void billboard_window(const char* arguments) {
  int n;
  // Without a leading number, the value stays and is only printed.
  if (int_argument(arguments, &n)) settings.billboard_optimize_lookahead = n;
  console_printf("Billboard optimization window is now %d", settings.billboard_optimize_lookahead);
}

// "log": bit 0 of the position log when the argument holds an "e", and the spacing (ft) from
// the first word that is a number; a spacing that is not a positive number leaves the default.
void position_log(const char* arguments) {
  // Any 'e' anywhere sets bit 0, so "every 5" logs with flag 1. The spacing returns to its default
  // on each call.
  session.log_flags = strchr(arguments, 'e') ? 1 : 0;
  session.log_spacing = POSITION_LOG_SPACING;
  char word[64];
  int used = 0;
  // Reads one word at a time, %n giving the characters used. The first word that is wholly a
  // number decides and ends the loop. "e 2.5" sets 2.5, "abc 7" skips "abc" and sets 7, and "e -3"
  // stops at -3 and keeps the default. Spacing is capped at 1e6.
  for (const char* at = arguments; sscanf(at, " %63s%n", word, &used) == 1; at += used) {
    char* end;
    const double spacing = strtod(word, &end);
    if (end == word || *end) continue;
    if (std::isfinite(spacing) && spacing > 0) session.log_spacing = static_cast<float>(std::min(spacing, 1e6));
    break;
  }
  console_printf("Logging 0x%x, spacing %f", session.log_flags, session.log_spacing);
}

void clear_log(const char*) { labels_clear(); }

void message_lines(const char* arguments) {
  int n;
  // Limited to 0..CONSOLE_RING_LINES.
  if (int_argument(arguments, &n)) settings.message_lines = std::clamp(n, 0, CONSOLE_RING_LINES);
  console_printf("Maximum showing messages is now %d", settings.message_lines);
}

void demo_backups(const char* arguments) {
  int n;
  // A negative count becomes 0.
  if (int_argument(arguments, &n)) settings.demo_backups = std::max(n, 0);
  console_printf("Now keeping %d demo backups", settings.demo_backups);
}

void map_scale(const char* arguments) {
  char* end;
  const double scale = strtod(arguments, &end);
  // Trailing text is ignored. The scale is limited to 0.125..8, so "16" gives 8.
  if (end != arguments && std::isfinite(scale)) settings.map_scale = std::clamp(scale, 0.125, 8.0);
  console_printf("Map scale set to %f", settings.map_scale);
}

void field_of_view(const char* arguments) {
  char* end;
  const double degrees = strtod(arguments, &end);
  while (isspace(static_cast<unsigned char>(*end))) end++;
  // The whole argument must be one number, with trailing space allowed, so "90x" prints the usage.
  // The value is clamped to the option's own range.
  if (end == arguments || *end || !std::isfinite(degrees)) {
    console_print("Usage: fov <degrees>");
    return;
  }
  NumberOption& fov = settings.fov;
  fov.value = std::clamp(degrees, fov.minimum, fov.maximum);
  console_print("fov set");
}

// The frame-time classes of the pacer, fastest first, labelled by frames per second.
void frame_histogram(const char*) {
  // Class k is labelled 128 >> k, giving 128, 64, 32 and so on. The counts are printed and then
  // zeroed, so each call shows only the frames since the previous call. The buffer allows 24
  // characters per class.
  int* count = game.pacer.histogram.count;
  char text[FRAME_CLASS_COUNT * 24 + 1];
  int length = 0;
  for (int k = 0; k < FRAME_CLASS_COUNT; k++)
    length += snprintf(text + length, sizeof text - length, "%d=%d ", 128 >> k, count[k]);
  console_print(text);
  std::fill(count, count + FRAME_CLASS_COUNT, 0);
}

void force_reload(const char*) {
  // Only sets the flag; the reload happens on the next restart.
  session.reload_requested = true;
  console_print("Track will be reloaded on next restart");
}

void name_demo(const char* arguments) {
  // Works only while a demo is recording outside a time trial.
  if (!demo_recording() || session.time_trial) {
    console_print("Not currently recording a demo");
    return;
  }
  if (strlen(arguments) > static_cast<size_t>(DEMO_NAME_MAX)) {
    console_print("Name too long");
    return;
  }
  if (!vfs_plain_name(arguments)) {
    console_print("Error naming demo");
    return;
  }
  std::string name = arguments;
  const char* dot = strrchr(arguments, '.');
  // The comparison is case-sensitive: "run" becomes "run.skdemo", "run.skdemo" stays as it is, and
  // "run.SKDEMO" becomes "run.SKDEMO.skdemo".
  if (!dot || strcmp(dot, ".skdemo") != 0) name += ".skdemo";
  demo_set_pending_name(name.c_str());
  console_print("Demo name updated");
}

// "pipe": up to three reals and two whole numbers over the template of the viewed bike's engine.
void pipe(const char* arguments) {
  // Does nothing when the viewed slot has no bike.
  const Bike* bike = game.slot_bike[game.viewed_slot];
  if (!bike) return;
  const char* engine = bike->info.engine_class ? bike->info.engine_class : "";
  // Only "250f" and "450f" pick the four-stroke template; any other class, or none, picks
  // two-stroke.
  PipeParams p = strcmp(engine, "250f") == 0 || strcmp(engine, "450f") == 0 ? PIPE_FOUR_STROKE : PIPE_TWO_STROKE;
  float* reals[] = {&p.length, &p.spread, &p.gain};
  int* whole[] = {&p.first, &p.last};
  const char* at = arguments;
  // Values fill length, spread, gain, first and last in that order. Each value is read from where
  // the previous one ended, and the first missing or invalid value stops the loop. "1.2 0.5"
  // changes length and spread and keeps the template for the rest. Whole numbers are clamped to
  // plus or minus 1000000.
  for (int i = 0; i < 5; i++) {
    char* end;
    if (i < 3) {
      const float v = strtof(at, &end);
      if (end == at || !std::isfinite(v)) break;
      *reals[i] = v;
    } else {
      const long v = strtol(at, &end, 10);
      if (end == at) break;
      *whole[i - 3] = static_cast<int>(std::clamp(v, -1000000L, 1000000L));
    }
    at = end;
  }
  // "Pipe updated" is printed even when no hook takes the values.
  if (console_hooks.set_pipe) console_hooks.set_pipe(game.viewed_slot, p);
  console_print("Pipe updated");
}

void height_field_volume(const char*) {
  const Terrain& t = track_terrain;
  double sum = 0;
  // Adds up all grid_size * grid_size samples. Without a height field the sum is 0.
  if (t.heights)
    for (int i = 0; i < t.grid_size * t.grid_size; i++) sum += t.heights[i];
  console_printf("%f\n", sum);
}

// "camangle": exactly two finite numbers, yaw and pitch in degrees.
void aim_camera(const char* arguments) {
  float yaw, pitch;
  char extra;
  // %c catches any third word, so "10 20 x" scans three items and prints the usage.
  if (sscanf(arguments, "%f %f %c", &yaw, &pitch, &extra) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
    console_print("Usage: camangle <yaw> <pitch>");
    return;
  }
  // remainder wraps the yaw into -180..180: 270 becomes -90. Pitch is clamped instead.
  camera_aim.yaw = std::remainder(yaw, 360.0f);
  camera_aim.pitch = std::clamp(pitch, -CAMERA_AIM_PITCH_MAX, CAMERA_AIM_PITCH_MAX);
  console_print("Camera aimed");
}

// "randdump": the setup marker each bike's states carry: a local bike's from its setup now,
// any other's from the newest state it has sent.
void dump_markers(const char*) {
  // Indexed by the SlotKind value, so it needs an entry for every kind that a slot can hold.
  static const char* const KIND[] = {"loc", "rep", "bot"};
  for (int slot = 0; slot < SLOT_COUNT; slot++) {
    if (!game.slot_bike[slot]) continue;
    const SlotKind kind = game.slot_kind[slot];
    const char* marker = "none";
    if (kind == SLOT_LOCAL) {
      // A local bike's marker comes from setup_out_of_range. Another bike's comes from the state
      // in the head entry of its history ring, and an empty head (HISTORY_EMPTY) prints "none".
      marker = setup_out_of_range ? "1" : "0";
    } else {
      const HistoryEntry& newest = history_rings[slot].entries[history_rings[slot].head];
      if (newest.tick != HISTORY_EMPTY) marker = packed_state_marker(newest.state) ? "1" : "0";
    }
    console_printf("%03d %3s = %s", slot, KIND[kind], marker);
  }
}

// Camera key frames.

void add_key(const char*) {
  CameraKey key = {};
  // Nothing is added when the hook is missing or returns false.
  if (!console_hooks.current_camera || !console_hooks.current_camera(key.pos, key.rot, &key.fov)) return;
  key.tick = sim_tick;
  // upper_bound places the key after any keys with the same tick, so the vector stays sorted and
  // equal ticks keep their order of adding.
  auto at = std::upper_bound(camera_keys.begin(), camera_keys.end(), key.tick,
                             [](int32_t tick, const CameraKey& k) { return tick < k.tick; });
  camera_keys.insert(at, key);
  console_print("Keyframe added");
}

void delete_key(const char*) {
  // With zero or one key, every key is removed whatever its tick.
  if (camera_keys.size() < 2) {
    camera_keys.clear();
  } else {
    auto after = std::upper_bound(camera_keys.begin(), camera_keys.end(), sim_tick,
                                  [](int32_t tick, const CameraKey& k) { return tick < k.tick; });
    // Removes the last key at or before sim_tick. With ticks 10, 20 and 30, tick 25 removes 20;
    // when every key is later, as at tick 5, the first key (10) goes.
    camera_keys.erase(after == camera_keys.begin() ? after : after - 1);
  }
  console_print("Keyframe deleted");
}

void clear_keys(const char*) {
  camera_keys.clear();
  console_print("Keyframes cleared");
}

void list_keys(const char*) {
  // The time is tick * SIM_STEP.
  for (const CameraKey& k : camera_keys)
    console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.pos[0], k.pos[1],
                   k.pos[2], k.rot[0], k.rot[1], k.rot[2], k.rot[3], k.tick * SIM_STEP);
}

// A line of a "@keycam/" file: eight reals and a tick, all finite.
bool parse_key(const char* line, CameraKey* key) {
  float v[8];
  int tick;
  // Three position values, four rotation values, the fov, then the tick. The tick is not
  // range-checked.
  if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &tick) != 9)
    return false;
  for (float x : v)
    if (!std::isfinite(x)) return false;
  std::copy(v, v + 3, key->pos);
  std::copy(v + 3, v + 7, key->rot);
  key->fov = v[7];
  key->tick = tick;
  return true;
}

void read_keys(const char* name) {
  // The name must pass vfs_plain_name and is looked up under "@keycam/".
  VfsFile* file = vfs_plain_name(name) ? vfs_open((std::string("@keycam/") + name).c_str(), "r") : nullptr;
  if (!file) {
    console_print("Error reading camera keys");
    return;
  }
  std::vector<CameraKey> keys;
  char line[512];
  CameraKey key;
  // Reading stops at CAMERA_KEY_MAX keys, at end of file, or at the first line that does not
  // parse. Later lines are dropped without a message.
  while (static_cast<int>(keys.size()) < CAMERA_KEY_MAX && vfs_gets(file, line, sizeof line) && parse_key(line, &key))
    keys.push_back(key);
  vfs_close(file);
  // stable_sort keeps file order for equal ticks. The keys are replaced only after a successful
  // open, so an empty file clears them.
  std::stable_sort(keys.begin(), keys.end(), [](const CameraKey& a, const CameraKey& b) { return a.tick < b.tick; });
  camera_keys = std::move(keys);
  console_print("Camera keys updated");
}

void write_keys(const char* name) {
  // Written in the form parse_key reads, with the fov at two decimals.
  VfsFile* file = vfs_plain_name(name) && vfs_search_dir(0)
                      ? vfs_open((std::string("@keycam/") + name).c_str(), "w")
                      : nullptr;
  if (file) {
    for (const CameraKey& k : camera_keys)
      vfs_printf(file, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.pos[0], k.pos[1], k.pos[2], k.rot[0], k.rot[1],
                 k.rot[2], k.rot[3], k.fov, k.tick);
  }
  // "saved" is printed only when the open succeeded and the close reported success.
  console_print(file && vfs_close_written(file) ? "Camera keys saved" : "Error saving camera keys");
}

// The transfer takes the command line and finds the name after the command word.
void send_file(const char* arguments) {
  if (console_hooks.send_file) console_hooks.send_file((std::string("sendfile ") + arguments).c_str());
}

void list_files(const char* text) {
  // Matches case-insensitively anywhere in each entry. Empty text lists every entry, indexed from
  // 0 until vfs_describe_entry returns false.
  std::string wanted = text;
  for (char& c : wanted) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  char entry[1024];
  for (int i = 0; vfs_describe_entry(i, entry, sizeof entry); i++) {
    std::string lower = entry;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower.find(wanted) != std::string::npos) console_print(entry);
  }
}

struct Command {
  const char* name;
  void (*run)(const char* arguments);
};

// Names are matched exactly and in order. "deletekey" and "rmkey" run the same command.
const Command COMMANDS[] = {
    {"savetrackinfo", save_track_info},
    {"renderstats", render_stats},
    {"togglespy", toggle_spy},
    {"togglegraph", toggle_graph},
    {"bbopt", billboard_window},
    {"log", position_log},
    {"clearlog", clear_log},
    {"namedemo", name_demo},
    {"camangle", aim_camera},
    {"fov", field_of_view},
    {"fpshist", frame_histogram},
    {"forcereload", force_reload},
    {"readsetup", read_setup},
    {"writesetup", write_setup},
    {"randdump", dump_markers},
    {"addkey", add_key},
    {"deletekey", delete_key},
    {"rmkey", delete_key},
    {"clearkeys", clear_keys},
    {"listkeys", list_keys},
    {"readkeys", read_keys},
    {"writekeys", write_keys},
    {"togglekeycam", toggle_keycam},
    {"togglefps", toggle_fps},
    {"toggletime", toggle_time},
    {"toggleping", toggle_ping},
    {"togglespeed", toggle_speed},
    {"sendfile", send_file},
    {"listfiles", list_files},
    {"messagelines", message_lines},
    {"demobackups", demo_backups},
    {"mapscale", map_scale},
    {"hfvol", height_field_volume},
    {"pipe", pipe},
    {"toggledecals", toggle_decals},
};

void chat(const char* text) {
  // The time is stamped before the connection check, so an attempt while offline also starts the
  // wait.
  if (game.game_clock - last_chat_time < CHAT_SPAM_SECONDS) {
    console_print("No one likes a spammer");
    return;
  }
  last_chat_time = game.game_clock;
  if (!game.net.connected) {
    console_print("Not connected to server");
    return;
  }
  char cut[CHAT_TEXT_MAX + 1];
  // Cuts the text to CHAT_TEXT_MAX characters.
  snprintf(cut, sizeof cut, "%s", text);
  if (console_hooks.send_chat) console_hooks.send_chat(cut);
}

}  // namespace

int console_execute(const char* line) {
  // Lines without a leading '/' or '\' are chat and always count as handled.
  if (line[0] != '/' && line[0] != '\\') {
    chat(line);
    return 1;
  }
  const char* word = line + 1;
  size_t length = 0;
  while (word[length] && !isspace(static_cast<unsigned char>(word[length]))) length++;
  // The arguments: the rest of the line without the white space around it, whatever its length.
  const char* rest = word + length;
  while (isspace(static_cast<unsigned char>(*rest))) rest++;
  std::string arguments = rest;
  while (!arguments.empty() && isspace(static_cast<unsigned char>(arguments.back()))) arguments.pop_back();
  for (const Command& command : COMMANDS) {
    // Comparing lengths first makes the match exact: "/fo" does not run "fov". "/fov   90  " runs
    // fov with "90". An unknown word returns 0.
    if (strlen(command.name) == length && strncmp(command.name, word, length) == 0) {
      command.run(arguments.c_str());
      return 1;
    }
  }
  return 0;
}

namespace {

// The ASCII backspace code.
constexpr int CHAR_BACKSPACE = 8;

void chat_copy(char* to, const char* from) {
  // Copying to itself would be a no-op, so it is skipped. memmove also tolerates other overlaps.
  // At most CHAT_LINE_SIZE - 1 characters are copied, and the copy is always terminated.
  if (to == from) return;
  const size_t length = strnlen(from, CHAT_LINE_SIZE - 1);
  memmove(to, from, length);
  to[length] = 0;
}

// Up (+1) or down (-1) the history: the text goes back into its slot first.
void chat_walk(int direction) {
  ChatLine& c = chat_line;
  // Slot 0 holds the line being typed, so there is always at least that slot.
  if (c.history_count == 0) c.history_count = 1;
  const int next = c.history_position + direction;
  // Stops at either end of the history. The current text is saved into its own slot first, so
  // edits survive walking away and back.
  if (next < 0 || next >= c.history_count) return;
  chat_copy(c.history[c.history_position], c.text);
  c.history_position = next;
  chat_copy(c.text, c.history[next]);
}

// An entered line goes in after slot 0, pushing the oldest out.
void chat_remember(const char* text) {
  ChatLine& c = chat_line;
  // The count grows up to CHAT_HISTORY_LINES and is at least 2, so slots 0 and 1 always exist.
  if (c.history_count < CHAT_HISTORY_LINES) c.history_count++;
  if (c.history_count < 2) c.history_count = 2;
  // Slots 1 .. count-2 move up by one. When the history is full, the old last slot is overwritten,
  // which drops the oldest line.
  memmove(c.history[2], c.history[1], sizeof c.history[0] * (c.history_count - 2));
  chat_copy(c.history[1], text);
  c.history[0][0] = 0;
  c.history_position = 0;
}

// A code of 0 never matches, so a menu key left as 0 can never fire.
bool is_menu_key(int code, int key) { return code != 0 && code == key; }

}  // namespace

void chat_open(int key_char) {
  chat_line.text[0] = 0;
  chat_line.history_position = 0;
  chat_line.view_offset = 0;
  // The character of the key that opened the field is remembered, so that this character is not
  // typed into it.
  chat_line.swallow_char = key_char;
}

void chat_key(int code) {
  ChatLine& c = chat_line;
  // Codes 0..255 are characters; other codes can only be menu keys.
  const bool typed = code >= 0 && code < 256;
  if (c.swallow_char) {
    const int own = c.swallow_char;
    c.swallow_char = 0;
    // Only the first key after opening is checked, and the check is cleared either way. It
    // compares in lower case, so a field opened with 't' also swallows a first 'T'.
    if (typed && tolower(code) == own) return;
  }
  const MenuKeys& k = menu_keys;
  if (is_menu_key(code, k.enter) || is_menu_key(code, k.keypad_enter)) {
    // Enter on an empty field closes it.
    if (!c.text[0]) {
      game.menu_page = MENU_NONE;
      return;
    }
    char line[CHAT_LINE_SIZE];
    chat_copy(line, c.text);
    // A separate copy is run. An unknown command returns without remembering the line or closing,
    // so the typed text stays for editing.
    if (!console_execute(line)) return;
    chat_remember(line);
    c.text[0] = 0;
    c.view_offset = 0;
    game.menu_page = MENU_NONE;
  } else if (is_menu_key(code, k.up)) {
    // Up moves to older lines, which sit at higher slot numbers.
    chat_walk(1);
  } else if (is_menu_key(code, k.down)) {
    chat_walk(-1);
  } else if (is_menu_key(code, k.page_up)) {
    // The offset stays within 0..CHAT_VIEW_OFFSET_MAX.
    if (c.view_offset < CHAT_VIEW_OFFSET_MAX) c.view_offset++;
  } else if (is_menu_key(code, k.page_down)) {
    if (c.view_offset > 0) c.view_offset--;
  } else if (code == CHAR_BACKSPACE) {
    const size_t length = strlen(c.text);
    if (length > 0) c.text[length - 1] = 0;
  } else if (typed && code >= ' ' && code < 127) {
    const size_t length = strlen(c.text);
    // Leaves room for the terminator: at most CHAT_LINE_SIZE - 1 characters are kept.
    if (length + 1 < CHAT_LINE_SIZE) {
      c.text[length] = static_cast<char>(code);
      c.text[length + 1] = 0;
    }
  }
}
