// The examples of the user's guide and of the fnhost manual page, run through
// the built fnhost against the built modules, so that the documents cannot drift
// from what the functions do.
//
// In the guide every fenced code block is a `console` block of "$ fnhost ..."
// commands, each followed by exactly what it prints; a table after the line
// "<!-- checked: basis texts -->" lists basis texts and the basis YRDIF and
// DATDIF read them as. In the manual page, the commands between .nf and .fi are
// run, and the lines after a command are what it prints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "explain/run_program.h"

namespace {

struct Example {
  int line = 0;  // where the command stands in its document
  std::vector<std::string> words;
  std::string expected;  // what it prints, every line ended by a newline
  bool shows_output = false;
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits a command line as a POSIX shell would for the forms the documents use:
// blanks between words, '...' and "..." quoting, and a backslash outside single
// quotes escaping the next character.
std::vector<std::string> split_words(const std::string& command, std::string& error) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'' || c == '"') {
      const std::size_t close = command.find(c, i + 1);
      if (close == std::string::npos) {
        error = "unterminated quote";
        return {};
      }
      word += command.substr(i + 1, close - i - 1);
      in_word = true;
      i = close;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      in_word = true;
    } else if (c == '|' || c == '<' || c == '>' || c == ';' || c == '&' || c == '$' || c == '`') {
      error = std::string("shell syntax '") + c + "' cannot be checked";
      return {};
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Runs one example with the built fnhost and the built modules.
testrun::ProgramRun run_example(const Example& example) {
  std::vector<std::string> arguments = {"--module-dir", MODULE_DIR};
  arguments.insert(arguments.end(), example.words.begin() + 1, example.words.end());
  return testrun::run_program(FNHOST_PATH, arguments);
}

void check_example(const std::string& document, const Example& example) {
  SCOPED_TRACE(document + ":" + std::to_string(example.line));
  ASSERT_FALSE(example.words.empty());
  ASSERT_EQ(example.words[0], "fnhost") << "only fnhost commands can be checked";
  const testrun::ProgramRun run = run_example(example);
  if (example.shows_output) {
    EXPECT_EQ(run.out + run.err, example.expected);
  } else {
    EXPECT_FALSE(run.out.empty());
  }
  // An example that shows an error shows its one line; any other must succeed.
  if (example.expected.rfind("fnhost:", 0) != 0) {
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// The console blocks of the guide; fails on any other kind of fenced block, so
// that no example goes unchecked, except the sessions of the other hosts
// (sqlite, psql and python, which tests/sql runs; duckdb, DuckDB's shell, and
// c, DuckDB's C API, which tests/sql's DuckDB tests run through their driver
// and a compiler; py, a script for Python's duckdb module, which no Debian
// package gives; pycon, which the Python package's tests run; r, which the R
// package's tests run).
std::vector<Example> guide_examples(const std::vector<std::string>& lines) {
  std::vector<Example> examples;
  bool in_block = false;
  bool in_sql_session = false;
  bool command_in_block = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    if (line.rfind("```", 0) == 0) {
      const bool sql_session = line == "```sqlite" || line == "```psql" || line == "```python" || line == "```pycon" ||
                               line == "```r" || line == "```duckdb" || line == "```c" || line == "```py";
      if (!in_block && line != "```console" && !sql_session) {
        ADD_FAILURE() << "guide.md:" << number << ": a fenced block that is not a console example: " << line;
      }
      in_block = !in_block;
      in_sql_session = in_block && sql_session;
      command_in_block = false;
      continue;
    }
    if (!in_block || in_sql_session) continue;
    if (line.rfind("$ ", 0) == 0) {
      Example example;
      example.line = number;
      std::string error;
      example.words = split_words(line.substr(2), error);
      if (!error.empty()) ADD_FAILURE() << "guide.md:" << number << ": " << error;
      example.shows_output = true;
      examples.push_back(example);
      command_in_block = true;
    } else if (!command_in_block) {
      ADD_FAILURE() << "guide.md:" << number << ": output with no command before it: " << line;
    } else {
      examples.back().expected += line + "\n";
    }
  }
  EXPECT_FALSE(in_block) << "guide.md ends inside a fenced block";
  return examples;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> table_cells(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(trim(cell));
  return cells;
}

// What `fnhost explain` says the text selects, in the words of the guide's table.
std::string selected_basis(const std::string& function, const std::string& text) {
  const testrun::ProgramRun run = testrun::run_program(
      FNHOST_PATH, {"--module-dir", MODULE_DIR, "explain", "--json", function, "2019-01-15", "2020-07-20", text});
  EXPECT_EQ(run.status, 0) << run.err;
  const nlohmann::json working = nlohmann::json::parse(run.out, nullptr, false);
  if (working.is_discarded()) return "(not JSON)";
  for (const auto& step : working.at("steps")) {
    if (step.at("step") != "basis") continue;
    const auto& basis = step.at("facts").at("basis");
    if (basis.is_null()) return "none";
    return basis == "AGE" ? "age" : basis.get<std::string>();
  }
  return "(no basis step)";
}

TEST(Guide, EveryExampleGivesWhatTheGuideShows) {
  const std::vector<Example> examples = guide_examples(read_lines(GUIDE_PATH));
  // A change of format that hid the examples from this test must not pass.
  EXPECT_GE(examples.size(), 40u);
  for (const Example& example : examples) check_example("guide.md", example);
}

TEST(Guide, TheTableOfBasisTextsMatchesWhatTheFunctionsSelect) {
  const std::vector<std::string> lines = read_lines(GUIDE_PATH);
  std::size_t row = 0;
  while (row < lines.size() && lines[row] != "<!-- checked: basis texts -->") ++row;
  ASSERT_LT(row, lines.size()) << "no checked table of basis texts";
  row += 3;  // the marker, the heading and the rule under it
  int checked = 0;
  for (; row < lines.size() && lines[row].rfind("|", 0) == 0; ++row) {
    const std::vector<std::string> cells = table_cells(lines[row]);
    SCOPED_TRACE("guide.md:" + std::to_string(row + 1));
    ASSERT_GE(cells.size(), 3u);
    const std::string& text = cells[0];
    ASSERT_TRUE(text.size() >= 2 && text.front() == '`' && text.back() == '`') << text;
    const std::string basis = text.substr(1, text.size() - 2);
    EXPECT_EQ(selected_basis("YRDIF", basis), cells[1]) << basis;
    EXPECT_EQ(selected_basis("DATDIF", basis), cells[2]) << basis;
    ++checked;
  }
  EXPECT_GE(checked, 25);
}

// The guide's pictures: each image of docs/pictures/ follows the line
// "<!-- picture: FILE = fnhost explain --svg ... -->" that says how it is
// made, and holds exactly what that command writes now (the target
// doc_pictures writes them all again).
TEST(Guide, EveryPictureIsWhatItsCommandDrawsNow) {
  const std::vector<std::string> lines = read_lines(GUIDE_PATH);
  const std::string marker = "<!-- picture: ";
  const std::string docs = std::string(GUIDE_PATH).substr(0, std::string(GUIDE_PATH).rfind('/') + 1);
  int pictures = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("](pictures/") != std::string::npos) {
      EXPECT_TRUE(i > 0 && lines[i - 1].rfind(marker, 0) == 0) << "guide.md:" << i + 1 << ": a picture with no command";
    }
    if (line.rfind(marker, 0) != 0) continue;
    SCOPED_TRACE("guide.md:" + std::to_string(i + 1));
    const std::size_t equals = line.find(" = ");
    ASSERT_NE(equals, std::string::npos);
    ASSERT_TRUE(line.size() > equals + 7 && line.compare(line.size() - 4, 4, " -->") == 0) << line;
    const std::string file = line.substr(marker.size(), equals - marker.size());
    std::string error;
    const std::vector<std::string> words = split_words(line.substr(equals + 3, line.size() - 4 - equals - 3), error);
    ASSERT_EQ(error, "");
    ASSERT_GE(words.size(), 3u);
    ASSERT_EQ(words[0], "fnhost");
    ASSERT_EQ(words[1], "explain");
    ASSERT_EQ(words[2], "--svg");
    ASSERT_LT(i + 1, lines.size());
    EXPECT_NE(lines[i + 1].find("](" + file + ")"), std::string::npos) << "the image after the marker is not " << file;
    std::vector<std::string> arguments = {"--module-dir", MODULE_DIR};
    arguments.insert(arguments.end(), words.begin() + 1, words.end());
    const testrun::ProgramRun run = testrun::run_program(FNHOST_PATH, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(docs + file, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no " << docs + file;
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), run.out) << docs + file
                                     << " is not what its command draws now: cmake --build build --target doc_pictures";
    ++pictures;
  }
  EXPECT_GE(pictures, 3);
}

TEST(ManPage, EveryExampleRuns) {
  const std::vector<std::string> lines = read_lines(MAN_PAGE_PATH);
  std::vector<Example> examples;
  bool in_example = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line == ".nf" || line == ".fi") {
      in_example = line == ".nf";
      continue;
    }
    if (!in_example) continue;
    // Roff writes a minus as \- .
    for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) line.erase(at, 1);
    if (line.rfind("$ ", 0) == 0) {
      Example example;
      example.line = static_cast<int>(i) + 1;
      std::string error;
      example.words = split_words(line.substr(2), error);
      EXPECT_EQ(error, "") << "fnhost.1:" << example.line;
      examples.push_back(example);
    } else if (!examples.empty()) {
      examples.back().expected += line + "\n";
      examples.back().shows_output = true;
    }
  }
  EXPECT_GE(examples.size(), 4u);
  for (const Example& example : examples) check_example("fnhost.1", example);
}

