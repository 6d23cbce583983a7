// The setup pages: Bike Setup, Suspension and Gearing, Advanced Stability Setup, Customize
// Controls, Graphics/Sound Setup and Advanced Graphics Setup.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/lineup.h"
#include "core/binding_capture.h"
#include "core/bindings.h"
#include "core/game.h"
#include "core/settings.h"
#include "files/vfs.h"
#include "physics/bike_info.h"
#include "physics/setup.h"
#include "platform/vant.h"
#include "render/gl_caps.h"
#include "ui/menu.h"
#include "ui/page_parts.h"
#include "ui/pages.h"

namespace {

// The bike the setup pages act on: the viewed bike when this computer rides it.
Bike* local_bike() {
  // Null when the viewed slot isn't SLOT_LOCAL. Callers then change only the settings and apply
  // nothing to a bike.
  if (game.slot_kind[game.viewed_slot] != SLOT_LOCAL) return nullptr;
  return game.slot_bike[game.viewed_slot];
}

// A graphics family: "default" (the setting empty) and every texture whose name starts with
// the family's prefix and "-", named by what follows, for one setting.
struct Family {
  // The texture name prefix, without the "-".
  std::string prefix;
  // names[0] is always "default". The rest are unique, non-empty variant names, in the order the
  // file list gives them.
  std::vector<std::string> names;
  // c_str pointers into names. They are rebuilt only after names is complete, because growing
  // names can move its strings.
  std::vector<const char*> labels;
  ChoiceOption option;
  // The settings buffer the choice is read from and stored to. family_store writes at most
  // GRAPHICS_NAME_SIZE bytes into it.
  char* setting;
};

// Texture file endings of one picture: the picture, its normal and specular maps, each also
// scrambled.
const char* const PICTURE_ENDINGS[] = {"_norm.png.scram", "_spec.png.scram", ".png.scram", "_norm.png",
                                       "_spec.png", ".png", ".scram"};

void family_build(Family& f, const char* label, const std::string& prefix, char* setting) {
  f.prefix = prefix;
  f.setting = setting;
  f.names.assign(1, "default");
  // Example: prefix "wheels" matches files that start with "wheels-".
  const std::string start = prefix + "-";
  for (const char* const* name = vfs_file_list(); name && *name; name++) {
    std::string n = *name;
    if (n.compare(0, start.size(), start) != 0) continue;
    n = n.substr(start.size());
    // The first matching ending is cut, so each longer ending comes before the shorter ones it
    // ends with. "red_norm.png.scram" loses "_norm.png.scram" and leaves "red"; if ".scram" were
    // tried first it would leave "red_norm.png". A name that is only an ending is not cut.
    for (const char* ending : PICTURE_ENDINGS) {
      const size_t length = strlen(ending);
      if (n.size() > length && n.compare(n.size() - length, length, ending) == 0) {
        n.resize(n.size() - length);
        break;
      }
    }
    bool known = false;
    for (const std::string& have : f.names) known = known || have == n;
    // A picture's main, normal and specular files all reduce to one variant name, which is listed
    // once.
    if (!known && !n.empty()) f.names.push_back(n);
  }
  f.labels.clear();
  for (const std::string& n : f.names) f.labels.push_back(n.c_str());
  f.option = ChoiceOption{label, f.labels.data(), static_cast<int>(f.labels.size()), 0};
  // The index goes to the variant whose full "prefix-variant" name equals the setting. With no
  // match it stays 0, the default.
  for (size_t i = 1; i < f.names.size(); i++)
    if (start + f.names[i] == setting) f.option.index = static_cast<int>(i);
}

// The setting names the picture by its family prefix and variant; empty for the default.
void family_store(const Family& f) {
  // The reverse of family_build's match: variant "red" of prefix "wheels" is stored as
  // "wheels-red", cut to GRAPHICS_NAME_SIZE.
  if (f.option.index <= 0)
    f.setting[0] = 0;
  else
    snprintf(f.setting, GRAPHICS_NAME_SIZE, "%s-%s", f.prefix.c_str(), f.labels[static_cast<size_t>(f.option.index)]);
}

// The bike names of bike_info_table, each listed once.
std::vector<const char*> bike_labels;
ChoiceOption bike_choice = {"Bike", nullptr, 0, 0};
Family riding_gear, helmet, bike_graphics, wheel_graphics;

void bike_graphics_build() {
  const BikeInfo* info = bike_info_find(settings.setup.bike);
  // A bike missing from the bike table gives an empty prefix.
  family_build(bike_graphics, "Bike Graphics", info && info->model_base ? info->model_base : "", settings.setup.bike_texture);
}

void description_changed() {
  if (menu_actions.description_changed) menu_actions.description_changed();
}

// A new bike model: its graphics family, reset to the first entry.
void bike_chosen(int index) {
  if (index < 0 || index >= bike_choice.count) return;
  snprintf(settings.setup.bike, sizeof settings.setup.bike, "%s", bike_labels[static_cast<size_t>(index)]);
  // The family is rebuilt for the new model, and index 0 then clears the bike texture setting, so
  // the old model's graphics don't carry over.
  bike_graphics_build();
  bike_graphics.option.index = 0;
  family_store(bike_graphics);
  description_changed();
}
// The index argument is ignored. family_store writes the option's own index, which the chooser or
// an in-place change has already set.
void riding_gear_chosen(int) { family_store(riding_gear), description_changed(); }
void helmet_chosen(int) { family_store(helmet), description_changed(); }
void bike_graphics_chosen(int) { family_store(bike_graphics), description_changed(); }
void wheel_graphics_chosen(int) { family_store(wheel_graphics), description_changed(); }

const char* const BACK_TO_MAIN = "Back to Main Menu";
const char* const BACK_TO_SETUP = "Back to Bike Setup Menu";

// Page 7's items.
enum {
  // The order follows bike_setup_build's add order. The five sliders run from SETUP_STABILITY to
  // SETUP_LAST_SLIDER: stability, auto clutch, both brake torques and max dab speed. SETUP_ARCADE
  // starts the ten choices, with auto_align at +7 and lean_indicator at +9.
  SETUP_BACK,
  SETUP_SUSPENSION,
  SETUP_STABILITY_PAGE,
  SETUP_BIKE,
  SETUP_NAME,
  SETUP_NUMBER,
  SETUP_RIDING_GEAR,
  SETUP_HELMET,
  SETUP_BIKE_GRAPHICS,
  SETUP_WHEEL_GRAPHICS,
  SETUP_STABILITY,
  SETUP_FIRST_SLIDER = SETUP_STABILITY,
  SETUP_LAST_SLIDER = SETUP_STABILITY + 4,
  SETUP_ARCADE,
  SETUP_REALIGN = SETUP_ARCADE + 7,
  SETUP_LEAN_INDICATOR = SETUP_ARCADE + 9,
};

// The chooser each list item of page 7 opens.
struct ListItem {
  int item;
  const char* title;
  ChoiceOption* option;
  void (*chosen)(int);
};
// Only these items open a chooser from bike_setup_key.
const ListItem LIST_ITEMS[] = {
    {SETUP_BIKE, "Choose Bike", &bike_choice, bike_chosen},
    {SETUP_RIDING_GEAR, "Choose Riding Gear", &riding_gear.option, riding_gear_chosen},
    {SETUP_HELMET, "Choose Helmet", &helmet.option, helmet_chosen},
    {SETUP_BIKE_GRAPHICS, "Choose Bike Graphics", &bike_graphics.option, bike_graphics_chosen},
    {SETUP_WHEEL_GRAPHICS, "Choose Wheel Graphics", &wheel_graphics.option, wheel_graphics_chosen},
};

// The stability value when page 7 was last built. bike_setup_changed compares its whole number
// with the new value's.
double stability_before;

// Page 8: the sliders, with the setup key of those shown in physical units.
struct SuspensionRow {
  // The slider's member in settings.setup.
  NumberOption BikeSetup::*option;
  // Null for sliders shown as plain numbers; otherwise the key given to setup_display_text.
  const char* key;
};
const SuspensionRow SUSPENSION_ROWS[] = {
    {&BikeSetup::fork_compression, nullptr},
    {&BikeSetup::fork_slow_compression, nullptr},
    {&BikeSetup::fork_rebound, nullptr},
    {&BikeSetup::fork_slow_rebound, nullptr},
    {&BikeSetup::fork_spring_rate, "fork_spring_rate_adjustment"},
    {&BikeSetup::fork_preload, "fork_preload_adjustment"},
    {&BikeSetup::fork_oil_level, "fork_oil_level_adjustment"},
    {&BikeSetup::shock_compression, nullptr},
    {&BikeSetup::shock_slow_compression, nullptr},
    {&BikeSetup::shock_rebound, nullptr},
    {&BikeSetup::shock_slow_rebound, nullptr},
    {&BikeSetup::shock_spring_rate, "shock_spring_rate_adjustment"},
    {&BikeSetup::shock_preload, "shock_preload_adjustment"},
    {&BikeSetup::front_sprocket_adjustment, "front_sprocket_adjustment"},
    {&BikeSetup::rear_sprocket_adjustment, "rear_sprocket_adjustment"},
    {&BikeSetup::rider_yspring, nullptr},
    {&BikeSetup::rider_ydamping, nullptr},
    {&BikeSetup::rider_zspring, nullptr},
    {&BikeSetup::rider_zdamping, nullptr},
    {&BikeSetup::rider_mass_distribution, nullptr},
};
constexpr int SUSPENSION_ROW_COUNT = sizeof SUSPENSION_ROWS / sizeof SUSPENSION_ROWS[0];
// One text buffer per suspension row. A row's menu item points into its buffer, which keeps its
// text until the next suspension_build rewrites it.
char unit_texts[SUSPENSION_ROW_COUNT][48];

// Page 9's sliders.
NumberOption BikeSetup::* const STABILITY_ROWS[] = {
    &BikeSetup::leveling,           &BikeSetup::roll_damping,          &BikeSetup::roll_limit_angle,
    &BikeSetup::roll_limit_factor,  &BikeSetup::steering_damping,      &BikeSetup::steering_strength,
    &BikeSetup::max_steering_force, &BikeSetup::direct_steering,       &BikeSetup::slow_damping_speed,
    &BikeSetup::slow_damping_factor, &BikeSetup::land_damping_falloff, &BikeSetup::land_damping_factor,
    &BikeSetup::full_lock_speed,    &BikeSetup::restricted_lock_speed, &BikeSetup::restricted_lock,
};

// Page 10's rows, in the page's order.
const BindingId CONTROL_ROWS[] = {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT,   BIND_RIGHT,         BIND_CLUTCH,    BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_SIT_DAB,   BIND_BACK_UP,    BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, BIND_PAUSE, BIND_STEP,
    BIND_REWIND,   BIND_SKIP,       BIND_PREVIOUS_BIKE, BIND_NEXT_BIKE, BIND_CHAT,      BIND_SCREENSHOT,
};
constexpr int CONTROL_ROW_COUNT = sizeof CONTROL_ROWS / sizeof CONTROL_ROWS[0];

// Page 11.
const char* const PRESET_LINES[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                                    "Current Settings: Normal", "Current Settings: High Detail"};
// Button k applies preset k, since graphics_activate passes item minus GRAPHICS_FIRST_PRESET.
// PRESET_LINES uses the same numbering.
const char* const PRESET_BUTTONS[] = {"Use Compatibility Settings", "Use High FPS Settings", "Use Normal Settings",
                                      "Use High Detail Settings"};
enum { GRAPHICS_BACK, GRAPHICS_ADVANCED, GRAPHICS_PRESET_LINE, GRAPHICS_FIRST_PRESET, GRAPHICS_VIDEO_MODE = GRAPHICS_FIRST_PRESET + 4, GRAPHICS_SWITCH };

// Page 12.
constexpr int RENDER_HARDWARE_DIRECT = 2;
// Item numbers on page 12, counted in advanced_graphics_build's add order with Back as 0.
enum { ADVANCED_ROOST = 10, ADVANCED_REFLECTIONS = 13 };

}  // namespace

