// The fnhost program as a user runs it: output, errors and exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

std::string quote(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun fnhost(const std::vector<std::string>& arguments, const std::string& input = "") {
  const std::string base = ::testing::TempDir() + "fnhost-" + std::to_string(::getpid());
  std::ofstream(base + ".in", std::ios::binary) << input;
  std::string command = quote(FNHOST_PATH);
  for (const auto& argument : arguments) command += " " + quote(argument);
  command += " <" + quote(base + ".in") + " >" + quote(base + ".out") + " 2>" + quote(base + ".err");
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".out"), slurp(base + ".err")};
}

TEST(Fnhost, CallPrintsTheResultAndStatus) {
  struct Case {
    std::vector<std::string> arguments;
    const char* out;
  };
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
  };
  for (const auto& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments[1] << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[1];
    EXPECT_EQ(run.err, "");
  }
}

TEST(Fnhost, BadInputGivesOneLineAndANonZeroExit) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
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
      {{"info"}, 2, "info takes one MODULE"},
      {{"batch"}, 2, "batch takes FUNCTION [FILE]"},
      {{"batch", "DATDIF", "/nonexistent.csv"}, 1, "cannot open '/nonexistent.csv'"},
      {{"batch", "--fast", "DATDIF"}, 2, "batch: unknown option '--fast'"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = fnhost(c.arguments);
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.status, c.status) << label << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << label << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(Fnhost, HelpForTheProgramAndEachCommand) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"call", "--help"}, {"batch", "--help"}, {"info", "-h"}}) {
    const ProgramRun run = fnhost(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: fnhost", 0), 0u) << run.out;
  }
}

TEST(Fnhost, InfoPrintsTheRecords) {
  const ProgramRun run = fnhost({"info", "pelocrim"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* expected :
       {"module         pelocrim", "function       DATDIF, 3 to 3 arguments",
        "marker         QEV_Image_Information=", "level          001", "slot 12", "QEV_VERSION_HOTFIX_NUMBER="}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

TEST(Fnhost, BatchReadsStandardInputAndFiles) {
  const ProgramRun run = fnhost({"batch", "DATDIF"}, "2019-01-15,2020-07-20,30/360\n2020-07-20,2019-01-15,ACT/365\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2019-01-15,2020-07-20,30/360,545,0\n2020-07-20,2019-01-15,ACT/365,-552,0\n");

  const ProgramRun bad = fnhost({"batch", "DATDIF"}, "2019-01-15,2020-07-20,30/360\n2019-01-15\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 2:"), std::string::npos) << bad.err;

  const ProgramRun marked = fnhost({"batch", "--mark-errors", "DATDIF", "-"}, "x\n1,2,ACT\n");
  EXPECT_EQ(marked.status, 1);
  EXPECT_EQ(marked.out, "x,.,error\n1,2,ACT,.,120836\n");
}

}  // namespace
