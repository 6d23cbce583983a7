// The generated tracks read back from the built base archive: through the game's readers where
// they exist, and against the rules of their formats for the other files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "files/vfs.h"
#include "race/timing.h"
#include "render/image.h"
#include "render/texture_rules.h"
#include "tests/support/temp_dir.h"
#include "tools/data/course.h"
#include "tools/data/track_design.h"
#include "track/cameras.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track_list.h"

namespace {

std::vector<std::string>& console_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// What each track is made of, as far as the files show it.
struct TrackCase {
  const char* dir;
  const char* name;  // its display name
  int level;
  int tiles;
  size_t min_billboards, min_statues, min_course_flaggers, min_cameras;
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.dir; }

const TrackCase TRACKS[] = {
    {"rabbithill", "Rabbit Hill", 9, 6, 50, 10, 5, 6},
    {"ironworks", "Ironworks Arena", 9, 6, 200, 10, 5, 6},
    {"longmeadow", "Long Meadow National", 10, 7, 200, 20, 9, 12},
};

// The file system sees a scratch home directory and the programs' directory with zzzz.saf;
// each track's terrain is loaded once for all of its tests.
struct GeneratedTrack : ::testing::TestWithParam<TrackCase> {
  static TempDir* home;
  static Terrain* terrain;
  static std::string loaded;

  static void SetUpTestSuite() {
    home = new TempDir;
    set_search_dirs(*home, SK_TEST_BIN_DIR);
    vfs_file_list();
    console_set_display_hook([](const char* text) { console_lines().push_back(text); });
  }
  static void TearDownTestSuite() {
    console_set_display_hook(nullptr);
    if (terrain) terrain_free(terrain);
    delete terrain;
    terrain = nullptr;
    loaded.clear();
    vfs_shutdown();
    delete home;
  }
  void SetUp() override {
    if (loaded == GetParam().dir) return;
    if (terrain) terrain_free(terrain);
    delete terrain;
    console_lines().clear();
    lighting_read(file("lighting").c_str());
    terrain = new Terrain{};
    loaded = GetParam().dir;
    ASSERT_TRUE(terrain_load(terrain, GetParam().dir, 1));
  }
  // The "@" name of one of the track's files.
  static std::string file(const char* name) { return std::string("@") + GetParam().dir + "/" + name; }
};
TempDir* GeneratedTrack::home;
Terrain* GeneratedTrack::terrain;
std::string GeneratedTrack::loaded;

std::string text_of(const char* name) {
  std::string text;
  VfsFile* f = vfs_open(name, "rb");
  if (!f) return text;
  for (int c; (c = vfs_getc(f)) != EOF;) text += static_cast<char>(c);
  vfs_close(f);
  return text;
}

bool opens(const std::string& name) {
  VfsFile* f = vfs_open(name.c_str(), "rb");
  if (f) vfs_close(f);
  return f != nullptr;
}

bool power_of_two(const MipChain& chain) {
  return chain.width > 0 && (chain.width & (chain.width - 1)) == 0 && (chain.height & (chain.height - 1)) == 0;
}

// A picture, or an animation whose every frame is one.
bool decodes(const std::string& name) {
  MipChain chain;
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".seq") != 0)
    return image_load(name.c_str(), 0, chain, nullptr) && power_of_two(chain);
  const std::string text = text_of(name.c_str());
  TextureSeq seq;
  std::string error;
  if (!texture_seq_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), seq, &error)) return false;
  return std::all_of(seq.images.begin(), seq.images.end(), power_of_two);
}

