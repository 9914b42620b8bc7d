#include "daycount/basis.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "daycount/argument_checks.h"
#include "frame/host_record.h"
#include "frame/host_services.h"
#include "guarded_page.h"

namespace {

using daycount::BasisCode;

// A host as small as recognition needs: an uppercase table (a to z onto A to
// Z, every other byte unchanged), an uppercase service in group 0 slot 331 that
// does the same on its own and counts its calls, the used-flag bytes the stub
// marks, and a character-info record whose flag picks the service.
class FakeHost {
 public:
  FakeHost() {
    for (std::size_t b = 0; b < table_.size(); ++b) {
      table_[b] = static_cast<unsigned char>(b);
    }
    for (unsigned char c = 'a'; c <= 'z'; ++c) {
      table_[c] = static_cast<unsigned char>(c - 'a' + 'A');
    }
    group_0_[331] = reinterpret_cast<frame::ServiceRoutine>(&uppercase_service);
    service_vector_[0] = group_0_.data();
    record_.service_vector = service_vector_.data();
    record_.used_flags = used_flags_.data();
    record_.uppercase_table = table_.data();
    record_.character_info = nullptr;
    active = this;
    frame::bind_host(&record_);
  }
  ~FakeHost() {
    frame::bind_host(nullptr);
    active = nullptr;
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Fold through the character-info record with this flag value.
  void set_character_info(std::uint64_t fold_by_service) {
    info_.fold_by_service = fold_by_service;
    record_.character_info = &info_;
  }
  void clear_character_info() { record_.character_info = nullptr; }
  // Make the table map one byte differently from the service.
  void map_in_table(unsigned char from, unsigned char to) { table_[from] = to; }

  int service_calls() const { return static_cast<int>(service_lengths_.size()); }
  const std::vector<std::uint32_t>& service_lengths() const { return service_lengths_; }
  unsigned char used_flag(std::size_t group) const { return used_flags_[group]; }

 private:
  static std::int64_t uppercase_service(unsigned char* text, std::uint32_t n) {
    active->service_lengths_.push_back(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (text[i] >= 'a' && text[i] <= 'z') {
        text[i] = static_cast<unsigned char>(text[i] - 'a' + 'A');
      }
    }
    return 0;
  }

  static inline FakeHost* active = nullptr;

  std::array<unsigned char, 256> table_{};
  std::array<frame::ServiceRoutine, 332> group_0_{};
  std::array<frame::ServiceGroupTable, 165> service_vector_{};
  std::array<unsigned char, 165> used_flags_{};
  frame::CharacterInfo info_{};
  frame::HostRecord record_{};
  std::vector<std::uint32_t> service_lengths_;
};

// A basis text as an entry point holds it: copied into the call's buffer and
// trimmed.
struct TakenText {
  daycount::BasisBuffer buffer{};
  std::int32_t n = 0;

  explicit TakenText(std::string_view text) {
    frame::StringArgument argument{};
    argument.bytes = reinterpret_cast<const unsigned char*>(text.data());
    argument.length = static_cast<std::int32_t>(text.size());
    n = daycount::take_basis_text(&argument, buffer);
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)}; }
};

BasisCode recognise(std::string_view text, bool accept_age) {
  TakenText taken(text);
  return daycount::recognise_basis(taken.buffer, taken.n, accept_age);
}

class BasisRecognition : public ::testing::Test {
 protected:
  FakeHost host_;
};

// --- the keyword rules --------------------------------------------------------

struct BasisRow {
  std::string_view text;
  BasisCode with_age;     // the year-difference module
  BasisCode without_age;  // the day-difference module
};

using enum daycount::BasisCode;

