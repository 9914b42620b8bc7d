/*
 * Starts a program with posix_spawn and hands back how it ended and what it wrote. Both output
 * streams go to temporary files that are read once the child has been waited for, so a child that
 * writes a lot to one stream cannot block on a full pipe while the other is being read. A start
 * that fails is reported as a test failure and leaves the status at -1.
 */
#pragma once

// Runs a program with an argument vector, no shell in between, and collects
// its standard output, standard error and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testrun {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::string out_path = ::testing::TempDir() + "run-out-XXXXXX";
  std::string err_path = ::testing::TempDir() + "run-err-XXXXXX";
  // mkstemp writes the chosen name over the X's, so the path strings must be writable; they are
  // used again below to read and delete the files.
  const int out_fd = mkstemp(out_path.data());
  const int err_fd = mkstemp(err_path.data());
  if (out_fd < 0 || err_fd < 0) {
    ADD_FAILURE() << "cannot make temporary files in " << ::testing::TempDir();
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t child = 0;
  // posix_spawn searches no PATH, so the program must be given as a path. It returns an error
  // number rather than setting errno.
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program;
  } else {
    int raw = 0;
    waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  run.out = read_and_remove(out_path);
  run.err = read_and_remove(err_path);
  return run;
}

}  // namespace testrun
