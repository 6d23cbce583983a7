// The built-in bike model table. Every row shares the chassis geometry; each class shares its
// masses and suspension ranges; each make has its own gearbox; every row has its own torque
// curves built from its peak torque with one common shape.
#include "physics/bike_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "physics/vec3.h"

namespace {

// Masses and spring ranges shared by a class of models.
struct ChassisClass {
  // Copied straight into row.frame_mass, so every row of the class gets the same frame mass.
  float frame_mass;
  float fork_mass;
  // Each min/max pair becomes the row's fork_spring_min and fork_spring_max range; the classes
  // differ at both ends.
  float fork_spring_min, fork_spring_max;
  float swingarm_mass;
  float shock_spring_min, shock_spring_max;
  float rider_mass;
  // Only the high-speed rebound values vary by class; build_row sets every other fork and shock
  // damping value to one constant for all rows.
  float fork_hs_reb;
  float shock_hs_reb;
};

// Values follow field order: frame 4.735, fork 0.703125, fork springs 376.303 to 913.878, swing
// arm 0.5025, shock springs 2486.29 to 5174.16, rider 5.46875, then rebound 32 and 650. Both R450
// and R350 rows use this class.
constexpr ChassisClass CHASSIS_450 = {4.735f,   0.703125f, 376.303f, 913.878f, 0.5025f,
                                      2486.29f, 5174.16f,  5.46875f, 32,       650};
constexpr ChassisClass CHASSIS_250 = {4.365625f, 0.75375f, 322.545f, 860.12f, 0.589375f,
                                      2083.1f,   4770.98f, 5.46875f, 30,      600};
// Used only by R250F rows.
constexpr ChassisClass CHASSIS_250F = {4.24f,    0.703125f, 335.984f, 873.56f, 0.504375f,
                                       2217.5f,  4905.37f,  4.6875f,  30,      600};
constexpr ChassisClass CHASSIS_125 = {3.65375f, 0.739688f, 322.545f, 860.12f, 0.541875f,
                                      1814.32f, 4502.19f,  4.6875f,  30,      600};
// Used by R50 rows; it has the same lower fork mass, swing arm mass, shock spring range and rider
// mass as CHASSIS_125, but a lighter frame and a softer fork spring range.
constexpr ChassisClass CHASSIS_50 = {3.34125f, 0.739688f, 309.106f, 846.681f, 0.541875f,
                                     1814.32f, 4502.19f,  4.6875f,  30,       600};

// Engine characteristics shared by an engine family. The closed-throttle curve is a straight
// line from closed0 at 0 rpm to closed49 at 24500 rpm, except for the big four-strokes, which use
// the stepped curve of closed_torque_450 below.
struct EngineFamily {
  float inertia;  // slug·ft²
  // These become the row's driveline_stiffness and driveline_damping.
  float stiffness, damping;
  // Copied unchanged, and max_rpm also decides where build_open_torque puts the zero of the
  // full-throttle curve.
  float shift_down_rpm, shift_up_rpm, max_rpm;
  // Ignored for ENGINE_450F, because build_row chooses closed_torque_450 for that engine by its
  // address.
  float closed0, closed49;
};

// A max_rpm of 12000 falls exactly on index 24, the same entry where REFERENCE_OPEN_TORQUE reaches
// 0.
constexpr EngineFamily ENGINE_450F = {0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 0, 0};
// R350 rows take the straight line, not the stepped curve. At k = 10 (5000 rpm) it gives 1.5 −
// 17.5 × 10/49 ≈ −2.07.
constexpr EngineFamily ENGINE_350F = {0.0068359f, 7500, 0.75f, 7000, 11500, 13000, 1.5f, -16};
constexpr EngineFamily ENGINE_250 = {0.0068359f, 7500, 0.75f, 6000, 9000, 10500, 1, -10};
// 13250 is not on the 500 rpm grid, so 26.5 rounds up to cut index 27.
constexpr EngineFamily ENGINE_250F = {0.0048828f, 7500, 0.75f, 8000, 12500, 13250, 1.5f, -14};
constexpr EngineFamily ENGINE_125 = {0.0048828f, 7500, 0.75f, 9400, 12000, 12750, 0.5f, -6};
// Its driveline is much softer (1200 against 7500) and its closed-throttle line is smaller,
// running from 0.15 down to −1.6.
constexpr EngineFamily ENGINE_50 = {0.0011936f, 1200, 1, 9400, 12000, 12750, 0.15f, -1.6f};

// A make's transmission: primary reduction, stock sprockets and gears (-1 = no such gear).
// The published-style ratios of each make's gearbox for its class, rounded to the tooth
// counts such gearboxes use.
struct Gearbox {
  float primary;
  // These are tooth counts stored as floats and copied into the row's sprocket fields.
  float front_sprocket, rear_sprocket;
  // build_row copies sizeof row.gear_ratio bytes from here, so both arrays must keep the same
  // length and element type. The -1 markers reach the row unchanged.
  float gears[GEAR_COUNT];
};

// Two model lines share this gearbox through R450; it has five gears and the sixth is marked -1.
constexpr Gearbox GEARS_KTM_450 = {2.451613f, 13, 48, {2, 1.666667f, 1.4f, 1.181818f, 1, -1}};
constexpr Gearbox GEARS_HONDA_450 = {
    2.321429f, 13, 49, {2.133333f, 1.705882f, 1.421053f, 1.210526f, 1.043478f, -1}};
constexpr Gearbox GEARS_KAWASAKI_450 = {
    2.272727f, 13, 50, {1.857143f, 1.571429f, 1.333333f, 1.157895f, 1.037037f, -1}};
constexpr Gearbox GEARS_SUZUKI_450 = {2.478261f, 13, 49, {1.875f, 1.5625f, 1.333333f, 1.15f, 1, -1}};
constexpr Gearbox GEARS_YAMAHA_450 = {
    2.652174f, 13, 49, {2, 1.625f, 1.333333f, 1.111111f, 0.965517f, -1}};
constexpr Gearbox GEARS_KTM_350 = {2.807692f, 13, 50, {2, 1.625f, 1.35f, 1.15f, 1, -1}};
constexpr Gearbox GEARS_KTM_250 = {2.769231f, 13, 48, {2, 1.6f, 1.333333f, 1.142857f, 0.954545f, -1}};
constexpr Gearbox GEARS_HONDA_250 = {
    2.684211f, 13, 50, {1.857143f, 1.5f, 1.263158f, 1.1f, 0.954545f, -1}};
constexpr Gearbox GEARS_KAWASAKI_250 = {
    2.666667f, 13, 50, {1.785714f, 1.470588f, 1.263158f, 1.1f, 0.952381f, -1}};
constexpr Gearbox GEARS_SUZUKI_250 = {
    2.761905f, 13, 49, {1.866667f, 1.5f, 1.263158f, 1.1f, 0.956522f, -1}};
constexpr Gearbox GEARS_YAMAHA_250 = {2.75f, 13, 48, {1.8f, 1.5f, 1.263158f, 1.1f, 0.954545f, -1}};
constexpr Gearbox GEARS_HONDA_250F = {
    3.473684f, 13, 49, {2.230769f, 1.8f, 1.470588f, 1.227273f, 1.043478f, -1}};
// One of the gearboxes that has all six gears.
constexpr Gearbox GEARS_KTM_250F = {
    3.041667f, 13, 50, {2.461538f, 2, 1.647059f, 1.368421f, 1.190476f, 1.090909f}};
constexpr Gearbox GEARS_KAWASAKI_250F = {
    3.304348f, 13, 50, {2.142857f, 1.733333f, 1.4375f, 1.2f, 1.045455f, -1}};
constexpr Gearbox GEARS_SUZUKI_250F = {
    3.352941f, 13, 48, {2.142857f, 1.75f, 1.444444f, 1.2f, 1.043478f, -1}};
constexpr Gearbox GEARS_YAMAHA_250F = {
    3.352941f, 13, 48, {2.307692f, 1.8125f, 1.5f, 1.272727f, 1.086957f, -1}};
constexpr Gearbox GEARS_HONDA_125 = {
    3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}};
