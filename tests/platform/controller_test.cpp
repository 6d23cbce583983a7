// Game controllers through SDL's mappings, on a virtual pad attached in this process: the
// standard layout, the player's mapping file, the environment's mapping over it, refused lines
// in the log, and pads plugged in after the start.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/input_sdl.h"
#include "platform/vant.h"
#include "platform/window.h"
#include "tests/support/process_log.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int PAD_AXES = 6;
constexpr int PAD_BUTTONS = 15;
constexpr Sint16 TRIGGER_RAW_REST = -32768;  // a pad's trigger axis reads its low end at rest

struct Controller : ::testing::Test {
  TempDir player;
  InputEventQueue queue{};
  SDL_Joystick* pad = nullptr;  // our own handle on the virtual pad, to move its axes
  int pad_index = -1;

  // The log is opened once per process: each test reads what was added since it started.
  size_t log_start = 0;
  std::string log_since_start() { return read_file_bytes(process_log_path()).substr(log_start); }

  void SetUp() override {
    const std::string path = process_log_path();  // names the log before its first line
    vant_log("start\n");
    log_start = read_file_bytes(path).size();
    start();
  }
  void TearDown() override { stop(); }

  void start() {
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_TRUE(input_queue_init(&queue));
  }
  // Closes the game's devices as its window does, then unplugs the pad.
  void stop() {
    if (pad) SDL_JoystickClose(pad);
    pad = nullptr;
    input_sdl_close();
    if (pad_index >= 0) SDL_JoystickDetachVirtual(pad_index);
    pad_index = -1;
    input_queue_free(&queue);
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // Attaches a virtual pad SDL treats as a game controller, as a player plugs one in.
  void attach_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = PAD_AXES;
    desc.nbuttons = PAD_BUTTONS;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Test pad";
    pad_index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(pad_index, 0) << SDL_GetError();
  }

  std::string pad_guid() const {
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(pad_index), guid, sizeof guid);
    return guid;
  }

  // The game's roll call with the player's folder, then our own handle to move the pad.
  void roll_call() {
    vant_set_player_folder((player.path.string() + "/").c_str());
    input_roll_call(&queue);
    pad = SDL_JoystickOpen(pad_index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
  }

  // Sets the pad's raw axes and hands SDL's events to the game as its window does.
  void move(const Sint16 (&raw)[PAD_AXES]) {
    for (int i = 0; i < PAD_AXES; i++) SDL_JoystickSetVirtualAxis(pad, i, raw[i]);
    pump();
  }
  void pump() {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input_sdl_event(e);
  }

  int read_axis(int axis) {
    const std::string name = "Joystick1.axis[" + std::to_string(axis) + "]";
    InputAxis* handle = input_bind_axis(nullptr, name.c_str());
    EXPECT_NE(handle, nullptr) << name;
    if (!handle) return 0;
    const int value = input_read_axis(handle);
    input_release_axis(handle);
    return value;
  }

};

// A mapping line for the test pad with its sticks' raw axes in the given order.
std::string mapping(const std::string& guid, const char* name, const char* sticks) {
  return guid + "," + name + ",a:b0,b:b1," + sticks + ",lefttrigger:a4,righttrigger:a5,";
}

TEST_F(Controller, StandardLayoutWithTriggersRestingAtZero) {
  attach_pad();
  roll_call();
  InputDevice* device = input_device_find("Joystick1");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->axis_count, SDL_CONTROLLER_AXIS_MAX);
  EXPECT_EQ(device->button_count, SDL_CONTROLLER_BUTTON_MAX);

  struct Case {
    Sint16 raw[PAD_AXES];
    int expected[PAD_AXES];
  } cases[] = {
      // Sticks in SDL's order (left x, left y, right x, right y), triggers at rest read 0.
      {{1000, -2000, 3000, -4000, TRIGGER_RAW_REST, TRIGGER_RAW_REST}, {1000, -2000, 3000, -4000, 0, 0}},
      // Triggers pulled all the way read full; a stick at its low end reads -32767.
      {{-32768, 0, 0, 0, 32767, 32767}, {-32767, 0, 0, 0, 32767, 32767}},
  };
  for (const Case& c : cases) {
    move(c.raw);
    for (int i = 0; i < PAD_AXES; i++) EXPECT_EQ(read_axis(i), c.expected[i]) << "axis " << i;
  }

  // Buttons in SDL's order; the d-pad is buttons too (its up is button 11).
  int code = 0;
  ASSERT_TRUE(input_key_code(nullptr, "Joystick1.key[11]", &code));
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);  // its own mapping is in order
  pump();
  input_devices_poll();
  int got = 0, down = 0;
  ASSERT_TRUE(input_queue_pop(&queue, &got, &down));
  EXPECT_EQ(got, code);
  EXPECT_EQ(down, 1);
  EXPECT_NE(log_since_start().find("Joystick 1 is a game controller"), std::string::npos) << log_since_start();
}

