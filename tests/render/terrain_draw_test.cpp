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
#include "render/frame_view.h"
#include "render/image.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/textures.h"
#include "tests/support/gl_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/track/terrain_support.h"
#include "track/lighting.h"
#include "track/objects.h"

namespace {

constexpr int VIEW = 160;  // window pixels a side

std::vector<std::string> posted;
void capture(const char* text) { posted.push_back(text); }

class TerrainGl : public GlScene {
 protected:
  TempDir home;

  static void SetUpTestSuite() { open_scene("terrain test", VIEW, VIEW); }
  static void TearDownTestSuite() {
    terrain_render_shutdown();
    close_scene();
  }
  void SetUp() override {
    GlScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    posted.clear();
    console_set_display_hook(capture);
    set_search_dirs(home);
    terrain_render_config = TerrainRenderConfig{};
    terrain_render_config.tile_size = 32;
    terrain_render_config.tolerance = 0.5f;
    terrain_render_install();
  }
  void TearDown() override {
    terrain_set_render_hooks(nullptr);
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

// Draws the ground from the camera over a black clear colour; texturing as asked (off: every
// fan white).
std::vector<uint8_t> draw(Terrain* t, const float eye[3], const float target[3], bool textured, int frames = 1) {
  float rot[9];
  GlScene::look_at(eye, target, rot);
  const float dir[3] = {-rot[2], -rot[5], -rot[8]};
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
  return GlScene::read_frame();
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
    bool vertex_arrays;
  } FIELDS[] = {{"flat", 0, true}, {"rough", 3, true}, {"rough, immediate mode", 3, false}};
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
    terrain_render_config.vertex_arrays = f.vertex_arrays;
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

constexpr uint8_t RED[3] = {200, 40, 40};
constexpr uint8_t GREEN[3] = {40, 160, 40};

// Two ground tiles of one colour each, as files in the home directory and as textures: tile 0
// green, tile 1 red.
void colour_tiles(Terrain* t) {
  const uint8_t* colours[2] = {GREEN, RED};
  const char* names[2] = {"@green.png", "@red.png"};
  for (int k = 0; k < 2; k++) {
    std::vector<uint8_t> pixels(16 * 16 * 3);
    for (size_t p = 0; p < pixels.size(); p++) pixels[p] = colours[k][p % 3];
    ASSERT_TRUE(image_save_png(names[k], pixels.data(), 16, 16, 3));
    t->tiles[k].texture_name = names[k];
    t->tiles[k].texture = texture_load(names[k]);
    ASSERT_NE(t->tiles[k].texture, 0);
  }
  t->tile_count = 2;
}

bool near_colour(const uint8_t* p, const uint8_t* c) {
  for (int k = 0; k < 3; k++)
    if (std::abs(int(p[k]) - int(c[k])) > 24) return false;
  return true;
}

bool all_clip_tiles_ready(const TerrainRender* r) {
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++)
    if (r->clip_used[level])
      for (const TerrainTexture& tex : r->clip[level])
        if (!tex.ready) return false;
  return true;
}

TEST_F(TerrainGl, EachMethodPaintsTheTilesWhereTheTileMapPutsThem) {
  for (int method : {TERRAIN_SOFTWARE, TERRAIN_COPY, TERRAIN_FRAMEBUFFER}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    ASSERT_EQ(terrain_render_setup(method == TERRAIN_SOFTWARE ? 0 : method == TERRAIN_COPY ? 1 : 2), method);
    TerrainPtr t = field(6, 0);
    colour_tiles(t.get());
    // Red in the quadrant of small x and z, green elsewhere.
    for (int b = 0; b < 32; b++)
      for (int a = 0; a < 32; a++) t->tilemap[b * 64 + a] = 1;
    t->render_method = method;
    ASSERT_TRUE(terrain_render_create(t.get()));
    const float eye[3] = {64, 140, 64.5f}, target[3] = {64, 0, 64};
    int frames = 0;
    std::vector<uint8_t> rgb;
    do rgb = draw(t.get(), eye, target, true);
    while (!all_clip_tiles_ready(t->render) && ++frames < 200);
    ASSERT_TRUE(all_clip_tiles_ready(t->render));
    for (const TerrainTexture& b : t->render->blocks) EXPECT_EQ(b.dirty, 0);
    // Seen from above, small z is at the top of the picture (the last rows read back).
    const int top = VIEW * 3 / 4, bottom = VIEW / 4, left = VIEW / 4 + 8, right = VIEW * 3 / 4 - 8;
    EXPECT_TRUE(near_colour(&rgb[(size_t(top - 8) * VIEW + left) * 3], RED));
    EXPECT_TRUE(near_colour(&rgb[(size_t(top - 8) * VIEW + right) * 3], GREEN));
    EXPECT_TRUE(near_colour(&rgb[(size_t(bottom + 8) * VIEW + left) * 3], GREEN));
    EXPECT_TRUE(near_colour(&rgb[(size_t(bottom + 8) * VIEW + right) * 3], GREEN));
    terrain_render_free(t.get());
  }
}

TEST_F(TerrainGl, WithoutFramebufferObjectsTheDirectMethodPaintsOnTheCpu) {
  terrain_render_shutdown();
  const bool had = gl_caps.has_fbo;
  gl_caps.has_fbo = false;  // the driver refuses them
  posted.clear();
  EXPECT_EQ(terrain_render_setup(2), TERRAIN_SOFTWARE);
  EXPECT_EQ(terrain_render_config.method, TERRAIN_SOFTWARE);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], "Terrain texture rendering with TexSubImage");
  gl_caps.has_fbo = had;
  posted.clear();
  EXPECT_EQ(terrain_render_setup(4), TERRAIN_FRAMEBUFFER);
  EXPECT_EQ(posted[0], "Terrain texture rendering with framebuffer objects");
  EXPECT_EQ(terrain_render_setup(7), TERRAIN_SOFTWARE);
  EXPECT_EQ(posted.back(), "Something went wrong setting up terrain texture rendering!");
}

