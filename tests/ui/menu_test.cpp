// The menus on a real GL context (a virtual X server when there is no display): the frame's
// projection and overlay, text and rectangles read back as pixels, and pages driven by key
// codes and pointer positions inside the rectangles a drawn page recorded.
#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/controls.h"
#include "core/game.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "platform/input.h"
#include "platform/vant.h"
#include "platform/window.h"
#include "render/draw2d.h"
#include "render/frame_view.h"
#include "replay/demo.h"
#include "tests/support/gl_display.h"
#include "tests/support/temp_dir.h"
#include "track/track_list.h"
#include "ui/menu.h"
#include "ui/pages.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

struct Pixels {
  std::vector<uint8_t> rgb;  // bottom row first, as GL reads it
  int width = 0, height = 0;
  // Pixel at x, y counted from the top-left corner (the pointer's coordinates).
  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
  }
};

// Races started through the New Race page.
struct StartedRace {
  int lineup[SLOT_COUNT];
  bool record;
  int32_t duration, laps;
  int line_set;
  int count;
};
StartedRace started;

class Menus : public testing::Test {
 protected:
  static inline VantWindow* window = nullptr;
  static inline TempDir* home = nullptr;

  static void SetUpTestSuite() {
    if (!gl_test_display()) return;
    home = new TempDir;
    set_search_dirs(*home, SK_TEST_BIN_DIR);
    vfs_file_list();
    window = vant_window_create("Menu test", WIDTH, HEIGHT, 24 | VANT_WINDOW_FIXED_SIZE, 0, 16, 0, 0);
    if (!window) return;
    fonts_init();
  }
  static void TearDownTestSuite() {
    fonts_free();
    vant_window_destroy(window);
    window = nullptr;
    vfs_shutdown();
    delete home;
    home = nullptr;
  }
  void SetUp() override {
    if (!window) GTEST_SKIP() << "no display for a GL context";
    settings_reset();
    start_options_reset();
    controls_resolve(window);
    game_reset();
    track_list_scan();
    menu_tracks_changed();
    started = StartedRace{};
    menu_actions.new_race = [](const int* lineup, bool record, int32_t duration, int32_t laps, int line_set) {
      memcpy(started.lineup, lineup, sizeof started.lineup);
      started.record = record;
      started.duration = duration;
      started.laps = laps;
      started.line_set = line_set;
      started.count++;
    };
    menu_pointer(-100, -100, false, false);
    menu_open(PAGE_MAIN);
  }

  // Draws the open page over a black frame and reads it back.
  Pixels draw() {
    Pixels p;
    VantFrameInfo* frame = vant_frame_begin(window);
    if (!frame) return p;
    frame_projection(frame->width, frame->height, 90, 0.25, 1000);
    glClearColor(0, 0, 0, 0);
    scene_draw(VIEW_NO_TRACK);
    menu_draw();
    p.width = frame->width;
    p.height = frame->height;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    vant_frame_end(window);
    return p;
  }

  // A key by name, as the window delivers it.
  static int key(const char* name) {
    int code = 0;
    input_key_code(window, name, &code);
    return code;
  }
  // A key pressed in a frame of its own (a page switch drops the rest of its frame's keys).
  void press(int code) {
    draw();
    menu_key(code);
  }
  void press(const char* name) { press(key(name)); }
  void type(const char* text) {
    for (const char* c = text; *c; c++) press(static_cast<int>(static_cast<unsigned char>(*c)));
  }
  // A click in the middle of item's drawn rectangle, moved by dx pixels.
  void click_item(int item, float dx = 0) {
    draw();
    const PixelRect& r = menu.items[item].kind == ITEM_NUMBER ? menu.items[item].track : menu.items[item].rect;
    const float x = (dx < 0 ? r.left : dx > 0 ? r.right : (r.left + r.right) / 2) + dx;
    menu_pointer(x, (r.top + r.bottom) / 2, false, false);
    menu_key(menu_keys.cursor_left);
  }
};

