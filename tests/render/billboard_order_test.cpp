// The frame's billboard order without GL: depth keys and the radix sort against a plain stable
// sort, what is left out of the list, farthest first, and the regrouping by texture with its
// overlap test.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/billboard_order.h"
#include "render/depth_sort.h"
#include "track/objects.h"

namespace {

constexpr float LOOK_FORWARD[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // looking along -z
constexpr float LOOK_UP[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};  // back axis straight down

TEST(DepthSort, MatchesAStableSortOfTheKeysAsUnsignedNumbers) {
  std::mt19937 random(7);
  for (int count : {0, 1, 2, 300, 5000}) {
    SCOPED_TRACE(count);
    const size_t n = size_t(count);
    std::vector<int32_t> keys(n), indices(n), sk(n), si(n);
    for (int i = 0; i < count; i++) {
      // Few distinct keys, so equal keys are common, and some negative ones.
      keys[size_t(i)] = int32_t(random() % 64) * 0x01010101 - (random() % 8 == 0 ? 0x40000000 : 0);
      indices[size_t(i)] = i;
    }
    std::vector<int32_t> expected = indices;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int32_t a, int32_t b) { return uint32_t(keys[size_t(a)]) < uint32_t(keys[size_t(b)]); });
    depth_sort(keys.data(), indices.data(), sk.data(), si.data(), count);
    EXPECT_EQ(indices, expected);
    for (int i = 1; i < count; i++) ASSERT_LE(uint32_t(keys[size_t(i - 1)]), uint32_t(keys[size_t(i)]));
  }
}

