// Every program as a user runs it: help, version and misuse answered from its table of options,
// and the tools on the user's own folders touching only what they made.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

const std::string BIN = SK_TEST_BIN_DIR;

struct Outcome {
  int exit_code;
  std::string out, err;
};

// Runs a shell command line from inside scratch, keeping its standard output and error there.
Outcome run(const TempDir& scratch, const std::string& command) {
  const std::string out = scratch.file("stdout.txt"), err = scratch.file("stderr.txt");
  const std::string line = "cd '" + scratch.path.string() + "' && " + command + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(line.c_str());
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file_bytes(out), read_file_bytes(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    files[name] = entry.is_regular_file() ? read_file_bytes(entry.path().string()) : "<dir>";
  }
  return files;
}

struct Misuse {
  std::string args;
  const char* named;  // what the message must name
};

struct Program {
  const char* name;
  std::vector<const char*> options;  // every option its help must name
  std::vector<Misuse> misuses;       // each exits 1 with one line naming what was wrong
};

const std::string LONG_VALUE(100 * 1024, '7');

const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"skorvan",
       {"--open-home", "--fugly", "--nosound", "--novertexarrays", "--learn", "--nolearn", "--nommx", "--debug",
        "--super-debug", "--practice", "--warp", "--texture-detail", "--ground-texture-detail", "--roostfrequency",
        "--erode", "--detail", "--max-detail-distance", "--lod-scale", "--lod-bias", "--lock-fps", "--fake-lag",
        "--fake-loss", "--record-audio", "--record-video", "--rotate-lineup", "--editor", "--hidden-pause",
        "--hidden-hud", "--bikes", "--width", "--height", "--depth", "--zdepth", "--draw-fps", "--draw-time",
        "--draw-ping", "--draw-speed", "--draw-render-stats", "--accurate-skip", "--track", "--connect",
        "--password", "--chase-center", "--glfinish", "--print-orientation"},
       {{"--lock-fps 5x", "--lock-fps"},
        {"--lock-fps 0", "--lock-fps"},
        {"--width", "--width"},
        {"--width=" + LONG_VALUE, "--width"},
        {"--texture-detail 1.5", "--texture-detail"},
        {"--chase-center 1,2", "--chase-center"}}},
      {"skorvan-sim",
       {"--track", "--robots", "--human", "--laps", "--minutes", "--seconds", "--seed", "--erode", "--skill",
        "--record", "--play", "--connect", "--robot", "--positions", "--password", "--trace", "--touches", "--jumps", "--knock",
        "--knock-sweep", "--series", "--time-trial", "--practice", "--learn", "--nolearn", "--debug"},
       {{"--laps --", "--laps"},
        {"--laps", "--laps"},
        {"--laps " + LONG_VALUE, "--laps"},
        {"--robots 3x", "--robots"},
        {"--robots 161", "riders"},
        {"--seconds abc", "--seconds"},
        {"--skill wizard", "--skill"},
        {"--knock 1", "--knock"},
        {"--time-trial --record race.skdemo", "--time-trial"},
        {"stray", "stray"}}},
      {"skorvan-teach",
       {"--track", "--laps", "--seed", "--out", "--check", "--debug", "--trace", "--verbose"},
       {{"--laps 0", "--laps"}, {"--laps 1e3", "--laps"}, {"--seed", "--seed"}, {"--out", "--out"}}},
      {"skorvan-pack",
       {"--scram", "--unscram", "--list", "--extract"},
       {{"--scram a", "--scram"}, {"a b c", "'c'"}, {"a", "ARCHIVE"}}},
      {"skorvan-data",
       {"--source", "--out", "--archive", "--digest-source", "--overviews"},
       {{"--source", "--source"}, {"--source a", "--archive"}}},
      {"skorvan-fixed-digest", {}, {{"a", "DATA_DIR"}, {"a b c", "'c'"}}},
      {"skorvan-test-server",
       {"--track", "--port", "--seconds", "--laps"},
       {{"--port abc", "--port"},
        {"--port 65536", "--port"},
        {"--prot 19878", "--prot"},
        {"--seconds 1s", "--seconds"},
        {"--laps 0", "--laps"}}},
      {"skorvan-server",
       {"--address", "--port", "--track", "--laps", "--minutes", "--password", "--max-riders", "--robots", "--command",
        "--data", "--folder", "--config", "--seconds", "--races"},
       {{"--port abc", "--port"}, {"--laps 2x", "--laps"}, {"--trak rabbithill", "--trak"}, {"--robots 2x", "--robots"}}},
      {"skorvan-load",
       {"--connect", "--clients", "--seconds", "--loss", "--report", "--server-pid"},
       {{"--clients x", "--clients"}, {"--loss", "--loss"}}},
      {"skorvan-bench",
       {"vfs-index", "resting", "ride", "erode", "random-ride", "race", "terrain", "sound"},
       {{"", "mode"},
        {"dance", "dance"},
        {"race --seconds x", "--seconds"},
        {"race 0", "'0'"},
        {"race 10x", "10x"},
        {"vfs-index a b", "'b'"},
        {"erode 5x", "'5x'"},
        {"erode 101", "'101'"},
        {"random-ride -1", "'-1'"},
        {"random-ride 1 2 3", "'3'"},
        {"sound 0", "'0'"}}},
  };
  return list;
}

