// The menus on a real GL context (a virtual X server when there is no display): the frame's
// projection and overlay, text and rectangles read back as pixels, and pages driven by key
// codes and pointer positions inside the rectangles a drawn page recorded.
#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/binding_capture.h"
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
#include "render/textures.h"
#include "race/series.h"
#include "replay/demo.h"
#include "tests/support/gl_window.h"
#include "tests/support/temp_dir.h"
#include "track/track_list.h"
#include "common/console.h"
#include "ui/menu.h"
#include "ui/message_lines.h"
#include "ui/pages.h"
#include "ui/screens.h"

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
  static inline SDL_Joystick* stick = nullptr;  // a virtual one, found when the window opens

  static void SetUpTestSuite() {
    if (!gl_test_display()) return;
    home = new TempDir;
    set_search_dirs(*home, SK_TEST_BIN_DIR);
    vfs_file_list();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
      const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 4, 0);
      if (index >= 0) stick = SDL_JoystickOpen(index);
    }
    window = vant_window_create("Menu test", WIDTH, HEIGHT, 24 | VANT_WINDOW_FIXED_SIZE, 0, 16, 0, 0);
    if (!window) return;
    fonts_init();
  }
  static void TearDownTestSuite() {
    if (stick) SDL_JoystickClose(stick);
    stick = nullptr;
    fonts_free();
    vant_window_destroy(window);
    window = nullptr;
    vfs_shutdown();
    delete home;
    home = nullptr;
  }
  void SetUp() override {
    SK_NEED_GL_WINDOW(window);
    settings_reset();
    start_options_reset();
    controls_resolve(window);
    game_reset();
    track_list_scan();
    menu_tracks_changed();
    menu_setup_lists_build();
    series_load_all();
    menu_series_changed();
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
    frame_scene_draw(VIEW_NO_TRACK);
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

  // Each main item reaches its page, which draws; Esc (the frame loop's) closes the menu.
  const int targets[] = {PAGE_NEW_RACE,    PAGE_PLAYBACK,  PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                         PAGE_BIKE_SETUP,  PAGE_GRAPHICS,  PAGE_CONTROLS,    PAGE_QUIT};
  for (int item = 0; item < 9; item++) {
    menu_open(PAGE_MAIN);
    for (int i = 0; i < item; i++) press("down");
    press("enter");
    EXPECT_EQ(game.menu_page, targets[item]) << "item " << item;
    draw();
    EXPECT_GT(menu.count, 0) << "page " << targets[item];
    game_dispatch_event(key("esc"), 1);
    EXPECT_EQ(game.menu_page, MENU_NONE);
    EXPECT_FALSE(game.quit);
  }
  // The setup pages' own ways in: Suspension and Gearing, Advanced Stability by its button and
  // by "*" on the Stability slider, and back.
  struct Way {
    int page, presses;
    const char* key;
    int expected;
  } ways[] = {{PAGE_BIKE_SETUP, 1, "enter", PAGE_SUSPENSION},
              {PAGE_BIKE_SETUP, 2, "enter", PAGE_STABILITY},
              {PAGE_GRAPHICS, 1, "enter", PAGE_ADVANCED_GRAPHICS},
              {PAGE_SUSPENSION, 0, "enter", PAGE_BIKE_SETUP},
              {PAGE_STABILITY, 0, "enter", PAGE_BIKE_SETUP},
              {PAGE_ADVANCED_GRAPHICS, 0, "enter", PAGE_GRAPHICS}};
  for (const Way& w : ways) {
    menu_open(w.page);
    for (int i = 0; i < w.presses; i++) press("down");
    press(w.key);
    EXPECT_EQ(game.menu_page, w.expected) << "from page " << w.page;
  }
  menu_open(PAGE_BIKE_SETUP);
  while (menu.items[menu.selected].number != &settings.setup.stability) press("down");
  press('*');
  EXPECT_EQ(game.menu_page, PAGE_STABILITY);
}

