/*
 * Turns a traced evaluation into an indented JSON document, and holds the UTF-8 check and the
 * small streaming writer this needs. explanation_json drives it: for each step it writes the
 * words, then lets Facts add the step's fields through the same JsonWriter. The writer appends
 * straight to out_, so the order of calls is the order of the text. Two pieces of state place
 * commas and line breaks: filled_ has one flag per open object or array, and after_key_ says that
 * a key is waiting for its value. Calls must nest properly, as brackets are not matched against
 * each other.
 */
#include "refhost/json.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "refhost/explain.h"
#include "refhost/text_format.h"
#include "words.h"

namespace refhost {

// Gives 2 to 4 for a well-formed multi-byte sequence at `at` and 0 for anything else. ASCII gives
// 0 too, so callers handle bytes below 0x80 themselves. `at` must be less than bytes.size(),
// because the lead byte is read unchecked. The bytes E2 80 A6 give 3; C0 80 gives 0, as no lead
// below C2 is accepted.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the forms above
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would be an overlong form of a shorter sequence; ED followed by
    // more than 9F would encode a surrogate, U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay
    // within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, or a sequence cut off by the end of the text
  // would be read past it.
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

namespace {

constexpr std::size_t INDENT = 2;

// A JSON string of the bytes: text that is UTF-8 as that text, each byte that
// is not part of a well-formed UTF-8 sequence as the character of its value
// (\u0080 to \u00ff), control characters escaped.
void append_string(std::string& out, std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    // Unsigned, because char may be signed: a negative value would pass the range tests wrongly
    // and index HEX out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8_sequence_length(bytes, at); length > 0) {
        out.append(bytes, at, length);
        // One less than the length, as the loop's own ++at takes the last byte of the sequence.
        at += length - 1;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

// Runs before each key and each value. A value right after its key stays on the key's line, so it
// only clears the flag; anything else starts a new line in the enclosing container, after a comma
// unless it is the first there.
void JsonWriter::start_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;  // the document's one value
  out_ += filled_.back() ? ",\n" : "\n";
  filled_.back() = true;
  // The depth is the number of open containers: inside two of them a line starts with four spaces.
  out_.append(INDENT * filled_.size(), ' ');
}

void JsonWriter::open(char bracket) {
  // Before the push, so that the comma and the indent are those of the parent, and the parent is
  // marked as filled.
  start_value();
  out_ += bracket;
  filled_.push_back(false);
}

// Needs an open container, as back() on an empty filled_ is undefined. The flag is popped before
// the indent is measured, which lines the bracket up with the line that opened it. An empty
// container closes on the same line, as {} or [].
void JsonWriter::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (filled) {
    out_ += '\n';
    out_.append(INDENT * filled_.size(), ' ');
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

// The comma and line break belong to the key; setting after_key_ last keeps the next value from
// adding its own. Each key must be followed by exactly one value or container.
JsonWriter& JsonWriter::key(std::string_view name) {
  start_value();
  append_string(out_, name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view bytes) {
  start_value();
  append_string(out_, bytes);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  start_value();
  char text[NUMBER_TEXT_MAX];
  out_.append(text, write_json_number(text, text + sizeof text, value));
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  start_value();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code is not looked at.
  char text[24];
  out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  start_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  start_value();
  out_ += "null";
  return *this;
}

// ---------------------------------------------------------------------------
// The JSON renderer: the document of a working, each step's name, title and
// lines, then its facts as named values read from the step's fields.

namespace {

void write_date(JsonWriter& json, const CivilDate& date) {
  json.begin_object()
      .key("year")
      .integer(date.year)
      .key("month")
      .integer(date.month)
      .key("day")
      .integer(date.day)
      .key("date")
      .string(format_iso_date(date))
      .end_object();
}

// A NaN (the missing value among them) is written as null, as JSON has no NaN.
void write_result(JsonWriter& json, const CallResult& result) {
  // The value is null for any NaN, so the text, the flag and the bits are what tell the missing
  // value from another NaN.
  const bool missing = result.missing();
  json.begin_object()
      .key("value")
      .number(result.value())
      .key("text")
      .string(missing ? std::string("missing") : number_text(result.value()))
      .key("missing")
      .boolean(missing)
      .key("status")
      .integer(result.status)
      .key("bits")
      .string(bits_text(result.bits))
      .end_object();
}

void write_optional_string(JsonWriter& json, const std::optional<std::string>& text) {
  if (text) {
    json.string(*text);
  } else {
    json.null();
  }
}

// The visitor for a step's facts. Each overload adds keys to an object that the caller has opened
// and will close, so it must leave every container it opens closed. A new kind of step needs an
// overload here, or std::visit does not compile.
struct Facts {
  JsonWriter& json;

  void operator()(const DatesStep& step) const {
    const auto date = [&](const DatesStep::Date& each) {
      json.begin_object().key("value").number(each.value()).key("bits").string(bits_text(each.bits));
      json.key("usable").boolean(each.usable());
      // The key is present only for a date that is not usable; readers must not expect it
      // otherwise.
      if (!each.usable()) json.key("reason").string(words::date_reason(each));
      json.end_object();
    };
    json.key("date1");
    date(step.date1);
    json.key("date2");
    if (step.date2) {
      date(*step.date2);
    } else {
      json.null();
    }
  }

  void operator()(const BasisStep& step) const {
    // Without a basis argument the object holds just these four keys; the lengths, the trimmed
    // text and the rules are left out, not null.
    if (!step.given) {
      json.key("given").null().key("rule").null().key("basis").string("AGE").key("code").integer(
          static_cast<int>(Basis::age));
      return;
    }
    json.key("given").string(*step.given);
    // This length and the trimmed one count bytes, not characters: é in UTF-8 counts as 2.
    json.key("given_length").integer(static_cast<std::int64_t>(step.given->size()));
    json.key("examined_length").integer(static_cast<std::int64_t>(step.examined_length));
    json.key("trimmed").string(step.trimmed);
    json.key("trimmed_length").integer(static_cast<std::int64_t>(step.trimmed.size()));
    json.key("folded");
    write_optional_string(json, step.folded);
    json.key("rules").begin_array();
    for (const BasisStep::Rule& rule : step.rules) {
      json.begin_object().key("rule").integer(rule.number);
      json.key("test").string(words::rule_test(rule)).key("matched").boolean(rule.matched);
      json.key("reason").string(words::rule_reason(rule, BytesShown::ascii_only)).end_object();
    }
    json.end_array();
    json.key("rule");
    // Rule 0 stands for no rule and is written as null.
    if (step.rule != 0) {
      json.integer(step.rule);
    } else {
      json.null();
    }
    json.key("basis");
    if (step.basis) {
      json.string(basis_name(*step.basis));
    } else {
      json.null();
    }
    json.key("code");
    if (step.basis) {
      json.integer(static_cast<int>(*step.basis));
    } else {
      json.null();
    }
  }

  void operator()(const OrderStep& step) const {
    json.key("date1_later").boolean(step.date1_later);
    // The two kinds of call get different keys: sign, exchanged and sign_applied for one, negate
    // alone for the other.
    if (step.yrdif) {
      json.key("sign").integer(step.date1_later ? -1 : 1).key("exchanged").boolean(step.exchanged);
      json.key("sign_applied").boolean(step.sign_applied());
    } else {
      json.key("negate").boolean(step.date1_later);
    }
    json.key("start").number(step.start).key("end").number(step.end);
  }

  void operator()(const CalendarStep& step) const {
    // Pointers, so that the pairs do not copy the two ends.
    for (const auto& [name, end] : {std::pair{"start", &step.start}, std::pair{"end", &step.end}}) {
      json.key(name).begin_object();
      json.key("year").integer(end->date.year).key("month").integer(end->date.month);
      json.key("day").integer(end->date.day).key("date").string(format_iso_date(end->date));
      json.key("value").number(end->value).key("loaded").number(end->loaded).end_object();
    }
  }

  void operator()(const Days30360Step& step) const {
    json.key("start_day").integer(step.start.day).key("end_day").integer(step.end.day);
    json.key("adjustments").begin_array();
    for (int rule = 1; rule <= 4; ++rule) {
      // The rules count from 1 and the array from 0: with the first and third flags set the output
      // is [1, 3], with none set [].
      if (step.applied[static_cast<std::size_t>(rule - 1)]) json.integer(rule);
    }
    json.end_array();
    json.key("adjusted_start_day").integer(step.adjusted_start_day);
    json.key("adjusted_end_day").integer(step.adjusted_end_day).key("days").integer(step.days);
  }

  void operator()(const ActualDaysStep& step) const {
    json.key("start_ordinal").integer(step.start_ordinal).key("end_ordinal").integer(step.end_ordinal);
    json.key("days").integer(step.days);
  }

  void operator()(const AgeStep& step) const {
    json.key("start");
    write_date(json, step.given_start);
    json.key("end");
    write_date(json, step.given_end);
    // Mind the names: the step's own start and end are the moved dates, while the plain keys above
    // take given_start and given_end.
    json.key("moved_start");
    write_date(json, step.start);
    json.key("moved_end");
    write_date(json, step.end);
    json.key("e").integer(step.e);
  }

  void operator()(const SplitStep& step) const {
    json.key("common_days").integer(step.common).key("leap_days").integer(step.leap);
    json.key("total").integer(step.total).key("fraction").number(step.fraction);
    json.key("first");
    write_date(json, step.first);
    json.key("second");
    write_date(json, step.second);
  }

  void operator()(const ResultStep& step) const {
    // A failure gives its reason; any other result the arithmetic of its one line.
    if (words::failed(step)) {
      json.key("reason").string(words::result_reason(step));
    } else {
      // Taking the first line relies on step_lines giving at least one for a result that has not
      // failed.
      json.key("arithmetic").string(step_lines(step, BytesShown::ascii_only)[0]);
    }
    json.key("worked");
    write_result(json, step.worked);
  }
};

}  // namespace

std::string explanation_json(const Explanation& explanation) {
  JsonWriter json;
  json.begin_object();
  json.key("function").string(explanation.function).key("module").string(explanation.module);
  json.key("call").begin_object();
  // The bits are reinterpreted, not converted, so the number is exactly the one passed in; a NaN
  // comes out as null.
  json.key("date1").number(std::bit_cast<double>(explanation.date1_bits));
  json.key("date2").number(std::bit_cast<double>(explanation.date2_bits));
  json.key("basis");
  write_optional_string(json, explanation.basis);
  json.end_object();
  json.key("steps").begin_array();
  for (const ExplainStep& step : explanation.steps) {
    // The step's facts follow its words at the same level.
    json.begin_object().key("step").string(step_name(step)).key("title").string(step_title(step));
    json.key("lines").begin_array();
    for (const std::string& line : step_lines(step, BytesShown::ascii_only)) json.string(line);
    json.end_array();
    json.key("facts").begin_object();
    // Facts holds a reference to this writer, so its keys land in the object opened just above.
    std::visit(Facts{json}, step);
    json.end_object().end_object();
  }
  json.end_array();
  json.key("result");
  write_result(json, explanation.worked);
  json.key("module_result");
  write_result(json, explanation.module_result);
  json.key("agrees").boolean(explanation.agrees());
  json.end_object();
  // Read only after the outermost object is closed; the newline ends the document's last line.
  return json.text() + "\n";
}

}  // namespace refhost
