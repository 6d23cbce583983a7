// The server's results: each race classified by the race rules over the gate times the server
// accepted, appended to one results file under a heading per race.
#pragma once

#include "race/timing.h"
#include "server/server.h"

// The timing gates of the track the next race runs on (kept, as the track itself is freed).
void server_results_track(const TimingGates& gates);
// A race began: its number for the heading counts on.
void server_results_begin(const Server& s);
// Appends the heading and the classification of the race in s to path (the format of the
// game's "@results.txt"; nothing below the heading when no rider finished). False when the file
// cannot be written.
bool server_results_write(const Server& s, const char* path);
