// The working as a picture: the span of the call on a timeline, in plain SVG
// 1.1 (text, lines and rectangles; no scripts, no fonts or links from
// outside). Everything drawn comes from the steps' facts, which the core's
// traced evaluation wrote: the picture counts nothing the working did not.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daycount/day_counts.h"
#include "refhost/calendar.h"
#include "refhost/explain.h"
#include "refhost/text_format.h"

namespace refhost {
namespace {

constexpr int WIDTH = 960;
constexpr int LEFT = 70;    // the timeline's first pixel
constexpr int RIGHT = 890;  // and its last
constexpr int MARGIN = 24;  // of the texts
// Monospaced text of 12 px is about 7.2 px a character: lines are cut to what
// the picture holds.
constexpr std::size_t LINE_CHARACTERS = 122;
// Whole years between the first and the last are drawn one by one up to
// this many, else as one stretch.
constexpr std::int64_t WHOLE_YEARS_DRAWN = 3;
constexpr int SEGMENT_MIN = 70;       // px of every part of a year drawn
constexpr int COLLAPSED_WIDTH = 230;  // px of the stretch of whole years

constexpr const char* COMMON_FILL = "#d6e4f0";
constexpr const char* LEAP_FILL = "#f6c89a";
constexpr const char* COLLAPSED_FILL = "#e4e4e4";
constexpr const char* INK = "#1a1a1a";
constexpr const char* START_INK = "#1f5fa8";
constexpr const char* END_INK = "#a8321f";
constexpr const char* FAULT_INK = "#b00020";

// Text for an XML text node or attribute: the markup characters as entities;
// a control byte, or any byte outside ASCII, which the working's lines never
// hold, as "?" so that the document stays well-formed.
std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? c : '?';
      }
    }
  }
  return out;
}

std::string cut(std::string_view text, std::size_t most = LINE_CHARACTERS) {
  if (text.size() <= most) return std::string(text);
  return std::string(text.substr(0, most - 3)) + "...";
}

struct Day {
  CivilDate date;
  std::int64_t number;  // the host calendar's day number
};

Day day_of(const CivilDate& date) { return {date, civil_day_number(date.year, date.month, date.day)}; }

std::int64_t first_of_year(std::int64_t year) { return civil_day_number(year, 1, 1); }

bool leap(std::int64_t year) { return daycount::is_leap_year(static_cast<std::int32_t>(year)); }

// A stretch of the timeline within one year, [first, end) in day numbers, or
// the whole years from `year` to `last_year`, collapsed.
struct Segment {
  std::int64_t year;
  std::int64_t first;
  std::int64_t end;
  bool collapsed = false;
  std::int64_t last_year = 0;
  double x = 0.0;
  double width = 0.0;
};

class Svg {
 public:
  void text(double x, double y, std::string_view words, const char* anchor = "start", int size = 12,
            const char* fill = INK, bool bold = false, bool mono = false) {
    char head[200];
    std::snprintf(head, sizeof head,
                  "<text x=\"%.1f\" y=\"%.1f\" font-family=\"%s\" font-size=\"%d\" text-anchor=\"%s\" fill=\"%s\"%s>",
                  x, y, mono ? "monospace" : "sans-serif", size, anchor, fill, bold ? " font-weight=\"bold\"" : "");
    body_ += head + xml(words) + "</text>\n";
  }
  void line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1.0, bool dashed = false) {
    char out[240];
    std::snprintf(out, sizeof out,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"%s/>\n", x1,
                  y1, x2, y2, stroke, width, dashed ? " stroke-dasharray=\"5,4\"" : "");
    body_ += out;
  }
  void rect(double x, double y, double width, double height, const char* fill, const char* stroke = "none") {
    char out[200];
    std::snprintf(out, sizeof out,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"%s\"/>\n", x, y,
                  width, height, fill, stroke);
    body_ += out;
  }
  // An arrow from (x1, y) to (x2, y), its head at x2.
  void arrow(double x1, double x2, double y, const char* stroke) {
    line(x1, y, x2, y, stroke, 1.5);
    const double back = x2 > x1 ? -8.0 : 8.0;
    char out[200];
    std::snprintf(out, sizeof out, "<polygon points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f\" fill=\"%s\"/>\n", x2, y,
                  x2 + back, y - 4.0, x2 + back, y + 4.0, stroke);
    body_ += out;
  }

  std::string document(int height, std::string_view title) const {
    char head[400];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n",
                  WIDTH, height, WIDTH, height);
    return head + ("<title>" + xml(title) + "</title>\n") +
           "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" + body_ + "</svg>\n";
  }

 private:
  std::string body_;
};

