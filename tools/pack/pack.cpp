// skorvan-pack: packs a directory into a .saf archive, and writes or reads back .scram files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "files/saf.h"
#include "files/scramble.h"

namespace {

// True when OUT names IN itself (or a link to it): writing it would destroy what is being read.
bool same_file(const char* in_path, const char* out_path) {
  // The error_code form gives false instead of throwing when OUT does not exist yet, which is the
  // usual case.
  std::error_code error;
  return std::filesystem::equivalent(in_path, out_path, error);
}

// Appends to out and gives false on an open or read error. A partial read may already be in out by
// then.
bool read_whole(const char* path, std::string* out) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) out->append(chunk, got);
  bool ok = !ferror(in);
  fclose(in);
  return ok;
}

// The whole input is read into memory before OUT is opened. A failure to open, write or close OUT
// gives the same message.
int scramble_file(const char* in_path, const char* out_path) {
  if (same_file(in_path, out_path)) {
    fprintf(stderr, "skorvan-pack: %s would be written over its own input\n", out_path);
    return 1;
  }
  std::string data;
  if (!read_whole(in_path, &data)) {
    fprintf(stderr, "skorvan-pack: cannot read %s\n", in_path);
    return 1;
  }
  FILE* out = fopen(out_path, "wb");
  bool ok = out && scram_write(out, data.data(), data.size());
  if (out && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "skorvan-pack: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}

int unscramble_file(const char* in_path, const char* out_path) {
  if (same_file(in_path, out_path)) {
    fprintf(stderr, "skorvan-pack: %s would be written over its own input\n", out_path);
    return 1;
  }
  FILE* in = fopen(in_path, "rb");
  // in is closed here only when scram_open fails. Otherwise it is closed after the stream built on
  // it.
  ScrambleStream* scramble = in ? scram_open(in, -1) : nullptr;
  if (!scramble) {
    fprintf(stderr, "skorvan-pack: %s is not a scrambled file\n", in_path);
    if (in) fclose(in);
    return 1;
  }
  FILE* out = fopen(out_path, "wb");
  bool ok = out != nullptr;
  char chunk[4096];
  int got;
  // Copies in chunks until scram_read returns 0 or less, or until a write comes up short.
  while (ok && (got = scram_read(scramble, chunk, sizeof chunk)) > 0)
    ok = fwrite(chunk, 1, size_t(got), out) == size_t(got);
  scram_close(scramble);
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "skorvan-pack: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}

// An archive's header read: the members, or false with the message written.
bool read_archive(const char* path, FILE** stream, std::vector<SafMember>* members) {
  // On success the caller owns the open stream and must close it. On failure the stream is already
  // closed.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  *stream = error ? nullptr : fopen(path, "rb");
  if (!*stream) {
    fprintf(stderr, "skorvan-pack: cannot read %s\n", path);
    return false;
  }
  if (!saf_read_header(*stream, int64_t(size), members)) {
    fprintf(stderr, "skorvan-pack: %s is not a sound archive\n", path);
    fclose(*stream);
    return false;
  }
  return true;
}

// How a member is kept, by the ending of its name.
const char* member_form(const std::string& name) {
  auto ends = [&name](const char* tail) {
    const size_t n = strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  // ".gz.scram" must be tested before ".scram", which it also ends with. Example: "music.gz.scram"
  // gives "compressed, scrambled".
  if (ends(".gz.scram")) return "compressed, scrambled";
  if (ends(".scram")) return "scrambled";
  if (ends(".gz")) return "compressed";
  return "stored";
}

// The second parameter is unused; it is there to match the conversion signature.
int list_archive(const char* archive_path, const char*) {
  FILE* stream;
  std::vector<SafMember> members;
  if (!read_archive(archive_path, &stream, &members)) return 1;
  fclose(stream);
  for (const SafMember& m : members) printf("%10d  %-22s %s\n", m.size, member_form(m.name), m.name.c_str());
  return 0;
}

// A member name that stays inside the folder it is written to: relative, no ".." part.
bool name_stays_inside(const std::string& name) {
  // Splits on '/' and rejects any "." or ".." part. Example: "sounds/../x" gives false, and so
  // does "a/." because the loop also checks the last part. Empty parts, as in "a//b", pass.
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part == ".." || part == ".") return false;
    start = end + 1;
  }
  return true;
}

// Writes every member below dir, after checking them all: a name that would leave dir, or a
// file already there, stops it before anything is written.
int extract_archive(const char* archive_path, const char* dir) {
  namespace fs = std::filesystem;
  FILE* stream;
  std::vector<SafMember> members;
  if (!read_archive(archive_path, &stream, &members)) return 1;
  std::error_code error;
  for (const SafMember& m : members) {
    // Every member is checked before any is written. When exists fails with an error it returns
    // false, and the member counts as absent.
    const char* problem = !name_stays_inside(m.name)                   ? "would be written outside the folder"
                          : fs::exists(fs::path(dir) / m.name, error) ? "is already there"
                                                                       : nullptr;
    if (problem) {
      fprintf(stderr, "skorvan-pack: member '%.200s' %s; nothing extracted\n", m.name.c_str(), problem);
      fclose(stream);
      return 1;
    }
  }
  bool ok = true;
  for (const SafMember& m : members) {
    const fs::path path = fs::path(dir) / m.name;
    fs::create_directories(path.parent_path(), error);
    // Each member is read whole into memory from its offset, then written.
    std::string bytes(size_t(m.size), '\0');
    FILE* out = fopen(path.c_str(), "wb");
    ok = out && fseeko(stream, m.offset, SEEK_SET) == 0 && fread(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) {
      fprintf(stderr, "skorvan-pack: cannot write %s\n", path.c_str());
      // Stops at the first failure; the files already written stay.
      break;
    }
  }
  fclose(stream);
  return ok ? 0 : 1;
}

// What the line asks for: one file converted into another, or a directory packed into an archive.
int (*conversion)(const char* in_path, const char* out_path) = nullptr;
int conversions = 0;
const char* conversion_files[2];
const char* operands[2];  // DIR ARCHIVE
int operand_count = 0;

using enum OptionKind;
using Value = const OptionValue*;

// Records the chosen conversion and counts it. main runs it only when exactly one was given and
// there are no operands.
void convert_with(int (*run)(const char*, const char*), Value v) {
  conversion = run;
  conversions++;
  conversion_files[0] = v[0].text;
  conversion_files[1] = v[1].text;
}

const CommandOption OPTIONS[] = {
    {"--scram", {TEXT, TEXT}, [](Value v) { convert_with(scramble_file, v); }, "write IN in scrambled form to OUT", 0, nullptr, "IN OUT"},
    {"--unscram", {TEXT, TEXT}, [](Value v) { convert_with(unscramble_file, v); }, "read the scrambled IN back to OUT", 0, nullptr, "IN OUT"},
    {"--list",
     {TEXT},
     [](Value v) {
       // --list takes one value, so an empty second value is added for convert_with to read.
       const OptionValue archive_only[2] = {v[0], {}};
       convert_with(list_archive, archive_only);
     },
     "list the archive's members: size, how each is kept, name",
     0,
     nullptr,
     "ARCHIVE"},
    {"--extract",
     {TEXT, TEXT},
     [](Value v) { convert_with(extract_archive, v); },
     "write the archive's members below DIR (none may leave DIR or replace a file)",
     0,
     nullptr,
     "ARCHIVE DIR"},
};

// The first operand is DIR and the second ARCHIVE; a third is refused.
bool directory_or_archive(const char* argument) {
  if (operand_count == 2) {
    fprintf(stderr, "skorvan-pack: unexpected argument '%s'\n", argument);
    return false;
  }
  operands[operand_count++] = argument;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-pack";
  line.synopsis = "DIR ARCHIVE.saf | --scram IN OUT | --unscram IN OUT | --list ARCHIVE | --extract ARCHIVE DIR";
  line.about =
      "Packs every file below DIR into the archive ARCHIVE.saf, or converts one file to or from\n"
      "the scrambled form, or lists or extracts an archive. Writes only the archive, OUT or below\n"
      "DIR, never over its input.";
  line.operand = directory_or_archive;
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  // One conversion option alone runs that conversion; any mix with operands or a second option
  // falls to the usage message.
  if (conversions == 1 && operand_count == 0) return conversion(conversion_files[0], conversion_files[1]);
  if (conversions > 0 || operand_count != 2) {
    fprintf(stderr, "skorvan-pack: give DIR and ARCHIVE.saf, or one of --scram, --unscram, --list, --extract\n");
    command_line_usage(line);
    return 1;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(operands[0], error)) {
    fprintf(stderr, "skorvan-pack: %s is not a folder\n", operands[0]);
    return 1;
  }
  // Cleared so the message adds strerror only when packing set errno.
  errno = 0;
  if (!saf_pack_directory(operands[0], operands[1])) {
    fprintf(stderr, "skorvan-pack: cannot pack %s into %s%s%s\n", operands[0], operands[1], errno ? ": " : "",
            errno ? strerror(errno) : "");
    return 1;
  }
  return 0;
}
