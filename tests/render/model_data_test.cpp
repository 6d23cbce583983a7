// The generated models read back from the built data set: every file a bike row names is there,
// every model loads cleanly, and the shapes agree with the physics they are drawn over.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "core/roster.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "physics/bike_info.h"
#include "physics/shape.h"
#include "race/timing.h"
#include "render/font.h"
#include "render/image.h"
#include "render/model.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string>& console_lines() {
  static std::vector<std::string> lines;
  return lines;
}

struct GeneratedModels : ::testing::Test {
  static TempDir* home;
  static void SetUpTestSuite() {
    home = new TempDir;
    set_search_dirs(*home, SK_TEST_BIN_DIR);
    vfs_file_list();  // the index over the base archive
    console_set_display_hook([](const char* text) { console_lines().push_back(text); });
  }
  static void TearDownTestSuite() {
    console_set_display_hook(nullptr);
    models_purge(true);
    vfs_shutdown();
    delete home;
  }
};
TempDir* GeneratedModels::home;

bool exists(const char* name) {
  VfsFile* f = vfs_open(name, "rb");
  if (f) vfs_close(f);
  return f != nullptr;
}

TEST_F(GeneratedModels, EveryModelAndTextureOfEveryBikeRowIsThere) {
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    const BikeInfo& row = bike_info_table[i];
    for (const char* name : row.model_files) EXPECT_TRUE(exists(name)) << row.name << ": " << name;
  }
  for (const char* name : {"@startgate.vm", "@startgate.ppm", "@rider_body-alt1.png", "@rider_head-alt2.png",
                           "@wheels-alt1.png"}) {
    EXPECT_TRUE(exists(name)) << name;
  }
}

// The robots wear their own paints; a name missing from the data would show as a warning and a white bike.
TEST_F(GeneratedModels, EveryRobotsGraphicsAreThere) {
  for (int p = 0; p < ROSTER_SIZE; p++) {
    const RosterEntry& r = robot_roster(p);
    for (const char* name : {r.rider_texture, r.head_texture, r.bike_texture, r.wheels_texture})
      EXPECT_TRUE(exists(name)) << "robot " << r.number << ": " << name;
  }
}

// Beside every bike paint, the wheels, the riders' looks and the hay bale lie a normal map and
// a specular map of the same size: normals of unit length facing out of the surface with relief
// somewhere, and the specular map's exponent in an alpha channel.
TEST_F(GeneratedModels, PaintsWheelsRidersAndTheHayBaleHaveNormalAndSpecMaps) {
  std::vector<std::string> textures = {"@objects/haybale.png"};
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    for (int k : {TEXTURE_BIKE, TEXTURE_WHEELS, TEXTURE_RIDER_BODY, TEXTURE_RIDER_HEAD})
      textures.push_back(bike_info_table[i].model_files[k]);
  }
  for (int p = 0; p < ROSTER_SIZE; p++) {
    const RosterEntry& r = robot_roster(p);
    for (const char* name : {r.rider_texture, r.head_texture, r.bike_texture, r.wheels_texture}) textures.push_back(name);
  }
  std::sort(textures.begin(), textures.end());
  textures.erase(std::unique(textures.begin(), textures.end()), textures.end());
  for (const std::string& texture : textures) {
    SCOPED_TRACE(texture);
    const std::string stem = texture.substr(0, texture.rfind('.'));
    MipChain base, normal, spec;
    ASSERT_TRUE(image_load(texture.c_str(), 0, base, nullptr));
    ASSERT_TRUE(image_load((stem + "_norm.png").c_str(), 0, normal, nullptr));
    ASSERT_TRUE(image_load((stem + "_spec.png").c_str(), 0, spec, nullptr));
    EXPECT_EQ(normal.width, base.width);
    EXPECT_EQ(normal.height, base.height);
    EXPECT_EQ(spec.width, base.width);
    EXPECT_EQ(spec.depth, 4);
    ASSERT_EQ(normal.depth, 3);
    int tilted = 0;
    for (int t = 0; t < normal.width * normal.height; t++) {
      float n[3];
      for (int k = 0; k < 3; k++) n[k] = normal.pixels[size_t(t) * 3 + k] / 127.5f - 1;
      ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 0.03f) << "texel " << t;
      ASSERT_GT(n[2], 0.3f) << "texel " << t;
      tilted += n[2] < 0.95f;
    }
    EXPECT_GT(tilted, 64) << "the relief shows";
  }
}

