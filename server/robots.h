// The server's own robots: the game's session on the race's track with the robots alone on it,
// stepped with the server's clock; their states and gate times go out as any rider's.
#pragma once

#include "server/server.h"

// Robots prepare for the start this long before the gate drops, ticks.
constexpr int32_t SERVER_ROBOT_READY = 8 * TICKS_PER_SECOND;

// Loads the race's track and puts the robots of server_begin_race on their gate places, riding
// the shipped racing lines of line_set (0 novice, 1 amateur, 2 expert), beside the racing
// clients' bikes, and describes the robots to the server. False when the track does not load.
bool server_robots_race(Server& s, int line_set);
// Steps the robots' session up to the server's tick and hands the server their newest states
// and new gate times; the clients' bikes in it are posed from their newest relayed states, and
// a roster changed before the gate drops is taken anew. While nobody races the robots wait on
// the gate, unstepped.
// With print_positions, each robot's frame at every whole second of the clock goes to standard
// output as "position own slot S tick T at X Y Z", as skorvan-sim --positions prints its own.
// Cost: one session step per server tick, about what a headless race of as many robots takes.
void server_robots_step(Server& s, bool print_positions);
// Frees the robots' bikes and their track (before the next race's track is read, and at exit).
void server_robots_end();
