// Sound tables: the built-in waveforms, the "SOUNDTABLE" reader with bounded counts, and the
// shared raw sample files.
#include "sound/sound_table.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "files/vfs.h"

namespace {

// One loaded raw sample file: the name it was opened under, used as the cache key, and its 16-bit
// samples scaled into the range -1 to just under 1.
struct SampleFile {
  std::string name;
  std::vector<float> samples;
};

// Storage behind one SoundTable. `table` holds pointers into `name` and `cells`, and each cell
// points into `remaps` or `waveforms`, so the object must stay at one address. That is why it
// lives behind a unique_ptr.
struct OwnedTable {
  SoundTable table;
  std::string name;
  std::vector<SoundTableCell> cells;
  std::vector<std::vector<int>> remaps;
  std::vector<std::vector<float>> waveforms;  // the built-in tables' own samples
};

// Both caches live until sound_tables_free. Cells of a read table point at samples owned here, so
// sample files must outlive every table built from them.
std::vector<std::unique_ptr<SampleFile>> sample_files;
std::vector<std::unique_ptr<OwnedTable>> tables;

// Linear search by exact name. The first table stored under a name is the one returned.
const SoundTable* find_table(const char* name) {
  for (const auto& t : tables)
    if (t->name == name) return &t->table;
  return nullptr;
}

// Rebuilds `table` only once `cells` is complete, so the cell pointer refers to the vector's final
// storage. Moving the unique_ptr into `tables` keeps the OwnedTable where it is, so the returned
// pointer stays valid until sound_tables_free.
const SoundTable* keep(std::unique_ptr<OwnedTable> owned) {
  owned->table = SoundTable{owned->name.c_str(), owned->table.rows, owned->table.columns, owned->cells.data()};
  tables.push_back(std::move(owned));
  return &tables.back()->table;
}

constexpr int BUILT_IN_SAMPLES = 1024;

// One row (speed 0) and two load columns; the full waveform at load 1, a quarter of it at load 0.
const SoundTable* built_in(const char* name, double (*waveform)(double x)) {
  // A built-in is made once; later calls return the cached table.
  if (const SoundTable* t = find_table(name)) return t;
  auto owned = std::make_unique<OwnedTable>();
  owned->name = name;
  owned->table.rows = 1;
  owned->table.columns = 2;
  for (int column = 0; column < 2; column++) {
    std::vector<float> samples(BUILT_IN_SAMPLES);
    for (int n = 0; n < BUILT_IN_SAMPLES; n++) {
      // x runs from 0 to 1 inclusive: n = 0 gives 0 and n = 1023 gives exactly 1.
      double s = waveform(n / double(BUILT_IN_SAMPLES - 1));
      samples[n] = static_cast<float>(column == 0 ? 0.25 * s : s);
    }
    owned->waveforms.push_back(std::move(samples));
  }
  // Cells are made in a second pass, after every waveform is stored. Each cell has one period, no
  // remap, row value 0 and column value 0 or 1 as the load.
  for (int column = 0; column < 2; column++)
    owned->cells.push_back(SoundTableCell{owned->waveforms[column].data(), BUILT_IN_SAMPLES, 1, nullptr, 0, 0,
                                          static_cast<float>(column)});
  return keep(std::move(owned));
}

// Builds a rectified sine over one and a half periods, centred by subtracting 0.5 and halved. Over
// the first quarter it adds a burst of two sine cycles whose amplitude falls linearly from 1 at x
// = 0 to 0 at x = 0.25.
double four_stroke(double x) {
  double s = (std::fabs(std::sin(3 * M_PI * x + 0.5246)) - 0.5) * 0.5;
  if (x < 0.25) s += std::sin(16 * M_PI * x) * (1 - 4 * x);
  return s;
}

// One sine cycle over the first quarter, fading linearly to 0 at x = 0.25, then silence.
double two_stroke(double x) { return x < 0.25 ? std::sin(8 * M_PI * x) * (1 - 4 * x) : 0; }

// A raw 16-bit little-endian signed mono file, loaded once per name; null when empty, unreadable
// or longer than SOUND_SAMPLES_MAX.
const SampleFile* sample_file(const char* name) {
  for (const auto& f : sample_files)
    if (f->name == name) return f.get();
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  int got;
  // Reads in 4096-byte chunks and stops as soon as the size passes the limit, so an oversized file
  // is never read in full.
  while ((got = vfs_read(file, chunk, sizeof chunk)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > size_t(SOUND_SAMPLES_MAX) * 2) break;
  }
  vfs_close(file);
  // An odd trailing byte is dropped: a 7-byte file gives 3 samples.
  const size_t count = bytes.size() / 2;
  if (count == 0 || count > size_t(SOUND_SAMPLES_MAX)) return nullptr;
  auto loaded = std::make_unique<SampleFile>();
  loaded->name = name;
  loaded->samples.resize(count);
  for (size_t i = 0; i < count; i++)
    loaded->samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0f;
  sample_files.push_back(std::move(loaded));
  return sample_files.back().get();
}

}  // namespace

