// skorvan-teach: rides a track's first laps so its robots have racing lines. A rider of our
// own rides the player's slot through its controls only, along the course (the generator's
// description where there is one, else the line through the checkpoints), varying its line
// (experts keep close to the racing line round the bends) and pace from lap to lap; the game's
// own line recording keeps what it rides, exactly as for a human, and the three lines files are
// written at the end. Before it rides laps it finds the stretches of rough ground (jumps,
// rollers, whoops) from the terrain's heights along the course and rides each of them at a range
// of speeds, so its laps take each at a speed it has seen land on the landing's down slope (or
// roll through cleanly).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <ode/ode.h>

#include "common/command_options.h"
#include "common/console.h"
#include "core/game.h"
#include "core/session.h"
#include "common/tick.h"
#include "core/track_load.h"
#include "files/vfs.h"
#include "physics/bike.h"
#include "physics/lean.h"
#include "physics/world.h"
#include "race/race.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "tools/data/course.h"
#include "tools/data/track_design.h"
#include "tools/sim/headless.h"
#include "tools/teach/racing_line.h"
#include "track/terrain.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double POINT_SECONDS = 0.25;  // the recording's spacing, which the rider's path keeps
constexpr double GRAVITY = 32;
constexpr double FRAME_HEIGHT = 2.5;   // ft of the frame above the ground
constexpr double EDGE_MARGIN = 5;      // ft kept from the track's edge
constexpr double CURVE_SPAN = 10;      // ft either side over which a ridden way's bend is measured
// ft: the most the ground under the racing line may stand off the centre's, and the steps the
// room it leaves is sought in
constexpr double ROOM_RISE = 1, ROOM_STEP = 0.5;
// What the robots' bikes can do, measured with `skorvan-bench ride` on a flat field: both brakes
// with antilock stop a 450 from 40 mph in 74.9 ft (23 ft/s²); planned at three quarters of that,
// for the speed controller's proportional band and downhill braking. The slowest robot models
// (125sx, crf250(2018)) reach 60 mph in 5.3-5.4 s at full throttle (16 ft/s² on average) and
// 76-78 mph within 20 s.
constexpr double BRAKING = 17;        // ft/s²
constexpr double ACCELERATION = 15;   // ft/s²
constexpr double BEND_BRAKING = 0.1;  // the least of the braking (squared share) kept at a bend's grip
constexpr double TOP_SPEED = 105;     // ft/s
// ft/s at pace 1 from the gate into the loop, which the whole field rides side by side: at the
// bikes' top speed the gate's robots ran into each other where the start funnels into the loop
// and fell within 3 s of the launch.
constexpr double START_SPEED = 50;
constexpr int32_t LAUNCH_TICKS = 256;  // straight ahead off the gate
constexpr double GATE_MERGE = 250;     // ft from the gate to the rider's own line
constexpr int RIDES_PER_LAP = 8;       // rides from the gate allowed per lap asked for
// Rough ground: where the ground stands more than ROUGH_HEIGHT ft off the land's smooth run
// (its heights averaged over LAND_SPAN ft either side); stretches less than ROUGH_JOIN ft apart
// are one, and shorter than ROUGH_MIN ft are no stretch.
constexpr double ROUGH_HEIGHT = 0.4, LAND_SPAN = 40, ROUGH_JOIN = 20, ROUGH_MIN = 6;
constexpr double LAND_OFF = 0.2;  // ft off the land's line a stretch's ends start
constexpr double STRETCH_APPROACH = 30;  // ft before a rough stretch ridden at its speed
// A trial rides a stretch from RUN_UP ft before it to RUN_OUT ft after it, at speeds from
// TRIAL_SPEED_MIN to TRIAL_SPEED_MAX ft/s.
constexpr double RUN_UP = 60, RUN_OUT = 50;
constexpr double TRIAL_SPEED_MIN = 15, TRIAL_SPEED_MAX = 75, TRIAL_SPEED_STEP = 2.5;
constexpr double FLIGHT_SECONDS = 0.25;  // s with both wheels off: shorter is a hop
constexpr double BIG_FLIGHT = 0.5;       // s: a longer flight must land on a down slope or a top
constexpr double DOWN_SLOPE = -0.05;     // rise per ft of a landing's down slope
constexpr double UP_FACE = 0.05;         // rise per ft of a face a flight may not land on
constexpr double DROP = 1;               // ft below the take-off's ground a flat landing is in a hole
// How a trial ride went: clean without a long flight, clean with one, or what went wrong.
// A long flight lands on a down slope (TRIAL_FLEW) or flat on a top (TRIAL_TOPPED: a table, a
// step-up).
constexpr char TRIAL_CLEAN = '+', TRIAL_FLEW = '^', TRIAL_TOPPED = '=', TRIAL_FELL = 'f', TRIAL_TOUCHED = 't',
               TRIAL_CASED = 'c', TRIAL_FLAT = 'd', TRIAL_SLOW = 's';
constexpr double TOUCH_REACH = 60;  // ft from a rough stretch within which a touch-down is its doing
constexpr int TOUCHES_TO_ROLL = 2;
constexpr size_t EXPERT_RUN = 2, AMATEUR_RUN = 3;  // speeds in a row landing well that make a jump
// A stretch with more crests is rhythm or whoops, ridden at a rolling speed: the teacher's bike
// skimmed the whoops at a few speeds near the top where the robots' bikes fell.
constexpr int JUMP_CRESTS = 3;
// After its laps the rider also starts from these other gate places and rides the first
// START_ROWS segments, so a robot finds a line beginning near its own place on the gate instead
// of crossing the gate to the one place the laps started from.
constexpr int GATE_PLACES[] = {5, 10, 15, 20, 25, 30, 35, 39};
constexpr int32_t START_ROWS = 4;

// A stretch of rough ground along a part of the centre line (a jump, rollers, whoops), with the
// speeds at which a ride through it stayed clean and the speed each skill takes it at.
struct Stretch {
  int64_t first, last;      // sample indices; on the loop they may run past its end and wrap
  // The stretch with the flat either side that the land's average takes in: a trial's run-up and
  // run-out are counted from these, so it rides onto the jump from settled, level ground.
  int64_t run_first, run_last;
  // per trial speed (TRIAL_SPEED_MIN + k TRIAL_SPEED_STEP): how the ride went (TRIAL_CLEAN ...)
  std::string outcome;
  double speed[LINE_PLAN_TYPES];
  int crests = 0;  // humps standing above the land: a jump has a few, rhythm and whoops many
  int touches[LINE_PLAN_TYPES] = {};  // laps of each skill that touched down on or near it
};

