// The start and end of a session without a window, shared by the headless runner, the lap
// teacher and the benchmarks.
#pragma once

#include <string>

// The data set's file list, the track list, default settings and start options with `track` as
// the track, the physics world and a fresh game; console lines go to standard error. Call
// session_reset next.
void headless_prepare(const char* track);
// Robots ride the racing lines found in the home directory and a session saves what they learnt
// there, with the results and other files. A tool that must not touch the user's home rides in a
// fresh one of its own under the temporary folder, searched before the game data: its path, or
// "" when none can be made. The caller removes it when done.
// With `track`, the files of that track's folder in the user's home (what the editor saved there,
// which the game loads instead of the track as shipped) are copied into it first, all but the
// racing lines the user's robots learnt, so the tool rides the track the user races on. A file
// that cannot be copied is named on standard error and no home is made.
std::string headless_scratch_home_enter(const char* prefix, const char* track = nullptr);
// Writes back the racing lines learnt, then frees the bikes, the track and the physics world.
void headless_finish();