TEST_F(TerrainGl, NearGroundHidesFarGround) {
  // A red wall 6 ft high across the field 20 ft ahead of a camera 3 ft up, green ground behind
  // it: the wall, drawn first (front to back), must stay in front.
  TerrainPtr t = field(6, 0);
  colour_tiles(t.get());
  for (int row = 97; row <= 103; row++)  // its slopes lie on the red tiles too
    for (int col = 0; col < t->grid_size; col++)
      t->heights[size_t(row) * t->grid_size + col] = t->base_heights[size_t(row) * t->grid_size + col] = 6;
  for (int b = 48; b < 52; b++)
    for (int a = 0; a < 64; a++) t->tilemap[b * 64 + a] = 1;
  t->geometry_version++;
  t->render_method = TERRAIN_SOFTWARE;
  terrain_render_config.tolerance = 0.05f;  // the wall keeps its height across the view
  ASSERT_TRUE(terrain_render_create(t.get()));
  lighting_reset(&lighting);
  scene_set_ground(t.get());
  frame_projection(VIEW, VIEW, 90, lighting.near_plane, lighting.far_plane);
  const float eye[3] = {64, 3, 120}, target[3] = {64, 3, 0};
  float rot[9];
  GlScene::look_at(eye, target, rot);
  for (int frame = 0; frame < 100 && !all_clip_tiles_ready(t->render); frame++) scene_draw(eye, rot, 90, -1);
  scene_draw(eye, rot, 90, -1);
  const std::vector<uint8_t> rgb = read_frame();
  scene_set_ground(nullptr);
  EXPECT_GT(render_stats.ground_triangles, 0);
  // Just below the horizon, where the far ground lies behind the wall, only the wall shows
  // (in the middle, where the wall is nearest).
  int red = 0, green = 0;
  for (int y = VIEW / 2 - 6; y < VIEW / 2; y++)
    for (int x = VIEW / 4; x < VIEW * 3 / 4; x++) {
      const uint8_t* p = &rgb[(size_t(y) * VIEW + x) * 3];
      red += near_colour(p, RED);
      green += near_colour(p, GREEN);
    }
  EXPECT_EQ(green, 0);
  EXPECT_GT(red, 6 * (VIEW / 2) * 9 / 10);
  terrain_render_free(t.get());
}

