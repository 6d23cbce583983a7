// A terrain file's header and heights as the track loader reads them, then one bike ridden
// over the field for 300 steps at full throttle, so values that parse but make no sense (a
// spacing, a height range) reach the contact search and the physics.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/tick.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/ground_contact.h"
#include "physics/steering.h"
#include "physics/world.h"
#include "tools/fuzz/fuzz_track_support.h"
#include "track/terrain.h"

namespace {

// Fields above this level only take longer to allocate; the reader's own range check covers
// their headers.
constexpr int LEVEL_MAX = 4;
constexpr int STEPS = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vfs_set_search_dirs(nullptr, 0);  // no terrain.png to find: a header without ':' is flat
    physics_world_create();
    return true;
  }();
  (void)ready;
  char head[32] = {};
  memcpy(head, data, size < sizeof head - 1 ? size : sizeof head - 1);
  int level = 0;
  if (sscanf(head, "%d", &level) != 1 || level > LEVEL_MAX) return 0;

  Terrain terrain{};
  VfsFile* file = fuzz_open(data, size);
  if (!file) return 0;
  const bool read = terrain_read_field(&terrain, file, "terrain.hf");
  vfs_close(file);
  if (read && terrain.level <= LEVEL_MAX) {
    sim_tick = 0;
    race_start_tick = 0;
    steering_terrain = &terrain;
    Bike* bike = bike_create("450sxf(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const float middle = terrain.extent / 2;
    const float offset[3] = {middle, terrain_height_at(&terrain, middle, middle) + 0.05f, middle};
    bike_translate(bike, offset);
    bike->controls.throttle = 1;
    bike->controls.clutch = 1;
    for (int step = 0; step < STEPS; step++) {
      bike_ground_contacts(bike, &terrain);
      physics_world_step();
      bike_post_step(bike);
      sim_tick++;
    }
    bike_destroy(bike);
    steering_terrain = nullptr;
  }
  terrain_free(&terrain);
  return 0;
}
