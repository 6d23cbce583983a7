// skorvan-picdiff A.png B.png [C.png ...]: for every pair of pictures of the same size, the mean
// and the largest difference of their channels (of 255) and the share of pixels that differ
// by more than a small step in some channel; for comparing screenshots of one view.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_options.h"
#include "render/image.h"

namespace {

// A screenshot is far below this; a larger file is refused rather than read.
constexpr long FILE_MAX = 256L << 20;
constexpr int PICTURES_MAX = 16;
// A channel difference above this counts the pixel as changed (steps of dithering and
// rounding stay below it).
constexpr int CHANGED_STEP = 24;

bool read_picture(const char* path, Image& out) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "skorvan-picdiff: cannot open '%s'\n", path);
    return false;
  }
  std::vector<uint8_t> bytes;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size > 0 && size <= FILE_MAX && fseek(f, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(size));
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  }
  fclose(f);
  std::string info;
  if (bytes.empty() || !image_decode_png(bytes.data(), bytes.size(), out, &info)) {
    fprintf(stderr, "skorvan-picdiff: '%s' is not a readable PNG picture of at most %ld MiB%s%s\n", path,
            FILE_MAX >> 20, info.empty() ? "" : ": ", info.c_str());
    return false;
  }
  image_convert_depth(out, 3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;  // no options of its own: the line answers the help and the version
  line.program = "skorvan-picdiff";
  line.synopsis = "A.png B.png [C.png ...]";
  line.about =
      "For every pair of pictures of one size, the mean and the largest difference of their\n"
      "channels and the share of pixels that differ by more than a small step, on standard\n"
      "output. Writes nothing.";
  const int info = command_line_info(line, argc - 1, argv + 1);
  if (info >= 0) return info;
  if (argc < 3 || argc - 1 > PICTURES_MAX) {
    fprintf(stderr, "skorvan-picdiff: 2 to %d pictures are needed\n", PICTURES_MAX);
    command_line_usage(line);
    return 1;
  }
  const int count = argc - 1;
  std::vector<Image> pictures(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    if (!read_picture(argv[i + 1], pictures[static_cast<size_t>(i)])) return 1;
  const Image& first = pictures[0];
  for (int i = 1; i < count; i++) {
    const Image& p = pictures[static_cast<size_t>(i)];
    if (p.width != first.width || p.height != first.height) {
      fprintf(stderr, "skorvan-picdiff: '%s' is %d x %d, '%s' %d x %d\n", argv[i + 1], p.width, p.height, argv[1],
              first.width, first.height);
      return 1;
    }
  }
  for (int i = 0; i < count; i++)
    for (int j = i + 1; j < count; j++) {
      const std::vector<uint8_t>& a = pictures[static_cast<size_t>(i)].pixels;
      const std::vector<uint8_t>& b = pictures[static_cast<size_t>(j)].pixels;
      double sum = 0;
      int largest = 0;
      long changed = 0;
      for (size_t k = 0; k < a.size(); k += 3) {
        int most = 0;
        for (size_t c = 0; c < 3; c++) {
          const int d = std::abs(int(a[k + c]) - int(b[k + c]));
          sum += d;
          most = std::max(most, d);
        }
        largest = std::max(largest, most);
        changed += most > CHANGED_STEP;
      }
      printf("%s against %s: mean difference %.2f, largest %d (of 255 per channel), %.2f%% of pixels beyond %d\n",
             argv[j + 1], argv[i + 1], sum / double(a.size()), largest, 100.0 * double(changed) / double(a.size() / 3),
             CHANGED_STEP);
    }
  return 0;
}
