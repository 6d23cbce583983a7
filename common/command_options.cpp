// Reading a program's command line from its table of options.
#include "common/command_options.h"

#include <cstdlib>
#include <cstring>

#include "common/numbers.h"

namespace {

// Reads one value of a kind; false when it does not read.
bool read_value(const CommandLine& line, const CommandOption& option, OptionKind kind, const char* text,
                OptionValue* out) {
  out->text = text;
  switch (kind) {
    case OptionKind::NONE:
    case OptionKind::TEXT: return true;
    case OptionKind::INT:
      if (line.checked_numbers) return parse_int(text, &out->integer);
      out->integer = static_cast<int>(strtol(text, nullptr, 10));
      return true;
    case OptionKind::REAL:
      if (line.checked_numbers) {
        if (!parse_real(text, &out->real)) return false;
      } else {
        out->real = strtod(text, nullptr);
      }
      return !(option.flags & OPTION_POSITIVE) || out->real > 0;
    case OptionKind::POINT: {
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

const CommandOption* find(const CommandLine& line, const char* name, size_t length) {
  const CommandOption* found = nullptr;
  for (const CommandOption& option : line.options) {
    if (strlen(option.name) == length && strncmp(option.name, name, length) == 0) found = &option;
  }
  return found;
}

void report(const CommandLine& line, OptionProblem problem, const char* argument, const CommandOption* option) {
  if (line.report) line.report(problem, argument, option);
}

}  // namespace

int option_value_count(const CommandOption& option) {
  int count = 0;
  while (count < OPTION_VALUE_COUNT && option.kinds[count] != OptionKind::NONE) count++;
  return count;
}

bool command_line_read(const CommandLine& line, int count, const char* const* arguments) {
  bool options_ended = false;
  for (int i = 0; i < count; i++) {
    const char* argument = arguments[i];
    if (line.operand) {
      if (!options_ended && strcmp(argument, "--") == 0) {
        options_ended = true;
        continue;
      }
      if (options_ended || argument[0] != '-') {
        if (!line.operand(argument)) return false;
        continue;
      }
    }
    const char* equals = line.joined_values ? strchr(argument, '=') : nullptr;
    const CommandOption* option =
        find(line, argument, equals ? static_cast<size_t>(equals - argument) : strlen(argument));
    const int values = option ? option_value_count(*option) : 0;
    if (!option || (equals && values == 0)) {
      report(line, OptionProblem::UNKNOWN, argument, nullptr);
      return false;
    }
    OptionValue read[OPTION_VALUE_COUNT] = {};
    for (int v = 0; v < values; v++) {
      const char* text = v == 0 && equals ? equals + 1 : i + 1 < count ? arguments[++i] : nullptr;
      if (!text && (option->flags & OPTION_VALUE_OPTIONAL)) text = "";
      if (!text) {
        report(line, OptionProblem::MISSING_VALUE, argument, option);
        return false;
      }
      if (!read_value(line, *option, option->kinds[v], text, &read[v])) {
        report(line, OptionProblem::BAD_VALUE, argument, option);
        return false;
      }
    }
    option->action(read);
  }
  return true;
}
