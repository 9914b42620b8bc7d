// The SQLite extension loaded by sqlite3_load_extension into this program,
// which links the SQLite library (Debian's libsqlite3) and is built as the
// rest of the build is: under the address, undefined-behaviour and thread
// sanitizers too, where the engine's own programs (the sqlite3 shell, Python's
// sqlite3 module) cannot load the instrumented extension. The cases of
// sqlite_cases.json, which sqlite_test.py runs through those programs; a
// seeded sample in every form SQLite reads, against the modules called
// directly; connections that share the process's binding and outlive each
// other; connections on many threads at once; a load that fails.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "refhost/moment.h"
#include "support/test_support.h"

namespace {

// 1960-01-01 00:00 in SQLite's Julian milliseconds.
constexpr std::int64_t HOST_EPOCH = 210551140800000;
constexpr std::int64_t MILLISECONDS_PER_DAY = 86400000;

struct Close {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Close>;

Connection connect() {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("cannot open a database");
  Connection connection(db);
  char* error = nullptr;
  sqlite3_enable_load_extension(db, 1);
  if (sqlite3_load_extension(db, PELO_SQLITE_EXTENSION, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("cannot load the extension: " + message);
  }
  sqlite3_enable_load_extension(db, 0);
  return connection;
}

// A value bound to a parameter or read from a column.
struct Null {
  bool operator==(const Null&) const = default;
};
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// One statement's first column of its first row, or its error message.
struct Outcome {
  std::optional<Value> value;
  std::string error;
};

void bind(sqlite3_stmt* statement, int index, const Value& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    sqlite3_bind_int64(statement, index, *integer);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_bind_double(statement, index, *real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else if (const auto* blob = std::get_if<Blob>(&value)) {
    sqlite3_bind_blob(statement, index, blob->bytes.data(), static_cast<int>(blob->bytes.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(statement, index);
  }
}

Value column(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      return std::int64_t{sqlite3_column_int64(statement, index)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
      return Blob{std::string(bytes, bytes + sqlite3_column_bytes(statement, index))};
    }
    default:
      return Null{};
  }
}

// Runs `sql` with `parameters`; the rows' columns, or the error.
struct Rows {
  std::vector<std::vector<Value>> rows;
  std::string error;
};

Rows run(sqlite3* db, const std::string& sql, const std::vector<Value>& parameters = {}) {
  sqlite3_stmt* statement = nullptr;
  Rows result;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    result.error = sqlite3_errmsg(db);
    return result;
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) bind(statement, static_cast<int>(i + 1), parameters[i]);
  int status = SQLITE_OK;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) row.push_back(column(statement, i));
    result.rows.push_back(std::move(row));
  }
  if (status != SQLITE_DONE) result.error = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return result;
}

// The one value of a one-row, one-column statement that must succeed.
Value one(sqlite3* db, const std::string& sql, const std::vector<Value>& parameters = {}) {
  Rows result = run(db, sql, parameters);
  if (!result.error.empty()) throw std::runtime_error(sql + ": " + result.error);
  if (result.rows.size() != 1 || result.rows[0].size() != 1) throw std::runtime_error(sql + ": not one value");
  return result.rows[0][0];
}

void execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

const nlohmann::json& cases() {
  static const nlohmann::json loaded = [] {
    std::ifstream file(SQLITE_CASES);
    return nlohmann::json::parse(file);
  }();
  return loaded;
}

// A value of the case table: a string as TEXT, a number as INTEGER or REAL.
Value value_of(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return value.get<double>();
}

// The host's date value of SQLite's own reading of a value: julianday(), as
// the Julian milliseconds SQLite keeps, by the rule for moments.
std::optional<double> sqlite_date_value(sqlite3* db, const Value& value) {
  const Value julian_day = one(db, "SELECT julianday(?)", {value});
  if (std::holds_alternative<Null>(julian_day)) return std::nullopt;
  const auto milliseconds = std::llround(std::get<double>(julian_day) * 86400000.0);
  return refhost::date_value_of_ticks(milliseconds - HOST_EPOCH, MILLISECONDS_PER_DAY, 0);
}

TEST(SqliteExtension, DateFormsAreTheDaysSqliteReads) {
  const Connection db = connect();
  ASSERT_FALSE(cases()["date_forms"].empty());
  for (const auto& form : cases()["date_forms"]) {
    const Value value = value_of(form[0]);
    std::vector<Value> bound{value};
    // A text also as a BLOB of its bytes, which SQLite reads as text.
    if (const auto* text = std::get_if<std::string>(&value)) bound.emplace_back(Blob{*text});
    for (const Value& argument : bound) {
      SCOPED_TRACE(form.dump() + (std::holds_alternative<Blob>(argument) ? " as a BLOB" : ""));
      const auto day = form[1].get<double>();
      EXPECT_EQ(one(db.get(), "SELECT datdif('1960-01-01', ?, 'ACT/ACT')", {argument}), Value{day});
      const std::optional<double> sqlite_value = sqlite_date_value(db.get(), argument);
      ASSERT_TRUE(sqlite_value.has_value());
      EXPECT_EQ(std::floor(*sqlite_value), day);
    }
  }
}

TEST(SqliteExtension, NullAndMissingResultsAreNull) {
  const Connection db = connect();
  for (const char* list : {"null_results", "missing_results"}) {
    ASSERT_FALSE(cases()[list].empty());
    for (const auto& expression : cases()[list]) {
      SCOPED_TRACE(expression.get<std::string>());
      EXPECT_EQ(one(db.get(), "SELECT " + expression.get<std::string>()), Value{Null{}});
    }
  }
}

// Decided as SQLite's date functions decide: what julianday() reads as no
// date is no date to the functions and to pelo_explain either, NULL.
TEST(SqliteExtension, DatesSqliteDoesNotReadGiveNull) {
  const Connection db = connect();
  ASSERT_FALSE(cases()["not_dates"].empty());
  for (const auto& value : cases()["not_dates"]) {
    const std::string v = value.get<std::string>();
    SCOPED_TRACE(v);
    EXPECT_EQ(one(db.get(), "SELECT julianday(" + v + ") IS NULL"), Value{std::int64_t{1}});
    for (const std::string& call :
         {"yrdif(" + v + ", '2021-01-01')", "yrdif('2021-01-01', " + v + ", 'ACT/360')",
          "datdif(" + v + ", '2021-01-01', 'ACT/ACT')", "pelo_explain('YRDIF', '2021-01-01', " + v + ")",
          "pelo_explain('DATDIF', " + v + ", '2021-01-01', '30/360')"}) {
      EXPECT_EQ(one(db.get(), "SELECT " + call), Value{Null{}}) << call;
    }
  }
}

// A basis or function name of any type is read as text, as SQLite's own text
// functions read it; pelo_explain's document nests as JSON.
TEST(SqliteExtension, ExpressionsOfOneValue) {
  const Connection db = connect();
  ASSERT_FALSE(cases()["same_results"].empty());
  for (const auto& pair : cases()["same_results"]) {
    SCOPED_TRACE(pair[0].get<std::string>());
    const Value left = one(db.get(), "SELECT " + pair[0].get<std::string>());
    EXPECT_FALSE(std::holds_alternative<Null>(left));
    EXPECT_EQ(left, one(db.get(), "SELECT " + pair[1].get<std::string>()));
  }
}

TEST(SqliteExtension, BadArgumentsAreErrorsThatNameThem) {
  const Connection db = connect();
  ASSERT_FALSE(cases()["errors"].empty());
  for (const auto& error : cases()["errors"]) {
    SCOPED_TRACE(error[0].get<std::string>());
    EXPECT_EQ(run(db.get(), "SELECT " + error[0].get<std::string>()).error, error[1].get<std::string>());
  }
}

// pelo_explain reads its dates as the functions do: the same date value in any
// form gives the same document, whose working agrees with the module.
TEST(SqliteExtension, ExplainGivesOneDocumentForEveryFormOfADate) {
  const Connection db = connect();
  const std::string sql = "SELECT pelo_explain('YRDIF', ?, '2020-07-20', 'ACT/ACT')";
  const Value text = one(db.get(), sql, {std::string("2019-01-15")});
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  for (const Value& form : std::vector<Value>{Blob{"2019-01-15"}, 2458498.5, std::string("2019-01-15 00:00:00.000")}) {
    EXPECT_EQ(one(db.get(), sql, {form}), text);
  }
  const nlohmann::json document = nlohmann::json::parse(std::get<std::string>(text));
  EXPECT_EQ(document.at("function"), "YRDIF");
  EXPECT_EQ(document.at("call").at("date1"), 21564);
  EXPECT_TRUE(document.at("agrees").get<bool>());
  EXPECT_EQ(document.at("result").at("text"), "1.510824163485291");
  // Two arguments of dates: YRDIF on the age basis; the function's name in any case.
  const nlohmann::json age = nlohmann::json::parse(
      std::get<std::string>(one(db.get(), "SELECT pelo_explain('yrdif', '2019-01-15', '2020-07-20')")));
  EXPECT_EQ(age.at("steps").at(1).at("facts").at("basis"), "AGE");
}

// The three results of a row: YRDIF with the basis, YRDIF with two arguments,
// DATDIF with the basis, NULL where missing.
using Results = std::vector<Value>;

Results expected_results(double date1, double date2, const std::string& basis) {
  const frame::EntryPoint yrdif = test_support::pelomane().module.entry_point();
  const frame::EntryPoint datdif = test_support::pelocrim().module.entry_point();
  Results results;
  for (const refhost::CallResult& call :
       {refhost::call(yrdif, date1, date2, basis), refhost::call(yrdif, date1, date2, std::nullopt),
        refhost::call(datdif, date1, date2, basis)}) {
    if (call.missing()) {
      results.emplace_back(Null{});
    } else {
      results.emplace_back(call.value());
    }
  }
  return results;
}

// Doubles compared by bits, so that -0.0 and 0.0 differ.
std::string describe(const Results& results) {
  std::string text;
  for (const Value& value : results) {
    char item[48];
    if (const auto* real = std::get_if<double>(&value)) {
      std::snprintf(item, sizeof item, "%a ", *real);
    } else {
      std::snprintf(item, sizeof item, "%s ", std::holds_alternative<Null>(value) ? "NULL" : "other");
    }
    text += item;
  }
  return text;
}

// Day numbers from 1582 to 9999 in the forms SQLite reads, with times of day,
// time zones and bases; each row with the date values SQLite's own
// julianday() gives for its dates.
struct Sample {
  std::vector<std::vector<Value>> rows;  // date1, date2, basis
  std::vector<Results> expected;
};

Value sqlite_form(std::mt19937_64& random, std::int64_t day, int second) {
  const refhost::CivilDate date = *refhost::civil_date(day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day, second / 3600,
                second / 60 % 60, second % 60);
  const double julian_day = static_cast<double>(day) + second / 86400.0 + 2436934.5;
  switch (random() % 6) {
    case 0:
      return std::string(text);
    case 1: {
      char zoned[80];
      std::snprintf(zoned, sizeof zoned, "%s.%03d %c%02d:%02d", text, static_cast<int>(random() % 1000),
                    random() % 2 == 0 ? '+' : '-', static_cast<int>(random() % 15), static_cast<int>(random() % 60));
      return std::string(zoned);
    }
    case 2:
      return Blob{text};
    case 3:
      return julian_day;
    case 4: {
      char number[40];
      std::snprintf(number, sizeof number, "%.17g", julian_day);
      return std::string(number);
    }
    default:
      return std::int64_t{day + 2436935};  // noon
  }
}

const Sample& sample() {
  static const Sample made = [] {
    const char* bases[] = {"30/360", "ACT/ACT", "ACT/360", "ACT/365", "AGE", "act/360", " 30/360", "XYZ", ""};
    std::mt19937_64 random(1313);
    const std::int64_t first = 138061;  // 1582-01-01
    const std::int64_t last = 2932896;  // 9999-12-31
    const Connection db = connect();
    Sample sample;
    for (int i = 0; i < 600; ++i) {
      const std::int64_t day1 = first + static_cast<std::int64_t>(random() % (last - first + 1));
      const std::int64_t day2 =
          std::clamp<std::int64_t>(day1 + static_cast<std::int64_t>(random() % 8001) - 4000, first, last);
      const Value date1 = sqlite_form(random, day1, static_cast<int>(random() % 86400));
      const Value date2 = sqlite_form(random, day2, static_cast<int>(random() % 86400));
      const std::string basis = bases[i % std::size(bases)];
      const std::optional<double> value1 = sqlite_date_value(db.get(), date1);
      const std::optional<double> value2 = sqlite_date_value(db.get(), date2);
      if (!value1 || !value2) throw std::logic_error("a sample date SQLite does not read");
      sample.rows.push_back({date1, date2, basis});
      sample.expected.push_back(expected_results(*value1, *value2, basis));
    }
    return sample;
  }();
  return made;
}

std::vector<Results> evaluate(sqlite3* db, const Sample& sample) {
  std::vector<Results> got;
  for (const auto& row : sample.rows) {
    const Rows result = run(db, "SELECT yrdif(?1, ?2, ?3), yrdif(?1, ?2), datdif(?1, ?2, ?3)", row);
    if (!result.error.empty() || result.rows.size() != 1)
      throw std::runtime_error("a sample row failed: " + result.error);
    got.push_back(result.rows[0]);
  }
  return got;
}

bool same_bits(const Results& a, const Results& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto* x = std::get_if<double>(&a[i]);
    const auto* y = std::get_if<double>(&b[i]);
    if ((x == nullptr) != (y == nullptr)) return false;
    if (x != nullptr ? test_support::bits(*x) != test_support::bits(*y) : a[i] != b[i]) return false;
  }
  return true;
}

TEST(SqliteExtension, SampleGivesTheModulesBits) {
  const Connection db = connect();
  const std::vector<Results> got = evaluate(db.get(), sample());
  int values = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(same_bits(got[i], sample().expected[i]))
        << "row " << i << ": got " << describe(got[i]) << "expected " << describe(sample().expected[i]);
    for (const Value& value : sample().expected[i]) values += std::holds_alternative<double>(value) ? 1 : 0;
  }
  // Worth something only with values and missing results both.
  EXPECT_GT(values, static_cast<int>(got.size()));
  EXPECT_LT(values, static_cast<int>(got.size()) * 3);
}