TEST_F(TerrainGl, MarkingDirtiesWhatOverlapsTheRegion) {
  // A level-8 field: blocks of 128 cells, 2 x 2 of them; clip levels 1-5 with windows.
  TerrainPtr t = field(8, 0);
  colour_tiles(t.get());
  t->render_method = TERRAIN_SOFTWARE;
  ASSERT_TRUE(terrain_render_create(t.get()));
  TerrainRender* r = t->render;
  const float eye[3] = {100, 10, 100}, dir[3] = {0, -1, 0};
  terrain_set_view(t.get(), eye, dir);
  for (int frame = 0; frame < 200 && !all_clip_tiles_ready(r); frame++) terrain_textures_update(t.get());
  ASSERT_TRUE(all_clip_tiles_ready(r));
  r->frame_stamp = 77;
  // Cells 130-140 across, 10-20 down: block (1, 0) and the clip tiles over it.
  terrain_mark_region(t.get(), 130, 10, 140, 20);
  EXPECT_EQ(r->blocks[0].dirty, 0);
  EXPECT_EQ(r->blocks[1].dirty, 77);
  EXPECT_EQ(r->blocks[2].dirty, 0);
  EXPECT_EQ(r->blocks[3].dirty, 0);
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) {
    if (!r->clip_used[level]) continue;
    const int cells = 2 << level;
    for (const TerrainTexture& tex : r->clip[level]) {
      const int x0 = tex.tile_x * cells, z0 = tex.tile_z * cells;
      const bool over = x0 <= 140 && x0 + cells >= 130 && z0 <= 20 && z0 + cells >= 10;
      EXPECT_EQ(tex.dirty, over ? 77 : 0) << "level " << level << " tile " << tex.tile_x << ", " << tex.tile_z;
    }
  }
  // The oldest dirty one is painted next and clean again.
  terrain_textures_update(t.get());
  int still = 0;
  for (const TerrainTexture& b : r->blocks) still += b.dirty != 0;
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++)
    for (const TerrainTexture& tex : r->clip[level]) still += tex.dirty != 0;
  EXPECT_GT(still, 0);
  terrain_render_free(t.get());

  // With the shading textures of the copying methods, the low-detail textures over the region.
  ASSERT_EQ(terrain_render_setup(1), TERRAIN_COPY);
  t->render_method = TERRAIN_COPY;
  ASSERT_TRUE(terrain_render_create(t.get()));
  r = t->render;
  ASSERT_EQ(r->low_side, 2);  // (512 / 128 + 2) / 3; texture 1 holds points 320-831
  terrain_mark_region(t.get(), 500, 500, 511, 511);
  EXPECT_EQ(r->low_dirty, (std::vector<uint8_t>{0, 0, 0, 1}));
  terrain_mark_region(t.get(), 0, 400, 10, 410);  // held by both textures of the first column
  EXPECT_EQ(r->low_dirty, (std::vector<uint8_t>{1, 0, 1, 1}));
  EXPECT_EQ(terrain_low_detail_update(t.get(), 2), 2);
  EXPECT_EQ(terrain_low_detail_update(t.get(), 4), 1);
  EXPECT_EQ(r->low_dirty, (std::vector<uint8_t>{0, 0, 0, 0}));
  terrain_render_free(t.get());
}

TEST_F(TerrainGl, WithTheFinestLevelFiveOnlyLevelFiveTilesAndBlocksAreUsed) {
  terrain_render_config.lmin = 5;
  TerrainPtr t = field(8, 0);
  t->render_method = TERRAIN_SOFTWARE;
  ASSERT_TRUE(terrain_render_create(t.get()));
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) EXPECT_EQ(t->render->clip_used[level], level == 5);
  const float eye[3] = {10, 5, 10}, target[3] = {200, 0, 200};
  const std::vector<uint8_t> rgb = draw(t.get(), eye, target, false, 20);
  EXPECT_GT(covered(rgb), VIEW * VIEW / 8);
  terrain_render_free(t.get());
}

int brightness(const std::vector<uint8_t>& rgb, int x, int y) {
  const uint8_t* p = &rgb[(size_t(y) * VIEW + x) * 3];
  return p[0] + p[1] + p[2];
}

