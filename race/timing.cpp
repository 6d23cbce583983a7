// Timing gates: the track's checkpoints and lap list, the per-step checkpoint test and the
// values derived from a rider's gate list (laps, lap times, segment averages).
#include "race/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/constants.h"
#include "files/replace.h"
#include "files/text_cursor.h"
#include "files/vfs.h"
#include "platform/vant.h"

// The timing state every function below reads or changes; timing_gates_read fills it, and
// timing_normalise must run after any direct change so its counts and flag agree.
TimingGates timing;

namespace {

// A piece line with fewer than three names takes these, and timing_gates_write leaves out the
// names of a piece whose three names all equal these, so a read and write round trip keeps the
// short form.
constexpr const char* DEFAULT_MODEL = "@startgate.vm";
constexpr const char* DEFAULT_TEXTURE = "@startgate.ppm";
constexpr const char* DEFAULT_SHAPE = "@startgate.shp";
constexpr double PI = 3.14159265358979323846;

// A checkpoint with any non-finite value ends the checkpoint section on reading.
bool finite_all(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// "null" in a file stands for an absent name.
std::string name_or_none(const char* name) { return strcmp(name, "null") == 0 ? std::string() : name; }

// The gate list is grown with -1 fillers, so a tick index is known only when it is in range and
// not such a filler.
bool known(const RiderTiming& rider, int64_t i) {
  return i >= 0 && i < static_cast<int64_t>(rider.gates.size()) && rider.gates[i] != -1;
}

// True when every tick from a to b (inclusive) is known.
bool all_known(const RiderTiming& rider, int64_t a, int64_t b) {
  for (int64_t i = a; i <= b; ++i) {
    if (!known(rider, i)) return false;
  }
  return true;
}

}  // namespace

// This empties every part of the timing state, including the start gate pieces, and leaves timing
// marked absent.
void timing_clear() {
  timing.piece_count = 0;
  for (StartGatePiece& piece : timing.pieces) piece = StartGatePiece{};
  timing.checkpoint_count = 0;
  memset(timing.checkpoints, 0, sizeof timing.checkpoints);
  memset(timing.lap_list, 0, sizeof timing.lap_list);
  timing.first_count = timing.normal_count = 0;
  timing.first_lines = timing.normal_lines = 0;
  timing.present = false;
}

// Clamps every count, wraps the piece angles and clamps each lap list entry to an existing
// checkpoint, then decides whether timing is present.
void timing_normalise() {
  timing.piece_count = std::clamp(timing.piece_count, 0, START_GATE_PIECE_MAX);
  for (int i = 0; i < timing.piece_count; ++i) {
    StartGatePiece& piece = timing.pieces[i];
    // remainder() keeps the angle within -pi..pi for any finite input.
    if (piece.angle < -PI || piece.angle > PI) {
      // For example, an angle of 4.0 becomes 4.0 - 2pi, about -2.28.
      piece.angle = static_cast<float>(std::remainder(static_cast<double>(piece.angle), 2 * PI));
    }
    // The object sits START_GATE_OBJECT_OFFSET back from the piece along its facing (sin, cos);
    // the height is unchanged.
    piece.object_x = piece.x - START_GATE_OBJECT_OFFSET * std::sin(piece.angle);
    piece.object_y = piece.y;
    piece.object_z = piece.z - START_GATE_OBJECT_OFFSET * std::cos(piece.angle);
  }
  timing.checkpoint_count = std::clamp(timing.checkpoint_count, 0, CHECKPOINT_MAX);
  timing.first_count = std::clamp(timing.first_count, 0, LAP_PART_MAX);
  timing.normal_count = std::clamp(timing.normal_count, 0, LAP_PART_MAX);
  // With no checkpoints, last is -1, and the outer max on the next lines still turns every entry
  // into checkpoint 0.
  const int32_t last = timing.checkpoint_count - 1;
  timing.first_lines = timing.normal_lines = 0;
  for (int i = 0; i < timing.first_count + timing.normal_count; ++i) {
    int32_t& entry = timing.lap_list[i];
    const bool uncounted = entry >= LAP_ENTRY_UNCOUNTED;
    // An uncounted entry is LAP_ENTRY_UNCOUNTED plus a checkpoint index; a negative plain entry
    // becomes 0. With 5 checkpoints, a plain 9 becomes 4 and LAP_ENTRY_UNCOUNTED + 7 becomes
    // LAP_ENTRY_UNCOUNTED + 4.
    int32_t n = uncounted ? entry - LAP_ENTRY_UNCOUNTED : std::max(entry, 0);
    n = std::max(std::min(n, last), 0);
    entry = uncounted ? LAP_ENTRY_UNCOUNTED + n : n;
    if (!uncounted) ++(i < timing.first_count ? timing.first_lines : timing.normal_lines);
  }
  // Timing needs checkpoints and at least one counted entry in each of the first lap and normal
  // lap parts.
  timing.present = timing.checkpoint_count > 0 && timing.first_lines > 0 && timing.normal_lines > 0;
  if (timing.present && debug_level > 0) {
    vant_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", timing.checkpoint_count,
             timing.first_count, timing.normal_count);
  }
  if (!timing.present) {
    // Pieces stay: a track may have a start gate without lap timing.
    timing.checkpoint_count = 0;
    timing.first_count = timing.normal_count = 0;
    timing.first_lines = timing.normal_lines = 0;
  }
}