TEST_P(GeneratedTrack, LoadsThroughTheGameReadersWithoutAComplaint) {
  std::string said;
  for (const std::string& line : console_lines()) said += line;
  EXPECT_EQ(said, "");
  EXPECT_EQ(terrain->level, GetParam().level);
  EXPECT_GE(terrain->level, 7);  // the terrain renderer's clipmap needs at least this
  EXPECT_EQ(terrain->tile_count, GetParam().tiles);
  // An alternative look belongs to its plain tile, which comes before every alternative.
  bool alternatives = false;
  for (int t = 0; t < terrain->tile_count; t++) {
    ASSERT_NE(terrain->tiles[t].texture_name, nullptr) << "tile " << t;
    EXPECT_TRUE(decodes(terrain->tiles[t].texture_name)) << terrain->tiles[t].texture_name;
    const std::string name = terrain->tiles[t].name;
    const size_t alt = name.find("-alt1");
    if (alt == std::string::npos) {
      EXPECT_FALSE(alternatives) << name << " after an alternative look";
      continue;
    }
    alternatives = true;
    int plain = -1;
    for (int p = 0; p < t; p++)
      if (name.compare(0, alt, terrain->tiles[p].name) == 0 && std::string(terrain->tiles[p].name).size() == alt) plain = p;
    ASSERT_GE(plain, 0) << name;
    EXPECT_EQ(terrain->tiles[t].transition, (uint32_t(plain) << 16) | (uint32_t(plain) << 8)) << name;
  }
  ASSERT_NE(lighting.sky_names[SKY_NORTH], nullptr);
  EXPECT_EQ(lighting.flares.size(), 1u);
  cameras_read(terrain, file("cameras").c_str());
  EXPECT_GE(tv_cameras.size(), GetParam().min_cameras);
  EXPECT_EQ(text_of(file("desc").c_str()), std::string(GetParam().name) + "\n");
}

// Each track has its own sky: no two tracks share a sky face.
TEST_P(GeneratedTrack, HasASkyOfItsOwn) {
  const std::string own = lighting.sky_names[SKY_NORTH];
  for (const TrackCase& other : TRACKS) {
    if (other.dir == std::string(GetParam().dir)) continue;
    const std::string text = text_of((std::string("@") + other.dir + "/lighting").c_str());
    EXPECT_EQ(text.find(own + "\n"), std::string::npos) << other.dir << " also has " << own;
  }
}

TEST_P(GeneratedTrack, HeightsLeaveRoomBelowTheRutsAndAboveTheJumps) {
  size_t samples = size_t(terrain->grid_size) * terrain->grid_size;
  float low = 1e9f, high = -1e9f;
  for (size_t k = 0; k < samples; k++) {
    low = std::min(low, terrain->heights[k]);
    high = std::max(high, terrain->heights[k]);
  }
  EXPECT_GE(low - terrain->min_height, 10.0f);
  EXPECT_GE(terrain->max_height - high, 40.0f);
}

TEST_P(GeneratedTrack, TimingGatesFormARaceFromTheGateRoundTheLoop) {
  ASSERT_TRUE(timing_gates_read(file("timing_gates").c_str()));
  ASSERT_TRUE(timing.present);
  ASSERT_EQ(timing.piece_count, 40);
  for (int k = 0; k < timing.piece_count; k++) {
    const StartGatePiece& p = timing.pieces[k];
    EXPECT_NEAR(terrain_height_at(terrain, p.x, p.z), p.y, 0.01f);
    EXPECT_EQ(p.angle, 0.0f);
    EXPECT_EQ(p.shape, "@startgate.shp");
  }
  std::vector<int> first(timing.lap_list, timing.lap_list + timing.first_count);
  std::vector<int> normal(timing.lap_list + timing.first_count, timing.lap_list + timing.first_count + timing.normal_count);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(normal.empty());
  const Checkpoint* cp = timing.checkpoints;
  // Both laps end on the finish line; the first begins on the start straight ahead of the gate.
  EXPECT_EQ(first.back(), normal.back());
  const StartGatePiece& middle = timing.pieces[20];
  EXPECT_LT(cp[first.front()].pz, middle.z);
  EXPECT_LT(std::hypot(cp[first.front()].px - middle.x, cp[first.front()].pz - middle.z), 200.0f);
  // Round the loop every 60 to 120 ft, each checkpoint facing the next and lying on the track.
  std::set<int> seen;
  for (size_t k = 0; k < normal.size(); k++) {
    const Checkpoint& a = cp[normal[k]];
    const Checkpoint& b = cp[normal[(k + 1) % normal.size()]];
    float gap = std::hypot(b.px - a.px, b.pz - a.pz);
    EXPECT_GE(gap, 60.0f) << "after checkpoint " << normal[k];
    EXPECT_LE(gap, 120.0f) << "after checkpoint " << normal[k];
    EXPECT_GT((b.px - a.px) * a.dx + (b.pz - a.pz) * a.dz, 0.0f) << "checkpoint " << normal[k];
    EXPECT_NEAR(std::hypot(a.dx, a.dz), 1.0f, 1e-3f);
    EXPECT_GE(a.radius, 13.0f);  // half the narrowest track and more
    EXPECT_NEAR(terrain_height_at(terrain, a.px, a.pz), a.py, 0.05f);
    EXPECT_TRUE(seen.insert(normal[k]).second) << "checkpoint " << normal[k] << " twice in a lap";
  }
  // The first lap joins the normal lap and follows it to the finish.
  size_t join = 0;
  while (join < first.size() && !seen.count(first[join])) join++;
  EXPECT_LE(join, 3u);
  size_t tail = first.size() - join;
  ASSERT_LE(tail, normal.size());
  EXPECT_TRUE(std::equal(first.begin() + join, first.end(), normal.end() - tail));
}