TEST_F(Menus, TypeAheadInTheBikeBoxJumpsToModelsHoldingTheText) {
  menu_open(PAGE_BIKE_SETUP);
  for (int i = 0; i < 3; i++) press("down");
  ASSERT_STREQ(menu.items[menu.selected].label, "Bike");
  const ChoiceOption& bike = *menu.items[menu.selected].choice;
  auto holds_yz = [&](int i) {
    std::string name = bike.choices[i];
    for (char& c : name) c = static_cast<char>(tolower(c));
    return name.find("yz") != std::string::npos;
  };
  // The next model after the current one (wrapping) that holds "yz", then the one after it.
  auto next_yz = [&](int from) {
    for (int k = 1; k <= bike.count; k++)
      if (holds_yz((from + k) % bike.count)) return (from + k) % bike.count;
    return from;
  };
  const int start = bike.index;
  type("y");
  const int after_y = bike.index;
  type("z");
  EXPECT_TRUE(holds_yz(bike.index));
  // A longer text keeps the choice while it still matches.
  EXPECT_EQ(bike.index, holds_yz(after_y) ? after_y : next_yz(after_y));
  EXPECT_NE(bike.index, start);
  const int first = bike.index;
  press(KEY_TAB);
  EXPECT_EQ(bike.index, next_yz(first));
  EXPECT_NE(bike.index, first);
  EXPECT_STREQ(settings.setup.bike, bike.choices[bike.index]);
}

TEST_F(Menus, PresetButtonsChangeTheCurrentPresetLine) {
  menu_open(PAGE_GRAPHICS);
  draw();
  auto preset_line = [] {
    for (int i = 0; i < menu.count; i++)
      if (menu.items[i].kind == ITEM_LINE && menu.items[i].label && !strncmp(menu.items[i].label, "Current Settings", 16))
        return std::string(menu.items[i].label);
    return std::string();
  };
  EXPECT_EQ(preset_line(), "Current Settings: Compatibility");
  // Down skips the line: Back, Advanced, then the first preset button.
  press("down");
  press("down");
  EXPECT_STREQ(menu.items[menu.selected].label, "Use Compatibility Settings");
  press("down");
  press("down");
  press("enter");
  draw();
  EXPECT_EQ(preset_line(), "Current Settings: Normal");
  settings.roost_density.value = 10;
  draw();
  EXPECT_EQ(preset_line(), "Current Settings: Custom");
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

// A demo written while the game runs is listed when the playback page is next opened.
TEST_F(Menus, PlaybackPageOpenedFromTheMainPageListsDemosWrittenSince) {
  home->write("demos/just_raced.skdemo", "x");
  menu_open(PAGE_MAIN);
  press("down");
  press("enter");
  ASSERT_EQ(game.menu_page, PAGE_PLAYBACK);
  draw();
  std::vector<std::string> rows;
  for (int i = 3; i < 23; i++)
    if (menu.items[i].label) rows.emplace_back(menu.items[i].label);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "just_raced"), rows.end());
  std::filesystem::remove(home->file("demos/just_raced.skdemo"));
  demo_list.clear();
}

