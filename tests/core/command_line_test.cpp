// The command line: value forms, "--", clamping, bad values, files and their messages.
#include "core/command_line.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "core/settings.h"

namespace {

// One parse: the arguments after the program name, the expected result, the expected standard
// error, and an optional check of the state left behind.
struct Case {
  std::vector<const char*> args;
  bool ok;
  const char* message;  // standard error
  std::function<bool()> holds;
};

// The short usage that comes before any option's problem on standard error.
const std::string USAGE = "usage: skorvan [OPTIONS] [DEMO]\nTry 'skorvan --help' for the options.\n";

// Resets settings, then derives render parameters from them, then resets the start options, so
// every case parses against defaults and no case depends on the one before.
void run(const Case& c) {
  settings_reset();
  render_params_derive();
  start_options_reset();
  std::vector<const char*> argv{"skorvan"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // Only the parse's own output is captured.
  testing::internal::CaptureStderr();
  bool ok = command_line_parse(static_cast<int>(argv.size()), argv.data());
  std::string err = testing::internal::GetCapturedStderr();
  std::string line;
  for (const char* a : c.args) line += std::string(a) + " ";
  EXPECT_EQ(ok, c.ok) << line;
  // An option's problem follows the short usage, so the game's own message stays the last line.
  const std::string message = c.message;
  // `rfind(x, 0) == 0` tests whether the message starts with x. Other messages, including "" for
  // none, must match the whole of standard error.
  const bool option_problem = message.rfind("bad option", 0) == 0 || message.rfind("Bad arg", 0) == 0;
  // A bad value also gets a line of its own, naming the value and what it must be.
  if (option_problem) {
    // Standard error must start with the usage and end with the message. Any line between them,
    // such as the one naming the value, is not compared.
    EXPECT_EQ(err.rfind(USAGE, 0), 0u) << line << err;
    EXPECT_TRUE(err.size() >= message.size() && err.compare(err.size() - message.size(), message.size(), message) == 0)
        << line << err;
  } else {
    EXPECT_EQ(err, message) << line;
  }
  if (c.holds) {
    EXPECT_TRUE(c.holds()) << line;
  }
}

// Compared as C strings, since the option is stored as a character array.
bool track_is(const char* name) { return strcmp(start_options.track, name) == 0; }
bool demo_is(const char* name) { return strcmp(start_options.demo_file, name) == 0; }

// Worked values in the table: "--erode 0.5" stores 512 and the clamped 100 stores 102400, i.e.
// 1024 per unit. "--fake-lag 250" stores 0.25 and the clamped 2500 stores 1.0, milliseconds to
// seconds. "--max-detail-distance 40" also sets the fade end to 45. "--connect" drops a leading
// "skorvan:" before the host.
TEST(CommandLine, ValueFormsFilesAndErrors) {
  const Case cases[] = {
      {{"--track=mudpit"}, true, "", [] { return track_is("mudpit"); }},
      {{"--track", "mudpit"}, true, "", [] { return track_is("mudpit"); }},
      {{"--track=a=b"}, true, "", [] { return track_is("a=b"); }},
      {{"--track", "--fugly"}, true, "", [] { return track_is("--fugly") && !start_options.fugly; }},
      {{"--", "-odd.skdemo"}, true, "", [] { return demo_is("-odd.skdemo"); }},
      {{"--", "--"}, true, "", [] { return demo_is("--"); }},
      {{"race.skdemo", "--fugly"}, true, "",
       [] { return demo_is("race.skdemo") && start_options.fugly; }},
      {{"a.skdemo", "b.skdemo"}, false, "Too many files!\n", nullptr},
      {{"a.skdemo", "--", "b.skdemo"}, false, "Too many files!\n", nullptr},
      {{"--flugly"}, false, "bad option '--flugly'\n", nullptr},
      {{"-x"}, false, "bad option '-x'\n", nullptr},
      {{"--fugly=1"}, false, "bad option '--fugly=1'\n", nullptr},
      {{"--lock-fps", "fast"}, false, "Bad arg for --lock-fps\n", nullptr},
      {{"--lock-fps=0"}, false, "Bad arg for --lock-fps\n", nullptr},
      {{"--lock-fps"}, false, "Bad arg for --lock-fps\n", nullptr},
      {{"--lock-fps", "30"}, true, "", [] { return start_options.lock_fps == 30; }},
      {{"--lock-fps", "1"}, true, "", [] { return start_options.lock_fps == 1; }},
      {{"--lock-fps", "1000"}, true, "", [] { return start_options.lock_fps == 1000; }},
      // Beyond the range a frame's sleep could not be cut short or the frame advanced nothing.
      {{"--lock-fps", "1e300"}, false, "Bad arg for --lock-fps\n", nullptr},
      {{"--lock-fps", "0.5"}, false, "Bad arg for --lock-fps\n", nullptr},
      // A value must be a number as a whole; one that is, is clamped as before, with a warning.
      {{"--lock-fps", "5x"}, false, "Bad arg for --lock-fps\n", nullptr},
      {{"--width=800px"}, false, "Bad arg for --width\n", nullptr},
      {{"--fake-loss", ""}, false, "Bad arg for --fake-loss\n", nullptr},
      {{"--chase-center", "1,2"}, false, "Bad arg for --chase-center\n", nullptr},
      {{"--chase-center=1,2.5,-3"}, true, "",
       [] {
         // "--chase-center" needs exactly three comma-separated numbers; "1,2" fails.
         const double* c = start_options.chase_center;
         return c[0] == 1 && c[1] == 2.5 && c[2] == -3;
       }},
      {{"--width", "wide"}, false, "Bad arg for --width\n", nullptr},
      {{"--width", "800", "--height=600"}, true, "",
       [] { return settings.xres == 800 && settings.yres == 600; }},
      {{"--texture-detail", "9"}, true, "skorvan: --texture-detail 9 is outside 0 to 4; using 4\n", [] { return render_params.texture_detail == 4; }},
      {{"--texture-detail=-3"}, true, "skorvan: --texture-detail -3 is outside 0 to 4; using 0\n", [] { return render_params.texture_detail == 0; }},
      {{"--lod-scale", "0"}, true, "skorvan: --lod-scale 0 is outside 1e-06 to 1e+06; using 1e-06\n", [] { return render_params.lod_scale == 1e-6; }},
      {{"--lod-scale", "1e9"}, true, "skorvan: --lod-scale 1e+09 is outside 1e-06 to 1e+06; using 1e+06\n", [] { return render_params.lod_scale == 1e6; }},
      {{"--fake-lag", "2500"}, true, "skorvan: --fake-lag 2500 is outside 0 to 1000; using 1000\n", [] { return start_options.fake_lag == 1.0; }},
      {{"--fake-lag", "250"}, true, "", [] { return start_options.fake_lag == 0.25; }},
      {{"--fake-loss", "150"}, true, "skorvan: --fake-loss 150 is outside 0 to 100; using 100\n", [] { return start_options.fake_loss == 100; }},
      {{"--erode", "0.5"}, true, "", [] { return start_options.erode_rate == 512; }},
      {{"--erode", "1000"}, true, "skorvan: --erode 1000 is outside 0 to 100; using 100\n", [] { return start_options.erode_rate == 102400; }},
      {{"--max-detail-distance", "40"}, true, "",
       [] { return start_options.max_detail_distance == 40 && start_options.detail_fade_end == 45; }},
      {{"--connect", "skorvan:race.example.org"}, true, "",
       [] { return strcmp(start_options.connect, "race.example.org") == 0; }},
      {{"--connect=race.example.org"}, true, "",
       [] { return strcmp(start_options.connect, "race.example.org") == 0; }},
      {{"--bikes", "4"}, true, "--bikes doesn't do anything anymore\n", nullptr},
      {{"--super-debug", "--nolearn"}, true, "",
       [] { return debug_level == 2 && !start_options.learn; }},
      {{"--draw-fps=1", "--depth", "32"}, true, "",
       [] { return settings.draw_fps == 1 && start_options.depth == 32; }},
  };
  // Each case runs from freshly reset state, so their order does not matter.
  for (const Case& c : cases) run(c);
}

}  // namespace
