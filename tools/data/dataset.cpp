// The data set being generated: named files held in memory, then written out in name order.
#include "tools/data/dataset.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Duplicates are not checked here; dataset_write refuses a set that has any.
void dataset_add(DataSet* set, const std::string& name, std::vector<uint8_t> bytes) {
  set->files.push_back(DataFile{name, std::move(bytes)});
}

// The text's bytes are stored as they are, with no terminating null.
void dataset_add_text(DataSet* set, const std::string& name, const std::string& text) {
  dataset_add(set, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// The walk stops at the first listing error. Each name is the path relative to `dir` with forward
// slashes, for example dir/maps/a.bin becomes "maps/a.bin".
bool dataset_add_tree(DataSet* set, const std::string& dir) {
  std::error_code error;
  std::vector<fs::path> paths;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  if (error) {
    fprintf(stderr, "skorvan-data: can't list '%s': %s\n", dir.c_str(), error.message().c_str());
    return false;
  }
  std::sort(paths.begin(), paths.end());  // directory order is not stable
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dataset_add(set, fs::relative(p, dir).generic_string(), std::move(bytes));
  }
  return true;
}

// Linear search that returns the first file with that name, or null.
const DataFile* dataset_find(const DataSet& set, const std::string& name) {
  for (const DataFile& f : set.files) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool dataset_write(const DataSet& set, const std::string& dir) {
  std::vector<std::string> names;
  for (const DataFile& f : set.files) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  // After sorting, equal names sit next to each other, so the first adjacent pair found is the
  // duplicate that is reported.
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    fprintf(stderr, "skorvan-data: '%s' is generated twice\n", std::adjacent_find(names.begin(), names.end())->c_str());
    return false;
  }
  // The folder is emptied so a file left from an older generator is not packed; only a folder
  // that holds nothing but what a generator writes, so a folder of the user's is never emptied.
  std::error_code error;
  // A top-level entry counts as ours when it is a written name or the first folder of one: "maps"
  // is ours if "maps/a.bin" is written. A missing folder sets `error`, ends the loop and passes
  // the check.
  for (auto it = fs::directory_iterator(dir, error); !error && it != fs::end(it); it.increment(error)) {
    const std::string entry = it->path().filename().string();
    const bool ours = std::any_of(names.begin(), names.end(), [&entry](const std::string& name) {
      return name == entry || name.rfind(entry + "/", 0) == 0;
    });
    if (!ours) {
      fprintf(stderr, "skorvan-data: '%s' holds '%s', which the generator does not write; give an empty or new folder\n",
              dir.c_str(), entry.c_str());
      return false;
    }
  }
  error.clear();
  // The folder itself is removed too; create_directories below makes it again for each file's
  // parent.
  fs::remove_all(dir, error);
  for (const DataFile& f : set.files) {
    fs::path p = fs::path(dir) / f.name;
    fs::create_directories(p.parent_path(), error);
    FILE* out = fopen(p.c_str(), "wb");
    // A file is good only if every byte was written and fclose succeeded. The first failure stops
    // the writing and leaves the earlier files on disk.
    bool ok = out && fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) {
      fprintf(stderr, "skorvan-data: can't write '%s'\n", p.c_str());
      return false;
    }
  }
  return true;
}

void text_printf(std::string* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so the copy is kept for the second call that does the
  // writing.
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    size_t at = text->size();
    // One extra byte makes room for the null that vsnprintf writes, and it is trimmed off
    // afterwards. A zero length, or a negative one from a formatting error, appends nothing.
    text->resize(at + length + 1);
    vsnprintf(text->data() + at, length + 1, format, again);
    text->resize(at + length);
  }
  va_end(again);
}
