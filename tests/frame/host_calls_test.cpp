// What an entry point asks of the bound host beyond one service: the uppercase
// step (table or service, chosen by the host's character-info record on every
// call) and the breakdown of a date value.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/bound_calls.h"
#include "refhost/calendar.h"
#include "refhost/host.h"
#include "refhost/host_controls.h"

namespace {

std::vector<std::uint32_t> service_lengths;

// The host's uppercase service, counted.
std::int64_t counted_uppercase(unsigned char* bytes, std::uint32_t length) {
  service_lengths.push_back(length);
  return refhost::uppercase_service(bytes, length);
}

class HostCalls : public ::testing::Test {
 protected:
  HostCalls() {
    // The table maps 'q' to '#', the service maps it to 'Q': the result shows
    // which of the two folded the text.
    for (std::size_t b = 0; b < table_.size(); ++b) table_[b] = refhost::Host::uppercase_table()[b];
    table_['q'] = '#';
    refhost::controls(host_).set_uppercase_table(table_.data());
    refhost::controls(host_).set_service<frame::host_uppercase_service>(&counted_uppercase);
    refhost::controls(host_).set_used_flags(0);
    frame::bind_host(host_.record());
    service_lengths.clear();
  }
  ~HostCalls() override { frame::bind_host(nullptr); }

  std::string_view fold(unsigned char (&text)[5], std::int32_t n) {
    frame::fold_basis_text(text, n);
    return {reinterpret_cast<const char*>(text), sizeof text};
  }

  std::array<unsigned char, 256> table_{};
  refhost::Host host_;
};

TEST_F(HostCalls, FoldUsesTheTableUnlessCharacterInfoAsksForTheService) {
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
  std::size_t expected_calls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.has_info) {
      refhost::controls(host_).set_fold_by_service(row.flag);
    } else {
      refhost::controls(host_).set_fold_mode(refhost::FoldMode::table_no_info);
    }
    unsigned char text[] = {'q', 'a', '/', '1', 'Z'};
    EXPECT_EQ(fold(text, 4), row.by_service ? "QA/1Z" : "#A/1Z");
    expected_calls += row.by_service ? 1 : 0;
    ASSERT_EQ(service_lengths.size(), expected_calls);
    if (row.by_service) {
      EXPECT_EQ(service_lengths.back(), 4U);
    }
    EXPECT_EQ(refhost::controls(host_).used_flag(frame::host_uppercase_service::group), expected_calls > 0 ? 1 : 0);
  }
}

TEST_F(HostCalls, FoldModeIsChosenAfreshOnEachCall) {
  unsigned char text[] = {'q', 'q', 'q', 'q', 'q'};
  refhost::controls(host_).set_fold_by_service(0);
  EXPECT_EQ(fold(text, 1), "#qqqq");
  refhost::controls(host_).set_fold_by_service(7);
  EXPECT_EQ(fold(text, 2), "#Qqqq");
  refhost::controls(host_).set_fold_mode(refhost::FoldMode::table_no_info);
  EXPECT_EQ(fold(text, 3), "#Q#qq");
  EXPECT_EQ(service_lengths, std::vector<std::uint32_t>{2});
}

TEST_F(HostCalls, TableFoldReplacesEachByteOnceWhateverTheLength) {
  // A table that is no uppercase at all: every byte maps elsewhere, and folding
  // a byte twice would give yet another value. Every length to 40, the text
  // taken from a run of distinct bytes; the bytes past n stay as they were.
  for (std::size_t b = 0; b < table_.size(); ++b) table_[b] = static_cast<unsigned char>(b * 7 + 3);
  refhost::controls(host_).set_fold_by_service(0);
  for (std::int32_t n = 0; n <= 40; ++n) {
    std::array<unsigned char, 48> text{};
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>(i * 13 + 1);
    const std::array<unsigned char, 48> given = text;
    frame::fold_basis_text(text.data(), n);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char expected = static_cast<std::int32_t>(i) < n ? table_[given[i]] : given[i];
      ASSERT_EQ(text[i], expected) << "length " << n << ", byte " << i;
    }
  }
  EXPECT_TRUE(service_lengths.empty());
}

TEST_F(HostCalls, BufferFoldKeepsTheZerosAfterAShortText) {
  // A call's buffer as take_basis_text leaves it: the text, zeros up to the
  // sixteenth byte, then whatever was there. The table maps every byte
  // elsewhere (zero included) and is not idempotent: each text byte is
  // replaced once by its entry, the zeros stay zero, and no byte after them is
  // written. Every length to 40; the service path is the host's own.
  for (std::size_t b = 0; b < table_.size(); ++b) table_[b] = static_cast<unsigned char>(b * 7 + 3);
  refhost::controls(host_).set_fold_by_service(0);
  for (std::int32_t n = 0; n <= 40; ++n) {
    std::array<unsigned char, 256> buffer{};
    buffer.fill(0xAA);
    for (std::int32_t i = 0; i < 16 || i < n; ++i) buffer[i] = i < n ? static_cast<unsigned char>(i * 13 + 1) : 0;
    const std::array<unsigned char, 256> given = buffer;
    frame::fold_basis_buffer(buffer.data(), n);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const unsigned char expected = static_cast<std::int32_t>(i) < n ? table_[given[i]] : given[i];
      ASSERT_EQ(buffer[i], expected) << "length " << n << ", byte " << i;
    }
  }
  EXPECT_TRUE(service_lengths.empty());
}

TEST_F(HostCalls, EmptyTextIsNeitherReadNorWrittenByTheTable) {
  unsigned char text[] = {'q', 'q', 'q', 'q', 'q'};
  EXPECT_EQ(fold(text, 0), "qqqqq");
  EXPECT_TRUE(service_lengths.empty());
}

TEST_F(HostCalls, BreakdownTruncatesTheHostsPartsTowardZero) {
  // A day number and its fraction, at both ends of the usable range.
  struct Row {
    double value;
    refhost::CivilDate date;
  };
  const Row rows[] = {
      {0.0, {1960, 1, 1}},       {-0.5, {1959, 12, 31}},       {21564.75, {2019, 1, 15}},
      {-138061.0, {1582, 1, 1}}, {6589335.5, {20000, 12, 26}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const frame::HostDate date = frame::break_down(row.value);
    EXPECT_EQ(refhost::CivilDate({date.year, date.month, date.day}), row.date);
  }
  EXPECT_EQ(refhost::controls(host_).used_flag(frame::host_load_date_service::group), 1);
}

}  // namespace
