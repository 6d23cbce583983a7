// Text reads over the bounded byte cursor: words, lines, range-checked numbers, scanf matching.
#include "files/text_cursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

constexpr int64_t EXPONENT_CLAMP = 1000000000;  // far beyond any float's decimal exponent

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// What a text read may still look at: nothing once the cursor is bad.
size_t text_left(const ByteCursor& c) { return c.ok ? cursor_left(c) : 0; }

const char* at(const ByteCursor& c) { return reinterpret_cast<const char*>(c.data + c.pos); }

// Length of the decimal real at p: sign, digits with one optional point (at least one digit),
// then an exponent only when it has digits. 0 when there is no number.
size_t real_span(const char* p, size_t left) {
  size_t n = 0;
  if (n < left && (p[n] == '+' || p[n] == '-')) n++;
  size_t digits = 0;
  while (n < left && is_digit(p[n])) n++, digits++;
  if (n < left && p[n] == '.') {
    n++;
    while (n < left && is_digit(p[n])) n++, digits++;
  }
  if (digits == 0) return 0;
  if (n < left && (p[n] == 'e' || p[n] == 'E')) {
    size_t e = n + 1;
    if (e < left && (p[e] == '+' || p[e] == '-')) e++;
    if (e < left && is_digit(p[e])) {
      while (e < left && is_digit(p[e])) e++;
      n = e;
    }
  }
  return n;
}

// Whether an unsigned decimal real that does not fit a float is below one in magnitude (an
// underflow) rather than above (an overflow): the decimal exponent of its first significant
// digit decides.
bool below_one(const char* p, const char* end) {
  while (p < end && *p == '0') p++;
  const char* digits = p;
  while (p < end && is_digit(*p)) p++;
  int64_t lead = p - digits - 1;
  if (p == digits && p < end && *p == '.') {
    for (p++; p < end && *p == '0'; p++) lead--;
  }
  while (p < end && *p != 'e' && *p != 'E') p++;
  int64_t exponent = 0;
  bool negative = false;
  if (p < end) p++;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  for (; p < end && is_digit(*p); p++) exponent = std::min(exponent * 10 + (*p - '0'), EXPONENT_CLAMP);
  return lead + (negative ? -exponent : exponent) < 0;
}

}  // namespace

bool text_is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int text_peek(const ByteCursor& c) { return text_left(c) > 0 ? c.data[c.pos] : -1; }

void text_skip_space(ByteCursor& c) {
  while (text_is_space(text_peek(c))) c.pos++;
}

bool text_prefix(ByteCursor& c, std::string_view expected) {
  if (expected.empty()) return true;
  if (text_left(c) < expected.size() || memcmp(at(c), expected.data(), expected.size()) != 0) return false;
  c.pos += expected.size();
  return true;
}

bool text_word(ByteCursor& c, size_t max, std::string_view* word) {
  const size_t start = c.pos;
  text_skip_space(c);
  const char* first = at(c);
  size_t n = 0;
  while (n < max && text_peek(c) >= 0 && !text_is_space(text_peek(c))) c.pos++, n++;
  if (n == 0) {
    c.pos = start;
    return false;
  }
  *word = std::string_view(first, n);
  return true;
}

bool text_until(ByteCursor& c, char stop, std::string_view* span) {
  const size_t left = text_left(c);
  const void* found = left ? memchr(at(c), stop, left) : nullptr;
  if (!found) return false;
  const size_t n = size_t(static_cast<const char*>(found) - at(c));
  *span = std::string_view(at(c), n);
  c.pos += n + 1;
  return true;
}

bool text_line(ByteCursor& c, std::string_view* line) {
  const size_t left = text_left(c);
  if (left == 0) return false;
  if (text_until(c, '\n', line)) return true;
  *line = std::string_view(at(c), left);
  c.pos += left;
  return true;
}

bool text_int64(ByteCursor& c, int64_t* value) {
  const size_t start = c.pos;
  text_skip_space(c);
  bool negative = false;
  if (text_peek(c) == '+' || text_peek(c) == '-') negative = c.data[c.pos++] == '-';
  if (!is_digit(text_peek(c))) {
    c.pos = start;
    return false;
  }
  // The magnitude saturates at the largest the sign allows.
  const uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
  uint64_t magnitude = 0;
  for (int d = text_peek(c); is_digit(d); d = text_peek(c)) {
    const unsigned digit = unsigned(d - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    c.pos++;
  }
  *value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

bool text_int(ByteCursor& c, int* value) {
  const size_t start = c.pos;
  int64_t v;
  if (!text_int64(c, &v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) {
    c.pos = start;
    return false;
  }
  *value = int(v);
  return true;
}

bool text_real(ByteCursor& c, float* value) {
  const size_t start = c.pos;
  text_skip_space(c);
  const char* p = at(c);
  const size_t n = real_span(p, text_left(c));
  const bool negative = n > 0 && *p == '-';
  const char* digits = n > 0 && (*p == '+' || *p == '-') ? p + 1 : p;
  float v = 0;
  const auto [stop, error] = std::from_chars(digits, p + n, v, std::chars_format::general);
  bool ok = n > 0 && stop == p + n;
  if (error == std::errc::result_out_of_range) {
    ok = ok && below_one(digits, p + n);
    v = 0;
  } else {
    ok = ok && error == std::errc() && std::isfinite(v);
  }
  if (!ok) {
    c.pos = start;
    return false;
  }
  *value = negative ? -v : v;
  c.pos += n;
  return true;
}

int text_scanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ByteCursor c = text_cursor(text);
  const char* f = format;
  int assigned = 0;
  bool converted = false;  // a conversion was attempted on available input
  while (*f) {
    if (text_is_space(*f)) {
      while (text_is_space(*f)) f++;
      text_skip_space(c);
      continue;
    }
    if (*f != '%' || f[1] == '%') {
      const char want = *f;
      f += *f == '%' ? 2 : 1;
      if (!text_prefix(c, std::string_view(&want, 1))) break;
      continue;
    }
    f++;
    size_t width = 0;
    while (is_digit(*f)) width = width * 10 + size_t(*f++ - '0');
    const char conversion = *f;
    if (!conversion) break;
    f++;
    if (conversion == 'n') {
      *va_arg(args, int*) = int(c.pos);
      continue;
    }
    text_skip_space(c);
    if (cursor_at_end(c)) break;
    converted = true;
    if (conversion == 'f') {
      if (!text_real(c, va_arg(args, float*))) break;
    } else if (conversion == 'd') {
      if (!text_int(c, va_arg(args, int*))) break;
    } else if (conversion == 's' && width > 0) {
      char* out = va_arg(args, char*);
      std::string_view word;
      text_word(c, width, &word);  // not at the end nor at white space: a word is there
      memcpy(out, word.data(), word.size());
      out[word.size()] = 0;
    } else {
      break;
    }
    assigned++;
  }
  va_end(args);
  return assigned == 0 && !converted && cursor_at_end(c) && *f != 0 ? -1 : assigned;
}
