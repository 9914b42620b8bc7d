#include "explain.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "daycount/argument_checks.h"
#include "daycount/basis.h"
#include "daycount/day_counts.h"
#include "frame/argument_block.h"
#include "frame/host_services.h"
#include "refhost/calendar.h"
#include "text_format.h"

namespace fnhost {
namespace {

using daycount::BasisCode;

constexpr const char* YRDIF = "YRDIF";
constexpr const char* DATDIF = "DATDIF";

// ---------------------------------------------------------------------------
// Texts

std::string bits_text(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
  return text;
}

// A byte run in double quotes, blanks and odd bytes visible.
std::string quote_bytes(std::string_view bytes) { return shown_bytes(bytes); }

std::string signed_text(std::int32_t sign) { return sign < 0 ? "-1" : "+1"; }

// A term of an arithmetic line: negative numbers in parentheses.
std::string term(std::int64_t value) { return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value); }

const char* basis_name(BasisCode code) {
  switch (code) {
    case daycount::BASIS_30_360:
      return "30/360";
    case daycount::BASIS_ACT_ACT:
      return "ACT/ACT";
    case daycount::BASIS_ACT_360:
      return "ACT/360";
    case daycount::BASIS_ACT_365:
      return "ACT/365";
    case daycount::BASIS_AGE:
      return "AGE";
    default:
      return "none";
  }
}

// ---------------------------------------------------------------------------
// Calendar dates as the day-count rules take them

struct Ymd {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};

std::string date_text(const Ymd& date) {
  return refhost::format_iso_date(refhost::CivilDate{date.year, date.month, date.day});
}

Json date_json(const Ymd& date) {
  return Json::object()
      .set("year", date.year)
      .set("month", date.month)
      .set("day", date.day)
      .set("date", date_text(date));
}

const char* year_kind(std::int32_t year) { return daycount::is_leap_year(year) ? "leap" : "common"; }

// The calendar date a usable date value falls on, for showing next to it.
std::string value_text(double value) {
  std::string text = number_text(value);
  if (const auto date = refhost::civil_date(static_cast<std::int64_t>(std::floor(value)))) {
    text += (value == std::floor(value) ? " (" : " (during ") + refhost::format_iso_date(*date) + ")";
  }
  return text;
}

Json value_json(std::uint64_t bits) {
  const double value = std::bit_cast<double>(bits);
  if (bits == frame::MISSING_VALUE_BITS || !std::isfinite(value)) return Json(nullptr);
  return Json(value);
}

Json result_json(const refhost::CallResult& result) {
  const bool missing = result.missing();
  return Json::object()
      .set("value", missing ? Json(nullptr) : Json(result.value()))
      .set("text", missing ? std::string("missing") : number_text(result.value()))
      .set("missing", missing)
      .set("status", result.status)
      .set("bits", bits_text(result.bits));
}

std::string result_text(const refhost::CallResult& result) {
  return (result.missing() ? std::string("missing") : number_text(result.value())) + " (status " +
         std::to_string(result.status) + ")";
}

// ---------------------------------------------------------------------------
// The working

// Keyword searches with the core's own find_bytes.
std::int32_t find_key(const unsigned char* text, std::int32_t n, std::string_view key) {
  return daycount::find_bytes(text, n, reinterpret_cast<const unsigned char*>(key.data()),
                              static_cast<std::int32_t>(key.size()));
}

std::string bytes_of(const unsigned char* text, std::int32_t n) {
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(std::max(n, 0)));
}

class Worker {
 public:
  Worker(const ExplainRequest& request, Explanation& out)
      : request_(request), out_(out), is_yrdif_(out.function == YRDIF) {}

  void run();

 private:
  ExplainStep& step(std::string name, std::string title) {
    out_.steps.push_back(ExplainStep{std::move(name), std::move(title), {}, Json::object()});
    return out_.steps.back();
  }

  void missing(const std::string& reason);
  bool take_dates();
  bool take_basis();
  void order_yrdif();
  void order_datdif();
  void calendar();
  std::int32_t count_30_360(const Ymd& start, const Ymd& end);
  std::int32_t count_actual(const Ymd& start, const Ymd& end);
  void split(const Ymd& first, const Ymd& second, std::int32_t& total, double& fraction);
  std::int32_t age_adjustment(Ymd& start, Ymd& end);
  void finish_yrdif();
  void finish_datdif();
  void write_result(double value, const std::string& arithmetic);

