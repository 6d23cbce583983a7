// Frame pacing and the frame-time histogram.
#include "core/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "platform/vant.h"

namespace {

double real_now(void*) { return vant_time_seconds(); }

void real_sleep(void*, double seconds) {
  if (seconds <= 0) return;
  // The platform call takes whole seconds and microseconds: 1.25 s becomes 1 s and 250000
  // microseconds.
  int32_t s = static_cast<int32_t>(seconds);
  vant_sleep(s, static_cast<int32_t>((seconds - s) * 1e6));
}

}  // namespace

PacingClock pacing_real_clock() { return PacingClock{real_now, real_sleep, nullptr}; }

namespace {

// Sleeps until the clock reads until, in slices, ending early when the clock says stop.
void sleep_until(const PacingClock& clock, double until) {
  for (double left = until - clock.now(clock.context); left > 0; left = until - clock.now(clock.context)) {
    if (clock.stop && clock.stop(clock.context)) return;
    clock.sleep(clock.context, std::min(left, PACING_SLEEP_SLICE));
  }
}

}  // namespace

void frame_histogram_count(FrameTimeHistogram* histogram, double frame_time) {
  int k = 0;
  while (k < FRAME_CLASS_COUNT - 1 && !(frame_time < SIM_STEP * (1 << k))) k++;
  histogram->count[k]++;
}

void frame_pacer_start(FramePacer* pacer, double now) {
  *pacer = FramePacer{};
  pacer->frame_clock = now;
  // Starts high so the first min takes the first advance; longest_advance starts at 0 from the
  // reset above.
  pacer->shortest_advance = 1.0;
}

double clock_follow_factor(double g, bool race_started) {
  // When ahead of the server (g < 0), the client slows down: g = -0.5 gives 0.75, and g at or
  // below -1 gives 0.5. When behind, it speeds up to at most 1.125 once the race has started, or
  // up to 4 before it; g = 0 gives 1 in every case.
  if (g < 0) return 0.5 + 0.5 * std::clamp(g + 1, 0.0, 1.0);
  if (race_started) return 1 + 0.125 * std::clamp(8 * g, 0.0, 1.0);
  return 1 + 3 * std::min(g, 1.0);
}

double frame_pace(FramePacer* pacer, const PacingClock& clock, const PacingInputs& inputs) {
  double now = clock.now(clock.context);
  double e = now - pacer->frame_clock;
  // The frame time is counted before any wait, so the histogram shows the real time since the
  // previous frame ended.
  frame_histogram_count(&pacer->histogram, e);
  double advance;
  for (;;) {
    if (!inputs.connected && inputs.lock_fps > 0) {
      double frame_time = 1 / inputs.lock_fps;
      if (e < frame_time) {
        sleep_until(clock, pacer->frame_clock + frame_time);
        now = clock.now(clock.context);
      }
      advance = frame_time;
      break;
    }
    if (!inputs.connected && inputs.warp) {
      advance = WARP_STEPS * SIM_STEP;
      break;
    }
    // Without a frame lock or warp, a frame waits until at least one SIM_STEP has passed, then
    // takes all the elapsed real time up to FRAME_ADVANCE_CAP.
    if (e >= SIM_STEP) {
      advance = std::min(e, FRAME_ADVANCE_CAP);
      break;
    }
    clock.sleep(clock.context, SIM_STEP - e);
    now = clock.now(clock.context);
    e = now - pacer->frame_clock;
  }
  // The statistics record the advance before the follow factor is applied.
  pacer->shortest_advance = std::min(pacer->shortest_advance, advance);
  pacer->longest_advance = std::max(pacer->longest_advance, advance);
  if (inputs.connected) {
    // For example, server tick 101 and sim tick 100 give g = 0 and a factor of 1.
    double g = static_cast<double>(inputs.server_tick - static_cast<int64_t>(inputs.sim_tick) - 1) *
               SIM_STEP;
    advance *= clock_follow_factor(g, inputs.race_started);
  }
  pacer->frame_clock = now;
  return advance;
}