TEST_F(GeneratedModels, AllLoadWithoutWarningsOrDegenerateTriangles) {
  int models = 0;
  for (const char* const* entry = vfs_file_list(); *entry; ++entry) {
    std::string name = *entry;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".vm") != 0) continue;
    console_lines().clear();
    const Model* m = model_load(("@" + name).c_str());
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(console_lines(), std::vector<std::string>{}) << name;
    for (const Model* part = m; part; part = part->next_part) {
      EXPECT_GT(part->triangle_count, 0) << name;
      for (int v = 0; v < part->vertex_count; v++) {
        const float* n = &part->normals[3 * v];
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f) << name << " vertex " << v;
        for (int k = 0; k < 2; k++) ASSERT_TRUE(part->texcoords[2 * v + k] >= 0 && part->texcoords[2 * v + k] <= 1) << name;
      }
    }
    ++models;
  }
  EXPECT_GT(models, 6 * 20);  // every base's six models and the shared ones
}

// Every paint (the makes' and the robots' team paints) names its plate colours, and their
// digits stand out from the board (luminance apart by at least half the range, readable from
// afar).
TEST_F(GeneratedModels, EveryPaintNamesReadablePlateColours) {
  std::vector<const char*> paints;
  for (int i = 0; i < BIKE_INFO_COUNT; i++) paints.push_back(bike_info_table[i].model_files[TEXTURE_BIKE]);
  // The robots' team paints too: one swaps the board's colour for the accent's.
  for (int p = 0; p < ROSTER_SIZE; p++) paints.push_back(robot_roster(p).bike_texture);
  for (const char* name : paints) {
    MipChain chain;
    std::string info;
    ASSERT_TRUE(image_load(name, 0, chain, &info)) << name;
    EXPECT_NE(info.find("[numberbackground:"), std::string::npos) << name;
    EXPECT_NE(info.find("[numberforeground:"), std::string::npos) << name;
    uint8_t bg[3], fg[3];
    plate_colours(info.c_str(), bg, fg);
    auto luminance = [](const uint8_t* c) { return (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) / 255; };
    EXPECT_GT(std::fabs(luminance(bg) - luminance(fg)), 0.5f) << name;
  }
}

// The drawn tyres reach as far from the axle as the physics' rolling radius, so wheels sit on
// the ground where they touch it; far away a coarse wheel stands in.
TEST_F(GeneratedModels, TyresMatchTheRollingRadius) {
  const BikeInfo& row = bike_info_table[0];
  const struct {
    const char* name;
    const WheelInfo& wheel;
  } wheels[] = {{"@front_wheel.vm", row.front_wheel}, {"@rear_wheel.vm", row.rear_wheel}};
  for (const auto& w : wheels) {
    const Model* m = model_load(w.name);
    ASSERT_NE(m, nullptr);
    float reach = 0;
    for (const Model* part = m; part; part = part->next_part) {
      for (int v = 0; v < part->vertex_count; v++) {
        const float* p = &part->positions[3 * v];
        reach = std::max(reach, std::hypot(p[1], p[2]));
      }
    }
    EXPECT_NEAR(reach, w.wheel.ring_radius + w.wheel.tread_radius, 0.01f) << w.name;
    // Seen from afar they are drawn from coarser variants.
    ASSERT_NE(m->next_lod, nullptr) << w.name;
    EXPECT_EQ(m->next_lod->lod_distance, 32) << w.name;
    EXPECT_LT(m->next_lod->triangle_count, m->triangle_count * 2 / 3) << w.name;
  }
}