  const ExplainRequest& request_;
  Explanation& out_;
  const bool is_yrdif_;

  double date1_ = 0.0;
  double date2_ = 0.0;
  BasisCode basis_ = daycount::BASIS_NONE;
  double start_ = 0.0;  // the date value the count runs from
  double end_ = 0.0;    // and the one it runs to
  std::int32_t sign_ = 1;
  bool negate_ = false;  // DATDIF: date 1 was the later
  Ymd start_date_{};
  Ymd end_date_{};
};

void Worker::missing(const std::string& reason) {
  out_.worked.bits = frame::MISSING_VALUE_BITS;
  out_.worked.status = frame::STATUS_INVALID_ARGUMENT;
  ExplainStep& result = step("result", "Result");
  result.lines.push_back("missing (status " + std::to_string(frame::STATUS_INVALID_ARGUMENT) + "): " + reason);
  result.facts.set("reason", reason).set("worked", result_json(out_.worked));
}

bool Worker::take_dates() {
  ExplainStep& dates = step("dates", "Dates");
  const std::uint64_t bits[2] = {request_.date1_bits, request_.date2_bits};
  double* values[2] = {&date1_, &date2_};
  for (int i = 0; i < 2; ++i) {
    const std::string name = "date " + std::to_string(i + 1);
    const std::string key = "date" + std::to_string(i + 1);
    const double value = std::bit_cast<double>(bits[i]);
    Json facts = Json::object().set("value", value_json(bits[i])).set("bits", bits_text(bits[i]));
    std::string reason;
    if (!daycount::is_usable_date(bits[i])) {
      if (bits[i] == frame::MISSING_VALUE_BITS) {
        reason = "it is the missing value";
      } else if (std::isnan(value)) {
        reason = "it is not a number";
      } else if (std::isinf(value)) {
        reason = "it is infinite";
      } else if (value < daycount::DATE_MIN) {
        reason = number_text(value) + " lies before -138061 (1582-01-01), the first usable date value";
      } else {
        reason = number_text(value) + " is not below 6589336 (20000-12-27), the end of the usable range";
      }
    }
    facts.set("usable", reason.empty());
    if (!reason.empty()) {
      facts.set("reason", reason);
      dates.facts.set(key, std::move(facts));
      dates.lines.push_back(name + " is not usable: " + reason);
      if (i == 0) {
        dates.lines.push_back("date 2 is not looked at");
        dates.facts.set("date2", nullptr);
      }
      missing(name + " is not a usable date");
      return false;
    }
    *values[i] = value;
    dates.facts.set(key, std::move(facts));
    dates.lines.push_back(name + " is " + value_text(value) + ", a usable date value");
  }
  return true;
}

