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
#include "render/bike_rig.h"
#include "render/camera.h"
#include "render/frame_view.h"
#include "render/gl_ext.h"
#include "render/image.h"
#include "render/model.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/sky.h"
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
  static inline bool programs_built = false;
  static void SetUpTestSuite() {
    open_scene("bike test", VIEW, VIEW, SK_TEST_BIN_DIR);
    programs_built = window && shaders_build();
  }
  static void TearDownTestSuite() {
    shaders_delete();
    close_scene();
  }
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
    use_programs(false);
  }

  // Turns the programs on (as the shader presets do) or off for what is built and drawn next.
  static void use_programs(bool on) {
    programs_in_use = on && programs_built;
    statue_set_use_shaders(programs_in_use);
    shader_use(SHADER_FIXED);
  }

  // Which pixels of a frame read back are not black.
  static std::vector<bool> coverage(const std::vector<uint8_t>& rgb) {
    std::vector<bool> mask(rgb.size() / 3);
    for (size_t i = 0; i < mask.size(); i++) mask[i] = rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2] > 0;
    return mask;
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
  // With the programs the normal and specular maps are looked up too.
  for (bool programs : {false, true}) {
    use_programs(programs);
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
      posted.clear();
      Bike* bike = bike_create(bike_info_table[i].name, 0, "1", nullptr, nullptr, nullptr, nullptr);
      bike_destroy(bike);
      for (const std::string& line : posted) ADD_FAILURE() << bike_info_table[i].name << ": " << line;
    }
  }
  use_programs(false);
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
// object; the sheet is written to the build's test folder as model_sheet.png to be looked at,
// drawn through the shader programs (normal and specular maps) where the driver has them.
TEST_F(BikeGl, ModelSheetShowsEveryBaseTheGateAndTheStatues) {
  use_programs(true);
  constexpr int COLUMNS = 8;
  struct Cell {
    std::string what;
    std::vector<uint8_t> rgb;  // top row first
  };
  std::vector<Cell> cells;
  auto bike_cell = [&](const char* model, float lod_scale, const std::string& what, float reach = 1) {
    Bike* bike = bike_create(model, 0, "27", nullptr, nullptr, nullptr, nullptr);
    Bike* bikes[1] = {bike};
    scene_set_bikes(bikes, 1);
    const float saved_scale = model_lod_scale;
    model_lod_scale = lod_scale;
    // From ahead and to the right, 8 ft from the frame body, a little above the rider's seat.
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float target[3] = {float(p[0]), float(p[1]) + 1, float(p[2])};
    const float eye[3] = {target[0] + 5.2f * reach, target[1] + 2.2f * reach, target[2] - 5.2f * reach};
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
  // Close up, with the maps and (where the programs run) without them, to compare.
  bike_cell(bike_info_table[0].name, 0, "close up", 0.4f);
  if (programs_built) {
    use_programs(false);
    bike_cell(bike_info_table[0].name, 0, "close up, fixed function", 0.4f);
    use_programs(true);
  }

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
  for (bool programs : {false, true}) {
    SCOPED_TRACE(programs ? "shader programs" : "fixed function");
    if (programs && !programs_built) GTEST_SKIP() << "no shader programs on this driver";
    use_programs(programs);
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
}

// The rider of a bike in its model pose (arms bent to the bars, legs to the pegs), drawn through
// the "lit" program twice: posed on the CPU and drawn with no bones, and posed by the program
// from the bind pose with the bones given to it. Both cover the same pixels; the bind pose
// drawn by the program without bones does not, so a program that lost its bones fails here.
TEST_F(BikeGl, CpuAndGpuSkinnedRidersCoverTheSamePixels) {
  if (!programs_built) GTEST_SKIP() << "no shader programs on this driver";
  Bike* bike = bike_create(bike_info_table[0].name, 0, "5", nullptr, nullptr, nullptr, nullptr);
  BodyPose poses[BODY_COUNT];
  bike_draw_poses(bike, poses);
  ModelBone bones[RIDER_BONES];
  rider_bones(bike, poses, bones);
  Model* rider = model_load(bike->info.model_files[MODEL_RIDER_BODY]);
  ASSERT_NE(rider, nullptr);
  ASSERT_EQ(rider->bone_count, RIDER_BONES);

  // From the rider's right, a little ahead, framing the body and the bent limbs.
  const Vec3d at = poses[BODY_RIDER].pos;
  const float target[3] = {float(at.x), float(at.y) - 0.8f, float(at.z)};
  const float eye[3] = {target[0] + 4.2f, target[1] + 0.6f, target[2] - 1.6f};
  float rot[9];
  look_at(eye, target, rot);
  struct Draw {
    const char* what;
    bool on_gpu;
    const ModelBone* bones;
    Model* model;
    bool vertex_arrays;
  };
  const auto draw = [&](const Draw& d) {
    SCOPED_TRACE(d.what);
    use_programs(d.on_gpu);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double near = 0.5, half = near * std::tan(30 * M_PI / 180);
    glFrustum(-half, half, -half, half, near, 100);
    glMatrixMode(GL_MODELVIEW);
    const GLfloat view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0, rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    lights_set();
    glFogf(GL_FOG_DENSITY, 0);
    model_lit_pass_begin(1);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture_load(bike->info.model_files[TEXTURE_RIDER_BODY])));
    shader_use(SHADER_LIT);
    // The CPU case draws its posed arrays with the program's bones off.
    if (!d.on_gpu) shader_set_bones(0, nullptr, nullptr, nullptr);
    model_vertex_arrays = d.vertex_arrays;
    model_draw(d.model, d.bones, RIDER_BONES);
    model_vertex_arrays = true;
    model_lit_pass_end();
    shader_use(SHADER_FIXED);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return coverage(read_frame());
  };
  // Immediate mode ("--novertexarrays") compiles its own copy of the model.
  Model* immediate = model_read(bike->info.model_files[MODEL_RIDER_BODY]);
  ASSERT_NE(immediate, nullptr);
  const std::vector<bool> cpu = draw({"posed on the CPU", false, bones, rider, true});
  const std::vector<bool> gpu = draw({"posed by the program", true, bones, rider, true});
  const std::vector<bool> gpu_immediate = draw({"posed by the program, immediate mode", true, bones, immediate, false});
  const std::vector<bool> unposed = draw({"bind pose through the program", true, nullptr, rider, true});
  model_free(immediate);
  // Agreement over the pixels either covers, so the empty background cannot carry it.
  const auto agreement = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    int either = 0, same = 0;
    for (size_t i = 0; i < a.size(); i++) {
      either += a[i] || b[i];
      same += a[i] && b[i];
    }
    return either ? double(same) / either : 0.0;
  };
  const int covered = int(std::count(cpu.begin(), cpu.end(), true));
  EXPECT_GT(covered, VIEW * VIEW / 10) << "the rider fills a good part of the frame";
  EXPECT_GE(agreement(cpu, gpu), 0.98);
  EXPECT_GE(agreement(cpu, gpu_immediate), 0.98);
  EXPECT_LT(agreement(cpu, unposed), 0.9) << "the pose shows in the coverage";
  bike_destroy(bike);
}

