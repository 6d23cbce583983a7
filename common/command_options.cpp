// Reading a program's command line from its table of options.
#include "common/command_options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/numbers.h"

namespace {

// Reads one value of a kind; false when it does not read.
bool read_value(const CommandOption& option, OptionKind kind, const char* text,
                OptionValue* out) {
  out->text = text;
  switch (kind) {
    case OptionKind::NONE:
    case OptionKind::TEXT: return true;
    case OptionKind::INT:
      // parse_whole_int refuses trailing text such as "5x" and refuses "". The range check runs
      // only with OPTION_RANGE and includes both ends: with low 1 and high 1000, "0" fails and
      // "1000" reads.
      return parse_whole_int(text, &out->integer) &&
             (!(option.flags & OPTION_RANGE) || (out->integer >= option.low && out->integer <= option.high));
    case OptionKind::REAL: {
      const char* end = nullptr;
      // parse_real leaves end where the number stopped, so any text after it, as in "2.5s", makes
      // *end nonzero and the value bad.
      if (!parse_real(text, &out->real, &end) || *end) return false;
      if ((option.flags & OPTION_RANGE) && !(out->real >= option.low && out->real <= option.high)) return false;
      // The positive test comes after the range test, so a range of 0 to 10 with OPTION_POSITIVE
      // still refuses 0.
      return !(option.flags & OPTION_POSITIVE) || out->real > 0;
    }
    case OptionKind::POINT: {
      // Each coordinate is read from where the previous one stopped, with one comma between them,
      // so "1,2,3" reads and "1,2" fails at the missing comma.
      const char* p = text;
      for (int i = 0; i < 3; i++) {
        if (i > 0) {
          if (*p != ',') return false;
          p++;
        }
        if (!parse_real(p, &out->point[i], &p)) return false;
      }
      return true;
    }
    case OptionKind::CHOICE:
      // choices ends with a null. A null table matches nothing, so every value is bad, and the
      // index counts from 0 in the table's order.
      for (int i = 0; option.choices && option.choices[i]; i++) {
        if (strcmp(option.choices[i], text) == 0) {
          out->integer = i;
          return true;
        }
      }
      return false;
  }
  return false;
}

// The name must match exactly over length bytes, so "--lap" does not find "--laps", and with a
// joined value only the part before "=" is compared. The loop goes on after a match, so when two
// rows share a name the last one wins.
const CommandOption* find(const CommandLine& line, const char* name, size_t length) {
  const CommandOption* found = nullptr;
  for (const CommandOption& option : line.options) {
    if (strlen(option.name) == length && strncmp(option.name, name, length) == 0) found = &option;
  }
  return found;
}

// The text standing for a value of a kind in the help.
const char* value_name(OptionKind kind) {
  switch (kind) {
    case OptionKind::NONE: return "";
    case OptionKind::INT: return "N";
    case OptionKind::REAL: return "X";
    case OptionKind::TEXT: return "TEXT";
    case OptionKind::POINT: return "X,Y,Z";
    case OptionKind::CHOICE: return "CHOICE";
  }
  return "";
}

// What a value of a kind must be, for the message on a bad one.
std::string value_wanted(const CommandOption& option, OptionKind kind) {
  // Only INT and REAL carry a range, so for the other kinds OPTION_RANGE is ignored here, as it is
  // in read_value.
  const bool ranged = (option.flags & OPTION_RANGE) && (kind == OptionKind::INT || kind == OptionKind::REAL);
  if (ranged) {
    char range[96];
    // With OPTION_POSITIVE and a low end of 0 or below, zero is still refused, so the message says
    // "above 0" instead of the low end: low 0 and high 240 give "a number above 0 up to 240".
    if (kind == OptionKind::REAL && (option.flags & OPTION_POSITIVE) && option.low <= 0)
      snprintf(range, sizeof range, "above 0 up to %g", option.high);
    else
      snprintf(range, sizeof range, "from %g to %g", option.low, option.high);
    return std::string(kind == OptionKind::INT ? "a whole number " : "a number ") + range;
  }
  switch (kind) {
    case OptionKind::INT: return "a whole number";
    case OptionKind::REAL: return option.flags & OPTION_POSITIVE ? "a number above 0" : "a number";
    case OptionKind::POINT: return "three numbers x,y,z";
    case OptionKind::CHOICE: return "one of the names the help lists";
    case OptionKind::NONE:
    case OptionKind::TEXT: break;
  }
  return "a value";
}

// The option's name and values as the help shows them: "--laps N".
std::string option_form(const CommandOption& option) {
  std::string form = option.name;
  // A row's own values text replaces the whole form built from its kinds.
  if (option.values) return form + " " + option.values;
  for (int v = 0; v < option_value_count(option); v++) {
    const bool optional = v == 0 && (option.flags & OPTION_VALUE_OPTIONAL);
    if (option.kinds[v] == OptionKind::CHOICE && option.choices) {
      form += optional ? " [" : " ";
      // Choices {"easy","hard"} give "--skill easy|hard", or "--skill [easy|hard]" when the value
      // is optional.
      for (int i = 0; option.choices[i]; i++) form += std::string(i ? "|" : "") + option.choices[i];
      if (optional) form += "]";
    } else {
      form += std::string(optional ? " [" : " ") + value_name(option.kinds[v]) + (optional ? "]" : "");
    }
  }
  return form;
}

void report(const CommandLine& line, OptionProblem problem, const char* argument, const CommandOption* option,
            OptionKind kind, const char* value) {
  // A program's own report replaces both the shared message and the short usage that follows it.
  if (line.report) {
    line.report(problem, argument, option, kind, value);
    return;
  }
  switch (problem) {
    case OptionProblem::UNKNOWN:
      // Without an operand handler, arguments that do not start with '-' also arrive here, and
      // their first character picks the wording.
      if (argument[0] == '-') fprintf(stderr, "%s: unknown option '%s'\n", line.program, argument);
      else fprintf(stderr, "%s: unexpected argument '%s'\n", line.program, argument);
      break;
    case OptionProblem::MISSING_VALUE: fprintf(stderr, "%s: %s needs a value\n", line.program, option->name); break;
    // option is set here, because MISSING_VALUE and BAD_VALUE are only reported for a row that was
    // found.
    case OptionProblem::BAD_VALUE: command_line_bad_value(line, *option, kind, value); break;
  }
  command_line_usage(line);
}

// An option that clamps: a value outside its range moves to the nearer end, with a warning.
void clamp_value(const CommandLine& line, const CommandOption& option, OptionKind kind, OptionValue* value) {
  // Clamping runs after read_value, so it only sees values that passed any OPTION_RANGE check;
  // with both flags set, nothing is out of range by the time it gets here.
  if (!(option.flags & OPTION_CLAMP)) return;
  if (kind == OptionKind::INT && (value->integer < option.low || value->integer > option.high)) {
    // The INT ends are cut toward zero from the double range, so a low end of 0.5 gives 0.
    const int moved = value->integer < option.low ? int(option.low) : int(option.high);
    fprintf(stderr, "%s: %s %d is outside %g to %g; using %d\n", line.program, option.name, value->integer, option.low,
            option.high, moved);
    value->integer = moved;
  } else if (kind == OptionKind::REAL && !(value->real >= option.low && value->real <= option.high)) {
    const double moved = value->real < option.low ? option.low : option.high;
    fprintf(stderr, "%s: %s %g is outside %g to %g; using %g\n", line.program, option.name, value->real, option.low,
            option.high, moved);
    value->real = moved;
  }
}

}  // namespace

