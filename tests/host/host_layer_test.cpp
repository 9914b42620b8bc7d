// The host layer every host binds and calls through: one binding per module
// file per process (however the file is named, whoever binds first and lets go
// last), the table of functions and its check of a file, the one call.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "refhost/functions.h"
#include "refhost/location.h"
#include "refhost/registry.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::iso;

double act_360(const refhost::BoundFile& file) {
  return refhost::call(file.function().entry, iso("2019-01-15"), iso("2020-07-20"), "ACT/360").value();
}

TEST(Registry, OneBindingPerFileHoweverItIsNamed) {
  test_support::FreshCopy copy(PELOMANE_PATH);
  const fs::path link = copy.path().string() + ".link";
  const fs::path hard = copy.path().string() + ".hard";
  fs::create_symlink(copy.path(), link);
  fs::create_hard_link(copy.path(), hard);
  const auto first = refhost::bind_file(copy.path());
  EXPECT_EQ(refhost::bind_file(link), first);
  EXPECT_EQ(refhost::bind_file(hard), first);
  // Another file, even of the same bytes, is bound on its own.
  test_support::FreshCopy other(PELOMANE_PATH);
  EXPECT_NE(refhost::bind_file(other.path()), first);
  fs::remove(link);
  fs::remove(hard);
}

TEST(Registry, TheLastUserToLetGoEndsTheBindingAndANewOneWorks) {
  test_support::FreshCopy copy(PELOMANE_PATH);
  auto first = refhost::bind_file(copy.path());
  auto second = refhost::bind_file(copy.path());
  const refhost::BoundFile* shared = first.get();
  first.reset();
  // The other user still calls through a live host.
  EXPECT_EQ(act_360(*second), 552.0 / 360.0);
  second.reset();
  const auto again = refhost::bind_file(copy.path());
  EXPECT_EQ(act_360(*again), 552.0 / 360.0);
  static_cast<void>(shared);
}

TEST(Registry, HostsOfAnyKindShareTheBindingFromAnyThread) {
  // Threads bind, call and let go of one file over and over, some holding it
  // while others let go: every call reaches a live host.
  test_support::FreshCopy copy(PELOMANE_PATH);
  const auto keeper = std::make_optional(refhost::bind_file(copy.path()));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const auto bound = refhost::bind_file(copy.path());
        if (act_360(*bound) != 552.0 / 360.0) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Registry, AFileThatIsNotThereOrNoModuleIsAnError) {
  EXPECT_THROW(refhost::bind_file("/nonexistent/pelomane.so"), refhost::ModuleError);
  EXPECT_THROW(refhost::bind_file(NO_EXPORTS_PATH), refhost::ModuleError);
}

TEST(Functions, TheTableNamesEachFunctionItsFileAndItsArgumentCounts) {
  EXPECT_EQ(refhost::find_function("yrdif"), &refhost::FUNCTIONS[0]);
  EXPECT_EQ(refhost::find_function("DatDif"), &refhost::FUNCTIONS[1]);
  EXPECT_EQ(refhost::find_function("INTCK"), nullptr);
  EXPECT_EQ(refhost::find_function("YRDIFX"), nullptr);
  // Every letter counts, the last as much as the first.
  for (const char* other : {"YRDIG", "XRDIF", "YRDI", "DATDIG", "DATDI", "BATDIF", ""}) {
    EXPECT_EQ(refhost::find_function(other), nullptr) << other;
  }
  const refhost::BoundFunction yrdif = refhost::bind_function(refhost::YRDIF, MODULE_DIR);
  EXPECT_EQ(yrdif.file().path(), fs::path(MODULE_DIR) / "pelomane.so");
  EXPECT_EQ(yrdif.file().function().min_arguments, refhost::YRDIF.min_arguments);
}

constexpr refhost::FunctionRow YRDIF_OTHER_NAME{"YRDIG", "pelomane.so", 2, 3};
constexpr refhost::FunctionRow YRDIF_OTHER_LEAST{"YRDIF", "pelomane.so", 3, 3};
constexpr refhost::FunctionRow YRDIF_OTHER_MOST{"YRDIF", "pelomane.so", 2, 2};