constexpr BasisRow BASIS_ROWS[] = {
    {"30/360", BASIS_30_360, BASIS_30_360},
    {"30E/360", BASIS_30_360, BASIS_30_360},
    {"360/360", BASIS_30_360, BASIS_30_360},
    {"360", BASIS_30_360, BASIS_30_360},
    {"ACT/ACT", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"act/act", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"ACTACT", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"Actual", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"ACT/360", BASIS_ACT_360, BASIS_ACT_360},
    {"actual/360", BASIS_ACT_360, BASIS_ACT_360},
    {"ACT/365", BASIS_ACT_365, BASIS_ACT_365},
    {"ACTUAL/365", BASIS_ACT_365, BASIS_ACT_365},
    {"ACT/365/360", BASIS_ACT_360, BASIS_ACT_360},
    {"ACT/ACT/360", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"ACT/360/360", BASIS_30_360, BASIS_30_360},
    {"ACT/30/360", BASIS_30_360, BASIS_30_360},
    {"AGE", BASIS_AGE, BASIS_NONE},
    {"age", BASIS_AGE, BASIS_NONE},
    {"AGE/360", BASIS_AGE, BASIS_30_360},
    {"360/ACT", BASIS_30_360, BASIS_30_360},
    {"A/360", BASIS_30_360, BASIS_30_360},
    {"ACT", BASIS_NONE, BASIS_NONE},
    {"ACT/366", BASIS_NONE, BASIS_NONE},
    {"30/365", BASIS_NONE, BASIS_NONE},
    {"30", BASIS_NONE, BASIS_NONE},
    {"AC T/ACT", BASIS_NONE, BASIS_NONE},
    {"", BASIS_NONE, BASIS_NONE},
    {"      ", BASIS_NONE, BASIS_NONE},
    {"   ACT/ACT   ", BASIS_ACT_ACT, BASIS_ACT_ACT},
    {"\tact/360\t", BASIS_ACT_360, BASIS_ACT_360},
    {"AC\tT/ACT", BASIS_NONE, BASIS_NONE},
    {"actual/365 and more text", BASIS_ACT_365, BASIS_ACT_365},
};

TEST_F(BasisRecognition, KeywordTableInBothFoldModes) {
  for (const bool by_service : {false, true}) {
    if (by_service) {
      host_.set_character_info(1);
    } else {
      host_.clear_character_info();
    }
    for (const BasisRow& row : BASIS_ROWS) {
      SCOPED_TRACE(std::string(row.text) + (by_service ? " (service)" : " (table)"));
      EXPECT_EQ(recognise(row.text, true), row.with_age);
      EXPECT_EQ(recognise(row.text, false), row.without_age);
    }
  }
}

TEST_F(BasisRecognition, FirstTwoRulesSeeTheTextBeforeFolding) {
  // A table that turns letters into digits: folded, "xyz/xyz" reads 360/360,
  // but the "360" rules look only at the text as given.
  host_.map_in_table('x', '3');
  host_.map_in_table('y', '6');
  host_.map_in_table('z', '0');
  TakenText taken("xyz/xyz");
  EXPECT_EQ(daycount::recognise_basis(taken.buffer, taken.n, true), BASIS_NONE);
  EXPECT_EQ(taken.view(), "360/360");
}

TEST_F(BasisRecognition, FoldsInPlaceOnlyWhenTheDigitRulesDoNotDecide) {
  host_.set_character_info(1);
  TakenText decided_early("30/360 act");
  EXPECT_EQ(daycount::recognise_basis(decided_early.buffer, decided_early.n, true), BASIS_30_360);
  EXPECT_EQ(host_.service_calls(), 0);
  EXPECT_EQ(decided_early.view(), "30/360 act");

  TakenText folded("act/365");
  folded.buffer[folded.n] = 'z';  // past the text: never touched
  EXPECT_EQ(daycount::recognise_basis(folded.buffer, folded.n, true), BASIS_ACT_365);
  EXPECT_EQ(host_.service_calls(), 1);
  EXPECT_EQ(folded.view(), "ACT/365");
  EXPECT_EQ(folded.buffer[folded.n], 'z');
}

TEST_F(BasisRecognition, Only256BytesOfALongTextAreExamined) {
  struct Row {
    std::size_t keyword_at;
    BasisCode expected;
  };
  // "ACT/360" is seven bytes: at 249 it ends on byte 255, at 250 its last
  // byte is cut off, at 260 it lies wholly beyond the limit.
  const Row rows[] = {{0, BASIS_ACT_360}, {249, BASIS_ACT_360}, {250, BASIS_NONE}, {260, BASIS_NONE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keyword_at);
    std::string text(300, 'x');
    text.replace(row.keyword_at, 7, "ACT/360");
    EXPECT_EQ(recognise(text, true), row.expected);
    EXPECT_EQ(recognise(text, false), row.expected);
  }
}

// --- the uppercase step ------------------------------------------------------

TEST_F(BasisRecognition, FoldUsesTheTableUnlessCharacterInfoAsksForTheService) {
  // The table maps 'q' to '#', the service maps it to 'Q': the result shows
  // which of the two folded the text.
  host_.map_in_table('q', '#');
  struct Row {
    const char* what;
    bool has_info;
    std::uint64_t flag;
    bool by_service;
  };
  const Row rows[] = {
      {"no character info", false, 0, false},
      {"flag zero", true, 0, false},
      {"flag one", true, 1, true},
      {"flag only in the high half", true, std::uint64_t{1} << 40, true},
      {"flag all ones", true, ~std::uint64_t{0}, true},
  };
  int expected_calls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.has_info) {
      host_.set_character_info(row.flag);
    } else {
      host_.clear_character_info();
    }
    unsigned char text[] = {'q', 'a', '/', '1', 'Z'};
    daycount::fold_basis_text(text, 4);
    const std::string_view folded(reinterpret_cast<const char*>(text), sizeof text);
    EXPECT_EQ(folded, row.by_service ? "QA/1Z" : "#A/1Z");
    expected_calls += row.by_service ? 1 : 0;
    ASSERT_EQ(host_.service_calls(), expected_calls);
    if (row.by_service) {
      EXPECT_EQ(host_.service_lengths().back(), 4U);
    }
  }
}