// A run of a program in a scratch folder with a scratch home and no display.
Outcome run_program(const TempDir& scratch, const std::string& name, const std::string& args) {
  return run(scratch, "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + scratch.file("home") + "' '" + BIN +
                          "/" + name + "' " + args);
}

// The first line of a text, or the last one where the game keeps its own message there.
std::string line_of(const std::string& text, bool last) {
  std::string body = text.empty() || text.back() != '\n' ? text : text.substr(0, text.size() - 1);
  if (last) return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
  return body.substr(0, body.find('\n'));
}

TEST(ToolPrograms, AnswerHelpVersionAndMisuseFromTheirTables) {
  for (const Program& p : programs()) {
#ifndef SK_GAME_BUILT
    if (std::string(p.name) == "skorvan") continue;  // a build without the window layer has no game
#endif
    if (!std::filesystem::exists(BIN + "/" + p.name)) {
      ADD_FAILURE() << p.name << " is not built";
      continue;
    }
    const std::string usage = "usage: " + std::string(p.name) + " ";
    for (const char* help : {"--help", "-h"}) {
      TempDir scratch;
      Outcome r = run_program(scratch, p.name, help);
      EXPECT_EQ(r.exit_code, 0) << p.name << " " << help << ": " << r.err;
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << p.name << " " << help << ": " << r.out;
      for (const char* option : p.options)
        EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << p.name << " " << option;
      for (const char* own : {"-h, --help", "--version"}) EXPECT_NE(r.out.find(own), std::string::npos) << p.name;
      // Found before anything else: no data read, no home made, no log written.
      EXPECT_FALSE(std::filesystem::exists(scratch.file("home"))) << p.name;
    }
    {
      TempDir scratch;
      Outcome r = run_program(scratch, p.name, "--version");
      EXPECT_EQ(r.exit_code, 0) << p.name;
      EXPECT_EQ(r.out, std::string(p.name) + " " SK_PROJECT_VERSION " (2018-07-28-1418 snapshot)\n");
    }
    std::vector<Misuse> misuses = p.misuses;
    misuses.push_back({"--nonsense", "--nonsense"});
    const bool game = std::string(p.name) == "skorvan";
    for (const Misuse& m : misuses) {
      TempDir scratch;
      Outcome r = run_program(scratch, p.name, m.args);
      const std::string shown = m.args.substr(0, 40);
      EXPECT_EQ(r.exit_code, 1) << p.name << " " << shown << ": " << r.err;
      EXPECT_TRUE(r.out.empty()) << p.name << " " << shown << ": " << r.out;
      // One line names what was wrong (the game's own message is its last line), and the
      // short usage follows it.
      const std::string message = line_of(r.err, game);
      EXPECT_NE(message.find(m.named), std::string::npos) << p.name << " " << shown << ": " << r.err;
      EXPECT_LT(message.size(), 200u) << p.name << " " << shown;
      EXPECT_NE(r.err.find(usage), std::string::npos) << p.name << " " << shown << ": " << r.err;
    }
  }
}