// Pad bindings saved before the standard layout change meaning: the log says so at the first
// start with a game controller, and only then.
TEST_F(Controller, LayoutChangeIsToldOnce) {
  const char* note = "pad controls bound before may need binding again";
  for (bool first : {true, false}) {
    attach_pad();
    roll_call();
    EXPECT_EQ(log_since_start().find(note) != std::string::npos, first) << log_since_start();
    stop();
    log_start = read_file_bytes(process_log_path()).size();
    start();
  }
}

// Which sticks' order wins: none, the player's file, the environment over the file.
TEST_F(Controller, PlayerFileMapsAndTheEnvironmentWins) {
  const Sint16 raw[PAD_AXES] = {100, 200, 300, 400, TRIGGER_RAW_REST, TRIGGER_RAW_REST};
  struct Case {
    bool file, environment;
    int expected[4];
  } cases[] = {
      {false, false, {100, 200, 300, 400}},
      {true, false, {200, 100, 300, 400}},  // the file swaps the left stick's axes
      {true, true, {300, 400, 100, 200}},   // the environment swaps the sticks instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << c.file << ", environment " << c.environment);
    attach_pad();
    const std::string guid = pad_guid();
    std::filesystem::remove(player.file("gamecontrollerdb.txt"));
    if (c.file)
      player.write("gamecontrollerdb.txt",
                   "# the player's own pad\n" + mapping(guid, "File pad", "leftx:a1,lefty:a0,rightx:a2,righty:a3") + "\n");
    if (c.environment)
      setenv("SDL_GAMECONTROLLERCONFIG", mapping(guid, "Env pad", "leftx:a2,lefty:a3,rightx:a0,righty:a1").c_str(), 1);
    roll_call();
    move(raw);
    for (int i = 0; i < 4; i++) EXPECT_EQ(read_axis(i), c.expected[i]) << "axis " << i;
    stop();
    start();
  }
}

TEST_F(Controller, RefusedMappingLinesAreCountedInOneLogLine) {
  attach_pad();
  const std::string path = player.write(
      "gamecontrollerdb.txt",
      "# comment\n\n" + mapping(pad_guid(), "File pad", "leftx:a1,lefty:a0,rightx:a2,righty:a3") +
          "\r\nnot a mapping\n" + std::string(3000, 'x') + "\n" +
          "03000000de2800000112000001000000,Other system pad,a:b0,platform:Windows,\n");
  roll_call();
  const std::string log = log_since_start();
  EXPECT_NE(log.find("2 lines of \"" + path + "\" are not controller mappings SDL takes\n"), std::string::npos) << log;
  // The good line still counts, after the CR of its line end.
  const Sint16 raw[PAD_AXES] = {100, 200, 300, 400, TRIGGER_RAW_REST, TRIGGER_RAW_REST};
  move(raw);
  EXPECT_EQ(read_axis(0), 200);
}

// Pads present at the start are found once; one plugged in later is reported once and waits.
TEST_F(Controller, PadPluggedInLaterIsReportedOnce) {
  attach_pad();
  roll_call();
  pump();
  EXPECT_EQ(log_since_start().find("plugged in"), std::string::npos) << log_since_start();

  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = PAD_AXES;
  desc.nbuttons = PAD_BUTTONS;
  desc.name = "Late pad";
  const int late = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(late, 0) << SDL_GetError();
  pump();
  pump();
  const std::string log = log_since_start();
  const std::string line = "Joystick \"Late pad\" plugged in: restart Skorvan to use it\n";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(input_device_find("Joystick2"), nullptr);
  SDL_JoystickDetachVirtual(late);
}

}  // namespace
