// The sound device output over SDL's dummy driver: the mixing thread plays a voice and closes
// cleanly; without any device the game goes on silent.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "files/memory.h"
#include "platform/audio.h"
#include "platform/vant.h"
#include "tests/support/process_log.h"
#include "tests/support/temp_dir.h"

namespace {

// The log is opened once per process: every test reads the lines added since it started.
struct AudioDevice : ::testing::Test {
  void SetUp() override {
    const std::string path = process_log_path();  // names the log before its first line
    vant_log("start\n");
    log_start = read_file_bytes(path).size();
  }
  std::string log_since_start() { return read_file_bytes(process_log_path()).substr(log_start); }
  size_t log_start = 0;
};

TEST_F(AudioDevice, TheMixingThreadPlaysAVoiceAndStopsOnClose) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  vant_option_set_text("[sound-mixahead:50]");
  ASSERT_TRUE(audio_open(nullptr));
  EXPECT_FALSE(audio_open(nullptr));  // one output at a time
  uint8_t samples[4096];
  for (int i = 0; i < 4096; i++) samples[i] = static_cast<uint8_t>(i);
  AudioVoice* v = audio_voice_create(4096, samples, 0);
  ASSERT_NE(v, nullptr);
  audio_voice_set_loop(v, true);
  audio_voice_play(v);
  // The thread mixes ahead on its own; the voice's position moves without any call from here.
  int position = 0;
  for (int i = 0; i < 100 && position == 0; i++) {
    vant_sleep(0, 10000);
    position = audio_voice_position(v);
  }
  EXPECT_GT(position, 0);
  audio_voice_free(v);
  audio_close();
  EXPECT_FALSE(audio_is_open());
  std::string log = log_since_start();
  for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Waveout channels: 16\n",
                           "Waveout mixahead: 46\n", "Audio opened!\n", "Audio thread begin\n", "Audio already open\n",
                           "Closing audio\n", "Audio thread end\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  vant_option_set_text("");
}

// Running out of memory closes the device, its mixing thread stopped, before the message is
// shown and the program ends with status 1.
TEST_F(AudioDevice, OutOfMemoryExitClosesTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EXIT(
      {
        if (!audio_open(nullptr)) exit(2);
        mem_set_report_hook([](MemoryReport, const char* text) {
          fprintf(stderr, "%s with the sound device %s\n", text, audio_is_open() ? "open" : "closed");
          // Ends here, so the child does not remove the parent's log folder on its way out.
          _exit(1);
        });
        fatal_out_of_memory();
      },
      ::testing::ExitedWithCode(1), "Out of virtual memory with the sound device closed");
}

TEST_F(AudioDevice, NoDeviceLeavesTheGameSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(audio_open(nullptr));
  EXPECT_FALSE(audio_is_open());
  EXPECT_NE(log_since_start().find("No audio device\n"), std::string::npos) << log_since_start();
  uint8_t byte = 128;
  EXPECT_EQ(audio_voice_create(1, &byte, 0), nullptr);
}

}  // namespace
