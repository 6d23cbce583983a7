// "--warp": races run back to back, each started as soon as the one before is over.
#pragma once

// After a frame's steps: once the race leader has completed the race's lap count, every
// slot's lineup request moves on by one slot (the last wraps to the first) and the next race
// starts with the settings' laps and minutes. True when it started one. A race without a lap
// count (the race behind the main menu runs 1000 laps, a time trial has none to reach) is never
// over here.
bool warp_next_race();