constexpr Gearbox GEARS_KAWASAKI_125 = {
    3.4f, 13, 51, {2.384615f, 1.866667f, 1.5625f, 1.3125f, 1.136364f, 1}};
constexpr Gearbox GEARS_SUZUKI_125 = {
    3.263158f, 13, 52, {2.285714f, 1.8f, 1.5f, 1.277778f, 1.115385f, 1}};
constexpr Gearbox GEARS_YAMAHA_125 = {
    3.4f, 13, 51, {2.266667f, 1.8125f, 1.5f, 1.294118f, 1.136364f, 1}};
constexpr Gearbox GEARS_KTM_125 = {
    3.473684f, 13, 50, {2.142857f, 1.75f, 1.470588f, 1.25f, 1.090909f, 0.958333f}};
// The three gearboxes for the 50 rows share the primary, the 12-tooth front sprocket and the
// gears, and differ only in the rear sprocket: 54, 56 and 55 teeth.
constexpr Gearbox GEARS_50_CR = {
    3.714286f, 12, 54, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}};
constexpr Gearbox GEARS_50_KX = {
    3.714286f, 12, 56, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}};
constexpr Gearbox GEARS_50 = {3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f}};

// One row: key, sound class, model base, class, engine, gearbox and the full-throttle peak.
// Peak torques: the class's typical rear-wheel figure converted to the crank, with the newer
// model years of a make a little stronger than the older ones.
struct RowSpec {
  // bike_info_find compares this key with strcmp, so it must stay unique; with duplicates, the
  // later row would hide the earlier one.
  const char* name;
  // Copied to row.engine_class. R350 rows pass it as an argument, while every other macro fixes it
  // per class.
  const char* engine_class;
  // Prefix of every per-model file name, built as "@" plus base plus suffix; several rows share
  // one base.
  const char* base;
  // build_row compares engine with &ENGINE_450F, so rows must point at these very constants, not
  // at copies, to get the stepped closed-throttle curve.
  const ChassisClass* chassis;
  const EngineFamily* engine;
  const Gearbox* gears;
  // Ignored for row 0, which takes REFERENCE_OPEN_TORQUE instead; its 35.7494 equals that table's
  // peak.
  float peak_torque;  // lbf·ft
  // Divided by 500 to find the peak entry. For example, 7500 gives index 15, where
  // REFERENCE_OPEN_TORQUE holds 35.7494; a value off the grid would be truncated to the entry
  // below.
  float peak_rpm;     // a multiple of 500
};

