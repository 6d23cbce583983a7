// The platform services that need no window or device: log, options, aliases,
// interned names, clock, sleep, mutexes and VantVector.
#include "platform/vant.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sched.h>
#include <string>

#include "files/memory.h"

namespace {

// The log file, or null when no log is open; while it is null every message is dropped.
FILE* log_stream = nullptr;
// Set once the first message has decided where the log goes, so open_log runs at most once;
// closing sets it too, so that a message after the close cannot reopen the log.
bool log_initialised = false;
bool log_closed = false;

VantErrorBoxHook error_box_hook = nullptr;
// Holds the caller's pointer as given, not a copy, so the text passed to vant_set_error must stay
// valid for as long as vant_last_error may return it.
const char* last_error = "Unknown";

// The option text is read from VANT_OPTIONS on the first lookup, unless vant_option_set_text has
// filled it first.
bool option_text_read = false;
std::string option_text;

// Each alias is one allocation: the node is followed directly by its name and value strings, so a
// single mem_free releases all three.
struct Alias {
  Alias* next;
  const char* name;
  const char* value;
};
Alias* alias_list = nullptr;

const std::string& options() {
  if (!option_text_read) {
    const char* env = getenv("VANT_OPTIONS");
    option_text = env ? env : "";
    option_text_read = true;
  }
  return option_text;
}

// Finds "[name:" (name cut at 60 characters) and returns what follows, or null.
const char* option_find(const char* name) {
  char key[72];
  snprintf(key, sizeof key, "[%.60s:", name);
  const char* at = strstr(options().c_str(), key);
  return at ? at + strlen(key) : nullptr;
}

// The VANT_LOGFILE variable overrides the path the game asks for. A leading ">>" appends and a
// leading ">" truncates; both marks are stripped, and VANT_LOGFILE_FLAGS replaces the chosen fopen
// mode entirely.
void open_log(const char* configured_path) {
  const char* env_path = getenv("VANT_LOGFILE");
  const char* env_flags = getenv("VANT_LOGFILE_FLAGS");
  const char* path = env_path ? env_path : configured_path;
  // Set before the null check, so a run with no path keeps no log and later messages do not try
  // again.
  log_initialised = true;
  if (!path) return;
  const char* mode = "w";
  if (strncmp(path, ">>", 2) == 0) {
    path += 2;
    mode = "a";
  } else if (path[0] == '>') {
    path += 1;
  }
  if (env_flags) mode = env_flags;
  // A log the game names itself is started afresh each run; the previous run's is kept beside it
  // ("lastlog.txt" becomes "lastlog-prev.txt"), as it is the one wanted after a run went wrong.
  if (!env_path && strcmp(mode, "w") == 0) {
    std::string previous = path;
    const size_t slash = previous.rfind('/');
    const size_t dot = previous.rfind('.');
    // The suffix goes before the last dot only when that dot lies in the file name: "logs/run.txt"
    // becomes "logs/run-prev.txt", and "logs.d/run" becomes "logs.d/run-prev". A failed rename,
    // for example on the first run, is ignored.
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : previous.size();
    previous.insert(at, "-prev");
    rename(path, previous.c_str());
  }
  log_stream = fopen(path, mode);
  if (!log_stream) return;
  fprintf(log_stream, "Logfile \"%s\" opened\n", path);
  fprintf(log_stream, "VANT 0.31\n");
  fflush(log_stream);
}

// The memory layer sits below the platform and reports through it: the out-of-memory message
// in the error box, the rest in the log. Installed as the program starts, before anything can
// run out of memory.
void report_memory(MemoryReport kind, const char* text) {
  if (kind == MEMORY_OUT_OF_MEMORY) vant_error_box("Error", "%s", text);
  else vant_log("%s", text);
}
// Static initialisation installs the hook as a side effect when the program loads; the bool itself
// is never read.
[[maybe_unused]] const bool memory_reports_installed = (mem_set_report_hook(report_memory), true);

}  // namespace

// Hours do not wrap. Example: 3725 s and 450000 us give "[1:02:05.45] ", because the hundredths
// are microseconds / 10000.
void vant_log_prefix(char* out, size_t size, int32_t seconds, int32_t microseconds) {
  snprintf(out, size, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60, seconds % 60,
           microseconds / 10000);
}

