// The scene on a real GL context: the sky or, with "--fugly", the clear colour behind the world;
// which lens flares show; which bikes are drawn faded.
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "physics/bike.h"
#include "physics/world.h"
#include "render/bike_fade.h"
#include "render/frame_view.h"
#include "render/lens_flares.h"
#include "render/scene.h"
#include "render/textures.h"
#include "tests/support/gl_window.h"
#include "track/lighting.h"

namespace {

constexpr int VIEW = 64;

bool near_clear(const uint8_t* p) {
  for (int i = 0; i < 3; i++) {
    if (std::abs(p[i] - std::lround(SCENE_CLEAR_COLOR[i] * 255)) > 2) return false;
  }
  return true;
}

// One colour, 4 x 4 texels.
int flat_texture(uint8_t r, uint8_t g, uint8_t b) {
  MipChain chain;
  chain.width = chain.height = 4;
  chain.depth = 3;
  for (int i = 0; i < 16; i++) chain.pixels.insert(chain.pixels.end(), {r, g, b});
  return texture_create_single(std::move(chain));
}

TEST(SceneGl, TheSkyStandsBehindTheWorldUnlessFugly) {
  VantWindow* window = gl_test_window("scene test", VIEW, VIEW, 24, 24);
  SK_NEED_GL_WINDOW(window);
  frame_view.width = frame_view.height = VIEW;
  lighting_reset(&lighting);
  // A sky of orange sides and a violet top: nothing like the clear colour.
  for (int f = 0; f < SKY_FACES; f++) lighting.sky[f] = f == SKY_UP ? flat_texture(150, 40, 200) : flat_texture(230, 140, 20);
  struct Case {
    bool fugly;
    float pitch;  // rad, the camera tipped up
    bool sky;
  };
  for (const Case& c : {Case{false, 0, true}, Case{false, 1.2f, true}, Case{true, 0, false}, Case{true, 1.2f, false}}) {
    SCOPED_TRACE(testing::Message() << "fugly " << c.fugly << " pitch " << c.pitch);
    scene_options.fugly = c.fugly;
    const float pos[3] = {0, 5, 0};
    const float cp = std::cos(c.pitch), sp = std::sin(c.pitch);
    const float rot[9] = {1, 0, 0, 0, cp, -sp, 0, sp, cp};  // columns right, up, back
    scene_draw(pos, rot, 90, -1);
    std::vector<uint8_t> rgb(VIEW * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int clear = 0, sky = 0;
    for (size_t p = 0; p < rgb.size(); p += 3) {
      clear += near_clear(&rgb[p]);
      sky += (rgb[p] == 230 && rgb[p + 1] == 140 && rgb[p + 2] == 20) || (rgb[p] == 150 && rgb[p + 1] == 40 && rgb[p + 2] == 200);
    }
    if (c.sky) {
      EXPECT_EQ(sky, VIEW * VIEW) << "the sky covers a frame without ground";
    } else {
      EXPECT_EQ(clear, VIEW * VIEW);
    }
  }
  scene_options.fugly = false;
  lighting_reset(&lighting);
  textures_purge(true);
  vant_window_destroy(window);
}

// A read-back frame of 200 x 100 pixels, all one colour and depth.
struct FakeFrame {
  static inline uint8_t colour[3];
  static inline float depth;
  static void read_colour(int, int, uint8_t rgb[3]) { std::copy(colour, colour + 3, rgb); }
  static float read_depth(int, int) { return depth; }
};

TEST(LensFlares, ShowOnlyOverClearSkyAndFadeAtTheEdges) {
  // Camera at the origin looking along -z; half-extents 2 by 1; planes 1 and 1001.
  const ViewVolume view = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2.0, 1.0, 1, 1001};
  const FlareReadback frame = {200, 100, FakeFrame::read_colour, FakeFrame::read_depth};
  // Depth buffer values of points at distance 1 + lambda * 1000 on the view axis.
  auto depth_at = [](double lambda) {
    const double n = 1, f = 1001, z = n + lambda * (f - n);
    return float((f / (f - n)) * (1 - n / z));
  };
  struct Case {
    const char* what;
    bool is_vector;
    float position[3];
    uint8_t colour;
    float depth;
    float visibility;
  };
  const float edge = 1 - 1.0f / 64;  // 1/64 of the smaller half-extent from the top edge (m = 1/32)
  const Case cases[] = {
      {"sun ahead in clear sky", true, {0, 0.2f, -1}, 250, 1.0f, 1},
      {"sun behind a hill: the pixel is not bright", true, {0, 0.2f, -1}, 120, 1.0f, 0},
      {"sun behind a bright near object", true, {0, 0.2f, -1}, 250, depth_at(0.1), 0},
      {"sun behind the camera", true, {0, 0.2f, 1}, 250, 1.0f, 0},
      {"sun off the side of the view", true, {3, 0, -1}, 250, 1.0f, 0},
      {"sun 1/64 of the half-extent from the edge", true, {0, edge, -1}, 250, 1.0f, 0.5f},
      {"sun 1/32 of the half-extent from the edge", true, {0, 1 - 1.0f / 32, -1}, 250, 1.0f, 1},
      {"point flare before the sky", false, {0, 1, -500}, 250, 1.0f, 1},
      {"point flare behind a hill nearer than it", false, {0, 1, -500}, 250, depth_at(0.05), 0},
      {"point flare nearer than the ground behind it", false, {0, 1, -100}, 250, depth_at(0.05), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LensFlare flare{};
    flare.is_vector = c.is_vector;
    std::copy(c.position, c.position + 3, flare.position);
    std::fill(FakeFrame::colour, FakeFrame::colour + 3, c.colour);
    FakeFrame::depth = c.depth;
    float sx = 0, sy = 0;
    EXPECT_NEAR(lens_flare_visibility(flare, view, frame, &sx, &sy), c.visibility, 1e-4);
  }
}

// Two bikes 4, 7.5 or 20 ft apart with a fade distance of 10 ft: the replayed one fades as a
// ghost only offline with a local rider; otherwise the replay rules decide.
TEST(BikeFades, GhostsFadeNearTheLocalRiderAndHiddenReplaysAreUnseen) {
  physics_world_create();
  struct Case {
    const char* what;
    SlotKind first;
    bool online;
    float apart;
    bool hidden;
    float fade;
  };
  const Case cases[] = {
      {"ghost far off", SLOT_LOCAL, false, 20, false, 1},
      {"ghost at half the fade distance", SLOT_LOCAL, false, 4, true, 0},
      {"ghost between", SLOT_LOCAL, false, 7.5f, false, 0.5f},
      {"ghost near, the replay rules not asked", SLOT_LOCAL, false, 20, true, 1},
      {"online: the replay rules hide it", SLOT_LOCAL, true, 4, true, 0},
      {"online: shown", SLOT_LOCAL, true, 4, false, 1},
      {"no local rider: hidden", SLOT_ROBOT, false, 4, true, 0},
      {"no local rider: shown", SLOT_ROBOT, false, 4, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bike* bikes[3] = {bike_create("crf450(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr), nullptr,
                      bike_create("crf450(2018)", 2, "2", nullptr, nullptr, nullptr, nullptr)};
    const float offset[3] = {c.apart, 0, 0};
    bike_translate(bikes[2], offset);
    const SlotKind kinds[3] = {c.first, SLOT_REPLAY, SLOT_REPLAY};
    static bool hide;
    hide = c.hidden;
    const FadeSlots slots = {bikes, kinds, 3, c.online, 10, [](int slot) { return slot == 2 && hide; }};
    float fades[3] = {-1, -1, -1};
    bike_fades(slots, fades);
    EXPECT_EQ(fades[0], 1);
    EXPECT_EQ(fades[1], 1) << "an empty slot";
    EXPECT_NEAR(fades[2], c.fade, 1e-4);
    bike_destroy(bikes[0]);
    bike_destroy(bikes[2]);
  }
  physics_world_destroy();
}

}  // namespace
