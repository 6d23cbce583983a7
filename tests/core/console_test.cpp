// Lines entered in the chat field: every command with its answer, the files the commands write
// and read back, unknown commands, chat lines offline, and the chat field's keys.
#include "core/console_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/tick.h"
#include "core/controls.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/track_load.h"
#include "files/digest.h"
#include "physics/bike.h"
#include "physics/setup.h"
#include "race/timing.h"
#include "render/labels.h"
#include "replay/demo.h"
#include "tests/support/session_fixture.h"

namespace {

// Every line the console prints during a test, in order, gathered through the display hook.
std::vector<std::string> messages;

// The console commands run on top of a session. TearDown drops every hook and clears the keys,
// displays, aim and labels the commands change, so no later test calls a lambda from this one or
// sees its leftovers.
class Console : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    messages.clear();
    console_set_display_hook([](const char* text) { messages.emplace_back(text); });
  }
  void TearDown() override {
    console_set_display_hook(nullptr);
    console_hooks.current_camera = nullptr;
    console_hooks.send_file = nullptr;
    console_hooks.set_pipe = nullptr;
    camera_keys.clear();
    console_displays = {};
    camera_aim = {};
    labels_clear();
    SessionFixture::TearDown();
  }
  // Runs lines and returns what they printed.
  std::vector<std::string> run(std::initializer_list<const char*> lines) {
    // Each line must be handled (nonzero); the result is everything all of them printed together.
    messages.clear();
    for (const char* line : lines) EXPECT_NE(console_execute(line), 0) << line;
    return messages;
  }
};

using Lines = std::vector<std::string>;

// Each case: the lines typed, what they print, and the state they leave (checked after the case
// first shows that the state was not already so).
TEST_F(Console, CommandsPrintTheirAnswersAndChangeWhatTheySay) {
  // Worked values from the table below. "/messagelines 99999" is capped at 1000, and a word that
  // is not a number keeps the old value. "/mapscale" clamps to 0.125 to 8 and ignores "nan" and
  // "x". "/camangle 400 120" wraps the yaw to 40 and clamps the pitch to 90. "/fov" with no
  // number, a word or two numbers prints the usage and keeps 61.
  struct Case {
    std::vector<const char*> lines;
    Lines printed;
    std::function<bool()> effect;
  } cases[] = {
      {{"/togglefps", "\\togglefps", "/togglefps"}, {"FPS display ON", "FPS display OFF", "FPS display ON"},
       [] { return console_displays.fps; }},
      {{"/toggletime"}, {"Time display ON"}, [] { return console_displays.time; }},
      {{"/toggleping"}, {"Ping display ON"}, [] { return console_displays.ping; }},
      {{"/togglespeed"}, {"Speed display ON"}, [] { return console_displays.speed; }},
      {{"/togglegraph"}, {"Suspension graph ON"}, [] { return console_displays.suspension_graph; }},
      {{"/togglekeycam"}, {"Keycam mode ON"}, [] { return console_displays.key_camera; }},
      {{"/togglespy"}, {"Spy mode ON"}, [] { return settings.spy == 1; }},
      {{"/renderstats"}, {}, [] { return console_displays.render_stats; }},
      {{"/messagelines 3", "/messagelines lots"},
       {"Maximum showing messages is now 3", "Maximum showing messages is now 3"},
       [] { return settings.message_lines == 3; }},
      {{"/messagelines 99999"}, {"Maximum showing messages is now 1000"}, [] { return settings.message_lines == 1000; }},
      {{"/demobackups 4"}, {"Now keeping 4 demo backups"}, [] { return settings.demo_backups == 4; }},
      {{"/mapscale 99"}, {"Map scale set to 8.000000"}, [] { return settings.map_scale == 8; }},
      {{"/mapscale 0.01"}, {"Map scale set to 0.125000"}, [] { return settings.map_scale == 0.125; }},
      {{"/mapscale 2", "/mapscale nan", "/mapscale x"},
       {"Map scale set to 2.000000", "Map scale set to 2.000000", "Map scale set to 2.000000"},
       [] { return settings.map_scale == 2; }},
      {{"/bbopt 7"}, {"Billboard optimization window is now 7"},
       [] { return settings.billboard_optimize_lookahead == 7; }},
      {{"/fov 75"}, {"fov set"}, [] { return settings.fov.value == 75; }},
      {{"/fov 500"}, {"fov set"}, [] { return settings.fov.value == settings.fov.maximum; }},
      {{"/fov 61", "/fov", "/fov wide", "/fov 60 70"},
       {"fov set", "Usage: fov <degrees>", "Usage: fov <degrees>", "Usage: fov <degrees>"},
       [] { return settings.fov.value == 61; }},
      {{"/forcereload"}, {"Track will be reloaded on next restart"}, [] { return session.reload_requested; }},
      {{"/namedemo mine"}, {"Not currently recording a demo"}, [] { return !demo_recording(); }},
      {{"/toggledecals"}, {"Hide decals"}, [] { return true; }},
      {{"/camangle 30 -10"}, {"Camera aimed"}, [] { return camera_aim.yaw == 30 && camera_aim.pitch == -10; }},
      {{"/camangle 400 120"}, {"Camera aimed"}, [] { return camera_aim.yaw == 40 && camera_aim.pitch == 90; }},
      {{"/camangle 5 6", "/camangle 5", "/camangle", "/camangle a b", "/camangle 1 2 3", "/camangle nan 1"},
       {"Camera aimed", "Usage: camangle <yaw> <pitch>", "Usage: camangle <yaw> <pitch>",
        "Usage: camangle <yaw> <pitch>", "Usage: camangle <yaw> <pitch>", "Usage: camangle <yaw> <pitch>"},
       [] { return camera_aim.yaw == 5 && camera_aim.pitch == 6; }},
  };
  // Every case starts from defaults, so `before` shows whether the effect was already true before
  // the lines ran.
  for (const Case& c : cases) {
    settings_reset();
    console_displays = {};
    camera_aim = {};
    session.reload_requested = false;
    const bool before = c.effect();
    messages.clear();
    for (const char* line : c.lines) EXPECT_NE(console_execute(line), 0) << line;
    EXPECT_EQ(messages, c.printed) << c.lines[0];
    EXPECT_TRUE(c.effect()) << c.lines[0];
    // Two cases skip the before check. "/namedemo" outside recording expects no demo, which
    // already holds, and "/toggledecals" has no state to show.
    if (c.lines[0] != std::string("/namedemo mine") && c.lines[0] != std::string("/toggledecals")) {
      EXPECT_FALSE(before) << c.lines[0] << " shows no change";
    }
  }
}

