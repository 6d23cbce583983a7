// Checked allocation. Normally the wrappers add nothing; with SK_CHECK_ALLOC above 0
// they record every live block, report unknown frees and leaks, and wipe freed memory.
//
// Decision on C++ containers: global operator new and delete are routed to the checked
// layer below, so standard containers and the program's own records are checked as well.
// With SK_CHECK_ALLOC set, a double free is reported however the memory was taken, and a leak
// wherever the program took it (blocks shared libraries take for themselves are not its
// leaks). The table itself is plain malloc'ed storage so that recording never recurses into
// operator new.
#include "files/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

// The program's own code lies between these two symbols of the linker.
extern "C" char __executable_start, etext;

namespace {

constexpr size_t MAX_CHECKED_ALLOCATIONS = 1048576;

struct Entry {
  void* address;
  int serial;
  size_t size;
  bool reported;  // false for blocks the libraries take for themselves (see below)
};

enum class Check { UNDECIDED, OFF, ON };
Check check_state = Check::UNDECIDED;
Entry* table = nullptr;
size_t table_count = 0;
int next_serial = 0;
// Allocation may come from the audio and window threads too.
std::mutex table_mutex;

// Relaxed: a statistic, read by tests and benchmarks between steps.
std::atomic<unsigned long long> allocation_count{0};

constexpr int MAX_FATAL_CLOSERS = 8;
void (*fatal_closers[MAX_FATAL_CLOSERS])();
int fatal_closer_count = 0;

MemoryReportHook report_hook = nullptr;

void report(MemoryReport kind, const char* text) {
  if (report_hook) report_hook(kind, text);
  else if (kind == MEMORY_OUT_OF_MEMORY) fprintf(stderr, "Error: %s\n", text);
}

std::set<std::string, std::less<>>& interned() {
  static std::set<std::string, std::less<>> strings;
  return strings;
}

bool checking() {
  if (check_state == Check::UNDECIDED) {
    const char* env = getenv("SK_CHECK_ALLOC");
    check_state = env && atoi(env) > 0 ? Check::ON : Check::OFF;
    if (check_state == Check::ON) {
      table = static_cast<Entry*>(malloc(MAX_CHECKED_ALLOCATIONS * sizeof(Entry)));
      if (!table) check_state = Check::OFF;
    }
  }
  return check_state == Check::ON;
}

void record(void* block, size_t size, bool reported = true) {
  if (!block) return;
  std::lock_guard<std::mutex> lock(table_mutex);
  if (check_state != Check::ON) return;
  if (table_count == MAX_CHECKED_ALLOCATIONS) {
    fprintf(stderr, "Too many allocations to check!\n");
    check_state = Check::OFF;
    return;
  }
  table[table_count++] = Entry{block, next_serial++, size, reported};
}

// Removes the newest entry for block; returns its size, or -1 when it is not recorded.
long long unrecord(void* block, bool* reported = nullptr) {
  std::lock_guard<std::mutex> lock(table_mutex);
  for (size_t i = table_count; i-- > 0;) {
    if (table[i].address == block) {
      size_t size = table[i].size;
      if (reported) *reported = table[i].reported;
      memmove(&table[i], &table[i + 1], (table_count - i - 1) * sizeof(Entry));
      table_count--;
      return static_cast<long long>(size);
    }
  }
  return -1;
}

bool in_program(const void* address) { return address >= &__executable_start && address < &etext; }

// The shared object holding a symbol, or null.
const void* object_of(const void* symbol) {
  Dl_info info;
  return dladdr(symbol, &info) ? info.dli_fbase : nullptr;
}

// A frame in a shared library other than the C library (which starts the program's threads)
// and the C++ runtime (which holds out-of-line string code the program calls).
bool foreign_frame(const void* frame) {
  if (in_program(frame)) return false;
  static const void* const c_library = object_of(reinterpret_cast<const void*>(&fopen));
  static const void* const cxx_runtime = object_of(reinterpret_cast<const void*>(&std::terminate));
  const void* object = object_of(frame);
  return object && object != c_library && object != cxx_runtime;
}

// Blocks the shared libraries take through operator new for themselves (the GL driver's shader
// compiler, for one) live as long as the libraries do: they are recorded, so their frees are
// checked, but not reported as leaks. A block is a library's when a library frame lies within
// a few frames of the allocation: the program's own copies of std::string's members serve the
// libraries too, so the direct caller alone does not tell.
constexpr int OWNER_FRAMES = 16;
constexpr int OWNER_LEVELS = 3;
bool program_block(void* caller) {
  if (foreign_frame(caller)) return false;
  void* frames[OWNER_FRAMES];
  const int count = backtrace(frames, OWNER_FRAMES);
  for (int i = 0; i < count; i++) {
    if (frames[i] != caller) continue;
    for (int j = i + 1; j < count && j < i + OWNER_LEVELS; j++)
      if (foreign_frame(frames[j])) return false;
    break;
  }
  return true;
}

// operator new's block, recorded with its owner when checking.
void* new_block(size_t size, void* caller) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  void* block = malloc(size ? size : 1);
  if (block && checking()) record(block, size ? size : 1, program_block(caller));
  return block;
}

