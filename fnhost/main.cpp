// fnhost: loads the day-count modules as the host does and evaluates calls.

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "explain.h"
#include "frame/header_records.h"
#include "module_search.h"
#include "refhost/call.h"
#include "refhost/host.h"
#include "refhost/module.h"
#include "text_arguments.h"

namespace {

constexpr int EXIT_USAGE = 2;

constexpr const char* MAIN_HELP =
    "usage: fnhost [--module-dir DIR] COMMAND ...\n"
    "\n"
    "Loads the day-count function modules through the reference host and evaluates calls.\n"
    "\n"
    "commands:\n"
    "  call FUNCTION DATE1 DATE2 [BASIS]   evaluate one call, e.g. fnhost call YRDIF 2019-01-15 2020-07-20 ACT/360\n"
    "  explain [--json] FUNCTION DATE1 DATE2 [BASIS]\n"
    "                                      evaluate one call and show, step by step, how the result comes about\n"
    "  batch FUNCTION [FILE]               evaluate CSV rows date1,date2[,basis] from FILE or standard input\n"
    "  info MODULE                         print a module's header records\n"
    "\n"
    "options:\n"
    "  --module-dir DIR   where to look for modules (default: $FNHOST_MODULE_DIR, else the installed module\n"
    "                     directory next to an installed fnhost, else the build's module directory)\n"
    "  -h, --help         this text; 'fnhost COMMAND --help' for a command\n";

constexpr const char* CALL_HELP =
    "usage: fnhost call FUNCTION DATE1 DATE2 [BASIS]\n"
    "\n"
    "Evaluates FUNCTION (YRDIF or DATDIF) once through the module that provides it and prints the\n"
    "result as the shortest decimal that reads back to the same double, or 'missing', with the status.\n"
    "\n"
    "A date is an ISO date (yyyy-mm-dd), a day number (0 is 1960-01-01; fractions allowed), or '.'\n"
    "for the missing value. BASIS is the basis text, e.g. 30/360, ACT/ACT, ACT/360, ACT/365, AGE.\n"
    "YRDIF without BASIS uses the age basis; DATDIF needs one.\n";

constexpr const char* BATCH_HELP =
    "usage: fnhost batch [--mark-errors] FUNCTION [FILE]\n"
    "\n"
    "Reads CSV rows date1,date2[,basis] from FILE (or standard input, also for '-') and writes each\n"
    "row back with ,result,status appended; a missing result is written as '.'. Dates are as for\n"
    "'fnhost call'; a basis with commas or quotes is quoted (\"...\", with \"\" for a quote).\n"
    "\n"
    "A malformed row stops the run with an error naming its line. With --mark-errors such a row is\n"
    "written back with ,.,error, its error goes to standard error, and the run goes on; the exit\n"
    "status is then 1 if any row was marked.\n";

constexpr const char* EXPLAIN_HELP =
    "usage: fnhost explain [--json] FUNCTION DATE1 DATE2 [BASIS]\n"
    "\n"
    "Evaluates FUNCTION (YRDIF or DATDIF) once through the module that provides it, as 'fnhost call'\n"
    "does, and shows how the result comes about: how the basis text was read and which keyword rule\n"
    "decided it, the order of the dates and the sign, the calendar dates, the day count of the basis\n"
    "and the final arithmetic. The working is checked bit for bit against the module's result; if\n"
    "they ever differ, explain says so and exits with status 1.\n"
    "\n"
    "Dates and BASIS are as for 'fnhost call'. With --json the same steps are written as one JSON\n"
    "object.\n";

constexpr const char* INFO_HELP =
    "usage: fnhost info MODULE\n"
    "\n"
    "Loads and binds MODULE (a path to a .so file, or a module name such as pelomane looked up in\n"
    "the module directory) and prints its header records.\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "fnhost: %s (see 'fnhost --help')\n", message.c_str());
  return EXIT_USAGE;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "fnhost: %s\n", message.c_str());
  return 1;
}

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string text_of(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

std::string slot_text(const std::array<unsigned char, frame::VERSION_RECORD_SIZE>& record, int slot) {
  const char* text = nullptr;
  std::memcpy(&text, record.data() + 8 * slot, sizeof text);
  return text == nullptr ? std::string("(null)") : "\"" + std::string(text) + "\"";
}

int command_info(const std::vector<std::string>& arguments, const std::optional<std::string>& module_dir) {
  if (!arguments.empty() && is_help(arguments[0])) {
    std::fputs(INFO_HELP, stdout);
    return 0;
  }
  if (arguments.size() != 1) return usage_error("info takes one MODULE");
  refhost::Host host;
  refhost::Module module(fnhost::module_path(arguments[0], fnhost::module_directory(module_dir)));
  module.bind(host);
  const auto& image = module.image();
  const auto& record = module.module_record();
  const auto& function = module.function();
  const auto version = module.version_record();
  std::int64_t build_time = 0;
  std::memcpy(&build_time, version.data() + 24, sizeof build_time);
  const std::time_t moment = static_cast<std::time_t>(build_time);
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char built[64];
  std::strftime(built, sizeof built, "%Y-%m-%d %H:%M:%S UTC", &utc);

  std::printf("file           %s\n", module.path().c_str());
  std::printf("module         %s\n", text_of(record.module_name, sizeof record.module_name).c_str());
  std::printf("function       %s, %u to %u arguments\n", function.name.c_str(), function.min_arguments,
              function.max_arguments);
  std::printf("marker         %s\n", text_of(image.marker, sizeof image.marker).c_str());
  std::printf("version        %s\n", text_of(image.short_version, sizeof image.short_version).c_str());
  std::printf("release        %s\n", text_of(image.release, sizeof image.release).c_str());
  std::printf("release date   %s\n", text_of(image.release_date, sizeof image.release_date).c_str());
  std::printf("level          %s\n", text_of(image.level, sizeof image.level).c_str());
  std::printf("frame constant 0x%016" PRIx64 "\n", image.frame_constant);
  std::printf("module stamp   0x%016" PRIx64 "\n", record.module_stamp);
  std::printf("notice         %s\n", image.notice != nullptr ? image.notice : "(none)");
  std::printf("built          %s (%" PRId64 ")\n", built, build_time);
  std::printf("version control record:\n");
  for (int slot = 0; slot < 17; ++slot) {
    if (slot == 3) {
      std::printf("  slot %2d  %" PRId64 "\n", slot, build_time);
    } else {
      std::printf("  slot %2d  %s\n", slot, slot_text(version, slot).c_str());
    }
  }
  std::printf("  slots 17 to 25  null\n");
  return 0;
}

// A call given on the command line as FUNCTION DATE1 DATE2 [BASIS], read and
// checked against the function of the module that provides it.
struct CommandLineCall {
  std::uint64_t date1 = 0;
  std::uint64_t date2 = 0;
  std::unique_ptr<refhost::Module> module;
  std::size_t count = 0;  // the number of the function's arguments given
};

// Fills `call` from the arguments; returns 0, or the exit status of a usage error
// already reported.
int read_call(const std::vector<std::string>& arguments, const std::optional<std::string>& module_dir, refhost::Host& host,
              CommandLineCall& call) {
  std::string error;
  const auto date1 = fnhost::parse_date_argument(arguments[1], error);
  if (!date1) return usage_error("DATE1: " + error);
  const auto date2 = fnhost::parse_date_argument(arguments[2], error);
  if (!date2) return usage_error("DATE2: " + error);
  call.date1 = *date1;
  call.date2 = *date2;
  call.module = fnhost::open_module_for(arguments[0], fnhost::module_directory(module_dir), host);
  const auto& function = call.module->function();
  call.count = arguments.size() - 1;
  if (call.count < function.min_arguments || call.count > function.max_arguments) {
    return usage_error(
        function.name + " takes " + std::to_string(function.min_arguments) +
        (function.min_arguments == function.max_arguments ? "" : " or " + std::to_string(function.max_arguments)) +
        " arguments, not " + std::to_string(call.count));
  }
  return 0;
}

int command_call(const std::vector<std::string>& arguments, const std::optional<std::string>& module_dir) {
  if (!arguments.empty() && is_help(arguments[0])) {
    std::fputs(CALL_HELP, stdout);
    return 0;
  }
  if (arguments.size() < 3 || arguments.size() > 4) {
    return usage_error("call takes FUNCTION DATE1 DATE2 [BASIS]");
  }
  refhost::Host host;
  CommandLineCall call;
  if (const int status = read_call(arguments, module_dir, host, call); status != 0) return status;

  const frame::EntryPoint entry = call.module->entry_point();
  const double first = std::bit_cast<double>(call.date1);
  const double second = std::bit_cast<double>(call.date2);
  const refhost::CallResult result = call.count == 2 ? refhost::Call(first, second).invoke(entry)
                                                     : refhost::Call(first, second, arguments[3]).invoke(entry);
  if (result.missing()) {
    std::printf("missing (status %d)\n", result.status);
  } else {
    std::printf("%s (status %d)\n", fnhost::format_value(result).c_str(), result.status);
  }
  return 0;
}

int command_explain(const std::vector<std::string>& arguments, const std::optional<std::string>& module_dir) {
  if (!arguments.empty() && is_help(arguments[0])) {
    std::fputs(EXPLAIN_HELP, stdout);
    return 0;
  }
  bool json = false;
  std::vector<std::string> positional;
  for (const auto& argument : arguments) {
    if (argument == "--json") {
      json = true;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() < 3 || positional.size() > 4) {
    return usage_error("explain takes [--json] FUNCTION DATE1 DATE2 [BASIS]");
  }
  refhost::Host host;
  CommandLineCall call;
  if (const int status = read_call(positional, module_dir, host, call); status != 0) return status;
  const auto& module = call.module;
  const auto& function = module->function();
  if (!fnhost::can_explain(function.name)) return usage_error("explain knows YRDIF and DATDIF, not " + function.name);
  const std::size_t count = call.count;
  fnhost::ExplainRequest request;
  request.date1_text = positional[1];
  request.date2_text = positional[2];
  request.date1_bits = call.date1;
  request.date2_bits = call.date2;
  if (count == 3) request.basis = positional[3];

  fnhost::Explanation explanation;
  try {
    explanation = fnhost::explain_call(*module, host, request);
  } catch (const fnhost::ExplainError& inconsistency) {
    return failure(std::string("explain: the working contradicts the day-count core: ") + inconsistency.what());
  }
  const std::string text = json ? fnhost::explanation_json(explanation) : fnhost::explanation_text(explanation);
  std::fputs(text.c_str(), stdout);
  if (!explanation.agrees()) {
    return failure("explain: MISMATCH: the module gives " + fnhost::format_value(explanation.module_result) +
                   " (status " + std::to_string(explanation.module_result.status) + ") but the working gives " +
                   fnhost::format_value(explanation.worked) + " (status " + std::to_string(explanation.worked.status) +
                   "); the explanation is wrong");
  }
  return 0;
}

int command_batch(const std::vector<std::string>& arguments, const std::optional<std::string>& module_dir) {
  fnhost::BatchOptions options;
  std::vector<std::string> positional;
  for (const auto& argument : arguments) {
    if (is_help(argument)) {
      std::fputs(BATCH_HELP, stdout);
      return 0;
    }
    if (argument == "--mark-errors") {
      options.mark_errors = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage_error("batch: unknown option " + argument);
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty() || positional.size() > 2) return usage_error("batch takes FUNCTION [FILE]");

  std::FILE* input = stdin;
  if (positional.size() == 2 && positional[1] != "-") {
    input = std::fopen(positional[1].c_str(), "rb");
    if (input == nullptr) return failure("batch: cannot open '" + positional[1] + "': " + std::strerror(errno));
  }
  refhost::Host host;
  const auto module = fnhost::open_module_for(positional[0], fnhost::module_directory(module_dir), host);
  options.progress = isatty(STDERR_FILENO) != 0;
  const fnhost::BatchSummary summary = fnhost::run_batch(*module, input, stdout, stderr, options);
  if (input != stdin) std::fclose(input);
  if (std::fflush(stdout) != 0) return failure("batch: cannot write the output");
  if (summary.failed) return 1;
  if (summary.marked > 0) {
    std::fprintf(stderr, "fnhost: batch: %llu row(s) marked as errors\n",
                 static_cast<unsigned long long>(summary.marked));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::optional<std::string> module_dir;
  std::size_t next = 0;
  while (next < arguments.size() && arguments[next].rfind("-", 0) == 0) {
    const std::string& option = arguments[next];
    if (is_help(option)) {
      std::fputs(MAIN_HELP, stdout);
      return 0;
    }
    if (option == "--module-dir") {
      if (next + 1 >= arguments.size()) return usage_error("--module-dir needs a directory");
      module_dir = arguments[next + 1];
      if (module_dir->empty()) return usage_error("--module-dir needs a directory, not an empty text");
      next += 2;
    } else if (option.rfind("--module-dir=", 0) == 0) {
      module_dir = option.substr(std::strlen("--module-dir="));
      if (module_dir->empty()) return usage_error("--module-dir needs a directory, not an empty text");
      ++next;
    } else {
      return usage_error("unknown option " + option);
    }
  }
  if (next >= arguments.size()) return usage_error("no command given");
  const std::string command = arguments[next];
  const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1, arguments.end());
  try {
    if (command == "call") return command_call(rest, module_dir);
    if (command == "explain") return command_explain(rest, module_dir);
    if (command == "batch") return command_batch(rest, module_dir);
    if (command == "info") return command_info(rest, module_dir);
    return usage_error("unknown command '" + command + "'");
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}
