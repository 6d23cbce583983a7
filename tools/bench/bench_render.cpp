// The game's frame rate: a recorded race of 20 robots on the default track played by the game
// itself in a 1280 x 720 window on a private virtual X server, one process per graphics preset
// (shader use and the ground's painting method take effect only at start-up). Each view is timed
// over a run of frames, with the game's own render statistics averaged over the same frames. Beside
// the frame rate it gives the process's CPU time per frame (every thread, the GL driver's
// rasterising threads among them), which counts less of the waiting on a shared machine than the
// wall clock does (though a software driver's threads also spend CPU waiting for work).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/game.h"
#include "core/game_main.h"
#include "core/settings.h"
#include "files/game_data.h"
#include "files/vfs.h"
#include "platform/vant.h"
#include "render/render_stats.h"
#include "tools/bench/bench.h"
#include "tools/bench/cpu_clock.h"
#include "ui/menu.h"

namespace {

constexpr int ROBOTS = 20;
constexpr const char* RACE_SECONDS = "100";  // recorded; the views are timed inside it
constexpr double MID_LAP_SECONDS = 40;       // where the mid-lap views start, s into the demo
constexpr int WARM_FRAMES = 40;              // after each change of view: the ground is painted
constexpr int TIMED_FRAMES = 150;
constexpr const char* PRESET_NAMES[GRAPHICS_PRESET_COUNT] = {"Compatibility", "High FPS", "Normal", "High Detail"};
constexpr const char* PRESET_WORDS[GRAPHICS_PRESET_COUNT] = {"Compatibility", "HighFPS", "Normal", "HighDetail"};

// One timed view: what the game shows and whether the race runs meanwhile.
struct Stage {
  const char* name;
  int view_mode;
  bool paused;
};
constexpr Stage STAGES[] = {
    {"chase_gate", VIEW_CHASE, true},
    {"rider", VIEW_RIDER, false},
    {"chase", VIEW_CHASE, false},
    {"tv", VIEW_TV, false},
};
constexpr int STAGE_COUNT = sizeof STAGES / sizeof STAGES[0];

// The child's measuring state, filled from the frame observer (no allocation per frame).
struct Measure {
  int preset;
  int stage = -1;  // -1 while the race is loading
  int frame = 0;   // frames into the stage, the warm frames first
  double last = 0;
  double cpu_start = 0;    // process CPU seconds when the timed frames began
  double cpu_seconds = 0;  // and over them
  double ms[TIMED_FRAMES];
  double stats[5];
} measure;

double now_seconds() {
  int32_t s, us;
  vant_time_now(&s, &us);
  return s + us * 1e-6;
}

void report_stage() {
  const Stage& st = STAGES[measure.stage];
  double total = 0;
  for (double m : measure.ms) total += m;
  double sorted[TIMED_FRAMES];
  std::copy(measure.ms, measure.ms + TIMED_FRAMES, sorted);
  std::sort(sorted, sorted + TIMED_FRAMES);
  const double* s = measure.stats;
  printf("view=%s preset=%s fps=%.1f ms_median=%.1f ms_p95=%.1f cpu_ms=%.1f model_tris=%.0f ground_tris=%.0f "
         "billboards=%.0f texture_changes=%.0f shader_changes=%.0f\n",
         st.name, PRESET_WORDS[measure.preset], TIMED_FRAMES / (total / 1000), sorted[TIMED_FRAMES / 2],
         sorted[TIMED_FRAMES * 95 / 100], measure.cpu_seconds * 1000 / TIMED_FRAMES, s[0] / TIMED_FRAMES,
         s[1] / TIMED_FRAMES, s[2] / TIMED_FRAMES, s[3] / TIMED_FRAMES, s[4] / TIMED_FRAMES);
  fflush(stdout);
}

void enter_stage(int stage) {
  measure.stage = stage;
  measure.frame = 0;
  std::fill(std::begin(measure.stats), std::end(measure.stats), 0.0);
  if (stage >= STAGE_COUNT) {
    game.quit = true;
    return;
  }
  const Stage& st = STAGES[stage];
  // Out of the gate: the race runs on to the middle of the lap.
  if (stage > 0 && STAGES[stage - 1].paused && !st.paused) {
    game.paused = false;
    if (game_hooks.time_skip) game_hooks.time_skip(MID_LAP_SECONDS);
  }
  game.paused = st.paused;
  game.view_mode = st.view_mode;
}

// After every presented frame of the game.
void observe_frame() {
  const double now = now_seconds();
  const double ms = (now - measure.last) * 1000;
  measure.last = now;
  if (measure.stage < 0) {
    if (!game.track_loaded) return;
    menu_open(MENU_NONE);
    enter_stage(0);
    return;
  }
  if (measure.stage >= STAGE_COUNT) return;
  // A view the game's rules left (no bike to follow) is set again.
  game.view_mode = STAGES[measure.stage].view_mode;
  const int timed = measure.frame - WARM_FRAMES;
  if (timed == -1) measure.cpu_start = bench_process_cpu_seconds();  // the first timed frame starts now
  if (timed >= 0 && timed < TIMED_FRAMES) {
    measure.ms[timed] = ms;
    const RenderStats& r = render_stats;
    const double values[5] = {double(r.model_triangles), double(r.ground_triangles), double(r.billboards),
                              double(r.texture_changes), double(r.shader_changes)};
    for (int k = 0; k < 5; k++) measure.stats[k] += values[k];
  }
  if (++measure.frame == WARM_FRAMES + TIMED_FRAMES) {
    measure.cpu_seconds = bench_process_cpu_seconds() - measure.cpu_start;
    report_stage();
    enter_stage(measure.stage + 1);
  }
}

// The child: the game with the preset's settings plays the demo.
int run_preset(int preset, const char* demo) {
  if (!vfs_find_game_data(game_data_digest())) {
    fprintf(stderr, "skorvan-bench render: no game data\n");
    return 1;
  }
  settings_reset();
  graphics_preset_apply(preset);
  const bool written = settings_write();
  vfs_shutdown();
  if (!written) {
    fprintf(stderr, "skorvan-bench render: cannot write the settings\n");
    return 1;
  }
  measure.preset = preset;
  measure.last = now_seconds();
  game_frame_observer = observe_frame;
  const char* argv[] = {"skorvan", "--width", "1280", "--height", "720", "--nosound", demo};
  const int code = game_main(7, argv);
  if (measure.stage < STAGE_COUNT) {
    fprintf(stderr, "skorvan-bench render: the game ended before the views were timed\n");
    return 1;
  }
  return code;
}

// Runs a program with the environment given as NAME=VALUE texts; its exit code, -1 when it
// could not run.
int run(const char* const* argv, const char* const* env) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const char* const* e = env; *e; e++) putenv(const_cast<char*>(*e));
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts Xvfb at 1280 x 720 on a free display it reports through a pipe; its process id, or -1.
pid_t start_xvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[32] = {};
  size_t got = 0;
  ssize_t n;
  while (got + 1 < sizeof text && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0) {
    got += size_t(n);
    if (memchr(text, '\n', got)) break;
  }
  close(fds[0]);
  const int number = atoi(text);
  if (got == 0 || number < 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = ":" + std::to_string(number);
  return pid;
}

}  // namespace

