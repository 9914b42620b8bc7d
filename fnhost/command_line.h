#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// fnhost's command line: the program's options, a command, the command's
// options and its arguments, read by one parser from the commands' tables of
// options, and the messages of usage errors and failures.
namespace fnhost {

// The exit status of a usage error.
inline constexpr int EXIT_USAGE = 2;

// "fnhost: MESSAGE (see 'fnhost --help')" on standard error; returns EXIT_USAGE.
int usage_error(const std::string& message);
// "fnhost: MESSAGE" on standard error; returns 1.
int failure(const std::string& message);

bool is_help(std::string_view argument);

// An argument as it may appear in a one-line message.
std::string shown(std::string_view argument);

// The form explain writes a working in.
enum class ExplainForm { text, json, svg };

// What the options given ask for, whichever command they belong to.
struct Settings {
  std::optional<std::string> module_dir;
  bool version = false;
  ExplainForm explain_form = ExplainForm::text;  // --json, --svg
  bool mark_errors = false;
  bool header = false;
  unsigned jobs = 0;  // 0: the default, fnhost::default_batch_jobs of the cores available
  char delimiter = ',';
  std::optional<std::string> columns;
  std::optional<std::string> missing_result;  // --missing: what batch writes for a missing result
  bool through_modules = false;
};

// Takes an option's value (empty for an option without one) into the settings;
// returns 0, or the exit status of a usage error already reported. `command`
// names the command for messages, empty for the program's own options.
using OptionAction = int (*)(std::string_view command, const std::string& value, Settings& settings);

// An option; one that takes a value takes it as the next argument or after '='
// (--jobs 2, --jobs=2).
struct OptionSpec {
  std::string_view name;
  bool takes_value;
  OptionAction apply;
};

// The options' actions (the bound of --jobs is the hosts' one thread limit).
int take_module_dir(std::string_view command, const std::string& value, Settings& settings);
int take_version(std::string_view command, const std::string& value, Settings& settings);
int take_json(std::string_view command, const std::string& value, Settings& settings);
int take_svg(std::string_view command, const std::string& value, Settings& settings);
int take_mark_errors(std::string_view command, const std::string& value, Settings& settings);
int take_header(std::string_view command, const std::string& value, Settings& settings);
int take_jobs(std::string_view command, const std::string& value, Settings& settings);
int take_delimiter(std::string_view command, const std::string& value, Settings& settings);
int take_columns(std::string_view command, const std::string& value, Settings& settings);
int take_missing(std::string_view command, const std::string& value, Settings& settings);
int take_through_modules(std::string_view command, const std::string& value, Settings& settings);

inline constexpr OptionSpec MODULE_DIR_OPTION{"--module-dir", true, take_module_dir};
inline constexpr OptionSpec VERSION_OPTION{"--version", false, take_version};
inline constexpr OptionSpec SHORT_VERSION_OPTION{"-V", false, take_version};
inline constexpr OptionSpec DELIMITER_OPTION{"--delimiter", true, take_delimiter};
inline constexpr OptionSpec SHORT_DELIMITER_OPTION{"-d", true, take_delimiter};
inline constexpr OptionSpec COLUMNS_OPTION{"--columns", true, take_columns};
inline constexpr OptionSpec SHORT_COLUMNS_OPTION{"-c", true, take_columns};
inline constexpr OptionSpec JSON_OPTION{"--json", false, take_json};
inline constexpr OptionSpec SVG_OPTION{"--svg", false, take_svg};
inline constexpr OptionSpec MARK_ERRORS_OPTION{"--mark-errors", false, take_mark_errors};
inline constexpr OptionSpec HEADER_OPTION{"--header", false, take_header};
inline constexpr OptionSpec JOBS_OPTION{"--jobs", true, take_jobs};
inline constexpr OptionSpec MISSING_OPTION{"--missing", true, take_missing};
inline constexpr OptionSpec THROUGH_MODULES_OPTION{"--through-modules", false, take_through_modules};

// A command as the program runs it: its settings and its arguments.
struct Invocation {
  Settings settings;
  std::vector<std::string> arguments;
};

// What one parse gathered: whether help was asked for, the options in the
// order given, and the arguments.
struct Parsed {
  bool help = false;
  std::vector<std::pair<const OptionSpec*, std::string>> options;
  std::vector<std::string> arguments;
};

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
                    std::string_view prefix, bool up_to_command, Parsed& parsed);

// The options taken, in the order given.
int apply_options(std::string_view command, const Parsed& parsed, Settings& settings);

// A function name as the modules spell theirs: a letter, then letters, digits or '_'.
int check_function_name(const std::string& command, const std::string& name);

}  // namespace fnhost