// "log" with "e" leaves a label of the wheels' readings where the rider stands, and no more
// while the rider stays within the spacing; without "e" nothing; "clearlog" empties them.
TEST_F(Console, PositionLogLabelsWhereTheRiderIsAndClearlogEmptiesThem) {
  // Only slot 0 is named; the other slots are zero-initialised.
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  ASSERT_TRUE(session_reset({.lineup = lineup}));
  // A spacing that is negative, NaN or missing falls back to 10. Without "e" the flags are 0 and
  // no label is left.
  struct Case {
    const char* command;
    const char* said;
    int flags;
    float spacing;
    size_t labels;  // after 64 steps standing on the start
  } cases[] = {
      {"/log e 5", "Logging 0x1, spacing 5.000000", 1, 5, 1},
      {"/log 2.5", "Logging 0x0, spacing 2.500000", 0, 2.5f, 0},
      {"/log e -3", "Logging 0x1, spacing 10.000000", 1, 10, 1},
      {"/log e nan", "Logging 0x1, spacing 10.000000", 1, 10, 1},
      {"/log", "Logging 0x0, spacing 10.000000", 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Cleared per case, so the count reflects only this case's logging.
    labels_clear();
    EXPECT_EQ(run({c.command}), Lines{c.said});
    EXPECT_EQ(session.log_flags, c.flags);
    EXPECT_EQ(session.log_spacing, c.spacing);
    // The rider stands still for 64 steps and stays within the spacing, so at most one label
    // appears.
    for (int i = 0; i < 64; i++) session_step();
    ASSERT_EQ(label_set.labels.size(), c.labels);
    if (c.labels == 0) continue;
    const std::string& text = label_set.labels[0].text;
    EXPECT_EQ(text.rfind("front:\nspeed=", 0), 0u) << text;
    EXPECT_NE(text.find("\npfz="), std::string::npos) << text;
    EXPECT_NE(text.find("\nrear:\nspeed="), std::string::npos) << text;
  }
  // With logging on, one step leaves a label. "/clearlog" prints nothing and empties the labels,
  // and the last "/log" turns logging off again.
  run({"/log e"});
  session_step();
  EXPECT_FALSE(label_set.labels.empty());
  EXPECT_EQ(run({"/clearlog"}), Lines{});
  EXPECT_TRUE(label_set.labels.empty());
  run({"/log"});
}

// "pipe" fills what is not given from the template of the viewed bike's engine class.
TEST_F(Console, PipeSetsTheViewedBikesExhaustOverItsTemplate) {
  // Static, so the captureless lambda passed as the hook can write them.
  static PipeParams got;
  static int calls, slot;
  calls = 0;
  console_hooks.set_pipe = [](int s, const PipeParams& p) { got = p, slot = s, calls++; };
  // Before session_reset no bike is viewed, so the hook is not called.
  EXPECT_EQ(run({"/pipe 3"}), Lines{}) << "no bike viewed: nothing happens";
  EXPECT_EQ(calls, 0);
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  ASSERT_TRUE(session_reset({.lineup = lineup}));
  const Bike* bike = game.slot_bike[game.viewed_slot];
  ASSERT_NE(bike, nullptr);
  const std::string engine = bike->info.engine_class;
  // The template the command fills from: the four-stroke one for "250f" and "450f", the two-stroke
  // one otherwise.
  const PipeParams base = engine == "250f" || engine == "450f" ? PIPE_FOUR_STROKE : PIPE_TWO_STROKE;
  // "3 0.5 x 7" sets length 3 and spread 0.5. "x" ends the reading, so the 7 is ignored and the
  // gain and first keep the template's values.
  EXPECT_EQ(run({"/pipe 3 0.5 x 7"}), Lines{"Pipe updated"});
  EXPECT_EQ(slot, game.viewed_slot);
  EXPECT_EQ(got.length, 3);
  EXPECT_EQ(got.spread, 0.5f);
  EXPECT_EQ(got.gain, base.gain) << "reading stops at the first word that is not a number";
  EXPECT_EQ(got.first, base.first);
  // Five numbers: gain -0.5, first 2, and a last of 99999999999 capped at 1000000.
  run({"/pipe 1 2 -0.5 2 99999999999"});
  EXPECT_EQ(got.gain, -0.5f);
  EXPECT_EQ(got.first, 2);
  EXPECT_EQ(got.last, 1000000);
  console_hooks.set_pipe = nullptr;
}

// "randdump" gives each bike's setup marker: the local rider's from the setup in effect.
TEST_F(Console, MarkerDumpListsEveryBike) {
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER, LINEUP_ROBOT};
  ASSERT_TRUE(session_reset({.lineup = lineup}));
  // Set only for the dump, which must then show marker 1 for the local rider, and cleared straight
  // after so other tests are unaffected.
  setup_out_of_range = true;
  const Lines dump = run({"/randdump"});
  setup_out_of_range = false;
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(dump[0], "000 loc = 1");
  // Slot 1 is the robot; only its prefix is checked, not its marker.
  EXPECT_EQ(dump[1].rfind("001 bot = ", 0), 0u) << dump[1];
}

