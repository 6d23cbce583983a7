// Reading a program's command line from a table: each program lists its options as rows (the
// name, the kinds of the values that follow it, the handler that takes them, a line on what it
// does) and one reader walks the arguments. The game and every tool read theirs this way.
#pragma once

#include <cstdio>
#include <span>

// What follows an option's name. A row lists the kinds of its values in order; each value is an
// argument of its own (or, where values may be joined, the text after "=" for the first).
enum class OptionKind {
  NONE,    // no more values
  INT,     // a decimal integer
  REAL,    // a real number
  TEXT,    // any text
  POINT,   // three reals "x,y,z" in one argument
  CHOICE,  // one of the row's names
};

constexpr int OPTION_VALUE_COUNT = 3;  // the most values one option takes

// One value as read: its text and, by its kind, the number (the index for a CHOICE, the
// coordinates for a POINT).
struct OptionValue {
  const char* text;
  int integer;
  double real;
  double point[3];
};

// Takes the values of one occurrence of its option, in the row's order.
using OptionAction = void (*)(const OptionValue* values);

enum OptionFlags {
  OPTION_POSITIVE = 1,        // a REAL value must be above 0 (a frame rate: 1/f is the frame time)
  OPTION_VALUE_OPTIONAL = 2,  // a value missing at the end of the line is read as ""
  OPTION_RANGE = 4,           // an INT or REAL value outside low..high is a bad value
  OPTION_CLAMP = 8,           // an INT or REAL value outside low..high is moved into it, with a warning
};

struct CommandOption {
  const char* name;                      // "--track"
  OptionKind kinds[OPTION_VALUE_COUNT];  // of the values that follow the name; {} for none
  OptionAction action;
  const char* about;  // one line on what it does, for a help text
  int flags = 0;
  const char* const* choices = nullptr;  // a CHOICE value's names, ending with a null
  const char* values = nullptr;          // the values as the help shows them ("IN OUT"); null: by kind
  double low = 0, high = 0;              // the range of OPTION_RANGE and OPTION_CLAMP
};

// How many values an option takes.
int option_value_count(const CommandOption& option);

enum class OptionProblem {
  UNKNOWN,        // no row has this name (or a value is joined to an option that takes none)
  MISSING_VALUE,  // the line ends before the option's values do
  BAD_VALUE,      // a value that does not read as its kind
};

// A program's command line: its table and how it reads what the table does not say.
// INT and REAL values must read as a number as a whole ("5x" and "" are BAD_VALUE).
struct CommandLine {
  std::span<const CommandOption> options;
  const char* program = "";   // its name, as the help, the version and the messages give it
  const char* synopsis = "";  // what follows the name in its usage: "[OPTIONS] [DEMO]"
  const char* about = "";     // what it does and what it writes where, for the help text
  // "--name=value" as well as "--name value".
  bool joined_values = false;
  // Takes an argument that is not an option: one that does not start with '-', and every one
  // after "--". Returns false to stop the reading, having written its own message (the shared
  // report then adds the short usage). Null: such an argument is UNKNOWN and "--" is an argument
  // like any other.
  bool (*operand)(const char* argument) = nullptr;
  // Writes the message of a problem; option is null for UNKNOWN, value null unless BAD_VALUE.
  // Null: the shared message (one line naming the option and what was wrong, then the short
  // usage) on standard error.
  void (*report)(OptionProblem problem, const char* argument, const CommandOption* option, OptionKind kind,
                 const char* value) = nullptr;
};

// The line on a bad value: "PROGRAM: --name: 'value' is not a number from 1 to 1000".
void command_line_bad_value(const CommandLine& line, const CommandOption& option, OptionKind kind, const char* value);

// The project's version from the build, and the game's version text as its log and menus give it.
extern const char* const PROJECT_VERSION;
constexpr const char* GAME_VERSION_TEXT = "2018-07-28-1418 snapshot";

// Reads the arguments (the program name left out), running each option's action as it is read.
// False at the first problem, once it has been reported, or when the operand handler says so.
bool command_line_read(const CommandLine& line, int count, const char* const* arguments);

// The help text: usage, what the program does, and every option with its line, then -h, --help
// and --version.
void command_line_help(const CommandLine& line, FILE* out);
// The short usage on standard error, after a problem.
void command_line_usage(const CommandLine& line);
// Looks for --help, -h and --version before any other reading (so they need no data): prints the
// help or "NAME VERSION (GAME VERSION)" on standard output and returns 0, or -1 when neither is
// asked for. Arguments after "--" are not looked at.
int command_line_info(const CommandLine& line, int count, const char* const* arguments);
// A tool's whole command line, argv[0] its name: the help and version first, then the options.
// -1 to go on, else the exit code (0 after the help or the version, 1 after a reported problem).
int command_line_run(const CommandLine& line, int argc, const char* const* argv);
