// Tests that start the game under a virtual X server of their own.
#pragma once

#include <cstdlib>
#include <string>

inline bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// The shell words that run a command under its own virtual X server and end with the command's
// exit status, whatever xvfb-run's clean-up does afterwards.
inline std::string under_xvfb() { return "sh '" + std::string(SK_SOURCE_DIR) + "/tests/support/under_xvfb.sh' "; }