TEST_F(Console, FrameHistogramPrintsEightLabelledClassesAndClearsThem) {
  // Class k gets 3k + 1, i.e. 1, 4, … 22. The dump lists class 0 under the label 128 and the last
  // under 1, and the second dump shows the counts were cleared.
  for (int k = 0; k < FRAME_CLASS_COUNT; k++) game.pacer.histogram.count[k] = k * 3 + 1;
  EXPECT_EQ(run({"/fpshist"}), (Lines{"128=1 64=4 32=7 16=10 8=13 4=16 2=19 1=22 "}));
  EXPECT_EQ(run({"/fpshist"}), (Lines{"128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 "}));
}

TEST_F(Console, TrackInfoHoldsTheTrackFieldsAndTheLoadersDigest) {
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  ASSERT_TRUE(session_reset({.lineup = lineup}));
  EXPECT_EQ(run({"/savetrackinfo"}), (Lines{"Track info saved to rabbithill.trackinfo"}));
  char hex[2 * DIGEST_SIZE + 1];
  digest_to_hex(track_digest, hex);
  EXPECT_NE(std::string(hex), std::string(40, '0'));
  // The file is key=value lines in this order, ending with the track digest as hex.
  const std::string expected = "dir=rabbithill\nlongname=" + std::string(track_display_name) +
                               "\nfirstlap=" + std::to_string(timing.first_count) +
                               "\nnormallap=" + std::to_string(timing.normal_count) +
                               "\ngatecount=" + std::to_string(session.piece_count) + "\nhash=" + hex + "\n";
  // These must be nonzero so that matching the file proves real numbers were written.
  EXPECT_GT(timing.normal_count, 0);
  EXPECT_GT(session.piece_count, 0);
  EXPECT_EQ(read_file_bytes(home.file("rabbithill.trackinfo")), expected);
}