// Page 10: a row starts a capture; a stick pushed and held, or a key, becomes the binding, which
// is written to "@config" and works after the settings are read back at the next start.
TEST_F(Menus, BindingsCapturedOnTheControlsPageSurviveARestart) {
  ASSERT_NE(stick, nullptr) << SDL_GetError();
  menu_actions.capture_binding = [](ControlBinding* b) { binding_capture_start(window, b, game.game_clock); };
  double now = 0;
  auto follow = [&](double seconds) {
    for (double end = now + seconds; now < end; now += 0.05) {
      vant_pump_messages(window);
      if (!binding_capture_update(now)) return;
    }
  };
  SDL_JoystickSetVirtualAxis(stick, 2, 0);
  vant_pump_messages(window);

  // Throttle (row 1) from the stick's third axis pushed all the way.
  menu_open(PAGE_CONTROLS);
  game.game_clock = now;
  press("down");
  press("enter");
  ASSERT_TRUE(binding_capture.active);
  draw();
  EXPECT_NE(std::string(menu.items[1].value).find("press a key"), std::string::npos);
  follow(0.1);
  SDL_JoystickSetVirtualAxis(stick, 2, 32767);
  follow(1);
  EXPECT_FALSE(binding_capture.active);
  ASSERT_NE(bindings[BIND_THROTTLE].axis_name, nullptr);
  const std::string axis = bindings[BIND_THROTTLE].axis_name;
  EXPECT_EQ(axis.substr(axis.size() - 7), " axis 2");

  // Front Brake (row 2) from a key.
  press("down");
  press("enter");
  game.game_clock = now;
  binding_capture_key(key("q"), now);
  follow(1);
  EXPECT_STREQ(bindings[BIND_FRONT_BRAKE].key_name, input_key_name(window, key("q")));
  draw();
  EXPECT_STREQ(menu.items[1].value, axis.c_str());

  // The next start: the settings file read back, the bindings resolved, the stick and key work.
  ASSERT_TRUE(settings_write());
  settings_reset();
  EXPECT_EQ(bindings[BIND_THROTTLE].axis_name, nullptr);
  settings_read();
  controls_resolve(window);
  ASSERT_NE(bindings[BIND_THROTTLE].axis_name, nullptr);
  EXPECT_EQ(axis, bindings[BIND_THROTTLE].axis_name);
  EXPECT_EQ(bindings[BIND_FRONT_BRAKE].key_code, key("q"));
  SDL_JoystickSetVirtualAxis(stick, 2, 32767);
  vant_pump_messages(window);
  game_dispatch_event(key("q"), 1);
  controls_gather();
  EXPECT_GT(control_inputs[CONTROL_THROTTLE], 0.9);
  EXPECT_GT(control_inputs[CONTROL_FRONT_BRAKE], 0.9);
  SDL_JoystickSetVirtualAxis(stick, 2, 0);
  vant_pump_messages(window);
  game_dispatch_event(key("q"), 0);
  controls_gather();
  EXPECT_LT(control_inputs[CONTROL_THROTTLE], 0.1);
  controls_release_axes();
}

TEST_F(Menus, PointerHoverSelectsAndAHeldButtonDragsTheSlider) {
  menu_open(PAGE_NEW_RACE);
  draw();
  // The first reading only places the pointer; a move over a row selects it.
  const PixelRect start = menu.items[1].rect, laps = menu.items[6].track;
  menu_pointer((start.left + start.right) / 2, (start.top + start.bottom) / 2, false, false);
  EXPECT_EQ(menu.selected, 1);
  // No hover while a binding capture waits.
  menu_pointer((start.left + start.right) / 2, (start.top + start.bottom) / 2 + 30, false, true);
  EXPECT_EQ(menu.selected, 1);
  click_item(6);
  EXPECT_EQ(menu.selected, 6);
  // Dragged with the button held: the value follows the pointer across the track.
  const float y = (laps.top + laps.bottom) / 2;
  menu_pointer(laps.right, y, true, false);
  EXPECT_EQ(settings.laps.value, settings.laps.maximum);
  menu_pointer(laps.left + (laps.right - laps.left) * 0.2f, y, true, false);
  EXPECT_EQ(settings.laps.value, settings.laps.minimum + 10);
}