// The keyword rules in the order the recogniser tries them; the first that
// matches decides. The decision is checked against the core's recognise_basis.
bool Worker::take_basis() {
  const bool accept_age = is_yrdif_;
  ExplainStep& basis = step("basis", "Basis");
  if (!request_.basis) {
    basis_ = daycount::BASIS_AGE;
    basis.lines.push_back("two arguments: the age basis; there is no basis text");
    basis.facts.set("given", nullptr).set("rule", nullptr).set("basis", "AGE").set("code", daycount::BASIS_AGE);
    return true;
  }

  // The text goes through the same copy and trim as in the module.
  const refhost::Call layout(date1_, date2_, *request_.basis);
  daycount::BasisBuffer buffer;
  const std::int32_t n = daycount::take_basis_text(&layout.text(), buffer);
  if (n < 0) throw ExplainError("the basis text given was not taken");
  const std::string& given = *request_.basis;
  const std::size_t examined = std::min<std::size_t>(given.size(), daycount::BASIS_TEXT_MAX);
  basis.lines.push_back("text given: " + quote_bytes(given) + " (" + std::to_string(given.size()) + " bytes)");
  if (examined < given.size()) {
    basis.lines.push_back("only the first " + std::to_string(daycount::BASIS_TEXT_MAX) + " bytes are looked at");
  }
  const std::string trimmed = bytes_of(buffer, n);
  if (static_cast<std::size_t>(n) < examined) {
    basis.lines.push_back("trailing blanks dropped: " + quote_bytes(trimmed) + " (" + std::to_string(n) + " bytes)");
  }

  basis.facts.set("given", given)
      .set("given_length", static_cast<std::int64_t>(given.size()))
      .set("examined_length", static_cast<std::int64_t>(examined))
      .set("trimmed", trimmed)
      .set("trimmed_length", n)
      .set("folded", nullptr);

  Json rules = Json::array();
  int decided_rule = 0;
  BasisCode decided = daycount::BASIS_NONE;
  auto trial = [&](int rule, const std::string& test, bool matched, const std::string& why, BasisCode code) {
    std::string line = "rule " + std::to_string(rule) + ", " + test + ": " + why;
    if (matched) line += std::string(": ") + basis_name(code);
    basis.lines.push_back(line);
    rules.push(Json::object().set("rule", rule).set("test", test).set("matched", matched).set("reason", why));
    if (matched) {
      decided_rule = rule;
      decided = code;
    }
    return matched;
  };
  // "KEY then NEXT": NEXT anywhere in the bytes after the first KEY.
  auto key_then = [&](const unsigned char* text, std::string_view key, std::string_view next,
                      bool& matched) -> std::string {
    const std::int32_t found = find_key(text, n, key);
    matched = false;
    if (found < 0) return "no \"" + std::string(key) + "\" in the text";
    const std::int32_t rest = found + static_cast<std::int32_t>(key.size());
    const std::string after = bytes_of(text + rest, n - rest);
    matched = find_key(text + rest, n - rest, next) >= 0;
    if (after.empty()) return "nothing follows the first \"" + std::string(key) + "\"";
    return "the first \"" + std::string(key) + "\" is followed by " + quote_bytes(after) +
           (matched ? ", which holds " : ", which holds no ") + "\"" + std::string(next) + "\"";
  };
  auto anywhere = [&](const unsigned char* text, std::string_view key, bool& matched) -> std::string {
    matched = find_key(text, n, key) >= 0;
    return matched ? "the text holds \"" + std::string(key) + "\"" : "no \"" + std::string(key) + "\" in the text";
  };

  bool matched = false;
  std::string why;
  std::optional<std::string> folded_text;  // none when rules 1 or 2 decide before the fold
  const std::int32_t first_360 = find_key(buffer, n, "360");
  [&] {
    why = key_then(buffer, "30", "360", matched);
    if (trial(1, "\"30\" then \"360\"", matched, why, daycount::BASIS_30_360)) return;
    why = key_then(buffer, "360", "360", matched);
    if (trial(2, "\"360\" then another \"360\"", matched, why, daycount::BASIS_30_360)) return;

    // Folded with the core's routine through the host, as the module folds it.
    daycount::BasisBuffer folded;
    std::memcpy(folded, buffer, static_cast<std::size_t>(n));
    daycount::fold_basis_text(folded, n);
    basis.lines.push_back("folded to uppercase: " + quote_bytes(bytes_of(folded, n)));
    folded_text = bytes_of(folded, n);

    why = key_then(folded, "ACT", "ACT", matched);
    if (trial(3, "\"ACT\" then another \"ACT\"", matched, why, daycount::BASIS_ACT_ACT)) return;
    why = key_then(folded, "ACT", "360", matched);
    if (trial(4, "\"ACT\" then \"360\"", matched, why, daycount::BASIS_ACT_360)) return;
    why = key_then(folded, "ACT", "365", matched);
    if (trial(5, "\"ACT\" then \"365\"", matched, why, daycount::BASIS_ACT_365)) return;
    why = anywhere(folded, "ACTUAL", matched);
    if (trial(6, "\"ACTUAL\" anywhere", matched, why, daycount::BASIS_ACT_ACT)) return;
    if (accept_age) {
      why = anywhere(folded, "AGE", matched);
      if (trial(7, "\"AGE\" anywhere", matched, why, daycount::BASIS_AGE)) return;
    } else {
      trial(7, "\"AGE\" anywhere", false, "DATDIF has no age basis, so this rule is not tried", daycount::BASIS_NONE);
    }
    // Looked for before the fold, in rule 2.
    matched = first_360 >= 0;
    why = matched ? "the text holds \"360\"" : "no \"360\" in the text";
    trial(8, "\"360\" anywhere", matched, why, daycount::BASIS_30_360);
  }();

  // The core's recogniser on its own copy decides; the trace must agree with it.
  daycount::BasisBuffer copy;
  std::memcpy(copy, buffer, static_cast<std::size_t>(n));
  const BasisCode recognised = daycount::recognise_basis(copy, n, accept_age);
  if (recognised != decided) {
    throw ExplainError(std::string("the rule trace gives ") + basis_name(decided) + " but the recogniser gives " +
                       basis_name(recognised));
  }

  basis.facts.set("folded", folded_text ? Json(*folded_text) : Json(nullptr))
      .set("rules", std::move(rules))
      .set("rule", decided_rule == 0 ? Json(nullptr) : Json(decided_rule))
      .set("basis", decided == daycount::BASIS_NONE ? Json(nullptr) : Json(basis_name(decided)))
      .set("code", decided == daycount::BASIS_NONE ? Json(nullptr) : Json(static_cast<int>(decided)));
  if (decided == daycount::BASIS_NONE) {
    basis.lines.push_back("no rule matches: the text names no basis");
    missing("the basis text names no basis");
    return false;
  }
  basis_ = decided;
  return true;
}