// Reads records with a pattern until one fails; every byte of the file must be used.
template <typename Record>
std::vector<Record> read_records(const std::string& text, const char* pattern, int fields,
                                 int (*scan)(const char*, const char*, Record*, int*)) {
  std::vector<Record> records;
  const char* p = text.c_str();
  Record r;
  int used = 0;
  while (scan(p, pattern, &r, &used) == fields) {
    records.push_back(r);
    p += used;
  }
  while (*p == ' ' || *p == '\n') p++;
  EXPECT_EQ(*p, '\0') << "unread text: " << std::string(p).substr(0, 80);
  return records;
}

struct Billboard {
  float x, h, z, height, aspect;
  char texture[1024];
};
struct Statue {
  float x, h, z, yaw;
  char model[1024], texture[1024], shape[1024];
};

// The records of a track's object files, as their patterns read them.
std::vector<Billboard> billboards_of(const std::string& name) {
  return read_records<Billboard>(text_of(name.c_str()), " [ %f %f %f ] %f %f %1023s %n", 6,
                                 [](const char* p, const char* f, Billboard* b, int* n) {
                                   return sscanf(p, f, &b->x, &b->h, &b->z, &b->height, &b->aspect, b->texture, n);
                                 });
}
std::vector<Statue> statues_of(const std::string& name) {
  return read_records<Statue>(text_of(name.c_str()), " [ %f %f %f ] %f %1023s %1023s %1023s %n", 7,
                              [](const char* p, const char* f, Statue* s, int* n) {
                                return sscanf(p, f, &s->x, &s->h, &s->z, &s->yaw, s->model, s->texture, s->shape, n);
                              });
}

TEST_P(GeneratedTrack, EveryObjectRecordParsesAndNamesFilesThatExist) {
  auto billboards = billboards_of(file("billboards"));
  auto statues = statues_of(file("statues"));
  EXPECT_GT(billboards.size(), GetParam().min_billboards);
  EXPECT_GT(statues.size(), GetParam().min_statues);
  // The game's readers take every record.
  objects_reset(terrain);
  billboards_read(GetParam().dir);
  statues_read(GetParam().dir);
  EXPECT_EQ(track_objects.billboards.size(), billboards.size());
  EXPECT_EQ(track_objects.statues.size(), statues.size());
  flaggers_read(GetParam().dir, 256);
  EXPECT_GE(track_objects.start_flagger.billboard, 0);
  EXPECT_GE(track_objects.finish_flagger.billboard, 0);
  EXPECT_GE(track_objects.course_flaggers.size(), GetParam().min_course_flaggers);
  // Each jump has its own flagger: none stands where another does.
  const std::vector<CourseFlagger>& flaggers_on_course = track_objects.course_flaggers;
  for (size_t i = 0; i < flaggers_on_course.size(); i++)
    for (size_t j = i + 1; j < flaggers_on_course.size(); j++) {
      const ::Billboard& a = track_objects.billboards[size_t(flaggers_on_course[i].billboard)];
      const ::Billboard& b = track_objects.billboards[size_t(flaggers_on_course[j].billboard)];
      EXPECT_GT(std::hypot(a.x - b.x, a.z - b.z), 20.0f) << "course flaggers " << i << " and " << j;
    }
  std::set<std::string> pictures, files;
  for (const Billboard& b : billboards) {
    EXPECT_TRUE(b.x > 0 && b.x < terrain->extent && b.z > 0 && b.z < terrain->extent);
    pictures.insert(b.texture);
  }
  for (const Statue& s : statues) {
    pictures.insert(s.texture);
    files.insert(s.model);
    files.insert(s.shape);
  }
  // Flaggers: the start and finish flaggers' pictures, then the course flaggers'.
  std::string flaggers = text_of(file("flaggers").c_str());
  for (size_t at = flaggers.find('@'); at != std::string::npos; at = flaggers.find('@', at + 1))
    pictures.insert(flaggers.substr(at, flaggers.find_first_of(" \n", at) - at));
  EXPECT_EQ(pictures.count("@objects/finish3.seq"), 1u);
  for (const std::string& name : pictures) EXPECT_TRUE(decodes(name)) << name;
  for (const std::string& name : files) EXPECT_TRUE(opens(name)) << name;
  EXPECT_TRUE(decodes(file("map.png")));
  for (const char* shape : {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
                            "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp",
                            "@startgate.shp"})
    EXPECT_TRUE(opens(shape)) << shape;
}

