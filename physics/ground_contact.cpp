// Contacts of bikes with the ground: the height field's triangles around a wheel's tyre torus
// or a shape's spheres, searched for the deepest touch; the wheel's contact state, the shapes'
// soft contact joints, and the crash of a rider thrown onto the ground.
#include "physics/ground_contact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "physics/lean.h"
#include "physics/rider.h"
#include "physics/shape.h"
#include "physics/tyre.h"
#include "physics/world.h"
#include "track/terrain.h"

namespace {

// Farther out than this (ft) the ground is not tested: cell indices must stay in int range.
constexpr double GROUND_REACH = 1e7;
// Margin (ft) of the exact bounds that skip ground tests, against the rounding of the tests.
constexpr double CULL_MARGIN = 1e-5;

// Height sample with indices clamped to the grid.
double ground_height(const Terrain* t, int col, int row) {
  int last = t->grid_size - 1;
  col = std::clamp(col, 0, last);
  row = std::clamp(row, 0, last);
  return t->heights[size_t(row) * size_t(t->grid_size) + size_t(col)];
}

// The corners of cell (i, j), indexed 0 (i, j), 1 (i+1, j), 2 (i, j+1), 3 (i+1, j+1).
struct CellCorners {
  Vec3d c[4];
  double top;  // the highest of their heights
};
// The corners of cell (i, j) at spacing g from their heights: near[0..1] along row j and
// far[0..1] along row j + 1.
CellCorners corners_from(double g, int i, int j, const double near[2], const double far[2]) {
  CellCorners out = {{{i * g, near[0], j * g}, {(i + 1) * g, near[1], j * g}, {i * g, far[0], (j + 1) * g},
                      {(i + 1) * g, far[1], (j + 1) * g}},
                     0};
  out.top = std::max(std::max(out.c[0].y, out.c[1].y), std::max(out.c[2].y, out.c[3].y));
  return out;
}
CellCorners cell_corners(const Terrain* t, int i, int j) {
  const double near[2] = {ground_height(t, i, j), ground_height(t, i + 1, j)};
  const double far[2] = {ground_height(t, i, j + 1), ground_height(t, i + 1, j + 1)};
  return corners_from(t->spacing, i, j, near, far);
}

// Corners of the two triangles of cell (i, j); the diagonal alternates like a chess board.
constexpr int TRIANGLE_CORNERS[2][2][3] = {{{0, 1, 3}, {0, 2, 3}}, {{0, 1, 2}, {3, 2, 1}}};
const int* triangle_corners(int i, int j, int k) { return TRIANGLE_CORNERS[(i + j) & 1][k]; }

// Triangle k of a cell; false when it could not be prepared (never for a positive spacing).
bool cell_triangle(const CellCorners& corners, const int* index, GroundTriangle* out) {
  *out = {{corners.c[index[0]], corners.c[index[1]], corners.c[index[2]]}, {}};
  return ground_triangle_prepare(out);
}

// A block of cells: columns i0..i1, rows j0..j1.
struct CellRange {
  int i0, i1, j0, j1;
};

// The corners of a range of cells, each read once, for searches that visit every cell of it
// (neighbouring cells share corners). Ranges wider than the table read the grid per cell.
constexpr int CORNER_SPAN = 6;
struct CornerTable {
  const Terrain* terrain;
  int i0, j0;
  bool kept;
  double heights[CORNER_SPAN][CORNER_SPAN];  // [row - j0][column - i0]
};
void corner_table_fill(CornerTable* table, const Terrain* t, const CellRange& r) {
  table->terrain = t;
  table->i0 = r.i0;
  table->j0 = r.j0;
  const int columns = r.i1 - r.i0 + 2, rows = r.j1 - r.j0 + 2;
  table->kept = columns <= CORNER_SPAN && rows <= CORNER_SPAN;
  if (!table->kept) return;
  for (int row = 0; row < rows; row++) {
    for (int col = 0; col < columns; col++) table->heights[row][col] = ground_height(t, r.i0 + col, r.j0 + row);
  }
}
// cell_corners of cell (i, j) of the table's range.
CellCorners table_corners(const CornerTable& table, int i, int j) {
  if (!table.kept) return cell_corners(table.terrain, i, j);
  return corners_from(table.terrain->spacing, i, j, table.heights[j - table.j0] + (i - table.i0),
                      table.heights[j + 1 - table.j0] + (i - table.i0));
}
// The cells overlapping the square [x - reach, x + reach] x [z - reach, z + reach]; false when
// the centre is too far out or not a number.
bool cell_range(const Terrain* t, Vec3d centre, double reach, CellRange* out) {
  if (!(std::fabs(centre.x) < GROUND_REACH && std::fabs(centre.z) < GROUND_REACH && std::isfinite(centre.y))) {
    return false;
  }
  const double g = t->spacing;
  *out = {int(std::floor((centre.x - reach) / g)), int(std::ceil((centre.x + reach) / g)) - 1,
          int(std::floor((centre.z - reach) / g)), int(std::ceil((centre.z + reach) / g)) - 1};
  return true;
}

// The highest height sample at the corners of a range of cells.
double highest_corner(const Terrain* t, const CellRange& r) {
  const int last = t->grid_size - 1;
  const int c0 = std::clamp(r.i0, 0, last), c1 = std::clamp(r.i1 + 1, 0, last);
  const int r0 = std::clamp(r.j0, 0, last), r1 = std::clamp(r.j1 + 1, 0, last);
  float top = -std::numeric_limits<float>::infinity();
  for (int row = r0; row <= r1; row++) {
    const float* line = t->heights + size_t(row) * size_t(t->grid_size);
    for (int col = c0; col <= c1; col++) top = std::max(top, line[col]);
  }
  return top;
}

// Deepest hit of a test over every cell overlapping the square [x - reach, x + reach] x
// [z - reach, z + reach]; the first of equally deep hits in row order wins.
template <typename Test>
ContactHit deepest_over_cells(const Terrain* t, Vec3d centre, double reach, Test test) {
  ContactHit best = {-std::numeric_limits<double>::infinity(), {}, {}};
  CellRange r;
  if (!cell_range(t, centre, reach, &r)) return best;
  const double lowest = centre.y - reach;
  for (int j = r.j0; j <= r.j1; j++) {
    for (int i = r.i0; i <= r.i1; i++) {
      const CellCorners corners = cell_corners(t, i, j);
      // A cell wholly below the lowest reach of the body cannot touch it.
      if (corners.top < lowest) continue;
      for (int k = 0; k < 2; k++) {
        GroundTriangle triangle;
        if (!cell_triangle(corners, triangle_corners(i, j, k), &triangle)) continue;
        ContactHit hit = test(triangle);
        if (hit.depth > best.depth) best = hit;
      }
    }
  }
  return best;
}

// The wheel's deepest touch of the ground: the same hit, bit for bit, as testing every triangle
// of deepest_over_cells with the torus test, with far fewer tests. The torus test with a bar
// (beat) is exact whenever it finds deeper than the bar and never finds deeper than the exact
// test; so a bar just below the touch of the triangles under the tread circle, tested first,
// leaves every triangle that can be deepest exact, and the first deepest still wins. Triangles
// that provably cannot touch deeper than the bar are not even built.
ContactHit wheel_deepest(const Terrain* t, Vec3d centre, Vec3d axle, double ring, double tread) {
  const double none = -std::numeric_limits<double>::infinity();
  ContactHit best = {none, {}, {}};
  const double reach = ring + tread;
  CellRange r;
  if (!cell_range(t, centre, reach, &r)) return best;
  const double lowest = centre.y - reach;
  const auto test = [&](const GroundTriangle& triangle, double beat) {
    return torus_triangle(centre, axle, ring, tread, triangle, beat);
  };
  CornerTable table;
  corner_table_fill(&table, t, r);

  // First the cell under the tread circle's lowest point on level ground.
  int first_i = r.i0 - 1, first_j = r.j0 - 1;
  ContactHit first_hits[2] = {{none, {}, {}}, {none, {}, {}}};
  double bar = none;
  {
    Vec3d down = axle * axle.y - Vec3d{0, 1, 0};
    const double down_length = length(down);
    const Vec3d low = down_length > 1e-9 ? centre + down * (ring / down_length) : centre;
    const double g = t->spacing;
    const double ci = std::floor(low.x / g), cj = std::floor(low.z / g);
    if (ci >= r.i0 && ci <= r.i1 && cj >= r.j0 && cj <= r.j1) {
      first_i = int(ci);
      first_j = int(cj);
      const CellCorners corners = table_corners(table, first_i, first_j);
      // The triangle under the point goes first: it usually holds the touch, and the bar it
      // sets spares the other one's edge searches.
      const double fx = low.x / g - ci, fz = low.z / g - cj;
      const bool second_first = ((first_i + first_j) & 1) == 0 ? fz > fx : fx + fz > 1;
      for (int n = 0; n < 2 && !(corners.top < lowest); n++) {
        const int k = n ^ int(second_first);
        GroundTriangle triangle;
        if (!cell_triangle(corners, triangle_corners(first_i, first_j, k), &triangle)) continue;
        first_hits[k] = test(triangle, bar);
        if (first_hits[k].depth > 0) bar = std::max(bar, first_hits[k].depth * (1 - 1e-6));
      }
    }
  }

  // Ground whose highest point is this low lies below the whole tread circle (a leaning wheel's
  // circle reaches down less than its ring radius): no triangle's plane there can have the
  // circle's lowest point under it, and the tyre reaches down to lowest_tyre.
  const double circle_low = centre.y - ring * std::sqrt(std::max(0.0, 1 - axle.y * axle.y));
  const double below_circle = circle_low - CULL_MARGIN;
  const double lowest_tyre = circle_low - tread;
  const double slab = tread + CULL_MARGIN;
  for (int j = r.j0; j <= r.j1; j++) {
    for (int i = r.i0; i <= r.i1; i++) {
      const CellCorners corners = table_corners(table, i, j);
      if (corners.top < lowest) continue;
      if (i == first_i && j == first_j) {
        for (const ContactHit& hit : first_hits) {
          if (hit.depth > best.depth) best = hit;
        }
        continue;
      }
      double side[4];  // offsets of the corners along the axle
      for (int c = 0; c < 4; c++) side[c] = dot(corners.c[c] - centre, axle);
      for (int k = 0; k < 2; k++) {
        const int* index = triangle_corners(i, j, k);
        const double beat = std::max(best.depth, bar);
        const double top = std::max(std::max(corners.c[index[0]].y, corners.c[index[1]].y), corners.c[index[2]].y);
        if (top <= below_circle) {
          // Below the circle, a triangle wholly beside the tyre's slab (|offset| <= tread along
          // the axle) cannot touch it, and none goes deeper than its top above the tyre's
          // lowest point.
          const double s0 = side[index[0]], s1 = side[index[1]], s2 = side[index[2]];
          if ((s0 > slab && s1 > slab && s2 > slab) || (s0 < -slab && s1 < -slab && s2 < -slab)) continue;
          if (top - lowest_tyre + CULL_MARGIN < beat) continue;
        }
        GroundTriangle triangle;
        if (!cell_triangle(corners, index, &triangle)) continue;
        ContactHit hit = test(triangle, beat);
        if (hit.depth > best.depth) best = hit;
      }
    }
  }
  return best;
}

void clear_contact(WheelState* wheel) {
  wheel->depth = 0;
  wheel->on_ground = false;
}

}  // namespace

