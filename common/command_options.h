// Reading a program's command line from a table: each program lists its options as rows (the
// name, the kinds of the values that follow it, the handler that takes them, a line on what it
// does) and one reader walks the arguments. The game and every tool read theirs this way.
#pragma once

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
};

struct CommandOption {
  const char* name;                      // "--track"
  OptionKind kinds[OPTION_VALUE_COUNT];  // of the values that follow the name; {} for none
  OptionAction action;
  const char* about;  // one line on what it does, for a help text
  int flags = 0;
  const char* const* choices = nullptr;  // a CHOICE value's names, ending with a null
};

// How many values an option takes.
int option_value_count(const CommandOption& option);

enum class OptionProblem {
  UNKNOWN,        // no row has this name (or a value is joined to an option that takes none)
  MISSING_VALUE,  // the line ends before the option's values do
  BAD_VALUE,      // a value that does not read as its kind
};

// A program's command line: its table and how it reads what the table does not say.
struct CommandLine {
  std::span<const CommandOption> options;
  // "--name=value" as well as "--name value".
  bool joined_values = false;
  // INT and REAL values must start with a number, as settings values do (else BAD_VALUE);
  // otherwise they read the way atoi and atof do, as 0 where no number starts them.
  bool checked_numbers = false;
  // Takes an argument that is not an option: one that does not start with '-', and every one
  // after "--". Returns false to stop the reading, having written its own message. Null: such an
  // argument is UNKNOWN and "--" is an argument like any other.
  bool (*operand)(const char* argument) = nullptr;
  // Writes the message of a problem; option is null for UNKNOWN.
  void (*report)(OptionProblem problem, const char* argument, const CommandOption* option) = nullptr;
};

// Reads the arguments (the program name left out), running each option's action as it is read.
// False at the first problem, once it has been reported, or when the operand handler says so.
bool command_line_read(const CommandLine& line, int count, const char* const* arguments);