// Each macro expands to a braced RowSpec in field order. R450 fixes the sound class and pairs
// CHASSIS_450 with ENGINE_450F.
#define R450(name, base, gears, peak, rpm) \
  {name, "450f", base, &CHASSIS_450, &ENGINE_450F, &gears, peak, rpm}
// Base, gearbox and engine are fixed, but the sound class is an argument; the chassis is
// CHASSIS_450.
#define R350(name, sound, peak, rpm) \
  {name, sound, "350sxfv2016", &CHASSIS_450, &ENGINE_350F, &GEARS_KTM_350, peak, rpm}
#define R250(name, base, gears, peak, rpm) \
  {name, "250", base, &CHASSIS_250, &ENGINE_250, &gears, peak, rpm}
#define R250F(name, base, gears, peak, rpm) \
  {name, "250f", base, &CHASSIS_250F, &ENGINE_250F, &gears, peak, rpm}
// The name is passed twice, so the key also serves as the model base.
#define R125(name, gears, peak, rpm) {name, "125", name, &CHASSIS_125, &ENGINE_125, &gears, peak, rpm}
// The bases passed here are keys of R125 rows, so these rows load those rows' per-model files.
#define R50(name, base, gears, peak, rpm) \
  {name, "50", base, &CHASSIS_50, &ENGINE_50, &gears, peak, rpm}