TEST(FrameProjection, FourThreeHeightKeptOnWideWindowsWidthOnTallOnes) {
  struct Case {
    int width, height;
    double half_x, half_y;
  } cases[] = {
      {640, 480, 1, 0.75},
      {1280, 720, 0.75 * 16 / 9, 0.75},
      {480, 640, 1, 4.0 / 3},
  };
  for (const Case& c : cases) {
    double hx, hy;
    frame_half_extents(c.width, c.height, 90, &hx, &hy);
    EXPECT_NEAR(hx, c.half_x, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(hy, c.half_y, 1e-9) << c.width << "x" << c.height;
  }
}

TEST_F(Menus, WideOverlayIsCentredWithSideMarginsOfItsOwnUnits) {
  draw();
  frame_view.half_x = 0.75 * 16 / 9;
  frame_view.half_y = 0.75;
  frame_view.width = 1280;
  frame_view.height = 720;
  const OverlayFrame f = overlay_begin(25, 0, 0);
  // The 4:3 area's top-left corner lands one margin in from the left edge.
  float px, py;
  overlay_to_pixels(0, 0, &px, &py);
  overlay_end();
  EXPECT_NEAR(f.origin_x, 25 * (16.0 / 9 - 4.0 / 3) / 2, 1e-4);
  EXPECT_NEAR(f.pixels_x, 720 / 25.0, 1e-4);
  EXPECT_NEAR(px, (1280 - 960) / 2.0, 0.01);
  EXPECT_NEAR(py, 0, 0.01);
}

TEST_F(Menus, DrawnPageIsNotBlankAndTheSelectedRowStandsOut) {
  const Pixels p = draw();
  ASSERT_EQ(p.width, WIDTH);
  // Not one colour: count distinct bright and dark pixels.
  int bright = 0, lit = 0;
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    const int sum = p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2];
    if (sum > 600) bright++;
    if (sum > 30) lit++;
  }
  EXPECT_GT(bright, 200) << "text and pointer-free page should show white text";
  EXPECT_GT(lit, WIDTH * HEIGHT / 50);

  // The selected row (New Race) against an unselected one (Playback Race): the average colour
  // of their rectangles differs, the selected one orange.
  auto mean = [&](const PixelRect& r, int channel) {
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(r.top) + 1; y < static_cast<int>(r.bottom) - 1; y++)
      for (int x = static_cast<int>(r.left) + 1; x < static_cast<int>(r.right) - 1; x++, n++) sum += p.at(x, y)[channel];
    return n ? sum / n : -1;
  };
  const PixelRect selected = menu.items[0].rect, other = menu.items[1].rect;
  ASSERT_GT(selected.right, selected.left);
  ASSERT_GT(other.right, other.left);
  EXPECT_GT(mean(selected, 0), mean(other, 0) + 30);
  EXPECT_GT(mean(selected, 0), mean(selected, 2) + 30);
}

TEST_F(Menus, ColourEscapesAndShadowPassesPickTheirPalette) {
  VantFrameInfo* frame = vant_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  frame_projection(frame->width, frame->height, 90, 0.25, 1000);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // Three big glyphs side by side: bold grey, palette 1, palette 9; each a solid block.
  overlay_begin_plain(2);
  const char* texts[] = {"\x1b[1mM", "\x1b[31mM", "\x1b[1;31mM"};
  const float expected[3][3] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0, 0}, {1, 0, 0}};
  for (int i = 0; i < 3; i++) {
    glPushMatrix();
    glTranslatef(static_cast<float>(i) * 1.2f, -0.5f, 0);
    text_draw(0.5f, 0.5f, 0.5f, 1, texts[i], TEXT_STATE_PLAIN);
    glPopMatrix();
  }
  overlay_end();
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  vant_frame_end(window);
  const int glyph_pixels = frame->height / 2;  // one glyph is half the window high
  for (int i = 0; i < 3; i++) {
    // The brightest pixel in the glyph's column band has the escape's colour.
    int best = -1;
    size_t best_at = 0;
    const int x0 = static_cast<int>(i * 1.2f * glyph_pixels), x1 = x0 + glyph_pixels * 2 / 3;
    for (int y = 0; y < frame->height; y++)
      for (int x = x0; x < x1 && x < frame->width; x++) {
        const size_t at = (static_cast<size_t>(y) * frame->width + x) * 3;
        const int sum = rgb[at] + rgb[at + 1] + rgb[at + 2];
        if (sum > best) best = sum, best_at = at;
      }
    ASSERT_GT(best, 0) << "glyph " << i << " drew nothing";
    for (int c = 0; c < 3; c++) EXPECT_NEAR(rgb[best_at + c], expected[i][c] * 255, 24) << i << " channel " << c;
  }
}

// The Must-show table: each case is a page, keys, and the page, selection and values expected.
TEST_F(Menus, EventSequencesReachTheirPagesSelectionsAndValues) {
  // "up" on the first item stays, "down" on the last stays.
  press("up");
  EXPECT_EQ(menu.selected, 0);
  for (int i = 0; i < 12; i++) press("down");
  EXPECT_EQ(menu.selected, 8);

  // Each main item reaches its page; Esc (the frame loop's) closes the menu.
  const int targets[] = {PAGE_NEW_RACE, PAGE_PLAYBACK, PAGE_TIME_TRIAL, PAGE_QUIT};
  const int items[] = {0, 1, 3, 8};
  for (int k = 0; k < 4; k++) {
    menu_open(PAGE_MAIN);
    for (int i = 0; i < items[k]; i++) press("down");
    press("enter");
    EXPECT_EQ(game.menu_page, targets[k]) << "item " << items[k];
    game_dispatch_event(key("esc"), 1);
    EXPECT_EQ(game.menu_page, MENU_NONE);
    EXPECT_FALSE(game.quit);
  }
}