void Worker::order_yrdif() {
  ExplainStep& order = step("order", "Order and sign");
  const bool later = date1_ > date2_;
  sign_ = later ? -1 : 1;
  const bool runs_forward = basis_ == daycount::BASIS_ACT_ACT || basis_ == daycount::BASIS_AGE;
  const bool exchanged = later && runs_forward;
  start_ = exchanged ? date2_ : date1_;
  end_ = exchanged ? date1_ : date2_;
  const std::string name = basis_name(basis_);
  if (!later) {
    order.lines.push_back("date 1 is not later than date 2: sign +1; the count runs from date 1 to date 2");
  } else if (runs_forward) {
    order.lines.push_back("date 1 is later than date 2: sign -1");
    order.lines.push_back(name +
                          " counts from the earlier date: the count runs from date 2 to date 1, and the "
                          "sign is applied at the end");
  } else {
    order.lines.push_back("date 1 is later than date 2: sign -1");
    order.lines.push_back(name +
                          " counts from date 1 to date 2 as given: the count comes out negative by "
                          "itself, and the sign is not applied");
  }
  order.facts.set("date1_later", later)
      .set("sign", sign_)
      .set("exchanged", exchanged)
      .set("sign_applied", runs_forward)
      .set("start", start_)
      .set("end", end_);
}

void Worker::order_datdif() {
  ExplainStep& order = step("order", "Order and sign");
  negate_ = date1_ > date2_;
  start_ = negate_ ? date2_ : date1_;
  end_ = negate_ ? date1_ : date2_;
  order.lines.push_back(negate_ ? "date 1 is later than date 2: the count runs from date 2 (the earlier) to date 1, "
                                  "and is negated at the end"
                                : "date 1 is not later than date 2: the count runs from date 1 to date 2");
  order.facts.set("date1_later", negate_).set("negate", negate_).set("start", start_).set("end", end_);
}

