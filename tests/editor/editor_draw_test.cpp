// The editor view on a real GL context: the map drawn straight down where the pointer mapping
// says, a brush stroke showing only under the brush and undo bringing the picture back, the
// tool overlays where their objects lie, and the panel over the map's left edge.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "editor/gradient.h"
#include "editor/panel.h"
#include "files/memory.h"
#include "platform/window.h"
#include "race/timing.h"
#include "render/frame_view.h"
#include "render/gl_caps.h"
#include "render/gl_ext.h"
#include "render/terrain_render.h"
#include "tests/editor/editor_support.h"
#include "tests/support/gl_scene.h"
#include "tests/support/temp_dir.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// The panel strip (256 pixels, its tool buttons 360 pixels down) on the left, the map right of
// it free of the panel.
constexpr int WIDTH = 640, HEIGHT = 480;
constexpr int PANEL_PIXELS = 256;

class EditorDraw : public GlScene {
 protected:
  TempDir home;
  Terrain terrain{};

  static void SetUpTestSuite() { open_scene("editor test", WIDTH, HEIGHT); }
  static void TearDownTestSuite() {
    terrain_render_shutdown();
    close_scene();
  }

  // A flat field of 128 ft, 1 ft apart, lit by the default sun and drawn by the software painter
  // with tiles fine enough (32 texels for 32 cells at the coarsest clip level in use) that a
  // texel never spans more than a grid cell.
  void SetUp() override {
    GlScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_search_dirs(home);
    panel_reset();
    lighting_reset(&lighting);
    terrain_render_config = TerrainRenderConfig{};
    terrain_render_config.tile_size = 32;
    terrain_render_install();
    ASSERT_TRUE(terrain_allocate(&terrain, 6, 1.0f, 0, 0));
    snprintf(terrain.track_dir, sizeof terrain.track_dir, "field");
    for (size_t k = 0; k < terrain.shading_dirty.count; k++) terrain_bit_set(terrain.shading_dirty, k);
    terrain_refresh_lighting(&terrain);
    terrain.render_method = TERRAIN_SOFTWARE;
    ASSERT_TRUE(terrain_render_create(&terrain));
    objects_reset(&terrain);
    timing_clear();
    editor_test_keys();
    editor_set_window(WIDTH, HEIGHT);
    editor_init(&terrain);  // zoom 1: 64 ft over the window's height, 7.5 pixels a foot
  }
  void TearDown() override {
    if (!window) return;
    editor_free();
    objects_reset(nullptr);
    timing_clear();
    terrain_render_free(&terrain);
    terrain_free(&terrain);
    terrain_set_render_hooks(nullptr);
    vfs_set_search_dirs(nullptr, 0);
  }

  // One frame over a black clear, read back with the top row first.
  std::vector<uint8_t> frame() {
    frame_projection(WIDTH, HEIGHT, 90, 0.25, 2000);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    editor_draw();
    return read_frame(true);
  }
  // Frames until every marked tile has been painted again; then one more.
  std::vector<uint8_t> settled_frame() {
    for (int n = 0; n < 400; n++) {
      frame();
      if (terrain_textures_settled(&terrain)) break;
    }
    EXPECT_TRUE(terrain_textures_settled(&terrain));
    return frame();
  }
};

const uint8_t* at(const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[(size_t(y) * WIDTH + x) * 3]; }

// Where a world point lands on screen: the inverse of editor_screen_to_world.
void world_to_pixel(float x, float z, float* px, float* py) {
  const float view = editor.terrain->extent / editor_zoom_scale();
  *px = float(editor.width / 2) + (x - editor.centre_x) / view * float(editor.height);
  *py = float(editor.height / 2) + (z - editor.centre_z) / view * float(editor.height);
}