TEST_F(Console, DemoNamedWhileRecordingIsSavedUnderThatNameWithTheExtension) {
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  ASSERT_TRUE(session_reset({.lineup = lineup, .record = true}));
  ASSERT_TRUE(demo_recording());
  // A name of 1017 characters is refused with "Name too long".
  const std::string too_long(1017, 'a');
  const std::string longest(1016, 'b');
  const std::string too_long_line = "/namedemo " + too_long;
  EXPECT_EQ(run({too_long_line.c_str(), "/namedemo ../escape", "/namedemo mine"}),
            (Lines{"Name too long", "Error naming demo", "Demo name updated"}));
  // Closing the demos writes the recording under the new name and leaves nothing under the default
  // name.
  session_demos_close();
  EXPECT_TRUE(std::filesystem::exists(home.file("demos/mine.skdemo")));
  EXPECT_FALSE(std::filesystem::exists(home.file("demos/default.skdemo")));
}

TEST_F(Console, CameraKeysStaySortedAndRoundTripThroughAFile) {
  // The hook reports a camera whose x follows sim_tick, so each key can be told apart, and returns
  // true so the command has a camera to store.
  console_hooks.current_camera = [](float pos[3], float rot[4], float* fov) {
    pos[0] = static_cast<float>(sim_tick), pos[1] = 2, pos[2] = 3;
    rot[0] = 0, rot[1] = 0.6f, rot[2] = 0, rot[3] = 0.8f;
    *fov = 55;
    return true;
  };
  // The keys are added out of order, at 256 and then 128. The listing comes back sorted, and time
  // is tick / 128: 128 gives 1.00 and 256 gives 2.00.
  sim_tick = 256;
  run({"/addkey"});
  sim_tick = 128;
  EXPECT_EQ(run({"/addkey"}), (Lines{"Keyframe added"}));
  EXPECT_EQ(run({"/listkeys"}), (Lines{"pos = { 128.00, 2.00, 3.00 }, rot = { 0.00, 0.60, 0.00, 0.80 }, time = 1.00",
                                       "pos = { 256.00, 2.00, 3.00 }, rot = { 0.00, 0.60, 0.00, 0.80 }, time = 2.00"}));
  EXPECT_EQ(run({"/writekeys fly", "/clearkeys"}), (Lines{"Camera keys saved", "Keyframes cleared"}));
  EXPECT_TRUE(camera_keys.empty());
  // One line per key: position and rotation to four places, fov to two, then the tick.
  EXPECT_EQ(read_file_bytes(home.file("keycam/fly")),
            "128.0000 2.0000 3.0000 0.0000 0.6000 0.0000 0.8000 55.00 128\n"
            "256.0000 2.0000 3.0000 0.0000 0.6000 0.0000 0.8000 55.00 256\n");
  EXPECT_EQ(run({"/readkeys fly"}), (Lines{"Camera keys updated"}));
  ASSERT_EQ(camera_keys.size(), 2u);
  EXPECT_EQ(camera_keys[0].tick, 128);
  EXPECT_EQ(camera_keys[1].fov, 55);

  // Deleting takes the frame at or before the tick; with one frame left the list empties.
  sim_tick = 200;
  // At tick 200 the key at or before it is the one at 128, which leaves 256.
  EXPECT_EQ(run({"/rmkey"}), (Lines{"Keyframe deleted"}));
  ASSERT_EQ(camera_keys.size(), 1u);
  EXPECT_EQ(camera_keys[0].tick, 256);
  run({"/deletekey"});
  EXPECT_TRUE(camera_keys.empty());

  // Names outside the folder and missing files fail; a file is read up to its first bad line.
  home.write("keycam/bad", "1 2 3 0 0 0 1 60 10\n4 5 6 0 0 0 1 nan 20\n7 8 9 0 0 0 1 60 30\n");
  EXPECT_EQ(run({"/readkeys ../keycam/fly", "/readkeys missing", "/writekeys ../x", "/readkeys bad"}),
            (Lines{"Error reading camera keys", "Error reading camera keys", "Error saving camera keys",
                   "Camera keys updated"}));
  ASSERT_EQ(camera_keys.size(), 1u);
  EXPECT_EQ(camera_keys[0].tick, 10);
}