// The functions evaluate through the column evaluation, the basis kept for the
// statement where it is a constant and recognised once per distinct text where
// it comes from a column; the _through_modules functions call the modules for
// every row. Both give the same bits, row by row, in one statement.
TEST(SqliteExtension, ThroughModulesGivesTheSameBitsInOneStatement) {
  const Connection db = connect();
  execute(db.get(), "CREATE TABLE t(d1, d2, b)");
  for (const auto& row : sample().rows) {
    const Rows inserted = run(db.get(), "INSERT INTO t VALUES (?1, ?2, ?3)", row);
    ASSERT_EQ(inserted.error, "");
  }
  for (const char* function : {"yrdif", "datdif"}) {
    const std::string f(function);
    const Rows got = run(db.get(), "SELECT " + f + "(d1, d2, b), " + f + "_through_modules(d1, d2, b), " + f +
                                       "(d1, d2, 'act/365'), " + f + "_through_modules(d1, d2, 'act/365'), " + f +
                                       "(d1, d2, b || ''), " + f + "_through_modules(d1, d2, b || '') FROM t");
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.rows.size(), sample().rows.size());
    for (std::size_t i = 0; i < got.rows.size(); ++i) {
      for (std::size_t k = 0; k < 6; k += 2) {
        EXPECT_TRUE(same_bits({got.rows[i][k]}, {got.rows[i][k + 1]})) << function << " row " << i << " column " << k;
      }
    }
  }
  EXPECT_EQ(std::get<double>(one(db.get(), "SELECT yrdif_through_modules('2019-01-15', '2020-07-20')")),
            std::get<double>(one(db.get(), "SELECT yrdif('2019-01-15', '2020-07-20')")));
}

