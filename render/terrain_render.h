// The terrain renderer: the ground drawn from the level-of-detail tree as crack-free triangle
// fans, textured from a clipmap of tiles around the camera and coarse block textures, which
// are painted at run time from the ground tiles, the decals and the baked shading in one of
// three ways (on the CPU, into the frame buffer and copied, or into a framebuffer object).
// With the terrain programs and a normal map, tiles also get normal and specular textures and
// the ground is lit per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "render/terrain_lod.h"

struct Terrain;

enum TerrainMethod { TERRAIN_SOFTWARE = 1, TERRAIN_COPY = 2, TERRAIN_FRAMEBUFFER = 3 };
// Tiles and blocks are at most this many texels a side with methods 1 and 2.
constexpr int TERRAIN_TILE_SIZE_MAX_CPU = 256;
// Triangles gathered before a draw call.
constexpr int TERRAIN_BATCH_TRIANGLES = 16384;

// How the ground is drawn, fixed at start-up by the game from its settings and options.
struct TerrainRenderConfig {
  int method = TERRAIN_SOFTWARE;
  int tile_size = 64;          // T, texels a side of a clip tile or block
  bool mipmaps = true;         // ground textures have mip chains
  int lmin = 1;                // finest clip level used
  float tolerance = 0.125f;    // ft of height error per ft of sphere radius
  bool vertex_arrays = true;   // false: immediate mode ("--novertexarrays")
  bool decals_hidden = false;  // "toggledecals"
};
extern TerrainRenderConfig terrain_render_config;

// One clip tile or block texture (with the normal map: its colour, normal and specular textures).
struct TerrainTexture {
  unsigned texture = 0;
  unsigned normal = 0, specular = 0;  // only when the ground is lit per pixel
  bool ready = false;    // painted for the tile it holds
  int32_t dirty = 0;     // 0 = clean, else the frame stamp it was dirtied at (-1: never painted)
  int tile_x = -1, tile_z = -1;  // the tile of its level held now
};

struct TerrainRender {
  TerrainLod lod;
  std::vector<uint8_t> split;  // one byte per node, rebuilt every frame
  int method = TERRAIN_SOFTWARE;
  // Lit per pixel by the terrain programs: the terrain keeps a normal map, the method draws
  // with GL (2 or 3) and the programs are built. The low-detail textures then hold the normal
  // map, and the tiles a normal and a specular texture besides the colour.
  bool per_pixel = false;
  int tile_size = 0;
  int lmin = 0;
  TerrainTexture clip[TERRAIN_CLIP_LEVELS][TERRAIN_CLIP_WINDOW * TERRAIN_CLIP_WINDOW];
  bool clip_used[TERRAIN_CLIP_LEVELS] = {};
  int origin[TERRAIN_CLIP_LEVELS][2] = {};
  int block_cells = 0, block_side = 0;  // grid cells a side of a block, blocks a side
  std::vector<TerrainTexture> blocks;
  // Low-detail textures (methods 2 and 3), low_side a side: the baked shading, or per pixel
  // the normal map (x, lit value, z) with the rut darkening in alpha.
  int low_side = 0;
  std::vector<unsigned> low_textures;
  std::vector<int> low_width;
  std::vector<uint8_t> low_dirty;
  int low_next = 0;
  int32_t frame_stamp = 1;
  int centre[2] = {-1000000, -1000000};
  float camera[3] = {};
  float view_dir[3] = {0, 0, -1};
  // Work buffers sized at creation, so a frame allocates nothing.
  std::vector<float> batch;      // TERRAIN_BATCH_TRIANGLES * 3 vertices of x, y, z, s, t
  std::vector<uint8_t> texels;   // a tile and its mip chain (method 1), or a low-detail texture
  // Statistics of the last frame.
  int triangles = 0;
  int batches = 0;  // draw calls
  int painted = 0;  // tiles and blocks painted since the renderer was made
};

// Chooses the painting method from the "Terrain Rendering Method" choice (0 "Software",
// 1 "Hardware/Copy", 2 "Hardware/Direct", 3 "Shaders/Copy", 4 "Shaders/Direct"), falling back to
// method 1 when no framebuffer object can be made, posts the console line saying how tiles are
// painted and stores the method in the config. Needs the GL context; returns the method.
int terrain_render_setup(int choice);
// Installs the renderer into the terrain's loading, marking and freeing.
void terrain_render_install();
// Deletes what terrain_render_setup made.
void terrain_render_shutdown();

// The camera for the next update and draw: position (ft) and view direction (unit).
void terrain_set_view(Terrain* terrain, const float camera[3], const float view_dir[3]);
// Per frame before drawing: the blocks never painted, the clip windows around the camera, and
// at most one tile (the first not ready, else the oldest dirty tile or block).
void terrain_textures_update(Terrain* terrain);
// Draws the ground with the caller's projection, modelview, depth and texturing state (with
// texturing off every fan is drawn in the current colour). Raises the frame stamp.
void terrain_draw(Terrain* terrain);
// Whether the ground on screen shows the present heights: every clip tile around the camera
// painted, and every tile, block and low-detail texture marked since the last edit painted
// again.
bool terrain_textures_settled(const Terrain* terrain);
// Per frame after the steps: the node errors with the frame's budget, and every `reshade`
// frames (0: every frame) one low-detail texture refreshed.
void terrain_render_update(Terrain* terrain, int reshade);
// Refreshes up to count dirty low-detail textures (methods 2 and 3), visiting them in turn;
// each marks the tiles and blocks over it dirty. Returns the number refreshed.
int terrain_low_detail_update(Terrain* terrain, int count);
// Shows or hides the decals and makes every ground texture paint again.
void terrain_toggle_decals(Terrain* terrain);

// Painting and the GL objects; used by the drawing above and by the renderer's hooks.
bool terrain_render_create(Terrain* terrain);
void terrain_render_free(Terrain* terrain);
void terrain_render_mark_region(Terrain* terrain, int col0, int row0, int col1, int row1);
// Paints one clip tile (level >= 0) or block (level -1) at tile coordinates (x, z) into tex.
bool terrain_paint(Terrain* terrain, int level, int x, int z, TerrainTexture* tex);
