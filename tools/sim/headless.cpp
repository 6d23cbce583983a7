// Preparing and ending a session without a window.
#include "tools/sim/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "common/console.h"
#include "core/game.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/track_load.h"
#include "files/vfs.h"
#include "physics/world.h"
#include "robots/lines.h"
#include "track/track_list.h"

namespace {

void console_to_stderr(const char* text) { fprintf(stderr, "%s\n", text); }

bool is_lines_file(const std::string& name) {
  const std::string base = name.substr(name.find_last_of('/') + 1);
  for (const char* lines : LINE_SET_NAMES)
    if (base.compare(0, strlen(lines), lines) == 0) return true;
  return false;
}

// The loose files of the home directory's folder `track` into the folder `to`, racing lines left out.
bool copy_home_track(const char* track, const std::string& to) {
  std::vector<std::string> names;
  vfs_home_list(track, [](const char* name, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(name); },
                &names);
  for (const std::string& name : names) {
    if (is_lines_file(name)) continue;
    const std::filesystem::path target = std::filesystem::path(to) / name;
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (!error) std::filesystem::copy_file(std::string(vfs_search_dir(0)) + name, target, error);
    if (error) {
      fprintf(stderr, "can't copy %s%s: %s\n", vfs_search_dir(0), name.c_str(), error.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

void headless_prepare(const char* track) {
  // Console lines go to standard error at once; standard output goes out in whole lines, so
  // with both sent to one file a console line never lands inside a printed line.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  console_set_display_hook(console_to_stderr);
  vfs_file_list();
  track_list_scan();
  settings_reset();
  render_params_derive();  // the roost frequency and the other values the settings give
  start_options_reset();
  snprintf(settings.track, sizeof settings.track, "%s", track);
  physics_world_create();
  game_reset();
}

std::string headless_scratch_home_enter(const char* prefix, const char* track) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  if (track && vfs_plain_name(track) && !copy_home_track(track, pattern)) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return {};
  }
  std::vector<std::string> dirs = {pattern};
  for (int i = 1; vfs_search_dir(i); i++) dirs.push_back(vfs_search_dir(i));
  std::vector<const char*> names;
  for (const std::string& dir : dirs) names.push_back(dir.c_str());
  vfs_set_search_dirs(names.data(), int(names.size()));
  return pattern;
}

void headless_finish() {
  session_remember_lines();
  session_free_bikes();
  track_free();
  physics_world_destroy();
}
