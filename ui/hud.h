// What is drawn over the 3D scene during a race: the rider HUD, the TV view's leaderboard and
// player name, and the overlays of every view. Drawing allocates nothing.
#pragma once

#include "ui/hud_values.h"

struct TvView;

// Loads the tach, shifter and pit board pictures ("!@tach.png", "!@shifter.png",
// "!@pitboard.png"); a missing one is left out of the HUD. Needs the GL context.
void hud_load_pictures();
// Forgets the pictures (the texture manager deletes them).
void hud_forget_pictures();

// The rider HUD for the viewed slot: suspension graph, tach and gear, pit board, lapping line,
// replayed rider's name, lean indicator (items that need a bike only with one), track map and
// start caption.
void hud_rider(int slot);
// The lean indicator for a lean (rad, hud_lean_wedge): a slim band at the rim of the circle of
// the given centre and radius (in the current 2D projection's units, `pixels` screen pixels to
// one), from a light mark at the horizontal through the lean, black or red, with a light rim.
void hud_lean_wedge_draw(float lean, float cx, float cy, float radius, float pixels);
// Where the track map lies, in the current 2D projection's units: its left and top edges and its
// side; the track's extent (ft) across it, and map_scale, by which the marks shrink so that they
// keep their size on the screen.
struct MapFrame {
  float left, top, side, extent, scale;
};
// One mark on the map at track x, z (ft; x runs to the right, z downward): a bike's black square,
// a rider's coloured square over it, or the ghost's faded square in place of both.
void hud_map_mark_draw(const MapFrame& frame, float x, float z, MapMark mark);
// The TV view's leaderboard ticker and lap box, for a view from a trackside camera. Returns the
// overlay lines they cover from the top, for the overlays to start under them.
int hud_tv(const TvView& view);
// The player name of a replayed viewed slot, low on the screen (the TV view with tv_auto on).
void hud_tv_player_name(int slot);

// Where the overlays left the upper-left column: the message lines go on from here.
struct OverlayCursor {
  float x;  // lines right of the usual start (beside the results board when it is shown)
  int row;  // lines from the top
};
// Results board, "FPS", "Time", "Ping", "Speed", render statistics (frame: this frame's counts)
// and "Dabbing!" from the upper left, first_row lines down.
OverlayCursor hud_overlays(int slot, const RenderStats& frame, int first_row);
// Clears the render statistics' maxima ("renderstats").
void hud_render_stats_reset();