// Hay bales stand off the track: none within 8 ft of the edge of any stretch of it, the start
// straight included, where the pack off the gate rides across a bend's outside.
TEST_P(GeneratedTrack, HayBalesStandClearOfEveryStretchOfTrack) {
  const TrackDesign* design = track_design_find(GetParam().dir);
  ASSERT_NE(design, nullptr);
  Course course;
  course_build(&course, design->course);
  int bales = 0;
  for (const Statue& s : statues_of(file("statues"))) {
    if (!strstr(s.model, "haybale")) continue;
    ++bales;
    EXPECT_GE(course_edge_distance(course, s.x, s.z), 8.0f) << "bale at (" << s.x << ", " << s.z << ")";
  }
  EXPECT_GT(bales, 0);
}

// A TV camera sees its stretch of the course: from the checkpoint where it takes over to the
// next one, no tree stands in the wedge from the camera to the rider, which widens to the size
// the camera frames (its autofovsize) at the rider.
TEST_P(GeneratedTrack, TvCamerasSeeTheirStretchPastTheTrees) {
  cameras_read(terrain, file("cameras").c_str());
  ASSERT_TRUE(timing_gates_read(file("timing_gates").c_str()));
  struct Tree {
    float x, z, radius;
  };
  std::vector<Tree> trees;
  for (const Billboard& b : billboards_of(file("billboards")))
    if (strstr(b.texture, "tree")) trees.push_back({b.x, b.z, b.height * b.aspect / 2});
  int sights = 0, blocked = 0;
  std::string first_blocked;
  for (int i = 0; i < timing.first_count + timing.normal_count; i++) {
    const int camera = gate_camera[lap_checkpoint(i)];
    if (camera < 0 || camera >= static_cast<int>(tv_cameras.size())) continue;
    const TvCamera& c = tv_cameras[size_t(camera)];
    const Checkpoint &from = timing.checkpoints[lap_checkpoint(i)], &to = timing.checkpoints[lap_checkpoint(i + 1)];
    for (float u = 0; u <= 1; u += 0.1f) {
      const float tx = from.px + (to.px - from.px) * u, tz = from.pz + (to.pz - from.pz) * u;
      const float lx = tx - c.position[0], lz = tz - c.position[2], length2 = lx * lx + lz * lz;
      ++sights;
      for (const Tree& tree : trees) {
        const float ox = tree.x - c.position[0], oz = tree.z - c.position[2];
        const float along = std::clamp((ox * lx + oz * lz) / length2, 0.0f, 1.0f);
        const float across = std::hypot(ox - lx * along, oz - lz * along);
        if (across >= tree.radius + c.autofovsize * along) continue;
        if (blocked++ == 0)
          first_blocked = "camera " + std::to_string(camera) + " to (" + std::to_string(tx) + ", " + std::to_string(tz) +
                          ") through the tree at (" + std::to_string(tree.x) + ", " + std::to_string(tree.z) + ")";
      }
    }
  }
  EXPECT_GT(sights, 0) << "the cameras take over somewhere";
  EXPECT_EQ(blocked, 0) << "first: " << first_blocked;
}

}  // namespace

