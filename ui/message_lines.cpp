// The message lines and the chat line, drawn with the 2D primitives over the frame.
#include "ui/message_lines.h"

#include <GL/gl.h>

#include <cstdio>

#include "common/console.h"
#include "render/draw2d.h"

namespace {
constexpr float LEFT_MARGIN = 0.4f;
}

void message_lines_draw(const char* chat_text, int view_offset, float x, int first_row) {
  const ConsoleMessages& m = console_messages;
  int shown = m.visible;
  if (chat_text && shown < CHAT_SHOWN_LINES) shown = CHAT_SHOWN_LINES;
  if (shown == 0 && !chat_text) return;
  const int offset = chat_text ? view_offset : 0;
  overlay_begin_plain(MESSAGE_SCREEN_LINES);
  glTranslatef(LEFT_MARGIN + x, 0, 0);
  int row = first_row;
  for (int back = offset + shown - 1; back >= offset; back--) {
    const char* line = console_message_back(back);
    if (!line) continue;
    glPushMatrix();
    glTranslatef(0, static_cast<float>(-row), 0);
    text_draw_shadow(1, 1, 1, 1, line);
    glPopMatrix();
    row++;
  }
  if (chat_text) {
    // The typed line on a dark band, its cursor after the text.
    const float y = static_cast<float>(-row);
    char shown_text[CONSOLE_LINE_SIZE];
    snprintf(shown_text, sizeof shown_text, "> %s_", chat_text);
    const float width = text_width(shown_text);
    rect_fill(0, 0, 0, 0.55f, -0.2f, y - 0.3f, width + 0.4f, y + 1.05f);
    glPushMatrix();
    glTranslatef(0, y, 0);
    text_draw(1, 1, 0.6f, 1, shown_text, TEXT_STATE_PLAIN | TEXT_NO_ESCAPES);
    glPopMatrix();
  }
  overlay_end();
}
