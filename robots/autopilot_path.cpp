// The robot's own path: the best racing line of each next segment, by the robot's personality,
// the race and how well it continues the path, appended and joined on smoothly; the target the
// robot heads for and how it moves on.
#include "robots/autopilot_path.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/tick.h"
#include "physics/bike.h"
#include "platform/vant.h"
#include "race/race.h"
#include "robots/autopilot_field.h"

namespace {

constexpr double LOOKAHEAD = 60;            // ft, the target stays this far ahead
constexpr double LOOKAHEAD_RECOVERY = 30;   // ft, in recovery mode 3
constexpr int32_t KEPT_BEHIND = 30;         // points kept behind the target
constexpr int32_t ROWS_AHEAD = 8;           // segment rows the line choice looks through
constexpr size_t PATH_RESERVE = 1024;
// A gate is missed once the robot is this many points (0.5 s) along its path past the last point
// before it; it rides back to the point this many before that one, and carries on from there
// once it is within GATE_BACK_REACHED ft of it or before the gate within its reach.
// Where the robot is along its path near a gate is the point nearest to it among the points
// GATE_NEAR_BEFORE before to GATE_NEAR_AFTER after the gate's: its position along the path
// runs ahead of the bike in a hairpin, where the points after the turn lie behind the bike's
// forward axis.
constexpr int32_t GATE_MISSED_POINTS = 2;
constexpr int32_t GATE_NEAR_BEFORE = 8;
constexpr int32_t GATE_NEAR_AFTER = 16;
constexpr int32_t GATE_BACK_POINTS = 2;
constexpr double GATE_BACK_REACHED = 10;  // ft
constexpr double GATE_APPROACH = 6;       // ft before the gate's line
// A robot this far from its path is off its line; its path is searched from this many points
// behind the target (the target runs up to the lookahead radius ahead of the bike).
constexpr double OFF_LINE = 15;  // ft
constexpr int32_t OFF_LINE_SEARCH_POINTS = 24;
constexpr double OFF_LINE_CROWD = 40;  // ft: with another bike this near, it is riding in traffic
constexpr double JOIN_AHEAD = 10;  // ft ahead of the bike the first target of a path started on the course lies
// Off the gate every robot rides the planned line in its own lane, shifted across by where it
// stands; the shift fades to nothing over this distance from its place, by when the pack has
// strung out.
constexpr double LANE_MERGE = 300;  // ft
// A line holds the speeds its rider's bike rode, and the speed control settles below the speed
// it is asked for (full throttle up to 1 ft/s under it, none at it): asked for a line's own
// speeds, a robot rode it slower again, a lone expert 2.5 s a lap slower than the lap teacher's
// laps it was recorded from. It is asked for this much more, which rides a line at its own pace.
constexpr float LINE_SPEED_LAG = 0.7f;  // ft/s

double horizontal_distance(double ax, double az, double bx, double bz) { return std::hypot(ax - bx, az - bz); }

Vec3d frame_forward(const Bike* bike) {
  const dReal* r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
  return {-r[2], -r[6], -r[10]};
}

// Replaces the points between a and n0 by a cubic curve so the appended line joins the path
// smoothly.
void smooth_junction(const Bike* bike, AutoPilot& pilot, int32_t a, int32_t n0) {
  const int32_t q = n0 - a;
  if (q < 2 || path_point(pilot, a).speed < 0 || path_point(pilot, n0).speed < 0) return;
  Vec3d p = point_vec(path_point(pilot, a)), t0;
  if (a == 0) {
    p = to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME]));
    t0 = frame_forward(bike) * (7.5 * n0);
  } else {
    t0 = (point_vec(path_point(pilot, a)) - point_vec(path_point(pilot, a - 1))) * q;
  }
  const Vec3d e = point_vec(path_point(pilot, n0));
  const Vec3d t1 = (point_vec(path_point(pilot, n0 + 1)) - e) * q;
  const Vec3d c2 = (e - p) * 3 - t0 * 2 - t1;
  const Vec3d c3 = (p - e) * 2 + t0 + t1;
  const float speed_a = path_point(pilot, a).speed, speed_n = path_point(pilot, n0).speed;
  const float roll_a = path_point(pilot, a).roll, roll_n = path_point(pilot, n0).roll;
  for (int32_t i = a + 1; i < n0; ++i) {
    const double t = double(i - a) / q;
    const Vec3d v = p + t0 * t + c2 * (t * t) + c3 * (t * t * t);
    LinePoint& out = pilot.path[size_t(i)];
    out.x = float(v.x);
    out.y = float(v.y);
    out.z = float(v.z);
    out.speed = std::min(out.speed, float(speed_a + (speed_n - speed_a) * t));
    out.roll = float(roll_a + (roll_n - roll_a) * t);
  }
}

