// The fnhost program as a user runs it: output, errors and exit status.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "refhost/limits.h"

namespace {

// Everything here is gathered after the program has ended: the two texts are read back from files
// the shell redirected into, so they are complete but say nothing about the order in which output
// and errors were written relative to each other.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Wraps the text in single quotes, inside which the shell expands nothing. A single quote cannot
// stand inside such quotes, so it closes them, adds an escaped quote and opens them again: it's
// becomes 'it'\''s'. An empty text becomes '' and so still reaches the program as an argument,
// which the cases with an empty date, an empty --missing and an empty --module-dir depend on.
std::string quote(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened gives an empty text, just as an empty file does, with no error
// raised. A test that needs to tell the two apart has to check for the file itself.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Where the program's standard output goes.
enum class Output { file, full_device, closed };

// Runs fnhost through the shell with `input` on standard input; the status is
// -1 when it did not exit normally (killed by a signal). With `account`, root
// runs it as that account (the shell opens the redirections first, as root).
ProgramRun fnhost(const std::vector<std::string>& arguments, const std::string& input = "",
                  Output output = Output::file, const char* account = nullptr) {
  // The process id keeps test processes that run at the same time apart. Within one process every
  // call uses the same three names, so two calls must not overlap.
  const std::string base = ::testing::TempDir() + "fnhost-" + std::to_string(::getpid());
  std::ofstream(base + ".in", std::ios::binary) << input;
  // Created empty before the run because the shell opens this file only for Output::file. With the
  // other two targets slurp then reads an empty text as the program's output.
  std::ofstream(base + ".out", std::ios::binary | std::ios::trunc);
  // The -- ends runuser's own options, so that the program's path and the options after it are
  // handed on as they stand. Without an account nothing is put in front and the program runs as
  // the user of the test.
  std::string command = account == nullptr ? "" : "runuser -u " + quote(account) + " -- ";
  command += quote(FNHOST_PATH);
  for (const auto& argument : arguments) command += " " + quote(argument);
  command += " <" + quote(base + ".in") + " 2>" + quote(base + ".err");
  switch (output) {
    case Output::file:
      command += " >" + quote(base + ".out");
      break;
    case Output::full_device:
      // On Linux a write to /dev/full fails with ENOSPC, as on a disk with no room left.
      command += " >/dev/full";
      break;
    case Output::closed:
      // The shell closes descriptor 1 before the program starts, so a write to standard output
      // fails with EBADF.
      command += " >&-";
      break;
  }
  // The result is a wait status, not an exit code, so it has to be unpacked with the W macros. The
  // shell and the program inherit this process's environment, which is how a test that unsets
  // FNHOST_MODULE_DIR reaches the program.
  const int raw = std::system(command.c_str());
  // The members of a braced list are initialized from left to right, and both files are read here,
  // before the loop below removes them.
  ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
  for (const char* suffix : {".in", ".out", ".err"}) std::remove((base + suffix).c_str());
  return run;
}

// A directory of its own under the test's temporary directory, made empty.
std::filesystem::path fresh_directory(const std::string& name) {
  // The caller picks a name that no other directory in use has, and removes the directory when
  // done. One left by an earlier process that had the same id is cleared first, so the tests can
  // count on finding only the entries they make.
  const std::filesystem::path directory =
      std::filesystem::path(::testing::TempDir()) / ("fnhost-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

// Results are compared as whole output, down to the last digit. From 2019-01-15 to 2020-07-20 is
// 552 days, and 552/360 prints as 1.5333333333333334. Day numbers 21564 and 22116 are the same two
// dates. Under 30/360 the span is 360 + 6*30 + 5 = 545 days, and 545/360 gives 1.5138888888888888.
TEST(Fnhost, CallPrintsTheResultAndStatus) {
  struct Case {
    std::vector<std::string> arguments;
    const char* out;
  };
  // The fractional cases pin down how part of a day counts: from -138061 to 6589335.75 is 6727396,
  // which is 6589335 + 138061, so the .75 is dropped. From -0.5 to 0 is one whole day, 1/360, so
  // -0.5 counts as day -1 and not as day 0. A negative day number after the function name needs no
  // -- in front of it.
  const Case cases[] = {
      {{"call", "YRDIF", "2019-01-15", "2020-07-20", "ACT/360"}, "1.5333333333333334 (status 0)\n"},
      {{"call", "yrdif", "2019-01-15", "2020-07-20"}, "1.5095890410958903 (status 0)\n"},
      {{"call", "DATDIF", "2019-01-15", "2020-07-20", "act/360"}, "552 (status 0)\n"},
      {{"call", "DATDIF", "2021-03-31", "2021-02-28", "30/360"}, "-30 (status 0)\n"},
      {{"call", "YRDIF", "21564", "22116", "30/360"}, "1.5138888888888888 (status 0)\n"},
      {{"call", "DATDIF", "2019-01-15", "2020-07-20", "AGE"}, "missing (status 120836)\n"},
      {{"call", "YRDIF", ".", "2020-07-20", "ACT/ACT"}, "missing (status 120836)\n"},
      {{"call", "YRDIF", "1500-01-01", "2020-07-20", "ACT/ACT"}, "missing (status 120836)\n"},
      {{"call", "DATDIF", "1e9", "2020-07-20", "ACT/ACT"}, "missing (status 120836)\n"},
      {{"call", "DATDIF", "-138061", "6589335.75", "ACT/ACT"}, "6727396 (status 0)\n"},
      // Whole results print as integers; five-digit years; blanks around a date.
      {{"call", "DATDIF", "0", "100000", "ACT/ACT"}, "100000 (status 0)\n"},
      {{"call", "DATDIF", "0", "20000-12-26", "ACT/ACT"}, "6589335 (status 0)\n"},
      {{"call", "DATDIF", "10000-02-29", "10000-03-01", "ACT/ACT"}, "1 (status 0)\n"},
      {{"call", "DATDIF", " 2019-01-15\t", "2020-07-20 ", "ACT/360"}, "552 (status 0)\n"},
      // Options, then -- and arguments that start with '-'.
      {{"call", "--module-dir", MODULE_DIR, "DATDIF", "0", "1", "ACT/ACT"}, "1 (status 0)\n"},
      {{"call", "--", "YRDIF", "-0.5", "0", "ACT/360"}, "0.002777777777777778 (status 0)\n"},
      {{"call", "YRDIF", "--", "1", "2", "--help"}, "missing (status 120836)\n"},
      // NA is the missing date on the command line too, as in a file.
      {{"call", "YRDIF", "NA", "2020-07-20"}, "missing (status 120836)\n"},
      {{"call", "DATDIF", "0", " NA\t", "ACT/ACT"}, "missing (status 120836)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    // A missing result is still a call that was made: its status 120836 appears in the printed
    // line, while the program's exit status stays 0.
    EXPECT_EQ(run.status, 0) << c.arguments[1] << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[1];
    EXPECT_EQ(run.err, "");
  }
}

TEST(Fnhost, BadInputGivesOneLineAndANonZeroExit) {
  struct Case {
    std::vector<std::string> arguments;
    // In this table 2 stands for a command line that is wrong as written, such as a bad option,
    // count or date. 1 stands for a well-formed command that fails on what it finds: no such
    // function, no usable module, or a file or directory that cannot be used.
    int status;
    const char* message;
  };
  // Several cases fix which of two problems is reported. The command batch --jobs 0 with no
  // FUNCTION complains of the number and not of the count of arguments, and --help followed by
  // --bogus complains of the option. Arguments with control bytes expect them escaped, as in
  // 2020\x0A07, because a raw line feed would break the message in two.
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--bogus", "call"}, 2, "unknown option '--bogus'"},
      {{"call", "YRDIF", "2019-01-15"}, 2, "call takes FUNCTION DATE1 DATE2 [BASIS]"},
      {{"call", "YRDIF", "2019-02-30", "2020-07-20"}, 2, "DATE1: '2019-02-30' is not a date"},
      {{"call", "YRDIF", "2019-01-15", "tomorrow"}, 2, "DATE2: 'tomorrow' is neither"},
      {{"call", "DATDIF", "2019-01-15", "2020-07-20"}, 2, "DATDIF takes 3 arguments, not 2"},
      {{"call", "INTCK", "2019-01-15", "2020-07-20"}, 1, "provides the function INTCK"},
      {{"--module-dir", "/nonexistent", "call", "YRDIF", "1", "2"}, 1, "does not exist"},
      {{"info", "/etc/hostname"}, 1, "cannot load"},
      {{"info", WRONG_MARKER_PATH}, 1, "wrong marker"},
      {{"info", NULL_DESCRIBE_PATH}, 1, "gave no function definition"},
      {{"call", "YRDIF", "2019-01-15", std::string("2020\n07"), "ACT"}, 2, "DATE2: '2020\\x0A07' is neither"},
      {{"info", "nosuchmodule"}, 1, "no such file"},
      {{"info", "/nonexistent/\x1B]0;x\x07.so"}, 1, "cannot load '/nonexistent/\\x1B]0;x\\x07.so': no such file"},
      {{"info"}, 2, "info takes one MODULE"},
      {{"batch"}, 2, "batch takes FUNCTION [FILE]"},
      {{"batch", "DATDIF", "/nonexistent.csv"}, 1, "cannot open '/nonexistent.csv'"},
      {{"batch", "--fast", "DATDIF"}, 2, "batch: unknown option '--fast'"},
      // One option grammar: options first, -- ends them, each message names the problem.
      {{"call", "--json", "YRDIF", "1", "2"}, 2, "call: unknown option '--json'"},
      {{"call", "-5", "YRDIF", "1", "2"}, 2, "call: unknown option '-5'"},
      {{"call", "YRDIF", "1", "2", "--help"}, 2, "call: the option '--help' comes after the argument 'YRDIF'"},
      {{"explain", "YRDIF", "1", "2", "--json"}, 2, "explain: the option '--json' comes after"},
      {{"batch", "DATDIF", "--mark-errors"}, 2, "batch: the option '--mark-errors' comes after"},
      {{"info", "pelomane", "-h"}, 2, "info: the option '-h' comes after"},
      {{"call", "--module-dir"}, 2, "call: --module-dir needs a value"},
      {{"call", "--module-dir=", "YRDIF", "1", "2"}, 2, "--module-dir needs a directory, not an empty text"},
      {{"--module-dir", "", "call", "YRDIF", "1", "2"}, 2, "--module-dir needs a directory, not an empty text"},
      {{"--module-dir", "/etc/hostname", "call", "YRDIF", "1", "2"}, 1, "'/etc/hostname' is not a directory"},
      {{"explain", "--json=yes", "YRDIF", "1", "2"}, 2, "the option --json takes no value"},
      {{"batch", "-"}, 2, "batch: '-' stands for standard input as FILE; FUNCTION comes first"},
      {{"batch", "-", "DATDIF"}, 2, "batch: '-' stands for standard input"},
      {{"call", "1", "2", "3"}, 2, "call: '1' is not a function name"},
      {{"batch", "--jobs", "0", "DATDIF"}, 2, "batch: --jobs takes a whole number from 1 to 256, not '0'"},
      {{"batch", "--jobs=two", "DATDIF"}, 2, "--jobs takes a whole number from 1 to 256, not 'two'"},
      {{"batch", "--jobs"}, 2, "batch: --jobs needs a value"},
      {{"batch", "DATDIF", "/"}, 1, "batch: '/' is a directory, not a file"},
      {{"info", "/"}, 1, "info: '/' is a directory, not a module file"},
      {{"call", "DATDIF", "0", "09999-01-01", "ACT"}, 2, "DATE2: '09999-01-01' is not a date: a year of five digits"},
      {{"call", "DATDIF", "0", "2019-02-29", "ACT"},
       2,
       "DATE2: '2019-02-29' is not a date of the calendar: February 2019 has 28 days"},
      {{"call", "DATDIF", "0", "1e400", "ACT"}, 2, "DATE2: '1e400' is a day number out of the range of a double"},
      {{"call", "DATDIF", "0", "", "ACT"}, 2, "DATE2: empty date"},
      {{"batch", "--delimiter", "ab", "DATDIF"}, 2, "batch: --delimiter takes one character other than a quote"},
      {{"batch", "-d", "\"", "DATDIF"}, 2, "batch: --delimiter takes one character other than a quote"},
      {{"batch", "--columns", "2", "DATDIF"}, 2, "batch: --columns names 1 column, and DATDIF takes 3 arguments"},
      {{"batch", "-c", "2,3,4,5", "YRDIF"}, 2, "batch: --columns names 4 columns, and YRDIF takes 2 or 3"},
      {{"batch", "--columns", "start,end,basis", "DATDIF"}, 2, "'start' is a column name, which needs --header"},
      {{"batch", "--columns", "0,1,2", "DATDIF"}, 2, "batch: --columns: 0 is not a position from 1"},
      {{"batch", "--columns", "1,,2", "DATDIF"}, 2, "batch: --columns takes positions from 1 or column names"},
      // Each command's count of arguments, and the program's own options read
      // by the same grammar as the commands'.
      {{"call", "YRDIF", "1", "2", "ACT", "extra"}, 2, "call takes FUNCTION DATE1 DATE2 [BASIS]"},
      {{"batch", "DATDIF", "a.csv", "b.csv"}, 2, "batch takes FUNCTION [FILE]"},
      {{"info", "pelomane", "pelocrim"}, 2, "info takes one MODULE"},
      {{"batch", "--jobs", "0"}, 2, "batch: --jobs takes a whole number"},
      {{"--module-dir"}, 2, "--module-dir needs a value"},
      {{"--json", "explain", "YRDIF", "1", "2"}, 2, "unknown option '--json'"},
      {{"--help", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"-", "call"}, 2, "unknown command '-'"},
      {{"--version", "extra"}, 2, "--version takes no command or argument, not 'extra'"},
      {{"-V", "call", "YRDIF", "1", "2"}, 2, "--version takes no command or argument, not 'call'"},
      {{"batch", "--missing", "n a", "DATDIF"}, 2, "batch: --missing takes a text of at most 16 printable"},
      {{"batch", "--missing", "\"NA\"", "DATDIF"}, 2, "batch: --missing takes a text of at most 16 printable"},
      {{"batch", "--missing", std::string(17, 'x'), "DATDIF"}, 2, "batch: --missing takes a text of at most 16"},
      {{"batch", "-d", ";", "--missing", "n;a", "DATDIF"}, 2, "batch: --missing 'n;a' holds the delimiter ';'"},
      {{"call", "DATDIF", "0", "2019-01-1:", "ACT"}, 2, "DATE2: '2019-01-1:' is not a date: write yyyy-mm-dd"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    // The first case has no arguments at all, so arguments[0] may not be read without this test.
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.status, c.status) << label << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
    // The first line feed must also be the last byte, which makes the text exactly one line. For
    // an empty text both sides come to npos and the comparison holds, so it is the message check
    // just above that demands some text at all.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // Nothing may reach standard output on a failure, so that a script reading it never takes an
    // error for a result.
    EXPECT_EQ(run.out, "");
  }
}

// A date written yyyymmdd is a day number far past the usable range: the call
// is made as given (missing, exit 0), and a line says which date was meant.
TEST(Fnhost, CallSaysWhichDateADayNumberWrittenYyyymmddWouldBe) {
  struct Case {
    std::vector<std::string> arguments;
    // The whole of standard error, compared exactly. Empty means that the program must print no
    // hint.
    std::string err;
  };
  // The part of the line that does not depend on the date. Each case puts the argument in front,
  // quoted as typed with its blanks, and the date it was taken for behind.
  const std::string hint =
      " is read as a day number (0 is 1960-01-01), far outside the usable range, so the result "
      "is missing; for the date ";
  // The hint needs eight digits that form a real date. 20190115 gives 2019-01-15, but 20190230
  // gives nothing because February has no day 30, and 201901150 has nine digits. With two such
  // arguments two lines are expected, DATE1 before DATE2.
  const Case cases[] = {
      {{"call", "YRDIF", "20190115", "2020-07-20"},
       "fnhost: DATE1: '20190115'" + hint + "2019-01-15 write 2019-01-15\n"},
      {{"call", "DATDIF", "0", " 20000229", "ACT"},
       "fnhost: DATE2: ' 20000229'" + hint + "2000-02-29 write 2000-02-29\n"},
      {{"explain", "--json", "YRDIF", "19991231", "20000101"},
       "fnhost: DATE1: '19991231'" + hint + "1999-12-31 write 1999-12-31\nfnhost: DATE2: '20000101'" + hint +
           "2000-01-01 write 2000-01-01\n"},
      // No date of the calendar, or not eight digits: a day number like any other.
      {{"call", "YRDIF", "20190230", "2020-07-20"}, ""},
      {{"call", "YRDIF", "2019011.5", "2020-07-20"}, ""},
      {{"call", "YRDIF", "201901150", "2020-07-20"}, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments[2] << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.arguments[2];
    // Only call prints this one line. The output of explain is a different text and is not
    // compared here, and neither is the output of the cases without a hint.
    if (c.arguments[0] == "call" && !c.err.empty()) {
      EXPECT_EQ(run.out, "missing (status 120836)\n");
    }
  }
}

TEST(Fnhost, HelpForTheProgramAndEachCommand) {
  struct Case {
    std::vector<std::string> arguments;
    const char* usage;
  };
  // The place of the option decides whose help is printed: before the command it is the program's,
  // even when a command follows as in -h call, and after the command it is that command's own.
  const Case cases[] = {
      {{"--help"}, "usage: fnhost [--module-dir DIR] COMMAND"},
      {{"-h", "call"}, "usage: fnhost [--module-dir DIR] COMMAND"},
      {{"call", "--help"}, "usage: fnhost call "},
      {{"explain", "--json", "-h"}, "usage: fnhost explain "},
      {{"batch", "--help"}, "usage: fnhost batch "},
      {{"info", "-h"}, "usage: fnhost info "},
      // Help is asked for before the options are taken and the arguments counted.
      {{"batch", "--jobs", "0", "--help"}, "usage: fnhost batch "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    EXPECT_EQ(run.status, 0) << c.usage;
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the output begins with the usage line. The same idiom serves as a prefix test further down.
    EXPECT_EQ(run.out.rfind(c.usage, 0), 0u) << run.out;
  }
}

TEST(Fnhost, VersionGivesTheVersionAndTheCommitOfTheBuild) {
  for (const char* option : {"--version", "-V"}) {
    const ProgramRun run = fnhost({option});
    EXPECT_EQ(run.status, 0) << run.err;
    // PELO_VERSION has to be a string literal, because it is joined to its neighbours when the
    // program is compiled.
    EXPECT_EQ(run.out.rfind("fnhost " PELO_VERSION " (pelo), built with its modules from commit ", 0), 0U) << run.out;
    // The commit is the last word of the line, so everything after the last blank is taken, the
    // line feed included. That is why the length asked for below is 8 for at least 7 characters of
    // commit.
    const std::string commit = run.out.substr(run.out.rfind(' ') + 1);
    EXPECT_GE(commit.size(), 8U) << run.out;  // the commit, then the end of the line
    EXPECT_EQ(commit.back(), '\n');
  }
  // The modules' records name the same commit.
  const ProgramRun info = fnhost({"info", "pelomane"});
  const ProgramRun version = fnhost({"--version"});
  // At most 14 characters of the commit are compared, so info may print it at another length. If
  // the commit is shorter than that, the line feed is among the characters taken, and info must
  // then end its line at the same place.
  const std::string commit = version.out.substr(version.out.rfind(' ') + 1, 14);
  EXPECT_NE(info.out.find("built from commit " + commit), std::string::npos) << info.out;
}

TEST(Fnhost, InfoPrintsTheRecords) {
  // Expected texts are searched for with their column spacing, so a change in the layout of info
  // shows up here as well as a change in the records.
  const ProgramRun run = fnhost({"info", "pelocrim"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"module         pelocrim", "function       DATDIF, 3 arguments",
                               "marker         QEV_Image_Information=", "level          001",
                               "slot 12  \"QEV_VERSION_HOTFIX_NUMBER=", "slot  5  \"PELOCRIM\"", "slot 13  \"DATDIF.v",
                               "slots 17 to 25  null"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
  // The build time of the version-control record, as a number in slot 3 and
  // as the moment on the line "built".
  const std::size_t built = run.out.find("built ");
  const std::size_t slot_3 = run.out.find("slot  3  ");
  // Both positions have to be real before they are used in sums: npos + 9 wraps round to 8, and
  // the text cut out from there would have nothing to do with slot 3.
  ASSERT_NE(built, std::string::npos);
  ASSERT_NE(slot_3, std::string::npos);
  // The label searched for is nine characters long, so the number starts at slot_3 + 9 and runs to
  // the end of that line.
  const std::string seconds = run.out.substr(slot_3 + 9, run.out.find('\n', slot_3) - slot_3 - 9);
  // The search starts at the "built" line and asks for the number in parentheses at the end of a
  // line, so the number printed in slot 3 itself cannot satisfy it.
  EXPECT_NE(run.out.find("(" + seconds + ")\n", built), std::string::npos) << run.out;
  // stoll throws when the text does not start with a number, so a slot 3 that holds something else
  // also fails the test.
  EXPECT_GT(std::stoll(seconds), 1'500'000'000) << "a moment after 2017";
}

// The same two dates swapped give the same count with its sign turned, -552. DATDIF gives days
// whatever the basis divides by, so ACT/365 yields a day count and not a fraction of a year.
TEST(Fnhost, BatchReadsStandardInputAndFiles) {
  const ProgramRun run = fnhost({"batch", "DATDIF"}, "2019-01-15,2020-07-20,30/360\n2020-07-20,2019-01-15,ACT/365\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2019-01-15,2020-07-20,30/360,545,0\n2020-07-20,2019-01-15,ACT/365,-552,0\n");

  // Without --mark-errors a malformed row ends the run with status 1, and the message counts lines
  // from 1.
  const ProgramRun bad = fnhost({"batch", "DATDIF"}, "2019-01-15,2020-07-20,30/360\n2019-01-15\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 2:"), std::string::npos) << bad.err;

  // The - in the place of FILE stands for standard input. The exit status 1 comes from the row x
  // alone: the second row is well formed, and a missing result with status 120836 is not counted
  // as an error.
  const ProgramRun marked = fnhost({"batch", "--mark-errors", "DATDIF", "-"}, "x\n1,2,ACT\n");
  EXPECT_EQ(marked.status, 1);
  EXPECT_EQ(marked.out, "x,.,error\n1,2,ACT,.,120836\n");
}

TEST(Fnhost, OutputThatCannotBeWrittenIsAFailure) {
  // Covers each command that prints, with help and batch on one and on two threads among them,
  // since each has to notice a failed write for itself. The rows given as input matter only to
  // batch.
  const std::vector<std::vector<std::string>> commands = {
      {"call", "DATDIF", "0", "1", "ACT/ACT"},
      {"explain", "DATDIF", "0", "1", "ACT/ACT"},
      {"explain", "--json", "YRDIF", "2000-02-29", "2004-02-28", "AGE"},
      {"info", "pelocrim"},
      {"--help"},
      {"call", "--help"},
      {"batch", "--help"},
      {"batch", "DATDIF"},
      {"batch", "--jobs", "2", "DATDIF"},
  };
  struct Target {
    Output output;
    // The system's own text for the error number, as the C library words it in English.
    const char* cause;
  };
  for (const Target target :
       {Target{Output::full_device, "No space left on device"}, Target{Output::closed, "Bad file descriptor"}}) {
    for (const auto& command : commands) {
      const ProgramRun run = fnhost(command, "0,1,ACT/ACT\n0,2,30/360\n", target.output);
      std::string label;
      for (const auto& argument : command) label += argument + " ";
      // The label joins the whole command and the cause, because several commands here begin with
      // the same word.
      label += std::string("to ") + target.cause;
      EXPECT_EQ(run.status, 1) << label;
      EXPECT_NE(run.err.find("cannot write the output: " + std::string(target.cause)), std::string::npos)
          << label << ": " << run.err;
      // One failure gives one message, also when batch runs on two threads.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << label << ", one line: " << run.err;
    }
  }
}

// Batch as people's CSV files are, through the program: the rows given, what
// comes out, the exit status and the messages.
TEST(Fnhost, BatchReadsCsvAsPeopleWriteIt) {
  // Each case runs twice, on one thread and on three, and must give the same output, status and
  // messages. The input is small, so what is compared is mainly how the threads hand over rows,
  // headers and errors.
  struct Case {
    const char* label;
    // What follows "batch --jobs N", which the loop puts in front. Options therefore come first
    // here and FUNCTION last.
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    int status;
    // Empty means that standard error must be empty. Otherwise the text has to occur somewhere in
    // it, since a run that marks rows also prints a summary after the messages.
    std::string err;
  };
  // The three bytes of the byte-order mark in UTF-8, which some programs put at the start of a
  // file.
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"blank lines keep their place, the trailing one included",
       {"DATDIF"},
       "0,1,ACT/ACT\n\n \t\n0,2,30/360\n\n",
       "0,1,ACT/ACT,1,0\n\n \t\n0,2,30/360,2,0\n\n",
       0,
       ""},
      {"CRLF ends written back as they came, and the last line given one",
       {"DATDIF"},
       "0,1,ACT/ACT\r\n\r\n0,2,ACT",
       "0,1,ACT/ACT,1,0\r\n\r\n0,2,ACT,.,120836\r\n",
       0,
       ""},
      {"a byte-order mark is dropped", {"DATDIF"}, bom + "0,1,ACT/ACT\n", "0,1,ACT/ACT,1,0\n", 0, ""},
      {"a byte-order mark does not cost the first row",
       {"--mark-errors", "DATDIF"},
       bom + "0,1,ACT/ACT\nx\n",
       "0,1,ACT/ACT,1,0\nx,.,error\n",
       1,
       "line 2: expected date1,date2[,basis] but found 1 field"},
      {"a header passes",
       {"--header", "DATDIF"},
       bom + "date1,date2,basis\r\n0,1,ACT/ACT\n",
       "date1,date2,basis,result,status\r\n0,1,ACT/ACT,1,0\n",
       0,
       ""},
      {"the header is the first row that is not blank, the blank lines before it kept",
       {"--header", "DATDIF"},
       "\n \t\r\ns,e,b\n0,1,ACT/ACT\n",
       "\n \t\r\ns,e,b,result,status\n0,1,ACT/ACT,1,0\n",
       0,
       ""},
      {"columns named in a header after blank lines",
       {"--header", "--columns", "e,s,b", "DATDIF"},
       "\r\nx,s,e,b\r\n1,0,1,ACT/ACT\r\n",
       "\r\nx,s,e,b,result,status\r\n1,0,1,ACT/ACT,-1,0\r\n",
       0,
       ""},
      {"a header after more blank lines than a block holds",
       {"--header", "--columns", "s,e", "YRDIF"},
       std::string(300000, '\n') + "s,e\n0,366\n",
       std::string(300000, '\n') + "s,e,result,status\n0,366,1,0\n",
       0,
       ""},
      {"a column that a header after blank lines lacks stops the run there",
       {"--header", "--columns", "s,end,b", "DATDIF"},
       "\n\ns,e,b\n0,1,ACT\n",
       "\n\n",
       1,
       "fnhost: batch: line 3: --columns: the header has no column 'end' (it has 's', 'e', 'b')"},
      {"a header of the last line, without its end",
       {"--header", "--columns", "b,a", "YRDIF"},
       "\na,b",
       "\na,b,result,status\n",
       0,
       ""},
      {"a missing result written as an empty field",
       {"--missing", "", "DATDIF"},
       "0,1,AGE\n0,1,ACT/ACT\n.,1,ACT\n",
       "0,1,AGE,,120836\n0,1,ACT/ACT,1,0\n.,1,ACT,,120836\n",
       0,
       ""},
      {"a missing result written as NA, with another delimiter",
       {"--missing=NA", "-d", ";", "YRDIF"},
       "0;366;AGE\n0;366;ACT\n",
       "0;366;AGE;1;0\n0;366;ACT;NA;120836\n",
       0,
       ""},
      {"dates written yyyymmdd are counted in a note at the end, the first named",
       {"--header", "DATDIF"},
       "a,b,c\n0,1,ACT/ACT\n 20190115,\"20200229\",ACT\n20190230,0,ACT\n0,19991231,ACT\n",
       "a,b,c,result,status\n0,1,ACT/ACT,1,0\n 20190115,\"20200229\",ACT,.,120836\n20190230,0,ACT,.,120836\n"
       "0,19991231,ACT,.,120836\n",
       0,
       "fnhost: batch: 3 date field(s) that look like dates written yyyymmdd, the first ' 20190115' on line 3, are "
       "read as day numbers far outside the usable range, so their results are missing; write such a date "
       "2019-01-15\n"},
      {"without --header a header is a malformed row",
       {"DATDIF"},
       "date1,date2,basis\n0,1,ACT/ACT\n",
       "",
       1,
       "line 1: date1: 'date1' is neither"},
      {"blanks around fields and after a closing quote",
       {"DATDIF"},
       " 2019-01-15 ,\t2020-07-20, \"ACT/360\" \n\"0\" , \"1\",30/360\n",
       " 2019-01-15 ,\t2020-07-20, \"ACT/360\" ,552,0\n\"0\" , \"1\",30/360,1,0\n",
       0,
       ""},
      {"an empty basis gives the missing value in both functions",
       {"YRDIF"},
       "0,366,\n0,366\n",
       "0,366,,.,120836\n0,366,1,0\n",
       0,
       ""},
      {"an empty basis gives the missing value in both functions", {"DATDIF"}, "0,366,\n", "0,366,,.,120836\n", 0, ""},
      {"an empty date and NA are the missing value, as pandas and R write it",
       {"DATDIF"},
       "0,,ACT/ACT\nNA,0,ACT/ACT\n\"NA\",0,ACT/ACT\n",
       "0,,ACT/ACT,.,120836\nNA,0,ACT/ACT,.,120836\n\"NA\",0,ACT/ACT,.,120836\n",
       0,
       ""},
      {"five-digit years and whole results",
       {"DATDIF"},
       "0,20000-12-26,30/360\n0,100000,ACT/ACT\n",
       "0,20000-12-26,30/360,6494755,0\n0,100000,ACT/ACT,100000,0\n",
       0,
       ""},
      {"an error names its line, counting blank lines",
       {"DATDIF"},
       "\n0,1,ACT\n\n0,x,ACT\n0,1,ACT\n",
       "\n0,1,ACT,.,120836\n\n",
       1,
       "fnhost: batch: line 4: date2: 'x' is neither"},
      {"an overlong line is marked and skipped",
       {"--mark-errors", "DATDIF"},
       "0,1,ACT/ACT\n0,1," + std::string(70000, 'A') + "\n0,2,ACT/ACT\n",
       "0,1,ACT/ACT,1,0\n,.,error\n0,2,ACT/ACT,2,0\n",
       1,
       "line 2: longer than 65536 bytes"},
      {"a quoted field of two lines is one row, written back with its line break",
       {"DATDIF"},
       "0,1,\"ACT\r\n/ACT\"\r\n0,2,ACT/ACT\r\n",
       "0,1,\"ACT\r\n/ACT\",1,0\r\n0,2,ACT/ACT,2,0\r\n",
       0,
       ""},
      {"a malformed row of two lines is marked on its last",
       {"--mark-errors", "DATDIF"},
       "0,\"1\n\",ACT\n0,2,ACT/ACT\n",
       "0,\"1\n\",ACT,.,error\n0,2,ACT/ACT,2,0\n",
       1,
       "fnhost: batch: lines 1 to 2: date2: '1\\x0A' is neither"},
      {"lines ended by CR alone are named",
       {"DATDIF"},
       "0,1,ACT/ACT\r0,2,ACT/ACT\r0,3,ACT/ACT\r",
       "",
       1,
       "line 1: a carriage return (CR) that ends no line: lines must end with LF or CRLF, not CR alone"},
      {"the summary counts the lines a stray quote swallowed into one row, not only the row",
       {"--mark-errors", "DATDIF"},
       "0,1,ACT/ACT\n0,\"1,ACT/ACT\n0,2,ACT/ACT\n0,3,ACT/ACT\n",
       "0,1,ACT/ACT,1,0\n0,\"1,ACT/ACT\n0,2,ACT/ACT\n0,3,ACT/ACT,.,error\n",
       1,
       "fnhost: batch: 1 row(s) marked as errors (3 line(s) not evaluated)\n"},
      {"date-times, and the missing dates pandas and R write",
       {"--header", "YRDIF"},
       "s,e,basis\n2020-02-29 18:00:00,2021-02-28T06:00:00.5,ACT/360\nNA,2020-01-01,ACT/360\n,1,ACT/360\n",
       "s,e,basis,result,status\n2020-02-29 18:00:00,2021-02-28T06:00:00.5,ACT/360,1.0138888888888888,0\n"
       "NA,2020-01-01,ACT/360,.,120836\n,1,ACT/360,.,120836\n",
       0,
       ""},
      {"columns by position among others, and another delimiter, appended with it",
       {"--delimiter", ";", "--columns", "3,1", "YRDIF"},
       "2020-07-20;x;2019-01-15\n",
       "2020-07-20;x;2019-01-15;1.5095890410958903;0\n",
       0,
       ""},
      {"columns by name in the header, quoted as R writes them",
       {"--header", "--columns", "e,s,b", "DATDIF"},
       "\"\",\"s\",\"e\",\"b\"\n\"1\",2019-01-15,2020-07-20,\"ACT/360\"\n",
       "\"\",\"s\",\"e\",\"b\",result,status\n\"1\",2019-01-15,2020-07-20,\"ACT/360\",-552,0\n",
       0,
       ""},
      {"a column the header lacks stops the run at line 1",
       {"--header", "--columns", "s,end,b", "DATDIF"},
       "s,e,b\n0,1,ACT\n",
       "",
       1,
       "fnhost: batch: line 1: --columns: the header has no column 'end' (it has 's', 'e', 'b')"},
      {"a row too short for the columns is malformed",
       {"--columns", "1,2,4", "DATDIF"},
       "0,1,ACT\n",
       "",
       1,
       "line 1: the row has 3 fields, no column 4"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      // --jobs has to stand in front, because batch refuses an option that comes after FUNCTION.
      std::vector<std::string> arguments = {"batch", "--jobs", jobs};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const ProgramRun run = fnhost(arguments, c.input);
      const std::string label = std::string(c.label) + " (--jobs " + jobs + ")";
      EXPECT_EQ(run.out, c.out) << label;
      EXPECT_EQ(run.status, c.status) << label << ": " << run.err;
      if (c.err.empty()) {
        EXPECT_EQ(run.err, "") << label;
      } else {
        EXPECT_NE(run.err.find(c.err), std::string::npos) << label << ": " << run.err;
      }
    }
  }
}

// A large input of every kind of row: each number of threads writes exactly
// what one thread writes, malformed rows and their messages included.
TEST(Fnhost, BatchOnSeveralThreadsWritesWhatOneThreadWrites) {
  std::string input;
  // The third basis holds the delimiter and so needs its quotes. The last is empty, which leaves a
  // trailing comma: a basis that is given but empty yields the missing value, unlike a row of two
  // fields.
  const char* bases[] = {"ACT/ACT", "30/360", "\"act, 360\"", " ACT/365", "AGE", ""};
  // A fixed start makes the same sequence of numbers on each run, so a difference between thread
  // counts can be reproduced.
  std::uint64_t state = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2 to the 64, which the generator relies on. The shift keeps
    // the upper 31 bits, because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (int row = 0; row < 200000; ++row) {
    // Kinds 0 to 3 come up about once in a hundred rows each, some 2000 times in all, spread among
    // ordinary rows so that they fall in many different places of the blocks the threads share
    // out.
    const std::uint64_t kind = next() % 100;
    if (kind == 0) {
      input += "\n";
    } else if (kind == 1) {
      // One field only, so this row is malformed: marked in one round, the end of the run in the
      // other.
      input += "not a row\n";
    } else if (kind == 2) {
      input += "2019-01-15,2020-07-20\r\n";
    } else if (kind == 3) {
      // Puts zero to four line feeds inside the quoted basis, so that rows of several lines are
      // also cut at block boundaries.
      input += std::to_string(next() % 100000) + ",0,\"ACT" + std::string(next() % 5, '\n') + "/360\"\r\n";
    } else {
      // The cast comes before the subtraction because next() is unsigned: 5 - 100000 has to give
      // -99995, not a number near 2 to the 64. The language leaves open in which order the calls
      // of next() in this sum run. That does no harm, as the runs are compared with each other
      // over one and the same file.
      input += std::to_string(static_cast<std::int64_t>(next() % 200000) - 100000) + "," +
               std::to_string(next() % 100000) + "," + bases[next() % 6] + "\n";
    }
  }
  const std::string path = ::testing::TempDir() + "fnhost-jobs-" + std::to_string(::getpid()) + ".csv";
  std::ofstream(path, std::ios::binary) << input;
  // With marking the whole input is evaluated. Without it the run stops at the first malformed
  // row, and several threads must then stop at the same row, write the rows before it and give the
  // one message, even though later blocks may already be under way.
  for (const bool mark : {true, false}) {
    std::vector<std::string> arguments = {"batch", "--jobs", "1"};
    if (mark) arguments.push_back("--mark-errors");
    arguments.insert(arguments.end(), {"YRDIF", path});
    const ProgramRun one = fnhost(arguments);
    EXPECT_EQ(one.status, 1);
    if (mark) {
      // Each output line stands for the input line at the same place, rows of several lines and
      // marked ones included. The input ends with a line feed, so none is added.
      EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), std::count(input.begin(), input.end(), '\n'));
    }
    for (const char* jobs : {"2", "5"}) {
      // Index 2 is the value after --jobs in the list built above. The other arguments stay as
      // they were for the run on one thread.
      arguments[2] = jobs;
      const ProgramRun many = fnhost(arguments);
      EXPECT_EQ(many.status, one.status) << jobs;
      // Compared as a plain truth value, since on a difference EXPECT_EQ would print both texts,
      // which are several megabytes long.
      EXPECT_TRUE(many.out == one.out) << "--jobs " << jobs << " writes other output";
      EXPECT_EQ(many.err, one.err) << jobs;
    }
  }
  std::remove(path.c_str());
}

// The module search reads a candidate's symbols before it loads it: a library
// that is no module never runs, and a search that finds nothing says why.
// With no option and no environment, fnhost looks in the one directory found
// from its own location: in the build tree, the build's modules; a copy of the
// program elsewhere knows nothing of the build tree, and names where it looked.
TEST(Fnhost, FindsTheModulesFromItsOwnLocationOnly) {
  const char* kept = std::getenv("FNHOST_MODULE_DIR");
  // The value is copied because the pointer from getenv need not stay valid once the variable is
  // unset. Afterwards the pointer only tells whether there was a value to put back.
  const std::string saved = kept != nullptr ? kept : "";
  ::unsetenv("FNHOST_MODULE_DIR");
  // The fnhost helper passes no --module-dir of its own, so with the variable gone only the
  // program's location is left to go by.
  const ProgramRun built = fnhost({"info", "pelomane"});
  EXPECT_EQ(built.status, 0) << built.err;
  const std::string prefix = "file           ";
  const std::size_t at = built.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << built.out;
  const std::string file = built.out.substr(at + prefix.size(), built.out.find('\n', at) - at - prefix.size());
  // Compares the files themselves and not their names, so a path spelled differently or reached
  // through a link still counts as the same module.
  EXPECT_TRUE(std::filesystem::equivalent(file, PELOMANE_PATH)) << file;

  const std::filesystem::path tree = fresh_directory("elsewhere");
  std::filesystem::create_directories(tree / "bin");
  // A copy and not a link, since a link could be followed back to the build tree. The permission
  // bits are copied with the contents, so the copy can be run.
  std::filesystem::copy_file(FNHOST_PATH, tree / "bin" / "fnhost");
  // The command is put together by hand because the fnhost helper starts the program at
  // FNHOST_PATH, and this run needs the copy.
  const std::string command =
      quote((tree / "bin" / "fnhost").string()) + " call YRDIF 1 2 2>" + quote((tree / "err").string()) + " >/dev/null";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  const std::string err = slurp((tree / "err").string());
  // The directory named must lie under the new tree, which shows that the path was worked out from
  // where the copy is and not from a path fixed at build time.
  EXPECT_EQ(err.rfind("fnhost: module directory '" + tree.string() + "/", 0), 0U) << err;
  EXPECT_NE(err.find("' does not exist\n"), std::string::npos) << err;
  std::filesystem::remove_all(tree);
  // The tests after this one in the same process see the environment as it was. A variable that
  // was not set at the start stays unset.
  if (kept != nullptr) ::setenv("FNHOST_MODULE_DIR", saved.c_str(), 1);
}

TEST(Fnhost, ModuleSearchRunsNoForeignCodeAndNamesTheCause) {
  struct Entry {
    const char* name;
    const char* target;  // a file to link to; empty: an empty file; "/": a directory; "fifo", "loop": those
  };
  struct Case {
    std::vector<Entry> entries;
    int status;
    const char* out;
    const char* err;
  };
  // The names are part of the cases. aaa.so comes before the module by name, so a search in that
  // order meets the unsuitable file first. zzz.so shows that a module is found by the function it
  // provides, whatever its file is called. pelocrim.so is the name under which even a shared
  // library that is no module gets reported.
  const Case cases[] = {
      {{{"aaa.so", ABORTING_LIBRARY_PATH}, {"pelocrim.so", MODULE_DIR "/pelocrim.so"}}, 0, "552 (status 0)\n", ""},
      {{{"aaa.so", ABORTING_LIBRARY_PATH}, {"zzz.so", MODULE_DIR "/pelocrim.so"}}, 0, "552 (status 0)\n", ""},
      {{{"aaa.so", ABORTING_LIBRARY_PATH}, {"none.so", NO_EXPORTS_PATH}}, 1, "", "provides the function DATDIF\n"},
      {{{"pelocrim.so", ""}}, 1, "", "provides the function DATDIF; pelocrim.so: an empty file\n"},
      {{{"pelocrim.so", ABORTING_LIBRARY_PATH}},
       1,
       "",
       "provides the function DATDIF; pelocrim.so: exports neither mcn_main nor tkvercn1"},
      {{{"pelocrim.so", "/"}}, 1, "", "pelocrim.so: a directory, not a file\n"},
      {{{"odd.so", WRONG_MARKER_PATH}}, 1, "", "its image record has the wrong marker"},
      {{{"pelocrim.so", "/etc/hostname"}}, 1, "", "pelocrim.so: not an ELF file"},
      // A FIFO is refused by its type, never opened: opening it would wait for a writer for good.
      {{{"pelocrim.so", "fifo"}}, 1, "", "pelocrim.so: a FIFO (named pipe), not a regular file\n"},
      {{{"aaa.so", "fifo"}, {"zzz.so", MODULE_DIR "/pelocrim.so"}}, 0, "552 (status 0)\n", ""},
      {{{"pelocrim.so", "loop"}}, 1, "", "pelocrim.so: a loop of symbolic links"},
      // Control bytes of a name are shown escaped.
      {{{"\x1B[2J.so", "/etc/hostname"}}, 1, "", "; \\x1B[2J.so: not an ELF file\n"},
      // Any candidate that is no ELF file is named, not only a known one;
      // another shared library is passed over in silence.
      {{{"aaa.so", ABORTING_LIBRARY_PATH}, {"other.so", "/etc/hostname"}},
       1,
       "",
       "provides the function DATDIF; other.so: not an ELF file\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::filesystem::path directory = fresh_directory("modules-" + std::to_string(++number));
    for (const Entry& entry : c.entries) {
      const std::string target = entry.target;
      if (target.empty()) {
        // The temporary stream creates the file and closes it at once, leaving it with no bytes.
        std::ofstream(directory / entry.name);
      } else if (target == "fifo") {
        // The test stops here if the FIFO cannot be made, since the case would then only show how
        // the search treats an empty directory.
        ASSERT_EQ(::mkfifo((directory / entry.name).c_str(), 0600), 0);
      } else if (target == "loop") {
        // The link's target is its own name, taken relative to its own directory, so following it
        // never ends and the system gives up with ELOOP.
        std::filesystem::create_symlink(entry.name, directory / entry.name);
      } else if (target == "/") {
        std::filesystem::create_directory(directory / entry.name);
      } else {
        // A relative target would be looked up from the new directory and not from where the test
        // runs, so the targets have to be absolute paths.
        std::filesystem::create_symlink(target, directory / entry.name);
      }
    }
    const ProgramRun run =
        fnhost({"--module-dir", directory.string(), "call", "DATDIF", "2019-01-15", "2020-07-20", "ACT/360"});
    EXPECT_EQ(run.status, c.status) << "case " << number << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << "case " << number;
    // The entries are called aaa.so or pelocrim.so, so a message that names a candidate does not
    // contain this word. Finding it means that the library's own code ran.
    EXPECT_EQ(run.err.find("aborting_library"), std::string::npos) << "case " << number << " ran the library";
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "") << "case " << number;
    } else {
      // Messages are matched in part, because the full line also names the temporary directory,
      // which differs from run to run.
      EXPECT_NE(run.err.find(c.err), std::string::npos) << "case " << number << ": " << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    std::filesystem::remove_all(directory);
  }
}

// The superuser reads any file, so run as root (as CI runs) the program runs
// as the unprivileged account nobody, which may enter the directory but not
// read the file.
TEST(Fnhost, ModuleSearchReportsAFileItCannotRead) {
  const char* account = nullptr;
  // The effective user is what file access is judged by, so that is the one asked for.
  if (::geteuid() == 0) {
    // Skipping returns from the test at once. Run as root, the file would be readable and the
    // expected error would not occur.
    if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "run as root, and there is no account nobody to run it as";
    account = "nobody";
  }
  const std::filesystem::path directory = fresh_directory("unreadable");
  // Set outright to rwxr-xr-x, because under a strict umask the account nobody might not get into
  // the directory, and the error would then be about the directory and not the file.
  std::filesystem::permissions(directory, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
  std::filesystem::copy_file(MODULE_DIR "/pelocrim.so", directory / "pelocrim.so");
  // With no permission bits left even the owner cannot open the file, so the test also works when
  // an ordinary user runs it. Removing it later needs rights on the directory only.
  std::filesystem::permissions(directory / "pelocrim.so", std::filesystem::perms::none);
  const ProgramRun run =
      fnhost({"--module-dir", directory.string(), "call", "DATDIF", "0", "1", "ACT"}, "", Output::file, account);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pelocrim.so: Permission denied"), std::string::npos) << run.err;
  std::filesystem::remove_all(directory);
}

// A copy of a module whose section headers claim sizes it does not have: the
// size of the dynamic string table, or where the section table lies.
std::filesystem::path crafted_module(const std::filesystem::path& directory, const std::string& name,
                                     std::uint64_t string_table_size, std::uint64_t section_table_offset) {
  // A value of 0 for either number leaves that field as the real module has it, so a case can
  // falsify one claim at a time. The contents are otherwise unchanged, and the file keeps its true
  // length.
  const std::filesystem::path path = directory / name;
  std::string bytes = slurp(MODULE_DIR "/pelocrim.so");
  Elf64_Ehdr header;
  // Headers are copied out of the bytes and not read through a cast pointer, since a character
  // buffer promises neither the alignment nor the type of an ELF structure.
  std::memcpy(&header, bytes.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols;
    std::memcpy(&symbols, bytes.data() + header.e_shoff + i * sizeof symbols, sizeof symbols);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table sh_link is the index of the section with its strings, so this is
    // the place in the file of that section's sh_size. With a section table at 1000 and sh_link 3
    // it is 1000 + 3*64 + 32 = 1224.
    const std::size_t at = header.e_shoff + symbols.sh_link * sizeof(Elf64_Shdr) + offsetof(Elf64_Shdr, sh_size);
    if (string_table_size != 0) std::memcpy(bytes.data() + at, &string_table_size, sizeof string_table_size);
  }
  // Done after the loop, which needs the true e_shoff to find the section headers. With the false
  // one it would read far outside the bytes.
  if (section_table_offset != 0) {
    header.e_shoff = section_table_offset;
    std::memcpy(bytes.data(), &header, sizeof header);
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// What a crafted module directory or file declares costs nothing and is named.
TEST(Fnhost, ModuleSearchBoundsWhatAFileDeclaresAndNamesLoops) {
  const std::filesystem::path directory = fresh_directory("crafted");
  struct Case {
    std::filesystem::path file;
    const char* message;
  };
  // The sizes claimed are 1 GiB and 16 GiB, the second too large for 32 bits, and the last file
  // puts its section table at 2 to the 62. A reader that allocates or seeks by these numbers
  // before comparing them with the file's length would fail in another way than the message
  // expected here.
  const Case cases[] = {
      {crafted_module(directory, "a.so", std::uint64_t{1} << 30, 0), "': a damaged ELF file\n"},
      {crafted_module(directory, "b.so", std::uint64_t{16} << 30, 0), "': a damaged ELF file\n"},
      {crafted_module(directory, "c.so", 0, std::uint64_t{1} << 62), "': a damaged ELF file\n"},
  };
  for (const Case& c : cases) {
    // With 256 MiB of address space at most, a table of the size claimed would
    // not fit (sanitizers reserve more address space than that for themselves).
#if FNHOST_MEMORY_AS_SHIPPED
    const std::string limit = "ulimit -v 262144; ";
#else
    const std::string limit;
#endif
    // The limit and the program run in the same shell, so the limit holds for them and not for the
    // test process. That is why the fnhost helper is not used.
    const std::string command = limit + quote(FNHOST_PATH) + " info " + quote(c.file.string()) + " 2>" +
                                quote((directory / "err").string()) + " >/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.file;
    const std::string err = slurp((directory / "err").string());
    // The text is compared whole. Each message begins with the quote that closes the file's name,
    // so nothing may stand between the name and the reason.
    EXPECT_EQ(err, "fnhost: cannot load '" + c.file.string() + c.message) << c.file;
  }
  // A link to itself, this time given as the module directory, so the error has to come from
  // looking at the directory and not at a candidate in it.
  std::filesystem::create_symlink("loop", directory / "loop");
  const ProgramRun run = fnhost({"--module-dir", (directory / "loop").string(), "call", "YRDIF", "1", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "fnhost: module directory '" + (directory / "loop").string() +
                         "': a loop of symbolic links (or more of them in a row than the system follows)\n");
  std::filesystem::remove_all(directory);
}

// info NAME and info PATH read a file's symbols before loading it, as every
// command does: a library that is no module never runs, and the error says
// what the file is.
TEST(Fnhost, InfoLoadsNoFileThatIsNotAModule) {
  const std::filesystem::path directory = fresh_directory("info");
  // The library is linked under the name of a real module, so that info pelomane picks it by name
  // and only a look at its symbols can tell that it is none.
  std::filesystem::create_symlink(ABORTING_LIBRARY_PATH, directory / "pelomane.so");
  std::filesystem::create_symlink("/etc/hostname", directory / "other.so");
  std::ofstream(directory / "empty.so");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A bare name is looked for in the module directory with .so added, as other is found as
  // other.so, while an argument with a slash is taken as a path. Both ways must end in the same
  // kinds of message: "cannot load" when there is no ELF file to read, "is not a module" when
  // there is one that lacks the exports.
  const Case cases[] = {
      {{"info", ABORTING_LIBRARY_PATH},
       "fnhost: '" + std::string(ABORTING_LIBRARY_PATH) + "' is not a module: exports neither mcn_main nor tkvercn1\n"},
      {{"--module-dir", directory.string(), "info", "pelomane"},
       "fnhost: '" + (directory / "pelomane.so").string() +
           "' is not a module: exports neither mcn_main nor tkvercn1\n"},
      {{"info", "--module-dir", directory.string(), "other"},
       "fnhost: cannot load '" + (directory / "other.so").string() + "': not an ELF file\n"},
      {{"info", (directory / "empty.so").string()},
       "fnhost: cannot load '" + (directory / "empty.so").string() + "': an empty file\n"},
      {{"info", NO_EXPORTS_PATH}, "fnhost: '" + std::string(NO_EXPORTS_PATH) + "' is not a module: exports neither"},
      {{"info", ONLY_MCN_MAIN_PATH},
       "fnhost: '" + std::string(ONLY_MCN_MAIN_PATH) + "' is not a module: exports mcn_main but not tkvercn1\n"},
      {{"info", TWO_RECORDS_PATH},
       "fnhost: '" + std::string(TWO_RECORDS_PATH) + "' holds more than one module record\n"},
      {{"info", (directory / "none.so").string()},
       "fnhost: cannot load '" + (directory / "none.so").string() + "': no such file\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    EXPECT_EQ(run.status, 1) << c.message << run.err;
    EXPECT_EQ(run.err.find("aborting_library: loaded"), std::string::npos) << "ran the library: " << run.err;
    // Only the start of the text is compared, because one case gives its message without the end.
    // The next check still holds the whole to one line.
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "");
  }
  std::filesystem::remove_all(directory);
}

// What batch --help says of --jobs is what the program does.
TEST(Fnhost, BatchHelpGivesTheRangeAndDefaultOfJobs) {
  const ProgramRun run = fnhost({"batch", "--help"});
  EXPECT_EQ(run.status, 0);
  // The expected text is built from the constants the program is compiled with, so the help cannot
  // fall behind when a limit changes. The line break after the comma belongs to it, which fixes
  // where the help wraps.
  EXPECT_NE(run.out.find("--jobs N       evaluate on N threads, 1 to " + std::to_string(refhost::MAX_THREADS) +
                         " (default: one per core available, at most " +
                         std::to_string(fnhost::BATCH_DEFAULT_JOBS_MAX) + ",\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("which keeps batch under 16 MiB"), std::string::npos) << run.out;
}

// With as many jobs as the default takes on a machine of any number of cores,
// batch stays under 16 MiB on the rows that fill a block's input, output and
// messages most: long rows, tiny rows of long results, and malformed ones.
TEST(Fnhost, BatchStaysUnder16MiBWithTheDefaultNumberOfJobs) {
#if !FNHOST_MEMORY_AS_SHIPPED
  // Skipping returns from the test here. The rest is still compiled in such builds but does not
  // run.
  GTEST_SKIP() << "sanitizer and coverage builds take memory of their own";
#endif
  // Written a piece at a time: the child's largest resident set counts the
  // pages this process holds when it forks.
  const std::string path = ::testing::TempDir() + "fnhost-memory-" + std::to_string(::getpid()) + ".csv";
  {
    // The inner block ends the stream's life before the fork, so its buffer is written out and the
    // child reads a complete file.
    std::ofstream file(path, std::ios::binary);
    std::uint64_t state = 77;
    auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return state >> 33;
    };
    std::size_t written = 0;
    std::string piece;
    // About 24 MB is more than the 16 MiB allowed, so a program that kept the whole input in
    // memory would go over the bound.
    while (written < 24'000'000) {
      piece.clear();
      switch (next() % 4) {
        case 0:
          // Four bytes of input make a row whose result is a long fraction, so the output grows
          // far beyond the input it came from.
          for (int row = 0; row < 30000; ++row) piece += "0,1\n";
          break;
        case 1:
          // Two bytes of input make a message of some 70 bytes, which fills the space for messages
          // fastest.
          for (int row = 0; row < 30000; ++row) piece += "x\n";
          break;
        case 2:
          // The longest row has 4 + 64999 = 65003 bytes, just inside the limit of 65536, so it is
          // held whole and evaluated instead of being skipped as overlong.
          piece = "0,1," + std::string(30000 + next() % 35000, 'A') + "\n";
          break;
        default:
          // Each row has a line break inside its quotes, so the end of a row cannot be found by
          // looking for line feeds alone.
          for (int row = 0; row < 3000; ++row) piece += "0,1,\"AC\nT/360\"\n";
          break;
      }
      file << piece;
      written += piece.size();
    }
  }
  // The largest default is passed outright, so the result does not depend on how many cores the
  // test machine has. The text is made before the fork, and the child has nothing left to
  // allocate.
  const std::string jobs = std::to_string(fnhost::BATCH_DEFAULT_JOBS_MAX);
  // Started without a shell in between, so that the memory figures collected below belong to this
  // one child and it can be waited for by its id.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not get back into the test framework. It either becomes the program or, if that
  // fails, leaves through _exit with 127, which the check for status 1 then reports.
  if (child == 0) {
    // Output and messages are thrown away but still written, so the program has to fill and empty
    // its buffers as in a real run.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(FNHOST_PATH, FNHOST_PATH, "--module-dir", MODULE_DIR, "batch", "--mark-errors", "--jobs", jobs.c_str(),
            "YRDIF", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 is used because it returns the resource usage together with the exit status of exactly
  // this child, apart from programs that earlier tests ran.
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  std::remove(path.c_str());
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the rows it marked
  // Linux gives ru_maxrss in KiB, so 16 * 1024 is 16 MiB. It is the peak over the child's life,
  // not the amount at its end.
  EXPECT_LT(usage.ru_maxrss, 16 * 1024) << "KiB at most resident with --jobs " << jobs;
}

}  // namespace
