// View-mode rules, event dispatch and the fixed-step loop.
#include "core/game.h"

#include <cmath>

#include "core/command_line.h"
#include "core/controls.h"
#include "core/settings.h"
#include "physics/bike.h"
#include "race/race.h"

GameState game;
GameHooks game_hooks;

void game_reset() {
  // Value-initialised first, so every flag, clock and slot bike starts at zero or null before the
  // few non-zero defaults are set.
  game = GameState{};
  game.view_mode = VIEW_NO_TRACK;
  game.menu_page = MENU_MAIN;
  game.tv_camera = -1;
  for (SlotKind& kind : game.slot_kind) kind = SLOT_REPLAY;
}

bool game_riding() {
  return game.slot_kind[game.viewed_slot] == SLOT_LOCAL &&
         !(settings.spy && game.view_mode == VIEW_TV);
}

void game_update_view_mode() {
  // The rules run in order and later ones win: an empty viewed slot forces TV and no track
  // overrides everything. For example, a freshly loaded track with an empty viewed slot goes from
  // NO_TRACK to RIDER, then to TV.
  if (game.track_loaded && game.view_mode == VIEW_NO_TRACK) game.view_mode = VIEW_RIDER;
  if (game_riding() && game.view_mode != VIEW_RIDER && game.view_mode != VIEW_CHASE &&
      game.view_mode != VIEW_EDITOR)
    game.view_mode = VIEW_RIDER;
  if (!game.slot_bike[game.viewed_slot]) game.view_mode = VIEW_TV;
  if (!game.track_loaded) game.view_mode = VIEW_NO_TRACK;
}

namespace {

// A code of 0 never matches, so a binding with no key (key_code 0) is never triggered.
bool is_key(int code, BindingId id) { return code != 0 && bindings[id].key_code == code; }

void change_view() {
  // The cycle is rider, chase (or the editor when the game was started with it), TV, then rider
  // again. Leaving the editor settles the bikes first.
  switch (game.view_mode) {
    case VIEW_EDITOR:
      if (game_hooks.settle_bikes) game_hooks.settle_bikes();
      game.view_mode = VIEW_CHASE;
      break;
    case VIEW_RIDER:
      game.view_mode = start_options.editor ? VIEW_EDITOR : VIEW_CHASE;
      break;
    case VIEW_CHASE:
      game.view_mode = VIEW_TV;
      // From the free camera, which starts at the field's origin and sees nothing of the race,
      // the TV view opens on the track's first camera following the rider instead.
      if (game.tv_camera < 0 && !game.tv_auto && game.camera_count > 0) {
        game.tv_camera = 0;
        game.tv_auto = true;
      }
      break;
    case VIEW_TV:
      game.view_mode = VIEW_RIDER;
      break;
  }
}

// Previous / Next Bike watch other riders, but not while the player rides in the race (offline,
// or online with a race slot) unless spy mode is on.
bool may_change_bike() { return settings.spy || !game_riding() || (game.net.connected && !game.net.in_race); }

void run_session_step() {
  if (game_hooks.session_step) game_hooks.session_step();
}

// Backing up aborts the attempt on the step the control rises through 0.5; holding it does not
// abort the new attempt again.
void back_up_aborts_attempt() {
  const bool high = control_inputs[CONTROL_BACK_UP] > 0.5;
  const bool rose = high && !game.back_up_was_high;
  game.back_up_was_high = high;
  if (rose && settings.time_trial_abort.index == 1 && game_hooks.attempt_restart) game_hooks.attempt_restart();
}

bool menu_repeats(int code) {
  const MenuKeys& k = menu_keys;
  return code != 0 && (code == k.up || code == k.down || code == k.left || code == k.right || code == k.page_up ||
                       code == k.page_down);
}

// The held key's repeat once its time has come; it stops when the menu closes.
void menu_repeat() {
  if (!game.repeat_code) return;
  if (game.menu_page == MENU_NONE || game.binding_capture) {
    game.repeat_code = 0;
    return;
  }
  if (game.game_clock < game.repeat_at) return;
  // If a long frame has already passed the next repeat time as well, the next repeat is set a full
  // interval after now, so one repeat fires instead of a burst. For example, repeat_at 1.00 at
  // clock 1.20 becomes 1.06, which is still behind, so it becomes 1.26.
  game.repeat_at += MENU_REPEAT_INTERVAL;
  if (game.repeat_at <= game.game_clock) game.repeat_at = game.game_clock + MENU_REPEAT_INTERVAL;
  if (game_hooks.menu_key) game_hooks.menu_key(game.repeat_code);
}

}  // namespace