// A document's text as one line, runs of blanks and line ends made one space,
// so that a statement is found however the lines are wrapped.
std::string flowing_text(const std::string& path) {
  std::string text;
  for (const std::string& line : read_lines(path)) {
    for (const char c : line + " ") {
      const bool blank = c == ' ' || c == '\t';
      if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : c;
    }
  }
  return text;
}

// Statements the guide and the manual page make in prose, each found in both
// documents as written and held to what fnhost does: a command (with `input`
// written to a file given as its last argument) and what it prints, standard
// output then standard error, in full or (`part`) in part.
TEST(Documents, TheirStatementsHoldForTheProgram) {
  struct Statement {
    std::string guide;
    std::string manual;
    std::vector<std::string> arguments;
    std::string input;
    std::string shows;
    bool part = false;
  };
  const std::string blanks_250(250, ' ');
  const Statement statements[] = {
      // The 256 bytes of a basis text count the blanks before it.
      {"after 250 blanks, `ACT/360` is cut to `ACT/36`, which names no basis, and the result is missing",
       "after 250 blanks, ACT/360 is cut to ACT/36, which names no basis.",
       {"call", "YRDIF", "2019-01-15", "2020-07-20", blanks_250 + "ACT/360"},
       "",
       "missing (status 120836)\n"},
      {"Blanks before or between the keywords change nothing by themselves",
       "Only its first 256 bytes are looked at, blanks at its start included",
       {"call", "YRDIF", "2019-01-15", "2020-07-20", blanks_250.substr(1) + "ACT/360"},
       "",
       "1.5333333333333334 (status 0)\n"},
      // Whole numbers below 2^53 as integers.
      {"below 2⁵³ in magnitude, which every whole result of the functions is, is printed as the integer it is "
       "(100000, not 1e+05)",
       "below 2\\(ha53 in magnitude, which every whole result of the functions is, is printed as an integer "
       "(100000, not 1e+05)",
       {"call", "DATDIF", "0", "100000", "ACT/ACT"},
       "",
       "100000 (status 0)\n"},
      // Line ends as they came, a CR alone named, rows of several lines.
      {"LF or CRLF, each written back as it came",
       "A line ends with LF or CRLF, and its end is written back as it came",
       {"batch", "DATDIF"},
       "0,1,ACT/ACT\r\n0,2,ACT/ACT\n",
       "0,1,ACT/ACT,1,0\r\n0,2,ACT/ACT,2,0\n"},
      {"a row holding a CR outside quotes is malformed, and the message says so",
       "A CR alone ends no line: a row holding one outside quotes is malformed, and the error says so",
       {"batch", "DATDIF"},
       "0,1,ACT/ACT\r0,2,ACT/ACT\r",
       "fnhost: batch: line 1: a carriage return (CR) that ends no line: lines must end with LF or CRLF, not CR "
       "alone\n"},
      {"a message about it names the lines it spans (`lines 4 to 6`)",
       "an error about the row names the lines it spans .RB ( \"lines 4 to 6\" ).",
       {"batch", "--mark-errors", "DATDIF"},
       "0,1,ACT/ACT\n\n0,2,ACT/ACT\n0,\"1\n\n\",ACT\n",
       "0,1,ACT/ACT,1,0\n\n0,2,ACT/ACT,2,0\n0,\"1\n\n\",ACT,.,error\n"
       "fnhost: batch: lines 4 to 6: date2: '1\\x0A\\x0A' is neither a date (yyyy-mm-dd) nor a day number\n"
       "fnhost: batch: 1 row(s) marked as errors (3 line(s) not evaluated)\n"},
      // The header is the first row that is not blank; --missing.
      {"with `--header` the first row that is not blank is written back with `,result,status` appended (blank "
       "lines before it are written back as they are)",
       "the first row that is not blank is a header and is written back with .B ,result,status appended; blank "
       "lines before it are written back as they are.",
       {"batch", "--header", "YRDIF"},
       "\nstart,end\n0,366\n",
       "\nstart,end,result,status\n0,366,1,0\n"},
      {"with `--missing ''` (an empty field) or `--missing NA` the result column holds numbers",
       "a missing result is written as .I TEXT instead: .B \\-\\-missing \\(aq\\(aq (an empty field) or .B "
       "\\-\\-missing NA gives",
       {"batch", "--missing", "", "DATDIF"},
       "0,1,AGE\n",
       "0,1,AGE,,120836\n"},
      {"and `.` or `NA` for the missing value",
       "or a full stop or .B NA for the missing value.",
       {"call", "DATDIF", "NA", "0", "ACT"},
       "",
       "missing (status 120836)\n"},
      // The range and the default of --jobs.
      {"`--jobs N` spreads the work over N threads, N from 1 to 256",
       "(1 to 256) the rows are read, evaluated and written in blocks",
       {"batch", "--help"},
       "",
       "--jobs N       evaluate on N threads, 1 to 256 (default: one per core available, at most 11,",
       true},
      {"By default N is one per core, at most 11, so that `fnhost batch` stays under 16 MiB",
       "is the number of cores available, at most 11, so that .B batch stays under 16 MiB",
       {"batch", "--help"},
       "",
       "which keeps batch under 16 MiB",
       true},
  };
  const std::string guide = flowing_text(GUIDE_PATH);
  const std::string manual = flowing_text(MAN_PAGE_PATH);
  int number = 0;
  for (const Statement& statement : statements) {
    SCOPED_TRACE("statement " + std::to_string(++number));
    EXPECT_NE(guide.find(statement.guide), std::string::npos) << "guide.md does not say: " << statement.guide;
    EXPECT_NE(manual.find(statement.manual), std::string::npos) << "fnhost.1 does not say: " << statement.manual;
    std::vector<std::string> arguments = {"--module-dir", MODULE_DIR};
    arguments.insert(arguments.end(), statement.arguments.begin(), statement.arguments.end());
    const std::string path = ::testing::TempDir() + "doc-statement-" + std::to_string(::getpid()) + ".csv";
    if (!statement.input.empty()) {
      std::ofstream(path, std::ios::binary) << statement.input;
      arguments.push_back(path);
    }
    const testrun::ProgramRun run = testrun::run_program(FNHOST_PATH, arguments);
    std::remove(path.c_str());
    if (statement.part) {
      EXPECT_NE((run.out + run.err).find(statement.shows), std::string::npos) << run.out << run.err;
    } else {
      EXPECT_EQ(run.out + run.err, statement.shows);
    }
  }
}

// Every command that `fnhost --help` lists has its entry in the manual page.
TEST(ManPage, DescribesEveryCommandOfTheHelp) {
  const testrun::ProgramRun help = testrun::run_program(FNHOST_PATH, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::stringstream in(help.out);
  std::vector<std::string> commands;
  bool in_commands = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "commands:") {
      in_commands = true;
    } else if (line.empty()) {
      in_commands = false;
    } else if (in_commands && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  EXPECT_GE(commands.size(), 4u) << help.out;
  const std::vector<std::string> page = read_lines(MAN_PAGE_PATH);
  for (const std::string& command : commands) {
    bool described = false;
    for (const std::string& line : page) described = described || line.rfind(".B " + command + " ", 0) == 0;
    EXPECT_TRUE(described) << "no entry for '" << command << "' in fnhost.1";
  }
}

}  // namespace
