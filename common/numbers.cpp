// Number reading of values people write, in settings files and on command lines.
#include "common/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

bool parse_real(const char* text, double* out, const char** end) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  const char* start = p;
  if (*p == '+' || *p == '-') p++;
  int digits = 0;
  while (*p >= '0' && *p <= '9') p++, digits++;
  if (*p == '.') {
    p++;
    while (*p >= '0' && *p <= '9') p++, digits++;
  }
  // At least one digit is needed before or after the point: "." and "-" fail, while ".5" and "5."
  // read.
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    // An "e" with no digits after it is not part of the number: "2e" reads as 2, with end left at
    // the "e".
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') e++;
      p = e;
    }
  }
  // Only the matched text goes to strtod, which would otherwise also read hex and "inf".
  std::string number(start, p);
  *out = strtod(number.c_str(), nullptr);
  if (end) *end = p;
  return true;
}

bool parse_whole_int(const char* text, int* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '+' || *p == '-') p++;
  while (*p >= '0' && *p <= '9') p++;
  // The scan only checks the shape; parse_int then converts and checks the int range, so
  // "99999999999" fails there.
  return *p == 0 && parse_int(text, out);
}

bool parse_int(const char* text, int* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  // At least one digit must follow the optional sign, so "" and "+" fail; trailing text such as
  // "5x" is allowed here.
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  long v = strtol(p, nullptr, 10);
  // The long result is also checked against the int limits, since long can be wider than int.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}