// A strip along x = 60 ... 66 ft from end to end, 6 inches below the ground as loaded (a rut as
// erosion digs it) or above it (a bank the editor raises): only the rut darkens.
TEST_F(TerrainGl, RutsShowDarkerInEveryMethodAndRaisedGroundDoesNot) {
  struct Case {
    float height;  // ft
    bool darker;
  } cases[] = {{-0.5f, true}, {0.5f, false}};
  for (int method : {TERRAIN_SOFTWARE, TERRAIN_COPY, TERRAIN_FRAMEBUFFER}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", strip at " << c.height << " ft");
      ASSERT_EQ(terrain_render_setup(method - 1), method);
      TerrainPtr t = field(6, 0);
      colour_tiles(t.get());
      t->render_method = method;
      ASSERT_TRUE(terrain_render_create(t.get()));
      const float eye[3] = {64, 140, 64.5f}, target[3] = {64, 0, 64};
      for (int frame = 0; frame < 200 && !all_clip_tiles_ready(t->render); frame++) draw(t.get(), eye, target, true);
      for (int row = 0; row < t->grid_size; row++)
        for (int col = 60; col <= 66; col++) terrain_set_height(t.get(), col, row, c.height);
      terrain_mark_region(t.get(), 59, 0, 67, t->grid_size - 1);
      terrain_low_detail_update(t.get(), 4);
      auto clean = [&] {
        for (const TerrainTexture& b : t->render->blocks) if (b.dirty) return false;
        for (const auto& level : t->render->clip)
          for (const TerrainTexture& tex : level) if (tex.dirty) return false;
        return true;
      };
      EXPECT_FALSE(clean());
      std::vector<uint8_t> rgb;
      for (int frame = 0; frame < 400 && !clean(); frame++) draw(t.get(), eye, target, true);
      rgb = draw(t.get(), eye, target, true);
      // The strip against untouched ground beside it, in the middle row of the picture.
      const int y = VIEW / 2;
      const double plain = brightness(rgb, VIEW / 4, y);
      if (c.darker) {
        int rut_x = -1;
        for (int x = VIEW / 4; x < VIEW * 3 / 4; x++) {
          // The rut's first column on the screen: left of the centre (64 ft) by a little.
          if (rut_x < 0 && brightness(rgb, x, y) < plain * 0.85) rut_x = x;
        }
        EXPECT_GT(rut_x, VIEW * 2 / 5);
        EXPECT_LT(rut_x, VIEW / 2);
        EXPECT_LT(brightness(rgb, VIEW / 2 - 2, y), plain * 0.85);
      } else {
        // Nowhere as dark as a rut; its middle as bright as the ground beside it.
        for (int x = VIEW / 4; x < VIEW * 3 / 4; x++) EXPECT_GT(brightness(rgb, x, y), plain * 0.85) << "x " << x;
        EXPECT_GT(brightness(rgb, VIEW / 2 - 2, y), plain * 0.95);
      }
      terrain_render_free(t.get());
    }
  }
}

TEST_F(TerrainGl, AFieldTooSmallForTheClipWindowsIsDrawnWithTheCoarserTextures) {
  // Level 3: 16 cells a side, one block; only clip level 1 has a whole 4 x 4 window.
  TerrainPtr t = field(3, 0.5f);
  colour_tiles(t.get());
  t->render_method = TERRAIN_SOFTWARE;
  ASSERT_TRUE(terrain_render_create(t.get()));
  EXPECT_EQ(t->render->block_side, 1);
  for (int level = 0; level < TERRAIN_CLIP_LEVELS; level++) EXPECT_EQ(t->render->clip_used[level], level == 1);
  const float eye[3] = {8, 20, 8.2f}, target[3] = {8, 0, 8};
  std::vector<uint8_t> rgb;
  for (int frame = 0; frame < 40; frame++) rgb = draw(t.get(), eye, target, true);
  int green = 0;
  for (int y = VIEW / 3; y < VIEW * 2 / 3; y++)
    for (int x = VIEW / 3; x < VIEW * 2 / 3; x++) green += near_colour(&rgb[(size_t(y) * VIEW + x) * 3], GREEN);
  EXPECT_GT(green, (VIEW / 3) * (VIEW / 3) * 9 / 10);
  terrain_render_free(t.get());
}