TEST(Functions, AFileIsTheModuleOfItsFunctionOrAnError) {
  // Each module file named as the other's: the function or its counts differ.
  const struct {
    const refhost::FunctionRow& row;
    const char* path;
    const char* message;
  } cases[] = {
      {refhost::YRDIF, PELOCRIM_PATH, "provides DATDIF with 3 arguments, not YRDIF with 2 or 3"},
      {refhost::DATDIF, PELOMANE_PATH, "provides YRDIF with 2 or 3 arguments, not DATDIF with 3"},
      // The right file, but a row that differs from it in one field each.
      {YRDIF_OTHER_NAME, PELOMANE_PATH, "provides YRDIF with 2 or 3 arguments, not YRDIG with 2 or 3"},
      {YRDIF_OTHER_LEAST, PELOMANE_PATH, "provides YRDIF with 2 or 3 arguments, not YRDIF with 3"},
      {YRDIF_OTHER_MOST, PELOMANE_PATH, "provides YRDIF with 2 or 3 arguments, not YRDIF with 2"},
  };
  for (const auto& c : cases) {
    try {
      refhost::BoundFunction(c.row, c.path);
      ADD_FAILURE() << c.path << " taken for " << c.row.name;
    } catch (const refhost::ModuleError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(Functions, OneRuleOfArgumentCountsAndItsWords) {
  struct Case {
    const refhost::FunctionRow& row;
    std::size_t count;
    const char* fault;  // nullptr: the call may be made
  };
  const Case cases[] = {
      {refhost::YRDIF, 2, nullptr},
      {refhost::YRDIF, 3, nullptr},
      {refhost::YRDIF, 1, "YRDIF takes 2 or 3 arguments, not 1"},
      {refhost::YRDIF, 4, "YRDIF takes 2 or 3 arguments, not 4"},
      {refhost::DATDIF, 3, nullptr},
      {refhost::DATDIF, 2, "DATDIF takes 3 arguments, not 2"},
      {refhost::DATDIF, 0, "DATDIF takes 3 arguments, not 0"},
  };
  for (const Case& c : cases) {
    const auto fault = refhost::argument_count_fault(c.row, c.count);
    EXPECT_EQ(fault.has_value(), c.fault != nullptr) << c.row.name << " " << c.count;
    if (fault && c.fault != nullptr) {
      EXPECT_EQ(*fault, c.fault);
    }
  }
  EXPECT_EQ(refhost::argument_count_fault("F", 1, 4, 5), "F takes 1 to 4 arguments, not 5");
  EXPECT_EQ(refhost::argument_count_fault("F", 1, 1, 2), "F takes 1 argument, not 2");
}

TEST(Functions, EveryFunctionOfTheTableBoundFromOneDirectory) {
  const refhost::BoundFunctions functions(MODULE_DIR);
  ASSERT_EQ(functions.all().size(), std::size(refhost::FUNCTIONS));
  for (const refhost::FunctionRow& row : refhost::FUNCTIONS) {
    EXPECT_EQ(&functions[row].row(), &row);
    EXPECT_EQ(functions[row].file().path(), fs::path(MODULE_DIR) / row.file);
    EXPECT_EQ(functions.find(row.name), &functions[row]);
  }
  EXPECT_EQ(functions.find("datdif"), &functions[refhost::DATDIF]);
  EXPECT_EQ(functions.find("YRDIG"), nullptr);
  // The files are the process's bindings, shared with every other user.
  EXPECT_EQ(functions[refhost::YRDIF].file_binding(),
            refhost::bind_function(refhost::YRDIF, MODULE_DIR).file_binding());
  EXPECT_THROW(refhost::BoundFunctions("/nonexistent"), refhost::ModuleError);
}

TEST(Functions, ABlockCallIsLaidOutOnceForManyEvaluations) {
  const refhost::BoundFunctions functions(MODULE_DIR);
  const double a = iso("2019-01-15");
  const double b = iso("2020-07-20");
  refhost::BlockCall yrdif(functions[refhost::YRDIF], true);
  const std::string bases[] = {"ACT/360", "30/360", "AGE", "ACT/36S"};
  for (const std::string& basis : bases) {
    yrdif.set_basis(basis);
    EXPECT_EQ(yrdif(a, b).bits, refhost::Call(a, b, basis).invoke(functions[refhost::YRDIF].entry()).bits) << basis;
    EXPECT_EQ(yrdif(b, a).bits, refhost::Call(b, a, basis).invoke(functions[refhost::YRDIF].entry()).bits) << basis;
  }
  refhost::BlockCall age(functions[refhost::YRDIF], false);
  EXPECT_EQ(age(a, b).bits, refhost::Call(a, b).invoke(functions[refhost::YRDIF].entry()).bits);
  // DATDIF without a basis is a call it does not take: missing throughout.
  refhost::BlockCall none(functions[refhost::DATDIF], false);
  EXPECT_EQ(none(a, b).bits, frame::MISSING_VALUE_BITS);
  EXPECT_EQ(none(a, b).status, frame::STATUS_INVALID_ARGUMENT);
  refhost::BlockCall datdif(functions[refhost::DATDIF], true);
  datdif.set_basis("ACT/360");
  EXPECT_EQ(datdif.evaluate_bits(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)).value(), 552.0);
}

TEST(Functions, TheOneCallTakesTwoOrThreeArgumentsAsTheBasisIsGivenOrNot) {
  const refhost::BoundFunction yrdif = refhost::bind_function(refhost::YRDIF, MODULE_DIR);
  const refhost::BoundFunction datdif = refhost::bind_function(refhost::DATDIF, MODULE_DIR);
  const double a = iso("2019-01-15");
  const double b = iso("2020-07-20");
  // Two arguments: the age basis; an empty text is a basis that names none.
  EXPECT_EQ(yrdif(a, b, std::nullopt).bits, refhost::Call(a, b).invoke(yrdif.entry()).bits);
  EXPECT_EQ(yrdif(a, b, std::nullopt).bits, yrdif(a, b, "AGE").bits);
  EXPECT_TRUE(yrdif(a, b, "").missing());
  EXPECT_EQ(datdif(a, b, "ACT/360").value(), 552.0);
  // DATDIF needs its basis: without one, the missing value and status.
  const refhost::CallResult none = datdif(a, b, std::nullopt);
  EXPECT_TRUE(none.missing());
  EXPECT_EQ(none.status, frame::STATUS_INVALID_ARGUMENT);
  // The text is read where it lies, to its length only.
  const std::string padded = "ACT/360XYZ";
  EXPECT_EQ(yrdif(a, b, std::string_view(padded).substr(0, 7)).value(), 552.0 / 360.0);
}

TEST(Location, TheDirectoryOfTheFileThatHoldsAnAddress) {
  static const char here = 0;
  // This test program, wherever it was built.
  EXPECT_EQ(refhost::directory_of(&here), fs::canonical("/proc/self/exe").parent_path());
  const auto bound = refhost::bind_file(PELOMANE_PATH);
  EXPECT_EQ(refhost::directory_of(reinterpret_cast<const void*>(bound->function().entry)),
            fs::path(PELOMANE_PATH).parent_path());
}

}  // namespace
