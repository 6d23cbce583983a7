// Reading .saf archive headers (hostile input: every size and line is checked) and
// writing archives in a stable order.
#include "files/saf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/digest.h"

namespace {

// Reads one header line with its "\n" into line; its byte length, or -1 when the line is
// too long, holds a zero byte, or the stream ends first.
int read_line(FILE* stream, char* line) {
  int length = 0;
  while (length < SAF_LINE_MAX - 1) {
    int c = getc(stream);
    // getc gives -1 at the end of the stream and 0 for a zero byte, so both end the read as a
    // failure.
    if (c <= 0) return -1;
    line[length++] = char(c);
    if (c == '\n') {
      line[length] = 0;
      return length;
    }
  }
  // SAF_LINE_MAX - 1 bytes came without a "\n": the line is too long. The limit keeps room for the
  // terminating zero.
  return -1;
}

// Keeps the first "/" of each run and drops the rest, so "a//b///c" becomes "a/b/c" and a leading
// "//" becomes "/".
std::string collapse_slashes(const char* name, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    if (name[i] == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(name[i]);
  }
  return out;
}

}  // namespace

int saf_read_header(FILE* stream, int64_t archive_size, std::vector<SafMember>* members, SafProblem* problem) {
  members->clear();
  SafProblem ignored;
  // A null problem is pointed at a local, so the later writes need no checks.
  if (!problem) problem = &ignored;
  *problem = {};
  char line[SAF_LINE_MAX];
  int64_t header_length = 0;
  for (;;) {
    int length = read_line(stream, line);
    if (length < 0) {
      snprintf(problem->why, sizeof problem->why, "header line %zu is cut, too long or holds a zero byte",
               members->size() + 1);
      break;
    }
    // This counts every header byte, "\n" included. At the end line it is therefore the offset of
    // the first member's data. For "3 a\n" and "-\n" that is 6, so member a spans bytes 6 to 9.
    header_length += length;
    if (strcmp(line, "-\n") == 0) {
      // The data starts right after the end line; every member must lie inside the file.
      int64_t offset = header_length;
      for (size_t i = 0; i < members->size(); i++) {
        (*members)[i].offset = offset;
        offset += (*members)[i].size;
      }
      // An archive exactly as long as the members need is accepted, as is a longer one. In the
      // example, an archive_size of 8 fails with needed set to 9.
      if (offset <= archive_size) return 1;
      problem->needed = offset;
      snprintf(problem->why, sizeof problem->why, "it is cut: %lld of %lld bytes", (long long)archive_size,
               (long long)offset);
      break;
    }
    char* end;
    errno = 0;
    long size = strtol(line, &end, 10);
    // strtol skips leading white space and takes a sign, so " -4" parses but is refused here. The
    // upper bound makes the int32_t cast below exact.
    if (end == line || errno == ERANGE || size < 0 || size > INT32_MAX) {
      snprintf(problem->why, sizeof problem->why, "header line %zu has no member size", members->size() + 1);
      break;
    }
    // One separator byte, then the name up to the "\n".
    const char* name = end + 1;
    const char* newline = line + length - 1;
    // A line holding only a size, such as "5\n", gives an empty name. Otherwise any single byte
    // after the number is skipped as the separator.
    if (*end == '\n') name = newline;
    members->push_back({collapse_slashes(name, size_t(newline - name)), 0, int32_t(size)});
  }
  // Every failed header ends here, so a caller never sees a partial member list.
  members->clear();
  return 0;
}

int saf_member_digest(FILE* stream, const SafMember& member, uint8_t digest[DIGEST_SIZE]) {
  if (member.offset < 0 || member.size < 0 || fseeko(stream, off_t(member.offset), SEEK_SET) != 0) return 0;
  Digest state;
  digest_init(&state);
  uint8_t chunk[65536];
  for (int64_t left = member.size; left > 0;) {
    // The member is read in 64 KiB pieces. A short read, such as a member past the end of the
    // file, fails the digest.
    const size_t want = size_t(std::min<int64_t>(left, int64_t(sizeof chunk)));
    if (fread(chunk, 1, want, stream) != want) return 0;
    digest_update(&state, chunk, want);
    left -= int64_t(want);
  }
  memcpy(digest, digest_final(&state), DIGEST_SIZE);
  return 1;
}

int saf_write(const char* archive_path, const std::vector<SafSource>& members) {
  std::error_code ignored;
  // A failure to create directories is ignored; the fopen below reports it.
  std::filesystem::create_directories(std::filesystem::path(archive_path).parent_path(), ignored);
  std::string temporary = std::string(archive_path) + ".part";
  FILE* out = fopen(temporary.c_str(), "wb");
  if (!out) return 0;
  int ok = 1;
  std::vector<int64_t> sizes;
  for (const SafSource& member : members) {
    struct stat info;
    // The 13 bytes are 10 digits for INT32_MAX plus the space, the "\n" and read_line's zero. So
    // every written line fits SAF_LINE_MAX when read back.
    if (member.name.empty() || member.name.find('\n') != std::string::npos ||
        member.name.size() + 13 > size_t(SAF_LINE_MAX) || stat(member.path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
      ok = 0;
      break;
    }
    // The sizes from stat are both what the header claims and exactly what the copy loop moves.
    sizes.push_back(info.st_size);
    fprintf(out, "%lld %s\n", (long long)info.st_size, member.name.c_str());
  }
  // The end line is written only when every member line was.
  if (ok) fputs("-\n", out);
  static char chunk[65536];
  for (size_t i = 0; ok && i < members.size(); i++) {
    FILE* in = fopen(members[i].path.c_str(), "rb");
    if (!in) {
      ok = 0;
      break;
    }
    int64_t left = sizes[i];
    while (left > 0) {
      size_t want = left < int64_t(sizeof chunk) ? size_t(left) : sizeof chunk;
      size_t got = fread(chunk, 1, want, in);
      if (got != want || fwrite(chunk, 1, got, out) != got) {
        ok = 0;
        break;
      }
      left -= int64_t(got);
    }
    // A member that grew while being packed would break the offsets of its followers.
    if (getc(in) != EOF) ok = 0;
    fclose(in);
  }
  // fclose failing catches write errors still buffered.
  if (fclose(out) != 0) ok = 0;
  if (ok && rename(temporary.c_str(), archive_path) != 0) ok = 0;
  // Any failure removes the ".part" file and leaves an existing archive_path as it was.
  if (!ok) remove(temporary.c_str());
  return ok;
}

int saf_pack_directory(const char* dir, const char* archive_path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path root(dir);
  if (!fs::is_directory(root, error)) return 0;
  // The path is made absolute for the equivalence test. When the archive does not exist yet, that
  // test fails into missing and no file is skipped.
  fs::path archive = fs::absolute(archive_path, error);
  std::vector<SafSource> members;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::error_code missing;
    if (fs::equivalent(it->path(), archive, missing)) continue;
    // generic_string gives "/" separators whatever the platform uses.
    members.push_back({it->path().lexically_relative(root).generic_string(), it->path().string()});
  }
  if (error) return 0;
  // std::string comparison orders the names byte by byte.
  std::sort(members.begin(), members.end(),
            [](const SafSource& a, const SafSource& b) { return a.name < b.name; });
  return saf_write(archive_path, members);
}
