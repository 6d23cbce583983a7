// Joysticks and the mouse over SDL. Each joystick is named "Joystick N" by its place in SDL's
// list. A joystick SDL knows as a game controller offers the standard layout: its 6 axes and
// its buttons in SDL's order, triggers from 0 at rest to full, the d-pad as buttons. Any other
// joystick stays raw: its own axes and buttons, each hat as four buttons (up, right, down,
// left) after its buttons.
#include "platform/input_sdl.h"

#include <cstdio>
#include <cstring>

#include "platform/input.h"
#include "platform/vant.h"

namespace {

constexpr int JOYSTICK_MAX = 16;
struct Joystick {
  SDL_Joystick* joystick;
  SDL_GameController* controller;  // set when the joystick is read through its mapping
  SDL_JoystickID instance;
  InputPlatformDevice* device;
  int first_hat_button;
};
Joystick joysticks[JOYSTICK_MAX];
int joystick_count = 0;
bool subsystem_started = false;

// Joysticks present at the roll call or already reported as plugged in later: SDL sends an
// added event for each of them too, and a device is reported once.
constexpr int KNOWN_INSTANCE_MAX = 64;
SDL_JoystickID known_instances[KNOWN_INSTANCE_MAX];
int known_instance_count = 0;

// The player's folder, ending in "/": where the controller mappings and the layout note live.
constexpr int PLAYER_FOLDER_MAX = 1024;
char player_folder[PLAYER_FOLDER_MAX];
constexpr int MAPPING_LINE_MAX = 1024;  // SDL's own mappings are a few hundred bytes
const char* const MAPPING_FILE = "gamecontrollerdb.txt";
// Written once the log has said that pad bindings changed meaning with the standard layout.
const char* const LAYOUT_NOTE_FILE = "gamecontroller-layout.txt";
// SDL stamps events in milliseconds since it started; this turns them into the platform clock.
int64_t sdl_clock_offset_ms = 0;

constexpr Uint8 HAT_DIRECTIONS[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

int32_t axis_value(Sint16 raw) { return raw < -32767 ? -32767 : raw; }

// The open joystick with this instance whose events come as controller events or as raw ones.
Joystick* find_joystick(SDL_JoystickID instance, bool controller) {
  for (int i = 0; i < joystick_count; i++)
    if (joysticks[i].instance == instance && joysticks[i].device && (joysticks[i].controller != nullptr) == controller)
      return &joysticks[i];
  return nullptr;
}

bool instance_known(SDL_JoystickID instance) {
  for (int i = 0; i < known_instance_count; i++)
    if (known_instances[i] == instance) return true;
  return false;
}

void instance_remember(SDL_JoystickID instance) {
  if (known_instance_count < KNOWN_INSTANCE_MAX && !instance_known(instance))
    known_instances[known_instance_count++] = instance;
}

void controller_state(InputPlatformDevice* device, int32_t* axes, uint8_t* buttons) {
  SDL_GameController* c = static_cast<Joystick*>(device->handle)->controller;
  for (int i = 0; i < device->device.axis_count; i++)
    axes[i] = axis_value(SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(i)));
  for (int i = 0; i < device->device.button_count; i++)
    buttons[i] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(i)) ? 0x80 : 0;
}

void joystick_state(InputPlatformDevice* device, int32_t* axes, uint8_t* buttons) {
  const Joystick& j = *static_cast<Joystick*>(device->handle);
  for (int i = 0; i < device->device.axis_count; i++) axes[i] = axis_value(SDL_JoystickGetAxis(j.joystick, i));
  for (int i = 0; i < j.first_hat_button && i < device->device.button_count; i++)
    buttons[i] = SDL_JoystickGetButton(j.joystick, i) ? 0x80 : 0;
  for (int b = j.first_hat_button; b < device->device.button_count; b++) {
    const int hat = (b - j.first_hat_button) / 4;
    buttons[b] = (SDL_JoystickGetHat(j.joystick, hat) & HAT_DIRECTIONS[(b - j.first_hat_button) % 4]) ? 0x80 : 0;
  }
}

void joystick_close(InputPlatformDevice* device) {
  Joystick& j = *static_cast<Joystick*>(device->handle);
  if (j.controller) SDL_GameControllerClose(j.controller);
  else if (j.joystick) SDL_JoystickClose(j.joystick);
  j = Joystick{};
}