// The bike choice's index goes to settings.setup.bike when listed, else 0.
void menu_setup_lists_build() {
  bike_labels.clear();
  for (int i = 0; i < BIKE_INFO_COUNT; i++) {
    const char* name = bike_info_table[i].name;
    bool known = false;
    // Bikes that share a name appear once, at the first table position.
    for (const char* have : bike_labels) known = known || strcmp(have, name) == 0;
    if (!known) bike_labels.push_back(name);
  }
  bike_choice.choices = bike_labels.data();
  bike_choice.count = static_cast<int>(bike_labels.size());
  bike_choice.index = 0;
  for (size_t i = 0; i < bike_labels.size(); i++)
    if (strcmp(bike_labels[i], settings.setup.bike) == 0) bike_choice.index = static_cast<int>(i);
  family_build(riding_gear, "Riding Gear", "rider_body", settings.setup.rider_texture);
  family_build(helmet, "Helmet", "rider_head", settings.setup.head_texture);
  family_build(wheel_graphics, "Wheel Graphics", "wheels", settings.setup.wheel_texture);
  // Built last because its prefix comes from the bike setting.
  bike_graphics_build();
}

void bike_setup_build() {
  BikeSetup& u = settings.setup;
  menu_add_button(BACK_TO_MAIN);
  menu_add_button("Suspension and Gearing");
  menu_add_button("Advanced Stability Setup");
  menu_add_choice(&bike_choice);
  // The rider description has room for a name and a three-digit number.
  menu_add_text("Name", u.name, RIDER_TEXT_FIELD);
  menu_add_text("Number", u.number, 4);
  menu_add_choice(&riding_gear.option);
  menu_add_choice(&helmet.option);
  menu_add_choice(&bike_graphics.option);
  menu_add_choice(&wheel_graphics.option);
  menu_add_number(&u.stability);
  menu_add_number(&u.auto_clutch_rpms);
  menu_add_number(&u.brake_torque);
  menu_add_number(&u.rear_brake_torque);
  menu_add_number(&u.max_dab_speed);
  for (ChoiceOption* c : {&u.arcade, &u.front_brake, &u.rear_brake, &u.stop_wheelies, &u.auto_shift, &u.auto_dab,
                          &u.sticky_dab, &u.auto_align, &u.reverse_steering, &u.lean_indicator})
    menu_add_choice(c);
  // Recorded so that a stability change is judged against the value the page opened with.
  stability_before = u.stability.value;
}

