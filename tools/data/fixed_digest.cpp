// Writes the C++ source that tells the game the accepted digest of its standard shape files,
// taken from a generated data set, so the fixed-file check follows the data the build ships.
//   skorvan-fixed-digest DATA_DIR SOURCE_FILE
// The source is rewritten only when its text changes.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/command_options.h"
#include "files/fixed_files.h"
#include "files/vfs.h"

namespace {

const char* operands[2];  // DATA_DIR SOURCE_FILE
int operand_count = 0;

bool data_dir_or_source(const char* argument) {
  if (operand_count == 2) {
    fprintf(stderr, "skorvan-fixed-digest: unexpected argument '%s'\n", argument);
    return false;
  }
  operands[operand_count++] = argument;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;  // no options of its own
  line.program = "skorvan-fixed-digest";
  line.synopsis = "DATA_DIR SOURCE_FILE";
  line.about =
      "Writes SOURCE_FILE, the C++ source giving the digest of the standard shape files in the data\n"
      "set DATA_DIR; the file is rewritten only when its text changes.";
  line.operand = data_dir_or_source;
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (operand_count != 2) {
    fprintf(stderr, "skorvan-fixed-digest: DATA_DIR and SOURCE_FILE are both needed\n");
    command_line_usage(line);
    return 1;
  }
  const char* const data_dir = operands[0];
  const char* const source_file = operands[1];
  const char* dirs[] = {data_dir};
  vfs_set_search_dirs(dirs, 1);
  for (const char* name : FIXED_FILES) {
    VfsFile* file = vfs_open(name, "rb");
    if (!file) {
      fprintf(stderr, "skorvan-fixed-digest: '%s' is not in '%s'\n", name, data_dir);
      return 1;
    }
    vfs_close(file);
  }
  uint8_t digest[DIGEST_SIZE];
  fixed_files_digest(digest);
  char hex[2 * DIGEST_SIZE + 1];
  digest_to_hex(digest, hex);
  const std::string text =
      "// Written by skorvan-fixed-digest: the digest of the standard shape files of the data set\n"
      "// built with this program.\n"
      "#include \"files/game_data.h\"\n\n"
      "const char* fixed_files_accepted_digest() { return \"" + std::string(hex) + "\"; }\n";
  std::ifstream old(source_file, std::ios::binary);
  std::stringstream existing;
  existing << old.rdbuf();
  if (old && existing.str() == text) return 0;
  std::ofstream out(source_file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    fprintf(stderr, "skorvan-fixed-digest: can't write '%s'\n", source_file);
    return 1;
  }
  vfs_shutdown();
  return 0;
}