void command_line_bad_value(const CommandLine& line, const CommandOption& option, OptionKind kind, const char* value) {
  // The value is cut to 60 characters with "..." added, so a long argument still gives a one-line
  // message.
  fprintf(stderr, "%s: %s: '%.60s%s' is not %s\n", line.program, option.name, value, strlen(value) > 60 ? "..." : "",
          value_wanted(option, kind).c_str());
}

int option_value_count(const CommandOption& option) {
  int count = 0;
  while (count < OPTION_VALUE_COUNT && option.kinds[count] != OptionKind::NONE) count++;
  return count;
}

bool command_line_read(const CommandLine& line, int count, const char* const* arguments) {
  // After the first "--", every later argument goes to the operand handler, even one starting with
  // '-'. Only that first "--" is consumed.
  bool options_ended = false;
  for (int i = 0; i < count; i++) {
    const char* argument = arguments[i];
    if (line.operand) {
      if (!options_ended && strcmp(argument, "--") == 0) {
        options_ended = true;
        continue;
      }
      // An empty argument does not start with '-', so it also goes to the operand handler.
      if (options_ended || argument[0] != '-') {
        if (!line.operand(argument)) {
          // With a custom report, the handler's own message stands alone; otherwise the short
          // usage follows it.
          if (!line.report) command_line_usage(line);
          return false;
        }
        continue;
      }
    }
    // With joined values, "--laps=5" splits at the first "=": the part before it is looked up and
    // "5" becomes the first value.
    const char* equals = line.joined_values ? strchr(argument, '=') : nullptr;
    const CommandOption* option =
        find(line, argument, equals ? static_cast<size_t>(equals - argument) : strlen(argument));
    const int values = option ? option_value_count(*option) : 0;
    // A joined value on an option that takes none counts as unknown, so "--debug=1" is refused
    // instead of having its "=1" dropped.
    if (!option || (equals && values == 0)) {
      report(line, OptionProblem::UNKNOWN, argument, nullptr, OptionKind::NONE, nullptr);
      return false;
    }
    // Zero-initialised, so unused entries and unread fields reach the action as null text and
    // zeros.
    OptionValue read[OPTION_VALUE_COUNT] = {};
    for (int v = 0; v < values; v++) {
      // The first value comes from after "=" when joined; every other value takes the next
      // argument and advances i so the outer loop skips it. In "--pos 1,2,3 --laps 5", "--pos"
      // takes "1,2,3" and the loop goes on at "--laps".
      const char* text = v == 0 && equals ? equals + 1 : i + 1 < count ? arguments[++i] : nullptr;
      // Only a value missing at the end of the line becomes ""; a following argument, even one
      // starting with '-', is taken as the value.
      if (!text && (option->flags & OPTION_VALUE_OPTIONAL)) text = "";
      if (!text) {
        report(line, OptionProblem::MISSING_VALUE, argument, option, option->kinds[v], nullptr);
        return false;
      }
      if (!read_value(*option, option->kinds[v], text, &read[v])) {
        report(line, OptionProblem::BAD_VALUE, argument, option, option->kinds[v], text);
        return false;
      }
      clamp_value(line, *option, option->kinds[v], &read[v]);
    }
    // Actions run as each option is read, so options before a failing one have already taken
    // effect when false is returned.
    option->action(read);
  }
  return true;
}