// Order matters: index 0 gets the measured reference curve, and bike_info_find falls back to the
// first row whose key contains a pattern, or else to index 0. The initializer must supply exactly
// BIKE_INFO_COUNT rows, because build_row dereferences the pointers of every row.
const RowSpec ROWS[BIKE_INFO_COUNT] = {
    R450("450sxf(2018)", "450sxfv2016", GEARS_KTM_450, 35.7494f, 7500),
    R450("crf450(2018)", "crf450v2017", GEARS_HONDA_450, 35.4f, 7500),
    R450("fc450(2018)", "fc450v2016", GEARS_KTM_450, 35.6f, 7500),
    R450("kx450f(2018)", "kx450fv2016", GEARS_KAWASAKI_450, 35.0f, 8000),
    R450("rmz450(2018)", "rmz450", GEARS_SUZUKI_450, 34.6f, 7500),
    R450("yz450f(2018)", "yz450fv2014", GEARS_YAMAHA_450, 35.9f, 8000),
    R450("450sxf(2017)", "450sxfv2016", GEARS_KTM_450, 35.5f, 7500),
    R450("crf450(2017)", "crf450v2017", GEARS_HONDA_450, 35.1f, 7500),
    R450("fc450(2017)", "fc450v2016", GEARS_KTM_450, 35.3f, 7500),
    R450("kx450f(2017)", "kx450fv2016", GEARS_KAWASAKI_450, 34.6f, 8000),
    R450("rmz450(2017)", "rmz450", GEARS_SUZUKI_450, 34.4f, 7500),
    R450("yz450f(2017)", "yz450fv2014", GEARS_YAMAHA_450, 35.6f, 8000),
    R350("350sxf(2017)", "250f", 27.2f, 9500),
    R450("450sxf(2016)", "450sxfv2016", GEARS_KTM_450, 35.2f, 7500),
    R450("crf450(2016)", "crf450v2017", GEARS_HONDA_450, 34.2f, 7000),
    R450("kx450f(2016)", "kx450fv2016", GEARS_KAWASAKI_450, 34.5f, 8000),
    R450("rmz450(2016)", "rmz450", GEARS_SUZUKI_450, 34.4f, 7500),
    R450("yz450f(2016)", "yz450fv2014", GEARS_YAMAHA_450, 35.4f, 8000),
    R450("crf450(2013)", "crf450v2017", GEARS_HONDA_450, 34.0f, 7000),
    R450("kx450f(2013)", "kx450fv2016", GEARS_KAWASAKI_450, 34.3f, 7500),
    R450("rmz450(2013)", "rmz450", GEARS_SUZUKI_450, 33.9f, 7500),
    R450("yz450f(2013)", "yz450fv2014", GEARS_YAMAHA_450, 34.8f, 8000),
    R450("450sxf(2013)", "450sxfv2016", GEARS_KTM_450, 34.6f, 7500),
    R350("350sxf(2013)", "250f", 26.4f, 9500),
    R450("crf450(2011)", "crf450v2017", GEARS_HONDA_450, 33.8f, 7000),
    R450("kx450f(2011)", "kx450fv2016", GEARS_KAWASAKI_450, 34.0f, 7500),
    R450("rmz450(2011)", "rmz450", GEARS_SUZUKI_450, 33.6f, 7500),
    R450("yz450f(2011)", "yz450fv2014", GEARS_YAMAHA_450, 34.5f, 7500),
    R450("450sxf(2011)", "450sxfv2016", GEARS_KTM_450, 34.2f, 7500),
    R350("350sxf(2011)", "450f", 25.9f, 9000),
    R250("250sx(2012)", "250sx", GEARS_KTM_250, 32.6f, 8000),
    R250("cr250(2007)", "cr250", GEARS_HONDA_250, 31.8f, 8000),
    R250("kx250(2006)", "kx250", GEARS_KAWASAKI_250, 31.5f, 8000),
    R250("rm250(2008)", "rm250", GEARS_SUZUKI_250, 31.9f, 7500),
    R250("yz250(2012)", "yz250", GEARS_YAMAHA_250, 32.2f, 8000),
    R250F("crf250(2018)", "crf250v2018", GEARS_HONDA_250F, 18.4f, 10000),
    R250F("fc250(2018)", "fc250v2016", GEARS_KTM_250F, 18.6f, 9500),
    R250F("kx250f(2018)", "kx250fv2017", GEARS_KAWASAKI_250F, 18.7f, 10000),
    R250F("rmz250(2018)", "rmz250v2010", GEARS_SUZUKI_250F, 17.9f, 9500),
    R250F("yz250f(2018)", "yz250fv2014", GEARS_YAMAHA_250F, 18.8f, 10000),
    R250F("250sxf(2018)", "250sxfv2016", GEARS_KTM_250F, 18.9f, 9500),
    R250F("crf250(2017)", "crf250v2018", GEARS_HONDA_250F, 17.9f, 10000),
    R250F("fc250(2017)", "fc250v2016", GEARS_KTM_250F, 18.4f, 9500),
    R250F("kx250f(2017)", "kx250fv2017", GEARS_KAWASAKI_250F, 18.4f, 10000),
    R250F("rmz250(2017)", "rmz250v2010", GEARS_SUZUKI_250F, 17.8f, 9500),
    R250F("yz250f(2017)", "yz250fv2014", GEARS_YAMAHA_250F, 18.6f, 10000),
    R250F("250sxf(2017)", "250sxfv2016", GEARS_KTM_250F, 18.7f, 9500),
    R250F("crf250(2016)", "crf250v2018", GEARS_HONDA_250F, 17.8f, 10000),
    R250F("kx250f(2016)", "kx250fv2017", GEARS_KAWASAKI_250F, 18.2f, 10000),
    R250F("rmz250(2016)", "rmz250v2010", GEARS_SUZUKI_250F, 17.7f, 9500),
    R250F("yz250f(2016)", "yz250fv2014", GEARS_YAMAHA_250F, 18.4f, 10000),
    R250F("250sxf(2016)", "250sxfv2016", GEARS_KTM_250F, 18.8f, 9000),
    R250F("crf250(2013)", "crf250v2018", GEARS_HONDA_250F, 17.4f, 9500),
    R250F("kx250f(2013)", "kx250fv2017", GEARS_KAWASAKI_250F, 17.9f, 9500),
    R250F("rmz250(2013)", "rmz250v2010", GEARS_SUZUKI_250F, 17.5f, 9500),
    R250F("yz250f(2013)", "yz250fv2014", GEARS_YAMAHA_250F, 17.8f, 9500),
    R250F("250sxf(2013)", "250sxfv2016", GEARS_KTM_250F, 18.9f, 8500),
    R250F("crf250(2009)", "crf250v2018", GEARS_HONDA_250F, 17.0f, 9500),
    R250F("kx250f(2009)", "kx250fv2017", GEARS_KAWASAKI_250F, 17.4f, 9500),
    R250F("rmz250(2009)", "rmz250v2010", GEARS_SUZUKI_250F, 17.2f, 9000),
    R250F("yz250f(2009)", "yz250fv2014", GEARS_YAMAHA_250F, 17.3f, 9000),
    R250F("250sxf(2009)", "250sxfv2016", GEARS_KTM_250F, 17.8f, 9000),
    R250F("crf250(2008)", "crf250v2018", GEARS_HONDA_250F, 16.9f, 9500),
    R250F("kx250f(2008)", "kx250fv2017", GEARS_KAWASAKI_250F, 17.2f, 9500),
    R250F("rmz250(2008)", "rmz250v2010", GEARS_SUZUKI_250F, 17.1f, 9000),
    R250F("yz250f(2008)", "yz250fv2014", GEARS_YAMAHA_250F, 17.2f, 9000),
    R125("cr125", GEARS_HONDA_125, 16.0f, 10000),
    R125("kx125", GEARS_KAWASAKI_125, 15.8f, 10500),
    R125("rm125", GEARS_SUZUKI_125, 15.6f, 10500),
    R125("yz125", GEARS_YAMAHA_125, 16.2f, 10500),
    R125("125sx", GEARS_KTM_125, 16.4f, 10500),
    R250F("crf250(2007)", "crf250v2018", GEARS_HONDA_250F, 16.8f, 9500),
    R250F("kx250f(2007)", "kx250fv2017", GEARS_KAWASAKI_250F, 17.0f, 9500),
    R250F("rmz250(2007)", "rmz250v2010", GEARS_SUZUKI_250F, 17.0f, 9000),
    R250F("yz250f(2007)", "yz250fv2014", GEARS_YAMAHA_250F, 17.1f, 9000),
    R250F("yz250f_se(2006)", "yz250f_se", GEARS_YAMAHA_250F, 17.6f, 9500),
    R50("rs50cr", "cr125", GEARS_50_CR, 4.1f, 9500),
    R50("rs50kx", "kx125", GEARS_50_KX, 4.2f, 9500),
    R50("rs50rm", "rm125", GEARS_50, 4.0f, 9500),
    R50("rs50yz", "yz125", GEARS_50, 4.3f, 9500),
};

