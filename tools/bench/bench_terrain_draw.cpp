// The ground drawn in a window at 1280 x 720 with a camera flying round the course, once per
// rendering method (the three painting methods, and the two with the ground's programs):
// frames per second, ground triangles, tiles painted per second and the cost of one whole
// error pass; then how far each method's picture of one still view lies from the CPU's.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "platform/vant.h"
#include "platform/window.h"
#include "render/frame_view.h"
#include "render/gl_caps.h"
#include "render/gl_ext.h"
#include "render/image.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/textures.h"
#include "tools/bench/bench.h"
#include "tools/bench/cpu_clock.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/textures.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int WARM_FRAMES = 120;   // every tile painted before timing
constexpr int TIMED_FRAMES = 600;
constexpr float FOV = 110;          // the "Field Of View" default
constexpr float EYE_HEIGHT = 5;     // ft over the ground
constexpr float FLY_SPEED = 60;     // ft per frame-second of the flight: race pace

// CPU seconds of the whole process: the driver's rasterising threads count too.
double process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
  int32_t s, us;
  vant_time_now(&s, &us);
  return s + us * 1e-6;
}

// The camera on a loop round the middle of the field at race pace (one frame = 1/60 s), looking
// ahead along the loop and a little down.
void fly(const Terrain* t, int frame, float pos[3], float rot[9]) {
  const float radius = t->extent * 0.3f;
  const float a = frame * (FLY_SPEED / 60.0f) / radius;
  pos[0] = t->extent * 0.5f + radius * std::cos(a);
  pos[2] = t->extent * 0.5f + radius * std::sin(a);
  pos[1] = terrain_height_at(t, pos[0], pos[2]) + EYE_HEIGHT;
  // Looking along the tangent (-sin a, cos a), pitched down by 5 degrees.
  const float pitch = 5 * 3.14159265f / 180;
  const float fx = -std::sin(a) * std::cos(pitch), fy = -std::sin(pitch), fz = std::cos(a) * std::cos(pitch);
  const float back[3] = {-fx, -fy, -fz};
  float right[3] = {back[2], 0, -back[0]};
  const float rl = std::hypot(right[0], right[2]);
  right[0] /= rl, right[2] /= rl;
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  for (int i = 0; i < 3; i++) rot[i * 3] = right[i], rot[i * 3 + 1] = up[i], rot[i * 3 + 2] = back[i];
}

}  // namespace

