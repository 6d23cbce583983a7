// skorvan-data: generates the default data set, packs it into the base archive and writes the
// source that tells the game the archive's digest.
//
//   skorvan-data --source DIR --out DIR --archive FILE [--digest-source FILE] [--overviews DIR]
//                [--icons DIR --icon-name NAME]
//
// --source holds the hand-written data files, packed as they are; --out receives the whole set
// as loose files (emptied first); --archive is the packed set; --digest-source a C++ source
// defining game_data_digest(), rewritten only when the digest changes; --overviews a folder for
// a large shaded picture of each track, TRACK-overview.png, for people to look at; --icons the
// program's icon in the desktop's icon sizes, as DIR/NxN/apps/NAME.png.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "files/digest.h"
#include "files/saf.h"
#include "tools/data/course.h"
#include "tools/data/dataset.h"
#include "tools/data/engine_sounds.h"
#include "tools/data/fonts.h"
#include "tools/data/ground.h"
#include "tools/data/models.h"
#include "tools/data/pictures.h"
#include "tools/data/series_files.h"
#include "tools/data/track_design.h"
#include "tools/data/track_files.h"

namespace {

constexpr size_t GAME_DATA_CHECK_BYTES = 1048576;  // the game hashes this much of the archive

bool archive_digest(const std::string& path, char hex[2 * DIGEST_SIZE + 1]) {
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return false;
  Digest digest;
  digest_init(&digest);
  uint8_t buffer[4096];
  size_t total = 0, got;
  while (total < GAME_DATA_CHECK_BYTES && (got = fread(buffer, 1, std::min(sizeof buffer, GAME_DATA_CHECK_BYTES - total), in)) > 0) {
    digest_update(&digest, buffer, got);
    total += got;
  }
  fclose(in);
  digest_to_hex(digest_final(&digest), hex);
  return true;
}

// The table of the archive's members as C++ source: name, size and digest of each, in header
// order, so the game can tell a byte changed anywhere in the archive.
bool member_table(const std::string& path, std::string* text) {
  FILE* in = fopen(path.c_str(), "rb");
  if (!in) return false;
  std::vector<SafMember> members;
  fseeko(in, 0, SEEK_END);
  const int64_t size = ftello(in);
  bool ok = fseeko(in, 0, SEEK_SET) == 0 && saf_read_header(in, size, &members);
  *text = "const GameDataMember MEMBERS[] = {\n";
  for (size_t i = 0; ok && i < members.size(); i++) {
    uint8_t digest[DIGEST_SIZE];
    char hex[2 * DIGEST_SIZE + 1];
    ok = saf_member_digest(in, members[i], digest);
    if (!ok) break;
    digest_to_hex(digest, hex);
    std::string name;
    for (char c : members[i].name) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    *text += "    {\"" + name + "\", " + std::to_string(members[i].size) + ", \"" + hex + "\"},\n";
  }
  fclose(in);
  *text += "};\n";
  return ok && !members.empty();
}

// Rewrites the file only when its content changes, so the build recompiles nothing needlessly.
bool write_if_changed(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text) return true;
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  return fclose(out) == 0 && ok;
}

std::string source, out, archive, digest_source, overviews, icons, icon_name = "skorvan";

// The sizes desktops look for in the hicolor icon theme.
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool write_icons() {
  for (int size : ICON_SIZES) {
    const std::string dir = icons + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string path = dir + "/" + icon_name + ".png";
    if (error || !write_bytes(path, picture_png(picture_icon(size)))) {
      fprintf(stderr, "skorvan-data: can't write '%s'\n", path.c_str());
      return false;
    }
  }
  return true;
}

using Value = const OptionValue*;