// One part of the centre line with its rough stretches; the loop's last sample leads to its first.
struct CoursePart {
  std::vector<Centre> centre;
  std::vector<Stretch> rough;
  std::vector<double> racing;  // per sample: the racing line's offset (ft, left of the centre)
  bool closed = false;
};

// The centre line: the start stretch, then the loop that repeats.
struct CentreLine {
  CoursePart start, loop;
  double step;  // ft between samples
};

struct TeachOptions {
  const char* track = "rabbithill";
  int laps = 6;
  const char* out = nullptr;
  const char* check = nullptr;  // folder of lines files the rides must reproduce exactly
  unsigned seed = 1;
  bool verbose = false;
  bool trace = false;
  bool survey_only = false;
};

TeachOptions options;

// Pace range of the laps recorded for each skill (novice, amateur, expert): the share of the
// speed the bends' grip allows.
constexpr double PACE_MIN[LINE_PLAN_TYPES] = {0.56, 0.68, 0.8};
constexpr double PACE_MAX[LINE_PLAN_TYPES] = {0.66, 0.78, 0.9};
// How much of each lap's way follows the racing line: faster riders straighten the bends more.
constexpr double RACING_MIN[LINE_PLAN_TYPES] = {0.0, 0.0, 0.5};
constexpr double RACING_MAX[LINE_PLAN_TYPES] = {0.0, 0.0, 1.0};

using enum OptionKind;
using Value = const OptionValue*;

const CommandOption OPTIONS[] = {
    {"--track", {TEXT}, [](Value v) { options.track = v->text; }, "track to teach", 0, nullptr, "NAME"},
    {"--laps", {INT}, [](Value v) { options.laps = v->integer; }, "laps to record per skill"},
    {"--seed", {INT}, [](Value v) { options.seed = unsigned(v->integer); }, "seed of the laps' styles"},
    {"--out", {TEXT}, [](Value v) { options.out = v->text; }, "write the three lines files into this folder", 0, nullptr, "DIR"},
    {"--check",
     {TEXT},
     [](Value v) { options.check = v->text; },
     "compare the lines files in this folder with what the rides write; writes nothing", 0, nullptr, "DIR"},
    {"--debug", {}, [](Value) { debug_level = 1; }, "extra log lines"},
    {"--trace", {}, [](Value) { options.trace = true; }, "print the rider's state every 0.25 s"},
    {"--verbose", {}, [](Value) { options.verbose = true; }, "print every lap and touch-down"},
    {"--survey", {}, [](Value) { options.survey_only = options.verbose = true; },
     "only ride the rough stretches at each trial speed and print how each ride went"},
};

// The command line read into the options: -1 to go on, else the exit code.
int parse(int argc, char** argv) {
  CommandLine line;
  line.options = OPTIONS;
  line.program = "skorvan-teach";
  line.synopsis = "[OPTIONS]";
  line.about =
      "Rides a track's first laps for each skill so its robots have racing lines, and prints the\n"
      "lines found. It rides in a temporary home of its own and leaves the user's home as it is,\n"
      "on the track as that home has it (what the editor saved there) or else as it came with the\n"
      "game; the lines files (lines_novice, lines_amateur, lines_expert) are written only into --out DIR.";
  const int info = command_line_run(line, argc, argv);
  if (info >= 0) return info;
  if (options.laps < 1) {
    fprintf(stderr, "skorvan-teach: --laps must be at least 1\n");
    command_line_usage(line);
    return 1;
  }
  return -1;
}

Centre centre_of(const CourseSample& q) { return {q.x, q.z, q.dx, q.dz, q.curvature, q.width}; }

// The generator's own description of a track it made.
CentreLine course_centre_line(const TrackDesign& design) {
  Course course;
  course_build(&course, design.course);
  CentreLine line;
  line.step = COURSE_SAMPLE_STEP;
  for (const CourseSample& q : course.start) line.start.centre.push_back(centre_of(q));
  const size_t n = course.loop.size();
  for (size_t k = 0; k < n; ++k)
    line.loop.centre.push_back(centre_of(course.loop[(size_t(course.merge_index) + k) % n]));
  line.loop.closed = true;
  return line;
}

// Any other track: straight lines through the checkpoints in lap order, from the gate.
CentreLine checkpoint_centre_line(double gate_x, double gate_z) {
  CentreLine line;
  line.step = 1;
  auto walk = [&](std::vector<Centre>& out, double x0, double z0, const int32_t* list, int count, bool closed) {
    std::vector<std::pair<double, double>> corners;
    if (!closed) corners.push_back({x0, z0});
    for (int i = 0; i < count; ++i) {
      const Checkpoint& c = timing.checkpoints[list[i] % LAP_ENTRY_UNCOUNTED];
      corners.push_back({c.px, c.pz});
    }
    if (closed && !corners.empty()) corners.push_back(corners.front());
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
      const double dx = corners[i + 1].first - corners[i].first, dz = corners[i + 1].second - corners[i].second;
      const double len = std::hypot(dx, dz);
      for (double s = 0; s < len; s += line.step) {
        const Checkpoint& c = timing.checkpoints[list[std::min<int>(int(i), count - 1)] % LAP_ENTRY_UNCOUNTED];
        out.push_back({corners[i].first + dx * s / len, corners[i].second + dz * s / len, dx / len, dz / len, 0,
                       2 * c.radius});
      }
    }
  };
  walk(line.start.centre, gate_x, gate_z, timing.lap_list, timing.first_count, false);
  walk(line.loop.centre, 0, 0, timing.lap_list + timing.first_count, timing.normal_count, true);
  line.loop.closed = true;
  // Curvature from the turn of the direction over a few samples, smoothed by the spacing.
  for (CoursePart* part : {&line.start, &line.loop}) {
    std::vector<Centre>& c = part->centre;
    const int span = 10;
    for (size_t i = 0; i < c.size(); ++i) {
      const Centre& a = c[i >= span ? i - span : 0];
      const Centre& b = c[std::min(i + span, c.size() - 1)];
      const double turn = std::atan2(a.dx * b.dz - a.dz * b.dx, a.dx * b.dx + a.dz * b.dz);
      c[i].curvature = -turn / (2 * span * line.step);
    }
  }
  return line;
}