// The model detail setting picks each part's level of detail by distance: at 100 the full
// models however far; at 50 (the default) an "_lod"n variant from 2^n ft; at 0 coarse ones even
// close by (a bias of 50 ft puts the 32 ft level in use from the start).
TEST_F(GeneratedModels, ModelDetailChoosesTheLevelOfDetail) {
  const BikeInfo& row = bike_info_table[0];
  struct Case {
    double detail;
    const char* model;
    float distance;      // ft from the camera
    float lod_distance;  // of the level drawn, 0 for the full model
  };
  const char* frame = row.model_files[MODEL_FRAME];
  const Case cases[] = {
      {100, "@rider_body.vm", 5, 0},     {100, "@rider_body.vm", 2000, 0}, {100, "@front_wheel.vm", 2000, 0},
      {100, frame, 2000, 0},             {50, "@rider_body.vm", 31, 0},    {50, "@rider_body.vm", 33, 32},
      {50, "@rider_body.vm", 200, 128},  {50, "@rider_head.vm", 100, 32},  {50, "@front_wheel.vm", 40, 32},
      {50, "@rear_wheel.vm", 70, 64},    {50, frame, 130, 128},            {0, "@front_wheel.vm", 1, 32},
      {0, "@front_wheel.vm", 2, 64},     {0, "@rider_body.vm", 9, 32},     {0, "@rider_body.vm", 10, 128},
      {0, frame, 10, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "detail " << c.detail << ", " << c.model << " at " << c.distance << " ft");
    settings.model_detail.value = c.detail;
    render_params_derive();
    const Model* base = model_load(c.model);
    ASSERT_NE(base, nullptr);
    const float camera[3] = {0, 0, 0}, at[3] = {0, 0, -c.distance};
    const Model* drawn = model_select_lod(base, at, camera, float(render_params.lod_scale), float(render_params.lod_bias));
    EXPECT_EQ(drawn->lod_distance, c.lod_distance);
    if (c.lod_distance > 0) {
      EXPECT_LT(drawn->triangle_count, base->triangle_count);
    }
  }
  settings_reset();
  render_params_derive();
}

// A bike with its rider at full detail stays within 3,500 triangles drawn, so twenty of them fit
// the frame on a machine without a graphics card; far away its coarsest levels take under half.
TEST_F(GeneratedModels, BikeAndRiderKeepWithinTheTriangleBudget) {
  auto drawn_triangles = [](const Model* m) {
    int n = 0;
    for (; m; m = m->next_part) n += m->shininess == -1 ? 0 : m->triangle_count;
    return n;
  };
  auto coarsest = [](const Model* m) {
    while (m->next_lod) m = m->next_lod;
    return m;
  };
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    const BikeInfo& row = bike_info_table[i];
    int full = 0, far = 0;
    for (int f : {MODEL_FRAME, MODEL_STEERING, MODEL_FORK_LOWER, MODEL_SWINGARM, MODEL_FRONT_WHEEL, MODEL_REAR_WHEEL,
                  MODEL_RIDER_HEAD, MODEL_RIDER_BODY, MODEL_SIDE_PLATES, MODEL_FRONT_PLATE, MODEL_RIDER_PLATE}) {
      const Model* m = model_load(row.model_files[f]);
      ASSERT_NE(m, nullptr) << row.model_files[f];
      full += drawn_triangles(m);
      far += drawn_triangles(coarsest(m));
    }
    EXPECT_LE(full, 3500) << row.name;
    EXPECT_LT(far, full / 2) << row.name;
  }
}

