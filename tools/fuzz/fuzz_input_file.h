// For fuzz targets whose parser reads through the file system: the input becomes a file in a
// private folder that is the only search directory, so "@name" opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/vfs.h"

// The private folder, removed with what the parsers wrote there when the process ends.
struct FuzzFolder {
  std::string path;
  ~FuzzFolder() {
    std::error_code ignored;
    if (path.find("/sk-fuzz-") != std::string::npos) std::filesystem::remove_all(path, ignored);
  }
};

// Writes the input as name (which may hold folders) in the folder made once per process;
// false when it cannot.
inline bool fuzz_write_input(const char* name, const uint8_t* data, size_t size) {
  static const FuzzFolder folder{[] {
    // In memory where the system has such a folder: parsers that save (settings, setups, key
    // frames) replace their files by rename, which a disk-backed folder makes wait for the disk.
    std::error_code ignored;
    const char* base = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/sk-fuzz-XXXXXX";
    std::string made = mkdtemp(pattern.data()) ? pattern : base;
    const char* dirs[] = {made.c_str()};
    vfs_set_search_dirs(dirs, 1);
    return made;
  }()};
  std::filesystem::path path = std::filesystem::path(folder.path) / name;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // A new file rather than the old one cut to nothing: ext4 writes a truncated file out to disk
  // when it is closed, which made each input wait for the disk.
  std::filesystem::remove(path, ignored);
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  fwrite(data, 1, size, out);
  fclose(out);
  return true;
}
