// Start-up in its fixed order, the frame loop (draw, present, pace, step) and the shutdown
// stages. Parts of the game that are not present yet have their place marked where they join.
#include "core/game_main.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "common/console.h"
#include "core/binding_capture.h"
#include "core/console_commands.h"
#include "core/controls.h"
#include "core/game.h"
#include "core/game_sound.h"
#include "common/loading.h"
#include "common/tick.h"
#include "core/net_session.h"
#include "core/session.h"
#include "core/series_session.h"
#include "core/session_replay.h"
#include "core/start_up.h"
#include "core/settings.h"
#include "core/track_load.h"
#include "core/view_camera.h"
#include "core/warp.h"
#include "editor/editor.h"
#include "editor/editor_draw.h"
#include "files/fixed_files.h"
#include "files/memory.h"
#include "files/vfs.h"
#include "net/net.h"
#include "platform/audio.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "race/race.h"
#include "race/series.h"
#include "platform/input.h"
#include "platform/vant.h"
#include "platform/window.h"
#include "render/bike_draw.h"
#include "render/billboards.h"
#include "render/draw2d.h"
#include "render/frame_view.h"
#include "render/scene.h"
#include "render/terrain_render.h"
#include "render/gl_caps.h"
#include "render/gl_ext.h"
#include "render/image.h"
#include "render/model.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "replay/demo.h"
#include "track/cameras.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/textures.h"
#include "files/game_data.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/message_lines.h"
#include "ui/pages.h"
#include "ui/screens.h"
#include "ui/tv_camera.h"

void (*game_frame_observer)() = nullptr;

