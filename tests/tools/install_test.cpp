// The game installed under a prefix as a player installs it: every program and file where the
// desktop looks for it, and the installed game finding its data (also after the prefix moved),
// loading a track under a virtual X server and ending cleanly on a terminate signal.
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "render/image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

#ifdef SK_GAME_BUILT
constexpr bool GAME_BUILT = true;
#else
constexpr bool GAME_BUILT = false;  // the sanitizer build has no window layer
#endif

const std::string APP_ID = SK_APP_ID;

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit code, -1 when it did not exit.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, DesktopEntryAndMetainfoValidate) {
  const std::string dir = std::string(SK_SOURCE_DIR) + "/desktop/";
  struct Case {
    const char* tool;
    std::string command;
  } cases[] = {
      {"desktop-file-validate", "desktop-file-validate '" + dir + APP_ID + ".desktop'"},
      // Without --no-net the validator fetches every address it finds.
      {"appstreamcli", "appstreamcli validate --no-net '" + dir + APP_ID + ".metainfo.xml'"},
  };
  for (const Case& c : cases) {
    if (!have(c.tool)) {
      ADD_FAILURE() << c.tool << " is not installed (scripts/install-deps test)";
      continue;
    }
    EXPECT_EQ(run(c.command + " >/dev/null"), 0) << c.command;
  }
}

// Starts the installed game with a fresh player's folder on the default track, waits until the
// track has loaded, then ends it as a session manager does.
void play_and_end(const fs::path& prefix, const TempDir& scratch, const std::string& label) {
  SCOPED_TRACE(label);
  const std::string data_home = scratch.file(label);
  const std::string log = data_home + "/Skorvan/lastlog.txt";
  const std::string script = scratch.write(
      label + ".sh", "'" + (prefix / "bin/skorvan").string() +
                         "' --width 640 --height 480 --nosound --track rabbithill &\np=$!\n"
                         "for i in $(seq 1 900); do grep -q 'Max loading delay' '" + log +
                         "' 2>/dev/null && break; kill -0 $p 2>/dev/null || break; sleep 0.1; done\n"
                         "kill -TERM $p\nwait $p\n");
  // Run from elsewhere, with nothing pointing at the build tree.
  const int code = run("cd / && env -u SK_HOME XDG_DATA_HOME='" + data_home + "' timeout 180 " + under_xvfb() + "sh '" +
                       script + "' >'" + data_home + ".out' 2>&1");
  const std::string text = read_file_bytes(log);
  EXPECT_EQ(code, 0) << read_file_bytes(data_home + ".out") << text;
  EXPECT_NE(text.find("Max loading delay"), std::string::npos) << text;
  EXPECT_EQ(text.find("Can't find game data"), std::string::npos) << text;
}

TEST(Install, InstalledGameFindsItsDataAndAMovedOneToo) {
  if (!GAME_BUILT) GTEST_SKIP() << "a build without the window layer has no game to install";
  if (!have("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir scratch;
  const fs::path prefix = scratch.path / "prefix";
  ASSERT_EQ(run("cmake --install '" + std::string(SK_BUILD_DIR) + "' --prefix '" + prefix.string() +
                "' >'" + scratch.file("install.out") + "' 2>&1"),
            0)
      << read_file_bytes(scratch.file("install.out"));

  // The player's programs, not the test server or the build's digest helper; the data set
  // beside, never among them.
  for (const char* program : {"skorvan", "skorvan-sim", "skorvan-teach", "skorvan-bench", "skorvan-data", "skorvan-pack"})
    EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
  for (const char* program : {"skorvan-test-server", "skorvan-fixed-digest", "zzzz.saf"})
    EXPECT_FALSE(fs::exists(prefix / "bin" / program)) << program;
  EXPECT_TRUE(fs::exists(prefix / "share/skorvan/zzzz.saf"));
  EXPECT_TRUE(fs::exists(prefix / ("share/applications/" + APP_ID + ".desktop")));
  EXPECT_TRUE(fs::exists(prefix / ("share/metainfo/" + APP_ID + ".metainfo.xml")));
  // The icon in each size: square, see-through around its rounded corners, solid and not of
  // one colour inside.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string side = std::to_string(size);
    const std::string png = read_file_bytes(
        (prefix / ("share/icons/hicolor/" + side + "x" + side + "/apps/" + APP_ID + ".png")).string());
    Image icon;
    ASSERT_TRUE(image_decode_png(reinterpret_cast<const uint8_t*>(png.data()), png.size(), icon, nullptr));
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    ASSERT_EQ(icon.depth, 4);
    auto pixel = [&](int x, int y) { return &icon.pixels[(size_t(y) * size + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[3], 0);
    EXPECT_EQ(pixel(size / 2, size * 7 / 8)[3], 255);
    EXPECT_NE(memcmp(pixel(size / 2, size / 8), pixel(size / 2, size * 7 / 8), 3), 0);
  }

  play_and_end(prefix, scratch, "installed");
  const fs::path moved = scratch.path / "moved";
  fs::rename(prefix, moved);
  play_and_end(moved, scratch, "moved");
}

}  // namespace
