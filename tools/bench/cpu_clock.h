// The clocks the benchmarks time with: CPU seconds of the calling thread, since the machine may
// be shared and wall time would count the waiting, or of the whole process.
#pragma once

#include <ctime>

inline double bench_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every thread of the process, the GL driver's rasterising threads among them.
inline double bench_process_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
