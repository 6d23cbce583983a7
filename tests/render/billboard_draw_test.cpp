// Billboards, roost, labels and racing lines on a real GL context: each shows where it stands in
// front of the camera, in its own colours, and nothing shows from behind the camera.
#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/roost.h"
#include "physics/world.h"
#include "platform/window.h"
#include "render/frame_view.h"
#include "render/labels.h"
#include "render/scene.h"
#include "render/textures.h"
#include "robots/lines.h"
#include "tests/support/gl_scene.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/textures.h"
#include "track/tiles.h"

namespace {

constexpr int VIEW = 128;  // window pixels a side

class BillboardGl : public GlScene {
 protected:
  static void SetUpTestSuite() { open_scene("billboard test", VIEW, VIEW, SK_TEST_BIN_DIR); }
  static void TearDownTestSuite() { close_scene(); }
  void SetUp() override {
    GlScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plain_light();
    track_set_texture_loader(texture_load);
  }
  void TearDown() override {
    objects_reset(nullptr);
    roost_pool_attach(-1);
    labels_clear();
    track_set_texture_loader(nullptr);
  }
};

// A clump of roost particles of a dark brown dirt type, 6 ft ahead and 1 ft below the eye,
// thrown by the bike of slot `thrower` (-1: none), of the given opacity.
RoostType dirt;
void throw_roost(int thrower, uint8_t alpha = 255) {
  for (int i = 0; i < ROOST_PARTICLE_MAX; i++) billboard_add(0, 0, 0, 1, 1, "");
  roost_pool_attach(0);
  dirt = RoostType{};
  dirt.texture = texture_load("@roost.png");
  dirt.size = 0.6f;
  dirt.r = 110, dirt.g = 80, dirt.b = 54, dirt.a = alpha;
  for (int i = 0; i < 40; i++) {
    const float at[3] = {-1 + 0.05f * i, 0.8f + 0.02f * i, -6}, still[3] = {0, 0, 0};
    roost_particle_add(at, still, &dirt, thrower);
  }
}

// The camera 2 ft above the origin looking along -z.
TEST_F(BillboardGl, EachShowsInFrontOfTheCameraInItsColours) {
  struct Case {
    const char* what;
    std::function<void()> place;
    bool (*colour)(const uint8_t* p);
    int least;  // pixels of that colour
  } cases[] = {
      {"a tree 10 ft ahead", [] { billboard_add(0, 0, -10, 6, 0.5f, "@objects/tree1.png"); },
       [](const uint8_t* p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; }, VIEW * VIEW / 50},
      // Orange where the banner is white.
      {"a tinted banner", [] { billboard_add(0, 1, -8, 1, 4, "#ff8000#@objects/banner1.png"); },
       [](const uint8_t* p) { return p[0] > 200 && p[1] > 90 && p[1] < 160 && p[2] < 50; }, VIEW * VIEW / 200},
      {"roost", [] { throw_roost(-1); }, [](const uint8_t* p) { return p[0] > p[2] + 25 && p[0] < 200 && !is_clear(p); },
       VIEW * VIEW / 100},
      {"a label", [] { label_add(0, 1.5f, -6, "rear:\nspeed=1.00\n"); },
       [](const uint8_t* p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }, VIEW * VIEW / 100},
      {"a tree behind the camera", [] { billboard_add(0, 0, 10, 6, 0.5f, "@objects/tree1.png"); },
       [](const uint8_t* p) { return !is_clear(p); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_reset(nullptr);
    roost_pool_attach(-1);
    labels_clear();
    c.place();
    const float pos[3] = {0, 2, 0};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    scene_draw(pos, rot, 60, -1);
    const std::vector<uint8_t> rgb = read_frame();
    int coloured = 0;
    for (size_t p = 0; p < rgb.size(); p += 3) coloured += c.colour(&rgb[p]);
    if (c.least > 0) {
      EXPECT_GE(coloured, c.least);
    } else {
      EXPECT_EQ(coloured, 0);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// The local rider of slot 0 and a ghost of slot 1 (a replayed bike) 30 ft apart behind the
// camera, invisible (no looks loaded), and the clump of roost thrown by one of them: the ghost's
// roost fades as the ghost does with the fade distance, solid at 10 ft, at 40 ft (fade 0.5) as
// dirt of half the opacity, and gone at 60 ft; the rider's own roost never fades.
TEST_F(BillboardGl, AGhostsRoostFadesWithTheGhost) {
  physics_world_create();
  Bike* rider = bike_create("crf450(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  Bike* ghost = bike_create("crf450(2018)", 1, "2", nullptr, nullptr, nullptr, nullptr);
  const float rider_at[3] = {0, 0, 20}, ghost_at[3] = {0, 0, 50};
  bike_translate(rider, rider_at);
  bike_translate(ghost, ghost_at);
  Bike* bikes[2] = {rider, ghost};
  const SlotKind kinds[2] = {SLOT_LOCAL, SLOT_REPLAY};
  using Seen = ClearCoverage;
  auto draw = [&](int thrower, float fade_distance, uint8_t alpha = 255) {
    objects_reset(nullptr);
    throw_roost(thrower, alpha);
    scene_options.kinds = kinds;
    scene_options.ghost_fade_distance = fade_distance;
    scene_set_bikes(bikes, 2);
    const float pos[3] = {0, 2, 0};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    scene_draw(pos, rot, 60, -1);
    scene_options = SceneOptions{};
    scene_set_bikes(nullptr, 0);
    return clear_coverage(read_frame());
  };
  const Seen solid = draw(1, 10);
  EXPECT_GT(solid.covered, VIEW * VIEW / 100);
  const Seen half = draw(1, 40), half_opaque = draw(1, 10, 128);
  EXPECT_LT(half_opaque.contrast, 0.9 * solid.contrast) << "the clear colour shows through";
  EXPECT_EQ(half.covered, half_opaque.covered);
  EXPECT_NEAR(half.contrast, half_opaque.contrast, 1);
  EXPECT_EQ(draw(1, 60).covered, 0) << "the ghost's roost is gone with it";
  const Seen own = draw(0, 60);
  EXPECT_EQ(own.covered, solid.covered) << "the rider's own roost is drawn whole";
  EXPECT_NEAR(own.contrast, solid.contrast, 1);
  bike_destroy(rider);
  bike_destroy(ghost);
  physics_world_destroy();
}

// One learnt line running straight away from the camera along the ground: drawn white only at
// the highest debug level.
TEST_F(BillboardGl, RacingLinesShowAtTheHighestDebugLevel) {
  line_table = LineTable{};
  line_table.present = true;
  line_table.first_lines = 1;
  line_table.slots.resize(LINE_SLOTS);
  RacingLine& line = line_table.slots[3];
  for (int i = 0; i < 20; i++) line.points.push_back(LinePoint{0, 0.5f, -2.0f - i, 30, 0});
  line.count = static_cast<int32_t>(line.points.size());
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    debug_level = level;
    const float pos[3] = {0, 2, 0};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    scene_draw(pos, rot, 60, -1);
    const std::vector<uint8_t> rgb = read_frame();
    int whitish = 0;
    for (size_t p = 0; p < rgb.size(); p += 3) whitish += rgb[p] > 150 && rgb[p + 1] > 200 && rgb[p + 2] > 220;
    if (level == 2) {
      EXPECT_GT(whitish, VIEW / 4);
    } else {
      EXPECT_EQ(whitish, 0);
    }
  }
  debug_level = 0;
  line_table = LineTable{};
}

}  // namespace
