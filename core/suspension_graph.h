// The suspension graph's record: the viewed bike's fork and shock, one sample per step over the
// last 1024 steps, for the HUD to draw.
#pragma once

struct Bike;

constexpr int GRAPH_SAMPLES = 1024;

// One spring's trace: travel (0 extended, 1 bottomed), speed, and the damping regime's weight
// (1 all low-speed, towards 0 as the high-speed term takes over).
struct GraphTrace {
  float position[GRAPH_SAMPLES];
  float speed[GRAPH_SAMPLES];
  float weight[GRAPH_SAMPLES];
};
struct SuspensionGraph {
  GraphTrace fork, shock;
  // Where the next sample goes; GRAPH_SAMPLES until the first one, which clears the speeds and
  // weights first.
  int write_index = GRAPH_SAMPLES;
};
extern SuspensionGraph suspension_graph;

struct GraphSample {
  float position, speed, weight;
};
// Weight of the low-speed regime at speed v (ft/s, positive extending) for the high-speed
// coefficients and low-speed offsets of each direction: L / (L + |v| H), within 0..1.
float graph_weight(float v, float hs_comp, float ls_comp, float hs_reb, float ls_reb);
// The fork's and the shock's sample of a bike.
GraphSample graph_fork_sample(const Bike* bike);
GraphSample graph_shock_sample(const Bike* bike);

// One step of the graph: starts it on the first call, then records the bike's samples when
// there is one (null: nothing recorded) and moves the write index on, from 1023 back to 0.
void graph_record(SuspensionGraph& graph, const Bike* bike);
// The same from samples already taken.
void graph_record_samples(SuspensionGraph& graph, const GraphSample* fork, const GraphSample* shock);