TEST_F(Menus, TextFieldsTakeAtMostTheirLengthAndTheServerFieldWalksRecentServers) {
  // The Number field (item 5 of Bike Setup) holds three characters.
  menu_open(PAGE_BIKE_SETUP);
  for (int i = 0; i < 5; i++) press("down");
  for (int i = 0; i < 4; i++) press(8);
  type("12345");
  EXPECT_STREQ(settings.setup.number, "123");
  press(8);
  EXPECT_STREQ(settings.setup.number, "12");

  // Multiplayer's Server field: page up goes to older servers, skipping one equal to the text,
  // page down back to newer ones and at last to what was typed.
  for (const char* server : {"c.example", "b.example", "a.example"}) recent_server_push(server);
  menu_open(PAGE_MULTIPLAYER);
  for (int i = 0; i < 3; i++) press("down");
  while (settings.server_name[0]) press(8);
  type("a.example");
  press("page up");
  EXPECT_STREQ(settings.server_name, "b.example");
  press("page up");
  EXPECT_STREQ(settings.server_name, "c.example");
  press("page up");
  EXPECT_STREQ(settings.server_name, "c.example");  // the oldest stays
  press("page down");
  EXPECT_STREQ(settings.server_name, "b.example");
  press("page down");
  press("page down");
  EXPECT_STREQ(settings.server_name, "a.example");
  // The recent-server list never grows past its 16 entries.
  for (int i = 0; i < 40; i++) recent_server_push(("s" + std::to_string(i)).c_str());
  EXPECT_STREQ(settings.server_name_hist[0], "s39");
  EXPECT_STREQ(settings.server_name_hist[RECENT_SERVER_COUNT - 1], "s24");
}

TEST_F(Menus, TimeTrialStartClosesTheMenuAndStartsOne) {
  static int trials;
  trials = 0;
  menu_actions.time_trial = [] { trials++; };
  menu_open(PAGE_TIME_TRIAL);
  press("down");
  press("enter");
  EXPECT_EQ(game.menu_page, MENU_NONE);
  EXPECT_EQ(trials, 1);
  EXPECT_EQ(started.count, 0);
}

TEST_F(Menus, LoadingScreenShowsTheTitlePictureAndItsText) {
  menu_title_texture = static_cast<unsigned>(texture_load("!@title.png"));
  ASSERT_NE(menu_title_texture, 0u);
  VantFrameInfo* frame = vant_frame_begin(window);
  ASSERT_NE(frame, nullptr);
  frame_projection(frame->width, frame->height, 90, 0.25, 1000);
  glClearColor(0, 0, 0, 0);
  loading_screen_draw("Loading terrain");
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  vant_frame_end(window);
  // The picture covers the window: no black left, sky blue at the top, dirt at the bottom.
  int black = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) black += rgb[i] + rgb[i + 1] + rgb[i + 2] < 15;
  EXPECT_LT(black, frame->width * frame->height / 100);
  const uint8_t* top = &rgb[(static_cast<size_t>(frame->height - 3) * frame->width + 5) * 3];
  const uint8_t* bottom = &rgb[(static_cast<size_t>(2) * frame->width + 5) * 3];
  EXPECT_GT(top[2], top[0]);
  EXPECT_GT(bottom[0], bottom[2]);
  menu_title_texture = 0;
}