namespace {

// Start gate lines up to the line "checkpoints:". True when that line was found.
bool read_start_gate(VfsFile* file) {
  char line[4096];
  static char model[1024], texture[1024], shape[1024];
  while (vfs_gets(file, line, sizeof line)) {
    char first[81];
    if (text_scanf(line, "%80s", first) != 1) continue;  // a blank line
    if (strcmp(first, "checkpoints:") == 0) return true;
    float x, y, z, angle;
    // Each line starts with empty names, so a short line leaves no names from the line before.
    model[0] = texture[0] = shape[0] = 0;
    const int n = text_scanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &angle,
                             model, texture, shape);
    if (n < 4) return false;
    // Pieces beyond START_GATE_PIECE_MAX are still parsed, so a bad line among them still ends the
    // section.
    if (timing.piece_count >= START_GATE_PIECE_MAX) continue;  // further pieces are ignored
    StartGatePiece& piece = timing.pieces[timing.piece_count++];
    piece.x = x;
    piece.y = y;
    piece.z = z;
    piece.angle = angle;
    piece.model = name_or_none(n >= 5 ? model : DEFAULT_MODEL);
    piece.texture = name_or_none(n >= 6 ? texture : DEFAULT_TEXTURE);
    piece.shape = name_or_none(n >= 7 ? shape : DEFAULT_SHAPE);
  }
  return false;
}

void read_checkpoints(VfsFile* file) {
  Checkpoint c;
  // The trailing space in the format skips the whitespace after each record; the loop ends at the
  // first text that is not a full seven-number record, such as the next section name.
  while (vfs_scanf(file, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.px, &c.py, &c.pz, &c.dx,
                   &c.dy, &c.dz) == 7) {
    if (!finite_all({c.radius, c.px, c.py, c.pz, c.dx, c.dy, c.dz})) return;
    // Records beyond the limit are read past, so the lap lists after them still count.
    if (timing.checkpoint_count < CHECKPOINT_MAX) timing.checkpoints[timing.checkpoint_count++] = c;
  }
}

// Integers into the lap list from position `at`; returns how many were kept.
int32_t read_lap_part(VfsFile* file, int32_t at) {
  int32_t count = 0, entry;
  while (vfs_scanf(file, "%d", &entry) == 1) {
    if (count < LAP_PART_MAX) timing.lap_list[at + count++] = entry;
  }
  return count;
}

bool read_token(VfsFile* file, char (&token)[81]) {
  // Cleared first so that a failed read matches no section name.
  token[0] = 0;
  return vfs_scanf(file, " %80s", token) == 1;
}

}  // namespace