// The line cost type of this robot now: its type when close, or when far ahead while it leads
// the second rider by more than its threshold.
int line_type(const Bike* bike, const Personality& p) {
  int32_t gap = 0;
  if (race.order_count >= 2 && race.order[0].slot == bike->tag) {
    const int32_t k = race.order[1].gates - 1;
    const int32_t t1 = gate_tick(rider_timing(bike), k);
    const int32_t t2 = gate_tick(race_entrants[race.order[1].slot].timing, k);
    if (t1 >= 1 && t2 >= 1 && t2 > t1) gap = t2 - t1;
  }
  return gap * SIM_STEP <= p.lead_threshold ? p.type_close : p.type_far_ahead;
}

// How well a line continues the path: its start on the arc the path is on, at a speed it can
// take.
double line_match(const Bike* bike, const AutoPilot& pilot, const RacingLine& line) {
  if (line.count < 1) return 0;
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  if (count < 3) {
    const double d = length(point_vec(line.points[0]) - to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME])));
    const double k = clamp01((100 - d) / 96);
    return 10 * k * k * k;
  }
  if (line.count < 2) return 0;
  const LinePoint& last = pilot.path[size_t(count - 1)];
  double kx, kz;
  lines_circle_centre(pilot.path[size_t(count - 3)], pilot.path[size_t(count - 2)], last, kx, kz);
  const double r = horizontal_distance(kx, kz, last.x, last.z);
  const double d1 = horizontal_distance(kx, kz, line.points[0].x, line.points[0].z);
  const double d2 = horizontal_distance(kx, kz, line.points[1].x, line.points[1].z);
  const double speed = clamp01((std::fabs(line.points[0].speed) + 15 - std::fabs(last.speed)) / 5);
  const double arc = clamp01((5 - std::fabs(r - d1)) / 3.5) * clamp01((3 - std::fabs(d2 - d1)) / 2);
  return speed * arc * arc * arc;
}

// The slot of the row's planned line for the type; -1 when the plan has none there.
int planned_slot(int type, int32_t row) {
  if (type >= LINE_PLAN_TYPES || size_t(row) >= line_table.plan[type].size()) return -1;
  const int32_t planned = line_table.plan[type][size_t(row)];
  for (int i = 0; i < LINE_SLOTS && planned != 0; ++i)
    if (lines_slot(row, i).count > 0 && lines_slot(row, i).line_id == planned) return i;
  return -1;
}

// How far the robot's lane still lies beside the planned line at its point (x, z): all of its
// shift at the line's start, none from LANE_MERGE ft on.
double lane_share(const AutoPilot& pilot, double x, double z) {
  return clamp01(1 - horizontal_distance(x, z, pilot.lane_from_x, pilot.lane_from_z) / LANE_MERGE);
}

// The lap-sequence index of the rider's next gate: the one touched last until its tick is known.
int32_t next_gate(const RiderTiming& rider) {
  return gate_tick(rider, rider.gate_index) >= 0 ? rider.gate_index + 1 : rider.gate_index;
}

}  // namespace

int32_t nearest_point(const AutoPilot& pilot, double x, double z, int32_t first, int32_t last) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  int32_t nearest = first;
  double best = 1e300;
  for (int32_t i = first; i <= last; ++i) {
    const LinePoint& p = pilot.path[size_t(i)];
    const double d2 = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
    if (d2 < best) best = d2, nearest = i;
  }
  return nearest;
}