// The host's breakdown of both dates, start first, each part truncated toward
// zero, as the module does it.
void Worker::calendar() {
  ExplainStep& dates = step("calendar", "Calendar dates from the host");
  const std::pair<const char*, double> ends[2] = {{"start", start_}, {"end", end_}};
  Ymd* targets[2] = {&start_date_, &end_date_};
  for (int i = 0; i < 2; ++i) {
    const auto [name, value] = ends[i];
    const double loaded = refhost::load_date_service(value);
    double year = 0.0;
    double month = 0.0;
    double day = 0.0;
    refhost::date_parts_service(&year, &month, &day, loaded);
    for (const double part : {year, month, day}) {
      // A usable date always has a calendar date; a part outside the 32-bit
      // range would make the truncation meaningless.
      if (!(std::fabs(part) < 2147483648.0)) {
        throw ExplainError("the host's calendar gives no date for " + number_text(value));
      }
    }
    *targets[i] =
        Ymd{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
    std::string line = std::string(name) + ": " + number_text(value);
    if (loaded != value) line += ", which the host takes as day " + number_text(loaded) + ",";
    line += " is " + date_text(*targets[i]);
    dates.lines.push_back(line);
    dates.facts.set(name, date_json(*targets[i]).set("value", value).set("loaded", loaded));
  }
}

// The 30/360 adjustments in their order, each seeing the days as the ones
// before left them; the count is the core's days_30_360.
std::int32_t Worker::count_30_360(const Ymd& start, const Ymd& end) {
  ExplainStep& days = step("days_30_360", "30/360 day count from " + date_text(start) + " to " + date_text(end));
  auto last_of_february = [](std::int32_t year) { return daycount::is_leap_year(year) ? 29 : 28; };
  std::int32_t d1 = start.day;
  std::int32_t d2 = end.day;
  const bool start_on_last = start.month == 2 && d1 == last_of_february(start.year);
  const bool end_on_last = end.month == 2 && d2 == last_of_february(end.year);
  Json applied = Json::array();
  auto note = [&](int rule, const std::string& text) {
    days.lines.push_back(text);
    applied.push(rule);
  };

  if (start_on_last && end_on_last) {
    note(1, "both dates are on the last day of February: the end day " + std::to_string(d2) + " becomes 30");
    d2 = 30;
  } else if (end_on_last) {
    days.lines.push_back("the end is on the last day of February but the start is not: the end day stays " +
                         std::to_string(d2));
  }
  if (start_on_last) {
    note(2, "the start is on the last day of February (" + std::to_string(start.year) + " is a " +
                year_kind(start.year) + " year): the start day " + std::to_string(d1) + " becomes 30");
    d1 = 30;
  }
  if (d2 == 31 && (d1 == 30 || d1 == 31)) {
    note(3, "the end is on the 31st and the start day is " + std::to_string(d1) + ": the end day 31 becomes 30");
    d2 = 30;
  } else if (d2 == 31) {
    days.lines.push_back("the end is on the 31st but the start day is " + std::to_string(d1) +
                         ", not 30 or 31: the end day stays 31");
  }
  if (d1 == 31) {
    note(4, "the start is on the 31st: the start day 31 becomes 30");
    d1 = 30;
  }
  if (days.lines.empty()) days.lines.push_back("no month-end adjustment applies");

  const std::int64_t worked = 360LL * (end.year - start.year) + 30LL * (end.month - start.month) + (d2 - d1);
  const std::int32_t count = daycount::days_30_360(start.year, start.month, start.day, end.year, end.month, end.day);
  if (worked != count) {
    throw ExplainError("the 30/360 working gives " + std::to_string(worked) + " but days_30_360 gives " +
                       std::to_string(count));
  }
  days.lines.push_back("days = 360 * (" + std::to_string(end.year) + " - " + term(std::int64_t{start.year}) +
                       ") + 30 * (" + std::to_string(end.month) + " - " + std::to_string(start.month) + ") + (" +
                       std::to_string(d2) + " - " + std::to_string(d1) + ") = " + std::to_string(count));
  days.facts.set("start_day", start.day)
      .set("end_day", end.day)
      .set("adjustments", std::move(applied))
      .set("adjusted_start_day", d1)
      .set("adjusted_end_day", d2)
      .set("days", count);
  return count;
}

// Actual days as the difference of the two day ordinals; the count is the
// core's actual_days.
std::int32_t Worker::count_actual(const Ymd& start, const Ymd& end) {
  ExplainStep& days = step("actual_days", "Actual days from " + date_text(start) + " to " + date_text(end));
  const std::int32_t first = daycount::day_ordinal(start.year, start.month, start.day);
  const std::int32_t second = daycount::day_ordinal(end.year, end.month, end.day);
  const std::int32_t count = daycount::actual_days(start.year, start.month, start.day, end.year, end.month, end.day);
  if (static_cast<std::int64_t>(second) - first != count) {
    throw ExplainError("the day ordinals differ by " + std::to_string(std::int64_t{second} - first) +
                       " but actual_days gives " + std::to_string(count));
  }
  days.lines.push_back("day ordinal of " + date_text(start) + ": " + std::to_string(first));
  days.lines.push_back("day ordinal of " + date_text(end) + ": " + std::to_string(second));
  days.lines.push_back("days = " + std::to_string(second) + " - " + std::to_string(first) + " = " +
                       std::to_string(count));
  days.facts.set("start_ordinal", first).set("end_ordinal", second).set("days", count);
  return count;
}

// The days from the first date up to the second, by the kind of year each lies
// in. The day total and the year fraction are the core's split_actual_days; the
// days of each kind are counted here year by year and must agree with both.
void Worker::split(const Ymd& first, const Ymd& second, std::int32_t& total, double& fraction) {
  ExplainStep& days = step("split", "Actual/actual split from " + date_text(first) + " up to " + date_text(second));
  std::int64_t common = 0;
  std::int64_t leap = 0;
  Json parts = Json::array();
  auto part = [&](std::int32_t year, std::int64_t count, const Ymd& from, const Ymd& to) {
    (daycount::is_leap_year(year) ? leap : common) += count;
    days.lines.push_back(std::to_string(year) + ", a " + year_kind(year) + " year: " + std::to_string(count) +
                         (count == 1 ? " day, " : " days, ") + date_text(from) + " up to " + date_text(to));
    const bool leap_year = daycount::is_leap_year(year);
    parts.push(Json::object()
                   .set("first_year", year)
                   .set("last_year", year)
                   .set("common_days", leap_year ? 0 : count)
                   .set("leap_days", leap_year ? count : 0));
  };
  if (first.year == second.year) {
    part(first.year, daycount::actual_days(first.year, first.month, first.day, second.year, second.month, second.day),
         first, second);
  } else {
    const Ymd new_year{first.year + 1, 1, 1};
    part(first.year,
         daycount::day_ordinal(new_year.year, 1, 1) - daycount::day_ordinal(first.year, first.month, first.day), first,
         new_year);
    if (second.year - first.year > 1) {
      std::int64_t leap_years = 0;
      std::int64_t common_years = 0;
      for (std::int32_t year = first.year + 1; year < second.year; ++year) {
        ++(daycount::is_leap_year(year) ? leap_years : common_years);
      }
      common += 365 * common_years;
      leap += 366 * leap_years;
      const std::int32_t from = first.year + 1;
      const std::int32_t to = second.year - 1;
      std::string line = from == to ? std::to_string(from) + ", a whole " + year_kind(from) + " year: "
                                    : std::to_string(from) + " to " + std::to_string(to) + ", " +
                                          std::to_string(to - from + 1) + " whole years: ";
      if (from == to) {
        line += std::to_string(leap_years > 0 ? 366 : 365) + " days";
      } else {
        line += std::to_string(leap_years) + " leap (" + std::to_string(366 * leap_years) + " days) and " +
                std::to_string(common_years) + " common (" + std::to_string(365 * common_years) + " days)";
      }
      days.lines.push_back(line);
      parts.push(Json::object()
                     .set("first_year", from)
                     .set("last_year", to)
                     .set("common_days", 365 * common_years)
                     .set("leap_days", 366 * leap_years));
    }
    // Nothing of the last year when the span ends on its 1 January.
    const std::int32_t tail =
        daycount::day_ordinal(second.year, second.month, second.day) - daycount::day_ordinal(second.year, 1, 1);
    if (tail != 0) part(second.year, tail, Ymd{second.year, 1, 1}, second);
  }

  daycount::split_actual_days(first.month, first.day, first.year, second.month, second.day, second.year, &total,
                              &fraction);
  const double common_part = static_cast<double>(common) / 365.0;
  const double leap_part = static_cast<double>(leap) / 366.0;
  if (common + leap != total ||
      std::bit_cast<std::uint64_t>(common_part + leap_part) != std::bit_cast<std::uint64_t>(fraction)) {
    throw ExplainError("the year-by-year split (" + std::to_string(common) + " common and " + std::to_string(leap) +
                       " leap days) disagrees with split_actual_days (" + std::to_string(total) + " days, " +
                       number_text(fraction) + ")");
  }
  days.lines.push_back("days in common years C = " + std::to_string(common) +
                       ", in leap years L = " + std::to_string(leap) + "; in all " + std::to_string(total));
  days.facts.set("parts", std::move(parts))
      .set("common_days", common)
      .set("leap_days", leap)
      .set("total", total)
      .set("fraction", fraction);
  if (is_yrdif_) {
    days.lines.push_back("f = C / 365 + L / 366 = " + std::to_string(common) + " / 365 + " + std::to_string(leap) +
                         " / 366 = " + number_text(common_part) + " + " + number_text(leap_part) + " = " +
                         number_text(fraction));
  }
}

// Age: each end point in a leap year moves out of it, the start a year back and
// the end a year on, 29 February becoming 28 February. Both tests use the
// years as the host gave them.
std::int32_t Worker::age_adjustment(Ymd& start, Ymd& end) {
  ExplainStep& age = step("age_adjustment", "Age adjustment");
  const Ymd given_start = start;
  const Ymd given_end = end;
  std::int32_t e = 0;
  auto shift = [&](Ymd& date, std::int32_t by, const char* name, const char* direction) {
    const Ymd before = date;
    if (!daycount::is_leap_year(date.year)) {
      age.lines.push_back(std::to_string(date.year) + " is a common year: the " + name + " stays " + date_text(date));
      return;
    }
    date.year += by;
    ++e;
    const bool leap_day = date.month == 2 && date.day == 29;
    if (leap_day) date.day = 28;
    age.lines.push_back(std::to_string(before.year) + " is a leap year: the " + name + " moves a year " + direction +
                        ", " + date_text(before) + " becomes " + date_text(date) +
                        (leap_day ? " (29 February becomes 28 February)" : ""));
  };
  shift(start, -1, "start", "back");
  shift(end, +1, "end", "on");
  age.lines.push_back("e = " + std::to_string(e) + ", the number of end points moved");
  age.facts.set("start", date_json(given_start))
      .set("end", date_json(given_end))
      .set("moved_start", date_json(start))
      .set("moved_end", date_json(end))
      .set("e", e);
  return e;
}

void Worker::write_result(double value, const std::string& arithmetic) {
  out_.worked.bits = std::bit_cast<std::uint64_t>(value);
  out_.worked.status = frame::STATUS_OK;
  ExplainStep& result = step("result", "Result");
  result.lines.push_back(arithmetic);
  result.facts.set("arithmetic", arithmetic).set("worked", result_json(out_.worked));
}

void Worker::finish_yrdif() {
  Ymd start = start_date_;
  Ymd end = end_date_;
  switch (basis_) {
    case daycount::BASIS_30_360: {
      const std::int32_t days = count_30_360(start, end);
      const double value = static_cast<double>(days) / 360.0;
      write_result(value, std::to_string(days) + " / 360 = " + number_text(value));
      return;
    }
    case daycount::BASIS_ACT_360:
    case daycount::BASIS_ACT_365: {
      const std::int32_t days = count_actual(start, end);
      const double divisor = basis_ == daycount::BASIS_ACT_360 ? 360.0 : 365.0;
      const double value = static_cast<double>(days) / divisor;
      write_result(value, std::to_string(days) + " / " + number_text(divisor) + " = " + number_text(value));
      return;
    }
    default: {  // actual/actual and age: sign * (f - e)
      const std::int32_t e = basis_ == daycount::BASIS_AGE ? age_adjustment(start, end) : 0;
      if (start_ == end_) {
        write_result(0.0, "start and end are the same date value: the result is 0 (a positive zero), with no split");
        return;
      }
      std::int32_t total = 0;
      double fraction = 0.0;
      split(start, end, total, fraction);
      const double value = (fraction - static_cast<double>(e)) * static_cast<double>(sign_);
      write_result(value, "sign * (f - e) = " + signed_text(sign_) + " * (" + number_text(fraction) + " - " +
                              std::to_string(e) + ") = " + number_text(value));
      return;
    }
  }
}

void Worker::finish_datdif() {
  std::int32_t count = 0;
  switch (basis_) {
    case daycount::BASIS_30_360:
      count = count_30_360(start_date_, end_date_);
      break;
    case daycount::BASIS_ACT_ACT:
      if (end_ > start_) {
        double unused_fraction = 0.0;
        split(start_date_, end_date_, count, unused_fraction);
      } else {
        ExplainStep& days = step("split", "Actual/actual days");
        days.lines.push_back("the two date values are equal: 0 days, with no split");
        days.facts.set("total", 0);
      }
      break;
    default:  // ACT/360 and ACT/365 count the same days
      count = count_actual(start_date_, end_date_);
      break;
  }
  std::string arithmetic = "days = " + std::to_string(count);
  if (negate_) {
    count = -count;
    arithmetic += "; date 1 is the later, so the count is negated: " + std::to_string(count);
  }
  write_result(static_cast<double>(count), arithmetic);
}

void Worker::run() {
  if (!take_dates()) return;
  if (is_yrdif_) {
    if (!take_basis()) return;
    order_yrdif();
  } else {
    order_datdif();
    if (!take_basis()) return;
  }
  calendar();
  if (is_yrdif_) {
    finish_yrdif();
  } else {
    finish_datdif();
  }
}

}  // namespace

