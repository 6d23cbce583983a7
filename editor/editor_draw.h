// Drawing the track editor's view: the ground seen straight down, the current tool's overlays
// and the panel strip. GL lives here only, so the editor's logic stays free of it.
#pragma once

// Draws the editor view into the current frame, whose perspective projection (frame_view) is
// set: the ground and the track's objects through the orthographic projection that matches
// editor_screen_to_world exactly, the overlays of the current tool, the panel with its widgets
// and text lines, and the pointer. Steps the ground's texture painting eight times. Leaves the
// projection and modelview as it found them; allocates nothing.
void editor_draw();