TEST(DepthSort, KeysStepEveryMillifootAndSetNonNumbersBehindEveryCamera) {
  const float back[3] = {0, 0, 1};
  struct Case {
    float z, lift;
    int32_t key;
  } cases[] = {
      {0, 0, 16777216}, {1, 0, 16777216 + 1024}, {-1, 0, 16777216 - 1024}, {-0.0005f, 0, 16777215},
      {0, -2, 16777216 - 2048}, {1e30f, 0, INT32_MAX}, {-1e30f, 0, INT32_MIN}, {NAN, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    const float p[3] = {5, 7, c.z};
    EXPECT_EQ(depth_key(back, p, c.lift), c.key) << c.z << " " << c.lift;
  }
}

Billboard board(float x, float z, int texture, float aspect = 1) {
  Billboard b{};
  b.x = x;
  b.z = z;
  b.height = 2;
  b.aspect = aspect;
  b.texture = texture;
  b.r = b.g = b.b = b.a = 255;
  return b;
}

BillboardCamera camera(const float rot[9], int window) {
  BillboardCamera c{};
  std::copy(rot, rot + 9, c.rot);
  c.window = window;
  c.lifted_first = -1;
  return c;
}

std::vector<int32_t> listed(const BillboardList& list) {
  std::vector<int32_t> out;
  for (int k = 0; k < list.count; k++) out.push_back(list.entries[k].billboard);
  return out;
}

// The camera at the origin looking along -z.
TEST(BillboardOrder, ListsWhatIsInFrontFarthestFirst) {
  auto list = std::make_unique<BillboardList>();
  struct Case {
    const char* what;
    Billboard b;
    bool listed;
  } cases[] = {
      {"ahead", board(0, -10, 1), true},
      {"in the camera plane", board(3, 0, 1), false},
      {"a thousandth of a foot ahead", board(3, -0.001f, 1), true},
      {"behind", board(0, 5, 1), false},
      {"without texture", board(0, -10, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Billboard b = c.b;
    EXPECT_EQ(billboards_order(&b, 1, camera(LOOK_FORWARD, 8), *list), c.listed ? 1 : 0);
  }
  Billboard clear = board(0, -10, 1);
  clear.a = 0;
  EXPECT_EQ(billboards_order(&clear, 1, camera(LOOK_FORWARD, 8), *list), 0) << "alpha 0";

  Billboard row[4] = {board(0, -5, 1), board(0, -40, 2), board(0, -20, 3), board(0, -5, 4)};
  ASSERT_EQ(billboards_order(row, 4, camera(LOOK_FORWARD, 1), *list), 4);
  EXPECT_EQ(listed(*list), (std::vector<int32_t>{1, 2, 0, 3})) << "equal depths keep their table order";
  EXPECT_LT(row[1].sort_key, row[2].sort_key);
  EXPECT_FLOAT_EQ(list->right[0], 1);
  EXPECT_FLOAT_EQ(list->right[2], 0);
  // Looking straight up there is no horizontal right vector: nothing is drawn, keys are still made.
  Billboard above = board(0, 0, 1);
  above.y = 10;
  EXPECT_EQ(billboards_order(&above, 1, camera(LOOK_UP, 8), *list), 0);
  EXPECT_EQ(above.sort_key, 16777216 - 10240) << "10 ft in front";
}

// A roost particle is keyed as if it stood its size nearer the camera.
TEST(BillboardOrder, RoostParticlesAreKeyedTheirSizeNearer) {
  auto list = std::make_unique<BillboardList>();
  Billboard row[2] = {board(0, -9, 5, 1), board(0, -10, 6, 1)};
  BillboardCamera c = camera(LOOK_FORWARD, 1);
  ASSERT_EQ(billboards_order(row, 2, c, *list), 2);
  EXPECT_EQ(listed(*list), (std::vector<int32_t>{1, 0}));
  c.lifted_first = 1;
  c.lifted_count = 1;
  ASSERT_EQ(billboards_order(row, 2, c, *list), 2);
  EXPECT_EQ(listed(*list), (std::vector<int32_t>{0, 1})) << "the particle 10 ft off is keyed 8 ft off";
}

// Four billboards straight ahead, textures A B C A from far to near, each 1 ft wide.
TEST(BillboardOrder, RegroupsByTextureWhereNothingBetweenStandsInTheWay) {
  auto list = std::make_unique<BillboardList>();
  struct Case {
    const char* what;
    int window;
    float middle_x;  // where the two middle billboards stand across the view
    std::vector<int32_t> order;
  } cases[] = {
      {"window 1: plain order", 1, 20, {0, 1, 2, 3}},
      {"window 0: plain order", 0, 20, {0, 1, 2, 3}},
      {"the middle ones off to the side", 8, 20, {0, 3, 1, 2}},
      {"the middle ones in the way", 8, 0, {0, 1, 2, 3}},
      {"window 3 does not reach", 3, 20, {0, 1, 2, 3}},
      {"window 4 reaches", 4, 20, {0, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Billboard row[4] = {board(0, -40, 1, 0.5f), board(c.middle_x, -30, 2, 0.5f), board(-c.middle_x, -20, 3, 0.5f),
                        board(0, -10, 1, 0.5f)};
    ASSERT_EQ(billboards_order(row, 4, camera(LOOK_FORWARD, c.window), *list), 4);
    EXPECT_EQ(listed(*list), c.order);
  }
  // One of the two in the way is enough to keep the order.
  Billboard row[4] = {board(0, -40, 1, 0.5f), board(20, -30, 2, 0.5f), board(0.3f, -20, 3, 0.5f),
                      board(0, -10, 1, 0.5f)};
  ASSERT_EQ(billboards_order(row, 4, camera(LOOK_FORWARD, 8), *list), 4);
  EXPECT_EQ(listed(*list), (std::vector<int32_t>{0, 1, 2, 3}));
}

// Overlap is about directions from the camera, not distances: a near small billboard hides a
// far wide one that it covers in angle, and two side by side do not overlap.
TEST(BillboardOrder, FeetOverlapAsSeenFromTheCamera) {
  auto entry = [](float x, float z, float half) {
    return BillboardEntry{0, 1, {x - half, z}, {x + half, z}};
  };
  struct Case {
    const char* what;
    BillboardEntry h, i;
    bool overlap;
  } cases[] = {
      {"one behind the other", entry(0, -20, 1), entry(0, -10, 1), true},
      {"near and narrow in front of far and wide", entry(0, -100, 10), entry(1, -10, 0.2f), true},
      {"side by side", entry(-2, -10, 0.9f), entry(0, -10, 0.9f), false},
      {"in the same direction, far apart", entry(0, -100, 1), entry(10, -10, 0.5f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(billboard_feet_overlap(c.h, c.i), c.overlap);
    EXPECT_EQ(billboard_feet_overlap(c.i, c.h), c.overlap);
  }
}

}  // namespace