int bench_render(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[0], "--preset") == 0) {
    int preset;
    if (!bench_argument("render", "preset", argv[1], 0, GRAPHICS_PRESET_COUNT - 1, &preset)) return 1;
    return run_preset(preset, argv[2]);
  }
  if (!bench_argument_count("render", argc, argv, 0)) return 1;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = 0;
  const std::string bin = std::filesystem::path(self).parent_path().string();
  char scratch_template[] = "/tmp/skorvan-bench-render-XXXXXX";
  if (!mkdtemp(scratch_template)) {
    fprintf(stderr, "skorvan-bench render: no temporary folder\n");
    return 1;
  }
  const std::string scratch = scratch_template;
  std::string display;
  const pid_t xvfb = start_xvfb(&display);
  int code = 0;
  if (xvfb < 0) {
    fprintf(stderr, "skorvan-bench render: cannot start Xvfb\n");
    code = 1;
  } else {
    const std::string demo = scratch + "/race.skdemo", sim = bin + "/skorvan-sim";
    const std::string sim_home = "XDG_DATA_HOME=" + scratch + "/sim";
    const char* record[] = {sim.c_str(), "--track", "rabbithill", "--robots", "20", "--laps", "3", "--seconds",
                            RACE_SECONDS, "--nolearn", "--record", demo.c_str(), nullptr};
    const char* sim_env[] = {sim_home.c_str(), nullptr};
    printf("render: %d robots on rabbithill, %s s recorded, played at 1280 x 720 on Xvfb %s; %d frames per view\n",
           ROBOTS, RACE_SECONDS, display.c_str(), TIMED_FRAMES);
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY), out = dup(1);
    dup2(null, 1);
    const int recorded = run(record, sim_env);
    dup2(out, 1);
    if (recorded != 0) {
      fprintf(stderr, "skorvan-bench render: recording the race failed\n");
      code = 1;
    }
    for (int preset = 0; preset < GRAPHICS_PRESET_COUNT && code == 0; preset++) {
      const std::string home = "XDG_DATA_HOME=" + scratch + "/home" + std::to_string(preset);
      const std::string display_env = "DISPLAY=" + display, number = std::to_string(preset);
      const char* child[] = {self, "render", "--preset", number.c_str(), demo.c_str(), nullptr};
      const char* env[] = {home.c_str(), display_env.c_str(), "SDL_AUDIODRIVER=dummy", nullptr};
      if (run(child, env) != 0) {
        fprintf(stderr, "skorvan-bench render: the %s preset failed\n", PRESET_NAMES[preset]);
        code = 1;
      }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return code;
}