#undef R450
#undef R350
#undef R250
#undef R250F
#undef R125
#undef R50

// The measured curves of the reference model, 450sxf(2018).
constexpr float REFERENCE_OPEN_TORQUE[TORQUE_POINTS] = {
    5,        5,        5,        5,        5,        8.70099f, 12.402f,  16.103f,  19.804f,
    23.505f,  27.2795f, 30.1758f, 32.8082f, 34.4135f, 35.5568f, 35.7494f, 35.3008f, 34.7196f,
    32.4522f, 30.5175f, 28.6975f, 26.3656f, 24.3316f, 12.1658f, 0,        -10,      -11,
    -12,      -13,      -14,      -15,      -16,      -17,      -18,      -19,      -20,
    -21,      -22,      -23,      -24,      -25,      -26,      -27,      -28,      -29,
    -30,      -31,      -32,      -33,      -34};

// Closed throttle of the big four-strokes: 2, 2, 1, 0, then -1, -1, -2, -2 ... down to -23.
float closed_torque_450(int k) {
  if (k < 2) return 2;
  if (k < 4) return float(3 - k);
  // Integer division makes the steps come in equal pairs: k = 4 and 5 give −1, k = 6 and 7 give
  // −2, and k = 49 gives −(47/2) = −23.
  return -float((k - 2) / 2);
}

