// The table-driven command line as the tools read it: numbers read as a whole, options
// of several values, choices, joined values, operands and "--", and the first problem ending it.
#include "common/command_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using enum OptionKind;
using Value = const OptionValue*;

// What the handlers saw, in order.
std::string seen;

void note(const std::string& text) { seen += text + ";"; }

const char* const SIDES[] = {"left", "right", nullptr};

const CommandOption OPTIONS[] = {
    {"--n", {INT}, [](Value v) { note("n=" + std::to_string(v->integer)); }, "an integer"},
    {"--x", {REAL}, [](Value v) { note("x=" + std::to_string(v->real)); }, "a real above 0", OPTION_POSITIVE},
    {"--t", {TEXT}, [](Value v) { note(std::string("t=") + v->text); }, "a text"},
    {"--pair",
     {INT, REAL},
     [](Value v) { note("pair=" + std::to_string(v[0].integer) + "," + std::to_string(v[1].real)); },
     "an integer and a real"},
    {"--side", {CHOICE}, [](Value v) { note("side=" + std::to_string(v->integer)); }, "left or right", 0, SIDES},
    {"--flag", {}, [](Value) { note("flag"); }, "no value"},
};

bool operand(const char* argument) {
  note(std::string("operand=") + argument);
  return std::string(argument) != "stop";
}

void report(OptionProblem problem, const char* argument, const CommandOption* option, OptionKind, const char*) {
  const char* names[] = {"UNKNOWN", "MISSING_VALUE", "BAD_VALUE"};
  note(std::string(names[int(problem)]) + "(" + argument + (option ? std::string(",") + option->name : "") + ")");
}

struct Case {
  std::vector<const char*> args;
  bool joined, operands;
  bool ok;
  const char* seen;
};

TEST(CommandOptions, ReadsTheLineAsTheTableSays) {
  const Case cases[] = {
      // Numbers must read as a whole.
      {{"--n", "-12", "--x", "2.5e1"}, false, false, true, "n=-12;x=25.000000;"},
      {{"--n", "12abc"}, false, false, false, "BAD_VALUE(--n,--n);"},
      {{"--n", "abc"}, false, false, false, "BAD_VALUE(--n,--n);"},
      {{"--n", ""}, false, false, false, "BAD_VALUE(--n,--n);"},
      {{"--x", "2.5e1x"}, false, false, false, "BAD_VALUE(--x,--x);"},
      {{"--x", "--"}, false, false, false, "BAD_VALUE(--x,--x);"},
      {{"--n", "99999999999"}, false, false, false, "BAD_VALUE(--n,--n);"},
      {{"--x", "-1"}, false, false, false, "BAD_VALUE(--x,--x);"},
      // Every value is an argument of its own, taken whatever it looks like.
      {{"--pair", "3", "-1.5"}, false, false, true, "pair=3,-1.500000;"},
      {{"--t", "--flag"}, false, false, true, "t=--flag;"},
      {{"--flag", "--pair", "3"}, false, false, false, "flag;MISSING_VALUE(--pair,--pair);"},
      {{"--side", "right"}, false, false, true, "side=1;"},
      {{"--side", "Right"}, false, false, false, "BAD_VALUE(--side,--side);"},
      // Joined values only where the program takes them.
      {{"--t=a=b"}, true, false, true, "t=a=b;"},
      {{"--t=a"}, false, false, false, "UNKNOWN(--t=a);"},
      {{"--flag=1"}, true, false, false, "UNKNOWN(--flag=1);"},
      // Operands, and "--" before them, only where the program takes them.
      {{"file"}, false, false, false, "UNKNOWN(file);"},
      {{"--", "file"}, false, false, false, "UNKNOWN(--);"},
      {{"a", "--", "--flag", "--"}, false, true, true, "operand=a;operand=--flag;operand=--;"},
      {{"-"}, false, true, false, "UNKNOWN(-);"},
      {{"stop", "--flag"}, false, true, false, "operand=stop;"},
      // The first problem ends the reading: nothing after it runs.
      {{"--flag", "--bogus", "--flag"}, false, true, false, "flag;UNKNOWN(--bogus);"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    line.options = OPTIONS;
    line.joined_values = c.joined;
    line.operand = c.operands ? operand : nullptr;
    line.report = report;
    seen.clear();
    std::string text;
    for (const char* a : c.args) text += std::string(a) + " ";
    EXPECT_EQ(command_line_read(line, int(c.args.size()), c.args.data()), c.ok) << text;
    EXPECT_EQ(seen, c.seen) << text;
  }
}

}  // namespace