namespace {

VantWindow* window = nullptr;
int next_screenshot = -1;  // -1 until the file index has been scanned
bool shutting_down = false;

// Writes "@config"; a failure is said on standard error, as the window is gone by then.
void save_settings() {
  if (settings_write()) return;
  const char* home = vfs_search_dir(0);
  const char* why = vfs_replace_refusal("@config");
  fprintf(stderr, "Skorvan: the settings could not be saved as %sconfig: %s\n", home ? home : "",
          why ? why : "the folder cannot be written to");
}

// A close (the window's, an interrupt or a terminate signal) while the game starts or loads a
// track: the settings are saved and the game ends now instead of after the load. The track,
// bikes and recordings of a load are not yet anything the user saved.
void close_if_requested() {
  if (shutting_down || !window || !vant_close_requested(window)) return;
  vant_log("Closed before the game was ready\n");
  save_settings();
  vant_log(nullptr);
  std::_Exit(0);
}

// The frame pacer's wait ends early once a close has arrived.
bool close_arrived(void*) { return window && vant_close_requested(window); }

int window_next_event(void* context, int* code, int* down, int32_t seconds, int32_t microseconds) {
  return input_next_event_until(static_cast<VantWindow*>(context), code, down, seconds,
                                microseconds);
}

// The frame's projection for the window: the "Field Of View" setting and the track's planes
// (usable ones when no track has set them yet).
void set_projection(int width, int height) {
  double near_plane = lighting.near_plane > 0 ? lighting.near_plane : 0.25;
  double far_plane = lighting.far_plane > near_plane ? lighting.far_plane : 10000;
  frame_projection(width, height, settings.fov.value, near_plane, far_plane);
}

// The loading screen: keeps the window alive, forgets pending input and presents the title
// picture with the text (the start screen's shapes until the fonts are loaded). A close
// request is kept, so a window closed while a track loads still ends the game.
void loading_display(const char* text) {
  if (!window) return;
  close_if_requested();
  int code, down;
  while (input_next_event(window, &code, &down)) {
    if (code == menu_keys.close && down) game_dispatch_event(code, down);
  }
  controls_clear_values();
  if (VantFrameInfo* frame = vant_frame_begin(window)) {
    set_projection(frame->width, frame->height);
    if (font_main.texture)
      loading_screen_draw(text);
    else
      start_screen_draw();
    vant_frame_end(window);
  }
}

// Frame buffer as RGB rows, bottom row first as GL reads it.
std::vector<uint8_t> read_frame(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

void record_video_frame(int width, int height) {
  std::vector<uint8_t> rgb = read_frame(width, height);
  printf("P6\n%d %d\n255\n", width, height);
  for (int y = height - 1; y >= 0; y--) fwrite(&rgb[static_cast<size_t>(y) * width * 3], 1, width * 3, stdout);
  fflush(stdout);
}

ViewCamera view_camera;
bool view_camera_drawn = false;
TvView tv_view;  // where the TV view looked from in the last frame

// The start of every scene: the flaggers show the race on the loaded track, and the texture
// animations the session's tick.
static_assert(FLAGGER_GATE_MAX == CHECKPOINT_MAX);
int32_t scene_objects() {
  if (game.track_loaded) {
    static bool gate_down[CHECKPOINT_MAX];
    race_rider_down_gates(gate_down);
    FlaggerRace now{};
    now.start_time = race_start_tick * SIM_STEP;
    now.now = sim_tick * SIM_STEP;
    now.leader_laps = race_leader_laps();
    now.flag_laps = race_flag_laps(sim_tick);
    now.designated_lap = race.halfway_lap;
    now.gate_down = gate_down;
    now.tick = sim_tick;
    flaggers_update(now);
  }
  billboard_lookahead = settings.billboard_optimize_lookahead;
  return sim_tick;
}

// The 3D scene of the rider, chase and TV views, from their cameras, and the editor's map.
void view_scene_draw(int view_mode) {
  camera_placed = false;
  if (view_mode == VIEW_EDITOR) {
    editor_draw();
    return;
  }
  if (!game.track_loaded) return;
  const Bike* bike = game.slot_bike[game.viewed_slot];
  float fov = static_cast<float>(settings.fov.value);
  ViewCamera cam{};
  if (view_mode == VIEW_TV) {
    // The TV view needs no bike: it looks from its own cameras.
    tv_view = tv_view_pose(camera_keys.data(), static_cast<int>(camera_keys.size()), console_displays.key_camera,
                           game.tv_camera, sim_tick);
    std::copy(tv_view.pos, tv_view.pos + 3, cam.pos);
    std::copy(tv_view.rot, tv_view.rot + 9, cam.rot);
    fov = tv_view.fov;
  } else if (!bike) {
    return;
  } else if (view_mode == VIEW_RIDER) {
    cam = rider_view(bike, static_cast<float>(settings.first_person_height.value),
                     static_cast<float>(settings.first_person_angle.value) - camera_aim.pitch, camera_aim.yaw);
    if (start_options.print_orientation) {
      // The rider body's own axes, before the view is tipped down.
      const ViewCamera body = rider_view(bike, static_cast<float>(settings.first_person_height.value), 0);
      printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", sim_tick * SIM_STEP, body.pos[0],
             body.pos[1], body.pos[2], body.rot[0], body.rot[3], body.rot[6], body.rot[2], body.rot[5], body.rot[8]);
    }
  } else if (view_mode == VIEW_CHASE) {
    ChaseInputs in{};
    in.riding = game_riding();
    in.rigid = settings.rigid_camera.index == 1;
    in.distance = static_cast<float>(in.riding ? settings.third_person_distance.value : free_chase_camera.distance);
    in.height = static_cast<float>(in.riding ? settings.third_person_height.value : free_chase_camera.height);
    in.free_angle = static_cast<float>(free_chase_camera.angle);
    for (int i = 0; i < 3; i++) in.centre[i] = static_cast<float>(start_options.chase_center[i]);
    cam = chase_view(bike, &track_terrain, in);
  } else {
    return;
  }
  std::copy(cam.velocity, cam.velocity + 3, listener_velocity);
  scene_first_person = view_mode == VIEW_RIDER;
  scene_options.lens_flares = settings.lens_flare.index == 1;
  scene_options.hide_rider = settings.hide_rider.index == 1;
  scene_options.online = game.net.connected;
  scene_options.ghost_fade_distance = static_cast<float>(settings.ghost_fade_distance.value);
  scene_draw(cam.pos, cam.rot, fov, game.viewed_slot);
  view_camera = cam;
  view_camera_drawn = true;
}

// The console's key frames take the camera of the last drawn view.
bool console_camera(float pos[3], float rot[4], float* fov) {
  if (!view_camera_drawn) return false;
  std::copy(view_camera.pos, view_camera.pos + 3, pos);
  rotation_quaternion(view_camera.rot, rot);
  *fov = game.view_mode == VIEW_TV ? tv_view.fov : static_cast<float>(settings.fov.value);
  return true;
}

// The TV view's cameras for one step, following the viewed bike's frame (standing still while
// paused).
void tv_step() {
  const Bike* bike = game.slot_bike[game.viewed_slot];
  TvFollow follow{};
  if (bike) {
    const dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    for (int i = 0; i < 3; i++) {
      follow.position[i] = static_cast<float>(p[i]);
      follow.velocity[i] = game.paused ? 0.0f : static_cast<float>(v[i]);
    }
    follow.gates = gates_passed(race_entrants[game.viewed_slot].timing);
    follow.tick = sim_tick;
  }
  tv_view_step(&game.tv_camera, game.camera_count, game.tv_auto, control_inputs, bike ? &follow : nullptr,
               track_terrain.grid_size ? &track_terrain : nullptr, static_cast<float>(settings.fov.value));
}

// The HUD of the view and the overlays; the cursor where the message lines go on.
OverlayCursor hud_draw() {
  if (game.view_mode == VIEW_NO_TRACK) return {};
  int covered = 0;
  if (game.view_mode == VIEW_RIDER || game.view_mode == VIEW_CHASE) hud_rider(game.viewed_slot);
  if (game.view_mode == VIEW_TV) {
    covered = hud_tv(tv_view);
    if (game.tv_auto) hud_tv_player_name(game.viewed_slot);
  }
  return hud_overlays(game.viewed_slot, render_stats, covered);
}

// The ground renderer as the settings and options ask for it: painting method, tile size,
// mipmaps, finest clip level, detail tolerance and vertex arrays.
void terrain_render_start() {
  TerrainRenderConfig& c = terrain_render_config;
  c.tile_size = render_params.ground_texture_size;
  c.mipmaps = settings.ground_mipmaps.index == 1;
  c.lmin = render_params.ground_texture_detail;
  c.tolerance = static_cast<float>(render_params.terrain_detail_scale);
  c.vertex_arrays = !start_options.novertexarrays;
  track_render_method = terrain_render_setup(settings.render_texture.index);
  terrain_render_install();
  scene_set_ground(&track_terrain);
  scene_draw_hook = view_scene_draw;
  scene_objects_hook = scene_objects;
  track_set_texture_switch(texture_anim_switch);
  console_hooks.toggle_decals = [] { terrain_toggle_decals(&track_terrain); };
  console_hooks.current_camera = console_camera;
  console_hooks.reset_render_stats = hud_render_stats_reset;
  console_hooks.set_pipe = [](int slot, const PipeParams& p) {
    game_sound_set_pipe(slot, p.length, p.spread, p.gain, p.first, p.last);
  };
}

// One frame in its drawing order: the projection; the 3D scene of the view mode (scene_draw
// and the hook the scene renderer sets); the HUD and overlays; the recorded video frame, taken
// before anything 2D of the menus is on it; the pause line; the message lines and the chat
// line; the menus and the mouse pointer.
void draw_frame(int width, int height) {
  set_projection(width, height);
  frame_scene_draw(game.view_mode);
  if (game.view_mode == VIEW_NO_TRACK) loading_screen_draw("");
  const OverlayCursor messages = start_options.hidden_hud ? OverlayCursor{} : hud_draw();
  if (start_options.record_video && !game.paused && game.view_mode != VIEW_NO_TRACK)
    record_video_frame(width, height);
  const bool paused_line = game.paused && !start_options.hidden_pause;
  const bool warmup_line = game_riding() && game.net.connected && !game.net.in_race;
  if (paused_line || warmup_line) {
    overlay_begin(25, 0, 0);
    glTranslatef(0, -12, 0);
    if (paused_line) text_draw_centred_shadow(1, 1, 1, 1, 0, 25 * 4 / 3.0f, "Paused");
    glTranslatef(0, -6, 0);
    if (warmup_line) text_draw_centred_shadow(1, 1, 0.6f, 1, 0, 25 * 4 / 3.0f, "Warmup mode - collisions disabled");
    overlay_end();
  }
  const bool chatting = game.menu_page == MENU_CHAT;
  if (!start_options.hidden_hud || chatting)
    message_lines_draw(chatting ? chat_line.text : nullptr, chat_line.view_offset, messages.x, messages.row);
  menu_draw();
}

// The pointer for the open menu: hover, or dragging a slider with the button held.
void menu_follow_pointer() {
  if (game.menu_page == MENU_NONE || !menu_keys.cursor_x || !menu_keys.cursor_y) return;
  menu_pointer(static_cast<float>(input_read_axis(menu_keys.cursor_x)),
               static_cast<float>(input_read_axis(menu_keys.cursor_y)), game.mouse_held, game.binding_capture);
}

// What the menus start in the session. Any connection is left first.
void leave_connection() {
  net_leave(net_client);
  net_session_sync(net_client);
}

void menu_new_race(const int* lineup, bool record, int32_t duration_ticks, int32_t laps, int line_set) {
  leave_connection();
  for (int i = 0; i < SLOT_COUNT; i++) game.lineup_request[i] = lineup[i];
  session_reset({.lineup = game.lineup_request, .record = record, .duration_ticks = duration_ticks, .laps = laps,
                 .line_set = line_set});
}

void menu_time_trial() {
  leave_connection();
  session_reset({.laps = 1000, .line_set = settings.skill.index});
}

void menu_play_demo(const char* file) {
  leave_connection();
  session_set_demo(file);
  for (int& request : game.lineup_request) request = GATE_EMPTY;
  session_reset({.lineup = game.lineup_request, .playback = true, .laps = 10, .line_set = settings.skill.index});
}

// A binding capture for the controls page: keys reach it through the event dispatch, and each
// frame follows the watched axes until one of them or a key wins, or Esc ends it.
void menu_capture_binding(ControlBinding* binding) {
  binding_capture_start(window, binding, game.game_clock);
  game.binding_capture = true;
}

void capture_key(int code) { binding_capture_key(code, game.game_clock); }

void binding_capture_follow() {
  if (!binding_capture.active) {
    game.binding_capture = false;
    return;
  }
  if (!game.binding_capture) binding_capture_key(menu_keys.esc, game.game_clock);
  if (!binding_capture_update(game.game_clock)) game.binding_capture = false;
}

void menu_connect(const char* server) {
  net_session_connect(net_client, server, start_options.password, start_options.fake_lag, start_options.fake_loss);
}

void menu_disconnect() {
  if (net_client.state != NET_CONTACTING)
    net_begin_leaving(net_client);
  else
    net_server_disconnect(net_client);
  net_session_sync(net_client);
}

void attach_menus() {
  menu_actions.new_race = menu_new_race;
  menu_actions.time_trial = menu_time_trial;
  menu_actions.play_demo = menu_play_demo;
  menu_actions.series_enter = [](int series, bool practice) { series_enter_next(series, practice); };
  menu_actions.capture_binding = menu_capture_binding;
  menu_actions.video_mode_apply = video_mode_apply;
  menu_actions.description_changed = [] { net_session_description_changed(net_client); };
  menu_actions.connect = menu_connect;
  menu_actions.disconnect = menu_disconnect;
  menu_actions.request_restart = [] { net_request_restart(net_client); };
  game_hooks.capture_key = capture_key;
  menu_quit_warning = [] { return editor_active() && editor_unsaved(); };
  game_hooks.menu_key = [](int code) {
    if (game.menu_page == MENU_CHAT)
      chat_key(code);
    else
      menu_key(code);
  };
  // The chat field drops the character the Chat key itself types ("t" types 't').
  game_hooks.chat_open = [](int code) {
    const char* name = input_key_name(window, code);
    chat_open(name && name[0] && !name[1] ? tolower(static_cast<unsigned char>(name[0])) : 0);
  };
}

void apply_connect_option() {
  if (!start_options.connect_given) return;
  start_options.track[0] = 0;
  size_t length = strlen(start_options.connect);
  if (length >= sizeof settings.server_name) return;  // too long to keep as a setting
  memcpy(settings.server_name, start_options.connect, length + 1);
  recent_server_push(settings.server_name);
}

VantWindow* open_window() {
  unsigned flags = static_cast<unsigned>(start_options.depth) & 0xFF;
  int width, height;
  if (video_mode_target(&width, &height)) flags |= VANT_WINDOW_FULL_SCREEN;
  vant_set_player_folder(vfs_search_dir(0));
  return vant_window_create("Skorvan", width, height, flags, 0, start_options.zdepth, 0, 0);
}

// The driver's capabilities, its strings in the log, and the shader programs built and chosen.
void gl_start() {
  gl_caps_query();
  vant_log("GL_VENDOR: %s\n", gl_caps.vendor);
  vant_log("GL_RENDERER: %s\n", gl_caps.renderer);
  vant_log("GL_VERSION: %s\n", gl_caps.version);
  vant_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
  const bool built = shaders_build();
  shaders_decide(settings.use_shader.index == 1, built, settings.render_texture.index);
  statue_set_use_shaders(programs_in_use);
}

// The ground's own textures, which the terrain renderer makes outside the texture manager: the
// blocks and the clip tiles of the levels in use (with their mip chains when the ground has
// them), and the low-detail shading textures. They are most of a track's texture memory.
int64_t ground_texture_memory() {
  const TerrainRender* r = track_terrain.render;
  if (!r) return 0;
  const int size = r->tile_size;
  const int64_t tile = terrain_render_config.mipmaps ? int64_t(mip_chain_bytes(size, size, 3)) : int64_t{size} * size * 3;
  int64_t tiles = int64_t(r->blocks.size());
  for (bool used : r->clip_used) tiles += used ? TERRAIN_CLIP_WINDOW * TERRAIN_CLIP_WINDOW : 0;
  int64_t bytes = tiles * tile;
  for (int j = 0; j < r->low_side; j++) {
    for (int i = 0; i < r->low_side; i++) {
      if (r->low_textures[size_t(j * r->low_side + i)]) bytes += int64_t{r->low_width[size_t(i)]} * r->low_width[size_t(j)] * 3;
    }
  }
  return bytes;
}

// The texture manager serves the track's readers and keeps its generations with track loads;
// the memory it reports for the track counts the ground's textures too.
int64_t texture_memory_used() { return texture_memory + ground_texture_memory(); }
void textures_purge_stale() { textures_purge(false); }
const TrackTextureCache TEXTURE_CACHE = {textures_new_generation, texture_memory_used, textures_purge_stale};

void textures_start() {
  texture_reduction = render_params.texture_detail;
  texture_compress = render_params.texture_compression;
  track_set_texture_loader(texture_load);
  track_set_texture_cache(&TEXTURE_CACHE);
}

void gl_defaults() {
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (start_options.fugly) glShadeModel(GL_FLAT);
}

// The track editor takes keys first in its view and updates instead of the rider's controls.
// The pointer as it is now, for the editor.
void editor_pointer_now() {
  if (menu_keys.cursor_x && menu_keys.cursor_y)
    editor_set_pointer(input_read_axis(menu_keys.cursor_x), input_read_axis(menu_keys.cursor_y));
}

// A key or button reaches the editor with the pointer where it is when the event is handled,
// not where the last frame found it: with slow frames, a click just after a move acted where
// the pointer had been.
bool editor_key_at_pointer(int code, bool pressed) {
  editor_pointer_now();
  return editor_key(code, pressed);
}

void attach_editor() {
  const MenuKeys& m = menu_keys;
  editor_keys = {m.cursor_left, m.cursor_right, m.left, m.right, m.up, m.down, m.enter, m.keypad_enter};
  game_hooks.editor_key = editor_key_at_pointer;
  game_hooks.editor_update = editor_update;
  game_hooks.settle_bikes = session_settle_bikes;
}

// The pointer and window size the editor works with this frame.
void editor_follow_pointer(int width, int height) {
  if (game.view_mode != VIEW_EDITOR || !editor_active()) return;
  editor_set_window(width, height);
  editor_pointer_now();
}

// Opens the home directory in the desktop's file manager: the exit code, 1 with a message when
// it cannot be opened.
int open_home() {
  if (vfs_open_home()) return 0;
  fprintf(stderr, "Can't open the home directory %s with xdg-open\n", vfs_search_dir(0) ? vfs_search_dir(0) : "");
  return 1;
}

// A window needs a display, unless a video driver was chosen on purpose.
bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = getenv(name);
    if (value && value[0]) return true;
  }
  return false;
}