void bike_setup_activate(int item) {
  if (item == SETUP_BACK) menu_open(PAGE_MAIN);
  if (item == SETUP_SUSPENSION) menu_open(PAGE_SUSPENSION);
  if (item == SETUP_STABILITY_PAGE) menu_open(PAGE_STABILITY);
}

void bike_setup_changed(int item) {
  const MenuItem& it = menu.items[item];
  // Choices changed in place go through the same callbacks as choices made in the chooser.
  if (item == SETUP_BIKE) {
    bike_chosen(bike_choice.index);
  } else if (item == SETUP_RIDING_GEAR) {
    riding_gear_chosen(0);
  } else if (item == SETUP_HELMET) {
    helmet_chosen(0);
  } else if (item == SETUP_BIKE_GRAPHICS) {
    bike_graphics_chosen(0);
  } else if (item == SETUP_WHEEL_GRAPHICS) {
    wheel_graphics_chosen(0);
  } else if (item == SETUP_NAME || item == SETUP_NUMBER) {
    description_changed();
  }
  // Stability is re-applied only when its whole number changes: 3.2 to 3.7 does nothing here,
  // while 3.7 to 4.1 calls stability_apply. This comes before the local-bike check, so it also
  // runs with no local bike.
  if (item == SETUP_STABILITY && std::floor(it.number->value) != std::floor(stability_before))
    stability_apply(it.number->value);
  Bike* bike = local_bike();
  if (!bike) return;
  // A slider change applies the whole setup to the local bike.
  if (item >= SETUP_FIRST_SLIDER && item <= SETUP_LAST_SLIDER) setup_apply(bike, settings.setup, vant_time_seconds());
  // "Sticky Sit/Dab", "Reversed Steering" and "Lean Indicator" are read by the controls and HUD.
  const bool own_setter = item >= SETUP_ARCADE && item <= SETUP_REALIGN && it.choice != &settings.setup.sticky_dab;
  if (own_setter) setup_apply_options(bike, settings.setup);
}

