// skorvan-bench MODE [args]: speed figures of the parts that must stay fast.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/command_options.h"
#include "common/numbers.h"
#include "tools/bench/bench.h"

namespace {

// Each row maps the first command-line argument to the function that runs that mode; the about
// text feeds the help listing, and the render row exists only in builds with SK_BENCH_DRAW.
const struct Mode {
  const char* name;
  // Receives argc and argv already shifted past the program and mode names; its return value
  // becomes the process exit status.
  int (*run)(int argc, char** argv);
  const char* about;
} MODES[] = {
    {"vfs-index", bench_vfs_index, "file index over 10,000 loose files and 4 archives, built in a fresh temporary folder or in [EMPTY_DIR], removed after"},
    {"resting", bench_resting, "1, 10, 40 and 160 bikes resting on flat ground against bare world steps"},
    {"ride", bench_ride, "full throttle per class and braking from 40 mph on a flat field"},
    {"erode", bench_erode, "20 scripted laps of ruts and heaps, and erosion cost with 40 bikes [rate, default 10]"},
    {"random-ride", bench_random_ride, "a bike ridden with random controls over steps [minutes, default 10] [seed]"},
    {"race", bench_race, "races of 1, 10, 40 and 160 robots against bare world steps, in a temporary home [--seconds S] [--profile FILE] [--record] [BIKES...]"},
    {"terrain", bench_terrain, "ground sampling and a full shading refresh [track dir, default rabbithill]; --draw [track] [--shots] [--dynamic-lighting]: the ground drawn per rendering method"},
#ifdef SK_BENCH_DRAW
    {"render", bench_render, "the game's frame rate per view and graphics preset: a recorded race of 20 robots on rabbithill played at 1280 x 720 on its own Xvfb, one game process per preset"},
#endif
    {"sound", bench_sound, "engine sounds of 1, 10 and 40 bikes synthesised and mixed, per mixed second [BIKES...]"},
};

// The message for an argument that is not a number in range.
bool refuse(const char* mode, const char* what, const char* text, double low, double high) {
  // %.60s caps the echoed argument at 60 characters, so a very long argument cannot flood the
  // message.
  fprintf(stderr, "skorvan-bench %s: %s '%.60s' is not a number from %g to %g\n", mode, what, text, low, high);
  // Returning false lets callers end with return refuse(...) as their own failure result.
  return false;
}

// The modes, for the help text.
std::string modes_text() {
  std::string text =
      "Speed figures of the parts that must stay fast, printed on standard output. Writes only in\n"
      "temporary folders it makes and removes, except a file named by an option (race --profile).\n"
      "modes:";
  // Modes are listed in table order, one indented line each after "modes:".
  for (const Mode& mode : MODES) text += std::string("\n  ") + mode.name + ": " + mode.about;
  return text;
}

}  // namespace

bool bench_argument(const char* mode, const char* what, const char* text, double low, double high, double* out) {
  const char* end = nullptr;
  // *end must be the terminator, so trailing text such as "10x" is refused; the negated range test
  // also refuses NaN, which fails both comparisons.
  if (!parse_real(text, out, &end) || *end || !(*out >= low && *out <= high)) return refuse(mode, what, text, low, high);
  return true;
}

bool bench_argument(const char* mode, const char* what, const char* text, int low, int high, int* out) {
  // For this overload, low and high are passed to refuse as doubles and printed with %g.
  if (!parse_whole_int(text, out) || *out < low || *out > high) return refuse(mode, what, text, low, high);
  return true;
}

bool bench_argument_count(const char* mode, int argc, char** argv, int most) {
  // argc counts only the mode's own arguments, so with most = 2 and three arguments, argv[2] is
  // the one named as unexpected.
  if (argc <= most) return true;
  fprintf(stderr, "skorvan-bench %s: unexpected argument '%.60s'\n", mode, argv[most]);
  return false;
}

int main(int argc, char** argv) {
  const std::string about = modes_text();
  CommandLine line;  // the options are the modes' own; this line answers the help and version
  line.program = "skorvan-bench";
  line.synopsis = "MODE [ARGS]";
  // line.about keeps the pointer from c_str, so about must stay alive and unchanged while line is
  // used.
  line.about = about.c_str();
  if (argc >= 2) {
    for (const Mode& mode : MODES) {
      // Mode names are checked before any help or version option, so a matching mode name always
      // runs.
      if (strcmp(argv[1], mode.name) == 0) return mode.run(argc - 2, argv + 2);
    }
    const int info = command_line_info(line, 1, argv + 1);
    // A non-negative result from command_line_info is returned as the exit status; a negative one
    // falls through to the unknown-mode message.
    if (info >= 0) return info;
    fprintf(stderr, "skorvan-bench: unknown mode '%s'\n", argv[1]);
  } else {
    fprintf(stderr, "skorvan-bench: a mode is needed\n");
  }
  // Both failure paths print the usage text and exit with status 1.
  command_line_usage(line);
  return 1;
}