// One lap's way along the centre line: a lateral offset that wanders across the track and a
// pace: the share of the bends' grip the lap rides at.
struct LapStyle {
  double pace;
  double offset_bias, offset_amplitude, wavelength, phase;
  double racing;  // share of the offset taken from the racing line; the rest wanders
};

LapStyle lap_style(std::mt19937& random, int skill) {
  std::uniform_real_distribution<double> u(0, 1);
  LapStyle style;
  style.pace = PACE_MIN[skill] + (PACE_MAX[skill] - PACE_MIN[skill]) * u(random);
  style.offset_bias = (u(random) - 0.5) * 0.6;
  style.offset_amplitude = u(random) * 0.5;
  style.wavelength = 300 + 600 * u(random);
  style.phase = 2 * PI * u(random);
  style.racing = RACING_MIN[skill] + (RACING_MAX[skill] - RACING_MIN[skill]) * u(random);
  return style;
}

// Sample i of a part, wrapping on the loop and held at the ends of the start stretch.
const Centre& centre_at(const CoursePart& part, int64_t i) {
  return part.centre[course_index(i, part.centre.size(), part.closed)];
}

// Calls f with the index of every sample from first to last of a part: wrapped on the loop, and
// only those that exist on the start stretch.
template <typename F>
void for_samples(const CoursePart& part, int64_t first, int64_t last, F f) {
  const size_t n = part.centre.size();
  for (int64_t i = first; i <= last; ++i)
    if (part.closed || (i >= 0 && i < int64_t(n))) f(course_index(i, n, part.closed));
}

double ground_at(const Centre& c) { return terrain_height_at(&track_terrain, float(c.x), float(c.z)); }

// How much faster than on flat ground without grip a bend may be ridden where it lies: with the
// tile's grip mu at rest and the ground's cross slope b rising towards the outside, the square of
// the speed on radius r is g r (mu + b) / (1 - mu b).
double bend_grip(const Centre& c) {
  constexpr double ACROSS = 6;  // ft either side of the centre the cross slope is measured over
  // The grip a sliding tyre keeps: the lowest coefficient of the tile's friction curve.
  double mu = 1;
  const int tile = terrain_tile_at(&track_terrain, float(c.x), float(c.z));
  if (tile >= 0 && tile < track_terrain.tile_count) {
    const FrictionPoint* curve = track_terrain.tiles[tile].friction;
    mu = curve[0].coefficient;
    for (int k = 1; k < TILE_CURVE_POINTS && curve[k].speed > 0; ++k) mu = std::min(mu, double(curve[k].coefficient));
  }
  const double side = c.curvature >= 0 ? 1 : -1;  // +1 when the inside is on the left
  const double lx = c.dz * side, lz = -c.dx * side;  // towards the inside
  const double inside = terrain_height_at(&track_terrain, float(c.x + lx * ACROSS), float(c.z + lz * ACROSS));
  const double outside = terrain_height_at(&track_terrain, float(c.x - lx * ACROSS), float(c.z - lz * ACROSS));
  const double b = (outside - inside) / (2 * ACROSS);
  constexpr double MOST = 4;  // a wall of a berm holds no more than this
  const double below = 1 - mu * b;
  return below <= (mu + b) / MOST ? MOST : std::clamp((mu + b) / below, 0.1, MOST);
}

// True for a trial ride that went well, flying or not.
bool clean(char outcome) { return outcome == TRIAL_CLEAN || outcome == TRIAL_FLEW || outcome == TRIAL_TOPPED; }

// True when the trial speeds either side of `speed` both rode the stretch cleanly.
bool clean_at(const Stretch& r, double speed) {
  const double k = (speed - TRIAL_SPEED_MIN) / TRIAL_SPEED_STEP;
  if (k < 0 || k > double(r.outcome.size() - 1)) return false;
  return clean(r.outcome[size_t(std::floor(k))]) && clean(r.outcome[size_t(std::ceil(k))]);
}

// The fastest trial speed at most `speed` that rode the stretch cleanly; else the slowest clean
// one, else the slowest tried.
double clean_below(const Stretch& r, double speed) {
  double slowest = TRIAL_SPEED_MIN;
  for (size_t k = r.outcome.size(); k-- > 0;) {
    const double v = TRIAL_SPEED_MIN + double(k) * TRIAL_SPEED_STEP;
    if (!clean(r.outcome[k])) continue;
    if (v <= speed) return v;
    slowest = v;
  }
  return slowest;
}