bool bike_setup_key(int item, int code) {
  // '*' on the stability slider opens Advanced Stability Setup.
  if (item == SETUP_STABILITY && code == '*') {
    menu_open(PAGE_STABILITY);
    return true;
  }
  if (!menu_key_opens_list(code)) return false;
  for (const ListItem& l : LIST_ITEMS) {
    if (l.item != item) continue;
    menu_open_chooser(l.option, l.title, l.chosen);
    return true;
  }
  // false leaves the key unhandled here.
  return false;
}

void suspension_build() {
  menu_add_button(BACK_TO_SETUP);
  const BikeInfo* info = bike_info_find(settings.setup.bike);
  for (int i = 0; i < SUSPENSION_ROW_COUNT; i++) {
    NumberOption* option = &(settings.setup.*SUSPENSION_ROWS[i].option);
    const char* key = SUSPENSION_ROWS[i].key;
    // The value is shown in physical units only when the row has a key, the bike is in the bike
    // table and setup_display_text succeeds; otherwise the number is shown plainly.
    const bool shown = key && info && setup_display_text(key, *info, option->value, unit_texts[i], sizeof unit_texts[i]);
    menu_add_number(option).value = shown ? unit_texts[i] : nullptr;
  }
}
void suspension_activate(int item) {
  // Item 0 is the Back button; the rows start at item 1.
  if (item == 0) menu_open(PAGE_BIKE_SETUP);
}
void suspension_changed(int) {
  // Any row change applies the whole setup.
  if (Bike* bike = local_bike()) setup_apply(bike, settings.setup, vant_time_seconds());
}

