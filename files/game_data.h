// What the build generated beside the program: the expected digest of the base archive
// "zzzz.saf" (40 lower-case hexadecimal digits of the RIPEMD-160 of its first MiB).
#pragma once

#include <cstdint>

const char* game_data_digest();

// One member of that archive as the build packed it: its data name, stored size and the
// digest of its bytes (40 lower-case hexadecimal digits). The first MiB's digest cannot see a
// byte changed past it; these can.
struct GameDataMember {
  const char* name;
  int32_t size;
  const char* digest_hex;
};
// The members in header order; *count is set to how many.
const GameDataMember* game_data_members(int* count);

// The digest of the standard shape files of that data set (40 lower-case hexadecimal digits):
// the one the fixed-file check accepts.
const char* fixed_files_accepted_digest();