// Points of one part of the centre line, 0.25 s apart at the planned speed: the lap's share of
// the speed the bend's grip allows, the speed each rough stretch was ridden cleanly at, then
// limited by braking and acceleration. A stretch the approach cannot reach at its speed (or must
// brake through) is planned at the fastest clean speed the approach does reach.
void plan_points(const CoursePart& part, double step, const LapStyle& style, int skill, double entry_speed,
                 const double* from_offset, std::vector<LinePoint>& out) {
  const std::vector<Centre>& centre = part.centre;
  const size_t n = centre.size();
  if (n == 0) return;
  std::vector<double> offset(n);
  for (size_t i = 0; i < n; ++i) {
    const double s = step * double(i);
    const Centre& c = centre[i];
    const double half = std::max(c.width * 0.5 - EDGE_MARGIN, 0.0);
    const double wander = style.offset_bias + style.offset_amplitude * std::sin(2 * PI * s / style.wavelength + style.phase);
    offset[i] = std::clamp(wander, -1.0, 1.0) * half * (1 - style.racing) + part.racing[i] * style.racing;
    // From the gate the rider drifts over to its line within the first stretch.
    if (from_offset) offset[i] += (*from_offset - offset[i]) * std::max(0.0, 1 - s / GATE_MERGE);
  }
  // Where this lap rides: left of the direction of travel (dx, dz) is (dz, -dx).
  std::vector<Centre> way(n);
  for (size_t i = 0; i < n; ++i) {
    const Centre& c = centre[i];
    way[i] = {c.x + c.dz * offset[i], c.z - c.dx * offset[i], c.dx, c.dz, 0, c.width};
  }
  // The bends as this lap rides them, the grip where it rides them (a berm's banking is where
  // the berm is) and the crests it rides over.
  std::vector<double> grip(n), cap(n), ground(n);
  for (size_t i = 0; i < n; ++i) ground[i] = ground_at(way[i]);
  // A rough stretch's speed is its trials' (which flew its crests), from its approach on.
  std::vector<bool> tried(n, false);
  for (const Stretch& r : part.rough)
    for_samples(part, r.first - int64_t(STRETCH_APPROACH / step), r.last, [&](size_t i) { tried[i] = true; });
  const int64_t span = std::max<int64_t>(1, int64_t(CURVE_SPAN / step));
  const double span_ft = double(span) * step;
  for (size_t i = 0; i < n; ++i) {
    const size_t before = course_index(int64_t(i) - span, n, part.closed), after = course_index(int64_t(i) + span, n, part.closed);
    way[i].curvature = signed_curvature(way[before], way[i], way[after]);
    grip[i] = bend_grip(way[i]);
    // Over a crest (the ground's fall either side, per ft squared) the wheels press down less,
    // and with them the grip a bend has: over a berm's shoulder at the bend's speed the bike
    // ran wide and took off leaning. Where a bend's grip and a crest meet, v² (|curvature| /
    // grip + crest) = g; on a crest alone the wheels leave the ground at that speed.
    const double crest = tried[i] ? 0 : std::max(0.0, (2 * ground[i] - ground[before] - ground[after]) / (span_ft * span_ft));
    const double demand = std::fabs(way[i].curvature) / grip[i] + crest;
    double v = from_offset ? START_SPEED : TOP_SPEED;
    if (demand > 1e-9) v = std::min(v, std::sqrt(GRAVITY / demand));
    cap[i] = v * style.pace;
  }
  std::vector<double> ride(part.rough.size());
  for (size_t r = 0; r < ride.size(); ++r) ride[r] = part.rough[r].speed[skill];
  std::vector<double> speed(n);
  const int64_t approach = int64_t(STRETCH_APPROACH / step);
  for (int round = 0; round < 8; ++round) {
    speed = cap;
    for (size_t r = 0; r < ride.size(); ++r)
      for_samples(part, part.rough[r].first - approach, part.rough[r].last,
                  [&](size_t i) { speed[i] = std::min(speed[i], ride[r]); });
    // Braking: on the loop the end leads back to its start, so twice round. In a bend the tyres'
    // grip is shared with the turn, so less of it brakes: a lap planned to brake hard at a berm's
    // exit for the rhythm section after it had the robots braking while they leaned, and the
    // first lap's pack fell there.
    const size_t rounds = part.closed ? 2 * n : n - 1;
    for (size_t k = 0; k < rounds; ++k) {
      const size_t i = (2 * n - 2 - k) % n, next = (i + 1) % n;
      const double turning = speed[next] * speed[next] * std::fabs(way[i].curvature) / (grip[i] * GRAVITY);
      const double share = std::sqrt(std::max(BEND_BRAKING, 1 - turning * turning));
      speed[i] = std::min(speed[i], std::sqrt(speed[next] * speed[next] + 2 * BRAKING * share * step));
    }
    speed[0] = std::min(speed[0], std::max(entry_speed, 15.0));
    for (size_t i = 1; i < n; ++i)
      speed[i] = std::min(speed[i], std::sqrt(speed[i - 1] * speed[i - 1] + 2 * ACCELERATION * step));
    bool lowered = false;
    for (size_t r = 0; r < ride.size(); ++r) {
      const Stretch& rough = part.rough[r];
      if (!part.closed && rough.first < 0) continue;
      const double entry = speed[course_index(rough.first, n, part.closed)];
      if (entry >= ride[r] - 0.5 || clean_at(rough, entry)) continue;
      ride[r] = clean_below(rough, entry);
      lowered = true;
    }
    if (!lowered) break;
  }
  double s = 0;
  const double length = step * double(n - 1);
  while (s <= length) {
    const size_t i = std::min(size_t(s / step), n - 1);
    const double x = way[i].x, z = way[i].z;
    const double y = terrain_height_at(&track_terrain, float(x), float(z)) + FRAME_HEIGHT;
    out.push_back({float(x), float(y), float(z), float(speed[i]), 0});
    s += std::max(speed[i], 5.0) * POINT_SECONDS;
  }
}

// Heading (yaw about +y) of a bike facing along (dx, dz): the model faces -z.
float yaw_of(double dx, double dz) { return float(std::atan2(-dx, -dz)); }

// Puts the player's bike down at sample `from` of a part, rolling along the centre line at v.
void put_rolling(Bike* bike, const Centre& c, double v) {
  bike_put_down(bike, &track_terrain, float(c.x), float(c.z), yaw_of(c.dx, c.dz));
  for (dBodyID body : bike->bodies) dBodySetLinearVel(body, v * c.dx, 0, v * c.dz);
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  for (const WheelState* wheel : {&bike->front, &bike->rear}) {
    // Rolling without slip: spin about the axle (the frame's right) at v over the rolling radius.
    const double w = -v / (wheel->ring_radius + wheel->tread_radius);
    dBodySetAngularVel(wheel->body, w * r[0], w * r[4], w * r[8]);
  }
}