const RiderTiming& rider_timing(const Bike* bike) { return race_entrants[bike->tag].timing; }

int32_t path_next_jump(const AutoPilot& pilot, int32_t i0) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  const int32_t end = std::min(i0 + 20, count);
  for (int32_t j = std::max(i0, 0); j < end; ++j) {
    if (path_point(pilot, j).speed < 0 && path_point(pilot, j + 1).speed < 0) return j;
  }
  return -1;
}

bool path_at_face(const AutoPilot& pilot, int32_t i0, Vec3d own, Vec3d forward) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  for (int32_t i = std::max(i0 - 1, 0); i < std::min(i0 + FACE_LOOK_POINTS, count - 1); ++i) {
    const LinePoint& p = pilot.path[size_t(i)];
    const LinePoint& q = pilot.path[size_t(i + 1)];
    const double run = horizontal_distance(p.x, p.z, q.x, q.z);
    if (run <= 0 || (q.y - p.y) / run <= FACE_SLOPE) continue;
    const double start = (p.x - own.x) * forward.x + (p.z - own.z) * forward.z;
    const double end = (q.x - own.x) * forward.x + (q.z - own.z) * forward.z;
    if (end > 0 && start < FACE_FOOT) return true;
  }
  return false;
}

void path_target_advance(const Bike* bike, AutoPilot& pilot) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  if (pilot.path_target < 0 || pilot.path_target >= count) return;
  const dReal* pos = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const LinePoint& t = pilot.path[size_t(pilot.path_target)];
  const double dx = t.x - pos[0], dz = t.z - pos[2];
  const double d2 = dx * dx + dz * dz;
  const double radius = pilot.ap_mode == 3 ? LOOKAHEAD_RECOVERY : LOOKAHEAD;
  if (d2 >= radius * radius) return;
  if (pilot.gate_return >= 0) return;  // riding back to a missed gate: the target waits there
  if (d2 > 16 && pilot.path_target >= 1) {
    const LinePoint& prev = pilot.path[size_t(pilot.path_target - 1)];
    const double ex = t.x - prev.x, ez = t.z - prev.z;
    const Vec3d f = frame_forward(bike);
    if (ex * ex + ez * ez > 1 && ex * f.x + ez * f.z < 0) return;
  }
  pilot.path_target++;
  // Never back before the start's grace (see path_extend): on the gate the target moves on to the
  // lookahead radius within the first steps of the session, and from that tick on every robot
  // counted as stuck, so the whole field went into recovery as the launch handed it over and
  // weaved down the start straight at the recovery's pace, into the first turn's queue.
  pilot.last_progress_tick = std::max(pilot.last_progress_tick, sim_tick);
  if (pilot.path_target >= count) {
    pilot.path.clear();
    pilot.path_target = 0;
    std::fill(pilot.segment_end, pilot.segment_end + 4, -1);
    pilot.roll_end = -1;
  }
  if (pilot.ap_mode > 0) pilot.ap_mode--;
}