// Full-throttle curve of one row with the reference shape: a plateau of 14% of the peak up to
// 2000 rpm, an easing rise to the peak, a fall to about 60% of the peak, a halving one entry
// before max_rpm, 0 at max_rpm (rounded up to the table grid) and a falling negative tail
// that acts as the rev limiter.
void build_open_torque(const RowSpec& row, float* out) {
  const float peak = row.peak_torque;
  // Worked example for a row with peak 18.4 at 10000 rpm on ENGINE_250F: peak_index is 20.
  const int peak_index = int(row.peak_rpm / 500);
  // ceil keeps the cut at or above max_rpm: 13250/500 = 26.5 gives 27, so entry 27 (13500 rpm) is
  // the zero.
  const int cut_index = int(std::ceil(row.engine->max_rpm / 500));
  // For the example row, 0.14 × 18.4 ≈ 2.576.
  const float plateau = 0.14f * peak;
  // Entries must be written in ascending k, because the halving entry reads out[k − 1].
  for (int k = 0; k < TORQUE_POINTS; k++) {
    float value;
    if (k <= 4) {
      value = plateau;
    } else if (k <= peak_index) {
      // x runs from 1/(peak_index − 4) up to 1, so peak_index must exceed 4 or this divides by
      // zero. Every row's peak_rpm is at least 7000, so peak_index is at least 14.
      float x = float(k - 4) / float(peak_index - 4);
      // 1 − (1 − x)² rises steeply and then flattens, reaching exactly the peak at k = peak_index.
      // In the example, k = 12 gives x = 0.5 and 2.576 + 15.824 × 0.75 ≈ 14.44.
      value = plateau + (peak - plateau) * (1 - (1 - x) * (1 - x));
    } else if (k < cut_index - 1) {
      // y stays below 1 in this branch, so the curve never quite falls to 59% of the peak. In the
      // example, k = 24 gives y = 4/7.
      float y = float(k - peak_index) / float(cut_index - peak_index);
      // For y = 4/7, y·√y ≈ 0.432, so k = 24 gives 18.4 × (1 − 0.177) ≈ 15.14, and k = 25 gives
      // about 13.85.
      value = peak * (1 - 0.41f * y * std::sqrt(y));
    } else if (k == cut_index - 1) {
      // Half of the previous entry; in the example, k = 26 gives about 6.92.
      value = out[k - 1] * 0.5f;
    } else if (k == cut_index) {
      value = 0;
    } else {
      // Starts at −28% of the peak one entry past the cut and falls a further 2.8% of the peak per
      // entry. In the example, k = 28 gives −5.15 and k = 29 gives −5.67.
      value = -0.28f * peak - 0.028f * peak * float(k - cut_index - 1);
    }
    out[k] = value;
  }
}

// Shared file names of every row, in BikeModelFile order; null where the name is per model.
constexpr const char* SHARED_FILES[BIKE_MODEL_FILES] = {
    nullptr,                 "@generic_frame.shp",      nullptr,
    nullptr,                 "@generic_fork_upper.shp", nullptr,
    "@generic_fork_lower.shp", nullptr,                 "@generic_swingarm.shp",
    "@front_wheel.vm",       "@front_wheel.shp",        "@rear_wheel.vm",
    "@rear_wheel.shp",       "@wheels.png",             "@rider_head.vm",
    "@rider_head.png",       "@rider_body.vm",          "@rider_body_fp.vm",
    "@generic_rider.shp",    "@rider_body.png",         nullptr,
    nullptr,                 "@rider_plate.vm"};