const SoundTable* sound_table_default_four_stroke() { return built_in("default_four_stroke", four_stroke); }
const SoundTable* sound_table_default_two_stroke() { return built_in("default_two_stroke", two_stroke); }

// Expects "SOUNDTABLE rows columns", then the row values, then the column values. Each cell then
// follows row by row: remap entries ended by -1, a period count and a sample file name.
const SoundTable* sound_table_read(VfsFile* file, const char* name) {
  int rows = 0, columns = 0;
  // Checking `columns` against the maximum divided by `rows` bounds `rows * columns` without
  // computing a product that could overflow.
  if (vfs_scanf(file, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
      rows > SOUND_TABLE_MAX_CELLS || columns > SOUND_TABLE_MAX_CELLS / rows)
    return nullptr;
  std::vector<float> row_values(rows), column_values(columns);
  for (float& v : row_values)
    if (vfs_scanf(file, " %f", &v) != 1) return nullptr;
  for (float& v : column_values)
    if (vfs_scanf(file, " %f", &v) != 1) return nullptr;
  auto owned = std::make_unique<OwnedTable>();
  owned->name = name;
  owned->table.rows = rows;
  owned->table.columns = columns;
  // Sized once, up front, and never resized. Cells keep `remap.data()`, which would move if the
  // outer vector grew.
  owned->remaps.resize(size_t(rows) * columns);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      std::vector<int>& remap = owned->remaps[size_t(r) * columns + c];
      for (;;) {
        int entry;
        // The size check comes before the push, so each list holds at most SOUND_REMAP_MAX
        // entries. A list that reaches the cap without -1 fails the whole table.
        if (vfs_scanf(file, " %d", &entry) != 1 || remap.size() >= size_t(SOUND_REMAP_MAX)) {
          console_printf("(%d, %d) Bad remap entry", r, c);
          return nullptr;
        }
        if (entry == -1) break;
        remap.push_back(entry);
      }
      float periods = 0;
      char sample_name[1024] = "";
      const SampleFile* samples = nullptr;
      // Periods must lie in 1 to SOUND_SAMPLES_MAX; NaN fails both comparisons. `%1023s` leaves
      // room for the terminator in the 1024-byte buffer.
      if (vfs_scanf(file, " %f %1023s", &periods, sample_name) == 2 && periods >= 1 && periods <= SOUND_SAMPLES_MAX)
        samples = sample_file(sample_name);
      if (!samples) {
        console_printf("(%d, %d) Error reading '%.512s'", r, c, sample_name);
        return nullptr;
      }
      // Truncates, so 2.7 periods become 2.
      const int whole_periods = static_cast<int>(periods);
      // Wraps every entry into 0 to whole_periods - 1, including negatives. With 3 periods, -1
      // gives (-1 + 3) % 3 = 2 and 7 gives (1 + 3) % 3 = 1.
      for (int& entry : remap) entry = (entry % whole_periods + whole_periods) % whole_periods;
      owned->cells.push_back(SoundTableCell{samples->samples.data(), static_cast<int>(samples->samples.size()),
                                            whole_periods, remap.empty() ? nullptr : remap.data(),
                                            static_cast<int>(remap.size()), row_values[r], column_values[c]});
    }
  }
  // On any earlier return the half-built table is dropped, but sample files loaded on the way stay
  // cached.
  return keep(std::move(owned));
}

// A file that fails to read caches nothing, so every later call for that name opens and parses it
// again.
const SoundTable* sound_table_get(const char* name) {
  if (const SoundTable* t = find_table(name)) return t;
  VfsFile* file = vfs_open(name, "rb");
  if (!file) return nullptr;
  const SoundTable* t = sound_table_read(file, name);
  vfs_close(file);
  return t;
}

// Every table and sample pointer handed out before this call dangles afterwards.
void sound_tables_free() {
  tables.clear();
  sample_files.clear();
}
