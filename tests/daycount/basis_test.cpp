#include "daycount/basis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "daycount/argument_checks.h"
#include "guarded_page.h"
#include "support/basis_texts.h"

namespace {

using daycount::BasisCode;
using enum daycount::BasisCode;

// The uppercase step of a host whose table maps a to z onto A to Z and leaves
// every other byte unchanged, unless a test maps a byte differently. Counts
// its calls and keeps the last length it was given.
struct TableFold {
  std::array<unsigned char, 256> table{};
  int calls = 0;
  std::int32_t last_length = -1;

  TableFold() {
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<unsigned char>(b);
    for (unsigned char c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 'a' + 'A');
  }
  TableFold& map(unsigned char from, unsigned char to) {
    table[from] = to;
    return *this;
  }
  void operator()(unsigned char* text, std::int32_t n) {
    ++calls;
    last_length = n;
    for (std::int32_t i = 0; i < n; ++i) text[i] = table[text[i]];
  }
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
  TableFold fold;
  return daycount::recognise_taken_basis(taken.buffer, taken.n, accept_age, fold);
}

// The rules read one by one, and the number of the rule that decided (0: none).
struct ByRules {
  BasisCode basis;
  int rule;
};

ByRules recognise_literally(std::string_view text, bool accept_age) {
  struct LastMatch {
    int rule = 0;
    void folded(const unsigned char*, std::int32_t) {}
    void tried(const daycount::BasisRule& rule_tried, const daycount::RuleSearch& search, const unsigned char*,
               std::int32_t) {
      if (search.matched) rule = rule_tried.number;
    }
  } watcher;
  TakenText taken(text);
  TableFold fold;
  const BasisCode basis = daycount::recognise_by_rules(taken.buffer, taken.n, accept_age, fold, watcher);
  return {basis, watcher.rule};
}

// --- the keyword rules --------------------------------------------------------

TEST(BasisRecognition, BasisTextsSelectTheirBasisByTheRuleThatDecides) {
  for (const auto& row : test_support::BASIS_TEXT_CASES) {
    SCOPED_TRACE("'" + std::string(row.text) + "'");
    EXPECT_EQ(recognise(row.text, true), row.yrdif);
    EXPECT_EQ(recognise(row.text, false), row.datdif);
    const ByRules yrdif = recognise_literally(row.text, true);
    const ByRules datdif = recognise_literally(row.text, false);
    EXPECT_EQ(yrdif.basis, row.yrdif);
    EXPECT_EQ(yrdif.rule, row.yrdif_rule);
    EXPECT_EQ(datdif.basis, row.datdif);
    EXPECT_EQ(datdif.rule, row.datdif_rule);
  }
}

TEST(BasisRecognition, FirstTwoRulesAndTheLastSeeTheTextBeforeFolding) {
  // A fold that turns letters into digits: folded, "xyz/xyz" reads 360/360,
  // but the "360" rules look only at the text as given.
  for (const bool literally : {false, true}) {
    SCOPED_TRACE(literally ? "rules one by one" : "one pass");
    TableFold fold;
    fold.map('x', '3').map('y', '6').map('z', '0');
    TakenText taken("xyz/xyz");
    const BasisCode basis = literally ? daycount::recognise_by_rules(taken.buffer, taken.n, true, fold)
                                      : daycount::recognise_taken_basis(taken.buffer, taken.n, true, fold);
    EXPECT_EQ(basis, BASIS_NONE);
    EXPECT_EQ(taken.view(), "360/360");
  }
}

TEST(BasisRecognition, FoldsInPlaceOnlyWhenTheDigitRulesDoNotDecide) {
  TableFold fold;
  TakenText decided_early("30/360 act");
  EXPECT_EQ(daycount::recognise_taken_basis(decided_early.buffer, decided_early.n, true, fold), BASIS_30_360);
  EXPECT_EQ(fold.calls, 0);
  EXPECT_EQ(decided_early.view(), "30/360 act");

  TakenText folded("act/365");
  // Past the text: never touched. A byte no keyword holds, where the buffer
  // has a zero, so the words read past the text still find no keyword there.
  folded.buffer[folded.n] = 'z';
  EXPECT_EQ(daycount::recognise_taken_basis(folded.buffer, folded.n, true, fold), BASIS_ACT_365);
  EXPECT_EQ(fold.calls, 1);
  EXPECT_EQ(fold.last_length, 7);
  EXPECT_EQ(folded.view(), "ACT/365");
  EXPECT_EQ(folded.buffer[folded.n], 'z');
}

TEST(BasisRecognition, Only256BytesOfALongTextAreExamined) {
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

TEST(BasisRecognition, TextsAreReadOnlyWithinTheirLength) {
  // Every length from 0 to 24 of texts rich in keywords, in a buffer as
  // take_basis_text leaves it (a text of up to 16 bytes followed by zeros up
  // to byte 16), the rest of the buffer filled with keywords: a read past the
  // text, other than of those zeros, would find them. The outcome is that of
  // the rules read one by one.
  const std::string_view poison = "ACT/360 30/360 AGE ACTUAL ";
  const std::string_view sources[] = {"act/365/ACT/360/age/30/360", "  360ACTUAL 365 act  age  ", "30360AGEACT"};
  for (const std::string_view source : sources) {
    for (std::size_t length = 0; length <= 24 && length <= source.size(); ++length) {
      const std::string_view text = source.substr(source.size() - length);
      SCOPED_TRACE("'" + std::string(text) + "'");
      for (const bool accept_age : {true, false}) {
        daycount::BasisBuffer reference{};
        std::memcpy(reference, text.data(), text.size());
        TableFold fold;
        const BasisCode want =
            daycount::recognise_by_rules(reference, static_cast<std::int32_t>(length), accept_age, fold);
        daycount::BasisBuffer taken;
        for (std::size_t i = 0; i < sizeof taken; ++i) taken[i] = static_cast<unsigned char>(poison[i % poison.size()]);
        std::memset(taken, 0, std::max<std::size_t>(length, 16));
        std::memcpy(taken, text.data(), text.size());
        EXPECT_EQ(daycount::recognise_taken_basis(taken, static_cast<std::int32_t>(length), accept_age, fold), want);
      }
    }
  }
}

TEST(BasisRecognition, EmptyTextIsFoldedWithLengthZeroAndNamesNoBasis) {
  daycount::BasisBuffer text{'a'};  // a byte past the text, never read or folded
  TableFold fold;
  EXPECT_EQ(daycount::recognise_taken_basis(text, 0, true, fold), BASIS_NONE);
  EXPECT_EQ(text[0], 'a');
  EXPECT_EQ(fold.calls, 1);
  EXPECT_EQ(fold.last_length, 0);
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

// The rules read one by one (recognise_by_rules) are what the recogniser must
// reproduce, outcome and folded text alike, on both of its paths: the byte
// masks for texts of 4 to 16 bytes and the byte-by-byte passes for the others.
TEST(BasisRecognition, SinglePassesAgreeWithTheRulesReadOneByOne) {
  // Every text of up to six bytes over the bytes the keywords are made of
  // (lowercase and a byte the quirky fold turns into a digit included), then
  // random texts of up to 256 bytes put together from pieces of keywords; both
  // functions' rule sets; a plain fold and one that maps a letter to a digit.
  const std::string_view alphabet = "3065ACTUALGEax/";
  const std::size_t size = alphabet.size();
  // Whole keywords in several cases, keywords cut short or split, separators
  // and bytes no keyword holds. Random texts of single bytes hardly ever spell
  // a keyword, let alone two: put together from these, they often hold
  // several, in every order and overlap, and so decide between the rules.
  const std::string_view pieces[] = {
      "30",     "360",    "365", "ACT", "ACTUAL", "AGE",  "act", "actual", "Act",
      "Actual", "aCtUaL", "age", "Age", "aGE",    "3",    "36",  "60",     "65",
      "0",      "6",      "5",   "A",   "AC",     "CT",   "T",   "ACTU",   "UAL",
      "AL",     "AG",     "GE",  "E",   "a",      "c",    "g",   " ",      "   ",
      "/",      ",",      "-",   "x",   "\t",     "\xFF", "Z",   "BASIS",  std::string_view("\0", 1),
  };
  const std::size_t piece_count = std::size(pieces);
  std::int64_t failures = 0;
  for (const bool quirky : {false, true}) {
    TableFold fold;
    if (quirky) fold.map('x', '3');
    auto check = [&](const unsigned char* bytes, std::int32_t n) {
      for (const bool accept_age : {true, false}) {
        daycount::BasisBuffer reference{};
        std::memcpy(reference, bytes, static_cast<std::size_t>(n));
        // The form an entry point's buffer has: zeros after the text.
        daycount::BasisBuffer taken{};
        std::memcpy(taken, bytes, static_cast<std::size_t>(n));
        const BasisCode got_taken = daycount::recognise_taken_basis(taken, n, accept_age, fold);
        const BasisCode want = daycount::recognise_by_rules(reference, n, accept_age, fold);
        if ((got_taken != want || std::memcmp(taken, reference, static_cast<std::size_t>(n)) != 0) &&
            ++failures <= 10) {
          ADD_FAILURE() << "'" << std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n))
                        << "' accept_age " << accept_age << ": " << got_taken << " instead of " << want;
        }
      }
    };
    unsigned char text[daycount::BASIS_TEXT_MAX];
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
    auto next = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return state >> 33;
    };
    for (int round = 0; round < 300000; ++round) {
      // Mostly the lengths a basis text has, 1 to 40 bytes (both paths and
      // the length where one hands over to the other); one text in four is
      // long, 17 to 256 bytes.
      const auto n = static_cast<std::int32_t>(round % 4 == 0 ? 17 + next() % 240 : 1 + next() % 40);
      std::int32_t filled = 0;
      while (filled < n) {
        const std::string_view piece = pieces[next() % piece_count];
        const auto length = std::min(static_cast<std::int32_t>(piece.size()), n - filled);
        std::memcpy(text + filled, piece.data(), static_cast<std::size_t>(length));
        filled += length;
      }
      check(text, n);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
