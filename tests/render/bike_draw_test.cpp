// Bikes on a real GL context: a bike of each make seen side on covers the middle of the frame
// in its make's plastics colour, and an empty race draws nothing but the clear colour.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/memory.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/bike_info.h"
#include "physics/world.h"
#include "platform/window.h"
#include "render/bike_draw.h"
#include "render/camera.h"
#include "render/frame_view.h"
#include "render/gl_ext.h"
#include "render/image.h"
#include "render/model.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "render/textures.h"
#include "tests/support/gl_scene.h"
#include "race/timing.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/textures.h"

namespace {

constexpr int VIEW = 160;  // window pixels a side

class BikeGl : public GlScene {
 protected:
  static void SetUpTestSuite() { open_scene("bike test", VIEW, VIEW, SK_TEST_BIN_DIR); }
  static void TearDownTestSuite() { close_scene(); }
  void SetUp() override {
    GlScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plain_light();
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
    return read_frame();
  }
};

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
    const std::vector<uint8_t> rgb = read_frame();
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

// The model sheet: every bike base with its rider in the model pose seen from ahead and to the
// right (hands on the grips, feet on the pegs, the plates), the first base at each level of
// detail, the start gate up and fallen, the hay bale near and at 64 ft. Every cell shows its
// object; the sheet is written to the build's test folder as model_sheet.png to be looked at.
TEST_F(BikeGl, ModelSheetShowsEveryBaseTheGateAndTheStatues) {
  constexpr int COLUMNS = 8;
  struct Cell {
    std::string what;
    std::vector<uint8_t> rgb;  // top row first
  };
  std::vector<Cell> cells;
  auto bike_cell = [&](const char* model, float lod_scale, const std::string& what) {
    Bike* bike = bike_create(model, 0, "27", nullptr, nullptr, nullptr, nullptr);
    Bike* bikes[1] = {bike};
    scene_set_bikes(bikes, 1);
    const float saved_scale = model_lod_scale;
    model_lod_scale = lod_scale;
    // From ahead and to the right, 8 ft from the frame body, a little above the rider's seat.
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float target[3] = {float(p[0]), float(p[1]) + 1, float(p[2])};
    const float eye[3] = {target[0] + 5.2f, target[1] + 2.2f, target[2] - 5.2f};
    float rot[9];
    look_at(eye, target, rot);
    scene_draw(eye, rot, 60, -1);
    model_lod_scale = saved_scale;
    cells.push_back({what, read_frame(true)});
    scene_set_bikes(nullptr, 0);
    bike_destroy(bike);
  };
  std::vector<std::string> bases;
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    const BikeInfo& row = bike_info_table[i];
    if (std::find(bases.begin(), bases.end(), row.model_base) != bases.end()) continue;
    bases.push_back(row.model_base);
    bike_cell(row.name, 0, row.model_base);
  }
  // 12 ft away: a scale of 3 reaches the 32 ft level, one of 12 the coarsest.
  for (float scale : {3.0f, 12.0f}) bike_cell(bike_info_table[0].name, scale, "lod scale " + std::to_string(scale));

  track_set_texture_loader(texture_load);
  statue_set_model_loader([](const char* name) -> const void* { return model_load(name); });
  struct Piece {
    const char* what;
    const char* model;
    const char* texture;
    float distance;  // ft ahead of the camera
    float gate;      // start gate angle (1 up, 0 fallen), or -1 for an ordinary statue
  };
  const Piece pieces[] = {{"gate up", "@startgate.vm", "@startgate.ppm", 9, 1},
                          {"gate fallen", "@startgate.vm", "@startgate.ppm", 9, 0},
                          {"hay bale near", "@objects/haybale.vm", "@objects/haybale.png", 10, -1},
                          {"hay bale at 64 ft", "@objects/haybale.vm", "@objects/haybale.png", 64, -1}};
  for (const Piece& piece : pieces) {
    objects_reset(nullptr);
    statue_add(0, 0, -piece.distance, 0.5f, piece.model, piece.texture, "");
    Statue& statue = track_objects.statues.back();
    if (piece.gate >= 0) {
      float base[9];
      std::copy(statue.orientation, statue.orientation + 9, base);
      start_gate_orientation(base, piece.gate, statue.orientation);
    }
    const float eye[3] = {3, 3.5f, 0}, target[3] = {0, 0.7f, -piece.distance};
    float rot[9];
    look_at(eye, target, rot);
    scene_draw(eye, rot, piece.distance > 20 ? 10 : 60, -1);
    cells.push_back({piece.what, read_frame(true)});
  }
  objects_reset(nullptr);
  statue_set_model_loader(nullptr);
  track_set_texture_loader(nullptr);