TEST_F(Menus, ChoosersAndPageActionsReachTheirTargets) {
  // Bike Setup "Bike" by enter: the chooser lists the models; a row sets the bike and returns.
  menu_open(PAGE_BIKE_SETUP);
  for (int i = 0; i < 3; i++) press("down");
  press("enter");
  ASSERT_EQ(game.menu_page, PAGE_CHOOSER);
  EXPECT_STREQ(menu_pages[PAGE_CHOOSER].title, "Choose Bike");
  press("down");  // Prev Page
  press("down");  // the first row of the page
  const std::string chosen = menu.items[menu.selected].label;
  press("enter");
  EXPECT_EQ(game.menu_page, PAGE_BIKE_SETUP);
  EXPECT_EQ(chosen, settings.setup.bike);
  // Cancel leaves the choice alone.
  for (int i = 0; i < 3; i++) press("down");
  press("enter");
  press("enter");
  EXPECT_EQ(game.menu_page, PAGE_BIKE_SETUP);
  EXPECT_EQ(chosen, settings.setup.bike);

  // Multiplayer "Connect": the server joins the recent list, the menu closes, the hook connects.
  static std::string connected;
  connected.clear();
  menu_actions.connect = [](const char* server) { connected = server; };
  snprintf(settings.server_name, sizeof settings.server_name, "%s", "dirt.example");
  menu_open(PAGE_MULTIPLAYER);
  press("down");
  press("enter");
  EXPECT_EQ(game.menu_page, MENU_NONE);
  EXPECT_EQ(connected, "dirt.example");
  EXPECT_STREQ(settings.server_name_hist[0], "dirt.example");

  // A series row opens its event page; "Enter Next Event" and "Practice" reach the hook.
  ASSERT_FALSE(series_list.empty());
  {
    static int entered = -1;
    static bool practice = false;
    menu_actions.series_enter = [](int series, bool is_practice) { entered = series, practice = is_practice; };
    menu_open(PAGE_SERIES_LIST);
    press("down");
    press("down");
    press("enter");
    EXPECT_EQ(game.menu_page, PAGE_SERIES_EVENT);
    EXPECT_STREQ(menu_pages[PAGE_SERIES_EVENT].title, series_list[0].name.c_str());
    draw();
    press("down");
    press("down");
    press("enter");
    EXPECT_EQ(entered, 0);
    EXPECT_TRUE(practice);
  }
}

// The message lines over a black frame: nothing without messages, white text in the upper left
// band with them, and the chat line in its own yellow under them.
TEST_F(Menus, MessageLinesShowInTheUpperLeftAndTheChatLineUnderThem) {
  auto draw_lines = [&](const char* chat_text) {
    Pixels p;
    VantFrameInfo* frame = vant_frame_begin(window);
    if (!frame) return p;
    frame_projection(frame->width, frame->height, 90, 0.25, 1000);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    message_lines_draw(chat_text, 0);
    p.width = frame->width;
    p.height = frame->height;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    vant_frame_end(window);
    return p;
  };
  // Lit pixels in rows top..bottom; white ones and yellow ones (red and green over blue).
  struct Count {
    int lit = 0, white = 0, yellow = 0;
  };
  auto count = [](const Pixels& p, int top, int bottom) {
    Count c;
    for (int y = top; y < bottom; y++)
      for (int x = 0; x < p.width; x++) {
        const uint8_t* px = p.at(x, y);
        if (px[0] + px[1] + px[2] > 60) c.lit++;
        // Small glyphs are soft: grey-white and yellow by their balance, not full brightness.
        if (px[2] > 110 && px[0] - px[2] < 20 && px[2] - px[0] < 20) c.white++;
        if (px[0] > 110 && px[1] > 110 && px[2] * 10 < px[0] * 8) c.yellow++;
      }
    return c;
  };
  const int line_pixels = HEIGHT / static_cast<int>(MESSAGE_SCREEN_LINES);
  console_messages_clear();
  console_messages_update(0, 5);
  Pixels p = draw_lines(nullptr);
  ASSERT_EQ(p.width, WIDTH);
  EXPECT_EQ(count(p, 0, HEIGHT).lit, 0) << "no message, nothing drawn";

  console_print("Hello rider");
  console_print("Second line");
  p = draw_lines(nullptr);
  const Count shown = count(p, 0, 3 * line_pixels);
  EXPECT_GT(shown.white, 40) << shown.lit;
  EXPECT_EQ(count(p, 3 * line_pixels, HEIGHT).lit, 0) << "two lines stay in the top rows";
  EXPECT_EQ(shown.yellow, 0);

  // The chat field shows old lines too, and its own line in yellow below them.
  p = draw_lines("hello there");
  const Count chat = count(p, 0, (CHAT_SHOWN_LINES + 2) * line_pixels);
  EXPECT_GT(chat.white, 40);
  EXPECT_GT(chat.yellow, 40);
  EXPECT_EQ(count(p, (CHAT_SHOWN_LINES + 2) * line_pixels, HEIGHT).lit, 0);
  console_messages_clear();
}

}  // namespace
