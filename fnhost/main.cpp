// fnhost: loads the day-count modules as the host does and evaluates calls.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "explain.h"
#include "info.h"
#include "module_search.h"
#include "refhost/call.h"
#include "refhost/column.h"
#include "refhost/limits.h"
#include "refhost/module.h"
#include "refhost/text_format.h"
#include "text_arguments.h"
#include "text_call.h"

namespace {

using namespace fnhost;

// The program's version, and the commit it and its modules were built from
// (the build stamps both with the same one).
constexpr const char* VERSION_TEXT =
    "fnhost " FNHOST_VERSION " (pelo), built with its modules from commit " FNHOST_COMMIT "\n";

// Printed by run when help is asked for before a command. The command forms here are repeated in
// the help texts below and as counts in COMMANDS, so a change to a command's arguments has to be
// made in each place.
constexpr const char* MAIN_HELP =
    "usage: fnhost [--module-dir DIR] COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Loads the day-count function modules through the reference host and evaluates calls.\n"
    "\n"
    "commands:\n"
    "  call FUNCTION DATE1 DATE2 [BASIS]   evaluate one call, e.g. fnhost call YRDIF 2019-01-15 2020-07-20 ACT/360\n"
    "  explain [--json | --svg] FUNCTION DATE1 DATE2 [BASIS]\n"
    "                                      evaluate one call and show, step by step, how the result comes about\n"
    "  batch [--mark-errors] [--header] [--jobs N] [--delimiter C] [--columns LIST] [--missing TEXT]\n"
    "        FUNCTION [FILE]\n"
    "                                      evaluate CSV rows date1,date2[,basis] from FILE or standard input\n"
    "  info MODULE                         print a module's header records\n"
    "\n"
    "A date is yyyy-mm-dd (yyyyy-mm-dd from the year 10000), a day number (0 is 1960-01-01), or '.'\n"
    "or NA for the missing value.\n"
    "\n"
    "options (before the command, or before the command's arguments):\n"
    "  --module-dir DIR   where to look for modules (default: $FNHOST_MODULE_DIR, else the module directory\n"
    "                     found from this program's own location, <prefix>/bin/../lib/pelo)\n"
    "  -h, --help         this text; 'fnhost COMMAND --help' for a command\n"
    "  -V, --version      the version, and the commit fnhost and its modules were built from\n"
    "  --                 the end of the options: what follows is an argument even if it starts with '-'\n";

// The example moment works out so: 60 years of 365 days are 21900, the 15 leap days from 1960 to
// 2016 make 21915 for 2020-01-01, 59 more days reach 2020-02-29, and 18 of 24 hours add .75.
constexpr const char* CALL_HELP =
    "usage: fnhost call [--module-dir DIR] [--] FUNCTION DATE1 DATE2 [BASIS]\n"
    "\n"
    "Evaluates FUNCTION (YRDIF or DATDIF) once through the module that provides it and prints the\n"
    "result, or 'missing', with the status. A whole-valued result below 2^53 in magnitude (every\n"
    "whole result of the functions) is printed as an integer, any other as the shortest decimal that\n"
    "reads back to the same double.\n"
    "\n"
    "A date is read in one of these forms (spaces and tabs around it are ignored):\n"
    "  yyyy-mm-dd    an ISO date with a four-digit year\n"
    "  yyyyy-mm-dd   an ISO date with a five-digit year, from 10000-01-01\n"
    "  DATE hh:mm[:ss[.fraction]]\n"
    "                a moment: a date and a time of day after a space or a 'T', with a zone after\n"
    "                it allowed (Z, +01:00), whose wall clock is read; it becomes the greatest day\n"
    "                number not after it (2020-02-29 18:00 is 21974.75)\n"
    "  NUMBER        a day number: 0 is 1960-01-01; fractions and exponents allowed (-0.5, 2.1e4)\n"
    "  . or NA       the missing value\n"
    "The functions use the dates from 1582-01-01 to 20000-12-26 and give the missing value outside\n"
    "(a day number that reads as a date written yyyymmdd, such as 20190115, lies far outside: a\n"
    "message then names the date it would be).\n"
    "BASIS is the basis text, e.g. 30/360, ACT/ACT, ACT/360, ACT/365, AGE, passed to the function as\n"
    "written. YRDIF without BASIS uses the age basis; DATDIF needs one.\n"
    "\n"
    "Options go before FUNCTION; write -- before the arguments if one of them starts with '--'.\n";

// The limits in this text (256 threads, 11 by default, 65536 bytes a row, 16 characters for
// --missing) are written out by hand, not built from constants, so they have to be changed along
// with the code that applies them.
constexpr const char* BATCH_HELP =
    "usage: fnhost batch [--mark-errors] [--header] [--jobs N] [--delimiter C] [--columns LIST]\n"
    "                    [--missing TEXT] [--module-dir DIR] [--] FUNCTION [FILE]\n"
    "\n"
    "Reads CSV rows date1,date2[,basis] from FILE (or standard input, also for '-') and writes each\n"
    "row back with ,result,status appended: output line N is input line N. Files written by pandas\n"
    "(to_csv(index=False)) and R (write.csv(row.names = FALSE)) are read as they are.\n"
    "\n"
    "  --mark-errors  write a malformed row back with ,.,error, report it on standard error and go\n"
    "                 on (the exit status is then 1); without it a malformed row stops the run\n"
    "  --header       the first row that is not blank is a header: written back with ,result,status\n"
    "                 appended (blank lines before it are written back as they are)\n"
    "  --jobs N       evaluate on N threads, 1 to 256 (default: one per core available, at most 11,\n"
    "                 which keeps batch under 16 MiB); the output is the same for any N\n"
    "  -d, --delimiter C\n"
    "                 fields are separated by C (one character, or 'tab') instead of commas; the\n"
    "                 result and status are appended with it too\n"
    "  -c, --columns LIST\n"
    "                 the call's arguments are these columns, in order, of rows that may hold more:\n"
    "                 positions from 1 or, with --header, names of the header row, separated by\n"
    "                 commas (--columns 2,3,4 or --columns start,end,basis)\n"
    "  --missing TEXT write a missing result as TEXT instead of '.': --missing '' (an empty field) or\n"
    "                 --missing NA, which pandas and R read as a missing number, so that the result\n"
    "                 column is read as numbers (TEXT: at most 16 printable characters, no blank, quote\n"
    "                 or delimiter)\n"
    "  --through-modules\n"
    "                 evaluate each row through the module's entry point, as 'fnhost call' does,\n"
    "                 rather than through the column evaluation, which gives the same bits faster\n"
    "                 and is used only for the modules built with fnhost (for checking and for\n"
    "                 benchmarks)\n"
    "\n"
    "How a row is read (as RFC 4180 writes CSV):\n"
    "  - A line ends with LF or CRLF, and its end is written back as it came; a last line without\n"
    "    one gets the end of the line before it. A CR alone ends no line: a row holding one outside\n"
    "    quotes is malformed, and the message says so.\n"
    "  - A row is at most 65536 bytes long; a longer row is malformed (marked as ,.,error alone,\n"
    "    its text not repeated).\n"
    "  - A UTF-8 byte-order mark at the start of the input is dropped.\n"
    "  - A blank line (empty, or only spaces and tabs) is written back as it is.\n"
    "  - Fields are separated by commas. A field may be quoted (\"...\", with \"\" for a quote), and\n"
    "    must be to hold a comma, a quote or a line break; blanks between the quotes and the commas\n"
    "    are dropped. A quoted field holding line breaks makes its row several lines: the row is\n"
    "    written back with them, ,result,status on its last line, and a message names the lines\n"
    "    it spans ('lines 4 to 6'); an overlong row of several lines leaves all but its last empty.\n"
    "  - A date is read as by 'fnhost call': yyyy-mm-dd, yyyyy-mm-dd, either with a time of day\n"
    "    (2019-01-15 13:45:30.5, the T form), a day number, or '.'; an empty field and NA are the\n"
    "    missing value too (as pandas and R write one). Spaces and tabs around it are ignored.\n"
    "  - The basis is passed to the function as written, blanks included (the function ignores\n"
    "    blanks around its keywords, but counts them in the 256 bytes it looks at). An empty basis\n"
    "    (a row ending in a comma) names no basis: both functions give the missing value. A row of\n"
    "    two fields is YRDIF on the age basis.\n"
    "  - A missing result is written as '.' (or as --missing says); other results as 'fnhost call'\n"
    "    prints them, as the shortest decimal that reads back to the same double.\n"
    "  - With --mark-errors the run ends by counting the rows marked and the lines they span.\n"
    "  - Date fields that read as day numbers far outside the usable range but look like dates written\n"
    "    yyyymmdd (20190115) are counted in one message at the end, which names the first.\n";

constexpr const char* EXPLAIN_HELP =
    "usage: fnhost explain [--json | --svg] [--module-dir DIR] [--] FUNCTION DATE1 DATE2 [BASIS]\n"
    "\n"
    "Evaluates FUNCTION (YRDIF or DATDIF) once through the module that provides it, as 'fnhost call'\n"
    "does, and shows how the result comes about: how the basis text was read and which keyword rule\n"
    "decided it, the order of the dates and the sign, the calendar dates, the day count of the basis\n"
    "and the final arithmetic. The working is checked bit for bit against the module's result; if\n"
    "they ever differ, explain says so and exits with status 1.\n"
    "\n"
    "Dates (yyyy-mm-dd, yyyyy-mm-dd, a day number, or '.' or NA) and BASIS are as for 'fnhost call'.\n"
    "With --json the same steps are written as one JSON object; with --svg the working is drawn as\n"
    "an SVG picture: the span on a timeline of its years, leap years marked, the days counted, the\n"
    "end points moved and the result, or the step that failed.\n";

constexpr const char* INFO_HELP =
    "usage: fnhost info [--module-dir DIR] [--] MODULE\n"
    "\n"
    "Loads and binds MODULE (a path to a .so file, or a module name such as pelomane looked up in\n"
    "the module directory) and prints its header records. As in every command, the file is loaded\n"
    "only when its dynamic symbols, read from the file, export mcn_main and tkvercn1; any other\n"
    "file is refused without running its code.\n";

// Set once a command has reported lost output itself, so that it is not reported twice.
bool output_failure_reported = false;

using Handler = int (*)(const Invocation& invocation);

// A row of the table of commands: its name, the options it takes (-h and
// --help besides), how many arguments it takes and what it calls them in a
// usage error, its help text and its handler, which is called only with a
// count of arguments in range and every option taken.
struct Command {
  // Compared exactly with the word on the command line, and put before the command's own parsing
  // errors, as in "call: ".
  std::string_view name;
  // A view of one of the option arrays below, not a copy; those arrays have static storage, so the
  // view stays valid for the whole run.
  std::span<const OptionSpec> options;
  // Both bounds are inclusive. Handlers index their arguments on the strength of the minimum,
  // without checking again.
  std::size_t min_arguments;
  std::size_t max_arguments;
  std::string_view takes;  // what a usage error says it takes: "call takes " + takes
  const char* help;
  Handler run;
};

// ---------------------------------------------------------------------------
// call and explain

// A call given on the command line as FUNCTION DATE1 DATE2 [BASIS], read as a
// call of the function of the module that provides it.
struct CommandLineCall {
  // Kept beside the call so that the module stays bound while its entry point and function
  // description are in use.
  std::shared_ptr<const refhost::BoundFile> module;
  // Holds the dates as bit patterns, not as doubles, and has_basis tells a basis left out from an
  // empty one.
  fnhost::TextCall call;
};

// Fills `call` from the arguments; returns 0, or the exit status of a usage error
// already reported.
int read_call(const std::string& command, const Invocation& invocation, CommandLineCall& call) {
  const std::vector<std::string>& arguments = invocation.arguments;
  // The name is checked before any module is looked for, so a wrong one is reported without
  // loading anything. arguments[0] exists because run has already checked the count.
  if (const int status = check_function_name(command, arguments[0]); status != 0) return status;
  call.module = fnhost::open_module_for(arguments[0], fnhost::module_directory(invocation.settings.module_dir));
  // Holds the two dates and, when given, the basis; the function name is left out. The views point
  // into invocation.arguments, which run keeps alive until the handler returns.
  const std::vector<std::string_view> texts(arguments.begin() + 1, arguments.end());
  std::string error;
  if (!fnhost::read_text_call(texts, call.module->function(), fnhost::MissingForms::dot, fnhost::COMMAND_LINE_DATES,
                              call.call, error)) {
    return usage_error(error);
  }
  // A date written yyyymmdd reads as a day number far past the usable range:
  // the call is made as asked, and says what was likely meant.
  for (std::size_t i = 1; i <= 2; ++i) {
    // Indexes 1 and 2 are the dates, 0 being the function name. For 20190115 the message suggests
    // 2019-01-15. It is advice alone: the function still returns 0 and the call goes ahead.
    if (const auto date = fnhost::yyyymmdd_date(arguments[i])) {
      std::fprintf(stderr,
                   "fnhost: %s: %s is read as a day number (0 is 1960-01-01), far outside the usable range, so the "
                   "result is missing; for the date %s write %s\n",
                   i == 1 ? fnhost::COMMAND_LINE_DATES.first : fnhost::COMMAND_LINE_DATES.second,
                   shown(arguments[i]).c_str(), date->c_str(), date->c_str());
    }
  }
  return 0;
}

// Evaluates one call through the module's entry point. A missing result is an ordinary answer here
// and leaves the status at 0.
int command_call(const Invocation& invocation) {
  CommandLineCall read;
  if (const int status = read_call("call", invocation, read); status != 0) return status;
  const fnhost::TextCall& call = read.call;
  // bit_cast keeps the pattern as it is, where a numeric conversion would change the value: the
  // bits 0x3FF0000000000000 are the double 1.0, but converted as an integer they would give about
  // 4.6e18. Without a basis the call gets nullopt, which is not the same as an empty text.
  const refhost::CallResult result =
      refhost::call(read.module->function().entry, std::bit_cast<double>(call.date1), std::bit_cast<double>(call.date2),
                    call.has_basis ? std::optional<std::string_view>(call.basis) : std::nullopt);
  std::printf("%s\n", refhost::result_text(result).c_str());
  return 0;
}

// Reads its arguments exactly as command_call does, so both commands see the same date bits and
// basis for the same command line.
int command_explain(const Invocation& invocation) {
  CommandLineCall read;
  if (const int status = read_call("explain", invocation, read); status != 0) return status;
  const std::vector<std::string>& arguments = invocation.arguments;
  const auto& function = read.module->function();
  // Asked of the name the bound module gives its function, not of the text typed, which is why it
  // comes after read_call.
  if (!refhost::can_explain(function.name)) return usage_error("explain knows YRDIF and DATDIF, not " + function.name);
  refhost::ExplainRequest request;
  // The dates go along twice, as typed and as bits, so that the working has both the user's own
  // text and the exact values evaluated.
  request.date1_text = arguments[1];
  request.date2_text = arguments[2];
  request.date1_bits = read.call.date1;
  request.date2_bits = read.call.date2;
  // Left unset when no basis was given, so that the working can tell that case from an empty
  // basis.
  if (read.call.has_basis) request.basis = read.call.basis;
  return fnhost::write_explanation(*read.module, request, invocation.settings.explain_form);
}

// ---------------------------------------------------------------------------
// batch

// The cores this process may run on.
unsigned cores_available() {
  // The affinity mask comes first because it may allow fewer cores than the machine has, for
  // example under taskset. The call can fail, as when the kernel's mask is larger than cpu_set_t;
  // the hardware count then serves, and as that may be 0 for unknown, the result is at least 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

// Settles the options and opens the input before it looks for the module, so a mistake in either
// is reported without loading one. Only the choice of columns waits, since it needs the module's
// function. What run_batch reports back then decides the messages and the exit status.
int command_batch(const Invocation& invocation) {
  const std::vector<std::string>& arguments = invocation.arguments;
  fnhost::BatchOptions options;
  options.mark_errors = invocation.settings.mark_errors;
  options.header = invocation.settings.header;
  options.delimiter = invocation.settings.delimiter;
  if (const auto& missing = invocation.settings.missing_result) {
    // Such a text would split into more fields: with commas, --missing a,b would append three
    // fields to a row instead of two. The check stands here because both settings are final only
    // once the options have been applied, whatever their order.
    if (missing->find(options.delimiter) != std::string::npos) {
      return usage_error("batch: --missing " + shown(*missing) + " holds the delimiter " +
                         shown(std::string(1, options.delimiter)));
    }
    options.missing_result = *missing;
  }
  options.through_modules = invocation.settings.through_modules;
  // 0 stands for no --jobs given; the default is then worked out from the cores this process may
  // use.
  options.jobs =
      invocation.settings.jobs != 0 ? invocation.settings.jobs : fnhost::default_batch_jobs(cores_available());
  // Caught before the name check so that the message can explain the order of the arguments
  // instead of calling '-' an unknown function.
  if (arguments[0] == "-") {
    return usage_error("batch: '-' stands for standard input as FILE; FUNCTION comes first (batch FUNCTION -)");
  }
  if (const int status = check_function_name("batch", arguments[0]); status != 0) return status;

  // A file named is closed however the command ends; standard input is not.
  struct Closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  // opened owns the named file while input merely points at the stream to read, so the early
  // returns below close a file but leave standard input alone. Without FILE, or with '-', opened
  // stays null and its deleter is not run.
  std::unique_ptr<std::FILE, Closer> opened;
  std::FILE* input = stdin;
  if (arguments.size() == 2 && arguments[1] != "-") {
    const std::string& path = arguments[1];
    if (path.empty()) return usage_error("batch: FILE is an empty text");
    opened.reset(std::fopen(path.c_str(), "rb"));
    if (!opened) return failure("batch: cannot open " + refhost::quoted_path(path) + ": " + refhost::file_fault(errno));
    input = opened.get();
    // On Linux, fopen with "rb" succeeds on a directory and the fault appears only at the first
    // read, so it is looked for here. fstat asks about the file already open, not about whatever
    // the path names by now. If fstat itself fails, the run goes on and reading shows any fault.
    struct stat status {};
    if (::fstat(fileno(input), &status) == 0 && S_ISDIR(status.st_mode)) {
      return failure("batch: " + refhost::quoted_path(path) + " is a directory, not a file");
    }
  }
  const std::shared_ptr<const refhost::BoundFile> module =
      fnhost::open_module_for(arguments[0], fnhost::module_directory(invocation.settings.module_dir));
  // Parsed after the module is bound because the choice is checked against its function, and with
  // options.header because names can be used only when there is a header row.
  if (invocation.settings.columns) {
    std::string error;
    options.columns =
        fnhost::ColumnChoice::parse(*invocation.settings.columns, module->function(), options.header, error);
    if (!options.columns) return usage_error("batch: " + error);
  }
  // Progress is asked for only when standard error is a terminal, so that it does not end up in a
  // log file.
  options.progress = isatty(STDERR_FILENO) != 0;
  // The column evaluation for the modules built with fnhost, from its commit;
  // the rows of any other module file go through its entry point.
  if (!refhost::built_from_commit(*module, FNHOST_COMMIT)) options.through_modules = true;
  // module stays in scope for the whole run, as the function passed here belongs to it.
  const fnhost::BatchSummary summary = fnhost::run_batch(module->function(), input, stdout, stderr, options);
  opened.reset();
  // Set before the returns below, since main reads it after the command has ended.
  output_failure_reported = summary.failed;
  // Written before the exit status is decided, so the hint also appears when the run failed or
  // marked rows; by itself it does not change the status.
  if (summary.yyyymmdd_fields > 0) {
    // The summary keeps only the text of the first such field, so it is read again here to get the
    // date to suggest. The general form yyyy-mm-dd stands in if that gives none.
    const auto date = fnhost::yyyymmdd_date(summary.yyyymmdd_text);
    std::fprintf(stderr,
                 "fnhost: batch: %llu date field(s) that look like dates written yyyymmdd, the first %s on line %llu, "
                 "are read as day numbers far outside the usable range, so their results are missing; write such a "
                 "date %s\n",
                 static_cast<unsigned long long>(summary.yyyymmdd_fields), shown(summary.yyyymmdd_text).c_str(),
                 static_cast<unsigned long long>(summary.yyyymmdd_line), date ? date->c_str() : "yyyy-mm-dd");
  }
  if (summary.failed) return 1;
  if (summary.marked > 0) {
    // In lines too: a row may span many (a quote left open swallows the lines after it).
    std::fprintf(stderr, "fnhost: batch: %llu row(s) marked as errors (%llu line(s) not evaluated)\n",
                 static_cast<unsigned long long>(summary.marked),
                 static_cast<unsigned long long>(summary.marked_lines));
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The table of commands, and the program over it.

// The program's own options, before the command; every command takes them too.
constexpr OptionSpec PROGRAM_OPTIONS[] = {MODULE_DIR_OPTION, VERSION_OPTION, SHORT_VERSION_OPTION};
constexpr OptionSpec CALL_OPTIONS[] = {MODULE_DIR_OPTION};
constexpr OptionSpec EXPLAIN_OPTIONS[] = {JSON_OPTION, SVG_OPTION, MODULE_DIR_OPTION};
// A short spelling is an entry of its own beside the long one, so an option with both needs two
// entries here.
constexpr OptionSpec BATCH_OPTIONS[] = {
    MARK_ERRORS_OPTION, HEADER_OPTION,        JOBS_OPTION,    DELIMITER_OPTION,  SHORT_DELIMITER_OPTION,
    COLUMNS_OPTION,     SHORT_COLUMNS_OPTION, MISSING_OPTION, MODULE_DIR_OPTION, THROUGH_MODULES_OPTION};
constexpr OptionSpec INFO_OPTIONS[] = {MODULE_DIR_OPTION};

// Adding a command takes a row here and an option array above; run finds it by name. The counts
// leave room for the optional last argument: call takes 3, or 4 with a basis, and batch takes 1,
// or 2 with a file.
constexpr Command COMMANDS[] = {
    {"call", CALL_OPTIONS, 3, 4, "FUNCTION DATE1 DATE2 [BASIS]", CALL_HELP, command_call},
    {"explain", EXPLAIN_OPTIONS, 3, 4, "[--json | --svg] FUNCTION DATE1 DATE2 [BASIS]", EXPLAIN_HELP, command_explain},
    {"batch", BATCH_OPTIONS, 1, 2, "FUNCTION [FILE]", BATCH_HELP, command_batch},
    {"info", INFO_OPTIONS, 1, 1, "one MODULE", INFO_HELP, command_info},
};

// Reads the command line and runs its command. The program's options, then the
// command's, are taken once they have parsed and help was not asked for, each
// in the order given: a command's --module-dir wins over the program's.
int run(const std::vector<std::string>& arguments) {
  Invocation invocation;
  // Shared by both parses: the first leaves it at the command's name, and the second starts just
  // after that.
  std::size_t next = 0;
  Parsed program;
  if (const int status = parse_arguments(arguments, next, PROGRAM_OPTIONS, "", true, program); status != 0) {
    return status;
  }
  // Answered before the options are applied, so that help is still given when an option beside it
  // has a value that apply_options would refuse.
  if (program.help) {
    std::fputs(MAIN_HELP, stdout);
    return 0;
  }
  // Applied to the same settings that the command's options are applied to later; this order is
  // what lets the later ones win.
  if (const int status = apply_options("", program, invocation.settings); status != 0) return status;
  if (invocation.settings.version) {
    // next has not moved past the program's options yet, so anything left over is a command or an
    // argument and is refused, not ignored.
    if (next < arguments.size())
      return usage_error("--version takes no command or argument, not " + shown(arguments[next]));
    std::fputs(VERSION_TEXT, stdout);
    return 0;
  }
  if (next >= arguments.size()) return usage_error("no command given");

  const std::string& name = arguments[next];
  const auto command =
      std::find_if(std::begin(COMMANDS), std::end(COMMANDS), [&](const Command& each) { return each.name == name; });
  if (command == std::end(COMMANDS)) return usage_error("unknown command " + shown(name));
  Parsed parsed;
  // Steps over the command's name; otherwise the second parse would take it as the first argument.
  ++next;
  if (const int status =
          parse_arguments(arguments, next, command->options, std::string(command->name) + ": ", false, parsed);
      status != 0) {
    return status;
  }
  // Comes before the count of arguments is checked, so that "fnhost call --help" works with no
  // arguments at all.
  if (parsed.help) {
    std::fputs(command->help, stdout);
    return 0;
  }
  if (const int status = apply_options(command->name, parsed, invocation.settings); status != 0) return status;
  // The handlers rely on this check: command_call, for one, reads arguments[0] to arguments[2]
  // directly.
  if (parsed.arguments.size() < command->min_arguments || parsed.arguments.size() > command->max_arguments) {
    return usage_error(std::string(command->name) + " takes " + std::string(command->takes));
  }
  // Moved, since parsed is not used again. invocation lives in this frame until the handler
  // returns, so references and views into its arguments hold throughout the command.
  invocation.arguments = std::move(parsed.arguments);
  return command->run(invocation);
}

// Standard input, output and error closed when the program starts are held
// open on /dev/null for reading: a file opened later cannot take their place,
// and a write to a closed standard output fails, as it should, instead of
// landing in that file.
void hold_standard_streams() {
  // Goes upwards because open gives the lowest free descriptor: with 0 already held, a closed 1 is
  // filled by open itself, and dup2 is needed only when another number comes back. If /dev/null
  // cannot be opened, the descriptor stays closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", O_RDONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

}  // namespace

// Wraps run with what has to happen whatever the command does: the standard descriptors are filled
// first, exceptions become a failure status, and the output is flushed and checked last.
int main(int argc, char** argv) {
  // Has to come before anything that may open a file, as a module or an input opened earlier could
  // already have taken descriptor 0, 1 or 2.
  hold_standard_streams();
  // Output not meant for a terminal is kept until the end (batch writes its
  // blocks itself), so that a failed write shows in the final flush, with its cause.
  static char output_buffer[1 << 16];
  // setvbuf must be called before the first output to the stream. The buffer is static because
  // stdio still uses it at exit, after main's own variables are gone. Output beyond its 65536
  // bytes is written earlier than the final flush.
  if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  int status = 0;
  try {
    // Skips the program's name. With nothing after it the vector is empty, and run reports that no
    // command was given.
    status = run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    // Caught here so that the flush and its check below still take place after an exception.
    status = failure(error.what());
  } catch (...) {
    status = failure("an unknown error");
  }
  // Output that did not reach its file is a failure, whatever the command did.
  const bool failed_before = std::ferror(stdout) != 0;
  // Cleared so that a cause read below comes from the flush. An earlier failed write leaves only
  // the stream's error mark, and errno may have changed since; if the flush then succeeds, the
  // message names no cause.
  errno = 0;
  const bool flush_failed = std::fflush(stdout) != 0;
  if (failed_before || flush_failed) {
    if (!output_failure_reported) {
      // Copied at once, because later library calls, the fprintf included, may change errno.
      const int cause = errno;
      std::fprintf(stderr, "fnhost: cannot write the output%s%s\n", cause != 0 ? ": " : "",
                   cause != 0 ? std::strerror(cause) : "");
    }
    // Takes the place of the command's own status, even of a 0, so a script does not take cut-off
    // output for a complete result.
    return 1;
  }
  return status;
}