void path_extend(Bike* bike, AutoPilot& pilot) {
  if (!line_table.present || lines_row_count() == 0) return;
  const int32_t n = pilot.path_segment;
  const int32_t row = lines_row_of(n);
  if (rider_timing(bike).finished) return;
  bool any = false;
  for (int i = 0; i < LINE_SLOTS && !any; ++i) any = lines_slot(row, i).count > 0;
  if (!any) return;

  const Personality& personality = PERSONALITIES[pilot.personality];
  const int type = line_type(bike, personality);
  // Every robot on the gate chose the line starting nearest its place: the lap teacher's lines
  // start at every fifth place, so five neighbours took the same line and lines from
  // neighbouring places crossed, and about 4 s after the drop the pack met where they joined.
  // Off the gate each robot rides the planned line instead, in its own lane (see LANE_MERGE).
  const dReal* frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  double best_total[LINE_SLOTS];
  lines_cheapest_totals(row, ROWS_AHEAD, type, best_total);
  double b = LINE_COST_UNREACHABLE;
  for (int i = 0; i < LINE_SLOTS; ++i) b = std::min(b, best_total[i]);
  // Where the first lap has no plan (no chain of its lines leads on into the lap), the lanes
  // follow the gate's line with the cheapest way on.
  int lane_slot = planned_slot(type, row);
  for (int i = 0; n == 0 && lane_slot < 0 && i < LINE_SLOTS; ++i)
    if (lines_slot(row, i).count > 0 && best_total[i] <= b) lane_slot = i;
  if (n == 0 && pilot.path.empty() && lane_slot >= 0) {
    const LinePoint& first = lines_slot(row, lane_slot).points[0];
    pilot.lane_open = true;
    pilot.lane_x = float(frame[0] - first.x);
    pilot.lane_z = float(frame[2] - first.z);
    pilot.lane_from_x = first.x;
    pilot.lane_from_z = first.z;
  }
  const bool in_lane = pilot.lane_open && n < line_table.first_lines;
  const double now = sim_tick * SIM_STEP;
  const double plan_weight = clamp01((now - 40) / 20);
  const int32_t planned = type < LINE_PLAN_TYPES && size_t(row) < line_table.plan[type].size()
                              ? line_table.plan[type][size_t(row)]
                              : 0;
  int chosen = 0;
  double chosen_score = 0;
  for (int i = 0; i < LINE_SLOTS; ++i) {
    RacingLine& line = lines_slot(row, i);
    double w = best_total[i] <= 0 ? 1 : b / best_total[i];
    if (planned != 0 && line.line_id == planned) w += (1 - w) * plan_weight;
    if (row == 0) w = 0.2 * w + 0.8;
    const double m = line_match(bike, pilot, line);
    const double since = (sim_tick - line.last_picked) * SIM_STEP;
    const double score = w * clamp01(since / 3) + m;
    if (debug_level != 0)
      vant_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", i, w, m, since);
    if (score > chosen_score) {
      chosen = i;
      chosen_score = score;
    }
  }
  if (in_lane && lane_slot >= 0) chosen = lane_slot;

  RacingLine& line = lines_slot(row, chosen);
  line.last_picked = sim_tick;
  if (line.count > 0) {
    const LinePoint& end = line.points[size_t(line.count - 1)];
    for (int i = 0; i < LINE_SLOTS; ++i) {
      RacingLine& other = lines_slot(row, i);
      if (other.count == 0) continue;
      const LinePoint& o = other.points[size_t(other.count - 1)];
      const double dx = o.x - end.x, dy = o.y - end.y, dz = o.z - end.z;
      if (dx * dx + dy * dy + dz * dz < 9) other.last_picked = sim_tick;
    }
  }
  if (line.count == 0) return;

  bike->lines_in_use[n & 3] = line.line_id;
  pilot.path_segment = n + 1;
  if (pilot.path_target > KEPT_BEHIND) {
    const int32_t drop = std::min<int32_t>(pilot.path_target - KEPT_BEHIND, int32_t(pilot.path.size()));
    pilot.path.erase(pilot.path.begin(), pilot.path.begin() + drop);
    pilot.path_target = KEPT_BEHIND;
    for (int32_t& end : pilot.segment_end) end = end >= drop ? end - drop : -1;
    pilot.roll_end = pilot.roll_end >= drop ? pilot.roll_end - drop : -1;
    if (pilot.gate_return >= 0) pilot.gate_return = std::max(pilot.gate_return - drop, 0);
  }
  if (pilot.path.capacity() < PATH_RESERVE) pilot.path.reserve(PATH_RESERVE);
  const bool fresh = pilot.path.empty();
  if (fresh) pilot.path.insert(pilot.path.end(), 5, line.points[0]);
  const int32_t n0 = static_cast<int32_t>(pilot.path.size());
  const int32_t a = std::max(n0 - 5, pilot.path_target);
  pilot.path.insert(pilot.path.end(), line.points.begin(), line.points.begin() + line.count);
  for (size_t i = size_t(n0); i < pilot.path.size(); ++i)  // negative speeds are flights
    pilot.path[i].speed += pilot.path[i].speed < 0 ? -LINE_SPEED_LAG : LINE_SPEED_LAG;
  if (in_lane) {
    for (size_t i = fresh ? 0 : size_t(n0); i < pilot.path.size(); ++i) {
      LinePoint& p = pilot.path[i];
      const double k = lane_share(pilot, p.x, p.z);
      p.x += float(k * pilot.lane_x);
      p.z += float(k * pilot.lane_z);
    }
    const LinePoint& end = line.points[size_t(line.count - 1)];
    if (lane_share(pilot, end.x, end.z) <= 0) pilot.lane_open = false;  // merged
  }
  smooth_junction(bike, pilot, a, n0);
  pilot.segment_end[n & 3] = static_cast<int32_t>(pilot.path.size()) - 1;

  if (n == 0) {
    const int32_t count = static_cast<int32_t>(pilot.path.size());
    const Vec3d p0 = point_vec(pilot.path[0]);
    pilot.path_target = count;
    for (int32_t i = 1; i < count; ++i) {
      if (length(point_vec(pilot.path[size_t(i)]) - p0) > 10) {
        pilot.path_target = i;
        break;
      }
    }
    // No stuck test while the field waits at the gate and launches: the time without progress
    // counts from the end of the start. Counted from 30 s of session time instead, a robot that
    // fell at the launch before reaching a point of its path lay in the field's path until then,
    // some 18 s after the gate dropped.
    pilot.last_progress_tick = std::max(sim_tick, race_start_tick) + int32_t(START_SECONDS / SIM_STEP);
  } else if (fresh) {
    // A path started on the course (a time trial's run-up from the gate the rider stands in):
    // the segment's first point can lie behind the bike, and the join from the frame to it
    // doubles back. Heading there, the target lay within the bike's turning circle and behind
    // it, where it never advances, and the robot circled beside the straight for ten minutes.
    // It heads for the first point well ahead of it instead.
    const Vec3d at = to_vec(dBodyGetPosition(bike->bodies[BODY_FRAME]));
    const Vec3d forward = frame_forward(bike);
    const int32_t count = static_cast<int32_t>(pilot.path.size());
    pilot.path_target = count - 1;
    for (int32_t i = 0; i < count; ++i) {
      const Vec3d d = point_vec(pilot.path[size_t(i)]) - at;
      if (d.x * forward.x + d.z * forward.z > JOIN_AHEAD) {
        pilot.path_target = i;
        break;
      }
    }
  }
}