TEST_F(Console, SendFileHandsTheTransferTheCommandLineAndListFilesFilters) {
  static std::string sent;
  sent.clear();
  // The hook gets the line without its leading backslash, with the doubled and trailing spaces
  // gone.
  console_hooks.send_file = [](const char* line) { sent = line; };
  run({"\\sendfile  track.zip "});
  EXPECT_EQ(sent, "sendfile track.zip");
  // The filter ignores case: "RABBITHILL/" matches names containing "rabbithill/", and the
  // unfiltered list is longer.
  const Lines listed = run({"/listfiles RABBITHILL/"});
  ASSERT_FALSE(listed.empty());
  for (const std::string& line : listed) EXPECT_NE(line.find("rabbithill/"), std::string::npos) << line;
  EXPECT_GT(run({"/listfiles"}).size(), listed.size());
}

// The chat field as page 16 gets the keys: the Chat key's own character, editing, the history
// and Enter, which closes the page unless the command is unknown.
TEST_F(Console, ChatFieldEditsWalksItsHistoryAndRunsLines) {
  // Key codes far above the character range, so they cannot collide with typed characters.
  menu_keys.enter = 5001, menu_keys.keypad_enter = 5002, menu_keys.up = 5003, menu_keys.down = 5004;
  menu_keys.page_up = 5005, menu_keys.page_down = 5006;
  auto type = [](const char* text) {
    for (const char* c = text; *c; c++) chat_key(static_cast<unsigned char>(*c));
  };
  game.menu_page = MENU_CHAT;
  chat_open('t');
  type("t/fpshisx");  // the Chat key's "t" is dropped
  // Key 8 is backspace and removes the stray "x".
  chat_key(8);
  type("t");
  EXPECT_STREQ(chat_line.text, "/fpshist");
  // Enter runs a known command, closes the page and empties the field.
  chat_key(menu_keys.enter);
  EXPECT_EQ(game.menu_page, MENU_NONE);
  EXPECT_STREQ(chat_line.text, "");

  game.menu_page = MENU_CHAT;
  chat_open(0);  // a Chat key that types nothing: the first character stays
  type("/nosuch");
  // Keypad Enter acts like Enter; an unknown command leaves both the page and the text as they
  // were.
  chat_key(menu_keys.keypad_enter);
  EXPECT_EQ(game.menu_page, MENU_CHAT) << "an unknown command stays in the field";
  EXPECT_STREQ(chat_line.text, "/nosuch");
  // Up walks back to the last line run. Down returns to the line being edited.
  chat_key(menu_keys.up);
  EXPECT_STREQ(chat_line.text, "/fpshist");
  chat_key(menu_keys.up);  // no older line
  EXPECT_STREQ(chat_line.text, "/fpshist");
  chat_key(menu_keys.down);
  EXPECT_STREQ(chat_line.text, "/nosuch");

  // Page Up stops at CHAT_VIEW_OFFSET_MAX however often it is pressed; one Page Down takes it one
  // below.
  for (int i = 0; i < 2000; i++) chat_key(menu_keys.page_up);
  EXPECT_EQ(chat_line.view_offset, CHAT_VIEW_OFFSET_MAX);
  chat_key(menu_keys.page_down);
  EXPECT_EQ(chat_line.view_offset, CHAT_VIEW_OFFSET_MAX - 1);

  // The field holds 120 characters; the rest of a long paste is dropped.
  chat_open('t');
  chat_key('x');
  for (int i = 0; i < 300; i++) chat_key('a' + i % 26);
  // Of the 301 characters typed, only 120 are kept.
  EXPECT_EQ(strlen(chat_line.text), 120u);
  // Enter closes the page each time, so it is reopened before the next line. The text is written
  // straight into the field.
  for (int i = 0; i < 150; i++) {
    snprintf(chat_line.text, CHAT_LINE_SIZE, "/messagelines %d", i % 7);
    chat_key(menu_keys.enter);
    game.menu_page = MENU_CHAT;
  }
  // After 150 lines run, the history holds only CHAT_HISTORY_LINES of them.
  EXPECT_EQ(chat_line.history_count, CHAT_HISTORY_LINES);
  EXPECT_STREQ(chat_line.history[1], "/messagelines 2");  // 149 % 7
}

