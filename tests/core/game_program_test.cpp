// The game program as a user runs it: bad command lines, missing game data, and under a
// virtual X server a window that opens and closes cleanly on a close request.
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

const std::string GAME = std::string(SK_TEST_BIN_DIR) + "/skorvan";

struct Outcome {
  int exit_code;
  std::string err;
};

// Runs a shell command with a fresh home directory; standard error is kept.
Outcome run(const TempDir& home, const std::string& command) {
  std::string err_file = home.file("stderr.txt");
  std::string line = "XDG_DATA_HOME='" + home.path.string() + "' " + command + " 2>'" + err_file + "'";
  int status = std::system(line.c_str());
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file_bytes(err_file)};
}

TEST(GameProgram, BadCommandLinesEndWithTheirMessageAndCode1) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--lock-fps x", "Bad arg for --lock-fps\n"},
      {"--chase-center=1,2", "Bad arg for --chase-center\n"},
      {"--nonsense", "bad option '--nonsense'\n"},
      {"a.skdemo b.skdemo", "Too many files!\n"},
  };
  for (const Case& c : cases) {
    TempDir home;
    // No display: nothing here may need a window.
    Outcome r = run(home, "env -u DISPLAY -u WAYLAND_DISPLAY " + GAME + " " + c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    // The display system may add notes of its own before the game's message.
    std::string message = c.message;
    EXPECT_TRUE(r.err.size() >= message.size() &&
                r.err.compare(r.err.size() - message.size(), message.size(), message) == 0)
        << c.args << ": " << r.err;
  }
}

TEST(GameProgram, MissingGameDataEndsWithCode1AndSaysSo) {
  TempDir home, empty;
  // SK_HOME replaces the program's own directory, where the base archive lies.
  Outcome r = run(home, "env -u DISPLAY -u WAYLAND_DISPLAY SK_HOME='" + empty.path.string() + "' " +
                        GAME + " --width 800");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Problem starting Skorvan: Can't find game data"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(home.file("Skorvan/lastlog.txt")));
  EXPECT_FALSE(std::filesystem::exists(home.file("Skorvan/config")));
}

// Help needs no game data and leaves the log of the last run as it was; a run that opens the log
// keeps the one before it as lastlog-prev.txt.
TEST(GameProgram, HelpLeavesTheLogAndANewRunKeepsThePreviousLog) {
  TempDir home, empty;
  home.write("Skorvan/lastlog.txt", "the run that went wrong\n");
  const std::string no_data = "env -u DISPLAY -u WAYLAND_DISPLAY SK_HOME='" + empty.path.string() + "' " + GAME;
  Outcome help = run(home, no_data + " --help >/dev/null");
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(read_file_bytes(home.file("Skorvan/lastlog.txt")), "the run that went wrong\n");
  EXPECT_FALSE(std::filesystem::exists(home.file("Skorvan/lastlog-prev.txt")));

  Outcome start = run(home, no_data);
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_EQ(read_file_bytes(home.file("Skorvan/lastlog-prev.txt")), "the run that went wrong\n");
  EXPECT_NE(read_file_bytes(home.file("Skorvan/lastlog.txt")).find("Logfile"), std::string::npos);
}

// Without a desktop opener the home directory cannot be shown: a message and code 1.
TEST(GameProgram, OpenHomeWithoutAnOpenerEndsWithCode1) {
  TempDir home;
  Outcome r = run(home, "env PATH=/nonexistent " + GAME + " --open-home");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Can't open the home directory"), std::string::npos) << r.err;
}