TEST_F(BasisRecognition, FoldModeIsChosenAfreshOnEachCall) {
  // "xct/360" is ACT/360 only when the table folds it.
  host_.map_in_table('x', 'A');
  host_.set_character_info(0);
  EXPECT_EQ(recognise("xct/360", true), BASIS_ACT_360);
  host_.set_character_info(7);
  EXPECT_EQ(recognise("xct/360", true), BASIS_30_360);
  EXPECT_EQ(host_.service_calls(), 1);
  EXPECT_EQ(host_.used_flag(0), 1);
  host_.clear_character_info();
  EXPECT_EQ(recognise("xct/360", true), BASIS_ACT_360);
  EXPECT_EQ(host_.service_calls(), 1);
}

TEST_F(BasisRecognition, EmptyTextIsNeitherReadNorWrittenByTheTable) {
  unsigned char text[] = {'a'};
  daycount::fold_basis_text(text, 0);
  EXPECT_EQ(text[0], 'a');
  EXPECT_EQ(daycount::recognise_basis(text, 0, true), BASIS_NONE);
  EXPECT_EQ(text[0], 'a');
}

// --- find_bytes -----------------------------------------------------------------

struct FindRow {
  const char* what;
  std::string_view data;
  std::string_view key;
  std::int32_t expected;
};

std::int32_t find(std::string_view data, std::string_view key) {
  // Data and key each end against an inaccessible byte: a read past either
  // stops the test.
  daycount_test::GuardedPage data_page;
  daycount_test::GuardedPage key_page;
  return daycount::find_bytes(data_page.against_end(data), static_cast<std::int32_t>(data.size()),
                              key_page.against_end(key), static_cast<std::int32_t>(key.size()));
}

TEST(FindBytes, FindsTheFirstWholeOccurrence) {
  const FindRow rows[] = {
      {"at the start", "ACT/360", "ACT", 0},
      {"at the very end", "ACT/360", "360", 4},
      {"lowest of several", "360/360/360", "360", 0},
      {"after a partial match", "ACACT", "ACT", 2},
      {"after an overlapping partial match", "3336", "336", 1},
      {"first byte matches, rest cut off by the end", "XAC", "ACT", -1},
      {"key longer than the data", "AC", "ACT", -1},
      {"key equal to the data", "ACTUAL", "ACTUAL", 0},
      {"absent", "ACT/365", "360", -1},
      {"one-byte key", "xyz", "z", 2},
      {"empty data", "", "A", -1},
      {"empty key in empty data", "", "", 0},
      {"empty key", "ABC", "", 0},
      {"case matters", "act", "ACT", -1},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(find(row.data, row.key), row.expected);
  }
}

TEST(FindBytes, NeverLooksAtOrBeyondTheDataLength) {
  const unsigned char data[] = {'A', 'C', 'T', '3', '6', '0'};
  const unsigned char act[] = {'A', 'C', 'T'};
  const unsigned char key_360[] = {'3', '6', '0'};
  EXPECT_EQ(daycount::find_bytes(data, 2, act, 3), -1);
  EXPECT_EQ(daycount::find_bytes(data, 3, act, 3), 0);
  EXPECT_EQ(daycount::find_bytes(data, 5, key_360, 3), -1);
  EXPECT_EQ(daycount::find_bytes(data, 6, key_360, 3), 3);
  EXPECT_EQ(daycount::find_bytes(data, -4, act, 3), -1);
}