bool can_explain(const std::string& function_name) { return function_name == YRDIF || function_name == DATDIF; }

Explanation explain_call(const refhost::Module& module, refhost::Host& host, const ExplainRequest& request) {
  const refhost::FunctionInfo& function = module.function();
  if (!can_explain(function.name)) throw ExplainError("explain knows YRDIF and DATDIF, not " + function.name);
  const frame::ModuleRecord& record = module.module_record();

  Explanation out;
  out.function = function.name;
  out.module = std::string(record.module_name, strnlen(record.module_name, sizeof record.module_name));
  out.basis = request.basis;
  out.date1_bits = request.date1_bits;
  out.date2_bits = request.date2_bits;
  out.heading = function.name + "(" + request.date1_text + ", " + request.date2_text +
                (request.basis ? ", " + quote_bytes(*request.basis) : std::string()) + ")";

  // The core in this program folds through the same host as the module.
  frame::bind_host(host.record());
  Worker(request, out).run();

  const double date1 = std::bit_cast<double>(request.date1_bits);
  const double date2 = std::bit_cast<double>(request.date2_bits);
  std::optional<refhost::Call> call;
  if (request.basis) {
    call.emplace(date1, date2, *request.basis);
  } else {
    call.emplace(date1, date2);
  }
  // The dates go in as the exact bit patterns given.
  call->set_date_bits(0, request.date1_bits);
  call->set_date_bits(1, request.date2_bits);
  out.module_result = call->invoke(function.entry);
  return out;
}

