// Lines the player enters in the chat field: console commands after "/" or "\", chat messages
// for the game server otherwise; the chat field itself and the camera key frames.
#pragma once

#include <cstdint>
#include <vector>

// The exhaust pipe of an engine sound, as "pipe" sets it.
struct PipeParams {
  float length, spread, gain;
  int first, last;
};
// Where "pipe" starts before its arguments: the four-stroke and the two-stroke templates.
constexpr PipeParams PIPE_FOUR_STROKE = {5.0f, 0.918207f, -0.85f, 0, 15};
constexpr PipeParams PIPE_TWO_STROKE = {1.75f, 0.3f, -0.75f, 0, 15};

// What the console needs from the game program; each is null while its part is absent.
struct ConsoleHooks {
  // Queues a chat message for the server; the text is already cut to fit the message.
  void (*send_chat)(const char* text);
  // Shows or hides the ground's decals ("toggledecals"); the ground textures are painted again.
  void (*toggle_decals)();
  // Offers a file of "@outgoing/" to the server; gets the whole command line.
  void (*send_file)(const char* line);
  // The camera a key frame is taken from: position (ft), rotation quaternion (x, y, z, w) and
  // field of view (degrees); false when no view has been drawn.
  bool (*current_camera)(float pos[3], float rot[4], float* fov);
  // Gives a slot's engine sound new exhaust pipe parameters (length ft, spread, gain, first and
  // last tap).
  void (*set_pipe)(int slot, const PipeParams& pipe);
  // Clears the render statistics' maxima ("renderstats").
  void (*reset_render_stats)();
};
extern ConsoleHooks console_hooks;

// Displays the console switches; the HUD reads them.
struct ConsoleDisplays {
  bool fps, time, ping, speed;
  bool render_stats;
  bool suspension_graph;
  bool key_camera;  // the TV view flies along the camera key frames
};
extern ConsoleDisplays console_displays;

// Where "camangle" aims the rider camera, on top of its own angle (degrees): yaw turns it to
// the left, pitch raises it.
struct CameraAim {
  float yaw, pitch;
};
extern CameraAim camera_aim;
constexpr float CAMERA_AIM_PITCH_MAX = 90;

// A camera key frame: where the key camera is at tick.
struct CameraKey {
  float pos[3];
  float rot[4];  // quaternion x, y, z, w
  float fov;     // degrees
  int32_t tick;
};
// Sorted by tick.
extern std::vector<CameraKey> camera_keys;
// Most key frames a "@keycam/" file gives; the rest of a longer file is not read.
constexpr int CAMERA_KEY_MAX = 100000;

// Longest chat text sent, so the message stays within its buffer.
constexpr int CHAT_TEXT_MAX = 450;
// Chat messages closer together than this (s of game clock) are dropped.
constexpr double CHAT_SPAM_SECONDS = 2;
// Longest name "namedemo" takes, so "@demos/" + name stays within a path.
constexpr int DEMO_NAME_MAX = 1016;

// The chat field (menu page 16): the line being typed, the lines entered before (slot 0 holds
// the typed text while the player walks the history, then the newest entered line first) and
// how far the message lines are paged back.
constexpr int CHAT_LINE_SIZE = 121;  // at most 120 characters
constexpr int CHAT_HISTORY_LINES = 100;
constexpr int CHAT_VIEW_OFFSET_MAX = 950;
struct ChatLine {
  char text[CHAT_LINE_SIZE];
  char history[CHAT_HISTORY_LINES][CHAT_LINE_SIZE];
  int history_count;     // slots in use, slot 0 included
  int history_position;  // the slot the text came from
  int view_offset;       // 0..CHAT_VIEW_OFFSET_MAX lines back
  int swallow_char;      // the character the Chat key types, still to come; 0 = none
};
extern ChatLine chat_line;

// The Chat key opened the field: it starts empty, and key_char, the character the same key
// press types (0 for a key that types none), is dropped when it comes next.
void chat_open(int key_char);
// One key press or typed character while the field is open. Enter runs the line and, when it
// ran, keeps it in the history, empties the field and closes the page; an unknown command stays.
void chat_key(int code);

// Runs one entered line. Returns 0 when a command line names no known command (the chat field
// then keeps the text), else non-zero.
int console_execute(const char* line);
