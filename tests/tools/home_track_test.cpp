// A track the editor saved into the user's home, as the headless tools see it: their private
// home holds a copy of it (without the racing lines the user's robots learnt), the teacher finds
// the editor's new ground on it, and the user's home is left as it was.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/track_load.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "files/vfs.h"
#include "physics/shape.h"
#include "tests/editor/editor_support.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/headless.h"
#include "track/terrain.h"

namespace {

std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    files[std::filesystem::relative(entry.path(), root).string()] =
        entry.is_regular_file() ? read_file_bytes(entry.path().string()) : "<dir>";
  return files;
}

// A mound on the default track's first straight, which runs north (-z) along x = 330 and is
// smooth as shipped from z = 995 to 750.
constexpr float MOUND_X = 330, MOUND_Z = 880;

// A home ("Skorvan/" under it) holding the default track with a mound the editor's brush raised
// (4 ft, full height 8 ft round its centre, nothing beyond 16 ft) and saved, and lines files of
// the user's robots.
class HomeTrack : public ::testing::Test {
 protected:
  static TempDir* data_home;
  static float shipped, edited, step;

  static std::string home() { return data_home->file("Skorvan"); }

  static void SetUpTestSuite() {
    data_home = new TempDir;
    std::filesystem::create_directories(home());
    const std::string path = home();
    const char* dirs[] = {path.c_str(), SK_TEST_BIN_DIR};
    vfs_set_search_dirs(dirs, 2);
    vfs_file_list();
    start_options_reset();
    start_options.editor = true;
    ASSERT_TRUE(track_load("rabbithill"));
    shipped = terrain_height_at(&track_terrain, MOUND_X, MOUND_Z);
    panel_reset();
    editor_test_keys();
    editor_set_window(1600, 768);  // 2 ft a pixel
    editor_init(&track_terrain);
    panel[W_RADIUS].number.value = 8;
    panel[W_STRENGTH].number.value = 2;
    stroke_at(MOUND_X, MOUND_Z);
    press('s');
    ASSERT_STREQ(editor.status, "Saved!");
    edited = terrain_height_at(&track_terrain, MOUND_X, MOUND_Z);
    step = (track_terrain.max_height - track_terrain.min_height) / 65535;  // of the stored heights
    track_free();
    shape_cache_clear();
    panel_reset();
    start_options_reset();
    vfs_set_search_dirs(nullptr, 0);
    for (const char* name : {"lines_novice", "lines_amateur", "lines_expert"})
      data_home->write(std::string("Skorvan/rabbithill/") + name, "ct03 1\n0\n");
  }
  static void TearDownTestSuite() {
    delete data_home;
    data_home = nullptr;
  }
};

TempDir* HomeTrack::data_home = nullptr;
float HomeTrack::shipped = 0, HomeTrack::edited = 0, HomeTrack::step = 0;

TEST_F(HomeTrack, ToolsPrivateHomeHoldsTheHomesCopyOfTheTrack) {
  ASSERT_GT(edited, shipped + 3);
  const auto before = tree(data_home->path);
  struct Case {
    const char* track;
    bool copied;  // the private home holds the edited track
  } cases[] = {
      {"rabbithill", true},
      {"ironworks", false},  // the home holds nothing of it
      {"..", false},         // not a track's folder: nothing is copied
  };
  for (const Case& c : cases) {
    const std::string path = home();
    const char* dirs[] = {path.c_str(), SK_TEST_BIN_DIR};
    vfs_set_search_dirs(dirs, 2);
    const std::string scratch = headless_scratch_home_enter("skorvan-test", c.track);
    ASSERT_FALSE(scratch.empty()) << c.track;
    EXPECT_EQ(std::string(vfs_search_dir(0)), scratch + "/") << c.track;
    EXPECT_EQ(std::string(vfs_search_dir(1)), std::string(SK_TEST_BIN_DIR) + "/") << c.track;
    if (c.copied) {
      vfs_file_list();
      ASSERT_TRUE(track_load("rabbithill"));
      EXPECT_NEAR(terrain_height_at(&track_terrain, MOUND_X, MOUND_Z), edited, 2 * step);
      track_free();
      shape_cache_clear();
      EXPECT_TRUE(std::filesystem::exists(scratch + "/rabbithill/terrain.hf"));
      for (const char* name : {"lines_novice", "lines_amateur", "lines_expert"})
        EXPECT_FALSE(std::filesystem::exists(scratch + "/rabbithill/" + name)) << name;
    } else {
      EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.track;
    }
    std::filesystem::remove_all(scratch);
  }
  vfs_set_search_dirs(nullptr, 0);
  EXPECT_EQ(tree(data_home->path), before);
}

// Where the teacher's survey finds rough ground, as (x, z) of each stretch's start.
std::vector<std::pair<double, double>> rough_stretches(const std::string& data_home_path) {
  const std::string out = data_home_path + "/survey.txt";
  const std::string line = "XDG_DATA_HOME='" + data_home_path + "' '" SK_TEST_BIN_DIR "/skorvan-teach' --survey >'" + out +
                           "' 2>&1";
  const int status = std::system(line.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file_bytes(out);
  std::vector<std::pair<double, double>> found;
  std::istringstream text(read_file_bytes(out));
  std::filesystem::remove(out);
  const std::regex at("^rough .* at x (-?[0-9.]+) z (-?[0-9.]+)");
  for (std::string row; std::getline(text, row);) {
    std::smatch m;
    if (std::regex_search(row, m, at)) found.push_back({std::stod(m[1]), std::stod(m[2])});
  }
  return found;
}

TEST_F(HomeTrack, TeacherFindsTheEditorsMoundOnlyOnTheHomesTrack) {
  // Stretches start where the ground leaves the land's smooth run, up to 40 ft before it rises.
  auto near_mound = [](const std::vector<std::pair<double, double>>& found) {
    for (const auto& [x, z] : found)
      if (std::abs(x - MOUND_X) < 20 && z > MOUND_Z && z < MOUND_Z + 60) return true;
    return false;
  };
  TempDir empty;
  const auto as_shipped = rough_stretches(empty.path.string());
  ASSERT_FALSE(as_shipped.empty());
  EXPECT_FALSE(near_mound(as_shipped));
  const auto before = tree(data_home->path);
  const auto as_edited = rough_stretches(data_home->path.string());
  EXPECT_TRUE(near_mound(as_edited));
  EXPECT_EQ(as_edited.size(), as_shipped.size() + 1);
  EXPECT_EQ(tree(data_home->path), before);
}

}  // namespace