const CommandOption OPTIONS[] = {
    {"--source", {OptionKind::TEXT}, [](Value v) { source = v->text; }, "folder of the hand-written data files", 0, nullptr, "DIR"},
    {"--out", {OptionKind::TEXT}, [](Value v) { out = v->text; }, "folder the whole set is written to, emptied first", 0, nullptr, "DIR"},
    {"--archive", {OptionKind::TEXT}, [](Value v) { archive = v->text; }, "the packed set", 0, nullptr, "FILE"},
    {"--digest-source",
     {OptionKind::TEXT},
     [](Value v) { digest_source = v->text; },
     "C++ source defining game_data_digest()", 0, nullptr, "FILE"},
    {"--overviews",
     {OptionKind::TEXT},
     [](Value v) { overviews = v->text; },
     "folder for a large shaded picture of each track, TRACK-overview.png", 0, nullptr, "DIR"},
    {"--icons", {OptionKind::TEXT}, [](Value v) { icons = v->text; }, "folder for the program's icon in every size, as NxN/apps/NAME.png", 0, nullptr, "DIR"},
    {"--icon-name", {OptionKind::TEXT}, [](Value v) { icon_name = v->text; }, "the icon's file name without \".png\" (skorvan)", 0, nullptr, "NAME"},
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-data";
  line.synopsis = "--source DIR --out DIR --archive FILE [--digest-source FILE] [--overviews DIR] [--icons DIR]";
  line.about =
      "Builds the game data: the tracks, pictures, models, sounds and fonts from the\n"
      "hand-written files in --source, written into --out (emptied first; it must be new, empty or a set written before) and packed into --archive;\n"
      "--digest-source and --overviews write those files as well, --icons the program's icon.";
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (source.empty() || out.empty() || archive.empty()) {
    fprintf(stderr, "skorvan-data: --source, --out and --archive are all needed\n");
    command_line_usage(line);
    return 1;
  }

  DataSet set;
  if (!dataset_add_tree(&set, source)) return 1;
  pictures_add_assets(&set);
  models_add_assets(&set);
  engine_sounds_add(&set);
  fonts_add_assets(&set);
  series_add_files(&set);
  std::string summary;
  for (const TrackDesign& design : track_designs()) {
    Course course;
    course_build(&course, design.course);
    Ground ground;
    ground_build(design, course, &ground);
    ground_cast_shadows(&ground, track_light(design).sun);
    pictures_add_sky(design.light.sky, &set);
    track_add_files(design, course, ground, &set);
    std::vector<uint8_t> shading = track_add_shading(design, ground, &set);
    if (shading.empty()) {
      fprintf(stderr, "skorvan-data: can't bake the shading of '%s'\n", design.dir);
      return 1;
    }
    if (!overviews.empty()) {
      const std::string path = overviews + "/" + design.dir + "-overview.png";
      if (!write_bytes(path, picture_png(picture_overview(course, ground, shading, set, 1024)))) {
        fprintf(stderr, "skorvan-data: can't write '%s'\n", path.c_str());
        return 1;
      }
    }
    text_printf(&summary, ", %s loop %.0f ft", design.dir, course.loop_length);
  }
  if (!dataset_write(set, out)) return 1;
  if (!saf_pack_directory(out.c_str(), archive.c_str())) {
    fprintf(stderr, "skorvan-data: can't pack '%s' into '%s'\n", out.c_str(), archive.c_str());
    return 1;
  }

  char hex[2 * DIGEST_SIZE + 1];
  if (!archive_digest(archive, hex)) {
    fprintf(stderr, "skorvan-data: can't read '%s'\n", archive.c_str());
    return 1;
  }
  if (!digest_source.empty()) {
    std::string table;
    if (!member_table(archive, &table)) {
      fprintf(stderr, "skorvan-data: can't read the members of '%s'\n", archive.c_str());
      return 1;
    }
    std::string text =
        "// Written by skorvan-data: the digest of the first MiB of the base archive built with this program,\n"
        "// and the name, size and digest of each of its members.\n"
        "#include \"files/game_data.h\"\n\n"
        "const char* game_data_digest() { return \"" + std::string(hex) + "\"; }\n\n"
        "namespace {\n\n" + table + "\n}  // namespace\n\n"
        "const GameDataMember* game_data_members(int* count) {\n"
        "  *count = static_cast<int>(sizeof MEMBERS / sizeof MEMBERS[0]);\n"
        "  return MEMBERS;\n"
        "}\n";
    if (!write_if_changed(digest_source, text)) {
      fprintf(stderr, "skorvan-data: can't write '%s'\n", digest_source.c_str());
      return 1;
    }
  }
  if (!icons.empty() && !write_icons()) return 1;
  printf("skorvan-data: %zu files%s, digest %s\n", set.files.size(), summary.c_str(), hex);
  return 0;
}
