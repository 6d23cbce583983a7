// Results of the server's races: the clients' accepted gate ticks become race entrants and the
// race rules (finishing, cutting penalties) classify them, exactly as a client's race does.
#include "server/results.h"

#include <cstdio>
#include <ctime>

#include "physics/bike_info.h"
#include "physics/model_names.h"
#include "race/race.h"

namespace {

TimingGates race_gates;
int race_number;

}  // namespace

void server_results_track(const TimingGates& gates) { race_gates = gates; }

void server_results_begin(const Server&) { race_number++; }

bool server_results_write(const Server& s, const char* path) {
  FILE* f = fopen(path, "ab");
  if (!f) return false;
  const time_t now = time(nullptr);
  char date[64];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", gmtime(&now));
  fprintf(f, "\r\n== Race %d on %s, %s UTC ==\r\n", race_number, s.race.track.c_str(), date);
  if (fclose(f) != 0) return false;

  timing = race_gates;
  race_reset(s.race.race_time, s.race.laps, s.start_tick);
  race_entrants_clear();
  for (int32_t slot = 0; slot < SERVER_CLIENT_MAX; slot++) {
    const ServerEntrant& c = s.entrants[slot];
    if (!c.racing) continue;
    RiderDescription d;
    net_description_parse(c.description, &d);
    // Riders of the server are replays to the rules: with no states kept, one who has not
    // finished when the race is closed is classified where its gates put it.
    // The bike under the model name the clients load for the description, as their results
    // name it.
    RaceEntrant& e = race_entrant_add(slot, SLOT_REPLAY, d.number, bike_info_find(bike_model_alias(d.bike))->name);
    e.timing.gates.assign(c.gates, c.gates + c.gate_count);
    e.timing.gate_index = c.gate_count;
  }
  RaceContext context;
  context.sim_tick = s.tick;
  context.track_name = s.race.track.c_str();
  context.calendar_time = static_cast<int64_t>(now);
  context.results_file = path;
  context.results_mode = "ab";
  race_order_update(context);
  return true;
}