  const int rows = int(cells.size() + COLUMNS - 1) / COLUMNS;
  const size_t sheet_row = size_t(VIEW) * COLUMNS * 3;
  std::vector<uint8_t> sheet(sheet_row * VIEW * rows, 0);
  for (size_t k = 0; k < cells.size(); k++) {
    int covered = 0;
    for (size_t p = 0; p < cells[k].rgb.size(); p += 3) covered += !is_clear(&cells[k].rgb[p]);
    EXPECT_GT(covered, VIEW * VIEW / 50) << cells[k].what;
    const size_t x0 = (k % COLUMNS) * VIEW * 3, y0 = (k / COLUMNS) * VIEW;
    for (int y = 0; y < VIEW; y++)
      std::copy_n(&cells[k].rgb[size_t(y) * VIEW * 3], VIEW * 3, &sheet[(y0 + y) * sheet_row + x0]);
  }
  EXPECT_TRUE(image_save_png(SK_TEST_DIR "/model_sheet.png", sheet.data(), VIEW * COLUMNS, VIEW * rows, 3));
}

// Once the bikes have been drawn (their parts compiled, their looks resolved), drawing the
// scene again allocates nothing, as the frame must not while a race runs.
TEST_F(BikeGl, FramesAllocateNothingOnceTheBikesWereDrawn) {
  Bike* bikes[3];
  for (int i = 0; i < 3; i++) bikes[i] = bike_create(bike_info_table[i * 5].name, 0, "7", nullptr, nullptr, nullptr, nullptr);
  scene_set_bikes(bikes, 3);
  const float pos[3] = {10, 3, 3.5f};
  const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  scene_draw(pos, rot, 60, -1);
  const unsigned long long before = mem_allocation_count();
  for (int frame = 0; frame < 5; frame++) scene_draw(pos, rot, 60, -1);
  EXPECT_EQ(mem_allocation_count(), before);
  int covered = 0;
  const std::vector<uint8_t> rgb = read_frame();
  for (size_t p = 0; p < rgb.size(); p += 3) covered += !is_clear(&rgb[p]);
  EXPECT_GT(covered, VIEW * VIEW / 20) << "the bikes were drawn";
  scene_set_bikes(nullptr, 0);
  for (Bike* bike : bikes) bike_destroy(bike);
}

// A model of two squares side by side: an ordinary green part on the left and a reflecting
// part (shininess -1, alpha 0.5, red) on the right. The lit drawing shows only the left, the
// environment pass only the right, at alpha times the part's colour times the material alpha
// (a faded bike's reflections fade with it).
TEST_F(BikeGl, AReflectingPartIsDrawnOnlyByTheEnvironmentPass) {
  const std::string text =
      "VM1\n"
      "32 1 0 1 0 4 2\n"
      "-0.9 -0.4 0 0 0 1 0 0\n-0.1 -0.4 0 0 0 1 1 0\n-0.1 0.4 0 0 0 1 1 1\n-0.9 0.4 0 0 0 1 0 1\n0 1 2\n0 2 3\n"
      "-1 0.5 1 0 0 4 2\n"
      "0.1 -0.4 0 0 0 1 0 0\n0.9 -0.4 0 0 0 1 1 0\n0.9 0.4 0 0 0 1 1 1\n0.1 0.4 0 0 0 1 0 1\n0 1 2\n0 2 3\n";
  Model* model = model_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "two squares");
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->has_env_parts);
  const float eye[3] = {0, 0, 2}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, origin[3] = {0, 0, 0};
  std::copy(eye, eye + 3, camera_pos);
  std::copy(rot, rot + 9, camera_rot);
  struct Case {
    bool env;
    float material_alpha;
    bool left;      // the left square shows
    int right_red;  // the right square's red, 0 when it does not show
  };
  for (const Case& c : {Case{false, 1, true, 0}, Case{true, 1, false, 128}, Case{true, 0.5f, false, 64}}) {
    SCOPED_TRACE(testing::Message() << (c.env ? "environment pass" : "lit drawing") << " at material alpha "
                                    << c.material_alpha);
    rider_material_alpha = c.material_alpha;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (c.env) {
      model_env_pass_begin();
      model_draw_env(model, nullptr, 0, rot, origin);
      model_env_pass_end();
    } else {
      glDisable(GL_LIGHTING);
      glColor4f(0, 1, 0, 1);
      model_draw(model, nullptr, 0);
    }
    const std::vector<uint8_t> rgb = read_frame();
    const uint8_t* left = &rgb[(size_t(VIEW / 2) * VIEW + VIEW / 4) * 3];
    const uint8_t* right = &rgb[(size_t(VIEW / 2) * VIEW + VIEW * 3 / 4) * 3];
    EXPECT_EQ(left[1] > 200, c.left);
    EXPECT_NEAR(right[0], c.right_red, 8);
    EXPECT_LT(right[1], 8);
  }
  rider_material_alpha = 1;
  model_free(model);
}

