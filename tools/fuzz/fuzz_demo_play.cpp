// A demo played to its end as the session plays it: the reader feeds the state histories of at
// most 4 riders one step at a time. Blocks whose ticks lie about time must not keep it playing:
// the demo has to end within 128 + 64 x blocks steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "replay/demo.h"
#include "replay/history.h"

namespace {

constexpr int RIDERS_MAX = 4;

// Blocks (version 6) or record ticks (versions 4 and 5) after the header.
int64_t block_count(const uint8_t* data, size_t size, size_t start, const DemoHeader& header) {
  if (header.version != DEMO_VERSION) {
    const size_t record = header.version == 4 ? DEMO_V4_RECORD_SIZE : DEMO_V5_RECORD_SIZE;
    return header.rider_count ? int64_t((size - start) / (record * size_t(header.rider_count))) : 0;
  }
  int64_t count = 0;
  uint32_t length = 0;
  DemoBlock block;
  for (size_t pos = start; demo_block_at(data, size, pos, length, &block); pos += DEMO_BLOCK_HEAD + block.length) {
    length = block.length;
    count++;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const HEADERS[] = {"", "SK06 2 0 1 0\nt\nm\n1\na\n\nm\n2\nb\n\n", "SK05 2 0\nt\nm\n1\nm\n2\n",
                                        "SK04 3 0\nt\nm\n1\nm\n2\nm\n3\n"};
  std::string bytes = HEADERS[data[0] % 4];
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint8_t* demo = reinterpret_cast<const uint8_t*>(bytes.data());
  DemoHeader header;
  size_t start = 0;
  if (!demo_header_parse(demo, bytes.size(), &header, &start) || header.rider_count > RIDERS_MAX) return 0;
  history_clear_all();
  if (!demo_play_open_bytes(demo, bytes.size(), data[0] & 4)) return 0;
  const int64_t limit = 128 + 64 * block_count(demo, bytes.size(), start, header);
  int32_t tick = data[0] & 8 ? 300 * 128 : 0;  // the time trial starts its session late
  HistorySample sample;
  for (int64_t steps = 0; !demo_play_ended(); steps++) {
    if (steps > limit) abort();
    demo_read_ahead(&tick);
    for (int slot = 0; slot < RIDERS_MAX; ++slot) history_sample(slot, tick, &sample);
    if (tick == INT32_MAX) abort();  // the session's counter would wrap
    tick++;
  }
  demo_play_close();
  return 0;
}