void vant_log(const char* format, ...) {
  // A null format closes the log for good: log_closed silences every later call, and
  // log_initialised keeps open_log from running again.
  if (!format) {
    if (log_stream) fclose(log_stream);
    log_stream = nullptr;
    log_initialised = true;
    log_closed = true;
    return;
  }
  if (log_closed) return;
  static const char CONFIG[] = "VANT_LOGFILE=";
  // Only the very first message can be a configuration request. Once the log is settled, a
  // "VANT_LOGFILE=" message is logged as ordinary text, and a first message that is not a request
  // opens whatever VANT_LOGFILE names, or no log at all.
  if (!log_initialised) {
    if (strncmp(format, CONFIG, sizeof CONFIG - 1) == 0) {
      // The request names a path; it is formatted like any message.
      char request[4096];
      va_list args;
      va_start(args, format);
      vsnprintf(request, sizeof request, format, args);
      va_end(args);
      // Skips the "VANT_LOGFILE=" prefix. vant_log("VANT_LOGFILE=%s", "lastlog.txt") opens
      // "lastlog.txt", and the request itself is not written to the log.
      open_log(request + sizeof CONFIG - 1);
      return;
    }
    open_log(nullptr);
  }
  // A format whose first byte is 19 is not written, though it has still settled the log above.
  if (static_cast<unsigned char>(format[0]) == 19 || !log_stream) return;
  int32_t s, us;
  vant_time_now(&s, &us);
  char prefix[40];
  vant_log_prefix(prefix, sizeof prefix, s, us);
  fputs(prefix, log_stream);
  va_list args;
  va_start(args, format);
  vfprintf(log_stream, format, args);
  va_end(args);
  fflush(log_stream);
}

void vant_set_error_box_hook(VantErrorBoxHook hook) { error_box_hook = hook; }

// The text is cut at 1023 characters. Standard error always gets a line ending, while the hook
// receives the text unchanged.
void vant_error_box(const char* title, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "%s: %s", title, text);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
  if (error_box_hook) error_box_hook(title, text);
}

void vant_set_error(const char* text) {
  vant_log("Error: %s\n", text);
  last_error = text;
}

const char* vant_last_error() { return last_error; }

// Marks the text as read, so VANT_OPTIONS is never consulted afterwards. A null text empties the
// store and every option then takes its default.
void vant_option_set_text(const char* text) {
  option_text = text ? text : "";
  option_text_read = true;
}

// Only lower-case "yes", "on", "no" and "off" directly followed by ']' are accepted.
// "[threaded:Yes]" is logged as unrecognised and returns default_value.
int vant_option_bool(const char* name, int default_value) {
  const char* at = option_find(name);
  if (!at) return default_value;
  if (strncmp(at, "yes]", 4) == 0 || strncmp(at, "on]", 3) == 0) return 1;
  if (strncmp(at, "no]", 3) == 0 || strncmp(at, "off]", 4) == 0) return 0;
  vant_log("unrecognized setting for %s\n", name);
  return default_value;
}

int vant_option_int(const char* name, int default_value) {
  const char* at = option_find(name);
  if (!at) return default_value;
  char* end = nullptr;
  errno = 0;
  // strtol skips leading white space and stops at the first non-digit, so "[width:640px]" still
  // yields 640, while "[width:]" has no digits and falls to the default.
  long value = strtol(at, &end, 10);
  if (end == at) {
    vant_log("unrecognized setting for %s\n", name);
    return default_value;
  }
  // Out-of-range numbers saturate to the int range rather than wrapping.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int>(value);
}

// With no alias, the very pointer passed in comes back; vant_alias_add relies on that pointer
// comparison. The value is returned as is and never looked up again.
const char* vant_alias_lookup(const char* name) {
  for (Alias* a = alias_list; a; a = a->next)
    if (strcmp(a->name, name) == 0) return a->value;
  return name;
}

int vant_alias_add(const char* name, const char* value) {
  if (vant_alias_lookup(name) != name) {
    vant_log("Second alias for '%s' ('%s') ignored\n", name, value);
    return 0;
  }
  // Both sizes include the terminating NUL, so each copy is a complete string.
  size_t name_size = strlen(name) + 1, value_size = strlen(value) + 1;
  char* block = static_cast<char*>(mem_alloc(sizeof(Alias) + name_size + value_size));
  if (!block) {
    vant_log("Can't alias %s to %s -- out of memory\n", name, value);
    return 0;
  }
  Alias* node = reinterpret_cast<Alias*>(block);
  char* name_copy = block + sizeof(Alias);
  char* value_copy = name_copy + name_size;
  memcpy(name_copy, name, name_size);
  memcpy(value_copy, value, value_size);
  node->name = name_copy;
  node->value = value_copy;
  // New aliases go to the head of the list; the lookup check above already keeps each name unique.
  node->next = alias_list;
  alias_list = node;
  return 1;
}