// The overlays' switches start from the settings and the command line; the console toggles
// them, and a switch the player turned over is kept in the settings file.
void displays_from_settings() {
  ConsoleDisplays& d = console_displays;
  d.fps = settings.draw_fps != 0;
  d.time = settings.draw_time != 0;
  d.ping = settings.draw_ping != 0;
  d.speed = settings.draw_speed != 0;
  d.render_stats = start_options.draw_render_stats != 0;
}

void displays_to_settings() {
  const ConsoleDisplays& d = console_displays;
  for (auto [shown, setting] : {std::pair{d.fps, &settings.draw_fps}, std::pair{d.time, &settings.draw_time},
                                std::pair{d.ping, &settings.draw_ping}, std::pair{d.speed, &settings.draw_speed}})
    if (shown != (*setting != 0)) *setting = shown ? 1 : 0;
}

// Returns the exit code, or -1 to go on into the loop.
int start_up(int argc, const char* const* argv) {
  // Help and version need no data and leave the log as it was.
  const int info = command_line_info(argc, argv);
  if (info >= 0) return info;
  vant_install_error_box();
  image_set_message_hook(console_print);  // image warnings are the player's messages
  if (argc == 2 && strcmp(argv[1], "--open-home") == 0) return open_home();
  char problem[256];
  int member_count = 0;
  const GameDataMember* members = game_data_members(&member_count);
  if (!vfs_find_game_data(game_data_digest(), problem, sizeof problem, members, member_count)) {
    if (problem[0]) {
      fprintf(stderr, "%s\n", problem);
      vant_log("%s\n", problem);
      return 1;
    }
    vant_error_box("Problem starting Skorvan", "Can't find game data\n");
    return 1;
  }
  vant_log("Skorvan version %s\n", GAME_VERSION);
  if (mem_checking()) vant_log("Checking allocations: leaks are reported on standard error at exit\n");
  video_mode_list_build(vant_display_modes());
  if (!cpu_has_mmx()) vant_log("This CPU does not have MMX!\n");
  settings_reset();
  settings_read();
  render_params_derive();
  start_options_reset();
  if (!command_line_parse(argc, argv)) return 1;
  displays_from_settings();
  if (start_options.open_home) return open_home();
  apply_connect_option();

  if (!display_present()) {
    vant_error_box("Problem starting Skorvan", "No display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    return 1;
  }
  window = open_window();
  if (!window) {
    vant_error_box("Problem starting Skorvan", "Can't open a window\n");
    return 1;
  }
  loading_set_display_hook(loading_display);
  loading_display("");

  // The file index, with the window serviced while directories and archives are read; then
  // what the menus choose from: graphics families, tracks, demos and points series.
  vfs_set_loading_tick(loading_tick);
  vfs_file_list();
  bike_shapes_preload();
  menu_setup_lists_build();
  const int tracks = start_track_choose(start_options.track);
  if (tracks >= 0) {
    vant_window_destroy(window);
    window = nullptr;
    return tracks;
  }
  menu_tracks_changed();
  demo_list_build();
  series_load_all();
  menu_series_changed();

  // The recording mixes each step offline; otherwise the sound device plays, unless "--nosound".
  if (start_options.record_audio[0]) {
    if (game_sound_record_open(start_options.record_audio)) game_hooks.record_audio_step = game_sound_record_step;
  } else if (!start_options.nosound) {
    audio_open(window);
  }

  int width = 0, height = 0;
  while (!vant_window_size(window, &width, &height)) {
    close_if_requested();
    vant_sleep(0, 62500);
  }
  gl_start();
  gl_defaults();
  textures_start();
  fonts_init();
  terrain_render_start();
  // Bikes built from here on load their looks and are drawn with the scene.
  model_draw_install();
  model_vertex_arrays = !start_options.novertexarrays;
  bike_draw_install();
  scene_set_bikes(game.slot_bike, SLOT_COUNT);
  scene_options.fugly = start_options.fugly;
  scene_options.kinds = game.slot_kind;
  scene_options.hidden = session_slot_hidden;
  model_lod_scale = static_cast<float>(render_params.lod_scale);
  model_lod_bias = static_cast<float>(render_params.lod_bias);
  model_detail = static_cast<int>(settings.model_detail.value);
  statue_set_model_loader([](const char* name) -> const void* { return model_load(name); });
  menu_title_texture = static_cast<unsigned>(texture_load("!@title.png"));
  hud_load_pictures();
  controls_resolve(window);

  game_reset();
  physics_world_create();
  start_race_begin(start_options.demo_file);
  game_hooks.session_step = session_step;
  game_hooks.time_skip = session_time_skip;
  game_hooks.attempt_restart = time_trial_restart;
  // The connection: polled before every step; "--connect" opens it at the first poll.
  net_client_init(net_client);
  net_session_attach(net_client);
  // Joining a server needs the standard shape files as the build made them.
  const char* accepted[] = {fixed_files_accepted_digest()};
  net_client.fixed_files_ok = fixed_files_check(accepted, 1);
  net_client.hooks.gl_renderer = gl_caps.renderer;
  net_client.hooks.gl_version = gl_caps.version;
  game_hooks.net_poll = [] { net_session_poll(net_client); };
  if (start_options.connect_given && start_options.connect[0])
    net_session_connect(net_client, start_options.connect, start_options.password, start_options.fake_lag,
                        start_options.fake_loss);
  attach_menus();
  menu_open(start_options.connect_given ? MENU_NONE : MENU_MAIN);
  game_hooks.take_screenshot = take_screenshot;
  game_hooks.tv_step = tv_step;
  attach_editor();
  int32_t s, us;
  vant_time_now(&s, &us);
  frame_pacer_start(&game.pacer, s + us * 1e-6);
  return -1;
}

// With --debug, the viewed bike's frame position once a second of simulated time in the log,
// so a ride over edited ground can be followed without pictures.
void debug_frame_height() {
  static int32_t last_second = -1;
  const Bike* bike = game.slot_bike[game.viewed_slot];
  if (debug_level < 1 || !bike || !game.track_loaded) return;
  const int32_t second = static_cast<int32_t>(sim_tick * SIM_STEP);
  if (second == last_second) return;
  last_second = second;
  const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
  vant_log("Frame height %.2f at x %.2f z %.2f (t %d)\n", double(p[1]), double(p[0]), double(p[2]), second);
}

// With --debug, a log line each time the ground on screen has been painted again in full
// (every tile around the camera and every one marked since the last change), so a script can
// take its picture of the finished ground.
void debug_ground_painted() {
  static bool painted = false;
  if (debug_level < 1 || !game.track_loaded) return;
  const bool now = terrain_textures_settled(&track_terrain);
  if (now && !painted) vant_log("Ground textures painted\n");
  painted = now;
}

void main_loop() {
  PacingClock clock = pacing_real_clock();
  clock.stop = close_arrived;
  while (!game.quit) {
    // A close is answered here, not only by a step's input (a frame may run no step), unless
    // the editor holds unsaved work: then its warning comes through the steps.
    if (vant_close_requested(window) && !(editor_active() && editor_unsaved())) break;
    game_update_view_mode();
    if (VantFrameInfo* frame = vant_frame_begin(window)) {
      if (settings.video_mode.index == VIDEO_WINDOWED) {
        settings.xres = frame->width;
        settings.yres = frame->height;
      }
      editor_follow_pointer(frame->width, frame->height);
      draw_frame(frame->width, frame->height);
      debug_ground_painted();
      if (start_options.glfinish) glFinish();
      if (!vant_frame_end(window)) break;
      if (game_frame_observer) game_frame_observer();
    }
    game_sound_update();
    console_messages_update(game.game_clock, settings.message_lines);
    PacingInputs inputs;
    inputs.connected = game.net.connected;
    inputs.lock_fps = start_options.lock_fps;
    inputs.warp = start_options.warp;
    inputs.server_tick = game.net.server_tick;
    inputs.sim_tick = uint32_t(sim_tick);
    inputs.race_started = game.race_started;
    double advance = frame_pace(&game.pacer, clock, inputs);
    binding_capture_follow();
    menu_follow_pointer();
    game_run_steps(game.pacer.frame_clock, advance, EventSource{window_next_event, window});
    if (start_options.warp) warp_next_race();
    debug_frame_height();
    // The ground's error pass and reshading; the editor reshades every frame.
    const int reshade = game.view_mode == VIEW_EDITOR ? 0 : (1 << static_cast<int>(settings.reshade_delay.value)) - 1;
    terrain_render_update(&track_terrain, reshade);
  }
}

void stage(const char* name) { loading_message_logged(name); }

void shut_down() {
  shutting_down = true;
  net_leave(net_client);
  net_session_sync(net_client);
  mem_free(net_client.delay_queue);
  net_client.delay_queue = nullptr;
  series_finish_event();
  session_remember_lines();
  // The recording's last states are packed from the bikes, so it ends before they are freed.
  session_demos_close();
  game_sound_free_all();
  session_free_bikes();
  track_free();
  physics_world_destroy();
  stage("Freeing memory (1)");
  stage("Closing input devices");
  controls_release_axes();
  stage("Closing audio");
  game_sound_close();
  stage("Writing config files");
  displays_to_settings();
  save_settings();
  stage("Freeing memory (2)");
  series_free_all();
  stage("Freeing memory (3)");
  stage("Freeing file list");
  stage("Freeing memory (4)");
  stage("Deleting textures");
  fonts_free();
  menu_title_texture = 0;
  hud_forget_pictures();
  textures_purge(true);
  track_set_texture_loader(nullptr);
  track_set_texture_cache(nullptr);
  track_set_texture_switch(nullptr);
  stage("Deleting models");
  models_purge(true);
  loading_set_display_hook(nullptr);
  scene_draw_hook = nullptr;
  scene_objects_hook = nullptr;
  terrain_render_shutdown();
  shaders_delete();
  vant_window_destroy(window);
  window = nullptr;
  vfs_shutdown();
  vant_log(nullptr);
}

// The highest n of the index names "screenshot<n>..." in the home directory's files.
int highest_screenshot_number() {
  int highest = 0;
  for (const char* const* name = vfs_file_list(); name && *name; name++) {
    unsigned n;
    if (sscanf(*name, "screenshot%u", &n) == 1 && static_cast<int>(n) > highest) highest = static_cast<int>(n);
  }
  return highest;
}

}  // namespace

void video_mode_apply() {
  if (!window) return;
  int width, height;
  const bool full_screen = video_mode_target(&width, &height);
  vant_request_mode(window, width, height, full_screen ? VANT_WINDOW_FULL_SCREEN : 0);
}

void take_screenshot() {
  if (!window) return;
  if (next_screenshot < 0) next_screenshot = highest_screenshot_number() + 1;
  int width, height;
  if (!vant_window_size(window, &width, &height)) return;
  std::vector<uint8_t> rgb = read_frame(width, height);
  std::vector<uint8_t> top_first(rgb.size());
  size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; y++) memcpy(&top_first[y * row], &rgb[(height - 1 - y) * row], row);
  int n = next_screenshot++;
  char name[64];
  snprintf(name, sizeof name, "@screenshot%03d.png", n);
  if (image_save_png(name, top_first.data(), width, height, 3))
    console_printf("Saved \"screenshot%03d.png\"", n);
}

int game_main(int argc, const char* const* argv) {
  if (mem_checking()) mem_report_leaks_at_exit();
  int code = start_up(argc, argv);
  if (code >= 0) return code;
  main_loop();
  shut_down();
  return 0;
}
