// skorvan-sim --time-trial: the auto pilot rides a time trial as a player would, so the home
// gets the track's "lastlap.skdemo" and "fastlap.skdemo" (the ghost's lap) from a real ride.
#pragma once

// Starts a time trial on the options' track as the menu does, hands the rider to the auto pilot
// and rides the run-up and then `laps` laps, each within `seconds_per_lap` of simulated time.
// Prints every lap end: the lap time, the best, whether the lap became the ghost's and whether
// a ghost rides. Returns the exit code: 1 when the track does not load or a lap is not ended.
// `after_step`, when given, is called after every step (to trace the rider).
int run_time_trial(int laps, int line_set, double seconds_per_lap, void (*after_step)() = nullptr);
