// Bikes on a real GL context: a bike of each make seen side on covers the middle of the frame
// in its make's plastics colour, and an empty race draws nothing but the clear colour.
#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/bike_info.h"
#include "physics/world.h"
#include "platform/window.h"
#include "render/bike_draw.h"
#include "render/frame_view.h"
#include "render/gl_ext.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/textures.h"
#include "tests/support/gl_window.h"
#include "tests/support/temp_dir.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/textures.h"

namespace {

constexpr int VIEW = 160;  // window pixels a side

class BikeGl : public testing::Test {
 protected:
  static inline VantWindow* window = nullptr;
  static inline TempDir* home = nullptr;

  static void SetUpTestSuite() {
    if (!gl_test_display()) return;
    window = vant_window_create("bike test", VIEW, VIEW, 24, 0, 24, 0, 0);
    if (!window) return;
    gl_caps_query();
    home = new TempDir;
    set_search_dirs(*home, SK_TEST_BIN_DIR);
    vfs_file_list();
  }
  static void TearDownTestSuite() {
    models_purge(true);
    textures_purge(true);
    vfs_shutdown();
    delete home;
    home = nullptr;
    vant_window_destroy(window);
    window = nullptr;
  }
  void SetUp() override {
    SK_NEED_GL_WINDOW(window);
    frame_view.width = VIEW;
    frame_view.height = VIEW;
    glViewport(0, 0, VIEW, VIEW);
    lighting.near_plane = 0.5f;
    lighting.far_plane = 1000;
    lighting.fog_density = 0;
    const float sun[3] = {0.4f, 0.8f, 0.44f}, sun_colour[3] = {0.8f, 0.8f, 0.75f};
    for (int i = 0; i < 3; i++) {
      lighting.sun_vector[i] = sun[i];
      lighting.sun_color[i] = sun_colour[i];
      lighting.ambient[i] = 0.35f;
      lighting.global_ambient[i] = 0.2f;
    }
    physics_world_create();
    bike_draw_install();
  }
  void TearDown() override {
    scene_set_bikes(nullptr, 0);
    bike_appearance_hooks = {};
    physics_world_destroy();
  }

  // The frame seen from the bike's right side, 10 ft off, at the height of its middle.
  static std::vector<uint8_t> side_view(Bike* bike) {
    Bike* bikes[1] = {bike};
    scene_set_bikes(bike ? bikes : nullptr, 1);
    const float pos[3] = {10, 3, 3.5f};
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // looking along -x
    scene_draw(pos, rot, 60, -1);
    std::vector<uint8_t> rgb(static_cast<size_t>(VIEW) * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
};

bool is_clear(const uint8_t* p) {
  for (int i = 0; i < 3; i++) {
    if (std::abs(p[i] - std::lround(SCENE_CLEAR_COLOR[i] * 255)) > 2) return false;
  }
  return true;
}

TEST_F(BikeGl, EachMakeCoversTheMiddleInItsPlasticsColour) {
  struct Case {
    const char* model;
    bool (*plastics)(int r, int g, int b);
  };
  const Case cases[] = {
      {"crf450(2018)", [](int r, int g, int b) { return r > g + 60 && r > b + 60; }},
      {"kx450f(2018)", [](int r, int g, int b) { return g > r + 40 && g > b + 40; }},
      {"yz450f(2018)", [](int r, int g, int b) { return b > r + 60 && b > g + 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Bike* bike = bike_create(c.model, 0, "12", nullptr, nullptr, nullptr, nullptr);
    const std::vector<uint8_t> rgb = side_view(bike);
    bike_destroy(bike);
    int covered = 0, plastics = 0;
    double cx = 0, cy = 0;
    for (int y = 0; y < VIEW; y++) {
      for (int x = 0; x < VIEW; x++) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * VIEW + x) * 3];
        if (is_clear(p)) continue;
        covered++;
        cx += x;
        cy += y;
        if (c.plastics(p[0], p[1], p[2])) plastics++;
      }
    }
    // A bike 7 ft long from 10 ft with a 60 degree view: a good part of the frame, not all of it.
    const double share = double(covered) / (VIEW * VIEW);
    EXPECT_GT(share, 0.08);
    EXPECT_LT(share, 0.6);
    ASSERT_GT(covered, 0);
    EXPECT_NEAR(cx / covered, VIEW / 2.0, VIEW * 0.15) << "centred across";
    EXPECT_NEAR(cy / covered, VIEW / 2.0, VIEW * 0.2) << "centred up and down";
    EXPECT_GT(plastics, covered / 20) << "the make's colour shows";
  }
}

std::vector<std::string> posted;

TEST_F(BikeGl, EveryRowBuildsItsLookWithoutWarnings) {
  console_set_display_hook([](const char* text) { posted.push_back(text); });
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    posted.clear();
    Bike* bike = bike_create(bike_info_table[i].name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_destroy(bike);
    for (const std::string& line : posted) ADD_FAILURE() << bike_info_table[i].name << ": " << line;
  }
  // A texture that is not there falls back to the row's own, with one warning.
  posted.clear();
  Bike* bike = bike_create("kx450f(2018)", 0, "1", nullptr, nullptr, "@no_such_paint.png", "");
  const std::vector<uint8_t> rgb = side_view(bike);
  bike_destroy(bike);
  console_set_display_hook(nullptr);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].find("Can't load '@no_such_paint.png'"), std::string::npos) << posted[0];
  int green = 0;
  for (size_t p = 0; p < rgb.size(); p += 3) green += rgb[p + 1] > rgb[p] + 40 && rgb[p + 1] > rgb[p + 2] + 40;
  EXPECT_GT(green, 50) << "drawn in the row's paint";
}

// The start gate piece as a statue 10 ft ahead of a camera looking along -z; a statue without
// its texture is left out.
TEST_F(BikeGl, StatuesWithModelAndTextureAreDrawn) {
  track_set_texture_loader(texture_load);
  statue_set_model_loader([](const char* name) -> const void* { return model_load(name); });
  struct Case {
    const char* texture;
    bool drawn;
  };
  for (const Case& c : {Case{"@startgate.ppm", true}, Case{"", false}}) {
    SCOPED_TRACE(c.texture);
    objects_reset(nullptr);
    statue_add(0, 0, -10, 0, "@startgate.vm", c.texture, "");
    const float pos[3] = {0, 2, 0};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    scene_draw(pos, rot, 60, -1);
    std::vector<uint8_t> rgb(static_cast<size_t>(VIEW) * VIEW * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int covered = 0;
    for (size_t p = 0; p < rgb.size(); p += 3) covered += !is_clear(&rgb[p]);
    if (c.drawn) {
      EXPECT_GT(covered, VIEW * VIEW / 50);
    } else {
      EXPECT_EQ(covered, 0);
    }
  }
  objects_reset(nullptr);
  statue_set_model_loader(nullptr);
  track_set_texture_loader(nullptr);
}

TEST_F(BikeGl, NoBikesLeaveOnlyTheClearColour) {
  const std::vector<uint8_t> rgb = side_view(nullptr);
  for (size_t i = 0; i < rgb.size(); i += 3) ASSERT_TRUE(is_clear(&rgb[i])) << "pixel " << i / 3;
}

}  // namespace