TEST_F(EditorDraw, AStrokeShowsOnlyUnderTheBrushAndUndoBringsThePictureBack) {
  panel[W_RADIUS].number.value = 40;  // R_o = 10 ft, R_i = 5 ft
  panel[W_STRENGTH].number.value = 3;  // 8 ft
  pointer_at(96, 64);
  const std::vector<uint8_t> before = settled_frame();
  // The map right of the panel is ground, not the clear colour.
  int ground = 0;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = PANEL_PIXELS; x < WIDTH; x++) ground += at(before, x, y)[0] + at(before, x, y)[1] > 40;
  EXPECT_GT(ground, (WIDTH - PANEL_PIXELS) * HEIGHT * 9 / 10);

  stroke_at(96, 64);  // press, one application, release (which commits and relights)
  ASSERT_GT(terrain.heights[64 * terrain.grid_size + 96], 7.9f);
  EXPECT_FALSE(terrain_textures_settled(&terrain));
  const std::vector<uint8_t> raised = settled_frame();
  float cx, cy;
  world_to_pixel(96, 64, &cx, &cy);
  // Heights change inside the outer radius; a sample's light follows the slopes to its
  // neighbours (diagonals included), and the ground's colour is interpolated across each cell
  // from its corners, so the light may change up to two cell diagonals further out, and nowhere
  // beyond.
  const float reach = (editor_outer_radius() + 2 * std::sqrt(2.0f) * terrain.spacing) / editor_pixel_scale();
  int changed = 0, outside = 0;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = PANEL_PIXELS; x < WIDTH; x++) {
      if (std::memcmp(at(before, x, y), at(raised, x, y), 3) == 0) continue;
      changed++;
      if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) > reach) outside++;
    }
  EXPECT_GT(changed, 200);  // the mound's flanks are lit differently
  EXPECT_EQ(outside, 0);

  press(KEY_BACKSPACE);
  EXPECT_STREQ(editor.status, "Undo!");
  const std::vector<uint8_t> undone = settled_frame();
  int differ = 0;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = PANEL_PIXELS; x < WIDTH; x++) differ += std::memcmp(at(before, x, y), at(undone, x, y), 3) != 0;
  EXPECT_EQ(differ, 0);
}

bool magenta(const uint8_t* p) { return p[0] > 200 && p[1] < 120 && p[2] > 200; }

TEST_F(EditorDraw, AStatueIsDrawnAtThePixelThePointerMappingGives) {
  Statue s{};
  s.x = 100.25f, s.z = 50.5f;
  track_objects.statues.push_back(s);
  track_objects.first_track_statue = 0;
  editor_select_mode(MODE_STATUES);
  editor.statue = -1;  // not selected: drawn in the objects' colour
  pointer_at(80, 80);  // the pointer's arrow away from it
  float px, py;
  world_to_pixel(s.x, s.z, &px, &py);
  const std::vector<uint8_t> rgb = frame();
  const int x = int(std::floor(px)), y = int(std::floor(py));
  // The pointer mapping of that pixel gives the statue's point.
  float wx, wz;
  editor_screen_to_world(float(x), float(y), &wx, &wz);
  EXPECT_NEAR(wx, s.x, editor_pixel_scale());  // within a pixel
  EXPECT_NEAR(wz, s.z, editor_pixel_scale());
  EXPECT_TRUE(magenta(at(rgb, x, y)));
  // Its handle is a few pixels across, not more (its turning handle lies up the screen).
  EXPECT_FALSE(magenta(at(rgb, x + 12, y)));
  EXPECT_FALSE(magenta(at(rgb, x, y + 12)));
  EXPECT_TRUE(magenta(at(rgb, x, y - 12)));
}

bool orange(const uint8_t* p) { return p[0] > 140 && p[0] > p[1] + 30 && p[1] > p[2] + 30; }

TEST_F(EditorDraw, ThePanelDarkensTheMapEdgeAndMarksTheCurrentTool) {
  pointer_at(96, 64);
  for (int mode : {MODE_RAISE, MODE_SNAP, MODE_STATUES, MODE_DECALS}) {
    SCOPED_TRACE(testing::Message() << "tool " << mode);
    editor_select_mode(mode);
    const std::vector<uint8_t> rgb = frame();
    // The band of each tool button, at its right end (clear of the label).
    for (int tool = 0; tool < EDITOR_MODE_COUNT; tool++) {
      const PanelRect& r = panel[W_TOOL_FIRST + tool].rect;
      EXPECT_EQ(orange(at(rgb, r.right - 3, (r.top + r.bottom) / 2)), tool == mode) << "button " << tool;
    }
    // Right of the widgets the strip is the ground seen through black.
    const uint8_t* strip = at(rgb, PANEL_PIXELS - 4, HEIGHT - 4);
    const uint8_t* map = at(rgb, PANEL_PIXELS + 40, HEIGHT - 4);
    EXPECT_GT(strip[0], 20);
    EXPECT_LT(strip[0], map[0] * 7 / 10);
  }
}

TEST_F(EditorDraw, FramesAllocateNothingOnceRunning) {
  for (int mode : {MODE_RAISE, MODE_GRADIENT_EDIT, MODE_TIMING_GATE, MODE_STATUES}) {
    SCOPED_TRACE(testing::Message() << "tool " << mode);
    editor_select_mode(mode);
    if (mode == MODE_GRADIENT_EDIT) {
      gradient_new();
      editor.point = 0;
    }
    pointer_at(90, 60);
    settled_frame();
    const unsigned long long before = mem_allocation_count();
    // Held still, then moving across the map (the ground repaints around the pointer).
    for (int k = 0; k < 20; k++) {
      pointer_at(70 + float(k), 60);
      editor_update();
      editor_draw();
    }
    EXPECT_EQ(mem_allocation_count(), before);
  }
}

}  // namespace
