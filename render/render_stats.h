// The counts the drawing keeps for each frame, shown by the render statistics overlay and the
// render benchmark. Zeroed at the start of every scene drawing.
#pragma once

struct RenderStats {
  int model_triangles;   // bikes, riders and statues, at the level of detail drawn
  int ground_triangles;
  int decals;            // decals painted into ground textures
  int billboards;        // entries of the frame's billboard list drawn (roost included)
  int texture_changes;   // binds of the statue and billboard drawing
  int shader_changes;    // program switches
};

extern RenderStats render_stats;
