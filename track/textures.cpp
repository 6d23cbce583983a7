// The texture loader and cache hooks the track's data readers and loader call.
#include "track/textures.h"

namespace {
TrackTextureLoader texture_loader = nullptr;
// Only the pointer is stored, so the installed table must stay alive for as long as it is in use.
const TrackTextureCache* texture_cache = nullptr;
TrackTextureSwitch texture_switch = nullptr;
}  // namespace

void track_set_texture_loader(TrackTextureLoader loader) {
  // Passing nullptr removes the loader again, and track_texture_load then returns 0 for every
  // name.
  texture_loader = loader;
}

int track_texture_load(const char* name) {
  return texture_loader ? texture_loader(name) : 0;
}

void track_set_texture_switch(TrackTextureSwitch change) { texture_switch = change; }

void track_texture_switch(int old_id, int new_id, int32_t tick) {
  if (texture_switch) texture_switch(old_id, new_id, tick);
}

void track_set_texture_cache(const TrackTextureCache* cache) { texture_cache = cache; }

void track_textures_new_generation() {
  if (texture_cache) texture_cache->new_generation();
}

// An installed cache reporting zero bytes still returns 0, so callers can tell it apart from the
// missing-cache value.
int64_t track_texture_memory() { return texture_cache ? texture_cache->memory_used() : -1; }

void track_textures_purge_stale() {
  if (texture_cache) texture_cache->purge_stale();
}
