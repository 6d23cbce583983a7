// skorvan-pack: packs a directory into a .saf archive, and writes or reads back .scram files.
#include <cstdio>
#include <string>

#include "common/command_options.h"
#include "files/saf.h"
#include "files/scramble.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: skorvan-pack DIR ARCHIVE.saf      pack every file below DIR\n"
          "       skorvan-pack --scram IN OUT       write IN in scrambled form\n"
          "       skorvan-pack --unscram IN OUT     read a scrambled file back\n");
  return 1;
}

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

int scramble_file(const char* in_path, const char* out_path) {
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
  FILE* in = fopen(in_path, "rb");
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

// What the line asks for: one file converted into another, or a directory packed into an archive.
int (*conversion)(const char* in_path, const char* out_path) = nullptr;
int conversions = 0;
const char* conversion_files[2];
const char* operands[2];  // DIR ARCHIVE
int operand_count = 0;

using enum OptionKind;
using Value = const OptionValue*;

void convert_with(int (*run)(const char*, const char*), Value v) {
  conversion = run;
  conversions++;
  conversion_files[0] = v[0].text;
  conversion_files[1] = v[1].text;
}

const CommandOption OPTIONS[] = {
    {"--scram", {TEXT, TEXT}, [](Value v) { convert_with(scramble_file, v); }, "write IN in scrambled form to OUT"},
    {"--unscram", {TEXT, TEXT}, [](Value v) { convert_with(unscramble_file, v); }, "read the scrambled IN back to OUT"},
};

bool directory_or_archive(const char* argument) {
  if (operand_count == 2) return false;
  operands[operand_count++] = argument;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.operand = directory_or_archive;
  if (!command_line_read(line, argc - 1, argv + 1)) return usage();
  if (conversions == 1 && operand_count == 0) return conversion(conversion_files[0], conversion_files[1]);
  if (conversions > 0 || operand_count != 2) return usage();
  if (!saf_pack_directory(operands[0], operands[1])) {
    fprintf(stderr, "skorvan-pack: cannot pack %s into %s\n", operands[0], operands[1]);
    return 1;
  }
  return 0;
}
