// Text read through the bounded byte cursor: white space, words, lines, decimal integers and
// reals, and scanf-style matching of one line. A read that finds nothing to match returns false
// and leaves the cursor where it was; no read looks past the cursor's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/byte_cursor.h"

inline ByteCursor text_cursor(std::string_view text) { return byte_cursor(text.data(), text.size()); }

// ' ', '\t', '\n', '\r', '\f' and '\v'.
bool text_is_space(int c);
// The next byte, or -1 at the end.
int text_peek(const ByteCursor& c);
void text_skip_space(ByteCursor& c);

// Consumes `expected` when the next bytes are exactly it.
bool text_prefix(ByteCursor& c, std::string_view expected);
// The next white-space separated word, at most max bytes (the rest of a longer word stays for
// the next read); false when only white space remains.
bool text_word(ByteCursor& c, size_t max, std::string_view* word);
// The bytes up to the next `stop`, which is consumed with them; false when no `stop` follows.
bool text_until(ByteCursor& c, char stop, std::string_view* span);
// The rest of the line without its "\n", which is consumed; a last line without one is a line
// too. False at the end of the text.
bool text_line(ByteCursor& c, std::string_view* line);

// A decimal integer after white space: an optional sign and digits. A value beyond 64 bits
// reads as the largest (or smallest) one, for callers that range-check it themselves.
bool text_int64(ByteCursor& c, int64_t* value);
// The same for an integer that must fit in an int: a larger one does not match.
bool text_int(ByteCursor& c, int* value);
// A decimal real after white space: an optional sign, digits with one optional point (at least
// one digit), and an exponent only when it has digits; no hexadecimal, "inf" or "nan". A value
// too large for a float does not match; one too small for it reads as zero.
bool text_real(ByteCursor& c, float* value);

// scanf-style matching over one line of text. Directives: white space (matches any amount,
// including none), literal characters, and the conversions %f (float*), %d (int*), %Ns (char*,
// N required, N + 1 bytes written) and %n (int*, characters consumed so far, not counted). The
// numbers are read as text_real and text_int read them. Returns the number of assigned
// conversions, or -1 when the text ends before the first conversion.
int text_scanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