TEST(SqliteExtension, ConnectionsOnManyThreadsGiveTheSameBits) {
  // Each thread loads the extension into a connection of its own and
  // evaluates the whole sample, all at once, over the process's one binding.
  constexpr int THREADS = 4;
  const Sample& rows = sample();
  std::vector<std::vector<Results>> got(THREADS);
  std::vector<std::string> failures(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&rows, &got, &failures, t] {
      try {
        const Connection db = connect();
        got[t] = evaluate(db.get(), rows);
      } catch (const std::exception& error) {
        failures[t] = error.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    ASSERT_EQ(got[t].size(), rows.expected.size());
    for (std::size_t i = 0; i < got[t].size(); ++i) {
      EXPECT_TRUE(same_bits(got[t][i], rows.expected[i])) << "thread " << t << ", row " << i;
    }
  }
}

TEST(SqliteExtension, ConnectionsShareOneBindingAndOutliveEachOther) {
  // Closing one connection leaves the others working, and a later connection
  // binds again.
  Connection first = connect();
  const Connection second = connect();
  first.reset();
  EXPECT_EQ(one(second.get(), "SELECT datdif('2019-01-15', '2020-07-20', 'ACT/360')"), Value{552.0});
  const Connection third = connect();
  EXPECT_EQ(one(third.get(), "SELECT datdif('2019-01-15', '2020-07-20', '30/360')"), Value{545.0});
}

TEST(SqliteExtension, UsableInGeneratedColumnsAndIndexesOfAnUntrustedSchema) {
  // Deterministic and innocuous: allowed where trusted_schema is off.
  const Connection db = connect();
  execute(db.get(), R"(
    PRAGMA trusted_schema = OFF;
    CREATE TABLE loan (start TEXT, maturity TEXT,
                       tenor REAL GENERATED ALWAYS AS (yrdif(start, maturity, 'ACT/360')));
    CREATE INDEX loan_days ON loan (datdif(start, maturity, '30/360'));
    INSERT INTO loan (start, maturity) VALUES ('2019-01-15', '2020-07-20'), ('2021-03-31', '2021-02-28');
  )");
  const Rows rows = run(db.get(),
                        "SELECT tenor, datdif(start, maturity, '30/360') FROM loan "
                        "WHERE datdif(start, maturity, '30/360') > 0");
  ASSERT_EQ(rows.error, "");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_TRUE(same_bits(
      rows.rows[0], {expected_results(test_support::iso("2019-01-15"), test_support::iso("2020-07-20"), "ACT/360")[0],
                     Value{545.0}}));
  const Rows plan = run(db.get(), "EXPLAIN QUERY PLAN SELECT * FROM loan WHERE datdif(start, maturity, '30/360') > 0");
  ASSERT_FALSE(plan.rows.empty());
  EXPECT_NE(std::get<std::string>(plan.rows[0].back()).find("loan_days"), std::string::npos);
}

TEST(SqliteExtension, ModulesNotFoundFailTheLoad) {
  // A copy of the extension alone, away from the modules: the load fails and
  // says why.
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("pelo-sqlite-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work / "sqlite");
  std::filesystem::copy_file(PELO_SQLITE_EXTENSION, work / "sqlite" / "pelo.so",
                             std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const Connection connection(db);
  sqlite3_enable_load_extension(db, 1);
  char* error = nullptr;
  EXPECT_NE(sqlite3_load_extension(db, (work / "sqlite" / "pelo.so").c_str(), nullptr, &error), SQLITE_OK);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error),
            "error during initialization: pelo: cannot load '" + work.string() + "/pelomane.so': no such file");
  sqlite3_free(error);
  std::filesystem::remove_all(work);
}

}  // namespace
