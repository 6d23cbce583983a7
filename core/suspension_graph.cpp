// Sampling the viewed bike's fork and shock into the suspension graph.
#include "core/suspension_graph.h"

#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/suspension.h"

SuspensionGraph suspension_graph;

// Rebound coefficients apply when v >= 0 (extending), compression ones otherwise; e.g. low 2, high
// 0.5, v 4 gives sum 4 and weight 0.5, and the clamp holds any other ratio to 0..1.
float graph_weight(float v, float hs_comp, float ls_comp, float hs_reb, float ls_reb) {
  const float high = v >= 0 ? hs_reb : hs_comp;
  const float low = v >= 0 ? ls_reb : ls_comp;
  const float sum = low + std::fabs(v) * high;
  // A setup whose offset cancels the linear term reads as all low-speed.
  if (!(std::fabs(sum) > 1e-9f)) return 1;
  return std::clamp(low / sum, 0.0f, 1.0f);
}

GraphSample graph_fork_sample(const Bike* bike) {
  const AppliedSetup& s = bike->setup;
  const dJointID fork = bike->joints[JOINT_FORK];
  const float x = static_cast<float>(dJointGetSliderPosition(fork));
  const float v = static_cast<float>(dJointGetSliderPositionRate(fork));
  // Position is -x / travel and is not clamped: with travel 12, a slider at -3 reads 0.25; a
  // travel of zero or less reads 0.
  const float travel = bike->info.fork_travel;
  return {travel > 0 ? -x / travel : 0, v,
          graph_weight(v, s.fork_hs_comp_k, s.fork_ls_comp_adj, s.fork_hs_reb_k, s.fork_ls_reb_adj)};
}

GraphSample graph_shock_sample(const Bike* bike) {
  const AppliedSetup& s = bike->setup;
  const dJointID arm = bike->joints[JOINT_SWINGARM];
  const float max_angle = bike->info.swingarm_max_angle;
  const float theta = static_cast<float>(dJointGetHingeAngle(arm));
  const float u = max_angle > 0 ? std::clamp(-theta / max_angle, 0.0f, 1.0f) : 0;
  // The hinge's angular rate is scaled by the linkage ratio at the current travel u, so speed is
  // measured at the shock.
  const float v = static_cast<float>(dJointGetHingeAngleRate(arm)) * shock_linkage(bike->info, u).ratio;
  return {u, v, graph_weight(v, s.shock_hs_comp_k, s.shock_ls_comp_adj, s.shock_hs_reb_k, s.shock_ls_reb_adj)};
}

namespace {

void put(GraphTrace& trace, int i, const GraphSample& sample) {
  trace.position[i] = sample.position;
  trace.speed[i] = sample.speed;
  trace.weight[i] = sample.weight;
}

void clear_rates(GraphTrace& trace) {
  std::fill(trace.speed, trace.speed + GRAPH_SAMPLES, 0.0f);
  std::fill(trace.weight, trace.weight + GRAPH_SAMPLES, 0.0f);
}

}  // namespace

void graph_record_samples(SuspensionGraph& graph, const GraphSample* fork, const GraphSample* shock) {
  // An index out of range, including the initial GRAPH_SAMPLES, restarts at 0 and zeroes speeds
  // and weights; positions keep their old values.
  if (graph.write_index >= GRAPH_SAMPLES || graph.write_index < 0) {
    graph.write_index = 0;
    clear_rates(graph.fork);
    clear_rates(graph.shock);
  }
  // With no samples the restart may still happen, but the index does not advance.
  if (!fork || !shock) return;
  put(graph.fork, graph.write_index, *fork);
  put(graph.shock, graph.write_index, *shock);
  graph.write_index = (graph.write_index + 1) % GRAPH_SAMPLES;
}

void graph_record(SuspensionGraph& graph, const Bike* bike) {
  if (!bike) {
    graph_record_samples(graph, nullptr, nullptr);
    return;
  }
  const GraphSample fork = graph_fork_sample(bike), shock = graph_shock_sample(bike);
  graph_record_samples(graph, &fork, &shock);
}