// A replayed bike side on in the middle of the frame, 30 ft from its slot's local rider behind
// the camera: with a fade distance of 10 ft it is a solid bike, of 40 ft a ghost the clear
// colour shows through, of 60 ft gone; a replay the replay rules hide (no local rider) is gone
// too. Gone is nothing at all: not the chrome rims and fork tubes that only the additive
// reflection pass draws (they hung in the air where the ghost had faded out), and no depth that
// would hide what is drawn after it.
TEST_F(BikeGl, AGhostFadesWithItsReflectionsAndIsGoneAtFadeZero) {
  struct Seen {
    int covered = 0;      // pixels not of the clear colour
    double contrast = 0;  // their mean distance from the clear colour, summed over r, g and b
    float depth = 0;      // at the frame's centre
  };
  static bool hidden;
  auto draw = [](SlotKind rider_kind, float fade_distance) {
    Bike* rider = bike_create("crf450(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Bike* ghost = bike_create("crf450(2018)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    const float behind_the_camera[3] = {30, 0, 0};
    bike_translate(rider, behind_the_camera);
    Bike* bikes[2] = {rider, ghost};
    const SlotKind kinds[2] = {rider_kind, SLOT_REPLAY};
    hidden = rider_kind != SLOT_LOCAL;
    scene_options.kinds = kinds;
    scene_options.ghost_fade_distance = fade_distance;
    scene_options.hidden = [](int slot) { return slot == 1 && hidden; };
    scene_set_bikes(bikes, 2);
    const float pos[3] = {10, 3, 3.5f};
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // looking along -x
    scene_draw(pos, rot, 60, -1);
    Seen seen;
    const std::vector<uint8_t> rgb = read_frame();
    glReadPixels(VIEW / 2, VIEW / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &seen.depth);
    scene_options = SceneOptions{};
    scene_set_bikes(nullptr, 0);
    bike_destroy(rider);
    bike_destroy(ghost);
    for (size_t p = 0; p < rgb.size(); p += 3) {
      if (is_clear(&rgb[p])) continue;
      seen.covered++;
      for (int i = 0; i < 3; i++) seen.contrast += std::abs(rgb[p + i] - std::lround(SCENE_CLEAR_COLOR[i] * 255));
    }
    if (seen.covered > 0) seen.contrast /= seen.covered;
    return seen;
  };
  const Seen solid = draw(SLOT_LOCAL, 10);
  EXPECT_GT(solid.covered, VIEW * VIEW / 12);
  EXPECT_LT(solid.depth, 1);

  const Seen half = draw(SLOT_LOCAL, 40);
  EXPECT_EQ(half.covered, solid.covered) << "every part of the ghost is seen";
  EXPECT_LT(half.contrast, 0.75 * solid.contrast) << "the clear colour shows through";
  EXPECT_GT(half.contrast, 0.3 * solid.contrast);

  struct Gone {
    const char* what;
    SlotKind rider;
    float fade_distance;  // ft
  };
  for (const Gone& c : {Gone{"within half the fade distance", SLOT_LOCAL, 60},
                        Gone{"hidden by the replay rules", SLOT_ROBOT, 10}}) {
    SCOPED_TRACE(c.what);
    const Seen gone = draw(c.rider, c.fade_distance);
    EXPECT_EQ(gone.covered, 0);
    EXPECT_EQ(gone.depth, 1);
  }
}

TEST_F(BikeGl, NoBikesLeaveOnlyTheClearColour) {
  const std::vector<uint8_t> rgb = side_view(nullptr);
  for (size_t i = 0; i < rgb.size(); i += 3) ASSERT_TRUE(is_clear(&rgb[i])) << "pixel " << i / 3;
}

}  // namespace
