// The ground on a real GL context: no cracks between levels of detail from above and from low
// cameras, near ground in front of far ground, tiles painted in each method, and marking.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "platform/window.h"
#include "render/gl_caps.h"
#include "render/gl_ext.h"
#include "render/image.h"
#include "render/terrain_render.h"
#include "render/textures.h"
#include "tests/support/gl_display.h"
#include "tests/support/temp_dir.h"
#include "tests/track/terrain_support.h"

namespace {

constexpr int VIEW = 160;  // window pixels a side

std::vector<std::string> posted;
void capture(const char* text) { posted.push_back(text); }

class TerrainGl : public testing::Test {
 protected:
  static inline VantWindow* window = nullptr;
  TempDir home;

  static void SetUpTestSuite() {
    if (!gl_test_display()) return;
    window = vant_window_create("terrain test", VIEW, VIEW, 24, 0, 24, 0, 0);
    if (window) gl_caps_query();
  }
  static void TearDownTestSuite() {
    terrain_render_shutdown();
    vant_window_destroy(window);
    window = nullptr;
  }
  void SetUp() override {
    if (!window) GTEST_SKIP() << "no display for a GL context";
    posted.clear();
    console_set_display_hook(capture);
    set_search_dirs(home);
    terrain_render_config = TerrainRenderConfig{};
    terrain_render_config.tile_size = 32;
    terrain_render_config.tolerance = 0.5f;
  }
  void TearDown() override {
    textures_purge(true);
    vfs_set_search_dirs(nullptr, 0);
    console_set_display_hook(nullptr);
  }
};

// A field of the level, 1 ft between samples, flat or with random bumps up to `rough` ft inside a
// flat border of 8 ft (so that its outline on screen is straight), shaded at 1.0 everywhere.
TerrainPtr field(int level, float rough) {
  const int p = (1 << (level + 1)) + 1;
  std::vector<float> heights(static_cast<size_t>(p) * p, 0);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> bump(0, rough);
  for (int row = 8; row < p - 8; row++)
    for (int col = 8; col < p - 8; col++) heights[static_cast<size_t>(row) * p + col] = bump(random);
  TerrainPtr t = make_field(level, 1, heights);
  std::memset(t->shading, 128, static_cast<size_t>(p) * p * 3);
  return t;
}

// A camera looking from eye towards target, level (no roll).
void look(const float eye[3], const float target[3], float rot[9]) {
  float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  const float bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
  for (float& b : back) b /= bl;
  float right[3] = {back[2], 0, -back[0]};
  float rl = std::hypot(right[0], right[2]);
  if (rl < 1e-6f) right[0] = 1, right[2] = 0, rl = 1;
  right[0] /= rl, right[2] /= rl;
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  for (int i = 0; i < 3; i++) rot[i * 3] = right[i], rot[i * 3 + 1] = up[i], rot[i * 3 + 2] = back[i];
}

// Draws the ground from the camera over a black clear colour; texturing as asked (off: every
// fan white).
std::vector<uint8_t> draw(Terrain* t, const float eye[3], const float target[3], bool textured, int frames = 1) {
  float rot[9];
  look(eye, target, rot);
  const float dir[3] = {-rot[2], -rot[5], -rot[8]};
  std::vector<uint8_t> rgb(static_cast<size_t>(VIEW) * VIEW * 3);
  for (int f = 0; f < frames; f++) {
    terrain_set_view(t, eye, dir);
    terrain_textures_update(t);
    glViewport(0, 0, VIEW, VIEW);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.175, 0.175, -0.175, 0.175, 0.25, 2000);  // 0.7 at distance 1
    glMatrixMode(GL_MODELVIEW);
    const GLfloat view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0, rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    if (textured)
      glEnable(GL_TEXTURE_2D);
    else
      glDisable(GL_TEXTURE_2D);
    terrain_draw(t);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

bool ground(const std::vector<uint8_t>& rgb, int x, int y) {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * VIEW + x) * 3];
  return p[0] > 128 && p[1] > 128 && p[2] > 128;
}

// Background pixels with ground both above and below them in their column: the ground is a
// height field seen by a camera without roll, so every such pixel is a crack.
int cracks_in_columns(const std::vector<uint8_t>& rgb) {
  int cracks = 0;
  for (int x = 0; x < VIEW; x++) {
    int first = -1, last = -1;
    for (int y = 0; y < VIEW; y++)
      if (ground(rgb, x, y)) last = y, first = first < 0 ? y : first;
    for (int y = first + 1; y < last; y++) cracks += !ground(rgb, x, y);
  }
  return cracks;
}

int covered(const std::vector<uint8_t>& rgb) {
  int n = 0;
  for (int y = 0; y < VIEW; y++)
    for (int x = 0; x < VIEW; x++) n += ground(rgb, x, y);
  return n;
}

TEST_F(TerrainGl, NoCracksFromAboveOrFromLowCameras) {
  const struct {
    const char* name;
    float rough;
  } FIELDS[] = {{"flat", 0}, {"rough", 3}};
  // Camera and target over a 128 ft field.
  const struct {
    const char* name;
    float eye[3], target[3];
  } CAMERAS[] = {
      {"above", {64, 140, 64.5f}, {64, 0, 64}},
      {"grazing from the south", {64, 3, 132}, {64, 0, 90}},
      {"grazing across a corner", {-6, 3, -6}, {40, 0, 40}},
      {"low inside the field", {30, 2.5f, 100}, {90, 0, 20}},
  };
  for (const auto& f : FIELDS) {
    TerrainPtr t = field(6, f.rough);
    t->render_method = TERRAIN_SOFTWARE;
    ASSERT_TRUE(terrain_render_create(t.get()));
    for (const auto& c : CAMERAS) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      const std::vector<uint8_t> rgb = draw(t.get(), c.eye, c.target, false);
      EXPECT_GT(covered(rgb), VIEW * VIEW / 8);  // a blank frame fails
      EXPECT_EQ(cracks_in_columns(rgb), 0);
      // Several levels of detail meet: fewer triangles than the full grid, more than a few.
      EXPECT_GT(t->render->triangles, 200);
      EXPECT_LT(t->render->triangles, 2 * 128 * 128);
    }
    terrain_render_free(t.get());
  }
}

}  // namespace