void game_dispatch_event(int code, int down) {
  // Close is handled before anything else, even during a binding capture or with a menu open.
  if (code == menu_keys.close && code != 0) {
    game.quit = true;
    return;
  }
  // Row values follow the key state even while a menu or capture takes the key, so a release is
  // never missed.
  for (BindingRow& row : binding_table)
    if (row.binding->key_code == code && code != 0) row.value = down ? 1.0 : 0.0;
  if (code == menu_keys.cursor_left && code != 0) game.mouse_held = down;
  if (game.binding_capture) {
    // The controls menu owns keys until it has captured one or Esc ends it.
    if (down && game_hooks.capture_key) game_hooks.capture_key(code);
    if (down && code == menu_keys.esc) game.binding_capture = false;
    return;
  }
  if (!down && code == game.repeat_code) game.repeat_code = 0;
  if (!down) {
    // The editor follows its buttons being let go.
    if (game.menu_page == MENU_NONE && game.view_mode == VIEW_EDITOR && game_hooks.editor_key)
      game_hooks.editor_key(code, false);
    return;
  }
  // Esc with a menu open closes it and stops at the return below. With no menu open it opens the
  // main menu, and that same press then goes on to menu_key.
  if (code == menu_keys.esc) game.menu_page = game.menu_page == MENU_NONE ? MENU_MAIN : MENU_NONE;
  if (game.menu_page != MENU_NONE) {
    // Another key stops a repeat; a navigation key starts its own.
    game.repeat_code = menu_repeats(code) ? code : 0;
    game.repeat_at = game.game_clock + MENU_REPEAT_DELAY;
    if (game_hooks.menu_key) game_hooks.menu_key(code);
    if (!game.track_loaded) game.view_mode = VIEW_NO_TRACK;
    return;
  }
  if (code == menu_keys.esc) return;
  if (is_key(code, BIND_CHAT) && game.view_mode != VIEW_EDITOR) {
    game.menu_page = MENU_CHAT;
    if (game_hooks.chat_open) game_hooks.chat_open(code);
    return;
  }
  if (game.view_mode == VIEW_NO_TRACK) return;
  if (game.view_mode == VIEW_EDITOR && game_hooks.editor_key && game_hooks.editor_key(code, true)) return;
  // Pause works only offline; the step loop also clears it on every step while connected.
  if (is_key(code, BIND_PAUSE) && !game.net.connected) game.paused = !game.paused;
  if (is_key(code, BIND_STEP) && game.paused) run_session_step();
  if (code == KEY_TAB) change_view();
  if (is_key(code, BIND_SKIP) && game_hooks.time_skip) game_hooks.time_skip(1);
  if (is_key(code, BIND_REWIND) && game_hooks.time_skip) game_hooks.time_skip(-1);
  if (is_key(code, BIND_PREVIOUS_BIKE) && may_change_bike()) game.viewed_slot = race_order_step(game.viewed_slot, -1);
  if (is_key(code, BIND_NEXT_BIKE) && may_change_bike()) game.viewed_slot = race_order_step(game.viewed_slot, +1);
  if (is_key(code, BIND_SCREENSHOT) && game.view_mode != VIEW_EDITOR && game_hooks.take_screenshot)
    game_hooks.take_screenshot();
  // '0' picks the free camera (-1) and '3' picks camera index 2. A digit above camera_count is
  // clamped, so '5' with two cameras picks index 1.
  if (code >= '0' && code <= '9') {
    int digit = code - '0';
    if (digit > game.camera_count) digit = game.camera_count;
    game.tv_camera = digit - 1;
  }
}

int game_run_steps(double frame_end, double advance, const EventSource& events) {
  // The loop stops with stepped_time at or past target_time. The surplus carries over, so the next
  // frame runs correspondingly fewer steps.
  game.target_time += advance;
  game.game_clock += advance;
  int steps = 0;
  while (game.stepped_time < game.target_time) {
    game.stepped_time += SIM_STEP;
    steps++;
    double real_time = frame_end - (game.target_time - game.stepped_time);
    // floor keeps the microseconds non-negative for negative times: -0.25 s becomes -1 s and
    // 750000 microseconds.
    int32_t seconds = static_cast<int32_t>(std::floor(real_time));
    int32_t microseconds = static_cast<int32_t>((real_time - seconds) * 1e6);
    int code, down;
    while (events.next_until(events.context, &code, &down, seconds, microseconds))
      game_dispatch_event(code, down);
    controls_gather();
    // With a menu open, the controls are left alone offline. Online the session keeps running, so
    // the rider keeps getting the player's controls.
    if (game.menu_page == MENU_NONE || game.net.connected) {
      if (game.view_mode == VIEW_EDITOR) {
        if (game_hooks.editor_update) game_hooks.editor_update();
      } else if (game_riding()) {
        if (Bike* bike = game.slot_bike[game.viewed_slot]) {
          controls_apply_to_rider(bike);
          back_up_aborts_attempt();
        }
      } else if (game.view_mode == VIEW_CHASE) {
        controls_apply_to_chase_camera();
      } else if (game.view_mode == VIEW_TV) {
        // A rise of sit/dab through 0.5 toggles the TV view's automatic camera; holding it down
        // toggles nothing more.
        bool high = control_inputs[CONTROL_SIT_DAB] >= 0.5;
        if (high && !game.tv_auto_was_high) game.tv_auto = !game.tv_auto;
        game.tv_auto_was_high = high;
        if (game_hooks.tv_step) game_hooks.tv_step();
      }
      if (game.net.connected) game.paused = false;
    }
    if (game_hooks.net_poll) game_hooks.net_poll();
    // Online, no step runs until the server's first tick has arrived.
    bool may_step = !game.paused && game.view_mode != VIEW_NO_TRACK &&
                    (!game.net.connected || game.net.tick_received);
    if (may_step) run_session_step();
    // Audio is recorded on every pass of the loop, whether or not the session stepped.
    if (game_hooks.record_audio_step) game_hooks.record_audio_step();
  }
  // Runs once per frame, after every step's events, so a repeat never fires twice in one frame.
  menu_repeat();
  return steps;
}