TEST_F(TerrainGl, DecalsArePaintedWhereTheyLieInEveryMethod) {
  // A red decal 20 ft wide and 10 ft long, turned a quarter round: 10 ft across x, 20 ft along z,
  // around (40, 80) on green ground.
  for (int method : {TERRAIN_SOFTWARE, TERRAIN_COPY, TERRAIN_FRAMEBUFFER}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    ASSERT_EQ(terrain_render_setup(method - 1), method);
    TerrainPtr t = field(6, 0);
    colour_tiles(t.get());
    objects_reset(t.get());
    Decal d{};
    d.texture_name = "@red.png";
    d.texture = texture_load("@red.png");
    d.x = 40, d.z = 80, d.angle = 1.5707963f, d.size = 20, d.aspect = 0.5f;
    d.sin_angle = std::sin(d.angle), d.cos_angle = std::cos(d.angle);
    track_objects.decals.push_back(d);
    t->render_method = method;
    ASSERT_TRUE(terrain_render_create(t.get()));
    const float eye[3] = {64, 140, 64.5f}, target[3] = {64, 0, 64};
    std::vector<uint8_t> rgb;
    for (int frame = 0; frame < 200 && !all_clip_tiles_ready(t->render); frame++) draw(t.get(), eye, target, true);
    rgb = draw(t.get(), eye, target, true);
    // World (x, z) to the picture: 140 ft up, 0.7 at distance 1; small z at the top.
    auto at = [&](float x, float z) {
      const int px = int(VIEW / 2 + (x - 64) / (140 * 0.7f) * VIEW / 2);
      const int py = int(VIEW / 2 + (64 - z) / (140 * 0.7f) * VIEW / 2);
      return &rgb[(size_t(py) * VIEW + px) * 3];
    };
    EXPECT_TRUE(near_colour(at(40, 80), RED));
    EXPECT_TRUE(near_colour(at(40, 88), RED));   // along its length
    EXPECT_TRUE(near_colour(at(48, 80), GREEN));  // beyond its narrow side
    EXPECT_TRUE(near_colour(at(40, 94), GREEN));
    terrain_render_free(t.get());
    objects_reset(nullptr);
  }
}

// Where red ground meets green along x = 64 ft, every method blends the two over a band of
// about a foot instead of a step from one pixel to the next.
TEST_F(TerrainGl, KindsOfGroundMeetAlongASoftEdgeInEveryMethod) {
  for (int choice : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "method choice " << choice);
    TerrainPtr t = field(6, 0);
    colour_tiles(t.get());
    for (int b = 0; b < 64; b++)
      for (int a = 0; a < 32; a++) t->tilemap[b * 64 + a] = 1;
    t->render_method = terrain_render_setup(choice);
    ASSERT_TRUE(terrain_render_create(t.get()));
    // 16 ft above the edge: 22.4 ft across the picture, about 7 pixels a foot.
    const float eye[3] = {64, 16, 64.01f}, target[3] = {64, 0, 64};
    std::vector<uint8_t> rgb;
    for (int frame = 0; frame < 200 && !all_clip_tiles_ready(t->render); frame++) draw(t.get(), eye, target, true);
    rgb = draw(t.get(), eye, target, true);
    int red = 0, green = 0, blended = 0;
    for (int x = 0; x < VIEW; x++) {
      const uint8_t* p = &rgb[(size_t(VIEW / 2) * VIEW + x) * 3];
      const float share = (float(p[0]) - GREEN[0]) / float(RED[0] - GREEN[0]);  // of red
      red += share > 0.85f;
      green += share < 0.15f;
      blended += share >= 0.15f && share <= 0.85f;
    }
    EXPECT_GT(red, VIEW / 3);
    EXPECT_GT(green, VIEW / 3);
    EXPECT_GE(blended, 4);   // half a foot or more
    EXPECT_LE(blended, 16);  // not a wash over the tiles
    terrain_render_free(t.get());
  }
}

// A one-colour picture file in the home directory, loaded as a texture.
int solid_texture(const char* name, const uint8_t rgba[4]) {
  std::vector<uint8_t> pixels(16 * 16 * 4);
  for (size_t p = 0; p < pixels.size(); p++) pixels[p] = rgba[p % 4];
  EXPECT_TRUE(image_save_png(name, pixels.data(), 16, 16, 4));
  return texture_load(name);
}