std::string result_words(const Explanation& explanation) { return "result " + result_text(explanation.worked); }

// The heading, the result and the module's agreement; gives the next y.
double write_heading(Svg& svg, const Explanation& explanation) {
  svg.text(MARGIN, 30, cut(explanation.heading(BytesShown::ascii_only), 90), "start", 16, INK, true);
  std::string basis;
  if (const BasisStep* step = explanation.find<BasisStep>()) {
    if (step->basis) {
      basis = std::string("basis ") + basis_name(*step->basis);
      if (step->rule != 0) basis += " (rule " + std::to_string(step->rule) + ")";
      basis += "; ";
    }
  }
  svg.text(MARGIN, 54, basis + result_words(explanation), "start", 13);
  if (explanation.agrees()) {
    svg.text(WIDTH - MARGIN, 54, "module " + explanation.module + " gives the same bits", "end", 12, "#2e7d32");
  } else {
    svg.text(WIDTH - MARGIN, 54,
             "MISMATCH: module " + explanation.module + " gives " + result_text(explanation.module_result), "end", 12,
             FAULT_INK, true);
  }
  return 78;
}

// A call that ends in the missing value before any date is counted: the
// steps it went through, the one that failed, its lines and the reason.
int draw_failure(Svg& svg, const Explanation& explanation, double y) {
  const ResultStep* result = explanation.find<ResultStep>();
  std::vector<const ExplainStep*> reached;
  for (const ExplainStep& step : explanation.steps) {
    if (!std::holds_alternative<ResultStep>(step)) reached.push_back(&step);
  }
  y += 10;
  double x = MARGIN;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const bool failed = i + 1 == reached.size();
    const double width = 150;
    svg.rect(x, y, width, 34, failed ? "#fde0e0" : "#e3f1e3", failed ? FAULT_INK : "#2e7d32");
    svg.text(x + width / 2, y + 15, step_title(*reached[i]), "middle", 12, INK, true);
    svg.text(x + width / 2, y + 29, failed ? "failed here" : "ok", "middle", 11, failed ? FAULT_INK : "#2e7d32");
    if (!failed) svg.arrow(x + width + 4, x + width + 36, y + 17, INK);
    x += width + 40;
  }
  y += 60;
  if (!reached.empty()) {
    svg.text(MARGIN, y, "the failing step, " + step_title(*reached.back()) + ":", "start", 13, FAULT_INK, true);
    y += 20;
    for (const std::string& line : step_lines(*reached.back(), BytesShown::ascii_only)) {
      svg.text(MARGIN + 12, y, cut(line), "start", 12, INK, false, true);
      y += 17;
    }
  }
  if (result != nullptr) {
    y += 8;
    for (const std::string& line : step_lines(*result, BytesShown::ascii_only)) {
      svg.text(MARGIN, y, cut(line), "start", 13, FAULT_INK, true, true);
      y += 18;
    }
  }
  return static_cast<int>(y + 16);
}

// The segments from the first day to the last, year by year: the parts of
// the first and the last year, and each year between that holds a marked day
// (an end of the count, an end point moved), are drawn; a run of other whole
// years is drawn year by year up to WHOLE_YEARS_DRAWN of them, else as one
// stretch. Laid out on the timeline, each part of a year at least
// SEGMENT_MIN wide and the rest shared by their days.
std::vector<Segment> segments(std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& marked) {
  std::vector<Segment> out;
  const std::int64_t first_year = civil_date(lo)->year;
  const std::int64_t last_year = civil_date(hi)->year;
  if (lo == hi) {
    out.push_back({first_year, lo, lo + 1});
  } else if (first_year == last_year) {
    out.push_back({first_year, lo, hi});
  } else {
    out.push_back({first_year, lo, first_of_year(first_year + 1)});
    const auto holds_mark = [&](std::int64_t year) {
      return std::any_of(marked.begin(), marked.end(),
                         [&](std::int64_t day) { return day >= first_of_year(year) && day < first_of_year(year + 1); });
    };
    std::int64_t year = first_year + 1;
    while (year < last_year) {
      std::int64_t run_end = year;  // the years [year, run_end) hold no mark
      while (run_end < last_year && !holds_mark(run_end)) ++run_end;
      if (run_end - year > WHOLE_YEARS_DRAWN) {
        out.push_back({year, first_of_year(year), first_of_year(run_end), true, run_end - 1});
      } else {
        for (std::int64_t each = year; each < run_end; ++each) {
          out.push_back({each, first_of_year(each), first_of_year(each + 1)});
        }
      }
      if (run_end < last_year) out.push_back({run_end, first_of_year(run_end), first_of_year(run_end + 1)});
      year = run_end + 1;
    }
    if (first_of_year(last_year) < hi) out.push_back({last_year, first_of_year(last_year), hi});
  }
  double fixed = 0.0;
  std::int64_t shared_days = 0;
  for (const Segment& segment : out) {
    fixed += segment.collapsed ? COLLAPSED_WIDTH : SEGMENT_MIN;
    if (!segment.collapsed) shared_days += segment.end - segment.first;
  }
  const double rest = std::max(0.0, (RIGHT - LEFT) - fixed);
  double x = LEFT;
  for (Segment& segment : out) {
    segment.x = x;
    segment.width = segment.collapsed ? COLLAPSED_WIDTH
                                      : SEGMENT_MIN + rest * static_cast<double>(segment.end - segment.first) /
                                                          static_cast<double>(std::max<std::int64_t>(shared_days, 1));
    x += segment.width;
  }
  return out;
}