void vant_aliases_clear() {
  while (Alias* a = alias_list) {
    alias_list = a->next;
    mem_free(a);
  }
}

const char* vant_intern(const char* text) { return mem_intern(text); }

// Example: "Mouse_Left" and "mouse  left" differ in the double space, but "Mouse_Left" and "mouse
// left" compare equal. The result is the difference of the first differing folded characters, and
// the loop ends when both strings end together.
int vant_name_compare(const char* a, const char* b) {
  auto fold = [](unsigned char c) -> int {
    if (c == '_' || isspace(c)) return ' ';
    return tolower(c);
  };
  for (;; ++a, ++b) {
    int ca = fold(static_cast<unsigned char>(*a)), cb = fold(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

void vant_time_now(int32_t* seconds, int32_t* microseconds) {
  // Captured on the first call, from whichever caller, so every reading counts from then.
  static const timespec start = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
  }();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A negative nanosecond difference is absorbed by the total. Start 100.9 s and now 102.1 s give
  // 2000000 - 800000 = 1200000 us, which is 1 s and 200000 us.
  int64_t us = (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
  *seconds = static_cast<int32_t>(us / 1000000);
  *microseconds = static_cast<int32_t>(us % 1000000);
}

double vant_time_seconds() {
  int32_t seconds, microseconds;
  vant_time_now(&seconds, &microseconds);
  return seconds + microseconds * 1e-6;
}

// The deadline is fixed from the clock before sleeping. Now at 5 s 900000 us plus 250000 us gives
// tus 1150000, carried to ts 6, tus 150000.
void vant_sleep(int32_t seconds, int32_t microseconds) {
  int32_t ts, tus;
  vant_time_now(&ts, &tus);
  ts += seconds;
  tus += microseconds;
  ts += tus / 1000000;
  tus %= 1000000;
  // Sleep most of the way, then spin with yields for the last millisecond.
  int64_t ms = static_cast<int64_t>(seconds) * 1000 + microseconds / 1000;
  // 250 ms sleeps 249 ms and spins for the rest. A 1 ms request still sleeps its full millisecond,
  // and anything under 1 ms only spins.
  if (ms > 1) ms -= 1;
  if (ms > 0) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep resumes with the remaining time that nanosleep wrote back into req.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }
  for (;;) {
    int32_t s, us;
    vant_time_now(&s, &us);
    if (s > ts || (s == ts && us >= tus)) return;
    sched_yield();
  }
}

struct VantMutex {
  std::mutex mutex;
};

// Returns null instead of throwing when allocation fails; window creation checks for this.
VantMutex* vant_mutex_create() { return new (std::nothrow) VantMutex; }
// Always reports 1, because std::mutex::lock either locks or throws.
int vant_mutex_lock(VantMutex* mutex) {
  mutex->mutex.lock();
  return 1;
}
void vant_mutex_unlock(VantMutex* mutex) { mutex->mutex.unlock(); }
void vant_mutex_destroy(VantMutex* mutex) { delete mutex; }

// An empty vector owns no storage until the first append.
void vant_vector_init(VantVector* vector, size_t element_size) {
  *vector = VantVector{element_size, 0, 0, nullptr};
}

int vant_vector_append(VantVector* vector, const void* element) {
  if (vector->count == vector->capacity) {
    // Capacity grows 4, 8, 16 and so on. With element_size 12, the fifth append reallocates to 96
    // bytes and writes at offset 48. On failure, the old data and count stay as they were.
    size_t capacity = vector->capacity ? vector->capacity * 2 : 4;
    void* data = mem_realloc(vector->data, capacity * vector->element_size);
    if (!data) return 0;
    vector->data = data;
    vector->capacity = capacity;
  }
  char* slot = static_cast<char*>(vector->data) + vector->count * vector->element_size;
  if (element)
    memcpy(slot, element, vector->element_size);
  else
    memset(slot, 0, vector->element_size);
  vector->count++;
  return 1;
}

// Afterwards the vector is empty and can be appended to again with the same element_size.
void vant_vector_free(VantVector* vector) {
  mem_free(vector->data);
  vector->data = nullptr;
  vector->count = vector->capacity = 0;
}
