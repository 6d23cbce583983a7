// The shared set-up of drawing tests: one window per suite on the test display, the frame view
// and viewport at its size, a plain sun, optionally the built game data, and the frame read back.
// A suite opens the window in SetUpTestSuite and closes it in TearDownTestSuite; every test's
// SetUp starts with GlScene::SetUp(), which skips (or fails under CI) without a display, and
// returns when IsSkipped() or HasFatalFailure() after it.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "files/vfs.h"
#include "platform/window.h"
#include "render/frame_view.h"
#include "render/model.h"
#include "render/model_draw.h"
#include "render/scene.h"
#include "render/textures.h"
#include "tests/support/gl_window.h"
#include "tests/support/temp_dir.h"
#include "track/lighting.h"

class GlScene : public testing::Test {
 public:
  static inline VantWindow* window = nullptr;
  static inline int width = 0, height = 0;
  static inline TempDir* data_home = nullptr;  // a writable home searched before the built data

  // The suite's window of w x h pixels; with a data folder (the built game data) the file system
  // searches a fresh home and that folder after it.
  static void open_scene(const char* title, int w, int h, const char* data = nullptr) {
    width = w;
    height = h;
    window = gl_test_window(title, w, h, 24, 24);
    if (window) model_draw_install();
    if (!window || !data) return;
    data_home = new TempDir;
    set_search_dirs(*data_home, data);
    vfs_file_list();
  }
  // Frees what the suite drew with (models first: their display lists live in this context).
  static void close_scene() {
    models_purge(true);
    textures_purge(true);
    if (data_home) {
      vfs_shutdown();
      delete data_home;
      data_home = nullptr;
    }
    vant_window_destroy(window);
    window = nullptr;
  }

  // The frame view and viewport at the window's size.
  void SetUp() override {
    SK_NEED_GL_WINDOW(window);
    frame_view.width = width;
    frame_view.height = height;
    glViewport(0, 0, width, height);
  }
  // Depth planes 0.5 and 1000 ft, no fog, a sun from above the right shoulder.
  static void plain_light() {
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
  }

  // The camera rotation (columns right, up, back) looking from eye towards target, level.
  static void look_at(const float eye[3], const float target[3], float rot[9]) {
    float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    const float bl = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float& b : back) b /= bl;
    float right[3] = {back[2], 0, -back[0]};
    float rl = std::hypot(right[0], right[2]);
    if (rl < 1e-6f) right[0] = 1, right[2] = 0, rl = 1;
    right[0] /= rl, right[2] /= rl;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    for (int i = 0; i < 3; i++) rot[i * 3] = right[i], rot[i * 3 + 1] = up[i], rot[i * 3 + 2] = back[i];
  }

  // Whether a read-back pixel shows the scene's clear colour (nothing drawn there).
  static bool is_clear(const uint8_t* p) {
    for (int i = 0; i < 3; i++) {
      if (std::abs(p[i] - std::lround(SCENE_CLEAR_COLOR[i] * 255)) > 2) return false;
    }
    return true;
  }

  // What a read-back frame shows over the clear colour: the pixels not of it, and their mean
  // distance from it summed over r, g and b.
  struct ClearCoverage {
    int covered = 0;
    double contrast = 0;
  };
  static ClearCoverage clear_coverage(const std::vector<uint8_t>& rgb) {
    ClearCoverage c;
    for (size_t p = 0; p < rgb.size(); p += 3) {
      if (is_clear(&rgb[p])) continue;
      c.covered++;
      for (int i = 0; i < 3; i++) c.contrast += std::abs(rgb[p + i] - std::lround(SCENE_CLEAR_COLOR[i] * 255));
    }
    if (c.covered > 0) c.contrast /= c.covered;
    return c;
  }

  // The frame's RGB bytes, the bottom row first as GL reads them, or the top row first.
  static std::vector<uint8_t> read_frame(bool top_first = false) {
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rgb(row * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    if (!top_first) return rgb;
    std::vector<uint8_t> flipped(rgb.size());
    for (int y = 0; y < height; y++)
      std::memcpy(&flipped[static_cast<size_t>(y) * row], &rgb[static_cast<size_t>(height - 1 - y) * row], row);
    return flipped;
  }
};