void stability_build() {
  menu_add_button(BACK_TO_SETUP);
  for (NumberOption BikeSetup::*row : STABILITY_ROWS) menu_add_number(&(settings.setup.*row));
}
void stability_activate(int item) {
  if (item == 0) menu_open(PAGE_BIKE_SETUP);
}
void stability_changed(int item) {
  // Only the changed value is applied.
  if (Bike* bike = local_bike()) setup_apply_value(bike, settings.setup, menu.items[item].number);
}

void controls_build() {
  menu_add_button(BACK_TO_MAIN);
  for (BindingId id : CONTROL_ROWS) {
    const ControlBinding& b = bindings[id];
    // An axis name comes before a key name, and "(none)" is shown when there is neither.
    const char* shown = b.axis_name ? b.axis_name : b.key_name ? b.key_name : "(none)";
    // The row being captured shows the prompt instead.
    if (binding_capture.active && binding_capture.binding == &bindings[id]) shown = "press a key or move a stick (Esc keeps it)";
    menu_add_button(b.label, shown);
  }
}
void controls_activate(int item) {
  if (item == 0) {
    menu_open(PAGE_MAIN);
  } else if (item >= 1 && item <= CONTROL_ROW_COUNT && menu_actions.capture_binding) {
    menu_actions.capture_binding(&bindings[CONTROL_ROWS[item - 1]]);
  }
}