// Constructed before every other static object of the program, so destroyed after them all:
// by then static storage has given its blocks back and what is left was lost.
bool report_at_exit = false;
struct LeakReportAtExit {
  ~LeakReportAtExit() {
    if (report_at_exit) mem_report_leaks();
  }
};
__attribute__((init_priority(101))) LeakReportAtExit leak_report_at_exit;

}  // namespace

void mem_report_leaks_at_exit() { report_at_exit = true; }

bool mem_checking() { return checking(); }

unsigned long long mem_allocation_count() { return allocation_count.load(std::memory_order_relaxed); }

void* mem_alloc(size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  void* block = malloc(size);
  if (checking()) record(block, size);
  return block;
}

void* mem_calloc(size_t count, size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  void* block = calloc(count, size);
  if (checking()) record(block, size);
  return block;
}

void* mem_realloc(void* block, size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (!checking()) return realloc(block, size);
  bool reported = true;
  long long old_size = block ? unrecord(block, &reported) : 0;
  if (old_size < 0) fprintf(stderr, "Allocation not found for %p!\n", block);
  void* moved = realloc(block, size);
  if (moved)
    record(moved, size, reported);
  else if (old_size > 0)
    record(block, static_cast<size_t>(old_size), reported);  // realloc failed: the old block lives on
  return moved;
}

void mem_free(void* block) {
  if (!checking()) {
    free(block);
    return;
  }
  if (!block) return;
  long long size = unrecord(block);
  if (size < 0) {
    fprintf(stderr, "Allocation not found for %p!\n", block);
    return;
  }
  // explicit_bzero: a plain memset right before free is removed by the optimiser.
  explicit_bzero(block, static_cast<size_t>(size));
  free(block);
}

void mem_report_leaks() {
  if (check_state != Check::ON && table_count == 0) return;
  std::lock_guard<std::mutex> lock(table_mutex);
  for (size_t i = 0; i < table_count; i++)
    if (table[i].reported) fprintf(stderr, "%p:%d\n", table[i].address, table[i].serial);
}

void mem_on_fatal(void (*closer)()) {
  if (fatal_closer_count < MAX_FATAL_CLOSERS) fatal_closers[fatal_closer_count++] = closer;
}

void mem_set_report_hook(MemoryReportHook hook) { report_hook = hook; }

void fatal_out_of_memory() {
  // Closers run newest first: the window is created after the audio output.
  for (int i = fatal_closer_count; i-- > 0;) fatal_closers[i]();
  report(MEMORY_OUT_OF_MEMORY, "Out of virtual memory");
  exit(1);
}

void* mem_alloc_or_die(size_t size) {
  void* block = mem_alloc(size);
  if (!block && size) fatal_out_of_memory();
  return block;
}

const char* mem_intern(const char* text) {
  try {
    return interned().emplace(text).first->c_str();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const char* intern_string(const char* text) {
  const char* stored = mem_intern(text);
  if (!stored) fatal_out_of_memory();
  return stored;
}

bool working_set_range(unsigned long long physical, unsigned* minimum, unsigned* maximum) {
  constexpr unsigned long long MIB = 1024ULL * 1024ULL;
  if (physical < 64 * MIB) return false;
  unsigned long long total = physical > 2048 * MIB ? 2048 * MIB : physical;
  unsigned long long max = total - 32 * MIB;
  unsigned long long min = max < 1024 * MIB ? max : 1024 * MIB;
  *minimum = static_cast<unsigned>(min);
  *maximum = static_cast<unsigned>(max);
  return true;
}

void working_set_adjust() {
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  unsigned long long physical =
      pages > 0 && page_size > 0 ? static_cast<unsigned long long>(pages) * page_size : 0;
  unsigned minimum, maximum;
  if (!working_set_range(physical, &minimum, &maximum)) {
    report(MEMORY_LOG, "Working set left alone - less than 64 MB physical memory\n");
    return;
  }
  char line[80];
  snprintf(line, sizeof line, "Setting working set range to %u - %u\n", minimum, maximum);
  report(MEMORY_LOG, line);
  // Linux keeps no per-process working-set range, and no resource limit means the same
  // thing, so the request cannot be applied and the log says so.
  report(MEMORY_LOG, "Working set update failed\n");
}

// Standard containers and new-expressions share the checked layer.
// Each passes its own caller on, which tells whose block it is.
void* operator new(size_t size) {
  void* block = new_block(size, __builtin_return_address(0));
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  void* block = new_block(size, __builtin_return_address(0));
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return new_block(size, __builtin_return_address(0)); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return new_block(size, __builtin_return_address(0)); }
void operator delete(void* block) noexcept { mem_free(block); }
void operator delete[](void* block) noexcept { mem_free(block); }
void operator delete(void* block, size_t) noexcept { mem_free(block); }
void operator delete[](void* block, size_t) noexcept { mem_free(block); }