TEST_F(Menus, ChoicesChangeByClickByArrowsAndByTypeAhead) {
  menu_open(PAGE_NEW_RACE);
  // "Robot Skill" (item 4): click steps forward, left steps back with wrap.
  click_item(4);
  EXPECT_EQ(game.menu_page, PAGE_NEW_RACE);
  EXPECT_EQ(menu.selected, 4);
  EXPECT_EQ(settings.skill.index, 1);
  press("left");
  press("left");
  EXPECT_EQ(settings.skill.index, 2);
  press("right");
  EXPECT_EQ(settings.skill.index, 0);
  // Type-ahead: "ex" finds Expert; Backspace forgets the text; Tab repeats the search.
  type("ex");
  EXPECT_EQ(settings.skill.index, 2);
  press(8);
  type("a");
  EXPECT_EQ(settings.skill.index, 1);
  press(KEY_TAB);
  EXPECT_EQ(settings.skill.index, 1);  // no other label holds an "a"
}

TEST_F(Menus, SliderClickBeyondTheTrackWithinTheMarginSetsTheEnd) {
  menu_open(PAGE_NEW_RACE);
  settings.laps.value = 5;
  click_item(6, -10);
  EXPECT_EQ(menu.selected, 6);
  EXPECT_EQ(settings.laps.value, settings.laps.minimum);
  click_item(6, 10);
  EXPECT_EQ(settings.laps.value, settings.laps.maximum);
  // Farther out than the margin the click is not the slider's.
  settings.laps.value = 5;
  click_item(6, 40);
  EXPECT_EQ(settings.laps.value, 5);
}

TEST_F(Menus, NewRaceStartGivesTheGateLineupAndRotatesTheNextOne) {
  start_options.rotate_lineup = 2;
  for (ChoiceOption& gate : settings.gate) gate.index = GATE_EMPTY;
  settings.gate[0].index = GATE_HUMAN;
  settings.gate[1].index = GATE_ROBOT;
  settings.gate[39].index = GATE_ROBOT_4_STROKE;
  settings.minutes.value = 3;
  settings.laps.value = 7;
  settings.record.index = 1;
  settings.skill.index = 2;
  menu_open(PAGE_NEW_RACE);
  press("down");
  press("enter");
  EXPECT_EQ(game.menu_page, MENU_NONE);
  ASSERT_EQ(started.count, 1);
  EXPECT_EQ(started.lineup[0], GATE_HUMAN);
  EXPECT_EQ(started.lineup[1], GATE_ROBOT);
  EXPECT_EQ(started.lineup[39], GATE_ROBOT_4_STROKE);
  EXPECT_EQ(started.lineup[40], GATE_EMPTY);
  EXPECT_TRUE(started.record);
  EXPECT_EQ(started.duration, 3 * 60 * 128);
  EXPECT_EQ(started.laps, 7);
  EXPECT_EQ(started.line_set, 2);
  // The next race's gates: every request two slots on; gate 40's moved beyond the gates.
  EXPECT_EQ(settings.gate[0].index, GATE_EMPTY);
  EXPECT_EQ(settings.gate[2].index, GATE_HUMAN);
  EXPECT_EQ(settings.gate[3].index, GATE_ROBOT);
  EXPECT_EQ(settings.gate[1].index, GATE_EMPTY);
}

TEST_F(Menus, QuitPageEndsOnAnyKeyButEscAndIgnoresTypedCharacters) {
  menu_open(PAGE_QUIT);
  press(13);  // the character of the Enter that opened the page, in a later frame
  EXPECT_FALSE(game.quit);
  press("q");
  EXPECT_TRUE(game.quit);
}

TEST_F(Menus, PlaybackListShowsPagesOfTwentyAndDownSkipsEmptyRows) {
  demo_list.clear();
  for (int i = 0; i < 45; i++) demo_list.push_back({"@demos/d" + std::to_string(i) + ".skdemo", "d" + std::to_string(i)});
  menu_open(PAGE_PLAYBACK);
  auto rows = [] {
    int n = 0;
    for (int i = 3; i < 23; i++) n += menu.items[i].label != nullptr;
    return n;
  };
  std::vector<int> counts;
  for (int page = 0; page < 4; page++) {
    draw();
    counts.push_back(rows());
    // "Next Page" is the last item.
    while (menu.selected != 23) press("down");
    press("enter");
  }
  EXPECT_EQ(counts, (std::vector<int>{20, 20, 5, 5}));
  // On the last page "down" from the fifth row jumps over the empty rows to "Next Page".
  while (menu.selected != 7) press("up");
  press("down");
  EXPECT_EQ(menu.selected, 23);
  demo_list.clear();
}

}  // namespace