// Rides a rough stretch along the centre line at planned speed v, from RUN_UP ft before it to
// RUN_OUT ft after it (with the flat beside it, run_first to run_last): clean when no body part
// touches the ground, the rider does not fall, and every flight lands where the ground does not
// rise (no casing a landing's face) and every long flight lands on a down slope or on a top no
// lower than it took off from (a table, a step-up).
// Returns TRIAL_CLEAN, TRIAL_FLEW or TRIAL_TOPPED (long flights among them), what ended the ride,
// or else the worst landing of a ride that went on to its end.
char ride_trial(const CoursePart& part, double step, const Stretch& rough, double v) {
  Bike* bike = game.slot_bike[0];
  AutoPilot& pilot = autopilots[0];
  autopilot_reset(pilot);
  const int64_t from = rough.run_first - int64_t(RUN_UP / step), to = rough.run_last + int64_t(RUN_OUT / step);
  const int64_t path_end = to + int64_t(std::max(60.0, v * 2) / step);
  for (double s = 0; from + int64_t(s / step) <= path_end; s += v * POINT_SECONDS) {
    const Centre& c = centre_at(part, from + int64_t(s / step));
    pilot.path.push_back({float(c.x), float(ground_at(c) + FRAME_HEIGHT), float(c.z), float(v), 0});
  }
  put_rolling(bike, centre_at(part, from), v);
  pilot.path_target = 1;
  pilot.last_progress_tick = sim_tick;
  const int crashes = bike->crash_count;
  const Centre& end = centre_at(part, to);
  const int32_t limit = sim_tick + int32_t((double(to - from) * step / v + 4) / SIM_STEP);
  double air = 0;
  double takeoff = 0;  // ft: the ground under the frame where the present flight began
  char landing = TRIAL_CLEAN;  // the worst landing so far
  while (sim_tick < limit) {
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    if ((p[0] - end.x) * end.dx + (p[2] - end.z) * end.dz > 0) return landing;
    autopilot_drive(bike, pilot, false, session_autopilot_context());
    if (options.trace && sim_tick % 8 == 0) {
      const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
      fprintf(stderr, "trial %.1f: x %.1f y %.1f z %.1f ground %.1f v %.1f pitch %.2f fd %.2f rd %.2f thr %.2f rb %.2f lean %.2f\n",
              v, p[0], p[1], p[2], terrain_height_at(&track_terrain, float(p[0]), float(p[2])), bike_frame_speed(bike),
              std::asin(std::clamp(double(-r[6]), -1.0, 1.0)), bike->front.depth, bike->rear.depth,
              bike->controls.throttle, bike->controls.rear_brake, bike->controls.lean);
    }
    session_step();
    if (bike->crash_count > crashes) return TRIAL_FELL;
    if (bike->touched_down) return TRIAL_TOUCHED;
    if (bike->front.depth <= 0 && bike->rear.depth <= 0) {
      if (air == 0) takeoff = terrain_height_at(&track_terrain, float(p[0]), float(p[2]));
      air += SIM_STEP;
      continue;
    }
    if (air >= FLIGHT_SECONDS) {
      // The ground's slope along the way the bike flies, where it lands.
      const dReal* q = dBodyGetPosition(bike->bodies[BODY_FRAME]);
      const dReal* u = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
      const double h = std::max(std::hypot(u[0], u[2]), 1e-6), ux = u[0] / h, uz = u[2] / h;
      const double ahead = terrain_height_at(&track_terrain, float(q[0] + 2 * ux), float(q[2] + 2 * uz));
      const double behind = terrain_height_at(&track_terrain, float(q[0] - 2 * ux), float(q[2] - 2 * uz));
      const double slope = (ahead - behind) / 4;
      const bool lower = terrain_height_at(&track_terrain, float(q[0]), float(q[2])) < takeoff - DROP;
      if (slope > UP_FACE) landing = TRIAL_CASED;
      if (clean(landing) && air >= BIG_FLIGHT && slope > DOWN_SLOPE)
        landing = lower ? TRIAL_FLAT : TRIAL_TOPPED;
      else if (landing == TRIAL_CLEAN && air >= BIG_FLIGHT)
        landing = TRIAL_FLEW;
    }
    air = 0;
  }
  return TRIAL_SLOW;
}

// The stretches of a part where the ground stands off the smooth run of the land (the land's
// heights averaged over LAND_SPAN either side) by more than ROUGH_HEIGHT: jumps, rollers and
// whoops, whatever made them.
void find_rough(CoursePart& part, double step) {
  const int64_t n = int64_t(part.centre.size());
  part.rough.clear();
  if (n == 0) return;
  std::vector<double> height(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) height[size_t(i)] = ground_at(part.centre[size_t(i)]);
  const int64_t span = int64_t(LAND_SPAN / step);
  auto h = [&](int64_t i) {
    return height[course_index(i, size_t(n), part.closed)];
  };
  std::vector<bool> rough(static_cast<size_t>(n)), above(static_cast<size_t>(n));
  double sum = 0;
  for (int64_t k = -span; k <= span; ++k) sum += h(k);
  for (int64_t i = 0; i < n; ++i) {
    const double off = height[size_t(i)] - sum / double(2 * span + 1);
    rough[size_t(i)] = std::fabs(off) > ROUGH_HEIGHT;
    above[size_t(i)] = off > ROUGH_HEIGHT;
    sum += h(i + span + 1) - h(i - span);
  }
  // On the loop start at smooth ground so no stretch is cut in two by the wrap.
  int64_t origin = 0;
  if (part.closed) {
    while (origin < n && rough[size_t(origin)]) ++origin;
    if (origin == n) return;
  }
  const int64_t join = int64_t(ROUGH_JOIN / step);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t i = origin + k;
    if (!rough[size_t(i % n)]) continue;
    if (!part.rough.empty() && i - part.rough.back().last <= join)
      part.rough.back().last = part.rough.back().run_last = i;
    else
      part.rough.push_back({i, i, i, i, {}, {}, 0, {}});
  }
  // A stretch is the ground standing off the land: the flat either side lies under the average a
  // mound raises and was taken in too (some 20 ft), which put the back straight's step-up and back
  // double within the approach of the jump before, so the laps rolled them at that one's speed.
  // The land under a stretch runs nearly straight from its first point to its last: its ends are
  // trimmed to where the ground leaves that line.
  for (Stretch& r : part.rough) {
    const double h0 = h(r.first), rise = (h(r.last) - h0) / double(std::max<int64_t>(r.last - r.first, 1));
    auto off_land = [&](int64_t i) { return std::fabs(h(i) - h0 - rise * double(i - r.first)) > LAND_OFF; };
    int64_t first = r.first, last = r.last;
    while (first < last && !off_land(first)) ++first;
    while (last > first && !off_land(last)) --last;
    r.first = first, r.last = last;
  }
  std::erase_if(part.rough, [&](const Stretch& r) { return double(r.last - r.first) * step < ROUGH_MIN; });
  // A crest: the highest ground within CREST_REACH ft either side, standing CREST_RISE ft above
  // the lowest within twice that on both sides (the grid's ripples on a flat top are no crests).
  constexpr double CREST_REACH = 6, CREST_RISE = 0.5;
  const int64_t reach = int64_t(CREST_REACH / step);
  for (Stretch& r : part.rough)
    for (int64_t i = r.first; i <= r.last; ++i) {
      if (!above[size_t(i % n)] || h(i) <= h(i - 1)) continue;
      double before = h(i), after = h(i);
      bool highest = true;
      for (int64_t k = 1; k <= 2 * reach && highest; ++k) {
        if (k <= reach) highest = h(i - k) < h(i) && h(i + k) <= h(i);
        before = std::min(before, h(i - k));
        after = std::min(after, h(i + k));
      }
      r.crests += highest && h(i) - before > CREST_RISE && h(i) - after > CREST_RISE;
    }
  if (part.closed)
    for (Stretch& r : part.rough)
      if (r.run_first >= n) r.first -= n, r.last -= n, r.run_first -= n, r.run_last -= n;
}