// Where a day lies on the timeline; within a collapsed stretch, nowhere.
std::optional<double> position(const std::vector<Segment>& parts, std::int64_t day) {
  for (const Segment& segment : parts) {
    if (day < segment.first || day > segment.end) continue;
    if (segment.collapsed) {
      if (day == segment.first) return segment.x;
      if (day == segment.end) return segment.x + segment.width;
      return std::nullopt;
    }
    return segment.x +
           segment.width * static_cast<double>(day - segment.first) / static_cast<double>(segment.end - segment.first);
  }
  return std::nullopt;
}

std::int64_t overlap(std::int64_t first, std::int64_t end, std::int64_t from, std::int64_t to) {
  return std::max<std::int64_t>(0, std::min(end, to) - std::max(first, from));
}

// "1 actual day", "-545 actual days".
std::string days_text(std::int64_t days, const char* kind) {
  return std::to_string(days) + " " + kind + (days == 1 || days == -1 ? " day" : " days");
}

// A label beside the line of a day at x: to its right in the left half of
// the picture, to its left in the right half, so that it stays in the picture.
void label(Svg& svg, double x, double y, const std::string& words, const char* ink, bool bold) {
  const bool left_half = x < WIDTH / 2.0;
  svg.text(x + (left_half ? 4 : -4), y, words, left_half ? "start" : "end", bold ? 12 : 11, ink, bold);
}

struct Ends {
  Day start;
  Day end;
  std::string start_name;  // "date 1" or "date 2"
  std::string end_name;
};

