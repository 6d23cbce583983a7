// The binding records with their default keys, and their settings-file form.
#include "core/bindings.h"

#include <cstdio>
#include <cstring>

#include "common/numbers.h"
#include "platform/vant.h"

// One record per BindingId, indexed by the id; bindings_reset fills every record, and
// binding_parse and binding_format read or rewrite a single record.
ControlBinding bindings[BINDING_COUNT];
// Each row points into bindings, so a key read into a record is seen by the row that drives its
// control.
BindingRow binding_table[BINDING_ROW_COUNT];

// The position of each DEFAULTS entry is its id, because ROWS find records with &bindings[id]. The
// entries must therefore follow BindingId order, or a row would drive its control from another
// label's key.
void bindings_reset() {
  static const struct {
    const char* label;
    const char* key;
  } DEFAULTS[BINDING_COUNT] = {
      {"Left", "left"},           {"Right", "right"},         {"Throttle", "x"},
      {"Front Brake", "c"},       {"Rear Brake", "v"},        {"Upshift", "up"},
      {"Downshift", "down"},      {"Clutch", "z"},            {"Sit/Dab", "right ctrl"},
      {"Back up", "b"},           {"Lean Forward", "n"},      {"Lean Backward", "m"},
      {"Screenshot", "s"},        {"Chat", "t"},              {"Previous Bike", "["},
      {"Next Bike", "]"},         {"Skip", "/"},              {"Rewind", "\\"},
      {"Step", "."},              {"Pause", "pause"},
  };
  for (int i = 0; i < BINDING_COUNT; i++) {
    // The default key text fills two fields. Every other field starts at zero or null.
    bindings[i] = ControlBinding{DEFAULTS[i].label, DEFAULTS[i].key, DEFAULTS[i].key, 0,
                                 nullptr, nullptr, 0, 0};
  }
  // Opposite bindings share one control and differ in sign. Left steers +1 and Right -1, Upshift
  // +1 and Downshift -1, Lean Forward -1 and Lean Backward +1. Screenshot through Pause get no row
  // and drive no control.
  static const struct {
    BindingId id;
    int control;
    double scale;
  } ROWS[BINDING_ROW_COUNT] = {
      {BIND_LEFT, CONTROL_STEER, 1},           {BIND_RIGHT, CONTROL_STEER, -1},
      {BIND_THROTTLE, CONTROL_THROTTLE, 1},    {BIND_FRONT_BRAKE, CONTROL_FRONT_BRAKE, 1},
      {BIND_REAR_BRAKE, CONTROL_REAR_BRAKE, 1}, {BIND_UPSHIFT, CONTROL_SHIFT, 1},
      {BIND_DOWNSHIFT, CONTROL_SHIFT, -1},     {BIND_CLUTCH, CONTROL_CLUTCH, 1},
      {BIND_SIT_DAB, CONTROL_SIT_DAB, 1},      {BIND_BACK_UP, CONTROL_BACK_UP, 1},
      {BIND_LEAN_FORWARD, CONTROL_LEAN, -1},   {BIND_LEAN_BACKWARD, CONTROL_LEAN, 1},
  };
  // The last field of each row starts at 0.
  for (int i = 0; i < BINDING_ROW_COUNT; i++)
    binding_table[i] = BindingRow{&bindings[ROWS[i].id], ROWS[i].control, ROWS[i].scale, 0};
}

// Three forms are accepted after leading spaces and tabs: "(k)x" gives key "x", "(0.1,0.9)joy"
// gives axis "joy" over 0.1..0.9, and a bare "x" gives key "x". Each failing path returns false
// before any field is written, so a rejected value leaves the record as it was.
bool binding_parse(ControlBinding* binding, const char* value) {
  const char* p = value;
  while (*p == ' ' || *p == '\t') p++;
  const char* key = p;
  // "(k)" is tested before the general '(' case, so a key prefix is never read as an axis range.
  if (strncmp(p, "(k)", 3) == 0) {
    key = p + 3;
  } else if (*p == '(') {
    // "(min,max)name": an axis with the raw range that maps to 0..1.
    double minimum, maximum;
    const char* q = p + 1;
    // "(0.5" or "(0.5;1)" fails here: the first number must be followed by ',' and the second by
    // ')'.
    if (!parse_real(q, &minimum, &q) || *q != ',') return false;
    if (!parse_real(q + 1, &maximum, &q) || *q != ')') return false;
    const char* close = q;
    const char* name = vant_intern(close + 1);
    if (!name) return false;
    // An empty name after ')' leaves neither an axis name nor a key name, so the binding becomes
    // unbound while its range is still stored.
    binding->axis_name = name[0] ? name : nullptr;
    binding->axis_minimum = minimum;
    binding->axis_maximum = maximum;
    binding->key_name = nullptr;
    binding->key_code = 0;
    return true;
  }
  const char* name = vant_intern(key);
  if (!name) return false;
  // An empty key name is stored as null, meaning unbound. The axis name is cleared, but the axis
  // range keeps its old values.
  binding->key_name = name[0] ? name : nullptr;
  binding->key_code = 0;
  binding->axis_name = nullptr;
  return true;
}

// Appends to out rather than replacing it. An axis wins over a key. Minimum 0, maximum 1 and name
// "joy" give "(0.000000,1.000000)joy", which binding_parse reads back. A key always gets "(k)", so
// a key name that starts with '(' still reads back as a key. Returns false and appends nothing
// when the binding is unbound.
bool binding_format(const ControlBinding& binding, std::string* out) {
  char buffer[96];
  if (binding.axis_name) {
    snprintf(buffer, sizeof buffer, "(%f,%f)", binding.axis_minimum, binding.axis_maximum);
    *out += buffer;
    *out += binding.axis_name;
    return true;
  }
  if (binding.key_name) {
    *out += "(k)";
    *out += binding.key_name;
    return true;
  }
  return false;
}
