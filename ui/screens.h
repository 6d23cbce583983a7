// The full-window screens drawn while the game starts, loads a track and shuts down.
#pragma once

// The loading screen: the title picture over the whole window, text centred low on it when
// not empty, and the version string in the lower right corner. The frame's projection must be set.
void loading_screen_draw(const char* text);
// The first screen, before fonts and pictures are loaded: shapes only.
void start_screen_draw();