// Sections are taken in the order startinggate, checkpoints, firstlap, normallap, each optional.
// Returns false only when the file cannot be opened; bad content leaves timing absent through
// timing_normalise.
bool timing_gates_read(const char* path) {
  timing_clear();
  VfsFile* file = vfs_open(path, "rb");
  if (!file) return false;
  char token[81];
  read_token(file, token);
  if (strcmp(token, "startinggate:") == 0) {
    // Skips the rest of the section line, so that read_start_gate's line reads begin on the first
    // piece line.
    vfs_scanf(file, "%*[ \t\r]");  // the rest of the section line
    if (vfs_peekc(file) == '\n') vfs_getc(file);
    // read_start_gate has already used up the "checkpoints:" line, so the token is set as if it
    // had just been read.
    if (read_start_gate(file)) strcpy(token, "checkpoints:");
  }
  if (strcmp(token, "checkpoints:") == 0) read_checkpoints(file);
  read_token(file, token);
  if (strcmp(token, "firstlap:") == 0) {
    timing.first_count = read_lap_part(file, 0);
    read_token(file, token);
  }
  if (strcmp(token, "normallap:") == 0) timing.normal_count = read_lap_part(file, timing.first_count);
  vfs_close(file);
  timing_normalise();
  return true;
}

bool timing_gates_write(const char* track_dir) {
  std::string name = std::string("@") + track_dir + "/timing_gates";
  ReplaceSet set;
  // The text goes through the replace set, and success depends on replace_finish as well as on
  // opening.
  VfsFile* file = replace_open(set, name.c_str());
  if (!file) {
    console_print("Can't open 'timing_gates'\n");
    return false;
  }
  if (timing.piece_count > 0) {
    vfs_printf(file, "startinggate:\n");
    for (int i = 0; i < timing.piece_count; ++i) {
      const StartGatePiece& p = timing.pieces[i];
      vfs_printf(file, "[%f %f %f]", p.x, p.y, p.z);
      vfs_printf(file, " %f", p.angle);
      // Empty names are written as "null", which name_or_none reads back as empty. If any one name
      // differs from its default, all three are written.
      if (p.model == DEFAULT_MODEL && p.texture == DEFAULT_TEXTURE && p.shape == DEFAULT_SHAPE) {
        vfs_printf(file, "\n");
      } else {
        auto shown = [](const std::string& s) { return s.empty() ? "null" : s.c_str(); };
        vfs_printf(file, " %s %s %s\n", shown(p.model), shown(p.texture), shown(p.shape));
      }
    }
  }
  if (timing.checkpoint_count > 0) {
    vfs_printf(file, "checkpoints:\n");
    for (int i = 0; i < timing.checkpoint_count; ++i) {
      const Checkpoint& c = timing.checkpoints[i];
      vfs_printf(file, "%f ", c.radius);
      vfs_printf(file, "[%f %f %f]", c.px, c.py, c.pz);
      vfs_printf(file, " ");
      vfs_printf(file, "[%f %f %f]", c.dx, c.dy, c.dz);
      vfs_printf(file, "\n");
    }
  }
  if (timing.first_count > 0) {
    vfs_printf(file, "firstlap:\n");
    // Entries are written as stored, uncounted offset included, so reading them back gives the
    // same list.
    for (int i = 0; i < timing.first_count; ++i) vfs_printf(file, "%d ", timing.lap_list[i]);
    vfs_printf(file, "\n");
  }
  if (timing.normal_count > 0) {
    vfs_printf(file, "normallap:\n");
    for (int i = 0; i < timing.normal_count; ++i) {
      vfs_printf(file, "%d ", timing.lap_list[timing.first_count + i]);
    }
    vfs_printf(file, "\n");
  }
  replace_close(set, file);
  if (replace_finish(set)) return true;
  console_print("Error writing 'timing_gates'\n");
  return false;
}

