// The built programs fed what a hostile or careless user gives them, in a scratch home: values
// that parse but make no sense, demos that lie about time, a cut base archive, files the game
// rewrites that cannot be read whole or are not files, and closing the game while it waits.
// Each row says what must come out: the exit code, a message, and the files afterwards.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

const std::string BIN = SK_TEST_BIN_DIR;
const std::string GAME = BIN + "/skorvan";
const std::string SIM = BIN + "/skorvan-sim";
const std::string TEST_SERVER = BIN + "/skorvan-test-server";
const std::string LOAD = BIN + "/skorvan-load";

struct Outcome {
  int exit_code;
  std::string text;  // standard output, standard error and the log, one after another
  double seconds;    // from start to exit
};

// Runs a command in the scratch folder with the home directory under it. No display unless the
// command brings its own.
Outcome run(const TempDir& scratch, const std::string& command) {
  const std::string out = scratch.file("out.txt"), err = scratch.file("err.txt");
  const std::string line = "cd '" + scratch.path.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" +
                           scratch.path.string() + "' timeout 60 " + command + " >'" + out + "' 2>'" + err + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(line.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          read_file_bytes(out) + read_file_bytes(err) + read_file_bytes(scratch.file("Skorvan/lastlog.txt")), seconds};
}

// The game under a virtual X server, closed by a signal once its log shows ready (started with
// interrupts at their default: a background job of a script would inherit them ignored). The
// script prints the milliseconds from the signal to the exit.
std::string game_closed_by(const TempDir& scratch, const char* signal, const std::string& options,
                           const char* ready) {
  const std::string log = scratch.file("Skorvan/lastlog.txt");
  const std::string script = scratch.write(
      "close.sh", "env --default-signal=INT " + GAME + " --nosound --width 320 --height 240 " + options + " &\np=$!\n" +
                      "for i in $(seq 1 400); do grep -q '" + ready + "' '" + log +
                      "' 2>/dev/null && break; sleep 0.1; done\n"
                      "s=$(date +%s%N)\nkill -" + signal + " $p\nwait $p\nrc=$?\n"
                      "echo \"closed in $(( ($(date +%s%N) - s) / 1000000 )) ms\" >&2\nexit $rc\n");
  return under_xvfb() + "sh '" + script + "'";
}

// The game closed within 3 s of the signal (its script prints how long it took) and left the
// settings file a file.
void closed_within_3_s(const TempDir& s, const Outcome& r) {
  EXPECT_TRUE(std::filesystem::is_regular_file(s.file("Skorvan/config")));
  const size_t at = r.text.find("closed in ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::atoi(r.text.c_str() + at + 10), 3000) << r.text.substr(at, 30);
}

// A short robot race recorded by the headless simulator once for the suite, as the demo rows
// start from.
class HostileDemo : public testing::Test {
 protected:
  static inline std::string demo;
  static void SetUpTestSuite() {
    TempDir scratch;
    const std::string file = scratch.file("race.skdemo");
    EXPECT_EQ(run(scratch, SIM + " --robots 2 --seconds 6 --record '" + file + "'").exit_code, 0);
    demo = read_file_bytes(file);
  }
  void SetUp() override { ASSERT_FALSE(demo.empty()) << "no demo was recorded"; }
};

// The offsets of a version-6 demo's blocks, from where its header ends.
std::vector<size_t> block_offsets(const std::string& demo) {
  size_t pos = 0;
  for (int lines = 0, riders = 0; pos < demo.size(); pos++) {
    if (demo[pos] != '\n') continue;
    if (++lines == 1) riders = std::atoi(demo.c_str() + 5);
    if (lines == 2 + 4 * riders) {
      pos++;
      break;
    }
  }
  std::vector<size_t> offsets;
  uint32_t previous = 0;
  while (pos + 9 <= demo.size()) {
    uint32_t link;
    memcpy(&link, demo.data() + pos, 4);
    const uint32_t length = link ^ previous;
    if (demo.size() - pos - 9 < length) break;
    offsets.push_back(pos);
    previous = length;
    pos += 9 + length;
  }
  return offsets;
}

struct Case {
  const char* what;
  std::function<std::string(const TempDir&)> command;  // after any files it needs are made
  int exit_code;
  const char* says;  // in the output or the log
  std::function<void(const TempDir&, const Outcome&)> after = nullptr;
  bool needs_permissions = false;  // file modes stop the user (not root, who may read anything)
};

#ifdef SK_GAME_BUILT
constexpr bool GAME_BUILT = true;
#else
constexpr bool GAME_BUILT = false;  // the sanitizer build has no window layer
#endif

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    const std::string command = c.command(scratch);
    const bool runs_game = command.find(GAME + " ") != std::string::npos ||
                           command.compare(command.size() - std::min(command.size(), GAME.size()), GAME.size(), GAME) == 0;
    if ((runs_game && !GAME_BUILT) || (c.needs_permissions && geteuid() == 0)) continue;
    const Outcome r = run(scratch, command);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.text;
    EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
    if (c.after) c.after(scratch, r);
  }
}