std::string explanation_text(const Explanation& explanation) {
  std::string text = explanation.heading + " in module " + explanation.module + "\n";
  for (const ExplainStep& step : explanation.steps) {
    text += "\n" + step.title + "\n";
    for (const std::string& line : step.lines) text += "  " + line + "\n";
  }
  text += "  module " + explanation.module + " gives " + result_text(explanation.module_result);
  if (explanation.agrees()) {
    text += ": the same bits, " + bits_text(explanation.module_result.bits) + "\n";
  } else {
    text += ", bits " + bits_text(explanation.module_result.bits) + "\n";
    text += "  MISMATCH: the working gives " + result_text(explanation.worked) + ", bits " +
            bits_text(explanation.worked.bits) + "; this explanation is wrong\n";
  }
  return text;
}

std::string explanation_json(const Explanation& explanation) {
  Json steps = Json::array();
  for (const ExplainStep& step : explanation.steps) {
    Json lines = Json::array();
    for (const std::string& line : step.lines) lines.push(line);
    Json object = Json::object().set("step", step.name).set("title", step.title).set("lines", std::move(lines));
    // The step's facts follow its words at the same level.
    object.set("facts", step.facts);
    steps.push(std::move(object));
  }
  Json call = Json::object()
                  .set("date1", value_json(explanation.date1_bits))
                  .set("date2", value_json(explanation.date2_bits))
                  .set("basis", explanation.basis ? Json(*explanation.basis) : Json(nullptr));
  return Json::object()
      .set("function", explanation.function)
      .set("module", explanation.module)
      .set("call", std::move(call))
      .set("steps", std::move(steps))
      .set("result", result_json(explanation.worked))
      .set("module_result", result_json(explanation.module_result))
      .set("agrees", explanation.agrees())
      .dump();
}

}  // namespace fnhost