// Maps a running gate index to its lap list slot; after the first lap the normal part repeats.
// With first 3 and normal 4: 2 gives 2, and 9 gives 3 + 6 % 4 = 5. With no normal part, every
// index gives 0.
int32_t lap_entry_index(int32_t i) {
  const int32_t first = timing.first_count, normal = timing.normal_count;
  if (normal > 0 && i >= first) return first + (i - first) % normal;
  return normal > 0 ? i : 0;
}

int32_t lap_checkpoint(int32_t i) {
  const int32_t entry = timing.lap_list[lap_entry_index(i)];
  return entry >= LAP_ENTRY_UNCOUNTED ? entry - LAP_ENTRY_UNCOUNTED : entry;
}

// With first 3 and normal 4, k = i - 2, so gates 2, 6 and 10 end laps; lap_end_index gives 2 for
// lap 1 and 6 for lap 2.
bool is_lap_end(int32_t i) {
  const int32_t k = i - timing.first_count + 1;
  return timing.normal_count > 0 && k >= 0 && k % timing.normal_count == 0;
}

int32_t lap_end_index(int32_t lap) { return timing.first_count + timing.normal_count * (lap - 1) - 1; }

// Tests the gates near the rider's index in the order g-3, g-2, g, g+1, g+2, and stops at the
// first one the wheel goes through. A wheel goes through a gate when it is within the radius in
// x/z and on the non-negative side of the gate direction.
GateStep gate_progress(RiderTiming& rider, float wheel_x, float wheel_z, int32_t tick) {
  GateStep step{false, false, false, rider.gate_index};
  if (!timing.present || rider.finished) return step;
  static constexpr int32_t OFFSETS[] = {-3, -2, 0, 1, 2};  // -1 is never tested
  const int32_t g = rider.gate_index;
  bool gap = false;
  for (int32_t k : OFFSETS) {
    const int64_t d = static_cast<int64_t>(g) + k;
    if (d < 0) continue;
    if (d > GATE_INDEX_MAX) break;
    const bool untouched = !known(rider, d);
    if (untouched) gap = true;
    const Checkpoint& c = timing.checkpoints[lap_checkpoint(static_cast<int32_t>(d))];
    const float ox = wheel_x - c.px, oz = wheel_z - c.pz;
    const bool through = ox * ox + oz * oz <= c.radius * c.radius && ox * c.dx + oz * c.dz >= 0;
    if (through) {
      // A gate behind the rider is taken only when it, or one tested before it, has no tick, so
      // passing an old gate again does not move the rider back.
      if (k < 0 && !gap) break;
      const int32_t index = static_cast<int32_t>(d);
      rider.gate_index = index;
      // Growing the list fills the skipped indices with -1, which known() treats as missing.
      if (rider.gates.size() <= static_cast<size_t>(index)) rider.gates.resize(index + 1, -1);
      rider.gates[index] = tick;
      step.accepted = true;
      step.advanced = index > g;
      step.counted = timing.lap_list[lap_entry_index(index)] < LAP_ENTRY_UNCOUNTED;
      step.index = index;
      break;
    }
    // With g = 5 and gate 6 an unrecorded lap end that the wheel missed, gate 7 is not tested.
    if (is_lap_end(static_cast<int32_t>(d)) && untouched) break;  // a lap end cannot be skipped
  }
  return step;
}

// Moving the index back clears the finished flag, so gate_progress works again for that rider.
void gate_truncate(RiderTiming& rider, int32_t n) {
  n = std::clamp(n, 0, GATE_INDEX_MAX);
  if (n < rider.gate_index) rider.finished = false;
  rider.gate_index = n;
  if (rider.gates.size() > static_cast<size_t>(n)) rider.gates.resize(n);
}

int32_t gate_tick(const RiderTiming& rider, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < rider.gates.size() ? rider.gates[i] : -1;
}

int32_t gates_passed(const RiderTiming& rider) { return rider.gate_index; }

// With first 3 and normal 4, gate counts 0 to 2 give 0 laps, 3 to 6 give 1, and 7 gives 2.
int32_t laps_for_gates(int32_t gates) {
  if (timing.normal_count == 0 || gates < timing.first_count) return 0;
  return (gates - timing.first_count) / timing.normal_count + 1;
}

