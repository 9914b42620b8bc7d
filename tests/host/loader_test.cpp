// Loading files that are not modules of this kind gives a clear error, never a
// crash.

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

namespace {

// Turns a load failure into text that a test can search: load_error binds the file at a path to a
// host of its own and returns the message of the ModuleError thrown on the way, or an empty string
// if nothing throws. The test runs it once per unfit file.
std::string load_error(const std::filesystem::path& path) {
  try {
    refhost::Host host;
    refhost::Module module(path);
    module.bind(host);
  } catch (const refhost::ModuleError& error) {
    return error.what();
  }
  return "";
}

TEST(Loader, NamesWhatIsWrongWithAFileThatIsNoModule) {
  const auto text_file = std::filesystem::temp_directory_path() / ("not-a-library-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the loader opens the file.
  std::ofstream(text_file) << "hello\n";
  struct Case {
    std::filesystem::path path;
    const char* message;
  };
  const Case cases[] = {
      {"/nonexistent/pelomane.so", "no such file"},
      {text_file, "cannot load"},
      {NO_EXPORTS_PATH, "does not export mcn_main"},
      {WRONG_MARKER_PATH, "wrong marker"},
      {NULL_DESCRIBE_PATH, "gave no function definition"},
      {ONLY_MCN_MAIN_PATH, "is not a module: it does not export tkvercn1"},
      {TWO_RECORDS_PATH, "holds more than one module record"},
  };
  for (const auto& c : cases) {
    const std::string message = load_error(c.path);
    // A file that binds without error fails here too, as its empty message holds none of the
    // texts.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.path << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  std::filesystem::remove(text_file);
}

}  // namespace