// The start gate piece as the track poses it: up, it stands as a thin upright barrier whose
// rider side is where the collision shape's outermost sphere stops a wheel; fallen, it lies
// flush with the pad, below the bumps its shape leaves there.
TEST_F(GeneratedModels, StartGateStandsUpBeforeTheStartAndLiesFlushWhenDown) {
  const Model* m = model_load("@startgate.vm");
  ASSERT_NE(m, nullptr);
  Shape* shape = shape_load("@startgate.shp");
  ASSERT_NE(shape, nullptr);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Extent {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  };
  auto posed = [&](float angle) {
    float r[9];
    start_gate_orientation(identity, angle, r);
    Extent e;
    for (const Model* part = m; part; part = part->next_part) {
      for (int v = 0; v < part->vertex_count; v++) {
        const float* p = &part->positions[3 * v];
        for (int i = 0; i < 3; i++) {
          const float w = r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2];
          e.lo[i] = std::min(e.lo[i], w), e.hi[i] = std::max(e.hi[i], w);
        }
      }
    }
    return e;
  };
  const Extent up = posed(1), down = posed(0);
  EXPECT_GT(up.hi[1], 1.2f) << "stands at least 1.2 ft tall";
  EXPECT_LT(down.hi[1], 0.25f) << "lies flush with the pad";
  float r[9];
  start_gate_orientation(identity, 1, r);
  float reach = -1e9f;  // how far towards the riders the standing shape reaches
  for (int i = 0; i < shape->sphere_count; i++) {
    const float* c = shape->spheres[i].centre;
    reach = std::max(reach, r[6] * c[0] + r[7] * c[1] + r[8] * c[2] + shape->spheres[i].radius);
  }
  EXPECT_NEAR(up.hi[2], reach, 0.35f) << "the drawn barrier is where the shape stops a wheel";
  // Standing, the upper part of the model is a thin plate, not a slope.
  float lo_z = 1e9f, hi_z = -1e9f;
  for (const Model* part = m; part; part = part->next_part) {
    for (int v = 0; v < part->vertex_count; v++) {
      const float* p = &part->positions[3 * v];
      if (r[3] * p[0] + r[4] * p[1] + r[5] * p[2] < 0.5f) continue;
      const float z = r[6] * p[0] + r[7] * p[1] + r[8] * p[2];
      lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
    }
  }
  EXPECT_LT(hi_z - lo_z, 0.3f) << "upright above half a foot";
  shape_free(shape);
}

// The skinned body bends at the joints: beyond an elbow or a knee only the forearm or shin
// moves a vertex, and turning one forearm moves no vertex of the other side or the legs.
TEST_F(GeneratedModels, RiderBodyWeightsFollowTheLimbs) {
  const BikeInfo& row = bike_info_table[0];
  const float (*centre)[3] = row.rider_bone_centres;
  for (const char* name : {"@rider_body.vm", "@rider_body_fp.vm"}) {
    Model* m = model_load(name);
    ASSERT_NE(m, nullptr);
    for (Model* part = m; part; part = part->next_part) {
      ASSERT_EQ(part->bone_count, 9) << name;
      for (int v = 0; v < part->vertex_count; v++) {
        const float* p = &part->bind_positions[3 * v];
        const float* w = &part->bone_weights[4 * v];
        const int32_t* b = &part->bone_indices[4 * v];
        for (int k = 0; k < 4; k++) {
          if (w[k] <= 0) continue;
          if (std::fabs(p[0]) > std::fabs(centre[0][0]) + 0.1f) {
            EXPECT_LT(b[k], 2) << name << " hand side " << v;
          }
          if (p[1] < centre[4][1] - 0.1f) {
            EXPECT_TRUE(b[k] == 4 || b[k] == 5) << name << " below the knee " << v;
          }
          if (b[k] == 0 || b[k] == 2) {
            EXPECT_LT(p[0], 0) << name << " left arm bone on the right " << v;
          }
        }
      }
      // Turn the left forearm a quarter about z at its elbow: only left-side vertices move.
      ModelBone bones[9];
      for (int k = 0; k < 9; k++) {
        bones[k] = {{centre[k][0], centre[k][1], centre[k][2]}, {centre[k][0], centre[k][1], centre[k][2]},
                    {1, 0, 0, 0, 1, 0, 0, 0, 1}};
      }
      const float turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
      std::copy(turned, turned + 9, bones[0].rotation);
      ASSERT_TRUE(model_skin(part, bones, 9));
      for (int v = 0; v < part->vertex_count; v++) {
        const float* bind = &part->bind_positions[3 * v];
        const float* now = &part->positions[3 * v];
        const float moved = std::hypot(now[0] - bind[0], now[1] - bind[1], now[2] - bind[2]);
        if (bind[0] > -0.2f) {
          EXPECT_LT(moved, 1e-4f) << name << " vertex " << v;
        }
      }
    }
  }
}

}  // namespace
