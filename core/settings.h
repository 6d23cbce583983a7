// The user's settings: every value stored in "@config", the bike setup stored there and in
// "@setups/" files, the stability and graphics presets, and the rendering parameters
// derived from them.
#pragma once

#include <cstddef>
#include <string>

#include "common/options.h"
#include "physics/bike_setup.h"

struct VfsFile;

constexpr int GATE_SLOT_COUNT = 40;
constexpr int RECENT_SERVER_COUNT = 16;
constexpr int RECENT_SERVER_SIZE = 128;  // a recent server is shorter than 127 characters
constexpr int VIDEO_MODE_MAX = 256;
// A window side (pixels) outside 1..WINDOW_SIDE_MAX could not be opened and would stop the game
// starting, whether it comes from the settings file or the command line.
constexpr int WINDOW_SIDE_MAX = 16384;

enum GateChoice { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };
enum VideoModeIndex { VIDEO_DEFAULT_FULLSCREEN = 0, VIDEO_WINDOWED = 1 };

struct Settings {
  int xres, yres;  // window size in windowed mode
  int draw_fps, draw_time, draw_ping, draw_speed;
  int spy;
  char track[SETTING_TEXT_SIZE];
  ChoiceOption record, skill;
  NumberOption minutes, laps;
  ChoiceOption gate[GATE_SLOT_COUNT];  // lineup request per start slot
  NumberOption ghost_fade_distance;
  ChoiceOption time_trial_abort;
  BikeSetup setup;
  ChoiceOption video_mode;
  char server_name[RECENT_SERVER_SIZE];
  char server_name_hist[RECENT_SERVER_COUNT][RECENT_SERVER_SIZE];  // newest first
  NumberOption ground_detail, ground_texture_detail;
  ChoiceOption ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
  NumberOption roost_density, reshade_delay;
  ChoiceOption lens_flare, reflections, hide_rider, rigid_camera;
  NumberOption model_detail, model_texture_detail, fov;
  NumberOption first_person_height, first_person_angle, third_person_height, third_person_distance;
  NumberOption volume, comp_volume;
  ChoiceOption playback_mode;
  int billboard_optimize_lookahead;
  int message_lines;
  int demo_backups;
  double map_scale;
};

extern Settings settings;

// The host offered as "server_name" before the player chooses one.
extern const char* const DEFAULT_SERVER_NAME;

// Every setting and binding back to its default, the stability presets applied once with the
// default stability and the Compatibility graphics preset copied in.
void settings_reset();

// The track this run's races start on when "--track" chose one, beside the saved `track`
// setting, which keeps the player's own choice. Empty = the setting; settings_reset empties it.
extern char run_track[SETTING_TEXT_SIZE];
// Where new races start: the run's track, else the `track` setting.
const char* track_selected();
// The player picks a track (a menu, a series event): it becomes the `track` setting and the
// run's own choice gives way to it.
void track_select(const char* dir);

// Reads "@config" if it exists; no message if it does not. Lines that do not parse leave their
// option unchanged.
void settings_read();
// Writes "@config" through a temporary file renamed over the old one, so a failed write keeps
// the previous settings. No message on failure; returns whether the file was replaced.
bool settings_write();

// Applies one "key=value" line (trailing CR/LF allowed); false when it changed nothing known.
bool settings_read_line(const char* line);
// The same for a line of a bike setup file, where only the setup keys count.
bool setup_file_line(const char* line);
// Reads lines from a source until it ends, handing each to apply. A line longer than the line
// buffer is dropped whole, so its tail never reads as a line of its own. Returns how many lines
// could not be used: dropped ones and known keys whose value does not read (unknown keys and
// lines without "=" do not count).
using SettingsLineSource = bool (*)(void* context, char* buffer, int size);
int settings_read_lines(SettingsLineSource source, void* context,
                         bool (*apply)(const char* line) = settings_read_line);
// The whole "@config" text in write order.
void settings_format(std::string* out);

// Applies one bike setup key; returns whether it was a setup key.
bool setup_read_line(const char* key, const char* value);
// The setup keys in write order, into a string or an open file (false when the write failed).
void setup_format(std::string* out);
bool setup_write(VfsFile* file);

// The bike setup files "@setups/" + name. Reading applies every setup key the file holds and
// posts "Setup updated", or "Error reading setup" when it cannot be opened. Writing goes
// through a temporary file renamed over the old one, so a failed write keeps an earlier file
// whole; it posts "Setup written" or "Error writing setup". A name is one file name: an empty
// one, or one with a "/" or "\\", fails. Each returns whether it worked.
bool setup_file_read(const char* name);
bool setup_file_write(const char* name);

// The stability presets: sets the fifteen steering and damping values for a stability 0..100.
void stability_apply(double stability);

enum GraphicsPreset { PRESET_COMPATIBILITY, PRESET_HIGH_FPS, PRESET_NORMAL, PRESET_HIGH_DETAIL };
constexpr int GRAPHICS_PRESET_COUNT = 4;
void graphics_preset_apply(int preset);
// The first preset whose thirteen values all match the options, or -1 (custom settings).
int graphics_preset_current();

// Pushes a server to the front of the recent-server list unless it is empty, too long or
// already the newest; the oldest drops out.
void recent_server_push(const char* name);

// The video mode choices: "Default Fullscreen", "Windowed", then "%dx%d" for each mode of the
// first mode's colour depth. Modes end with an all-zero entry; null gives only the first two.
struct VideoModeEntry {
  char label[24];
  int width, height;
};
struct DisplayMode;
void video_mode_list_build(const DisplayMode* modes);
extern VideoModeEntry video_mode_list[VIDEO_MODE_MAX];
extern int video_mode_count;
// The window the "video_mode" setting asks for: true for full screen at the chosen mode's size
// (0 x 0 for "Default Fullscreen", which leaves the size to the platform), false for a window
// of xres x yres.
bool video_mode_target(int* width, int* height);

// Rendering parameters computed from the settings at start-up; command-line options
// override some of them afterwards.
struct RenderParams {
  double terrain_detail_scale;
  int ground_texture_detail;
  int ground_texture_size;
  double lod_scale;
  double lod_bias;
  int texture_detail;
  int roost_frequency;
  int texture_compression;
  int reflections;
};
extern RenderParams render_params;
void render_params_derive();