// The mouse: motion since the last read on axes 0 and 1; buttons left, right, middle, and the
// two side buttons.
void mouse_state(InputPlatformDevice*, int32_t* axes, uint8_t* buttons) {
  int dx = 0, dy = 0;
  const Uint32 held = SDL_GetRelativeMouseState(&dx, &dy);
  axes[0] = dx;
  axes[1] = dy;
  const Uint32 masks[5] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK,
                           SDL_BUTTON_X2MASK};
  for (int i = 0; i < 5; i++) buttons[i] = (held & masks[i]) ? 0x80 : 0;
}

// Pad bindings saved before the standard layout mean other axes and buttons now: the log says
// so the first time a game controller is found.
void note_layout_change() {
  if (!player_folder[0]) return;
  char path[PLAYER_FOLDER_MAX + 32];
  snprintf(path, sizeof path, "%s%s", player_folder, LAYOUT_NOTE_FILE);
  if (FILE* seen = fopen(path, "rb")) {
    fclose(seen);
    return;
  }
  vant_log("Game controllers now offer the standard layout (sticks, then triggers resting at 0; the "
           "d-pad as buttons): pad controls bound before may need binding again\n");
  if (FILE* note = fopen(path, "wb")) {
    fputs("Skorvan reads game controllers in the standard layout.\n", note);
    fclose(note);
  }
}

void add_joystick(int index, InputEventQueue* queue) {
  char instance[32];
  snprintf(instance, sizeof instance, "Joystick %d", index + 1);
  if (joystick_count == JOYSTICK_MAX) return;
  SDL_GameController* controller = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
  SDL_Joystick* stick = controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(index);
  if (!stick) {
    vant_log("Can't create \"%s\"\n", instance);
    return;
  }
  const int buttons = controller ? SDL_CONTROLLER_BUTTON_MAX : SDL_JoystickNumButtons(stick);
  const int hats = controller ? 0 : SDL_JoystickNumHats(stick);
  const int axes = controller ? SDL_CONTROLLER_AXIS_MAX : SDL_JoystickNumAxes(stick);
  InputPlatformDevice* device = input_platform_device_create(
      instance, SDL_JoystickName(stick), axes < 0 ? 0 : axes,
      (buttons < 0 ? 0 : buttons) + 4 * (hats < 0 ? 0 : hats), nullptr, true, queue);
  if (!device) {
    if (controller) SDL_GameControllerClose(controller);
    else SDL_JoystickClose(stick);
    return;
  }
  Joystick& j = joysticks[joystick_count++];
  j = Joystick{stick, controller, SDL_JoystickInstanceID(stick), device, buttons < 0 ? 0 : buttons};
  device->handle = &j;
  device->read_state = controller ? controller_state : joystick_state;
  device->close = joystick_close;
  if (controller) {
    vant_log("%s is a game controller: standard layout\n", instance);
    note_layout_change();
  }
  // The device starts from the state it is in, so held buttons give no events.
  device->read_state(device, device->axes, device->buttons);
}

// Adds one mapping line; false when SDL refuses it. Mappings for another system are skipped.
bool add_mapping(const char* line) {
  const char* platform = strstr(line, "platform:");
  if (platform) {
    const char* ours = SDL_GetPlatform();
    const size_t length = strlen(ours);
    if (strncmp(platform + 9, ours, length) != 0 || (platform[9 + length] != ',' && platform[9 + length] != 0))
      return true;
  }
  return SDL_GameControllerAddMapping(line) >= 0;
}

// The mappings of the player's "gamecontrollerdb.txt", one a line ('#' starts a comment); the
// lines SDL refuses are counted and reported in one log line.
void load_player_mappings() {
  if (!player_folder[0]) return;
  char path[PLAYER_FOLDER_MAX + 32];
  snprintf(path, sizeof path, "%s%s", player_folder, MAPPING_FILE);
  FILE* file = fopen(path, "rb");
  if (!file) return;
  char line[MAPPING_LINE_MAX];
  int refused = 0;
  while (fgets(line, sizeof line, file)) {
    size_t length = strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n') {
      // Longer than any mapping: refused, and the rest of it skipped.
      refused++;
      int c;
      while ((c = fgetc(file)) != EOF && c != '\n') {
      }
      continue;
    }
    while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    const char* start = line + strspn(line, " \t");
    if (!*start || *start == '#') continue;
    if (!add_mapping(start)) refused++;
  }
  fclose(file);
  if (refused) vant_log("%d lines of \"%s\" are not controller mappings SDL takes\n", refused, path);
}

