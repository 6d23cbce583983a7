// Builds the file index over a scratch tree of small files and archives, and times it and
// the look-ups that follow.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "files/saf.h"
#include "files/vfs.h"
#include "tools/bench/bench.h"

namespace {

constexpr int LOOSE_FILES = 10000;
constexpr int FILES_PER_DIR = 100;
constexpr int ARCHIVES = 4;
constexpr int MEMBERS_PER_ARCHIVE = 1000;
constexpr int RUNS = 5;

// Elapsed wall time since `start` on the monotonic clock, as a double number of seconds.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes `bytes` verbatim; a file that cannot be opened ends the whole process with status 1, so
// no benchmark runs over a half-built tree.
void write_file(const std::string& path, const std::string& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "skorvan-bench: cannot write %s\n", path.c_str());
    exit(1);
  }
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

}  // namespace

int bench_vfs_index(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The scratch tree goes into a fresh temporary folder, or into the folder given when it is
  // empty or absent; only what this run made is removed, never a folder holding others' files.
  fs::path scratch;
  // True only when this run created the scratch folder itself, which decides whether the folder is
  // removed at the end.
  bool made_scratch = false;
  std::error_code error;
  if (argc > 1) {
    fprintf(stderr, "skorvan-bench: vfs-index: unexpected argument '%s'\nusage: skorvan-bench vfs-index [EMPTY_DIR]\n", argv[1]);
    return 1;
  }
  // The one accepted argument is the folder in argv[0]; more than one is refused before anything
  // is made.
  if (argc == 1) {
    scratch = argv[0];
    if (fs::exists(scratch, error) && !(fs::is_directory(scratch, error) && fs::is_empty(scratch, error))) {
      fprintf(stderr, "skorvan-bench: %s is not an empty folder; give a new or empty one\n", argv[0]);
      return 1;
    }
    // An existing empty folder is used but not marked as made, so the final cleanup empties it and
    // leaves it in place.
    made_scratch = !fs::exists(scratch, error);
    if (made_scratch && !fs::create_directories(scratch, error)) {
      fprintf(stderr, "skorvan-bench: cannot make %s: %s\n", argv[0], error.message().c_str());
      return 1;
    }
  } else {
    std::string pattern = (fs::temp_directory_path() / "skorvan-bench-vfs-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why it is given the
    // string's writable data.
    if (!mkdtemp(pattern.data())) {
      perror("skorvan-bench: cannot make a temporary folder");
      return 1;
    }
    scratch = pattern;
    made_scratch = true;
  }
  fs::path data = scratch / "data", staging = scratch / "staging";
  // Ten thousand files split 100 to a folder: for example i = 250 goes to dir2/file250.txt, and
  // dir2 is created when i = 200.
  for (int i = 0; i < LOOSE_FILES; i++) {
    fs::path dir = data / ("dir" + std::to_string(i / FILES_PER_DIR));
    if (i % FILES_PER_DIR == 0) fs::create_directories(dir);
    write_file((dir / ("file" + std::to_string(i) + ".txt")).string(), "value=" + std::to_string(i) + "\n");
  }
  fs::create_directories(staging);
  // Each archive member is first written as a loose staging file, and saf_write packs it under the
  // name packA/memberM. Staging lies outside data, so it never enters the search dir.
  for (int a = 0; a < ARCHIVES; a++) {
    std::vector<SafSource> members;
    for (int m = 0; m < MEMBERS_PER_ARCHIVE; m++) {
      std::string name = "pack" + std::to_string(a) + "/member" + std::to_string(m);
      std::string path = (staging / (std::to_string(a) + "-" + std::to_string(m))).string();
      write_file(path, name + "\n");
      members.push_back({name, path});
    }
    if (!saf_write((data / ("archive" + std::to_string(a) + ".saf")).string().c_str(), members)) {
      fprintf(stderr, "skorvan-bench: cannot write archive %d\n", a);
      return 1;
    }
  }
  fs::remove_all(staging);
  std::string dir = data.string();
  // The search-dir array points into `dir`'s buffer, so `dir` must stay alive and unchanged while
  // the VFS uses it.
  const char* dirs[] = {dir.c_str()};
  std::vector<double> times;
  size_t names = 0;
  for (int run = 0; run < RUNS; run++) {
    vfs_set_search_dirs(dirs, 1);
    auto start = std::chrono::steady_clock::now();
    // The list ends with a null pointer; after the loop, `names` holds the count from the last
    // run.
    const char* const* list = vfs_file_list();
    times.push_back(seconds_since(start));
    for (names = 0; list[names]; names++) {
    }
  }
  // Sorted, so index 0 is the fastest run and RUNS / 2 (2 of 5) the median.
  std::sort(times.begin(), times.end());
  printf("vfs-index: %d loose files, %d archives of %d members: %zu names\n", LOOSE_FILES, ARCHIVES,
         MEMBERS_PER_ARCHIVE, names);
  printf("vfs-index: build %.1f ms best, %.1f ms median of %d runs\n", times[0] * 1e3,
         times[RUNS / 2] * 1e3, RUNS);
  // Opening by data name through the index (members are not loose, so the search dirs miss).
  auto start = std::chrono::steady_clock::now();
  int opened = 0;
  for (int m = 0; m < MEMBERS_PER_ARCHIVE; m++) {
    // Member m is looked up in archive m % ARCHIVES, so for example m = 6 gives "@pack2/member6".
    // Every member's content begins with its name, so a first byte of 'p' proves the right data
    // was read.
    std::string name = "@pack" + std::to_string(m % ARCHIVES) + "/member" + std::to_string(m);
    VfsFile* file = vfs_open(name.c_str(), "rb");
    if (file) {
      opened += vfs_getc(file) == 'p';
      vfs_close(file);
    }
  }
  double open_time = seconds_since(start);
  printf("vfs-index: %d member opens in %.1f ms (%.1f us each), %d read back\n", MEMBERS_PER_ARCHIVE,
         open_time * 1e3, open_time * 1e6 / MEMBERS_PER_ARCHIVE, opened);
  vfs_shutdown();
  // Errors are collected rather than thrown, so a failed removal does not change the exit status.
  fs::remove_all(data, error);
  if (made_scratch) fs::remove(scratch, error);
  // Success only if every one of the 1000 opens read back its member.
  return opened == MEMBERS_PER_ARCHIVE ? 0 : 1;
}
