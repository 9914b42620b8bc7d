// The header records of the built modules, read byte by byte at their offsets
// as the host reads them.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "module_cases.h"

namespace {

using module_cases::ModuleCase;

// Reads the records that a module exposes to its host as plain bytes at fixed offsets, so a change
// in layout shows up even if the structures still compile. The small helpers below extract values
// and text fields and judge the form of texts that may differ between builds, such as release
// dates. The tests start from the image record, follow its pointers to the module list, get the
// function definition through describe, and have tkvercn1 copy the version record into a buffer.
const unsigned char* bytes_of(const void* record) { return static_cast<const unsigned char*>(record); }

template <typename T>
T read_at(const unsigned char* bytes, std::size_t offset) {
  // Copying the bytes avoids an unaligned or wrongly typed access at an arbitrary offset. T has to
  // be trivially copyable.
  T value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// A text field: `text` from `offset`, then zero bytes up to `offset + width`.
void expect_field(const unsigned char* bytes, std::size_t offset, std::size_t width, const std::string& text) {
  // A failure here leaves only this helper; the calling test goes on with its next check.
  ASSERT_LE(text.size(), width);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + offset, text.size()), text) << "at " << offset;
  // A text that fills the whole width has no zero after it, and the loop then checks nothing.
  for (std::size_t i = offset + text.size(); i < offset + width; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

std::string field_text(const unsigned char* bytes, std::size_t offset, std::size_t width) {
  const char* start = reinterpret_cast<const char*>(bytes) + offset;
  // strnlen stops at the width, so a full field without a terminator does not run on into the next
  // one.
  return std::string(start, strnlen(start, width));
}

// True when every character of `text` is a letter or digit or one of `others`.
bool made_of(const std::string& text, const std::string& others) {
  for (char c : text) {
    // The cast is needed because isalnum is undefined for negative char values. An empty text
    // passes, so callers check the length separately.
    if (!std::isalnum(static_cast<unsigned char>(c)) && others.find(c) == std::string::npos) return false;
  }
  return true;
}

bool is_digits(const std::string& text) {
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return !text.empty();
}

// "Mon dd yyyy" with the day blank-padded.
bool is_release_date(const std::string& text) {
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The length is tested first, which makes the fixed positions below valid.
  if (text.size() != 11 || text[3] != ' ' || text[6] != ' ') return false;
  const auto month = months.find(text.substr(0, 3));
  // A match must start at a multiple of 3: "anF" is found at position 1 but is no month.
  if (month == std::string::npos || month % 3 != 0) return false;
  const bool day_ok =
      (text[4] == ' ' || (text[4] >= '1' && text[4] <= '3')) && std::isdigit(static_cast<unsigned char>(text[5]));
  return day_ok && is_digits(text.substr(7));
}

class Records : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(Records, ImageInformationRecordHasItsLayoutAndTexts) {
  const auto& module = GetParam().bound().module;
  const unsigned char* image = bytes_of(&module.image());

  expect_field(image, 0, 24, "QEV_Image_Information=");
  EXPECT_EQ(read_at<std::uint64_t>(image, 24), 0x50454C4F00010000ULL);
  // The text is first read from the field and judged by its form, a digit, a point and two digits,
  // since the version itself is not fixed here.
  const std::string short_version = field_text(image, 32, 6);
  EXPECT_TRUE(short_version.size() == 4 && short_version[1] == '.' && is_digits(short_version.substr(0, 1)) &&
              is_digits(short_version.substr(2)))
      << short_version;
  // The text came from this very field, so what this adds is the check that the rest of the field
  // is zero. The same holds for the release and its date below.
  expect_field(image, 32, 6, short_version);
  const std::string release = field_text(image, 38, 20);
  EXPECT_EQ(release.size(), 16u);
  expect_field(image, 38, 20, release);
  const std::string release_date = field_text(image, 58, 30);
  EXPECT_TRUE(is_release_date(release_date)) << release_date;
  expect_field(image, 58, 30, release_date);
  // The text fields end at 58 + 30 = 88. Two pointers follow, the module list at 88 and this
  // notice at 96, and then the last field at 104.
  const auto notice = read_at<const char*>(image, 96);
  ASSERT_NE(notice, nullptr);
  EXPECT_GT(std::strlen(notice), 0u);
  EXPECT_EQ(std::strchr(notice, '\n'), nullptr) << "the notice is one line";
  expect_field(image, 104, 8, "001");
}

TEST_P(Records, ModuleListHoldsExactlyTheModuleRecord) {
  const auto& module = GetParam().bound().module;
  const auto list = read_at<const void* const*>(bytes_of(&module.image()), 88);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  // The list ends with a null pointer, so a null in second place means exactly one module.
  EXPECT_EQ(list[1], nullptr);

  const unsigned char* record = bytes_of(list[0]);
  const unsigned char fixed[12] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(record, fixed, sizeof fixed), 0);
  // The name starts right after the 12 fixed bytes and its field ends at 24, where the pointer
  // read next begins.
  expect_field(record, 12, 12, GetParam().module_name);
  EXPECT_NE(read_at<const void*>(record, 24), nullptr);
  EXPECT_EQ(read_at<std::uint32_t>(record, 32), 1u);
  EXPECT_EQ(read_at<std::uint32_t>(record, 36), 9683u);
}

TEST_P(Records, FunctionDefinitionGivesNameAndArgumentCounts) {
  auto& bound = GetParam().bound();
  void* descriptor = bound.module.describe(1);
  ASSERT_NE(descriptor, nullptr);
  const auto definition = bytes_of(read_at<const void*>(bytes_of(descriptor), 8));
  // Releasing the descriptor this early is fine because the definition it points to belongs to the
  // module, not to the block.
  refhost::Host::release(descriptor);

  expect_field(definition, 0, 24, GetParam().function_name);
  // The minimum differs, 2 for YRDIF and 3 for DATDIF, while the maximum is 3 for both.
  EXPECT_EQ(read_at<std::uint16_t>(definition, 24), GetParam().min_arguments);
  EXPECT_EQ(read_at<std::uint16_t>(definition, 26), 3u);
  EXPECT_EQ(read_at<std::uint32_t>(definition, 28), 0x42u);
  EXPECT_EQ(read_at<std::uint32_t>(definition, 32), 0u);
  EXPECT_EQ(read_at<std::uint32_t>(definition, 36), 0x89u);
}

// Reads a version-control record copied by tkvercn1 into a buffer of 256 bytes.
void expect_version_record(const unsigned char* buffer, const ModuleCase& module) {
  // Slots are 8 bytes wide, so slot 3 is at byte 24. A null pointer is recorded as a failure and
  // read as an empty text, which lets the remaining slots be checked without a crash.
  auto text = [&](int slot) -> std::string {
    const char* pointer = read_at<const char*>(buffer, 8 * static_cast<std::size_t>(slot));
    EXPECT_NE(pointer, nullptr) << "slot " << slot;
    return pointer == nullptr ? std::string() : std::string(pointer);
  };
  EXPECT_EQ(text(0).size(), 18u);
  EXPECT_EQ(text(1).size(), 30u);
  EXPECT_EQ(text(2), "");
  EXPECT_EQ(text(4), "base");
  EXPECT_TRUE(text(5).size() == 8 && made_of(text(5), "")) << text(5);
  EXPECT_EQ(text(6), "fnc");
  EXPECT_TRUE(text(7).size() == 19 && made_of(text(7), "/-")) << text(7);
  EXPECT_EQ(text(8), "");
  EXPECT_EQ(text(9), "version");
  EXPECT_EQ(text(10), "::");
  EXPECT_EQ(text(11), "");
  // The label has 26 characters and 39 blanks follow, 65 in all. Slot 14 reaches the same length
  // with 25 + 40.
  EXPECT_EQ(text(12), "QEV_VERSION_HOTFIX_NUMBER=" + std::string(39, ' '));
  EXPECT_TRUE(made_of(text(13), ".$")) << text(13);
  EXPECT_EQ(text(13).size(), module.identifier_13_length);
  EXPECT_EQ(text(14), "VERCON_IMAGE_DESCRIPTION=" + std::string(40, ' '));
  EXPECT_EQ(text(15).size(), 5u);

  // Slot 3 is the build time as an integer, and slot 16 the same moment as text.
  const auto build_time = read_at<std::int64_t>(buffer, 24);
  const std::time_t moment = static_cast<std::time_t>(build_time);
  std::tm utc{};
  ASSERT_NE(gmtime_r(&moment, &utc), nullptr);
  char expected[64];
  // %e pads the day with a blank, so the text has 28 characters on any day of the month.
  std::strftime(expected, sizeof expected, "%a %b %e %H:%M:%S UTC %Y", &utc);
  EXPECT_EQ(text(16), expected);
  EXPECT_EQ(text(16).size(), 28u);

  // Slots 0 to 16 end at 17 * 8 = 136. The nine slots after them, up to byte 208, must be zero.
  for (std::size_t i = 136; i < 208; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

TEST_P(Records, Tkvercn1CopiesTheSameRecordBeforeAndAfterBinding) {
  test_support::FreshCopy copy(GetParam().path);
  refhost::Module module(copy.path());

  unsigned char before[256];
  // The fill makes writes visible: bytes 0 to 207 belong to the record, and everything from 208 on
  // must keep 0xCC.
  std::memset(before, 0xCC, sizeof before);
  EXPECT_EQ(module.tkvercn1()(before), 0);
  expect_version_record(before, GetParam());
  for (std::size_t i = 208; i < sizeof before; ++i) ASSERT_EQ(before[i], 0xCC) << "byte " << i << " was written";

  refhost::Host host;
  module.bind(host);
  unsigned char after[256];
  std::memset(after, 0xCC, sizeof after);
  EXPECT_EQ(module.tkvercn1()(after), 0);
  // Equal bytes include equal pointers, so binding neither moves nor rebuilds the texts. Both
  // buffers had the same fill, so the tails agree as well.
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST(RecordsOfBothModules, ShareTheFrameValuesAndDifferInTheirOwn) {
  const unsigned char* yrdif = bytes_of(&test_support::pelomane().module.image());
  const unsigned char* datdif = bytes_of(&test_support::pelocrim().module.image());
  // Marker, frame constant, version, release and release date: the same bytes.
  EXPECT_EQ(std::memcmp(yrdif, datdif, 88), 0);
  EXPECT_STREQ(read_at<const char*>(yrdif, 96), read_at<const char*>(datdif, 96));
  EXPECT_NE(test_support::pelomane().module.module_record().module_stamp,
            test_support::pelocrim().module.module_record().module_stamp);
}

INSTANTIATE_TEST_SUITE_P(BothModules, Records, ::testing::ValuesIn(module_cases::MODULES), module_cases::case_name);

}  // namespace
