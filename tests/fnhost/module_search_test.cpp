// Finding the module directory and the module that provides a function.

#include "module_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace {

TEST(ModuleSearch, FindsTheModuleOfAFunctionWhateverTheCase) {
  // Each spelling may resolve to either function's module, so the loop shows only that letter case
  // does not stop the search.
  for (const char* name : {"YRDIF", "yrdif", "DatDif"}) {
    const auto module = fnhost::open_module_for(name, MODULE_DIR);
    EXPECT_TRUE(module->function().name == "YRDIF" || module->function().name == "DATDIF") << name;
  }
  // The file name ties DATDIF to one module, which the either-name condition in the loop does not
  // do.
  EXPECT_EQ(fnhost::open_module_for("datdif", MODULE_DIR)->path().filename(), "pelocrim.so");
}

TEST(ModuleSearch, SaysWhenNoModuleProvidesAFunction) {
  try {
    fnhost::open_module_for("INTCK", MODULE_DIR);
    // Reached only if the call returns normally. An exception of another type passes the handler
    // below and fails the test as well.
    FAIL() << "no error";
  } catch (const refhost::ModuleError& error) {
    EXPECT_NE(std::string(error.what()).find("provides the function INTCK"), std::string::npos) << error.what();
  }
  // A directory that does not exist gives the same exception type as a function nobody provides,
  // so a caller needs one handler for both.
  EXPECT_THROW(fnhost::open_module_for("YRDIF", "/nonexistent-directory"), refhost::ModuleError);
}

TEST(ModuleSearch, TellsAModuleFileFromTheSymbolsItExports) {
  using Kind = fnhost::ModuleFileCheck::Kind;
  struct Case {
    std::string path;
    Kind kind;
  };
  // The aborting library shows that the check must read the exports without loading the file:
  // running its constructor would end the test process. A file that is not a library, a missing
  // path and a directory are unusable rather than not_module.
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
    // The reason is empty exactly when the file is a module, so a caller can print it for both
    // other kinds.
    EXPECT_EQ(check.reason.empty(), c.kind == Kind::module) << c.path;
  }
}

// The file loaded is the file checked: another file that takes the name
// between the check and the load (here a library whose constructor aborts the
// process) is never loaded.
TEST(ModuleSearch, LoadsTheFileItCheckedWhicheverFileBearsItsNameByThen) {
  const std::filesystem::path directory =
      std::filesystem::path(::testing::TempDir()) / ("swapped-" + std::to_string(::getpid()));
  // copy_file throws when its target exists, so leftovers of an earlier run with the same process
  // id have to go first.
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const std::filesystem::path candidate = directory / "candidate.so";
  std::filesystem::copy_file(MODULE_DIR "/pelocrim.so", candidate);
  const fnhost::ModuleFileCheck check = fnhost::check_module_file(candidate);
  ASSERT_EQ(check.kind, fnhost::ModuleFileCheck::Kind::module) << check.reason;
  std::filesystem::copy_file(ABORTING_LIBRARY_PATH, directory / "other.so");
  // Renaming gives the name to a different file, while the descriptor held by the check still
  // refers to the first one. Copying straight over the candidate would instead change the contents
  // of the file that is already open.
  std::filesystem::rename(directory / "other.so", candidate);
  // The descriptor decides what is loaded and the path is only recorded, as the two expectations
  // below show. Opening by path here would run the aborting constructor.
  const auto bound = refhost::bind_open_file(check.file.get(), candidate);
  EXPECT_EQ(bound->function().name, "DATDIF");
  EXPECT_EQ(bound->path(), candidate);
  std::filesystem::remove_all(directory);
}

TEST(ModuleSearch, RefusesAFifoWithoutOpeningIt) {
  const std::string fifo = ::testing::TempDir() + "module-fifo-" + std::to_string(::getpid()) + ".so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  const fnhost::ModuleFileCheck check = fnhost::check_module_file(fifo);
  EXPECT_EQ(check.kind, fnhost::ModuleFileCheck::Kind::unusable);
  EXPECT_EQ(check.reason, "a FIFO (named pipe), not a regular file");
  std::filesystem::remove(fifo);
}

// Without either, the directory comes from the program's own location
// (Fnhost.FindsTheModulesFromItsOwnLocationOnly).
TEST(ModuleSearch, ModuleDirectoryComesFromOptionThenEnvironment) {
  ::setenv("FNHOST_MODULE_DIR", "/from/environment", 1);
  EXPECT_EQ(fnhost::module_directory("/from/option"), "/from/option");
  EXPECT_EQ(fnhost::module_directory(std::nullopt), "/from/environment");
  ::setenv("FNHOST_MODULE_DIR", "", 1);
  // A variable that is set but empty must not become an empty directory.
  EXPECT_NE(fnhost::module_directory(std::nullopt), "");
  ::unsetenv("FNHOST_MODULE_DIR");
  EXPECT_NE(fnhost::module_directory(std::nullopt), MODULE_DIR);
  EXPECT_EQ(fnhost::module_path("pelomane", "/dir"), "/dir/pelomane.so");
  // A name that is already a path with its suffix comes back unchanged, whereas the bare name
  // above gains both directory and ".so".
  EXPECT_EQ(fnhost::module_path("./x/pelomane.so", "/dir"), "./x/pelomane.so");
}

}  // namespace