int bench_terrain_draw(int argc, char** argv) {
  std::string track = "rabbithill";
  bool shots = false, dynamic_lighting = false;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--shots") == 0) shots = true;
    else if (strcmp(argv[i], "--dynamic-lighting") == 0) dynamic_lighting = true;
    else track = argv[i];
  }
  VantWindow* window = vant_window_create("skorvan-bench", WIDTH, HEIGHT, 24, 0, 24, 0, 0);
  if (!window) {
    fprintf(stderr, "skorvan-bench: no window for drawing\n");
    return 1;
  }
  gl_caps_query();
  printf("terrain --draw: %s, %d x %d, '%s'\n", gl_caps.renderer, WIDTH, HEIGHT, track.c_str());
  vfs_file_list();
  track_set_texture_loader(texture_load);
  lighting_read(("@" + track + "/lighting").c_str());
  // Per-pixel light for the shader methods, as a track whose lighting asks for it.
  if (dynamic_lighting) lighting.dynamic_lighting = true;
  const bool built = shaders_build();
  constexpr int METHODS = 5;
  static const char* const NAMES[METHODS] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
  std::vector<uint8_t> views[METHODS];
  for (auto& v : views) v.assign(static_cast<size_t>(WIDTH) * HEIGHT * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int choice = 0; choice < METHODS; choice++) {
    shaders_decide(true, built, choice);
    terrain_render_install();
    terrain_render_config = TerrainRenderConfig{};
    terrain_render_config.tolerance = 0.125f / 70;  // the "Ground Geometric Detail" default
    if (const char* tolerance = getenv("SK_BENCH_TOLERANCE")) terrain_render_config.tolerance = strtof(tolerance, nullptr);
    const int method = terrain_render_setup(choice);
    static Terrain terrain;
    if (!terrain_load(&terrain, track.c_str(), method)) {
      fprintf(stderr, "skorvan-bench: cannot load the terrain of '%s'\n", track.c_str());
      return 1;
    }
    scene_set_ground(&terrain);
    float pos[3], rot[9];
    auto frame = [&](int k) {
      VantFrameInfo* info = vant_frame_begin(window);
      if (!info) return;
      frame_projection(WIDTH, HEIGHT, FOV, lighting.near_plane, lighting.far_plane);
      fly(&terrain, k, pos, rot);
      scene_draw(pos, rot, FOV, -1);
      vant_frame_end(window);
      terrain_render_update(&terrain, 255);
    };
    for (int k = 0; k < WARM_FRAMES; k++) frame(k);
    const int painted_before = terrain.render->painted;
    long triangles = 0, batches = 0;
    const double start = wall_seconds(), cpu_start = process_cpu_seconds();
    for (int k = WARM_FRAMES; k < WARM_FRAMES + TIMED_FRAMES; k++) {
      frame(k);
      triangles += render_stats.ground_triangles;
      batches += terrain.render->batches;
    }
    const double seconds = wall_seconds() - start, cpu = process_cpu_seconds() - cpu_start;
    const int painted = terrain.render->painted - painted_before;
    // One whole error pass, as after a height edit.
    terrain.geometry_version++;
    const double pass_start = bench_cpu_seconds();
    terrain_errors_update(&terrain.render->lod, &terrain, terrain_render_config.tolerance, TERRAIN_ERRORS_UNLIMITED);
    const double pass = bench_cpu_seconds() - pass_start;
    // The same still view in every method once every tile is painted, to compare the methods.
    float still_pos[3], still_rot[9];
    fly(&terrain, 0, still_pos, still_rot);
    auto still = [&] {
      VantFrameInfo* info = vant_frame_begin(window);
      if (!info) return;
      frame_projection(WIDTH, HEIGHT, FOV, lighting.near_plane, lighting.far_plane);
      scene_draw(still_pos, still_rot, FOV, -1);
      glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, views[choice].data());
      vant_frame_end(window);
    };
    for (int k = 0, count = -1; k < 400 && count != terrain.render->painted; k++) {
      count = terrain.render->painted;
      still();
    }
    still();
    if (shots) {
      // Top row first, into the home directory as the game's screenshots are.
      std::vector<uint8_t> rows(views[choice].size());
      const size_t row = static_cast<size_t>(WIDTH) * 3;
      for (int y = 0; y < HEIGHT; y++) memcpy(&rows[y * row], &views[choice][(HEIGHT - 1 - y) * row], row);
      char name[64];
      snprintf(name, sizeof name, "@terrain-choice%d.png", choice + 1);
      image_save_png(name, rows.data(), WIDTH, HEIGHT, 3);
    }
    printf("method=%d fps=%.1f ground_tris=%ld tiles_per_s=%.1f error_pass_ms=%.1f  (%s%s; %ld draw calls, "
           "%.1f ms CPU per frame in all threads)\n",
           method, TIMED_FRAMES / seconds, triangles / TIMED_FRAMES, painted / seconds, pass * 1e3, NAMES[choice],
           terrain.render->per_pixel ? ", lit per pixel" : "", batches / TIMED_FRAMES, cpu * 1e3 / TIMED_FRAMES);
    fflush(stdout);
    scene_set_ground(nullptr);
    terrain_free(&terrain);
  }
  // How far the methods' pictures of the same view lie from the CPU painting's.
  for (int choice = 1; choice < METHODS; choice++) {
    double sum = 0;
    int largest = 0;
    for (size_t k = 0; k < views[0].size(); k++) {
      const int d = std::abs(int(views[choice][k]) - int(views[0][k]));
      sum += d;
      largest = std::max(largest, d);
    }
    printf("%s against Software: mean difference %.2f, largest %d (of 255 per channel)\n", NAMES[choice],
           sum / double(views[0].size()), largest);
  }
  terrain_render_shutdown();
  shaders_delete();
  textures_purge(true);
  vant_window_destroy(window);
  return 0;
}