TEST_F(Console, SetupCommandsWriteAndReadSetupFilesAndTheRiderTakesTheSetup) {
  int lineup[SLOT_COUNT] = {LINEUP_PLAYER};
  ASSERT_TRUE(session_reset({.lineup = lineup}));
  Bike* bike = game.slot_bike[game.viewed_slot];
  ASSERT_NE(bike, nullptr);
  // A headless reset has no textures to report (the game's console line on texture memory).
  for (const std::string& m : messages) EXPECT_EQ(m.find("texture memory"), std::string::npos) << m;
  messages.clear();

  // The spaces around the name are dropped, so the file is "setups/race", and its bytes must match
  // setup_format for the settings in effect.
  settings.setup.brake_torque.value = 120;
  EXPECT_NE(console_execute("/writesetup  race "), 0);
  std::string expected;
  setup_format(&expected);
  EXPECT_EQ(read_file_bytes(home.file("setups/race")), expected);

  // Reading the file back restores 120 in the settings and also on the rider's bike.
  settings.setup.brake_torque.value = 300;
  EXPECT_NE(console_execute("\\readsetup race"), 0);
  EXPECT_EQ(settings.setup.brake_torque.value, 120);
  EXPECT_EQ(bike->setup.front_brake_torque, 120);

  // A missing file and a name outside the setups folder change nothing.
  home.write("config", "brake_torque=20\n");
  EXPECT_NE(console_execute("/readsetup missing"), 0);
  EXPECT_NE(console_execute("/readsetup ../config"), 0);
  EXPECT_NE(console_execute("/writesetup"), 0);
  EXPECT_EQ(bike->setup.front_brake_torque, 120);
  EXPECT_EQ(messages, (std::vector<std::string>{"Setup written", "Setup updated", "Error reading setup",
                                                "Error reading setup", "Error writing setup"}));
}

TEST_F(Console, UnknownCommandsStayAndChatNeedsAServerAndPatience) {
  // Unknown commands return 0 and print nothing, including a bare "/".
  EXPECT_EQ(console_execute("/readsetupx race"), 0);
  EXPECT_EQ(console_execute("/"), 0);
  EXPECT_TRUE(messages.empty());

  // Offline, a chat line answers "Not connected to server". A second line one second later is
  // refused as spam, and a third 2.5 s after that gets the offline answer again.
  game.game_clock = 100;
  EXPECT_NE(console_execute("hello"), 0);
  game.game_clock = 101;
  EXPECT_NE(console_execute("hello again"), 0);
  game.game_clock = 103.5;
  EXPECT_NE(console_execute("and again"), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Not connected to server", "No one likes a spammer",
                                                "Not connected to server"}));
}

TEST_F(Console, ToggleDecalsSaysSoAndRepaintsTheGround) {
  static int toggles = 0;
  toggles = 0;
  // Counts the repaint requests, so the test can tell them apart from the printed line.
  console_hooks.toggle_decals = [] { toggles++; };
  EXPECT_NE(console_execute("/toggledecals"), 0);
  EXPECT_NE(console_execute("/toggledecals"), 0);
  console_hooks.toggle_decals = nullptr;
  EXPECT_NE(console_execute("/toggledecals"), 0);  // without a renderer only the line
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(messages, (std::vector<std::string>{"Hide decals", "Hide decals", "Hide decals"}));
}

}  // namespace
