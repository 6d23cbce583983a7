// Reading a track's "cameras" file: TV camera positions and the gate hand-overs.
#include "track/cameras.h"

#include <cmath>
#include <cstring>

#include "common/console.h"
#include "files/text_cursor.h"
#include "files/vfs.h"
#include "platform/vant.h"
#include "track/terrain.h"

// Parses a track's cameras text file into the shared tv_cameras list and the gate_camera table.
// Lines are read in order, so "fov" and "autofovsize" values and "gate" lines apply to the next
// "addcamera" line that follows them. Both tables are cleared at the start of every read, so a
// missing file leaves no cameras.
std::vector<TvCamera> tv_cameras;
int gate_camera[GATE_CAMERA_COUNT];

void cameras_read(const Terrain* terrain, const char* path) {
  VfsFile* file = vfs_open(path, "rb");
  cameras_read_file(terrain, file);
  if (file) vfs_close(file);
}

void cameras_read_file(const Terrain* terrain, VfsFile* file) {
  tv_cameras.clear();
  // -1 marks a gate that has no camera; gates not named in the file keep it.
  for (int& camera : gate_camera) camera = -1;
  if (!file) return;
  float fov = 90, autofovsize = 0;
  char line[1024];
  while (vfs_gets(file, line, sizeof line)) {
    float v, x, height, z;
    if (text_scanf(line, "fov %f", &v) == 1) {
      fov = std::fabs(v);
    } else if (text_scanf(line, "autofovsize %f", &v) == 1) {
      autofovsize = std::fabs(v);
    } else if (!strncmp(line, "gate", 4)) {
      ByteCursor text = text_cursor(line + 4);
      int gate;
      // Each gate number listed gets the index the next added camera will take. With two cameras
      // already read, "gate 3 5" sets entries 3 and 5 to 2. Reading stops at the first non-number
      // or out-of-range gate.
      while (text_int(text, &gate) && gate >= 0 && gate < GATE_CAMERA_COUNT)
        gate_camera[gate] = static_cast<int>(tv_cameras.size());
    } else if (text_scanf(line, "addcamera %f %f %f", &x, &height, &z) == 3) {
      TvCamera camera{};
      // The file gives height above the ground, so the terrain height at x,z is added when terrain
      // heights exist.
      float ground = terrain && terrain->heights ? terrain_height_at(terrain, x, z) : 0;
      camera.position[0] = x;
      camera.position[1] = ground + height;
      camera.position[2] = z;
      camera.fov = fov;
      camera.autofovsize = autofovsize;
      tv_cameras.push_back(camera);
      // Settings apply to one camera only, so they return to their defaults for the next one.
      fov = 90;
      autofovsize = 0;
    }
  }
  if (debug_level >= 1) vant_log("%d cameras found\n", static_cast<int>(tv_cameras.size()));
}