// Suffix after the model base of each per-model file.
constexpr const char* MODEL_SUFFIX[BIKE_MODEL_FILES] = {
    "_frame.vm", nullptr, ".png",    "_fork_upper.vm", nullptr, "_fork_lower.vm",
    nullptr,     "_swingarm.vm", nullptr, nullptr,      nullptr, nullptr,
    nullptr,     nullptr,  nullptr, nullptr,       nullptr, nullptr,
    nullptr,     nullptr,  "_side_plates.vm", "_front_plate.vm", nullptr};
// Holds each built "@base+suffix" name with its terminator, and snprintf cuts anything longer. An
// 11-character base with "_side_plates.vm" needs 28 bytes.
constexpr int MODEL_NAME_LENGTH = 48;
// One buffer per row and file, in static storage, so the pointers build_row stores in model_files
// stay valid after it returns. Only slots whose SHARED_FILES entry is null are written.
char model_names[BIKE_INFO_COUNT][BIKE_MODEL_FILES][MODEL_NAME_LENGTH];

// Nine points in mirrored pairs: x is flipped between entries 0/1, 2/3, 4/5 and 6/7, and the last
// point lies on x = 0. Every row points at this one table.
constexpr float RIDER_BONE_CENTRES[9][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f}, {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  {0, -0.88f, 0.01f}};

// In each pair, the left and right points differ only in the sign of x; every row is given this
// same pose.
constexpr RiderPosePoints RIDER_POSE = {
    {0, 0.808383f, -0.943369f},
    {{-0.556f, 0.580375f, -0.654514f}, {0.556f, 0.580375f, -0.654514f}},
    {{-0.269f, -0.570887f, 0.670607f}, {0.269f, -0.570887f, 0.670607f}},
    {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}},
    {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}},
    0.9f,
    1.15f,
    1.328f,
    1.701f};

