// Number reading of values people write, in settings files and on command lines.
#pragma once

// Strict number reading of a settings value: optional white space, sign, digits, point and
// fraction, exponent (no "inf", "nan" or hex). False when no number starts the text; end, when
// given, receives where the number stopped.
bool parse_real(const char* text, double* out, const char** end = nullptr);
// Decimal integer within the int range.
bool parse_int(const char* text, int* out);
// The same, but the whole text must be the number: "5x" and "" do not read (command lines).
bool parse_whole_int(const char* text, int* out);