const char* const PROJECT_VERSION = SK_PROJECT_VERSION;

void command_line_help(const CommandLine& line, FILE* out) {
  fprintf(out, "usage: %s %s\n%s\n\noptions:\n", line.program, line.synopsis, line.about);
  auto row = [out](const std::string& form, const char* about) {
    // Forms of up to 24 characters share their line with the description; longer ones stand alone,
    // with the description on the next line at the same column.
    if (form.size() <= 24) fprintf(out, "  %-24s %s\n", form.c_str(), about);
    else fprintf(out, "  %s\n  %-24s %s\n", form.c_str(), "", about);
  };
  for (const CommandOption& option : line.options) row(option_form(option), option.about);
  row("-h, --help", "print this help and exit");
  row("--version", "print the version and exit");
}

void command_line_usage(const CommandLine& line) {
  fprintf(stderr, "usage: %s %s\nTry '%s --help' for the options.\n", line.program, line.synopsis, line.program);
}

int command_line_info(const CommandLine& line, int count, const char* const* arguments) {
  for (int i = 0; i < count; i++) {
    const char* argument = arguments[i];
    // "--" stops the search only when there is an operand handler; without one, a later "--help"
    // still counts.
    if (line.operand && strcmp(argument, "--") == 0) break;
    // The search looks anywhere before "--", so "--laps x --help" prints the help instead of
    // reporting the bad value.
    if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
      command_line_help(line, stdout);
      return 0;
    }
    if (strcmp(argument, "--version") == 0) {
      printf("%s %s (%s)\n", line.program, PROJECT_VERSION, GAME_VERSION_TEXT);
      return 0;
    }
  }
  return -1;
}

int command_line_run(const CommandLine& line, int argc, const char* const* argv) {
  const int info = command_line_info(line, argc - 1, argv + 1);
  if (info >= 0) return info;
  // -1 tells the caller to go on with the options applied; 1 is the exit code after a reported
  // problem.
  return command_line_read(line, argc - 1, argv + 1) ? -1 : 1;
}
