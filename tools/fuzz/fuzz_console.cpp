// Arbitrary bytes as lines typed in the chat field, and as a camera key frame file read back by
// "readkeys"; the files the commands write stay in the fuzz folder.
#include <string>

#include "common/console.h"
#include "core/console_commands.h"
#include "core/game.h"
#include "core/settings.h"
#include "tools/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    settings_reset();
    game_reset();
    return true;
  }();
  (void)ready;
  if (!fuzz_write_input("keycam/fuzz", data, size)) return 0;
  console_execute("/readkeys fuzz");
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    game.game_clock += 3;  // past the chat spam limit
    console_execute(line.c_str());
    start = end + 1;
  }
  camera_keys.clear();
  return 0;
}
