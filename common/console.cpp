// Player-visible messages: the log line, the on-screen ring and its expiry.
#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/vant.h"

int debug_level = 0;
ConsoleMessages console_messages;

namespace {
ConsoleDisplayHook display_hook = nullptr;
}

void console_set_display_hook(ConsoleDisplayHook hook) {
  display_hook = hook;
}

void console_print(const char* text) {
  size_t length = strlen(text);
  // An escape character may leave the terminal coloured, so the log line ends with a reset.
  const char* reset = strchr(text, '\033') ? "\033[0m" : "";
  if (length > 0 && text[length - 1] == '\n')
    vant_log("%s%s", text, reset);
  else
    vant_log("%s%s\n", text, reset);
  ConsoleMessages& m = console_messages;
  char* line = m.lines[m.write];
  // The screen shows one line per message: a closing line break is the log's, not the ring's.
  size_t kept = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
  // Longer messages are cut to 255 characters in the ring, while the log and the hook still get
  // the whole text.
  if (kept > CONSOLE_LINE_SIZE - 1) kept = CONSOLE_LINE_SIZE - 1;
  memcpy(line, text, kept);
  line[kept] = 0;
  // Once 1000 lines are written, each new one overwrites the oldest, and total stops at the ring
  // size.
  m.write = (m.write + 1) % CONSOLE_RING_LINES;
  if (m.total < CONSOLE_RING_LINES) m.total++;
  if (m.visible < m.limit) m.visible++;
  // The expiry restarts from the clock of the last update, not from the current time.
  m.expiry = m.now + CONSOLE_FIRST_EXPIRY;
  if (display_hook) display_hook(text);
}

void console_printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  console_print(text);
}

void console_messages_update(double now, int limit) {
  ConsoleMessages& m = console_messages;
  m.now = now;
  // A negative setting counts as 0, which hides every line.
  m.limit = limit < 0 ? 0 : limit;
  if (m.visible > m.limit) m.visible = m.limit;
  // At most one line hides per update, then the next waits CONSOLE_NEXT_EXPIRY, so after a burst
  // the lines go one by one.
  if (now > m.expiry && m.visible >= 1) {
    m.visible--;
    m.expiry = now + CONSOLE_NEXT_EXPIRY;
  }
}

const char* console_message_back(int back) {
  const ConsoleMessages& m = console_messages;
  if (back < 0 || back >= m.total) return nullptr;
  // Adding CONSOLE_RING_LINES keeps the index from going negative: with write 0 and back 0, the
  // newest line is index 999.
  return m.lines[(m.write - 1 - back + CONSOLE_RING_LINES) % CONSOLE_RING_LINES];
}

void console_messages_clear() {
  ConsoleMessages& m = console_messages;
  // The text stays in the ring, but total 0 makes console_message_back return null for every line.
  m.write = m.total = m.visible = 0;
  m.expiry = 0;
}
