// The frame's projection and the 3D scene hook: the main loop sets the projection first, then
// draws the scene of the view mode, then overlays, HUD, menus and the mouse pointer over it.
#pragma once

// The projection of the frame being drawn: the half-extents of the view at distance 1, which
// the 2D overlays are laid out in, and the window size in pixels.
struct FrameView {
  int width = 0, height = 0;
  double half_x = 1, half_y = 0.75;
};
extern FrameView frame_view;

// Half-extents at distance 1 for a window: fov is the horizontal field of view in degrees at a
// 4:3 aspect. Wider than 4:3 keeps the 4:3 height and widens; narrower keeps the width.
void frame_half_extents(int width, int height, double fov_degrees, double* half_x, double* half_y);

// Viewport over the whole window and the perspective projection with the given planes;
// the modelview is left as the identity. Records the result in frame_view.
void frame_projection(int width, int height, double fov_degrees, double near_plane, double far_plane);

// The 3D scene of one frame. frame_scene_draw clears colour and depth to the clear colour, then
// calls scene_draw_hook (cameras, sky, ground, bikes) when one is set. The hook gets the view
// mode of the frame (core/game.h) and must leave the projection and modelview as it found them.
using SceneDrawFn = void (*)(int view_mode);
extern SceneDrawFn scene_draw_hook;
void frame_scene_draw(int view_mode);