void graphics_build() {
  Settings& s = settings;
  menu_add_button(BACK_TO_MAIN);
  menu_add_button("Advanced Graphics Setup");
  // A negative value means no preset matches, which shows as Custom.
  const int preset = graphics_preset_current();
  menu_add_line(preset >= 0 ? PRESET_LINES[preset] : "Current Settings: Custom");
  for (const char* label : PRESET_BUTTONS) menu_add_button(label);
  menu_add_choice(&s.video_mode);
  menu_add_button("Switch To Selected Mode Now");
  menu_add_choice(&s.hide_rider);
  menu_add_choice(&s.rigid_camera);
  for (NumberOption* n : {&s.fov, &s.first_person_height, &s.first_person_angle, &s.third_person_height,
                          &s.third_person_distance, &s.volume, &s.comp_volume})
    menu_add_number(n);
  menu_add_line("Some settings will not take effect until next restart", MENU_RED);
  menu_add_line("Driver info:");
  menu_add_line(gl_caps.vendor ? gl_caps.vendor : "");
  menu_add_line(gl_caps.renderer ? gl_caps.renderer : "");
  menu_add_line(gl_caps.version ? gl_caps.version : "");
}

void graphics_activate(int item) {
  if (item == GRAPHICS_BACK) menu_open(PAGE_MAIN);
  if (item == GRAPHICS_ADVANCED) menu_open(PAGE_ADVANCED_GRAPHICS);
  if (item >= GRAPHICS_FIRST_PRESET && item < GRAPHICS_FIRST_PRESET + GRAPHICS_PRESET_COUNT)
    graphics_preset_apply(item - GRAPHICS_FIRST_PRESET);
  if (item == GRAPHICS_SWITCH && menu_actions.video_mode_apply) menu_actions.video_mode_apply();
}

void advanced_graphics_build() {
  Settings& s = settings;
  menu_add_button("Back to Graphics/Sound Menu");
  menu_add_number(&s.ground_detail);
  menu_add_number(&s.ground_texture_detail);
  menu_add_choice(&s.ground_texture_dim);
  menu_add_choice(&s.ground_mipmaps);
  menu_add_choice(&s.texture_compress);
  // Only the direct choice (index RENDER_HARDWARE_DIRECT) depends on framebuffer objects. Every
  // other choice shows "Available".
  const bool direct_missing = s.render_texture.index == RENDER_HARDWARE_DIRECT && !gl_caps.has_fbo;
  menu_add_choice(&s.render_texture).value = direct_missing ? "Not Available" : "Available";
  // Shaders need fragment shader support and at least four texture units.
  const bool shaders = gl_caps.has_fragment_shader && gl_caps.texture_units > 3;
  menu_add_choice(&s.use_shader).value = shaders ? "Available" : "Not Available";
  menu_add_number(&s.model_detail);
  menu_add_number(&s.model_texture_detail);
  menu_add_number(&s.roost_density);
  menu_add_number(&s.reshade_delay);
  menu_add_choice(&s.lens_flare);
  menu_add_choice(&s.reflections);
}
void advanced_graphics_activate(int item) {
  if (item == 0) menu_open(PAGE_GRAPHICS);
}
// Roost and reflections change at once; the rest when their users next build their data.
void advanced_graphics_changed(int item) {
  // Rounded to the nearest whole number, halves away from zero: 2.5 gives 3.
  if (item == ADVANCED_ROOST) render_params.roost_frequency = static_cast<int>(std::lround(settings.roost_density.value));
  if (item == ADVANCED_REFLECTIONS) render_params.reflections = settings.reflections.index;
}