// A square facing the camera, lit from the left, through the normal-mapped programs with maps of
// one texel. A normal map's red above the middle turns the normal away from the texture's u
// direction, here towards the light (the generator's maps rely on this); a specular map adds its
// sheen; a part whose bone count the bone set does not match is drawn in its bind pose.
TEST_F(BikeGl, NormalAndSpecMapsTurnTheLight) {
  if (!programs_built) GTEST_SKIP() << "no shader programs on this driver";
  // Skinned to the second of two bones.
  const std::string text =
      "VM2 2 rig\n"
      "8 1 1 1 1 4 2\n"
      "-1 -1 0 0 0 1 0 0 0 1\n1 -1 0 0 0 1 1 0 0 1\n1 1 0 0 0 1 1 1 0 1\n-1 1 0 0 0 1 0 1 0 1\n0 1 2\n0 2 3\n";
  Model* square = model_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "square");
  ASSERT_NE(square, nullptr);
  const auto texel = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    const uint8_t rgba[4] = {r, g, b, a};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return int(id);
  };
  const int white = texel(255, 255, 255, 255), flat = texel(128, 128, 255, 255);
  const int towards_u = texel(40, 128, 200, 255), away_from_u = texel(216, 128, 200, 255);
  const int sheen = texel(255, 255, 255, 255 * 4 / 128), dull = texel(0, 0, 0, 255 * 4 / 128);
  struct Case {
    const char* what;
    int normal, spec;
  };
  const Case cases[] = {{"no maps", 0, 0},          {"flat normals", flat, 0},    {"tilted from the light", towards_u, 0},
                        {"tilted to the light", away_from_u, 0}, {"flat with sheen", flat, sheen}, {"flat, dull", flat, dull}};
  double brightness[std::size(cases)];
  use_programs(true);
  for (size_t k = 0; k < std::size(cases); k++) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Light from the left and the front, in eye space.
    const GLfloat light[4] = {-0.8f, 0, 0.6f, 0}, grey[4] = {0.1f, 0.1f, 0.1f, 1}, sun[4] = {0.8f, 0.8f, 0.8f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey);
    glFogf(GL_FOG_DENSITY, 0);
    glTranslatef(0, 0, -3);
    model_lit_pass_begin(1);
    texture_bind_unit(2, c.normal && c.spec ? c.spec : 0);
    texture_bind_unit(1, c.normal);
    shader_use(c.normal && c.spec ? SHADER_NORM_SPEC_LIT : c.normal ? SHADER_NORM_LIT : SHADER_LIT);
    glBindTexture(GL_TEXTURE_2D, GLuint(white));
    // A bone set of another size leaves the square in its bind pose: its bone 1 is not given.
    ModelBone away = {{0, 0, 0}, {50, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    model_draw(square, &away, 1);
    model_lit_pass_end();
    texture_bind_unit(2, 0);
    texture_bind_unit(1, 0);
    shader_use(SHADER_FIXED);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> rgb = read_frame();
    const uint8_t* middle = &rgb[(size_t(VIEW / 2) * VIEW + VIEW / 2) * 3];
    brightness[k] = middle[0] + middle[1] + middle[2];
    EXPECT_GT(brightness[k], 30) << "the square is drawn and lit";
  }
  EXPECT_NEAR(brightness[1], brightness[0], 12) << "a flat normal map changes nothing";
  EXPECT_LT(brightness[2], brightness[1] - 40);
  EXPECT_GT(brightness[3], brightness[1] + 40);
  EXPECT_GT(brightness[4], brightness[5] + 40) << "the sheen of the spec map";
  for (int id : {white, flat, towards_u, away_from_u, sheen, dull}) {
    const GLuint name = GLuint(id);
    glDeleteTextures(1, &name);
  }
  model_free(square);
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
  struct Seen : ClearCoverage {
    float depth = 0;  // at the frame's centre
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
    static_cast<ClearCoverage&>(seen) = clear_coverage(read_frame());
    glReadPixels(VIEW / 2, VIEW / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &seen.depth);
    scene_options = SceneOptions{};
    scene_set_bikes(nullptr, 0);
    bike_destroy(rider);
    bike_destroy(ghost);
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
