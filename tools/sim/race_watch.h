// Watching a headless race: every fall with what the rider was doing, and how every jump of the
// default track's course was ridden.
#pragma once

// Why a rider fell, judged from the moments before the fall.
enum FallPhase { FALL_LAUNCH, FALL_BEND, FALL_JUMP, FALL_TRAFFIC, FALL_PHASES };
const char* fall_phase_name(FallPhase phase);

// Forgets what was watched: call after session_reset, before the race's first step. A rider's
// gate count standing still (while up) longer than stall_seconds is printed once it moves on.
void race_watch_begin(double stall_seconds);
// Call after every session step: prints each new fall ("fall: slot ...") and each long stall
// ("stall: slot ...") and follows the jumps.
void race_watch_after_step();
// Falls of the race so far, by phase.
int race_watch_falls(FallPhase phase);
// The longest time a rider's gate count stood still while it was up, and how many riders' did
// for longer than `seconds`.
void race_watch_print_stalls(double seconds);

// Follows the course's jumps from now on; false (and nothing followed) on a track without the
// course description.
bool jumps_watch_begin(const char* track);
// Per jump: passes, the share ridden in the air over the whole gap, mean airtime, crashed landings.
void jumps_print();
