// Depth keys and the byte-wise radix sort over them.
#include "render/depth_sort.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double DEPTH_KEY_SCALE = 1024;       // key steps per ft
constexpr double DEPTH_KEY_OFFSET = 16777216;  // 2^24: keys of points within 16384 ft stay positive

// One pass: the pairs in (keys, indices) by the byte at shift, stably, into (out_keys, out_indices).
void sort_pass(const int32_t* keys, const int32_t* indices, int32_t* out_keys, int32_t* out_indices, int count,
               int shift) {
  int start[256];
  std::memset(start, 0, sizeof start);
  for (int i = 0; i < count; i++) start[(static_cast<uint32_t>(keys[i]) >> shift) & 255]++;
  int total = 0;
  for (int& s : start) {
    const int n = s;
    s = total;
    total += n;
  }
  for (int i = 0; i < count; i++) {
    const int at = start[(static_cast<uint32_t>(keys[i]) >> shift) & 255]++;
    out_keys[at] = keys[i];
    out_indices[at] = indices[i];
  }
}

}  // namespace

int32_t depth_key(const float back[3], const float p[3], float lift) {
  const double along = double(back[0]) * p[0] + double(back[1]) * p[1] + double(back[2]) * p[2] + lift;
  const double key = std::floor(along * DEPTH_KEY_SCALE + DEPTH_KEY_OFFSET);
  if (!(key >= INT32_MIN)) return key != key ? INT32_MAX : INT32_MIN;
  return key > INT32_MAX ? INT32_MAX : static_cast<int32_t>(key);
}

void depth_sort(int32_t* keys, int32_t* indices, int32_t* scratch_keys, int32_t* scratch_indices, int count) {
  for (int shift = 0; shift < 32; shift += 16) {
    sort_pass(keys, indices, scratch_keys, scratch_indices, count, shift);
    sort_pass(scratch_keys, scratch_indices, keys, indices, count, shift + 8);
  }
}