// With game data but no display the game cannot show itself: it says so and ends with 1.
TEST(GameProgram, NoDisplayEndsWithCode1AndSaysSo) {
  TempDir home;
  Outcome r = run(home, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 60 " + GAME + " --nosound");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("No display"), std::string::npos) << r.err;
}

// Starts the game under a virtual X server, waits until it draws, then sends the signal a
// session manager sends at logout, which the window layer turns into a close request. The waits
// are generous: a start with allocation checking takes 40 s on a busy 2-core machine.
// Options are added to the command line; the game runs settle more seconds once its log shows
// the ready line.
Outcome run_and_close(const TempDir& home, const char* signal, const std::string& options = "",
                      const std::string& ready = "GL_EXTENSIONS", int settle = 0) {
  std::string log = home.file("Skorvan/lastlog.txt");
  std::string script = home.write(
      "close.sh", GAME + " --width 800 --height 600 " + options + " &\np=$!\n"
      "for i in $(seq 1 900); do grep -q '" + ready + "' '" + log + "' 2>/dev/null && break; "
      "sleep 0.1; done\nsleep " + std::to_string(settle) + "\nkill -" + signal + " $p\nwait $p\n");
  return run(home, "timeout 180 " + under_xvfb() + "sh '" + script + "'");
}

TEST(GameProgram, WindowOpensAndClosesCleanlyOnACloseRequest) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  for (const char* signal : {"TERM"}) {
    TempDir home;
    home.write("Skorvan/config", "video_mode=Windowed\n");
    // Closed once racing: a close while the start track loads ends at once, without these steps.
    Outcome r = run_and_close(home, signal, "", "Max loading delay");
    EXPECT_EQ(r.exit_code, 0) << signal << ": " << r.err;

    std::string log = read_file_bytes(home.file("Skorvan/lastlog.txt"));
    const char* in_order[] = {
        "Skorvan version 2018-07-28-1418 snapshot\n", "Creating window\n", "GL_VENDOR: ",
        "Deallocating bikes\n", "Closing input devices\n", "Writing config files\n",
        "Deleting models\n", "Deleting OpenGL context\n", "Window shutdown complete\n",
    };
    size_t at = 0;
    for (const char* line : in_order) {
      size_t found = log.find(line, at);
      EXPECT_NE(found, std::string::npos) << signal << ": " << line;
      if (found != std::string::npos) at = found;
    }

    // Every key is written; the window's size is kept for the next run.
    std::string config = "\n" + read_file_bytes(home.file("Skorvan/config"));
    EXPECT_NE(config.find("xres=800\nyres=600\n"), std::string::npos) << signal;
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos) << signal;
    settings_reset();
    std::string defaults;
    settings_format(&defaults);
    size_t start = 0;
    while (start < defaults.size()) {
      size_t end = defaults.find('\n', start);
      std::string key = defaults.substr(start, defaults.find('=', start) - start + 1);
      EXPECT_NE(config.find("\n" + key), std::string::npos) << key;
      start = end + 1;
    }
  }
}

// A "--track" the game data does not have ends the start with code 1 before any race or
// settings are written: the player's saved track stays.
TEST(GameProgram, UnknownTrackOptionEndsWithCode1AndKeepsTheSavedTrack) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir home;
  const std::string config = "track=theirs\nvideo_mode=Windowed\n";
  home.write("Skorvan/config", config);
  Outcome r = run(home, "timeout 60 " + under_xvfb() + GAME + " --width 800 --height 600 --nosound --track nosuch");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("No track named 'nosuch' (--track)"), std::string::npos) << r.err;
  EXPECT_EQ(read_file_bytes(home.file("Skorvan/config")), config);
}

// With allocation checking, a start that loads the default track and quits has freed every
// block it took and freed none twice.
TEST(GameProgram, CheckedStartLoadAndQuitLeaveNoLeak) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir home;
  setenv("SK_CHECK_ALLOC", "1", 1);  // this process decided long ago; the game decides anew
  Outcome r = run_and_close(home, "TERM", "--nosound --track rabbithill", "Max loading delay");
  unsetenv("SK_CHECK_ALLOC");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_file_bytes(home.file("Skorvan/lastlog.txt")).find("Checking allocations"), std::string::npos);
  EXPECT_FALSE(std::regex_search(r.err, std::regex("0x[0-9a-f]+:[0-9]+"))) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err.find("Allocation not found"), std::string::npos) << r.err.substr(0, 2000);
}

TEST(GameProgram, RecordAudioWritesWholeStepsOfTheMix) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir home;
  const std::string recording = home.file("game.raw");
  // The session runs steps once the start track has loaded.
  Outcome r = run_and_close(home, "TERM", "--record-audio '" + recording + "'", "Max loading delay", 1);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const size_t size = read_file_bytes(recording).size();
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size % 1380, 0u) << "690 stereo samples per step";
  std::string log = read_file_bytes(home.file("Skorvan/lastlog.txt"));
  EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos);
  EXPECT_EQ(log.find("Opening waveOut audio...\n"), std::string::npos);
}

}  // namespace
