#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "batch.h"
#include "refhost/limits.h"
#include "refhost/text_format.h"

namespace fnhost {

int usage_error(const std::string& message) {
  std::fprintf(stderr, "fnhost: %s (see 'fnhost --help')\n", message.c_str());
  return EXIT_USAGE;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "fnhost: %s\n", message.c_str());
  return 1;
}

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// An argument as it may appear in a one-line message.
std::string shown(std::string_view argument) { return refhost::shown_bytes(argument, '\'', 60); }

// The bound every host of the modules sets on its threads.
constexpr unsigned MAX_JOBS = refhost::MAX_THREADS;

int take_module_dir(std::string_view /*command*/, const std::string& value, Settings& settings) {
  if (value.empty()) return usage_error("--module-dir needs a directory, not an empty text");
  settings.module_dir = value;
  return 0;
}

int take_version(std::string_view /*command*/, const std::string& /*value*/, Settings& settings) {
  settings.version = true;
  return 0;
}

// explain writes one form: --json and --svg exclude each other.
int take_explain_form(std::string_view command, ExplainForm form, Settings& settings) {
  if (settings.explain_form != ExplainForm::text && settings.explain_form != form) {
    return usage_error(std::string(command) + " takes --json or --svg, not both");
  }
  settings.explain_form = form;
  return 0;
}

int take_json(std::string_view command, const std::string& /*value*/, Settings& settings) {
  return take_explain_form(command, ExplainForm::json, settings);
}

int take_svg(std::string_view command, const std::string& /*value*/, Settings& settings) {
  return take_explain_form(command, ExplainForm::svg, settings);
}

int take_mark_errors(std::string_view /*command*/, const std::string& /*value*/, Settings& settings) {
  settings.mark_errors = true;
  return 0;
}

int take_header(std::string_view /*command*/, const std::string& /*value*/, Settings& settings) {
  settings.header = true;
  return 0;
}

int take_jobs(std::string_view command, const std::string& value, Settings& settings) {
  unsigned jobs = 0;
  const auto [stop, code] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (code != std::errc{} || stop != value.data() + value.size() || jobs < 1 || jobs > MAX_JOBS) {
    return usage_error(std::string(command) + ": --jobs takes a whole number from 1 to " + std::to_string(MAX_JOBS) +
                       ", not " + shown(value));
  }
  settings.jobs = jobs;
  return 0;
}

// One byte, or "tab" (also written \t) for a tab; a quote or a line break cannot separate fields.
int take_delimiter(std::string_view command, const std::string& value, Settings& settings) {
  const std::string lower = value == "TAB" ? "tab" : value;
  const char delimiter = lower == "tab" || lower == "\\t" ? '\t' : value.size() == 1 ? value[0] : '\0';
  if (delimiter == '\0' || delimiter == '"' || delimiter == '\n' || delimiter == '\r') {
    return usage_error(std::string(command) + ": --delimiter takes one character other than a quote or a line " +
                       "break, or 'tab', not " + shown(value));
  }
  settings.delimiter = delimiter;
  return 0;
}

int take_columns(std::string_view command, const std::string& value, Settings& settings) {
  if (value.empty())
    return usage_error(std::string(command) + ": --columns needs a list of columns, not an empty text");
  settings.columns = value;
  return 0;
}

// A short text of printable ASCII without a quote, or nothing: what CSV
// readers take as a field as it stands (pandas and R read "" and NA as a
// missing number).
int take_missing(std::string_view command, const std::string& value, Settings& settings) {
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F && c != '"'; });
  if (!plain || value.size() > BATCH_MISSING_RESULT_MAX) {
    return usage_error(std::string(command) + ": --missing takes a text of at most " +
                       std::to_string(BATCH_MISSING_RESULT_MAX) +
                       " printable characters without blanks or quotes, or an empty one, not " + shown(value));
  }
  settings.missing_result = value;
  return 0;
}

int take_through_modules(std::string_view /*command*/, const std::string& /*value*/, Settings& settings) {
  settings.through_modules = true;
  return 0;
}

// The one grammar of the program and of every command: options first, then the
// arguments. "--" ends the options; '-' alone is an argument. An unknown option
// is a usage error, and so is an option after the first argument (something
// starting with "--", or one of the known options): it is refused rather than
// taken as a date or a basis. Negative day numbers such as -138061 stand after
// FUNCTION and so are read as arguments. With `up_to_command` the parse ends at
// the first argument, the command, and `next` tells where it stands; the rest
// is the command's. `prefix` opens every message ("call: ", or nothing for the
// program's own options). Returns 0, or the exit status of a usage error
// already reported.
int parse_arguments(const std::vector<std::string>& arguments, std::size_t& next, std::span<const OptionSpec> known,
                    std::string_view prefix, bool up_to_command, Parsed& parsed) {
  auto find = [&](std::string_view name) -> const OptionSpec* {
    for (const OptionSpec& option : known) {
      if (option.name == name) return &option;
    }
    return nullptr;
  };
  const std::string in(prefix);
  bool options_ended = false;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    const bool looks_like_option = argument.size() > 1 && argument[0] == '-';
    if (options_ended || !looks_like_option ||
        (!parsed.arguments.empty() && !argument.starts_with("--") && !is_help(argument) && find(argument) == nullptr)) {
      if (up_to_command) return 0;
      parsed.arguments.push_back(argument);
      continue;
    }
    if (!parsed.arguments.empty()) {
      return usage_error(in + "the option " + shown(argument) + " comes after the argument " +
                         shown(parsed.arguments.front()) + "; options go first (and -- before an argument " +
                         "that starts with '-')");
    }
    if (is_help(argument)) {
      parsed.help = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* option = find(name);
    if (option == nullptr) return usage_error(in + "unknown option " + shown(name));
    std::string value;
    if (equals != std::string::npos) {
      if (!option->takes_value) return usage_error(in + "the option " + name + " takes no value");
      value = argument.substr(equals + 1);
    } else if (option->takes_value) {
      if (next + 1 >= arguments.size()) return usage_error(in + name + " needs a value");
      value = arguments[++next];
    }
    parsed.options.emplace_back(option, std::move(value));
  }
  return 0;
}

// The options taken, in the order given.
int apply_options(std::string_view command, const Parsed& parsed, Settings& settings) {
  for (const auto& [option, value] : parsed.options) {
    if (const int status = option->apply(command, value, settings); status != 0) return status;
  }
  return 0;
}

// A function name as the modules spell theirs: a letter, then letters, digits or '_'.
int check_function_name(const std::string& command, const std::string& name) {
  const bool good = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
  if (good) return 0;
  return usage_error(command + ": " + shown(name) + " is not a function name (FUNCTION comes first: YRDIF or DATDIF)");
}

}  // namespace fnhost