namespace {

// A face's colour at texture coordinate (s, t) as linear filtering samples it (level 0, texel
// centres at (i + 0.5) / size, t = 0 the first row).
void sample(const MipChain& face, float s, float t, float out[3]) {
  const float fx = s * face.width - 0.5f, fy = t * face.height - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  for (int c = 0; c < 3; c++) {
    auto at = [&](int x, int y) {
      x = std::clamp(x, 0, face.width - 1), y = std::clamp(y, 0, face.height - 1);
      return float(face.pixels[(size_t(y) * face.width + x) * face.depth + c]);
    };
    out[c] = (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay) + (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
  }
}

}  // namespace

// The sky cube's faces are drawn with texture coordinates from 1/128 to 127/128; along each of
// the eight edges where two faces meet, both show the same colour, so the sky has no seam.
TEST_P(GeneratedTrack, SkyFacesMeetWithoutASeam) {
  MipChain faces[SKY_FACES];
  for (int f = 0; f < SKY_FACES; f++) {
    ASSERT_NE(lighting.sky_names[f], nullptr);
    ASSERT_TRUE(image_load(lighting.sky_names[f], 3, faces[f], nullptr)) << lighting.sky_names[f];
  }
  constexpr float LO = 1 / 128.0f, HI = 127 / 128.0f;
  // Each edge as a point on both faces for a parameter k from LO to HI along it.
  struct Edge {
    const char* what;
    int a, b;
    void (*a_at)(float k, float* s, float* t);
    void (*b_at)(float k, float* s, float* t);
  };
  const Edge edges[] = {
      {"north-east", SKY_NORTH, SKY_EAST, [](float k, float* s, float* t) { *s = HI, *t = k; }, [](float k, float* s, float* t) { *s = LO, *t = k; }},
      {"east-south", SKY_EAST, SKY_SOUTH, [](float k, float* s, float* t) { *s = HI, *t = k; }, [](float k, float* s, float* t) { *s = LO, *t = k; }},
      {"south-west", SKY_SOUTH, SKY_WEST, [](float k, float* s, float* t) { *s = HI, *t = k; }, [](float k, float* s, float* t) { *s = LO, *t = k; }},
      {"west-north", SKY_WEST, SKY_NORTH, [](float k, float* s, float* t) { *s = HI, *t = k; }, [](float k, float* s, float* t) { *s = LO, *t = k; }},
      {"north-up", SKY_NORTH, SKY_UP, [](float k, float* s, float* t) { *s = k, *t = LO; }, [](float k, float* s, float* t) { *s = k, *t = HI; }},
      {"east-up", SKY_EAST, SKY_UP, [](float k, float* s, float* t) { *s = k, *t = LO; }, [](float k, float* s, float* t) { *s = HI, *t = 1 - k; }},
      {"south-up", SKY_SOUTH, SKY_UP, [](float k, float* s, float* t) { *s = k, *t = LO; }, [](float k, float* s, float* t) { *s = 1 - k, *t = LO; }},
      {"west-up", SKY_WEST, SKY_UP, [](float k, float* s, float* t) { *s = k, *t = LO; }, [](float k, float* s, float* t) { *s = LO, *t = k; }},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    float worst = 0;
    for (int i = 0; i <= 64; i++) {
      const float k = LO + (HI - LO) * i / 64;
      float sa, ta, sb, tb, ca[3], cb[3];
      e.a_at(k, &sa, &ta);
      e.b_at(k, &sb, &tb);
      sample(faces[e.a], sa, ta, ca);
      sample(faces[e.b], sb, tb, cb);
      for (int c = 0; c < 3; c++) worst = std::max(worst, std::fabs(ca[c] - cb[c]));
    }
    EXPECT_LE(worst, 3) << "largest colour step across the edge";
  }
}

// The HUD's pictures are drawn unreduced ("!" names): sides that are not powers of two would be
// scaled with a warning on screen at every start.
TEST(GeneratedData, HudPicturesHavePowerOfTwoSides) {
  TempDir home;
  set_search_dirs(home, SK_TEST_BIN_DIR);
  vfs_file_list();
  for (const char* name : {"@tach.png", "@shifter.png", "@pitboard.png"}) {
    MipChain picture;
    ASSERT_TRUE(image_load(name, 4, picture, nullptr)) << name;
    for (int side : {picture.width, picture.height}) {
      EXPECT_GT(side, 0) << name;
      EXPECT_EQ(side & (side - 1), 0) << name << " side " << side;
    }
  }
  vfs_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::ValuesIn(TRACKS),
                         [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.dir); });

// The menus' track chooser lists every generated track by its display name, in name order.
TEST(GeneratedTrackList, ListsEveryTrackByItsDisplayName) {
  TempDir home;
  set_search_dirs(home, SK_TEST_BIN_DIR);
  ASSERT_TRUE(track_list_scan());
  EXPECT_EQ(track_dirs, (std::vector<std::string>{"ironworks", "longmeadow", "rabbithill"}));
  EXPECT_EQ(track_names, (std::vector<std::string>{"Ironworks Arena", "Long Meadow National", "Rabbit Hill"}));
  vfs_shutdown();
}