int draw_timeline(Svg& svg, const Explanation& explanation, double y) {
  const CalendarStep& calendar = *explanation.find<CalendarStep>();
  const OrderStep* order = explanation.find<OrderStep>();
  const SplitStep* split = explanation.find<SplitStep>();
  const AgeStep* age = explanation.find<AgeStep>();
  const Days30360Step* thirty = explanation.find<Days30360Step>();
  const ActualDaysStep* actual = explanation.find<ActualDaysStep>();

  Ends ends{day_of(calendar.start.date), day_of(calendar.end.date), "date 1", "date 2"};
  const bool date1_later = order != nullptr && order->date1_later;
  const bool from_date2 = order != nullptr && order->exchanged;
  if (from_date2) std::swap(ends.start_name, ends.end_name);

  // The days shown: the two ends, and the age's moved end points.
  std::int64_t lo = std::min(ends.start.number, ends.end.number);
  std::int64_t hi = std::max(ends.start.number, ends.end.number);
  std::optional<Day> moved_start;
  std::optional<Day> moved_end;
  if (age != nullptr) {
    moved_start = day_of(age->start);
    moved_end = day_of(age->end);
    lo = std::min({lo, moved_start->number, moved_end->number});
    hi = std::max({hi, moved_start->number, moved_end->number});
  }
  std::vector<std::int64_t> marked = {ends.start.number, ends.end.number};
  if (moved_start) marked.insert(marked.end(), {moved_start->number, moved_end->number});
  const std::vector<Segment> parts = segments(lo, hi, marked);

  const double axis = y + 70;  // the middle of the band of years
  // The band: each year a rectangle, leap years in their own colour, labelled
  // above with the year; the stretch of whole years labelled with its years.
  std::optional<std::pair<std::int64_t, std::int64_t>> split_days;
  if (split != nullptr) split_days = std::pair{day_of(split->first).number, day_of(split->second).number};
  for (const Segment& segment : parts) {
    if (segment.collapsed) {
      std::int64_t leap_years = 0;
      for (std::int64_t year = segment.year; year <= segment.last_year; ++year) leap_years += leap(year) ? 1 : 0;
      const std::int64_t count = segment.last_year - segment.year + 1;
      svg.rect(segment.x, axis - 14, segment.width, 28, COLLAPSED_FILL, INK);
      svg.text(segment.x + segment.width / 2, axis - 22,
               std::to_string(segment.year) + " to " + std::to_string(segment.last_year), "middle", 12, INK, true);
      svg.text(segment.x + segment.width / 2, axis + 4,
               std::to_string(count) + " whole years, " + std::to_string(leap_years) + " leap", "middle", 11);
    } else {
      const bool is_leap = leap(segment.year);
      svg.rect(segment.x, axis - 14, segment.width, 28, is_leap ? LEAP_FILL : COMMON_FILL, INK);
      std::string year = std::to_string(segment.year) + (is_leap ? " leap" : "");
      if (lo == hi) year += ": the one day " + format_iso_date(ends.start.date);
      svg.text(segment.x + segment.width / 2, axis - 22, year, "middle", 12, INK, true);
    }
    // The days of the split in this stretch, by the kind of year.
    if (split_days) {
      const std::int64_t days = overlap(segment.first, segment.end, split_days->first, split_days->second);
      if (days > 0) {
        std::string words;
        if (segment.collapsed) {
          std::int64_t leap_days = 0;
          for (std::int64_t year = segment.year; year <= segment.last_year; ++year) {
            if (leap(year)) leap_days += 366;
          }
          words = "C " + std::to_string(days - leap_days) + " + L " + std::to_string(leap_days);
          svg.text(segment.x + segment.width / 2, axis + 30, words, "middle", 11);
        } else {
          words = (leap(segment.year) ? "L " : "C ") + std::to_string(days);
          svg.text(segment.x + segment.width / 2, axis + 4, words, "middle", 11);
        }
      }
    }
  }
  // Year boundaries: a line at each first of January inside the span.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    svg.line(parts[i].x, axis - 34, parts[i].x, axis + 18, INK, 1.0);
  }

  // The age's anniversaries of the (moved) start, where the years are drawn.
  if (age != nullptr) {
    for (std::int32_t year = moved_start->date.year + 1; year <= moved_end->date.year; ++year) {
      const std::int64_t day = civil_day_number(year, moved_start->date.month, moved_start->date.day);
      if (day > moved_end->number) break;
      if (const std::optional<double> x = position(parts, day)) {
        svg.line(*x, axis - 14, *x, axis + 14, "#6a1b9a", 1.5);
      }
    }
  }

  // The ends of the count: the start and the end, named after the date each
  // is, on rows of their own so that close dates never overwrite each other.
  const double start_x = position(parts, ends.start.number).value();
  const double end_x = position(parts, ends.end.number).value();
  svg.line(start_x, axis - 40, start_x, axis + 44, START_INK, 2.0);
  svg.line(end_x, axis - 40, end_x, axis + 62, END_INK, 2.0);
  // Under 30/360, the day of the month each end is counted as.
  std::string start_counted;
  std::string end_counted;
  if (thirty != nullptr) {
    const auto counted_as = [](std::int32_t day, std::int32_t as) {
      return day == as ? std::string(", day ") + std::to_string(day)
                       : ", day " + std::to_string(day) + " counted as " + std::to_string(as);
    };
    start_counted = counted_as(thirty->start.day, thirty->adjusted_start_day);
    end_counted = counted_as(thirty->end.day, thirty->adjusted_end_day);
  }
  label(svg, start_x, axis + 44,
        "start " + format_iso_date(ends.start.date) + " (" + ends.start_name + ")" + start_counted, START_INK, true);
  label(svg, end_x, axis + 62, "end " + format_iso_date(ends.end.date) + " (" + ends.end_name + ")" + end_counted,
        END_INK, true);
  if (moved_start && moved_start->number != ends.start.number) {
    if (const std::optional<double> x = position(parts, moved_start->number)) {
      svg.line(*x, axis - 40, *x, axis + 80, START_INK, 1.5, true);
      label(svg, *x, axis + 80, "moved start " + format_iso_date(moved_start->date), START_INK, false);
    }
  }
  if (moved_end && moved_end->number != ends.end.number) {
    if (const std::optional<double> x = position(parts, moved_end->number)) {
      svg.line(*x, axis - 40, *x, axis + 96, END_INK, 1.5, true);
      label(svg, *x, axis + 96, "moved end " + format_iso_date(moved_end->date), END_INK, false);
    }
  }

  // Over the span, the days the count takes between its ends.
  std::optional<std::int64_t> span_days;
  if (actual != nullptr) span_days = actual->days;
  if (split != nullptr) span_days = split->total;
  double span_from = start_x;
  double span_to = end_x;
  if (split_days) {
    // The split runs between its own two dates: the age's moved end points.
    span_from = position(parts, split_days->first).value_or(start_x);
    span_to = position(parts, split_days->second).value_or(end_x);
  }
  if (span_days && span_from != span_to) {
    const double a = std::min(span_from, span_to);
    const double b = std::max(span_from, span_to);
    svg.line(a, axis - 48, b, axis - 48, INK, 1.0);
    svg.line(a, axis - 53, a, axis - 43, INK, 1.0);
    svg.line(b, axis - 53, b, axis - 43, INK, 1.0);
    svg.text((a + b) / 2, axis - 53, days_text(*span_days, "actual"), "middle", 11);
  }

  // The direction of the count.
  double row = axis + 122;
  if (ends.start.number != ends.end.number) {
    svg.arrow(start_x, end_x, row - 4, INK);
    row += 20;
  }
  std::string direction = "the count runs from " + ends.start_name + " to " + ends.end_name;
  if (date1_later) {
    direction += from_date2 ? ", and the sign is applied at the end" : ", negative by itself";
  }
  if (ends.start.number == ends.end.number) direction = "start and end fall on the same day";
  svg.text(LEFT, row, direction, "start", 12);
  row += 24;

  // The parts counted, in words under the picture.
  std::vector<std::string> counted;
  if (thirty != nullptr) {
    const std::int32_t start_day = thirty->start.day;
    const std::int32_t end_day = thirty->end.day;
    const std::int32_t adjusted_start = thirty->adjusted_start_day;
    const std::int32_t adjusted_end = thirty->adjusted_end_day;
    counted.push_back("30/360: start day " + std::to_string(start_day) +
                      (adjusted_start != start_day ? " becomes " + std::to_string(adjusted_start) : " stays") +
                      ", end day " + std::to_string(end_day) +
                      (adjusted_end != end_day ? " becomes " + std::to_string(adjusted_end) : " stays"));
    for (const std::string& line : step_lines(ExplainStep(*thirty), BytesShown::ascii_only)) counted.push_back(line);
  }
  if (actual != nullptr) {
    counted.push_back(days_text(actual->days, "actual") + " from " + format_iso_date(ends.start.date) + " to " +
                      format_iso_date(ends.end.date));
  }
  if (age != nullptr) {
    for (const std::string& line : step_lines(ExplainStep(*age), BytesShown::ascii_only))
      counted.push_back("age: " + line);
  }
  if (split != nullptr) {
    counted.push_back("split: C = " + std::to_string(split->common) +
                      " days in common years, L = " + std::to_string(split->leap) + " days in leap years");
  }
  if (const ResultStep* result = explanation.find<ResultStep>()) {
    for (const std::string& line : step_lines(ExplainStep(*result), BytesShown::ascii_only))
      counted.push_back("result: " + line);
  }
  for (const std::string& line : counted) {
    svg.text(MARGIN, row, cut(line), "start", 12, INK, false, true);
    row += 17;
  }

  // The key to the colours.
  row += 10;
  svg.rect(MARGIN, row - 10, 14, 12, COMMON_FILL, INK);
  svg.text(MARGIN + 20, row, "common year", "start", 11);
  svg.rect(MARGIN + 110, row - 10, 14, 12, LEAP_FILL, INK);
  svg.text(MARGIN + 130, row, "leap year", "start", 11);
  if (age != nullptr) {
    svg.line(MARGIN + 215, row - 10, MARGIN + 215, row + 2, "#6a1b9a", 1.5);
    svg.text(MARGIN + 222, row, "anniversary of the start", "start", 11);
  }
  return static_cast<int>(row + 16);
}

}  // namespace

std::string explanation_svg(const Explanation& explanation) {
  Svg svg;
  const double y = write_heading(svg, explanation);
  const int height = explanation.find<CalendarStep>() != nullptr ? draw_timeline(svg, explanation, y)
                                                                 : draw_failure(svg, explanation, y);
  return svg.document(height, explanation.heading(BytesShown::ascii_only));
}

}  // namespace refhost