// Fills a row from ROWS[index] in this order: chassis geometry shared by all rows, class masses
// and springs, gearbox, engine values, both torque curves, then file names. index must be the
// row's own slot, because names are written into model_names[index].
BikeInfo build_row(int index) {
  const RowSpec& spec = ROWS[index];
  const ChassisClass& chassis = *spec.chassis;
  const EngineFamily& engine = *spec.engine;
  BikeInfo row{};
  row.name = spec.name;
  row.engine_class = spec.engine_class;
  // From here to the link values, the wheel and chassis geometry are constants that are the same
  // in every row.
  row.front_wheel = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
  row.rear_wheel = {{0, 1.04f, 6}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
  set3(row.frame_pos, {0, 1.98f, 3.6f});
  row.frame_mass = chassis.frame_mass;
  set3(row.frame_box, {0.8333333f, 1.6666667f, 1.6666667f});
  set3(row.steering_pos, {0, 2.9f, 2.16f});
  set3(row.swingarm_pos, {0, 1.34f, 4.99f});
  set3(row.swingarm_pivot, {0, 1.6f, 4.08f});
  set3(row.fork_lower_pos, {0, 1.77f, 1.59f});
  row.fork_width = 0.8333333f;
  row.fork_length = 3;
  row.fork_mass = chassis.fork_mass;
  row.fork_spring_min = chassis.fork_spring_min;
  row.fork_spring_max = chassis.fork_spring_max;
  row.fork_preload_min = 0;
  row.fork_preload_max = 0.0833333f;
  row.fork_oil_min = 0.4166667f;
  row.fork_oil_max = 0.25f;
  // Every compression value and the low-speed rebound are constant; only the high-speed rebound
  // comes from the class.
  row.fork_hs_comp = 60;
  row.fork_ls_comp = 60;
  row.fork_hs_reb = chassis.fork_hs_reb;
  row.fork_ls_reb = 30;
  row.fork_travel = 1;
  row.swingarm_mass = chassis.swingarm_mass;
  row.shock_spring_min = chassis.shock_spring_min;
  row.shock_spring_max = chassis.shock_spring_max;
  row.shock_preload_min = 0;
  row.shock_preload_max = 0.3333333f;
  row.shock_hs_comp = 800;
  row.shock_ls_comp = 200;
  row.shock_hs_reb = chassis.shock_hs_reb;
  row.shock_ls_reb = 150;
  row.link_mid = 0.283652f;
  row.link_end = 0.413386f;
  row.swingarm_max_angle = 0.530304f;
  row.link_break = 0.75f;
  row.link_slope0 = 0.315039f;
  row.link_slope_mid = 0.460479f;
  row.link_slope1 = 0.607049f;
  row.primary_ratio = spec.gears->primary;
  row.front_sprocket = spec.gears->front_sprocket;
  row.rear_sprocket = spec.gears->rear_sprocket;
  std::memcpy(row.gear_ratio, spec.gears->gears, sizeof row.gear_ratio);
  row.engine_inertia = engine.inertia;
  row.driveline_stiffness = engine.stiffness;
  row.driveline_damping = engine.damping;
  // The test compares pointers, not fields, so only rows built by R450 reach closed_torque_450.
  // R350 rows share CHASSIS_450 but have ENGINE_350F, so they get the straight line.
  const bool big_four_stroke = &engine == &ENGINE_450F;
  for (int k = 0; k < TORQUE_POINTS; k++) {
    // For a straight-line engine such as ENGINE_250 (1 down to −10), k = 24 gives 1 − 11 × 24/49 ≈
    // −4.39, and k = 49 gives exactly closed49.
    row.closed_torque[k] = big_four_stroke
                               ? closed_torque_450(k)
                               : engine.closed0 + (engine.closed49 - engine.closed0) * float(k) / 49;
  }
  // Only index 0 gets the measured table, so reordering ROWS would move that curve to a different
  // row.
  if (index == 0) {
    std::memcpy(row.open_torque, REFERENCE_OPEN_TORQUE, sizeof row.open_torque);
  } else {
    build_open_torque(spec, row.open_torque);
  }
  row.shift_down_rpm = engine.shift_down_rpm;
  row.shift_up_rpm = engine.shift_up_rpm;
  row.max_rpm = engine.max_rpm;
  set3(row.state_offset, {0, 0.0833333f, 0.0833333f});
  set3(row.rider_pos, {0, 4.5f, 4.12f});
  row.state_rider_offset[0] = -0.6666667f;
  row.state_rider_offset[1] = 0.5f;
  row.rider_mass = chassis.rider_mass;
  row.model_base = spec.base;
  // Each file slot takes either the shared name or a name built from the base: a base "abc" gives
  // "@abc_frame.vm" for slot 0 and "@abc.png" for slot 2. In every slot, one of SHARED_FILES and
  // MODEL_SUFFIX must be non-null; a null suffix would be handed to %s.
  for (int f = 0; f < BIKE_MODEL_FILES; f++) {
    if (SHARED_FILES[f]) {
      row.model_files[f] = SHARED_FILES[f];
    } else {
      std::snprintf(model_names[index][f], MODEL_NAME_LENGTH, "@%s%s", spec.base, MODEL_SUFFIX[f]);
      row.model_files[f] = model_names[index][f];
    }
  }
  row.rider_pose = RIDER_POSE;
  row.rider_bone_centres = RIDER_BONE_CENTRES;
  return row;
}

BikeInfo rows[BIKE_INFO_COUNT];

// Always returns true; the value exists only so that the call can initialize rows_built.
bool build_rows() {
  for (int i = 0; i < BIKE_INFO_COUNT; i++) rows[i] = build_row(i);
  return true;
}

// Runs during this file's dynamic initialization. The order across translation units is
// unspecified, so code elsewhere that reads bike_info_table during its own static initialization
// may find the rows not yet built.
[[maybe_unused]] const bool rows_built = build_rows();

}  // namespace

// Points at the BIKE_INFO_COUNT built rows in ROWS order, and the rows cannot be changed through
// it.
const BikeInfo* const bike_info_table = rows;

// Never returns null: an exact key match wins, and otherwise a fallback row is chosen and reported
// on the console.
const BikeInfo* bike_info_find(const char* name) {
  // A null name is searched as an empty string, which matches no key and so takes the fallback.
  if (!name) name = "";
  const BikeInfo* found = nullptr;
  // The loop does not stop at a match, so with duplicate keys the last one would be returned.
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    if (std::strcmp(rows[i].name, name) == 0) found = &rows[i];
  }
  if (found) return found;
  // An unknown name that contains "125" falls back to the first row whose key contains "125".
  // Every other unknown name, whatever its class, falls back to the first key containing "250f".
  const char* pattern = std::strstr(name, "125") ? "125" : "250f";
  // Used only if no key contains the pattern.
  found = &rows[0];
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    if (std::strstr(rows[i].name, pattern)) {
      found = &rows[i];
      break;
    }
  }
  // %.20s prints at most 20 characters of each name.
  console_printf("bike info for '%.20s' not found using '%.20s' instead", name, found->name);
  return found;
}