Vec3d wheel_normal_fix(Vec3d n) {
  if (n.y < 0) {
    if (n.x * n.x + n.z * n.z >= 1.0 / 1024) {
      n.y = 0;
    } else {
      n = {0, 1, 0};
    }
  }
  return n * (1 / length(n));
}

bool wheel_ground_search(const Terrain* terrain, WheelState* wheel, ContactHit* out) {
  const double ring = wheel->ring_radius;
  const double tread = wheel->tread_radius;
  const Vec3d centre = to_vec(dBodyGetPosition(wheel->body));
  const Vec3d axle = body_axis_x(wheel->body);
  ContactHit hit = wheel_deepest(terrain, centre, axle, ring, tread);
  if (!(hit.depth > 0)) {
    clear_contact(wheel);
    return false;
  }
  hit.normal = wheel_normal_fix(hit.normal);
  set3(wheel->contact_point, hit.point);
  set3(wheel->contact_normal, hit.normal);
  set3(wheel->slip_velocity, point_velocity(wheel->body, hit.point));
  wheel->depth = float(hit.depth);
  wheel->on_ground = true;
  *out = hit;
  return true;
}

bool wheel_ground_probe(const Terrain* terrain, WheelState* wheel) {
  ContactHit hit;
  return wheel_ground_search(terrain, wheel, &hit);
}

