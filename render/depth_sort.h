// Depth keys along the camera's back axis and the radix sort that orders billboards and labels
// farthest first. No GL.
#pragma once

#include <cstdint>

// A point's key along the camera's back axis b: floor((b . p + lift) * 1024 + 2^24), a fixed
// point depth of 1/1024 ft that grows towards the camera, so an ascending sort puts the farthest
// first. A point that is not a number gets the largest key (never in front of a camera).
int32_t depth_key(const float back[3], const float p[3], float lift = 0);

// Sorts count (key, index) pairs ascending by key taken as an unsigned 32-bit number (a negative
// key sorts last), keeping the order of equal keys: four passes over the key's bytes from the
// lowest, 256 counters each, from the pairs to the scratch arrays and back. Linear in count and
// allocation-free; the sorted pairs end up in keys and indices.
void depth_sort(int32_t* keys, int32_t* indices, int32_t* scratch_keys, int32_t* scratch_indices, int count);
