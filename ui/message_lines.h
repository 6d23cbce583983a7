// The newest console messages over every view, and the chat field's line under them while the
// player types.
#pragma once

// Text lines over the window height the message lines are laid out in.
constexpr float MESSAGE_SCREEN_LINES = 32;
// Lines shown while the chat field is open, so the player can page back through old messages.
constexpr int CHAT_SHOWN_LINES = 8;

// Draws the visible message lines from the upper left, oldest first, starting first_row lines
// down and x lines to the right (below and beside the overlays drawn before them). With
// chat_text (the chat field is open) it shows at least CHAT_SHOWN_LINES lines, view_offset
// lines back from the newest, and the typed text with a cursor under them. Allocates nothing.
void message_lines_draw(const char* chat_text, int view_offset, float x = 0, int first_row = 0);
