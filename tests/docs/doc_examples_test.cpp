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
// (sqlite, psql and python, which tests/sql runs; pycon, which the Python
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
      const bool sql_session =
          line == "```sqlite" || line == "```psql" || line == "```python" || line == "```pycon";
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