int32_t laps_completed(const RiderTiming& rider) { return laps_for_gates(rider.gate_index); }

int32_t lap_in_progress_gate(const RiderTiming& rider) {
  const int32_t g = rider.gate_index;
  if (timing.normal_count > 0 && g >= timing.first_count) {
    // With first 3 and normal 4, g = 9 gives 6 % 4 + 1 = 3.
    return (g - timing.first_count) % timing.normal_count + 1;
  }
  return g;
}

// Lap 1 runs from start_tick to its end gate, and each later lap runs from the previous lap's end
// gate. The result is 0 for a lap outside the completed range or for one with a missing tick.
int32_t lap_ticks(const RiderTiming& rider, int32_t lap, int32_t start_tick) {
  if (lap <= 0 || lap > laps_completed(rider)) return 0;
  const int32_t end = gate_tick(rider, lap_end_index(lap));
  const int32_t begin = lap == 1 ? start_tick : gate_tick(rider, lap_end_index(lap - 1));
  if (end == -1 || begin == -1) return 0;
  return end - begin;
}

double lap_time(const RiderTiming& rider, int32_t lap, int32_t start_tick) {
  return lap_ticks(rider, lap, start_tick) * SIM_STEP;
}

// Lap 1 is left out because it starts at the start tick. A tie keeps the earlier lap, and 0 means
// no lap qualified.
int32_t best_lap(const RiderTiming& rider) {
  const int32_t laps = laps_completed(rider);
  int32_t best = 0, best_ticks = 0;
  for (int32_t lap = 2; lap <= laps; ++lap) {
    const int32_t t = lap_ticks(rider, lap, 0);  // laps from 2 on never use the start tick
    if (t > 0 && (best == 0 || t < best_ticks)) {
      best = lap;
      best_ticks = t;
    }
  }
  return best;
}

// Each rider counts once: a stretch within the first lap uses that single stretch. A later stretch
// is measured at the same place in every lap whose ticks are all known and averaged, with the
// division rounding down. With first 3, normal 4, s 9 and e 10, the stretches start at gates 5, 9,
// 13 and so on.
int32_t segment_average_ticks(const RiderTiming* const* riders, int count, int32_t s, int32_t e) {
  const int32_t first = timing.first_count, normal = timing.normal_count;
  int64_t total = 0;
  int contributors = 0;
  if (e < std::max(s, 0)) count = 0;  // an empty stretch has no time
  for (int r = 0; r < count; ++r) {
    const RiderTiming& rider = *riders[r];
    if (s < first || normal == 0) {
      const int32_t from = std::max(s, 0);
      if (!all_known(rider, from, e)) continue;
      total += rider.gates[e] - rider.gates[from];
      ++contributors;
      continue;
    }
    const int64_t length = static_cast<int64_t>(e) - s;
    int64_t sum = 0;
    int laps = 0;
    for (int64_t b = first + (s - first) % normal; b + length < static_cast<int64_t>(rider.gates.size());
         b += normal) {
      if (!all_known(rider, b, b + length)) continue;
      sum += rider.gates[b + length] - rider.gates[b];
      ++laps;
    }
    if (laps == 0) continue;
    total += sum / laps;
    ++contributors;
  }
  // When no rider contributes, including an empty stretch, the result is 60 seconds in ticks.
  if (contributors == 0) return static_cast<int32_t>(60 * TICKS_PER_SECOND);
  return static_cast<int32_t>(total / contributors);
}

// Sets out = base x (rotation about x by angle x GATE_TILT), with row-major 3x3 matrices. out must
// not share memory with base, because each row of base is read again after out's first element in
// that row is written.
void start_gate_orientation(const float base[9], float angle, float out[9]) {
  const double t = angle * GATE_TILT;
  const float c = float(std::cos(t)), s = float(std::sin(t));
  const float tilt[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) {
      float sum = 0;
      for (int k = 0; k < 3; k++) sum += base[row * 3 + k] * tilt[k * 3 + col];
      out[row * 3 + col] = sum;
    }
  }
}
