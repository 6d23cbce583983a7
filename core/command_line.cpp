// The game's command line: its table of options, read by the shared reader; a value is joined to its
// option with "=" or is the next argument.
#include "core/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/command_options.h"
#include "common/console.h"
#include "core/settings.h"
#include "platform/vant.h"

// Filled by start_options_reset, then changed by the option actions below and by demo_file.
StartOptions start_options;

namespace {

using enum OptionKind;
using Value = const OptionValue*;

// Text longer than COMMAND_TEXT_SIZE - 1 characters is cut and always terminated. Each target must
// hold COMMAND_TEXT_SIZE bytes, as every text field of StartOptions does.
void copy_text(char* target, const char* text) { snprintf(target, COMMAND_TEXT_SIZE, "%s", text); }

// A namespace-scope reference, so the lambdas in OPTIONS can reach start_options without capturing
// anything.
StartOptions& o = start_options;

// Each entry holds the name, the value kinds, the action, the help line, then optional flags, a
// value label and two limits. The actions convert units as they store. "--erode 0.5" stores
// floor(0.5 * 1024) = 512, and "--fake-lag 250" stores 0.25 s. "--learn" and "--nolearn" write the
// same flag, so whichever is applied later decides. "--bikes" only prints a notice.
const CommandOption OPTIONS[] = {
    {"--open-home", {}, [](Value) { o.open_home = true; }, "create and open the home directory, then end"},
    {"--fugly", {}, [](Value) { o.fugly = true; }, "flat shading and the cheap drawing paths"},
    {"--nosound", {}, [](Value) { o.nosound = true; }, "no audio output"},
    {"--novertexarrays", {}, [](Value) { o.novertexarrays = true; }, "draw models and ground without vertex arrays"},
    {"--learn", {}, [](Value) { o.learn = true; }, "robots update their racing lines"},
    {"--nolearn", {}, [](Value) { o.learn = false; }, "robots keep their racing lines as they are"},
    {"--nommx",
     {},
     [](Value) {
       // The flag is set whatever the processor, but the log line appears only when MMX is
       // actually present to be ignored.
       o.nommx = true;
       if (cpu_has_mmx()) vant_log("Ignoring MMX\n");
     },
     "no MMX code paths"},
    {"--debug", {}, [](Value) { debug_level = 1; }, "extra log lines"},
    {"--super-debug", {}, [](Value) { debug_level = 2; }, "even more log lines"},
    {"--practice", {}, [](Value) { o.practice = true; }, "every robot rides the \"tester\" personality"},
    {"--warp", {}, [](Value) { o.warp = true; }, "100 steps a frame; the lineup rotates and the race restarts"},
    {"--texture-detail",
     {INT},
     [](Value v) { render_params.texture_detail = v->integer; },
     "texture detail level, 0..4", OPTION_CLAMP, nullptr, nullptr, 0, 4},
    {"--ground-texture-detail",
     {INT},
     [](Value v) { render_params.ground_texture_detail = v->integer; },
     "ground texture detail level, 0..4", OPTION_CLAMP, nullptr, nullptr, 0, 4},
    {"--roostfrequency",
     {INT},
     [](Value v) { render_params.roost_frequency = v->integer; },
     "roost particle frequency, 0..1000", OPTION_CLAMP, nullptr, nullptr, 0, 1000},
    {"--erode",
     {REAL},
     [](Value v) { o.erode_rate = static_cast<int>(std::floor(v->real * 1024)); },
     "ground erosion rate, 0..100", OPTION_CLAMP, nullptr, nullptr, 0, 100},
    {"--detail", {REAL}, [](Value v) { render_params.terrain_detail_scale = v->real; }, "terrain detail scale"},
    {"--max-detail-distance",
     {REAL},
     [](Value v) {
       // The fade ends 5 ft past full detail, so 100 gives a fade end of 105.
       o.max_detail_distance = v->real;
       o.detail_fade_end = v->real + 5;
       // Marks that a distance was given, so a given value of 0 can be told apart from the reset
       // default.
       o.max_detail_set = true;
     },
     "distance of the ground's full detail, ft"},
    {"--lod-scale",
     {REAL},
     [](Value v) { render_params.lod_scale = v->real; },
     "model level-of-detail scale", OPTION_CLAMP, nullptr, nullptr, 1e-6, 1e6},
    {"--lod-bias", {REAL}, [](Value v) { render_params.lod_bias = v->real; }, "model level-of-detail bias"},
    {"--lock-fps",
     {REAL},
     [](Value v) { o.lock_fps = v->real; },
     "offline, frames per second (1 to 1000), each advancing exactly one frame time",
     OPTION_RANGE, nullptr, nullptr, LOCK_FPS_MIN, LOCK_FPS_MAX},
    {"--fake-lag",
     {REAL},
     [](Value v) { o.fake_lag = v->real / 1000; },
     "added network delay, ms (up to 1000)", OPTION_CLAMP, nullptr, nullptr, 0, 1000},
    {"--fake-loss",
     {INT},
     [](Value v) { o.fake_loss = v->integer; },
     "percent of received datagrams dropped", OPTION_CLAMP, nullptr, nullptr, 0, 100},
    {"--record-audio",
     {TEXT},
     [](Value v) { copy_text(o.record_audio, v->text); },
     "write the mixed audio to this file instead of a sound device", 0, nullptr, "FILE"},
    {"--record-video", {}, [](Value) { o.record_video = true; }, "write every drawn frame to standard output as PPM"},
    {"--rotate-lineup",
     {INT},
     [](Value v) { o.rotate_lineup = v->integer; },
     "slots the gate choices move by after each new race"},
    {"--editor", {}, [](Value) { o.editor = true; }, "the track editor view"},
    {"--hidden-pause", {}, [](Value) { o.hidden_pause = true; }, "do not draw \"Paused\""},
    {"--hidden-hud", {}, [](Value) { o.hidden_hud = true; }, "do not draw the HUD and overlays"},
    {"--bikes",
     {TEXT},
     [](Value) { fputs("--bikes doesn't do anything anymore\n", stderr); },
     "does nothing any more",
     OPTION_VALUE_OPTIONAL},
    {"--width", {INT}, [](Value v) { settings.xres = v->integer; }, "window width", OPTION_RANGE, nullptr, nullptr, 1,
     WINDOW_SIDE_MAX},
    {"--height", {INT}, [](Value v) { settings.yres = v->integer; }, "window height", OPTION_RANGE, nullptr, nullptr, 1,
     WINDOW_SIDE_MAX},
    {"--depth", {INT}, [](Value v) { o.depth = v->integer; }, "colour bits of the window"},
    {"--zdepth", {INT}, [](Value v) { o.zdepth = v->integer; }, "depth-buffer bits"},
    {"--draw-fps", {INT}, [](Value v) { settings.draw_fps = v->integer; }, "show the frame rate"},
    {"--draw-time", {INT}, [](Value v) { settings.draw_time = v->integer; }, "show the time"},
    {"--draw-ping", {INT}, [](Value v) { settings.draw_ping = v->integer; }, "show the network round trip"},
    {"--draw-speed", {INT}, [](Value v) { settings.draw_speed = v->integer; }, "show the speed"},
    {"--draw-render-stats", {INT}, [](Value v) { o.draw_render_stats = v->integer; }, "show drawing statistics"},
    {"--accurate-skip",
     {},
     [](Value) { o.accurate_skip = true; },
     "skipping forward simulates every step instead of seeking"},
    {"--track", {TEXT}, [](Value v) { copy_text(o.track, v->text); }, "start on this track", 0, nullptr, "NAME"},
    {"--connect",
     {TEXT},
     [](Value v) {
       const char* server = v->text;
       // "skorvan:host:27" becomes "host:27". 8 is the length of the prefix.
       if (strncmp(server, "skorvan:", 8) == 0) server += 8;
       copy_text(o.connect, server);
       // Set even when nothing remains after the prefix, so the option counts as given with empty
       // text.
       o.connect_given = true;
     },
     "connect to this server at start", 0, nullptr, "HOST[:PORT]"},
    {"--password", {TEXT}, [](Value v) { copy_text(o.password, v->text); }, "the server's password", 0, nullptr, "PASSWORD"},
    {"--chase-center",
     {POINT},
     [](Value v) {
       // Copies the three coordinates given as x,y,z.
       for (int i = 0; i < 3; i++) o.chase_center[i] = v->point[i];
     },
     "point x,y,z on the bike the chase camera looks at, ft"},
    {"--glfinish", {}, [](Value) { o.glfinish = true; }, "wait for the drawing to finish every frame"},
    {"--print-orientation",
     {},
     [](Value) { o.print_orientation = true; },
     "print the rider camera's place and axes every frame"},
};

// A file named on the line: the demo to play at start, at most one.
bool demo_file(const char* argument) {
  // A non-empty demo_file means an operand was already taken. This relies on start_options_reset
  // having emptied it.
  if (o.demo_file[0]) {
    fputs("Too many files!\n", stderr);
    return false;
  }
  copy_text(o.demo_file, argument);
  return true;
}

// The short usage first, so the game's own message stays the last line.
void report(OptionProblem problem, const char* argument, const CommandOption* option, OptionKind kind,
            const char* value);

// Builds the descriptor afresh on each call. joined_values permits "--width=800" as well as
// "--width 800". Operands go to demo_file and problems go to report.
CommandLine game_line() {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan";
  line.synopsis = "[OPTIONS] [DEMO]";
  line.about =
      "Motocross racing. DEMO is a recorded race to play at start. Options override the settings for\n"
      "this run only; a value may follow its option as the next argument or after \"=\".\n"
      "Writes its settings, results, racing lines, demos and lastlog.txt (the previous run's log is\n"
      "kept as lastlog-prev.txt) in $XDG_DATA_HOME/Skorvan/ (else ~/.local/share/Skorvan/).";
  line.joined_values = true;
  line.operand = demo_file;
  line.report = report;
  return line;
}

void report(OptionProblem problem, const char* argument, const CommandOption* option, OptionKind kind,
            const char* value) {
  // The usage comes first, then the reader's detail for a bad value, then one closing line. Every
  // problem except UNKNOWN dereferences option, so the reader must pass a non-null option for
  // those problems.
  command_line_usage(game_line());
  if (problem == OptionProblem::BAD_VALUE) command_line_bad_value(game_line(), *option, kind, value);
  if (problem == OptionProblem::UNKNOWN) fprintf(stderr, "bad option '%s'\n", argument);
  else fprintf(stderr, "Bad arg for %s\n", option->name);
}

}  // namespace

void start_options_reset() {
  // StartOptions{} zeroes every field and empties every text. The lines below set the only
  // non-zero defaults. Call this before command_line_parse, since demo_file treats a non-empty
  // name as a second operand.
  o = StartOptions{};
  o.learn = true;
  o.depth = 16;
  o.zdepth = 16;
  o.chase_center[0] = 0;
  o.chase_center[1] = 2.52;
  // The chase camera looks at (0, 2.52, 0.52) ft on the bike unless --chase-center replaces it.
  o.chase_center[2] = 0.52;
}

// argc - 1 and argv + 1 skip the program name, so a bare "skorvan" hands the reader zero
// arguments.
int command_line_info(int argc, const char* const* argv) { return command_line_info(game_line(), argc - 1, argv + 1); }

// Same offset as command_line_info. The reader's result is returned unchanged.
bool command_line_parse(int argc, const char* const* argv) { return command_line_read(game_line(), argc - 1, argv + 1); }

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
  // A GCC/Clang builtin that checks the running processor; the #else branch reports false on other
  // architectures.
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}
