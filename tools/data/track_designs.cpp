// The generated tracks as data: "rabbithill", a hilly loam track; "ironworks", a supercross
// track inside a stadium; "longmeadow", a long outdoor national over rolling farmland.
#include "tools/data/track_design.h"

#include <cstring>

namespace {

// Rabbit Hill: the loop climbs and rounds the hill in the north-east. Corner 0 is the finish
// corner: the finish straight comes in from the east and the combined start straight leaves it
// northward. Banks: berms lean in (0.3 to 0.4 is about 17 to 22 degrees), the sweeper round the
// hill leans out.
TrackDesign rabbithill() {
  TrackDesign d{};
  d.dir = "rabbithill";
  d.name = "Rabbit Hill";
  d.course.corners = {
      {330, 1040, 45, 30, 0.0f, "finish corner"},
      {330, 650, 100, 32, 0.18f, "first turn"},
      {880, 650, 55, 28, 0.38f, "tabletop berm"},
      {880, 530, 55, 28, 0.38f, "tabletop berm exit"},
      {440, 530, 55, 28, 0.36f, "rhythm berm"},
      {440, 410, 55, 28, 0.36f, "rhythm berm exit"},
      {960, 410, 90, 26, 0.05f, "hill climb"},
      {1160, 330, 100, 26, -0.10f, "hilltop off-camber"},
      {1330, 470, 110, 26, -0.14f, "long off-camber"},
      {1300, 760, 110, 26, -0.06f, "hill descent"},
      {1080, 820, 70, 26, 0.25f, "bottom berm"},
      {1080, 930, 60, 26, 0.25f, "bottom berm exit"},
      {1300, 960, 55, 28, 0.36f, "rollers berm"},
      {1300, 1110, 55, 28, 0.36f, "whoops berm"},
      {880, 1110, 55, 28, 0.38f, "whoops hairpin"},
      {880, 1230, 55, 28, 0.38f, "whoops hairpin exit"},
      {1300, 1230, 55, 28, 0.36f, "double berm"},
      {1300, 1350, 55, 28, 0.36f, "back straight berm"},
      {560, 1350, 60, 26, -0.08f, "off-camber left"},
      {560, 1230, 60, 26, 0.20f, "chicane"},
      {760, 1160, 60, 26, 0.22f, "chicane exit"},
      {760, 1040, 50, 28, 0.30f, "finish straight berm"},
  };
  d.course.features = {
      {FEATURE_TABLETOP, "tabletop", 1, 110, course_tabletop(5.5f, 40, 30)},
      {FEATURE_RHYTHM, "rhythm section", 3, 70, course_rhythm(6, 3.5f)},
      {FEATURE_TRIPLE, "triple", 5, 200, course_gap_jump(7.5f, 13, 3)},
      {FEATURE_RHYTHM, "rollers", 11, 25, course_rhythm(3, 2.5f)},
      {FEATURE_WHOOPS, "whoops", 13, 60, course_whoops(12, 14, 1.8f)},
      {FEATURE_DOUBLE, "double", 15, 60, course_gap_jump(6.0f, 28, 2)},
      {FEATURE_TABLETOP, "big tabletop", 17, 120, course_tabletop(6.5f, 50, 36)},
      {FEATURE_STEP, "step-up", 17, 300, course_step_up(5, 20, 7, 34, 28)},
      {FEATURE_DOUBLE, "back double", 17, 500, course_gap_jump(5.0f, 24, 2)},
  };
  d.course.straight_width = 26;
  d.course.gate_x = 330;
  d.course.gate_z = 1300;
  d.course.merge_s = 40;
  d.course.finish_before = 90;
  // Level 9 at 1.5 ft: 1536 ft square. Heights: the start pad at exactly 0 ft, the lowest
  // ground a good 20 ft above min, the highest jump some 60 ft below max.
  d.ground = {9, 1.5f, -30.0f, 101.07f,
              {{1200, 470, 130, 30}, {640, 850, 90, 5}, {150, 250, 220, 10}},
              {1.4f, 0.6f}, 14, 160, 330, 1180, 150, 250, {0, 0, 0, 0}, 0, 0};
  d.surface = {{TILE_DIRT, TILE_BERM, TILE_GRASS, TILE_HARDPACK, TILE_DIRT_ALT, TILE_GRASS_ALT},
               TILE_DIRT, TILE_DIRT_ALT, TILE_BERM, TILE_HARDPACK, TILE_GRASS, TILE_GRASS_ALT, TILE_GRASS, -1, 0, 0};
  // Afternoon sun from the south-east, warm, with a cool sky fill; a hazy blue sky.
  d.light = {{0.55f, 0.5f, 0.4f}, {0.95f, 0.9f, 0.8f}, {0.42f, 0.45f, 0.5f}, {0.2f, 0.2f, 0.22f},
             {0.76f, 0.82f, 0.9f}, 0.00035f,
             {"sky/sky", {190, 210, 232}, {70, 120, 205}, {186, 196, 200}, {60, 50, 80}, 0.55f}};
  d.objects.cameras = {{150, 1}, {700, -1}, {1250, 1}, {1800, -1}, {2400, 1}, {3000, 1},
                       {3600, -1}, {4200, 1}, {4800, -1}, {5400, 1}};
  d.objects.banner_runs = {{520, -1}, {1700, 1}, {3900, 1}, {4600, -1}};
  d.objects.tree_candidates = 6000;
  d.objects.bale_curvature = 1.0f / 60.0f;
  d.objects.bale_gap = 11;
  d.start_checkpoints = {120, 220};
  return d;
}

// Ironworks Arena: a supercross lap of some 2000 ft on a stadium floor. The start straight runs
// north up the west side into a wide first turn; the rest is lanes joined by tight bermed
// 180-degree turns (two 90-degree bends 80 ft apart): the rhythm section along the north end,
// whoops westward, a triple eastward, a double down the east side and a tabletop over the finish
// on the straight back west.
TrackDesign ironworks() {
  TrackDesign d{};
  d.dir = "ironworks";
  d.name = "Ironworks Arena";
  // The finish corner sweeps round on 55 ft, too wide for hay bales, and barely banked: the start
  // straight crosses its outside, where at 30 ft its bales stood in the field's way off the gate,
  // and its bank raised at 55 ft, a hump the gate's experts fell on in the squeeze into the loop.
  d.course.corners = {
      {280, 650, 55, 26, 0.1f, "finish corner"},
      {280, 240, 45, 30, 0.30f, "first turn"},
      {660, 240, 30, 26, 0.40f, "rhythm berm"},
      {660, 370, 30, 26, 0.40f, "whoops berm"},
      {380, 370, 28, 26, 0.42f, "whoops hairpin"},
      {380, 450, 28, 26, 0.42f, "triple berm"},
      {660, 450, 30, 26, 0.40f, "east hairpin"},
      {660, 650, 30, 26, 0.40f, "finish berm"},
  };
  d.course.features = {
      {FEATURE_RHYTHM, "rhythm section", 1, 40, course_rhythm(8, 3.5f)},
      // Whoops the suspension follows at rolling speed: 2.6 ft every 11 ft put the frame on the
      // ground at all but 30 to 37 ft/s and the robots fell there most; clear of the berm's exit.
      {FEATURE_WHOOPS, "whoops", 3, 45, course_whoops(11, 14, 2.0f)},
      {FEATURE_TRIPLE, "triple", 5, 45, course_gap_jump(6.5f, 12, 3)},
      {FEATURE_DOUBLE, "double", 6, 25, course_gap_jump(5.0f, 20, 2)},
      {FEATURE_RHYTHM, "finish rollers", 7, 40, course_rhythm(3, 3.0f)},
      {FEATURE_TABLETOP, "finish table", 7, 190, course_tabletop(5.0f, 40, 25)},
  };
  d.course.straight_width = 24;
  d.course.gate_x = 280;
  d.course.gate_z = 740;
  d.course.merge_s = 40;
  d.course.finish_before = 90;
  // Level 9 at 1 ft: 1024 ft square, fine enough for whoops. The floor is flat at 0 ft; the
  // stands rise 40 ft round it.
  d.ground = {9, 1.0f, -20.0f, 95.0f, {}, {0, 0}, 0, 160, 280, 700, 150, 250, {170, 180, 740, 870}, 40, 70};
  d.surface = {{TILE_PACKED, TILE_BERM, TILE_DIRT, TILE_HARDPACK, TILE_CONCRETE, TILE_PACKED_ALT},
               TILE_PACKED, TILE_PACKED_ALT, TILE_BERM, TILE_HARDPACK, TILE_DIRT, TILE_DIRT, TILE_CONCRETE, -1, 0, 0};
  // Evening: the floodlights stand high over the floor, white and a little cool; a dusk sky,
  // warm at the horizon and deep blue above, with few clouds.
  d.light = {{0.25f, 0.9f, 0.35f}, {0.92f, 0.92f, 0.96f}, {0.46f, 0.46f, 0.52f}, {0.22f, 0.2f, 0.25f},
             {0.8f, 0.64f, 0.56f}, 0.0005f,
             {"sky/dusk", {236, 168, 128}, {38, 52, 118}, {80, 72, 78}, {40, 34, 40}, 0.68f}};
  // The finish berm's camera stands on the floor beside the lane leaving it: out behind the
  // berm's raised rim, the ground close to the lens filled the lower half of its picture.
  d.objects.cameras = {{60, 1}, {330, -1}, {600, 1}, {860, -1}, {1120, 1}, {1380, -1}, {1700, 1}, {1900, -1}};
  d.objects.banner_runs = {{40, 1}, {40, -1}, {1750, 1}};
  d.objects.tree_candidates = 0;
  d.objects.bale_curvature = 1.0f / 50.0f;
  // Well out from the hairpins: robots driving out of them toward the triple and the double run
  // wide, and bales 11 ft off the edge felled them there.
  d.objects.bale_gap = 24;
  d.objects.stadium = true;
  d.start_checkpoints = {100};
  return d;
}

// Long Meadow: a national of some 9500 ft over farmland. The start straight runs north up the
// west side; the lap climbs the long hill in the north, drops off it eastward, runs south
// through the sand by the stream, winds over the knoll in the east and comes home along a
// straight of 2000 ft with two big tables.
TrackDesign longmeadow() {
  TrackDesign d{};
  d.dir = "longmeadow";
  d.name = "Long Meadow National";
  d.course.corners = {
      {400, 2550, 60, 34, 0.20f, "finish corner"},
      {400, 1700, 120, 36, 0.15f, "first turn"},
      {1000, 1550, 110, 32, 0.22f, "hill bottom"},
      {1000, 600, 100, 32, 0.18f, "hilltop"},
      {1700, 400, 120, 30, 0.05f, "ridge sweeper"},
      {2600, 700, 90, 32, 0.28f, "valley berm"},
      {2650, 1500, 100, 32, 0.25f, "sand exit"},
      {1800, 1300, 70, 30, 0.35f, "knoll hairpin"},
      {1700, 2100, 80, 30, 0.30f, "knoll descent"},
      {2600, 2300, 90, 32, 0.30f, "back berm"},
      {2550, 2750, 80, 32, 0.30f, "home turn"},
  };
  // Off a lip onto a landing 3 ft lower.
  const std::vector<CourseKey> step_down = {{0, 0}, {48, 6.5f}, {51, 6}, {58, 2.5f}, {78, 2.5f}, {88, 3.5f}, {94, 3.5f}, {140, 0}};
  d.course.features = {
      {FEATURE_TABLETOP, "first tabletop", 1, 140, course_tabletop(7.0f, 60, 40)},
      // The step-up's top begins 35 ft past the lip and is 62 ft long: with its face 47 ft on,
      // flights cased it below 65 ft/s, and faster ones flew off the short top onto the landing's foot.
      {FEATURE_STEP, "hill step-up", 2, 250, course_step_up(6, 10, 8.5f, 62, 50)},
      {FEATURE_DOUBLE, "hill double", 2, 500, course_gap_jump(7.0f, 34, 2)},
      {FEATURE_TABLETOP, "ridge tabletop", 4, 150, course_tabletop(8.0f, 70, 45)},
      {FEATURE_STEP, "step-down", 4, 500, step_down},
      {FEATURE_DOUBLE, "knoll double", 6, 200, course_gap_jump(6.5f, 30, 2)},
      {FEATURE_RHYTHM, "knoll rollers", 6, 420, course_rhythm(4, 3.0f)},
      {FEATURE_TABLETOP, "knoll tabletop", 7, 250, course_tabletop(7.0f, 55, 40)},
      // Its landing's top 60 ft past the lip, as far as the doubles' (54 to 60 ft): at 76 ft no
      // two neighbouring speeds flew it cleanly, and every skill rolled it.
      {FEATURE_TRIPLE, "back triple", 8, 300, course_gap_jump(7.0f, 6, 3)},
      {FEATURE_TABLETOP, "home tabletop", 10, 500, course_tabletop(8.0f, 80, 45)},
      {FEATURE_DOUBLE, "home double", 10, 1100, course_gap_jump(7.0f, 36, 2)},
  };
  d.course.straight_width = 30;
  d.course.gate_x = 400;
  d.course.gate_z = 2700;
  d.course.merge_s = 40;
  d.course.finish_before = 150;
  // Level 10 at 1.5 ft: 3072 ft square. The long hill in the north, a knoll in the east, a low
  // rise in the infield, the land rising toward the field's edges.
  d.ground = {10, 1.5f, -40.0f, 160.0f,
              {{1400, 500, 350, 75}, {2150, 1750, 260, 35}, {700, 1100, 300, 25}, {1600, 2900, 300, 15}},
              {3.0f, 1.2f}, 20, 250, 400, 2620, 180, 250, {0, 0, 0, 0}, 0, 0};
  d.surface = {{TILE_DIRT, TILE_BERM, TILE_GRASS, TILE_HARDPACK, TILE_SAND, TILE_DIRT_ALT, TILE_GRASS_ALT},
               TILE_DIRT, TILE_DIRT_ALT, TILE_BERM, TILE_HARDPACK, TILE_GRASS, TILE_GRASS_ALT, TILE_GRASS, 5, 80, 520};
  // Midday summer sun from the south-west, bright, a deep blue sky with heaps of cloud.
  d.light = {{-0.35f, 0.8f, 0.45f}, {1.0f, 0.96f, 0.88f}, {0.4f, 0.44f, 0.52f}, {0.2f, 0.2f, 0.22f},
             {0.74f, 0.8f, 0.9f}, 0.00025f,
             {"sky/noon", {200, 220, 240}, {45, 105, 210}, {150, 168, 146}, {50, 60, 50}, 0.5f}};
  for (int k = 0; k < 18; k++) d.objects.cameras.push_back({150.0f + 530.0f * k, k % 2 ? -1.0f : 1.0f});
  d.objects.banner_runs = {{60, 1}, {60, -1}, {8000, 1}, {8600, -1}};
  d.objects.tree_candidates = 24000;
  d.objects.bale_curvature = 1.0f / 130.0f;
  d.objects.bale_gap = 11;
  d.start_checkpoints = {120, 220};
  return d;
}

}  // namespace

const std::vector<TrackDesign>& track_designs() {
  static const std::vector<TrackDesign> designs = {rabbithill(), ironworks(), longmeadow()};
  return designs;
}

const TrackDesign* track_design_find(const char* dir) {
  for (const TrackDesign& d : track_designs()) {
    if (std::strcmp(d.dir, dir) == 0) return &d;
  }
  return nullptr;
}