// SDL reads SDL_GAMECONTROLLERCONFIG when it starts; applied again after the player's file so
// the environment has the last word.
void apply_environment_mappings() {
  const char* config = SDL_GetHint(SDL_HINT_GAMECONTROLLERCONFIG);
  if (!config) return;
  char line[MAPPING_LINE_MAX];
  while (*config) {
    const size_t length = strcspn(config, "\n");
    if (length < sizeof line) {
      memcpy(line, config, length);
      line[length] = 0;
      add_mapping(line);
    }
    config += length;
    if (*config) config++;
  }
}

void push_record(Joystick* j, const SDL_Event& e, bool axis, int index, int32_t value) {
  input_record_push(j->device, InputRecord{int64_t(e.common.timestamp) + sdl_clock_offset_ms, axis, index, value});
}

}  // namespace

void input_roll_call(InputEventQueue* queue) {
  if (!vant_option_bool("dinput", 1)) {
    vant_log("DirectInput disabled\n");
    return;
  }
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      vant_log("Can't open direct input library\n");
      return;
    }
    subsystem_started = true;
  }
  vant_log("Creating DirectInput object\n");
  sdl_clock_offset_ms = input_clock_ms() - int64_t(SDL_GetTicks());
  SDL_JoystickEventState(SDL_ENABLE);
  SDL_GameControllerEventState(SDL_ENABLE);
  // SDL's own mappings, then the player's, then the environment's again.
  load_player_mappings();
  apply_environment_mappings();
  vant_log("DirectInput roll call...\n");
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; i++) {
    instance_remember(SDL_JoystickGetDeviceInstanceID(i));
    add_joystick(i, queue);
  }
  if (!vant_option_bool("dinputsticksonly", 1)) {
    const bool relative[2] = {true, true};
    if (InputPlatformDevice* mouse =
            input_platform_device_create("Mouse", "Mouse", 2, 5, relative, false, queue)) {
      mouse->read_state = mouse_state;
      int32_t axes[2];
      mouse_state(mouse, axes, mouse->buttons);
    }
  }
  vant_log("End of DirectInput roll call\n");
  input_register_device_aliases();
}

bool input_sdl_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      if (Joystick* j = find_joystick(e.jaxis.which, false)) push_record(j, e, true, e.jaxis.axis, axis_value(e.jaxis.value));
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (Joystick* j = find_joystick(e.jbutton.which, false))
        push_record(j, e, false, e.jbutton.button, e.jbutton.state == SDL_PRESSED);
      return true;
    case SDL_JOYHATMOTION:
      // Each direction is a button; directions that did not change are ignored when polled.
      if (Joystick* j = find_joystick(e.jhat.which, false)) {
        for (int d = 0; d < 4; d++)
          push_record(j, e, false, j->first_hat_button + 4 * e.jhat.hat + d, (e.jhat.value & HAT_DIRECTIONS[d]) != 0);
      }
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (Joystick* j = find_joystick(e.caxis.which, true)) push_record(j, e, true, e.caxis.axis, axis_value(e.caxis.value));
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (Joystick* j = find_joystick(e.cbutton.which, true))
        push_record(j, e, false, e.cbutton.button, e.cbutton.state == SDL_PRESSED);
      return true;
    case SDL_JOYDEVICEADDED: {
      // Devices are found once, when the window opens: a later one waits for the next start.
      const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(e.jdevice.which);
      if (instance >= 0 && !instance_known(instance)) {
        instance_remember(instance);
        const char* name = SDL_JoystickNameForIndex(e.jdevice.which);
        vant_log("Joystick \"%s\" plugged in: restart Skorvan to use it\n", name ? name : "");
      }
      return true;
    }
    case SDL_JOYBALLMOTION:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
      return true;
    default:
      return false;
  }
}

void input_sdl_close() {
  input_devices_clear();
  joystick_count = 0;
  known_instance_count = 0;
  if (subsystem_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  subsystem_started = false;
}

void vant_set_player_folder(const char* folder) {
  snprintf(player_folder, sizeof player_folder, "%s", folder ? folder : "");
}