auto fixed(const std::string& command) {
  return [command](const TempDir&) { return command; };
}

TEST(HostileInput, OptionsOutsideTheirRanges) {
  run_cases({
      {"a frame rate far above the range", fixed(GAME + " --lock-fps 1e300"), 1,
       "--lock-fps: '1e300' is not a number from 1 to 1000"},
      {"a frame rate just below it", fixed(GAME + " --lock-fps 0.99"), 1,
       "--lock-fps: '0.99' is not a number from 1 to 1000"},
      {"a frame rate of zero", fixed(GAME + " --lock-fps 0"), 1, "'0' is not a number from 1 to 1000"},
      {"a negative frame rate", fixed(GAME + " --lock-fps -5"), 1, "'-5' is not a number from 1 to 1000"},
      {"a tiny frame rate", fixed(GAME + " --lock-fps 1e-300"), 1, "'1e-300' is not a number from 1 to 1000"},
      // The game goes on past the command line (here to the missing display).
      {"a clamped option says so", fixed(GAME + " --roostfrequency 5000"), 1,
       "--roostfrequency 5000 is outside 0 to 1000; using 1000"},
      {"a clamped real says so", fixed(GAME + " --erode -1e9"), 1, "--erode -1e+09 is outside 0 to 100; using 0"},
      {"simulated seconds beyond the tick counter", fixed(SIM + " --seconds 1e300"), 1,
       "--seconds: '1e300' is not a number above 0 up to"},
      {"simulated seconds that are no number", fixed(SIM + " --seconds nan"), 1, "--seconds: 'nan' is not a number"},
      {"race minutes beyond the tick counter", fixed(SIM + " --minutes 1e12"), 1, "--minutes: '1e12' is not a number"},
      {"a port above the range", fixed(TEST_SERVER + " --port 65536"), 1,
       "--port: '65536' is not a whole number from 1 to 65535"},
      {"a port of zero", fixed(TEST_SERVER + " --port 0"), 1, "--port: '0' is not a whole number from 1 to 65535"},
      {"server seconds below zero", fixed(TEST_SERVER + " --seconds -1"), 1,
       "--seconds: '-1' is not a number from 0 to"},
      {"simulated seconds of zero", fixed(SIM + " --seconds 0"), 1, "--seconds: '0' is not a number above 0 up to"},
      // A lap count near the top of 32 bits overflowed the race's halfway lap.
      {"laps far beyond any race", fixed(SIM + " --laps 2147483647"), 1,
       "--laps: '2147483647' is not a whole number from 0 to 100000"},
      {"negative laps", fixed(SIM + " --laps -1"), 1, "--laps: '-1' is not a whole number from 0 to 100000"},
      {"a window width of zero", fixed(GAME + " --width 0"), 1, "--width: '0' is not a whole number from 1 to 16384"},
      {"a window height just above the range", fixed(GAME + " --height 16385"), 1,
       "--height: '16385' is not a whole number from 1 to 16384"},
      {"no load clients", fixed(LOAD + " --clients 0"), 1, "--clients: '0' is not a whole number from 1 to 1000"},
      {"a load client above the range", fixed(LOAD + " --clients 1001"), 1, "'1001' is not a whole number from 1 to 1000"},
      {"a load run of no time", fixed(LOAD + " --seconds 0"), 1, "--seconds: '0' is not a number above 0 up to"},
      {"a load run that is no number", fixed(LOAD + " --seconds nan"), 1, "--seconds: 'nan' is not a number"},
      {"a loss above every datagram", fixed(LOAD + " --loss 101"), 1, "--loss: '101' is not a whole number from 0 to 100"},
      {"negative report seconds", fixed(LOAD + " --report -10"), 1, "--report: '-10' is not a number above 0 up to"},
  });
}

