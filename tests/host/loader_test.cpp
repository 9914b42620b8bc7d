// Loading files that are not modules of this kind gives a clear error, never a
// crash; and finding the module that provides a function.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/test_support.h"

namespace {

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
  std::ofstream(text_file) << "hello\n";
  struct Case {
    std::filesystem::path path;
    const char* message;
  };
  const Case cases[] = {
      {"/nonexistent/pelomane.so", "no such file"},        {text_file, "cannot load"},
      {NO_EXPORTS_PATH, "does not export mcn_main"},       {WRONG_MARKER_PATH, "wrong marker"},
      {NULL_DESCRIBE_PATH, "gave no function definition"},
  };
  for (const auto& c : cases) {
    const std::string message = load_error(c.path);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.path << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
  std::filesystem::remove(text_file);
}

TEST(Loader, FindsTheModuleOfAFunctionWhateverTheCase) {
  refhost::Host host;
  for (const char* name : {"YRDIF", "yrdif", "DatDif"}) {
    const auto module = refhost::open_module_for(name, MODULE_DIR, host);
    EXPECT_TRUE(module->function().name == "YRDIF" || module->function().name == "DATDIF") << name;
  }
  EXPECT_EQ(refhost::open_module_for("datdif", MODULE_DIR, host)->path().filename(), "pelocrim.so");
}

TEST(Loader, SaysWhenNoModuleProvidesAFunction) {
  refhost::Host host;
  try {
    refhost::open_module_for("INTCK", MODULE_DIR, host);
    FAIL() << "no error";
  } catch (const refhost::ModuleError& error) {
    EXPECT_NE(std::string(error.what()).find("provides the function INTCK"), std::string::npos) << error.what();
  }
  EXPECT_THROW(refhost::open_module_for("YRDIF", "/nonexistent-directory", host), refhost::ModuleError);
}

TEST(Loader, ModuleDirectoryComesFromOptionThenEnvironmentThenBuild) {
  ::setenv("FNHOST_MODULE_DIR", "/from/environment", 1);
  EXPECT_EQ(refhost::module_directory("/from/option"), "/from/option");
  EXPECT_EQ(refhost::module_directory(), "/from/environment");
  ::unsetenv("FNHOST_MODULE_DIR");
  EXPECT_EQ(refhost::module_directory(), MODULE_DIR);
  EXPECT_EQ(refhost::module_path("pelomane", "/dir"), "/dir/pelomane.so");
  EXPECT_EQ(refhost::module_path("./x/pelomane.so", "/dir"), "./x/pelomane.so");
}

}  // namespace