bool shape_ground_contacts(const Shape* shape, dBodyID body, const dReal* position, const dReal* rotation,
                           const Terrain* terrain) {
  if (!shape) return false;
  // Every sphere lies within the bounding sphere around the body's position: when no cell
  // under that reaches up to its lowest point, no sphere's search would test a triangle.
  const Vec3d body_position = to_vec(position);
  const double bound = shape->bounding_radius * (1 + 1e-6) + CULL_MARGIN;
  CellRange range;
  const double highest = cell_range(terrain, body_position, bound, &range)
                             ? highest_corner(terrain, range)
                             : std::numeric_limits<double>::infinity();
  if (highest < body_position.y - bound) return false;
  // A sphere whose lowest point is above all of that ground tests no triangle either.
  bool touched = false;
  for (int s = 0; s < shape->sphere_count; s++) {
    const ShapeSphere& sphere = shape->spheres[s];
    const double radius = sphere.radius;
    // The height alone decides most spheres.
    if (highest < world_y(position, rotation, sphere.centre) - radius - CULL_MARGIN) continue;
    const Vec3d centre = world_point(position, rotation, sphere.centre);
    ContactHit hit = deepest_over_cells(terrain, centre, radius, [&](const GroundTriangle& triangle) {
      return sphere_triangle(centre, radius, triangle);
    });
    if (!(hit.depth > 0)) continue;
    make_contact(body, nullptr, hit.point, hit.normal, hit.depth, sphere.friction, SHAPE_GROUND_STIFFNESS,
                 SHAPE_GROUND_DAMPING, nullptr);
    touched = true;
  }
  return touched;
}

