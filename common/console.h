// Player-visible messages: every subsystem posts them here; they go to the log and to the
// on-screen message ring the game draws over its views. Also holds the program's debug level.
#pragma once

// 0 normally, 1 with "--debug", 2 with "--super-debug": extra log lines across the program.
extern int debug_level;

constexpr int CONSOLE_RING_LINES = 1000;
constexpr int CONSOLE_LINE_SIZE = 256;  // a ring line holds at most 255 characters
// A new message shows this long (s of game clock), then the oldest shown one goes every
// CONSOLE_NEXT_EXPIRY seconds.
constexpr double CONSOLE_FIRST_EXPIRY = 2;
constexpr double CONSOLE_NEXT_EXPIRY = 5;

// The message ring: the newest line is at write - 1; visible counts the newest lines shown.
struct ConsoleMessages {
  char lines[CONSOLE_RING_LINES][CONSOLE_LINE_SIZE] = {};
  int write = 0;
  int total = 0;    // lines ever written, at most CONSOLE_RING_LINES
  int visible = 0;  // 0..limit
  int limit = 5;    // the "message_lines" setting
  double now = 0;   // the game clock of the last update
  double expiry = 0;
};
extern ConsoleMessages console_messages;

// Logs the text (adding a newline when it has none, and resetting the terminal colour when it
// holds an escape character), copies it into the ring, shows one more line and restarts the
// expiry; then hands it to the display hook.
void console_print(const char* text);
// console_print of a formatted text (cut to 1023 characters).
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each frame: the game clock and the "message_lines" setting; a passed expiry hides the oldest
// shown line.
void console_messages_update(double now, int limit);
// The ring line back lines before the newest (0 = newest), or null past the written lines.
const char* console_message_back(int back);
// Empties the ring (a new game, a test).
void console_messages_clear();

// The headless tools echo messages here (on standard error); tests capture them. Null detaches.
using ConsoleDisplayHook = void (*)(const char* text);
void console_set_display_hook(ConsoleDisplayHook hook);
