// Finding the module directory and the module that provides a function.

#include "module_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/test_support.h"

namespace {

TEST(ModuleSearch, FindsTheModuleOfAFunctionWhateverTheCase) {
  for (const char* name : {"YRDIF", "yrdif", "DatDif"}) {
    const auto module = fnhost::open_module_for(name, MODULE_DIR);
    EXPECT_TRUE(module->function().name == "YRDIF" || module->function().name == "DATDIF") << name;
  }
  EXPECT_EQ(fnhost::open_module_for("datdif", MODULE_DIR)->path().filename(), "pelocrim.so");
}

TEST(ModuleSearch, SaysWhenNoModuleProvidesAFunction) {
  try {
    fnhost::open_module_for("INTCK", MODULE_DIR);
    FAIL() << "no error";
  } catch (const refhost::ModuleError& error) {
    EXPECT_NE(std::string(error.what()).find("provides the function INTCK"), std::string::npos) << error.what();
  }
  EXPECT_THROW(fnhost::open_module_for("YRDIF", "/nonexistent-directory"), refhost::ModuleError);
}

TEST(ModuleSearch, TellsAModuleFileFromTheSymbolsItExports) {
  using Kind = fnhost::ModuleFileCheck::Kind;
  struct Case {
    std::string path;
    Kind kind;
  };
  const Case cases[] = {
      {MODULE_DIR "/pelomane.so", Kind::module},
      {MODULE_DIR "/pelocrim.so", Kind::module},
      {WRONG_MARKER_PATH, Kind::module},
      {NO_EXPORTS_PATH, Kind::not_module},
      {ABORTING_LIBRARY_PATH, Kind::not_module},
      {"/etc/hostname", Kind::unusable},
      {FNHOST_PATH, Kind::not_module},
      {"/nonexistent.so", Kind::unusable},
      {"/", Kind::unusable},
  };
  for (const Case& c : cases) {
    const fnhost::ModuleFileCheck check = fnhost::check_module_file(c.path);
    EXPECT_EQ(check.kind, c.kind) << c.path << ": " << check.reason;
    EXPECT_EQ(check.reason.empty(), c.kind == Kind::module) << c.path;
  }
}

// Without either, the directory comes from the program's own location
// (Fnhost.FindsTheModulesFromItsOwnLocationOnly).
TEST(ModuleSearch, ModuleDirectoryComesFromOptionThenEnvironment) {
  ::setenv("FNHOST_MODULE_DIR", "/from/environment", 1);
  EXPECT_EQ(fnhost::module_directory("/from/option"), "/from/option");
  EXPECT_EQ(fnhost::module_directory(std::nullopt), "/from/environment");
  ::setenv("FNHOST_MODULE_DIR", "", 1);
  EXPECT_NE(fnhost::module_directory(std::nullopt), "");
  ::unsetenv("FNHOST_MODULE_DIR");
  EXPECT_NE(fnhost::module_directory(std::nullopt), MODULE_DIR);
  EXPECT_EQ(fnhost::module_path("pelomane", "/dir"), "/dir/pelomane.so");
  EXPECT_EQ(fnhost::module_path("./x/pelomane.so", "/dir"), "./x/pelomane.so");
}

}  // namespace