TEST(ToolPrograms, TeachLeavesTheUsersHomeAsItWasAndWritesOnlyToOut) {
  TempDir scratch, home, out;
  home.write("Skorvan/rabbithill/lines_novice", "the user's own lines\n");
  home.write("Skorvan/results.txt", "the user's own results\n");
  const auto before = tree(home.path);
  const std::string check = scratch.file("check");
  std::filesystem::create_directories(check);
  Outcome r = run(scratch, "XDG_DATA_HOME='" + home.path.string() + "' '" + BIN + "/skorvan-teach' --laps 1 --check '" +
                               check + "' --out '" + out.path.string() + "'");
  // Nothing to compare in the check folder, so the check fails; the home must not change.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(tree(home.path), before);
  EXPECT_TRUE(std::filesystem::is_empty(check));
  for (const char* name : {"lines_novice", "lines_amateur", "lines_expert"}) {
    EXPECT_TRUE(std::filesystem::exists(out.file(name))) << name;
    EXPECT_NE(r.out.find("wrote " + out.file(name) + "\n"), std::string::npos) << r.out;
  }
  // Nothing was left in the folder it ran from.
  EXPECT_EQ(tree(scratch.path).size(), 1u);
}

// skorvan-sim --time-trial: the auto pilot, put down for the run-up as a player is, rides to the
// line and round a timed lap, which the game's own lap end keeps in the home as the track's
// "fastlap.skdemo": a demo of that one rider, which the ghost then rides. On every skill's lines:
// the amateur robot put down at the run-up headed for a point of its path behind it, which it
// never reached, and circled beside the straight for ten minutes.
TEST(ToolPrograms, SimTimeTrialKeepsARiddenLapForTheGhost) {
  for (const char* skill : {"novice", "amateur", "expert"}) {
    TempDir scratch;
    const Outcome r = run_program(scratch, "skorvan-sim", std::string("--time-trial --laps 1 --nolearn --skill ") + skill);
    ASSERT_EQ(r.exit_code, 0) << skill << ": " << r.err;
    const size_t run_up = r.out.find("run-up ended"), lap = r.out.find("lap 1 ended");
    ASSERT_NE(run_up, std::string::npos) << skill << ": " << r.out;
    ASSERT_NE(lap, std::string::npos) << skill << ": " << r.out;
    EXPECT_NE(r.out.substr(run_up, lap - run_up).find("no ghost"), std::string::npos) << skill << ": " << r.out;
    // Three checkpoints from the line, the clock starting at 300 s: the auto pilot rides on from
    // where it is put down rather than back towards the start gate.
    double run_up_end = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + run_up, "run-up ended at %lf s", &run_up_end), 1);
    EXPECT_LT(run_up_end, 330) << skill << ": " << r.out;
    const std::string lap_line = r.out.substr(lap, r.out.find('\n', lap) - lap);
    EXPECT_EQ(lap_line.find("lap none"), std::string::npos) << skill << ", a timed lap: " << lap_line;
    EXPECT_NE(lap_line.find("kept as fastlap.skdemo; the ghost rides the fastest lap"), std::string::npos)
        << skill << ": " << lap_line;
    const std::string fast = read_file_bytes(scratch.file("home/Skorvan/rabbithill/fastlap.skdemo"));
    EXPECT_EQ(fast.rfind("SK06 1 0 1000 ", 0), 0u) << skill << ": " << fast.substr(0, 40);
    EXPECT_NE(fast.find("\nrabbithill\n"), std::string::npos) << skill;
    EXPECT_GT(fast.size(), size_t(100000)) << skill << ", a lap of states";
  }
}