// Runs of consecutive trial speeds whose outcome is one of `good`, as [begin, end) indices.
std::vector<std::pair<size_t, size_t>> trial_runs(const std::string& outcome, const char* good) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t k = 0; k < outcome.size(); ++k) {
    if (!strchr(good, outcome[k])) continue;
    if (!runs.empty() && runs.back().second == k)
      runs.back().second++;
    else
      runs.push_back({k, k + 1});
  }
  return runs;
}

// Rides every rough stretch at each trial speed and picks each skill's speed. A ride without a
// fall or a touch-down and without casing a face, at the slowest such speeds, rolls through
// (where it flies, it may land flat); it is ridden a quarter of the way up that first run of
// speeds: the robots' lighter bikes fell in whoops the teacher's bike skimmed near the run's top.
// Faster is a run of speeds whose rides flew and landed well, or a later run of clean rides
// (skimming rollers): experts take it when it has at least EXPERT_RUN speeds, amateurs only when
// it has AMATEUR_RUN; novices roll.
void search_rough(CoursePart& part, double step, bool verbose) {
  const size_t speeds = size_t((TRIAL_SPEED_MAX - TRIAL_SPEED_MIN) / TRIAL_SPEED_STEP) + 1;
  auto speed_of = [](size_t k) { return TRIAL_SPEED_MIN + double(k) * TRIAL_SPEED_STEP; };
  for (Stretch& r : part.rough) {
    std::string& outcome = r.outcome;
    outcome.clear();
    for (size_t k = 0; k < speeds; ++k) outcome += ride_trial(part, step, r, speed_of(k));
    const auto rolls = trial_runs(outcome, "+^=d");
    double roll = TRIAL_SPEED_MIN;
    if (!rolls.empty()) roll = speed_of(rolls.front().first + (rolls.front().second - rolls.front().first - 1) / 4);
    r.speed[0] = r.speed[1] = r.speed[2] = roll;
    // Faster ways: runs of flights landing on a down slope, else also on a top, else runs of
    // clean rides above the first run (skimming); none over rhythm or whoops. Each skill takes
    // the first kind with a run long enough for it, the longest such run, the faster of equal
    // ones: the widest margin for a robot's speed.
    const size_t need[] = {AMATEUR_RUN, EXPERT_RUN};
    const int skills[] = {1, 2};
    for (int k = 0; k < 2; ++k) {
      for (const char* kind : {"^", "^=", "+^="}) {
        // Amateurs skip runs of flights that include a topped landing: with them their laps
        // touched down at the triple, their lines mixed flying and rolling it, and their field
        // fell on its face (15 falls in a race of seed 1 against 1 without).
        if (skills[k] == 1 && strcmp(kind, "^=") == 0) continue;
        if (r.crests > JUMP_CRESTS || rolls.empty()) break;
        std::pair<size_t, size_t> best{0, 0};
        for (const auto& fast : trial_runs(outcome, kind))
          if (fast.second - fast.first >= std::max(need[k], best.second - best.first) &&
              (kind[0] != '+' || fast.first > rolls.front().second))
            best = fast;
        if (best.second == 0) continue;
        // The middle, the slower of two: a lap's take-off speed wanders a little, and flying
        // short lands on the crest while flying long lands on the flat.
        r.speed[skills[k]] = std::max(roll, speed_of((best.first + best.second - 1) / 2));
        break;
      }
    }
    if (verbose) {
      const Centre& c = centre_at(part, r.first);
      const Centre& e = centre_at(part, r.last);
      fprintf(stderr, "rough %.0f ft, %d crests, at x %.0f z %.0f to x %.0f z %.0f: %s", double(r.last - r.first) * step,
              r.crests, c.x, c.z, e.x, e.z, outcome.c_str());
      fprintf(stderr, " (from %.1f by %.1f ft/s); ridden at %.1f %.1f %.1f\n", TRIAL_SPEED_MIN, TRIAL_SPEED_STEP,
              r.speed[0], r.speed[1], r.speed[2]);
    }
  }
}

// How far from the centre line the racing line may go each side of sample c: EDGE_MARGIN inside
// the track's edge, or inside where the ground leaves the centre's by ROOM_RISE, whichever is
// nearer. Ridden out to a berm's shoulder, a bike running a little wide at the bend's speed went
// over it leaning and took off.
RacingRoom room_at(const Centre& c) {
  const double ground = ground_at(c);
  RacingRoom room{};
  for (double* reach : {&room.left, &room.right}) {
    const double side = reach == &room.left ? 1 : -1;
    double o = 0;
    while (o + ROOM_STEP <= c.width * 0.5) {
      const double y = terrain_height_at(&track_terrain, float(c.x + c.dz * side * (o + ROOM_STEP)),
                                         float(c.z - c.dx * side * (o + ROOM_STEP)));
      if (std::fabs(y - ground) > ROOM_RISE) break;
      o += ROOM_STEP;
    }
    *reach = std::max(o - EDGE_MARGIN, 0.0);
  }
  return room;
}

// Measures a part of the centre line: its rough stretches.
void survey(CoursePart& part, double step, bool verbose) {
  find_rough(part, step);
  search_rough(part, step, verbose);
}

// The racing line of a surveyed part. It rides every rough stretch on the centre line, from its
// trials' run-up to their run-out, the way the trials rode it: taken across, a jump's face and
// landing are not the ones the trials found.
void find_racing_line(CoursePart& part, double step) {
  const size_t n = part.centre.size();
  std::vector<RacingRoom> room(n);
  for (size_t i = 0; i < n; ++i) room[i] = room_at(part.centre[i]);
  for (const Stretch& r : part.rough)
    for_samples(part, r.run_first - int64_t(RUN_UP / step), r.run_last + int64_t(RUN_OUT / step),
                [&](size_t i) { room[i] = {0, 0}; });
  part.racing = racing_line(part.centre, room, part.closed, step);
}

struct LapRecord {
  double seconds;
  int crashes;
  int added;  // candidate lines the lap added to the table
};

int line_count() {
  int lines = 0;
  for (const RacingLine& l : line_table.slots) lines += l.count > 0;
  return lines;
}

