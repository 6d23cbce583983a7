// Reading and writing "@config" and bike setup files through the file system.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/console.h"
#include "core/settings.h"
#include "files/replace.h"
#include "files/vfs.h"
#include "platform/vant.h"

namespace {

bool vfs_line_source(void* context, char* buffer, int size) {
  return vfs_gets(static_cast<VfsFile*>(context), buffer, size) != nullptr;
}

bool write_all(VfsFile* file, const std::string& text) {
  int n = static_cast<int>(text.size());
  return vfs_write(file, text.data(), n) == n && vfs_flush(file) == 0;
}

bool replace_file(const std::string& name, const std::string& text) {
  return vfs_replace(name.c_str(), text.data(), static_cast<int>(text.size()));
}

// Reads a settings or setup file the user saved, line by line through apply. One that is not a
// regular file is left alone; one that cannot be opened, or has lines whose values do not read,
// is moved aside as NAME.unreadable so the next write cannot lose it. False when nothing could
// be read.
bool read_user_file(const char* name, bool (*apply)(const char* line)) {
  const VfsHomeFile kind = vfs_home_file_kind(name);
  if (kind == VFS_HOME_OTHER) {
    vant_log("%s is not a regular file: it is neither read nor replaced\n", name);
    return false;
  }
  VfsFile* file = vfs_open(name, "r");
  if (!file) {
    if (kind == VFS_HOME_REGULAR) vfs_keep_unreadable(name, "it cannot be opened");
    return false;
  }
  const int bad = settings_read_lines(vfs_line_source, file, apply);
  vfs_close(file);
  if (bad > 0 && kind == VFS_HOME_REGULAR) {
    char why[64];
    snprintf(why, sizeof why, "%d line%s could not be read", bad, bad == 1 ? "" : "s");
    vfs_keep_unreadable(name, why);
  }
  return true;
}

}  // namespace

void settings_read() { read_user_file("@config", settings_read_line); }

bool settings_write() {
  if (!vfs_search_dir(0)) return false;
  std::string text;
  settings_format(&text);
  return replace_file("@config", text);
}

bool setup_write(VfsFile* file) {
  std::string text;
  setup_format(&text);
  return write_all(file, text);
}

bool setup_file_read(const char* name) {
  if (!vfs_plain_name(name) || !read_user_file((std::string("@setups/") + name).c_str(), setup_file_line)) {
    console_print("Error reading setup");
    return false;
  }
  console_print("Setup updated");
  return true;
}

bool setup_file_write(const char* name) {
  std::string text;
  setup_format(&text);
  bool written = vfs_plain_name(name) && vfs_search_dir(0) && replace_file(std::string("@setups/") + name, text);
  console_print(written ? "Setup written" : "Error writing setup");
  return written;
}
