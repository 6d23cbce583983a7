// The checked allocator every heap block of the game goes through, its single
// out-of-memory exit, shared string copies and the start-of-race working-set hint.
#pragma once

#include <cstddef>

void* mem_alloc(size_t size);
void* mem_calloc(size_t count, size_t size);
void* mem_realloc(void* block, size_t size);
void mem_free(void* block);
// Prints every block still recorded ("%p:%d", address and serial) when checking is on.
void mem_report_leaks();
// Has the leaks reported as the process ends, once the destructors of static storage have
// freed what lives to the end on purpose.
void mem_report_leaks_at_exit();
// Like mem_alloc, but running out of memory ends the program through fatal_out_of_memory.
void* mem_alloc_or_die(size_t size);

// The one out-of-memory exit: runs the registered closers (audio, window), reports
// "Out of virtual memory" and exits with status 1.
[[noreturn]] void fatal_out_of_memory();
// Registers something to close before the out-of-memory exit (at most a few).
void mem_on_fatal(void (*closer)());

// What the memory layer has to tell: the out-of-memory message just before the exit, and lines
// for the log (the working-set hint).
enum MemoryReport { MEMORY_OUT_OF_MEMORY, MEMORY_LOG };
// Where those reports go. The memory layer sits below everything, so the platform installs its
// error box and log here as the program starts; without a hook the out-of-memory message goes
// to standard error as "Error: <text>" and log lines are dropped.
using MemoryReportHook = void (*)(MemoryReport kind, const char* text);
void mem_set_report_hook(MemoryReportHook hook);

// One shared, never-freed copy per distinct text; intern_string ends the program when memory
// runs out, mem_intern returns null instead.
const char* intern_string(const char* text);
const char* mem_intern(const char* text);

// Start-of-race hint that the process wants most of physical memory resident.
void working_set_adjust();
// The working-set range for a given physical memory size, in bytes; false below 64 MiB.
bool working_set_range(unsigned long long physical, unsigned* minimum, unsigned* maximum);

// True when SK_CHECK_ALLOC turned on allocation checking.
bool mem_checking();

// How many blocks mem_alloc, mem_calloc and mem_realloc have handed out since the start: the
// per-step code must not move it.
unsigned long long mem_allocation_count();