// Lit per pixel, the ground matches the baked shading of the copying method on a flat half and
// on a slope turned from the sun, the ruts still darken, and a decal whose normals lean away
// from the sun leaves the ground under it in the shade (invisible in the baked shading).
TEST_F(TerrainGl, PerPixelLightMatchesTheBakedShadingAndTakesTheDecalsNormals) {
  ASSERT_TRUE(shaders_build());
  ASSERT_NE(gl_ext.active_texture, nullptr);
  lighting_reset(&lighting);
  const float sun[3] = {0.6f, 0.8f, 0};  // from the east (+x), 53 degrees up
  for (int c = 0; c < 3; c++) {
    lighting.sun_vector[c] = sun[c];
    lighting.sun_color[c] = 0.6f;
    lighting.ambient[c] = 0.3f;
  }
  lighting.fog_density = 0;
  // West half flat; east half rising eastward by 1 ft in 2 (facing away from the sun); a rut
  // 1 ft deep along z = 20 ... 24 on the flat.
  const int p = 129;
  std::vector<float> heights(size_t(p) * p, 0);
  for (int row = 0; row < p; row++)
    for (int col = 64; col < p; col++) heights[size_t(row) * p + col] = 0.5f * float(col - 64);
  TerrainPtr t = make_field(6, 1, heights);
  for (int row = 20; row <= 24; row++)
    for (int col = 0; col < 64; col++) t->heights[size_t(row) * p + col] = -1;
  for (int row = 0; row < p; row++)
    for (int col = 0; col < p; col++) terrain_point_shading(t.get(), col, row, t->shading + 3 * (size_t(row) * p + col));
  terrain_create_normal_map(t.get());
  colour_tiles(t.get());  // green everywhere
  // A decal 16 ft square on the flat at (32, 80), clear in colour, its normals leaning west.
  objects_reset(t.get());
  const uint8_t CLEAR[4] = {255, 255, 255, 0}, WEST[4] = {249, 128, 166, 255};
  Decal d{};
  d.texture_name = "@bump.png";
  d.texture = solid_texture("@bump.png", CLEAR);
  d.normal_texture = solid_texture("@bump_tnorm.png", WEST);
  d.x = 32, d.z = 80, d.size = 16, d.aspect = 1, d.cos_angle = 1;
  track_objects.decals.push_back(d);

  scene_set_ground(t.get());
  frame_projection(VIEW, VIEW, 90, lighting.near_plane, lighting.far_plane);
  const float eye[3] = {64, 120, 64.01f}, target[3] = {64, 0, 64};
  float rot[9];
  GlScene::look_at(eye, target, rot);
  // The green of ground point (x, z) seen from straight above: x grows to the right, z towards
  // the bottom (the first rows read back).
  auto green_at = [&](const std::vector<uint8_t>& rgb, float x, float z) {
    const float below = eye[1] - terrain_height_at(t.get(), x, z);
    const int px = int(VIEW / 2 + (x - eye[0]) / (below * frame_view.half_x) * VIEW / 2);
    const int py = int(VIEW / 2 - (z - eye[2]) / (below * frame_view.half_y) * VIEW / 2);
    return int(rgb[(size_t(py) * VIEW + px) * 3 + 1]);
  };
  const struct {
    int choice;
    bool per_pixel;
  } METHODS[] = {{1, false}, {3, true}, {4, true}};
  int baked_flat = 0, baked_slope = 0;
  for (const auto& m : METHODS) {
    SCOPED_TRACE(testing::Message() << "method choice " << m.choice);
    t->render_method = terrain_render_setup(m.choice);
    t->use_normal_map = m.per_pixel;
    ASSERT_TRUE(terrain_render_create(t.get()));
    ASSERT_EQ(t->render->per_pixel, m.per_pixel);
    std::vector<uint8_t> rgb(size_t(VIEW) * VIEW * 3);
    for (int frame = 0; frame < 200 && !terrain_textures_settled(t.get()); frame++) scene_draw(eye, rot, 90, -1);
    scene_draw(eye, rot, 90, -1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const int flat = green_at(rgb, 16, 100), slope = green_at(rgb, 100, 100);
    const int rut = green_at(rgb, 16, 22), under_decal = green_at(rgb, 32, 80);
    // Light 0.3 + 0.6 x 0.8 on the flat, 0.3 + 0.6 x 0.45 on the slope, of green 160.
    EXPECT_NEAR(flat, 160 * 0.78, 12);
    EXPECT_NEAR(slope, 160 * 0.57, 12);
    EXPECT_LT(rut, flat * 0.75);
    if (!m.per_pixel) {
      baked_flat = flat, baked_slope = slope;
      EXPECT_NEAR(under_decal, flat, 8);
    } else {
      EXPECT_NEAR(flat, baked_flat, 8);
      EXPECT_NEAR(slope, baked_slope, 8);
      EXPECT_NEAR(under_decal, 160 * 0.3, 12);  // the ambient light only
    }
    terrain_render_free(t.get());
  }
  scene_set_ground(nullptr);
  objects_reset(nullptr);
  shaders_delete();
}

}  // namespace