struct SkillResult {
  std::vector<LapRecord> laps;
  int touchdowns = 0;  // rides that ended because a body part touched the ground
  double touch_x = 0, touch_z = 0;  // where the last of them touched
};

// One ride from the gate place of `slot`: until the laps are done, or with rows > 0 until that
// many segments are recorded, or until a body part touches the ground (from then on the
// recording of this rider no longer counts, so the teacher starts over).
void ride(const TeachOptions& o, const CentreLine& line, int skill, std::mt19937& random, SkillResult& result,
          int slot = 0, int32_t rows = 0) {
  Bike* bike = game.slot_bike[slot];
  AutoPilot& pilot = autopilots[slot];
  autopilot_reset(pilot);
  pilot.path.reserve(4096);
  pilot.last_progress_tick = sim_tick;

  LapStyle style = lap_style(random, skill);
  const dReal* at = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const Centre& first = line.start.centre.front();
  const double gate_offset = (at[0] - first.x) * first.dz - (at[2] - first.z) * first.dx;
  plan_points(line.start, line.step, style, skill, 0, &gate_offset, pilot.path);
  bool on_loop = false;
  const RiderTiming& timing_record = race_entrants[slot].timing;
  int32_t laps_done = 0, crashes_before = 0, lines_before = line_count();
  const int32_t limit = race_start_tick + int32_t(o.laps * 600 / SIM_STEP);
  while (int(result.laps.size()) < o.laps && sim_tick < limit) {
    if (rows > 0 && lines_counted_before(timing_record.gate_index) >= rows) return;
    if (pilot.path_target + 40 >= int32_t(pilot.path.size())) {
      // Keep 30 points behind the target and add the next lap of the loop in a new style.
      if (pilot.path_target > 30) {
        pilot.path.erase(pilot.path.begin(), pilot.path.begin() + (pilot.path_target - 30));
        pilot.path_target = 30;
      }
      if (on_loop) style = lap_style(random, skill);
      on_loop = true;
      const float entry = pilot.path.empty() ? 0 : std::fabs(pilot.path.back().speed);
      const size_t before = pilot.path.size();
      plan_points(line.loop, line.step, style, skill, entry, nullptr, pilot.path);
      if (o.verbose)
        fprintf(stderr, "%s: planned lap %.1f s at pace %.2f\n", LINE_SET_NAMES[skill],
                double(pilot.path.size() - before) * POINT_SECONDS, style.pace);
    }
    RiderControls& c = bike->controls;
    if (sim_tick < race_start_tick) {
      c = {};
      c.front_brake = c.rear_brake = 1;
      c.sit_dab = 1;  // a foot down on the gate
      pilot.last_progress_tick = sim_tick;
    } else if (sim_tick < race_start_tick + LAUNCH_TICKS && bike_frame_speed(bike) < 15) {
      // Launch straight ahead, letting the clutch out over a quarter second.
      c = {};
      c.throttle = 1;
      c.clutch = std::min(1.0f, float(sim_tick - race_start_tick) * float(SIM_STEP) * 4);
      pilot.last_progress_tick = sim_tick;
    } else {
      autopilot_drive(bike, pilot, false, session_autopilot_context());
    }
    if (o.trace && sim_tick % 32 == 0) {
      const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
      fprintf(stderr, "t %.2f pos %.1f %.1f %.1f v %.1f roll %.2f target %d/%zu mode %d steer %.2f thr %.2f brk %.2f clutch %.2f gear %d crash %d\n",
              sim_tick * SIM_STEP, p[0], p[1], p[2], bike_frame_speed(bike), roll_angle(bike), pilot.path_target,
              pilot.path.size(), pilot.ap_mode, c.steer, c.throttle, c.front_brake, c.clutch, bike->gear, bike->crash_timer);
    }
    session_step();
    const int32_t laps_now = laps_completed(timing_record);
    if (laps_now > laps_done) {
      const int32_t ticks = lap_ticks(timing_record, laps_now, race_start_tick);
      result.laps.push_back({ticks * SIM_STEP, bike->crash_count - crashes_before, line_count() - lines_before});
      crashes_before = bike->crash_count;
      lines_before = line_count();
      laps_done = laps_now;
      if (o.verbose) fprintf(stderr, "%s lap %d: %.3f s\n", LINE_SET_NAMES[skill], laps_now, ticks * SIM_STEP);
    }
    if (bike->touched_down) {
      result.touchdowns++;
      const dReal* at_touch = dBodyGetPosition(bike->bodies[BODY_FRAME]);
      result.touch_x = at_touch[0], result.touch_z = at_touch[1 + 1];
      if (o.verbose)
        fprintf(stderr, "%s: touched down at %.1f s into the race at x %.0f z %.0f, starting over\n",
                LINE_SET_NAMES[skill], (sim_tick - race_start_tick) * SIM_STEP,
                dBodyGetPosition(bike->bodies[BODY_FRAME])[0], dBodyGetPosition(bike->bodies[BODY_FRAME])[2]);
      return;
    }
  }
}

// Rides laps for one skill, starting over from the gate after every touch-down; the line table
// carries over from ride to ride through the home directory's lines file.
// A stretch whose trial rides flew cleanly can still end a lap in a touch-down, where the
// approach from the lap differs from the trial's straight run-up: after TOUCHES_TO_ROLL of them
// this skill rolls it (one may be bad luck in a lap's line: rolling the triple after a single
// one cost an expert lap 15 s). True when a stretch near (x, z) was ridden faster than its
// rolling speed, rolled from now on or not.
bool roll_where_touched(CoursePart& part, int skill, double x, double z) {
  for (Stretch& r : part.rough) {
    if (r.speed[skill] <= r.speed[0]) continue;
    for (int64_t i = r.first; i <= r.last; ++i) {
      const Centre& c = centre_at(part, i);
      if (std::hypot(c.x - x, c.z - z) > TOUCH_REACH) continue;
      if (++r.touches[skill] >= TOUCHES_TO_ROLL) r.speed[skill] = r.speed[0];
      return true;
    }
  }
  return false;
}

