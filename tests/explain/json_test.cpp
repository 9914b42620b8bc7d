// The JSON writer of a working: laid out as nlohmann's dump(2) lays it out,
// its numbers written by the one rule of every number shown to people, its
// strings byte runs that any bytes turn into valid JSON. The trees are built
// with nlohmann-json and written through the host layer's writer, member by
// member.

#include "refhost/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "refhost/text_format.h"

namespace {

using Json = nlohmann::ordered_json;

void write(refhost::JsonWriter& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write(out, member);
      }
      out.end_object();
      return;
    case Json::value_t::array:
      out.begin_array();
      for (const Json& element : value) write(out, element);
      out.end_array();
      return;
    case Json::value_t::string:
      out.string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out.boolean(value.get<bool>());
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      out.integer(value.get<std::int64_t>());
      return;
    case Json::value_t::number_float:
      out.number(value.get<double>());
      return;
    default:
      out.null();
      return;
  }
}

// The tree written by the host layer's writer.
std::string json_text(const Json& value) {
  refhost::JsonWriter out;
  write(out, value);
  return out.text();
}

TEST(JsonOutput, LaysOutObjectsAndArraysAsDumpDoes) {
  // Everything but fractional numbers and bytes outside ASCII, which are
  // fnhost's own: nlohmann's writer is the reference for the rest.
  const Json trees[] = {
      Json::object(),
      Json::array(),
      Json{{"a", 1}},
      Json{{"step", "dates"},
           {"lines", {"date 1 is 22370 (2021-03-31)", "\"quoted\\\" \t\n\r\b\f\x01\x1F"}},
           {"facts", {{"usable", true}, {"reason", nullptr}, {"empty", Json::object()}, {"none", Json::array()}}},
           {"numbers", {0, -1, 552, -6494755, 9007199254740991LL, std::numeric_limits<std::int64_t>::min()}},
           {"nested", {{{"x", {{"y", {1, {2, {3}}}}}}}}}},
      Json("just a string"),
      Json(nullptr),
      Json(false),
  };
  for (const Json& tree : trees) {
    EXPECT_EQ(json_text(tree), tree.dump(2, ' ', true));
  }
}

TEST(JsonOutput, NumbersFollowTheRuleOfEveryNumberFnhostPrints) {
  // A double in the tree is written as call and batch write it, whole values
  // as integers; so the same number reads the same in text and in JSON.
  std::mt19937_64 generator(53);
  std::uniform_int_distribution<std::int32_t> days(0, 6727396);
  for (int i = 0; i < 20000; ++i) {
    const double fractions[] = {days(generator) / 360.0, days(generator) / 365.0,
                                days(generator) / 365.0 + days(generator) / 366.0 - 2.0,
                                std::bit_cast<double>(generator() >> 2), static_cast<double>(days(generator))};
    for (const double value : fractions) {
      if (!std::isfinite(value)) continue;
      EXPECT_EQ(json_text(Json(value)), refhost::number_text(value)) << value;
    }
  }
  EXPECT_EQ(json_text(Json(552.0)), "552");
  EXPECT_EQ(json_text(Json(1e16)), "1e+16");
  // Negative zero keeps its sign as JSON readers read it, and JSON has no NaN
  // or infinity: null.
  EXPECT_EQ(json_text(Json(-0.0)), "-0.0");
  EXPECT_EQ(Json::parse(json_text(Json(-0.0))).get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(Json::parse(json_text(Json(-0.0))).get<double>()));
  EXPECT_EQ(json_text(Json(std::bit_cast<double>(std::uint64_t{0xFFFFD10000000000ULL}))), "null");
  EXPECT_EQ(json_text(Json(-std::numeric_limits<double>::infinity())), "null");

  // The routine underneath writes into a caller's buffer and leaves it alone
  // when there is no room.
  char text[refhost::NUMBER_TEXT_MAX];
  EXPECT_EQ(refhost::write_json_number(text, text + 3, -0.0), text);
  EXPECT_EQ(refhost::write_number(text, text + 3, 1.5333333333333334), text);
  const double widest = -2.2250738585072014e-308;
  EXPECT_EQ(std::string(text, refhost::write_number(text, text + sizeof text, widest)), "-2.2250738585072014e-308");
}

// A basis text such as "ACT/360 é" comes back from any JSON reader as the text
// it is; a byte that is not part of well-formed UTF-8 as the character of its
// value, so that any bytes still make valid JSON.
TEST(JsonOutput, StringsAreUtf8TextAndOtherBytesTheCharactersOfTheirValues) {
  struct Case {
    std::string bytes;
    std::string json;  // between the quotes
    std::string read_back;
  };
  const Case cases[] = {
      {"ACT/360 \xC3\xA9", "ACT/360 \xC3\xA9", "ACT/360 \xC3\xA9"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Not UTF-8: a lone continuation byte, a byte that never occurs, an
      // overlong form, a surrogate, a sequence cut short, past U+10FFFF.
      {"ACT\x7F\x80\xC3\xA9\xFF" + std::string(1, '\0'), "ACT\\u007f\\u0080\xC3\xA9\\u00ff\\u0000",
       "ACT\x7F\xC2\x80\xC3\xA9\xC3\xBF" + std::string(1, '\0')},
      {"\xC0\xAF", "\\u00c0\\u00af", "\xC3\x80\xC2\xAF"},
      {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"\xE2\x82", "\\u00e2\\u0082", "\xC3\xA2\xC2\x82"},
      {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
  };
  for (const Case& c : cases) {
    const std::string text = json_text(Json(c.bytes));
    EXPECT_EQ(text, "\"" + c.json + "\"") << c.json;
    EXPECT_EQ(Json::parse(text).get<std::string>(), c.read_back) << c.json;
  }
  // Keys too.
  EXPECT_EQ(json_text(Json{{"\xFF", 1}}), "{\n  \"\\u00ff\": 1\n}");
}

}  // namespace