TEST(FindBytes, KeyLengthBelowOne) {
  using namespace std::string_view_literals;
  daycount_test::GuardedPage data_page;
  daycount_test::GuardedPage key_page;
  daycount_test::GuardedPage empty_key_page;
  const unsigned char* data = data_page.against_end("30/360");
  // Keys that end at their zero byte.
  const unsigned char* key_360 = key_page.against_end("360\0"sv);
  const unsigned char* empty_key = empty_key_page.against_end("\0"sv);
  // A length of 0 finds the empty key at 0, even with no data at all.
  EXPECT_EQ(daycount::find_bytes(data, 6, key_360, 0), 0);
  EXPECT_EQ(daycount::find_bytes(nullptr, 0, key_360, 0), 0);
  // A null key with a negative length: also 0.
  EXPECT_EQ(daycount::find_bytes(data, 6, nullptr, -1), 0);
  EXPECT_EQ(daycount::find_bytes(data, 0, nullptr, -3), 0);
  // Otherwise a negative length means up to the key's first zero byte.
  EXPECT_EQ(daycount::find_bytes(data, 6, key_360, -1), 3);
  EXPECT_EQ(daycount::find_bytes(data, 5, key_360, -7), -1);
  EXPECT_EQ(daycount::find_bytes(data, 0, key_360, -1), -1);
  // A zero-terminated key that is empty: empty data gives -1, other data 0.
  EXPECT_EQ(daycount::find_bytes(data, 0, empty_key, -1), -1);
  EXPECT_EQ(daycount::find_bytes(data, 6, empty_key, -1), 0);
}

}  // namespace

namespace {

// The rules searched one by one with find_bytes, in their order: what the
// recogniser's single passes must reproduce.
BasisCode recognise_by_searches(unsigned char* text, std::int32_t n, bool accept_age) {
  auto find = [](const unsigned char* data, std::int32_t length, std::string_view key) {
    return daycount::find_bytes(data, length, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<std::int32_t>(key.size()));
  };
  auto after = [&](std::int32_t found, std::int32_t found_length, std::string_view key) {
    const std::int32_t start = found + found_length;
    return find(text + start, n - start, key) >= 0;
  };
  const std::int32_t first_30 = find(text, n, "30");
  if (first_30 >= 0 && after(first_30, 2, "360")) return BASIS_30_360;
  const std::int32_t first_360 = find(text, n, "360");
  if (first_360 >= 0 && after(first_360, 3, "360")) return BASIS_30_360;
  daycount::fold_basis_text(text, n);
  const std::int32_t first_act = find(text, n, "ACT");
  if (first_act >= 0) {
    if (after(first_act, 3, "ACT")) return BASIS_ACT_ACT;
    if (after(first_act, 3, "360")) return BASIS_ACT_360;
    if (after(first_act, 3, "365")) return BASIS_ACT_365;
  }
  if (find(text, n, "ACTUAL") >= 0) return BASIS_ACT_ACT;
  if (accept_age && find(text, n, "AGE") >= 0) return BASIS_AGE;
  if (first_360 >= 0) return BASIS_30_360;
  return BASIS_NONE;
}

TEST_F(BasisRecognition, SinglePassesAgreeWithTheRulesSearchedOneByOne) {
  // Every text of up to six bytes over the bytes the keywords are made of
  // (lowercase and a byte the table folds into a digit included), then random
  // longer ones; both modules' rule sets, both fold modes. The folded buffers
  // must agree too.
  host_.map_in_table('x', '3');
  const std::string_view alphabet = "3065ACTUALGEax/";
  const std::size_t size = alphabet.size();
  std::int64_t failures = 0;
  auto check = [&](const unsigned char* bytes, std::int32_t n) {
    for (const bool accept_age : {true, false}) {
      daycount::BasisBuffer mine{};
      daycount::BasisBuffer reference{};
      std::memcpy(mine, bytes, static_cast<std::size_t>(n));
      std::memcpy(reference, bytes, static_cast<std::size_t>(n));
      const BasisCode got = daycount::recognise_basis(mine, n, accept_age);
      const BasisCode want = recognise_by_searches(reference, n, accept_age);
      if ((got != want || std::memcmp(mine, reference, static_cast<std::size_t>(n)) != 0) && ++failures <= 10) {
        ADD_FAILURE() << "'" << std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n))
                      << "' accept_age " << accept_age << ": " << got << " instead of " << want;
      }
    }
  };
  for (const bool by_service : {false, true}) {
    if (by_service) host_.set_character_info(1);
    unsigned char text[24];
    for (std::int32_t n = 0; n <= 6; ++n) {
      std::size_t combinations = 1;
      for (std::int32_t i = 0; i < n; ++i) combinations *= size;
      for (std::size_t c = 0; c < combinations; ++c) {
        std::size_t rest = c;
        for (std::int32_t i = 0; i < n; ++i) {
          text[i] = static_cast<unsigned char>(alphabet[rest % size]);
          rest /= size;
        }
        check(text, n);
      }
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int round = 0; round < 300000; ++round) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto n = static_cast<std::int32_t>(7 + (state >> 59) % 18);
      for (std::int32_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text[i] = static_cast<unsigned char>(alphabet[(state >> 33) % size]);
      }
      check(text, n);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