SkillResult teach_skill(const TeachOptions& o, CentreLine& line, int skill, std::mt19937& random) {
  int lineup[SLOT_COUNT] = {};
  lineup[0] = LINEUP_PLAYER;
  SkillResult result;
  for (int attempt = 0; attempt < RIDES_PER_LAP * o.laps && int(result.laps.size()) < o.laps; ++attempt) {
    sim_tick = int32_t(o.seed + attempt);
    if (!session_reset({.lineup = lineup, .laps = o.laps + 1, .line_set = skill})) break;
    if (attempt == 0) lines_clear();  // each skill learns only from this teacher's own rides
    line_table.changed = true;
    const int touchdowns = result.touchdowns;
    ride(o, line, skill, random, result);
    if (result.touchdowns > touchdowns) {
      const bool rolled = roll_where_touched(line.loop, skill, result.touch_x, result.touch_z) ||
                          roll_where_touched(line.start, skill, result.touch_x, result.touch_z);
      if (rolled && o.verbose)
        fprintf(stderr, "%s: touched down on the rough stretch at x %.0f z %.0f\n", LINE_SET_NAMES[skill],
                result.touch_x, result.touch_z);
    }
  }
  // Rides from other gate places, with a generator of their own so the laps above stay as
  // they are.
  std::mt19937 start_random(o.seed + 1000u * unsigned(skill + 1));
  for (int place : GATE_PLACES) {
    int start_lineup[SLOT_COUNT] = {};
    start_lineup[place] = LINEUP_PLAYER;
    sim_tick = int32_t(o.seed + place);
    if (!session_reset({.lineup = start_lineup, .laps = o.laps + 1, .line_set = skill})) break;
    line_table.changed = true;
    SkillResult start;
    ride(o, line, skill, start_random, start, place, START_ROWS);
    result.touchdowns += start.touchdowns;
  }
  return result;
}

bool write_lines(const char* dir, int skill) {
  const std::string path = std::string(dir) + "/" + LINE_SET_NAMES[skill];
  VfsFile* file = vfs_open(path.c_str(), "wb");
  if (!file) {
    fprintf(stderr, "can't write '%s'\n", path.c_str());
    return false;
  }
  const bool ok = lines_write(file);
  vfs_close(file);
  return ok;
}

// The whole text of a file (its ".gz" variant too), empty when it can't be read.
std::string read_text(const std::string& path) {
  std::string text;
  VfsFile* file = vfs_open(path.c_str(), "rb");
  if (!file) return text;
  char buffer[65536];
  int got;
  while ((got = vfs_read(file, buffer, int(sizeof buffer))) > 0) text.append(buffer, size_t(got));
  vfs_close(file);
  return text;
}

// The rides are deterministic, so a track's shipped lines files must be exactly what they write.
bool check_lines(const char* dir, int skill) {
  char scratch[] = "/tmp/skorvan-teach-XXXXXX";
  if (!mkdtemp(scratch)) return false;
  const bool written = write_lines(scratch, skill);
  const std::string ours = std::string(scratch) + "/" + LINE_SET_NAMES[skill];
  const std::string made = read_text(ours);
  std::remove(ours.c_str());
  rmdir(scratch);
  const std::string shipped_path = std::string(dir) + "/" + LINE_SET_NAMES[skill];
  const std::string shipped = read_text(shipped_path);
  if (written && !made.empty() && made == shipped) return true;
  size_t at = 0;
  while (at < made.size() && at < shipped.size() && made[at] == shipped[at]) ++at;
  fprintf(stderr, "%s differs from what the teacher rides (first difference at byte %zu of %zu)\n",
          shipped_path.c_str(), at, made.size());
  return false;
}

// Lines per row, ten rows to a printed line.
void print_rows() {
  const int32_t rows = lines_row_count();
  for (int32_t row = 0; row < rows; ++row) {
    int lines = 0;
    for (int i = 0; i < LINE_SLOTS; ++i) lines += lines_slot(row, i).count > 0;
    if (row % 10 == 0) printf("  rows %3d-:", row);
    printf(" %2d", lines);
    if (row % 10 == 9 || row + 1 == rows) printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = parse(argc, argv); code >= 0) return code;
  const TeachOptions& o = options;
  // The rides carry their lines over through a home's files; in the user's home they would
  // replace the lines the user's own races learnt, so they ride in a private one, on a copy of
  // the track the user's home holds (an edited track is taught as edited).
  const std::string home = headless_scratch_home_enter("skorvan-teach", o.track);
  if (home.empty()) {
    perror("skorvan-teach: can't make a temporary home");
    return 1;
  }
  headless_prepare(o.track);

  std::mt19937 random(o.seed);
  CentreLine line;
  int status = 0;
  for (int skill = 0; skill < LINE_PLAN_TYPES; ++skill) {
    if (skill == 0 || line.loop.centre.empty()) {
      int lineup[SLOT_COUNT] = {};
      lineup[0] = LINEUP_PLAYER;
      if (!session_reset({.lineup = lineup, .laps = 1, .line_set = skill}) || !timing.present) {
        fprintf(stderr, "can't load track '%s' with timing gates\n", o.track);
        status = 1;
        break;
      }
      const dReal* p = dBodyGetPosition(game.slot_bike[0]->bodies[BODY_FRAME]);
      const TrackDesign* design = track_design_find(o.track);
      line = design ? course_centre_line(*design) : checkpoint_centre_line(p[0], p[2]);
      survey(line.start, line.step, o.verbose);
      survey(line.loop, line.step, o.verbose);
      find_racing_line(line.start, line.step);
      find_racing_line(line.loop, line.step);
      if (o.survey_only) break;
    }
    const SkillResult result = teach_skill(o, line, skill, random);
    const std::vector<LapRecord>& laps = result.laps;
    printf("%s: %d lines in %d rows (first lap %d, repeating lap %d), %d rides ended by a touch-down\n",
           LINE_SET_NAMES[skill], line_count(), lines_row_count(), line_table.first_lines, line_table.normal_lines,
           result.touchdowns);
    for (size_t i = 0; i < laps.size(); ++i)
      printf("  lap %zu  %8.3f s  crashes %d  lines added %d\n", i + 1, laps[i].seconds, laps[i].crashes,
             laps[i].added);
    print_rows();
    if (int(laps.size()) < o.laps) {
      fprintf(stderr, "%s: only %zu of %d laps completed\n", LINE_SET_NAMES[skill], laps.size(), o.laps);
      status = 1;
    }
    if (o.out) {
      if (write_lines(o.out, skill))
        printf("wrote %s/%s\n", o.out, LINE_SET_NAMES[skill]);
      else
        status = 1;
    }
    if (o.check && !check_lines(o.check, skill)) status = 1;
  }
  session_free_bikes();
  track_free();
  physics_world_destroy();
  vfs_shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
