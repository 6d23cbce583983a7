// A window with a GL context for drawing tests, opened on the test display. Without a display the
// drawing tests skip on a developer's machine; under CI they fail, so a run that could not draw
// never passes as green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window.h"
#include "render/gl_ext.h"
#include "tests/support/gl_display.h"

// The window with its capabilities queried; null when there is no display or no context.
inline VantWindow* gl_test_window(const char* title, int width, int height, unsigned flags, int zdepth) {
  if (!gl_test_display()) return nullptr;
  VantWindow* window = vant_window_create(title, width, height, flags, 0, zdepth, 0, 0);
  if (window) gl_caps_query();
  return window;
}

// The first statement of a drawing test's set-up.
#define SK_NEED_GL_WINDOW(window)                                                   \
  do {                                                                              \
    if (window) break;                                                              \
    const char* ci = std::getenv("CI");                                             \
    if (ci && *ci) GTEST_FAIL() << "no display for a GL context under CI";          \
    GTEST_SKIP() << "no display for a GL context";                                  \
  } while (0)