TEST(HostileInput, DamagedDataAndTrackFiles) {
  run_cases({
      {"a base archive cut short after its first MiB",
       [](const TempDir& s) {
         std::string base = read_file_bytes(BIN + "/zzzz.saf");
         s.write("data/zzzz.saf", base.substr(0, 2 << 20));
         return "env SK_HOME='" + s.file("data") + "' " + GAME;
       },
       1, "zzzz.saf is cut: 2097152 of "},
      // The first MiB's digest cannot see this byte; the build's member table can.
      {"a base archive with a byte changed near its end",
       [](const TempDir& s) {
         std::string base = read_file_bytes(BIN + "/zzzz.saf");
         base[base.size() - 2] ^= 0x20;
         s.write("data/zzzz.saf", base);
         return "env SK_HOME='" + s.file("data") + "' " + GAME;
       },
       1, "zzzz.saf is damaged: '"},
      // Once the contact search crashed on it, and at 1e-3 a start took minutes. The race now
      // runs on the track as it came with the game; the home's files stay as they were.
      {"a loose terrain file with a tiny grid spacing",
       [](const TempDir& s) {
         s.write("Skorvan/rabbithill/terrain.hf", "7 1e-9 0 10\n");
         return SIM + " --robots 1 --seconds 1";
       },
       0, "@rabbithill/terrain.hf: grid spacing (ft) 1e-09 is outside 0.25 to 64",
       [](const TempDir& s, const Outcome& r) {
         EXPECT_NE(r.text.find("cannot be used; loading it as it came with the game"), std::string::npos) << r.text;
         EXPECT_EQ(read_file_bytes(s.file("Skorvan/rabbithill/terrain.hf")), "7 1e-9 0 10\n");
       }},
      // Never mixed: the home's own timing gates go unread along with its ground.
      {"a loose terrain file with heights beyond any hill, beside other track files",
       [](const TempDir& s) {
         s.write("Skorvan/rabbithill/terrain.hf", "7 2 -1e6 10\n");
         s.write("Skorvan/rabbithill/timing_gates", "not gates at all\n");
         return SIM + " --robots 1 --seconds 1";
       },
       0, "lowest height (ft) -1e+06 is outside -10000 to 10000",
       [](const TempDir& s, const Outcome& r) {
         EXPECT_NE(r.text.find("cannot be used; loading it as it came with the game"), std::string::npos) << r.text;
         EXPECT_EQ(read_file_bytes(s.file("Skorvan/rabbithill/timing_gates")), "not gates at all\n");
       }},
      {"a home track that loads is used as it is",
       [](const TempDir& s) {
         s.write("Skorvan/rabbithill/timing_gates", read_file_bytes(BIN + "/../data-set/rabbithill/timing_gates"));
         return SIM + " --robots 1 --seconds 1";
       },
       0, "robot skill",
       [](const TempDir&, const Outcome& r) { EXPECT_EQ(r.text.find("cannot be used"), std::string::npos) << r.text; }},
  });
}

TEST_F(HostileDemo, DemosThatLieAboutTime) {
  const std::vector<size_t> blocks = block_offsets(demo);
  ASSERT_GT(blocks.size(), 20u);
  // A block's tick with a high bit flipped: in the middle, and the last block.
  auto flipped = [&](size_t block) {
    std::string bytes = demo;
    bytes[blocks[block] + 7] ^= 0x40;
    return bytes;
  };
  const size_t middle = blocks.size() / 2;
  const std::string middle_offset = "byte " + std::to_string(blocks[middle]);
  const std::string last_offset = "byte " + std::to_string(blocks.back());
  run_cases({
      {"a whole demo plays to its end",
       [&](const TempDir& s) { return SIM + " --play '" + s.write("d.skdemo", demo) + "'"; }, 0, "d.skdemo', 2 riders"},
      {"a middle block far in the future",
       [&](const TempDir& s) { return SIM + " --play '" + s.write("d.skdemo", flipped(middle)) + "'"; }, 0,
       middle_offset.c_str(),
       [](const TempDir&, const Outcome& r) { EXPECT_LT(r.seconds, 30) << "played the lie"; }},
      {"the last block far in the future",
       [&](const TempDir& s) { return SIM + " --play '" + s.write("d.skdemo", flipped(blocks.size() - 1)) + "'"; },
       0, last_offset.c_str(), [](const TempDir&, const Outcome& r) { EXPECT_LT(r.seconds, 30) << "played the lie"; }},
  });
}

// The recorded demo with its first line ("SK06 riders duration laps start") and track line
// replaced.
std::string with_header(const std::string& demo, const std::string& first, const std::string& track) {
  const size_t first_end = demo.find('\n');
  const size_t track_end = demo.find('\n', first_end + 1);
  return first + "\n" + track + demo.substr(track_end);
}

