// The log file of a test program: opened once per process in a folder of its own, so each test
// reads only the lines added since it started.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

inline const std::string& process_log_path() {
  static TempDir dir;
  static const std::string path = [] {
    std::string p = dir.file("lastlog.txt");
    setenv("VANT_LOGFILE", p.c_str(), 1);
    return p;
  }();
  return path;
}
