// The text cursor: words, lines and range-checked numbers that never read past the bytes given,
// and the formatted matching of one line with the counts and values the track readers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "files/text_cursor.h"

namespace {

TEST(TextScanf, ThreeFloatsInBrackets) {
  struct Case {
    const char* text;
    int count;
    float a, b, c;
  } cases[] = {
      {" [ 1 2 3 ] ", 3, 1, 2, 3},
      {"[0.5 -2e1 +.25]", 3, 0.5f, -20, 0.25f},
      {"[1 2", 2, 1, 2, -1},
      {"1 2 3", 0, -1, -1, -1},        // the bracket is missing
      {"[ 1 nan 3 ]", 1, 1, -1, -1},   // decimal numbers only
      {"[ 1 0x10 3 ]", 2, 1, 0, -1},   // "0" is read, then "x10" stops the match
      {"[ 1e39 2 3 ]", 0, -1, -1, -1}, // too large for a float
      {"", -1, -1, -1, -1},
      {"   ", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    float v[3] = {-1, -1, -1};
    EXPECT_EQ(text_scanf(c.text, " [ %f %f %f ] ", &v[0], &v[1], &v[2]), c.count) << c.text;
    EXPECT_EQ(v[0], c.a) << c.text;
    EXPECT_EQ(v[1], c.b) << c.text;
    EXPECT_EQ(v[2], c.c) << c.text;
  }
}

TEST(TextScanf, IntegersStringsAndConsumedLength) {
  int a = 0, used = 0;
  char word[8];
  EXPECT_EQ(text_scanf("12 abcdefghij rest", "%d %7s%n", &a, word, &used), 2);
  EXPECT_EQ(a, 12);
  EXPECT_STREQ(word, "abcdefg");
  EXPECT_EQ(used, 10);
  EXPECT_EQ(text_scanf("99999999999", "%d", &a), 0);  // does not fit an int
  EXPECT_EQ(text_scanf("fov60", "fov %d", &a), 1);    // white space in a format matches none too
  EXPECT_EQ(a, 60);
}

// Numbers end where the bytes end even when digits follow in memory: "12345" seen as "123".
TEST(TextCursor, NumbersStopAtTheEndOfTheBytes) {
  const char memory[] = "12345 6.5e7";
  ByteCursor c = byte_cursor(memory, 3);
  int n = 0;
  EXPECT_TRUE(text_int(c, &n));
  EXPECT_EQ(n, 123);
  EXPECT_TRUE(cursor_at_end(c));
  EXPECT_FALSE(text_int(c, &n));

  float v = 0;
  c = byte_cursor(memory + 6, 4);  // "6.5e": an exponent without digits is no exponent
  EXPECT_TRUE(text_real(c, &v));
  EXPECT_EQ(v, 6.5f);
  EXPECT_EQ(text_peek(c), 'e');
  c = byte_cursor(memory + 6, 1);
  EXPECT_TRUE(text_real(c, &v));
  EXPECT_EQ(v, 6.0f);
}

TEST(TextCursor, IntegersAreRangeChecked) {
  struct Case {
    const char* text;
    bool fits_int;         // text_int matches
    int as_int;
    int64_t as_int64;      // text_int64, saturating
    size_t rest;           // bytes left after a match of text_int64
  } cases[] = {
      {" 42 x", true, 42, 42, 2},
      {"+7", true, 7, 7, 0},
      {"-0012", true, -12, -12, 0},
      {"2147483647", true, 2147483647, 2147483647, 0},
      {"-2147483648", true, INT32_MIN, INT32_MIN, 0},
      {"2147483648", false, 0, 2147483648LL, 0},
      {"-2147483649", false, 0, -2147483649LL, 0},
      {"9223372036854775807", false, 0, INT64_MAX, 0},
      {"99999999999999999999999", false, 0, INT64_MAX, 0},
      {"-99999999999999999999999", false, 0, INT64_MIN, 0},
      {"12abc", true, 12, 12, 3},
  };
  for (const Case& k : cases) {
    ByteCursor c = text_cursor(k.text);
    int n = -99;
    EXPECT_EQ(text_int(c, &n), k.fits_int) << k.text;
    EXPECT_EQ(n, k.fits_int ? k.as_int : -99) << k.text;
    if (!k.fits_int) {
      EXPECT_EQ(c.pos, 0u) << k.text;  // a failed read leaves the cursor
    }
    c = text_cursor(k.text);
    int64_t wide = 0;
    EXPECT_TRUE(text_int64(c, &wide)) << k.text;
    EXPECT_EQ(wide, k.as_int64) << k.text;
    EXPECT_EQ(cursor_left(c), k.rest) << k.text;
  }
  for (const char* text : {"", "  ", "+", "- 1", "x1", "0x"}) {
    ByteCursor c = text_cursor(text);
    int64_t wide = 5;
    const bool read = text_int64(c, &wide);
    if (std::string(text) == "0x") {
      EXPECT_TRUE(read);  // the "0"
      EXPECT_EQ(text_peek(c), 'x');
      continue;
    }
    EXPECT_FALSE(read) << text;
    EXPECT_EQ(wide, 5) << text;
    EXPECT_EQ(c.pos, 0u) << text;
  }
}

TEST(TextCursor, RealsRefuseOverflowAndReadUnderflowAsZero) {
  struct Case {
    std::string text;
    bool matches;
    float value;
  } cases[] = {
      {"0.5", true, 0.5f},
      {"-2e1", true, -20},
      {"+.25", true, 0.25f},
      {"7.", true, 7},
      {"3.4028235e38", true, 3.4028235e38f},
      {"3.5e38", false, 0},
      {"-1e39", false, 0},
      {"1e-50", true, 0},
      {"-0.00001e-41", true, -0.0f},
      {"1e-45", true, 1e-45f},
      {"1e+99999999999999999999", false, 0},
      {"0.0000000000000000000000000000000000000000000000000001e52", true, 1},
      {"0." + std::string(500, '0') + "1e501", true, 1},  // long numbers read in full
      {"12" + std::string(60, '0') + "e-61", true, 1.2f},
      {"0e99999", true, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
  };
  for (const Case& k : cases) {
    ByteCursor c = text_cursor(k.text);
    float v = 99;
    EXPECT_EQ(text_real(c, &v), k.matches) << k.text;
    if (!k.matches) {
      EXPECT_EQ(v, 99) << k.text;
      EXPECT_EQ(c.pos, 0u) << k.text;
      continue;
    }
    EXPECT_FLOAT_EQ(v, k.value) << k.text;
    EXPECT_EQ(std::signbit(v), k.text[0] == '-') << k.text;
    EXPECT_TRUE(cursor_at_end(c)) << k.text;
  }
}

TEST(TextCursor, WordsLinesAndSpans) {
  ByteCursor c = text_cursor("  alpha\tbeta-gamma\r\nlast \"quoted name\"");
  std::string_view word;
  EXPECT_TRUE(text_word(c, 16, &word));
  EXPECT_EQ(word, "alpha");
  EXPECT_TRUE(text_word(c, 4, &word));  // a longer word leaves its rest
  EXPECT_EQ(word, "beta");
  std::string_view line;
  EXPECT_TRUE(text_line(c, &line));
  EXPECT_EQ(line, "-gamma\r");
  EXPECT_TRUE(text_prefix(c, "last"));
  EXPECT_FALSE(text_prefix(c, "  \"x"));
  text_skip_space(c);
  EXPECT_TRUE(text_prefix(c, "\""));
  std::string_view span;
  EXPECT_TRUE(text_until(c, '"', &span));
  EXPECT_EQ(span, "quoted name");
  EXPECT_TRUE(cursor_at_end(c));
  EXPECT_FALSE(text_line(c, &line));
  EXPECT_FALSE(text_word(c, 16, &word));

  // No stop byte: nothing is taken. A last line without "\n" is a line.
  c = text_cursor("open \"end");
  EXPECT_FALSE(text_until(c, '\n', &span));
  EXPECT_EQ(c.pos, 0u);
  EXPECT_TRUE(text_line(c, &line));
  EXPECT_EQ(line, "open \"end");
  EXPECT_TRUE(cursor_at_end(c));

  // Only white space left: no word, and the cursor stays.
  c = text_cursor("x   ");
  EXPECT_TRUE(text_word(c, 16, &word));
  EXPECT_FALSE(text_word(c, 16, &word));
  EXPECT_EQ(c.pos, 1u);
}

// A cursor that a binary read has marked bad yields no text either.
TEST(TextCursor, ABadCursorReadsNothing) {
  ByteCursor c = text_cursor("12 34");
  EXPECT_FALSE(cursor_skip(c, 9));
  int n = 0;
  std::string_view text;
  EXPECT_FALSE(text_int(c, &n));
  EXPECT_FALSE(text_line(c, &text));
  EXPECT_FALSE(text_word(c, 8, &text));
  EXPECT_EQ(text_peek(c), -1);
  ByteCursor none = byte_cursor(nullptr, 5);
  EXPECT_FALSE(text_line(none, &text));
  EXPECT_FALSE(text_prefix(none, "a"));
}

}  // namespace