void autopilot_join_at_gate(Bike* bike, int32_t gate) {
  AutoPilot* pilot = autopilot_of(bike);
  if (!pilot) return;
  pilot->path.clear();
  pilot->path_target = 0;
  pilot->path_segment = lines_counted_before(gate + 1);
  for (int32_t& end : pilot->segment_end) end = -1;
  pilot->roll_end = -1;
  pilot->gate_return = pilot->gate_missed = -1;
  pilot->lane_open = false;
  pilot->last_progress_tick = sim_tick;
}

int32_t path_gate_end(const Bike* bike, const AutoPilot& pilot) {
  const RiderTiming& rider = rider_timing(bike);
  if (!timing.present || pilot.path.empty()) return -1;
  const int32_t k = lines_counted_before(next_gate(rider));
  if (k >= pilot.path_segment) return int32_t(pilot.path.size()) - 1;
  return k < pilot.path_segment - 4 ? -1 : pilot.segment_end[k & 3];
}

// The path of segment n ends with the last point recorded before counted gate n. A robot weaving
// in recovery can pass beside a gate and ride on along its path: from then on no later gate
// counts (a lap's end cannot be skipped), and its gate count stood still for minutes. Unlike a
// robot that only follows its path, it rides back to the path before the gate, through it, and
// rejoins its line.
void path_check_gate(const Bike* bike, AutoPilot& pilot) {
  const RiderTiming& rider = rider_timing(bike);
  if (rider.finished || !timing.present || pilot.path.empty()) return;
  if (pilot.gate_return >= 0 && (rider.gate_index > pilot.gate_missed ||
                                 (rider.gate_index == pilot.gate_missed && gate_tick(rider, pilot.gate_missed) >= 0))) {
    // The gate counts as soon as the front wheel is in it, from whichever side: the return ends
    // there and the robot carries on from the first point past the gate. Held until it was back
    // at the point before the gate, it turned round there a second time to ride through a gate
    // it had already passed, and on a track narrower than its turning circle that took it up
    // berms and into ditches.
    pilot.path_target = std::min(pilot.gate_return + GATE_BACK_POINTS + 1, int32_t(pilot.path.size()) - 1);
    pilot.gate_return = pilot.gate_missed = -1;
    pilot.last_progress_tick = sim_tick;
    return;
  }
  const int32_t next = next_gate(rider);
  if (timing.lap_list[lap_entry_index(next)] >= LAP_ENTRY_UNCOUNTED) return;
  const int32_t k = lines_counted_before(next);
  const Checkpoint& gate = timing.checkpoints[lap_checkpoint(next)];
  const dReal* frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  if (pilot.gate_return >= 0) {
    const LinePoint& back = path_point(pilot, pilot.gate_return);
    const double ox = frame[0] - gate.px, oz = frame[2] - gate.pz;
    const double along = ox * gate.dx + oz * gate.dz, across = ox * gate.dz - oz * gate.dx;
    const bool before_gate = along < -GATE_APPROACH && std::fabs(across) < gate.radius;
    if (before_gate || horizontal_distance(frame[0], frame[2], back.x, back.z) < GATE_BACK_REACHED) {
      pilot.gate_return = pilot.gate_missed = -1;
      pilot.last_progress_tick = sim_tick;
    }
    return;
  }
  if (k >= pilot.path_segment || k < pilot.path_segment - 4) return;
  const int32_t end = pilot.segment_end[k & 3];
  if (end < 0 || nearest_point(pilot, frame[0], frame[2], end - GATE_NEAR_BEFORE, end + GATE_NEAR_AFTER) <=
                     end + GATE_MISSED_POINTS)
    return;
  pilot.gate_return = std::max(end - GATE_BACK_POINTS, 0);
  pilot.gate_missed = next;
  pilot.path_target = pilot.gate_return;
  pilot.ap_mode = 3;
  pilot.last_progress_tick = sim_tick;
}