TEST_F(HostileDemo, DemoHeadersBeyondWhatThePlayerRuns) {
  auto play = [&](const std::string& first, const std::string& track) {
    return [=](const TempDir& s) {
      return SIM + " --play '" + s.write("d.skdemo", with_header(demo, first, track)) + "'";
    };
  };
  run_cases({
      {"a duration at the top of the range", play("SK06 2 1073741823 0 1800", "rabbithill"), 0, "d.skdemo', 2 riders"},
      {"a duration just beyond it", play("SK06 2 1073741824 0 1800", "rabbithill"), 1,
       "d.skdemo: race duration (ticks) 1073741824 is outside 0 to 1073741823"},
      {"a negative duration", play("SK06 2 -1 3 1800", "rabbithill"), 1, "race duration (ticks) -1 is outside"},
      {"a duration past 32 bits", play("SK06 2 99999999999 3 1800", "rabbithill"), 1, "Can't play demo"},
      {"no laps and no time limit", play("SK06 2 0 0 1800", "rabbithill"), 0, "d.skdemo', 2 riders"},
      {"laps beyond any race", play("SK06 2 0 2147483647 1800", "rabbithill"), 1,
       "laps 2147483647 is outside 0 to 100000"},
      {"negative laps", play("SK06 2 0 -3 1800", "rabbithill"), 1, "laps -3 is outside 0 to 100000"},
      {"a start before the session's first tick", play("SK06 2 0 3 -2147483648", "rabbithill"), 1,
       "race start tick -2147483648 is outside 0 to 1073741823"},
      {"a track outside the data", play("SK06 2 0 3 1800", "../rabbithill"), 1,
       "track '../rabbithill' is not a track folder name"},
      {"a track that is not installed", play("SK06 2 0 3 1800", "nosuchtrack"), 1,
       "Can't open '@nosuchtrack/terrain.hf'"},
  });
}

TEST(HostileInput, TheGameClosesWithinSecondsAndKeepsWhatWasSaved) {
  if (!GAME_BUILT) GTEST_SKIP() << "a build without the window layer has no game";
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const char* RACING = "Max loading delay";
  run_cases({
      // Input was once read only inside the step loop and the frame's sleep could not be cut.
      {"an interrupt at one frame a second",
       [&](const TempDir& s) {
         s.write("Skorvan/config", "video_mode=Windowed\n");
         return game_closed_by(s, "INT", "--lock-fps 1", RACING);
       },
       0, "Writing config files", closed_within_3_s},
      {"a terminate signal while the track loads",
       [&](const TempDir& s) {
         s.write("Skorvan/config", "video_mode=Windowed\n");
         return game_closed_by(s, "TERM", "", "Loading terrain");
       },
       0, "closed in ", closed_within_3_s},
      {"a settings file that reads only in part",
       [&](const TempDir& s) {
         s.write("Skorvan/config", "fov=wide\nvideo_mode=Windowed\nspy=1\n");
         return game_closed_by(s, "INT", "", RACING);
       },
       0, "1 line could not be read",
       [](const TempDir& s, const Outcome&) {
         EXPECT_EQ(read_file_bytes(s.file("Skorvan/config.unreadable")), "fov=wide\nvideo_mode=Windowed\nspy=1\n");
         const std::string config = read_file_bytes(s.file("Skorvan/config"));
         EXPECT_NE(config.find("spy=1\n"), std::string::npos) << "what could be read is kept";
       }},
      {"a settings file that cannot be opened",
       [&](const TempDir& s) {
         const std::string config = s.write("Skorvan/config", "spy=1\n");
         std::filesystem::permissions(config, std::filesystem::perms::none);
         return game_closed_by(s, "INT", "", RACING);
       },
       0, "it cannot be opened",
       [](const TempDir& s, const Outcome&) {
         EXPECT_TRUE(std::filesystem::exists(s.file("Skorvan/config.unreadable")));
         EXPECT_TRUE(std::filesystem::is_regular_file(s.file("Skorvan/config")));
       },
       true},
      {"a settings path that is a folder",
       [&](const TempDir& s) {
         std::filesystem::create_directories(s.file("Skorvan/config/mine"));
         return game_closed_by(s, "INT", "", RACING);
       },
       0, "the settings could not be saved as",
       [](const TempDir& s, const Outcome& r) {
         EXPECT_TRUE(std::filesystem::is_directory(s.file("Skorvan/config/mine")));
         EXPECT_NE(r.text.find("not a regular file"), std::string::npos);
       }},
      {"a read-only settings file",
       [&](const TempDir& s) {
         const std::string config = s.write("Skorvan/config", "spy=1\n");
         std::filesystem::permissions(config, std::filesystem::perms::owner_read);
         return game_closed_by(s, "INT", "", RACING);
       },
       0, "read-only",
       [](const TempDir& s, const Outcome&) { EXPECT_EQ(read_file_bytes(s.file("Skorvan/config")), "spy=1\n"); },
       true},
      {"damaged racing lines in the home",
       [&](const TempDir& s) {
         s.write("Skorvan/config", "skill=Amateur\nvideo_mode=Windowed\n");
         s.write("Skorvan/rabbithill/lines_amateur", "ct03 1\n3 9 x\n");
         return game_closed_by(s, "INT", "", RACING);
       },
       0, "the robots ride the lines the track came with",
       [](const TempDir& s, const Outcome&) {
         EXPECT_EQ(read_file_bytes(s.file("Skorvan/rabbithill/lines_amateur.unreadable")), "ct03 1\n3 9 x\n");
       }},
  });
}

}  // namespace
