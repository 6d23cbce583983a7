// Bikes against track statues: a touch stamps the start gate piece with the tick, a replayed
// bike's touch pushes nothing, and a statue listed in several object cells is tested once.
#include "physics/object_contact.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>

#include "physics/bike_collision.h"
#include "physics/shape.h"
#include "tests/physics/one_bike_test.h"
#include "track/objects.h"

namespace {

constexpr int32_t TICK = 77;

// A flat 64 ft field with the bike put down in its middle, facing -z. The one statue is a
// 0.5 ft sphere sunk 0.25 ft into the top of the front tyre, straight above the axle (moved
// aside by `aside` ft along x); it is the only start gate piece.
struct ObjectContactTest : FieldTest {
  TrackObjects objects{};
  Shape* shape = nullptr;
  GatePiece piece{};
  ContactRecord records[64];
  ContactLog log{records, 64, 0};

  void SetUp() override {
    make_field(4, 2);
    bike_put_down(bike, &terrain, 32, 32, 0);
    physics_contact_log = &log;
    const ShapeSphere sphere = {{0, 0, 0}, 0.5f, 0.6f, {}};
    shape = shape_make(&sphere, 1);
    objects.statues.resize(1);
    piece.statue = 0;
    piece.last_contact = -1;
  }
  void TearDown() override {
    physics_contact_log = nullptr;
    dJointGroupEmpty(contact_group);
    shape_free(shape);
    FieldTest::TearDown();
  }
  void place_statue(float aside) {
    Statue& statue = objects.statues[0];
    statue.shape = shape;
    const dReal* axle = dBodyGetPosition(bike->front.body);
    statue.x = float(axle[0]) + aside;
    statue.y = float(axle[1]) + bike->front.ring_radius + bike->front.tread_radius + 0.25f;
    statue.z = float(axle[2]);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, statue.orientation);
  }
  void list_statue_in(int row, int col) { objects.statue_buckets[row][col].assign(1, 0); }
  void list_statue_everywhere() {
    for (auto& row : objects.statue_buckets) {
      for (auto& cell : row) cell.assign(1, 0);
    }
  }
  ObjectScene scene() { return {&objects, &terrain, &piece, 1, TICK}; }
  // Contact joints made since the last call.
  int contact_joints() {
    const int n = log.count;
    log.count = 0;
    dJointGroupEmpty(contact_group);
    return n;
  }
};

TEST_F(ObjectContactTest, ATouchStampsTheGatePieceAndOnlyARiddenBikeIsPushed) {
  struct Case {
    const char* name;
    bool replayed;  // bike_gate_touch instead of bike_object_contacts
    float aside;    // ft
    bool touched;
    bool pushed;
  };
  const Case cases[] = {
      {"ridden, touching", false, 0, true, true},
      {"replayed, touching", true, 0, true, false},
      {"ridden, 3 ft aside", false, 3, false, false},
      {"replayed, 3 ft aside", true, 3, false, false},
  };
  list_statue_everywhere();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place_statue(c.aside);
    piece.last_contact = -1;
    if (c.replayed)
      bike_gate_touch(bike, bike_reach(bike), scene());
    else
      bike_object_contacts(bike, bike_reach(bike), scene());
    EXPECT_EQ(piece.last_contact, c.touched ? TICK : -1);
    EXPECT_EQ(contact_joints() > 0, c.pushed);
  }
}

// The frame's search covers several object cells: a statue listed in all of them makes the
// contacts of a single test, not one set per cell.
TEST_F(ObjectContactTest, AStatueInSeveralCellsIsTestedOnce) {
  place_statue(0);
  int single = 0, cells_reached = 0;
  for (int row = 0; row < OBJECT_BUCKETS; row++) {
    for (int col = 0; col < OBJECT_BUCKETS; col++) {
      for (auto& r : objects.statue_buckets) {
        for (auto& cell : r) cell.clear();
      }
      list_statue_in(row, col);
      bike_object_contacts(bike, bike_reach(bike), scene());
      const int joints = contact_joints();
      if (joints == 0) continue;
      cells_reached++;
      if (single == 0) single = joints;
      EXPECT_EQ(joints, single) << row << " " << col;
    }
  }
  ASSERT_GT(cells_reached, 1);  // the case needs a statue seen from several cells
  list_statue_everywhere();
  bike_object_contacts(bike, bike_reach(bike), scene());
  EXPECT_EQ(contact_joints(), single);
}

}  // namespace