// The normal controller races along the path: from 30 ft aside its aim lay so far across the
// bike's way that it leaned at the grip's limit at 14 ft/s, crossed the line, leaned the other
// way and fell or rode up the banks beside the track, while its target kept advancing so the
// stuck test never sent it into recovery (some 12 s of weaving after each knock).
void path_check_line(const Bike* bike, AutoPilot& pilot, const AutopilotContext& context) {
  const int32_t count = static_cast<int32_t>(pilot.path.size());
  if (pilot.ap_mode != 0 || pilot.launch_end_tick < 0 || count < 2 || rider_timing(bike).gate_index < 1) return;
  if (bike->front.depth <= 0 && bike->rear.depth <= 0) return;  // in the air over a jump
  // Off its line among other bikes it is traffic, which the normal controller and its follow
  // rule ride through: sent into recovery in the queue of the first turn, it braked hard behind
  // the bike ahead while it leaned, fell, and the bike behind fell over it.
  if (field_bike_near(bike, OFF_LINE_CROWD, context)) return;
  const dReal* frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  const int32_t i = nearest_point(pilot, frame[0], frame[2], pilot.path_target - OFF_LINE_SEARCH_POINTS, pilot.path_target);
  double nearest = 1e300;
  for (int32_t a = std::max(i - 1, 0); a <= std::min(i, count - 2); ++a) {
    const LinePoint& p = pilot.path[size_t(a)];
    const LinePoint& q = pilot.path[size_t(a + 1)];
    const double ex = q.x - p.x, ez = q.z - p.z, len2 = ex * ex + ez * ez;
    const double t = len2 > 0 ? std::clamp(((frame[0] - p.x) * ex + (frame[2] - p.z) * ez) / len2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, horizontal_distance(frame[0], frame[2], p.x + t * ex, p.z + t * ez));
  }
  if (nearest > OFF_LINE) pilot.ap_mode = 3;
}
