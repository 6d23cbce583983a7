// The modes of skorvan-bench: each builds its own fixture, measures, and prints figures.
#pragma once

// A mode's number argument read as a whole and within [low, high]; false, with a message naming
// the mode and the argument, when it is not.
bool bench_argument(const char* mode, const char* what, const char* text, double low, double high, double* out);
bool bench_argument(const char* mode, const char* what, const char* text, int low, int high, int* out);
// False, with a message naming the first argument past `most`, when there are more than that.
bool bench_argument_count(const char* mode, int argc, char** argv, int most);

// Index over 10,000 small loose files and a few archives; optional argument: scratch folder.
int bench_vfs_index(int argc, char** argv);
// Ground sampling and a full shading refresh on a track; optional argument: the track's
// directory name in the game data (default the default track).
int bench_terrain(int argc, char** argv);
// With "--draw" first: the ground drawn in a 1280 x 720 window under a camera flying round the
// course, one line per painting method (frames per second, ground triangles, tiles painted per
// second, one whole error pass), then how far the methods' pictures of one view differ; with
// "--shots" those pictures are saved as terrain-method<N>.png in the home directory. Only in
// builds with the window layer.
int bench_terrain_draw(int argc, char** argv);
// N = 1, 10, 40 and 160 bikes resting on flat ground: microseconds per bike-step with
// contacts and post-step, against bare world steps of the same bodies and joints.
int bench_resting(int argc, char** argv);
// Full-throttle runs from rest per engine class (0-30, 0-60 mph, top speed), part-throttle
// starts, and braking from 40 mph on a flat field.
int bench_ride(int argc, char** argv);
// Ground erosion: 20 scripted laps over one line (ruts, heaps, base heights, restore) and the
// per-step cost with 40 bikes; optional argument: the erosion rate (default 10).
int bench_erode(int argc, char** argv);
// A bike ridden with random controls over rolling ground with steps: NaN, bodies under the
// ground, runaway speeds, crashes and recoveries. Optional arguments: minutes (10), seed (1).
int bench_random_ride(int argc, char** argv);
// Races of N = 1, 10, 40 and 160 robots (or the counts given) from the start gate of the
// default track: steps per second, real-time factor, stage shares, and the cost per bike against
// bare world steps of the same bodies, joints and contacts. Options: --seconds S, --profile FILE
// (stage times per simulated second), --record (each race recorded as a demo). The build keeps
// its symbols, so `perf record -g skorvan-bench race 40` profiles it.
int bench_race(int argc, char** argv);
// Engine sounds of N = 1, 10 and 40 bikes (or the counts given) synthesised and mixed through the
// readback output once per 1/64 s: CPU microseconds per mixed second, in all and per bike.
int bench_sound(int argc, char** argv);
// The game playing a recorded race of 20 robots on the default track at 1280 x 720 on a virtual
// X server it starts, one game process per graphics preset: one line per view (chase at the gate,
// rider, chase and TV mid-lap) with frames per second, median and 95th percentile frame times
// and the game's render statistics averaged per frame. Only in builds with the window layer.
int bench_render(int argc, char** argv);