bool bike_ground_contacts(Bike* bike, const Terrain* terrain) {
  float friction_factor = (bike->setup.options & OPTION_ARCADE) ? arcade_friction_factor(roll_angle(bike)) : 1.0f;
  bool touched = wheel_ground_contact(terrain, &bike->front, friction_factor);
  touched = wheel_ground_contact(terrain, &bike->rear, friction_factor) || touched;

  bool body_touched = false;
  bool rider_touched = false;
  for (int part : {BODY_FRAME, BODY_STEERING, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER}) {
    dBodyID body = bike->bodies[part];
    if (shape_ground_contacts(bike->shapes[part], body, dBodyGetPosition(body), dBodyGetRotation(body), terrain)) {
      body_touched = true;
      if (part == BODY_RIDER) rider_touched = true;
    }
  }
  // An upside-down rider hitting the ground at more than 5 ft/s crashes, unless already down
  // or protected by a negative invulnerability counter.
  if (rider_touched && !bike_crashed(bike) && bike->invulnerability >= 0) {
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal* v = dBodyGetLinearVel(rider);
    if (dBodyGetRotation(rider)[5] < 0 && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 25) crash_start(bike);
  }
  if (body_touched && !bike->touched_down) bike->touched_down = true;
  return touched || body_touched;
}

int wheel_contact_readout(const WheelState& wheel, char* out, size_t size) {
  const dReal* v = dBodyGetLinearVel(wheel.body);
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double horizontal = std::hypot(v[0], v[2]);
  const double dx = horizontal > 0 ? v[0] / horizontal : 0, dz = horizontal > 0 ? v[2] / horizontal : 0;
  const float* s = wheel.slip_velocity;
  const double slip = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const dReal* f = wheel.feedback.f1;
  const double across = wheel.depth > 0 ? -dz * f[0] + dx * f[2] : 0;
  const double along = wheel.depth > 0 ? dx * f[0] + dz * f[2] : 0;
  const int n = snprintf(out, size, "speed=%.2f\nslip=%.2f\nfx=%.2f\nfz=%.2f\n", speed, slip, across, along);
  return n < 0 ? 0 : std::min(n, size > 0 ? static_cast<int>(size) - 1 : 0);
}