TEST(ToolPrograms, VfsIndexKeepsAFolderItDidNotMake) {
  TempDir scratch;
  struct Case {
    const char* folder;
    const char* user_file;  // a file of the user's in the folder, or null
    int exit_code;
  } cases[] = {
      {"mine", "notes.txt", 1},
      {"new", nullptr, 0},
  };
  for (const Case& c : cases) {
    const std::string folder = scratch.file(c.folder);
    if (c.user_file) scratch.write(std::string(c.folder) + "/" + c.user_file, "keep me\n");
    Outcome r = run(scratch, "'" + BIN + "/skorvan-bench' vfs-index '" + folder + "'");
    EXPECT_EQ(r.exit_code, c.exit_code) << c.folder << ": " << r.err;
    if (c.user_file) {
      EXPECT_EQ(read_file_bytes(folder + "/" + c.user_file), "keep me\n");
      EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
      EXPECT_EQ(tree(folder).size(), 1u);
    } else {
      // Made by the run, so removed by it.
      EXPECT_FALSE(std::filesystem::exists(folder)) << c.folder;
    }
  }
}

// skorvan-data empties its output folder only when it holds nothing but a data set.
TEST(ToolPrograms, DataKeepsAnOutputFolderHoldingOthersFiles) {
  TempDir scratch;
  scratch.write("mine/notes.txt", "keep me\n");
  Outcome r = run(scratch, "'" + BIN + "/skorvan-data' --source '" SK_SOURCE_DIR "/data' --out mine --archive a.saf");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
  EXPECT_EQ(read_file_bytes(scratch.file("mine/notes.txt")), "keep me\n");
  EXPECT_FALSE(std::filesystem::exists(scratch.file("a.saf")));
}

// skorvan-pack never writes over its input, and extracts only inside the folder it is given.
TEST(ToolPrograms, PackKeepsItsInputAndExtractsOnlyInsideTheFolder) {
  TempDir scratch;
  const std::string pack = "'" + BIN + "/skorvan-pack' ";
  scratch.write("tree/a.txt", "first\n");
  scratch.write("tree/sub/b.gz", "second\n");
  ASSERT_EQ(run(scratch, pack + "tree made.saf").exit_code, 0);

  Outcome listed = run(scratch, pack + "--list made.saf");
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("stored                 a.txt\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("compressed             sub/b.gz\n"), std::string::npos) << listed.out;

  Outcome extracted = run(scratch, pack + "--extract made.saf out");
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(read_file_bytes(scratch.file("out/sub/b.gz")), "second\n");
  // A second extraction would replace files: refused, nothing written.
  EXPECT_EQ(run(scratch, pack + "--extract made.saf out").exit_code, 1);

  // Members whose names leave the folder: refused before anything is written.
  for (const std::string name : {"../escaped", "/tmp/escaped-skorvan-pack", "x/../../escaped"}) {
    scratch.write("evil.saf", "2 ok\n2 " + name + "\n-\nokno");
    Outcome r = run(scratch, pack + "--extract evil.saf into");
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("into"))) << name;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("escaped"))) << name;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/escaped-skorvan-pack"));

  // A conversion onto its own input is refused and the input stays as it was.
  ASSERT_EQ(run(scratch, pack + "--scram tree/a.txt a.scram").exit_code, 0);
  const std::string scrambled = read_file_bytes(scratch.file("a.scram"));
  for (const char* option : {"--unscram", "--scram"}) {
    Outcome r = run(scratch, pack + option + " a.scram a.scram");
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_NE(r.err.find("its own input"), std::string::npos) << r.err;
    EXPECT_EQ(read_file_bytes(scratch.file("a.scram")), scrambled) << option;
  }
  Outcome plain = run(scratch, pack + "--unscram tree/a.txt plain.txt");
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_NE(plain.err.find("not a scrambled file"), std::string::npos) << plain.err;
}

}  // namespace
