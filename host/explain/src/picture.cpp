// The working as a picture: the span of the call on a timeline, in plain SVG
// 1.1 (text, lines and rectangles; no scripts, no fonts or links from
// outside). Everything drawn comes from the fields of the working's steps,
// which the core's traced evaluation filled: the picture counts nothing the
// working did not, and reads none of the other renderers' words.
//
// The writer lays the picture out itself: it knows how wide each text is
// (the advance widths of DejaVu Sans and of a monospaced font, which the
// common fonts do not exceed), fits every text to the room it has, and puts
// each label where it is clear of every mark and every other label.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daycount/day_counts.h"
#include "refhost/calendar.h"
#include "refhost/explain.h"
#include "refhost/json.h"
#include "refhost/text_format.h"

namespace refhost {
namespace {

constexpr double WIDTH = 960;
constexpr double LEFT = 70;    // the timeline's first pixel
constexpr double RIGHT = 890;  // and its last
constexpr double MARGIN = 24;  // of the texts
constexpr double GAP = 2;      // between a label and anything else
// Every year of the span is drawn while there are at most this many; beyond,
// the runs of whole years between the marked ones are drawn as one stretch.
constexpr std::int64_t YEARS_DRAWN = 10;
constexpr double SCALE_MIN = 40;         // px of the narrowest part of a year on a timeline to scale
constexpr double SEGMENT_MIN = 70;       // px of every part of a year on one that is not
constexpr double COLLAPSED_WIDTH = 260;  // px of a stretch of whole years

constexpr const char* COMMON_FILL = "#d6e4f0";
constexpr const char* LEAP_FILL = "#f6c89a";
constexpr const char* COLLAPSED_FILL = "#e4e4e4";
constexpr const char* INK = "#1a1a1a";
constexpr const char* START_INK = "#1f5fa8";
constexpr const char* END_INK = "#a8321f";
constexpr const char* FAULT_INK = "#b00020";
constexpr const char* GOOD_INK = "#2e7d32";
constexpr const char* ANNIVERSARY_INK = "#6a1b9a";

// ---------------------------------------------------------------------------
// Text widths

// The advance widths of DejaVu Sans, regular and bold, for the printable ASCII
// characters, in 1/2048 of the font size.
constexpr std::uint16_t SANS[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,  1303, 1303, 1303,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294,
    1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403,
    1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186,
    569,  1995, 1298, 1253, 1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
constexpr std::uint16_t SANS_BOLD[95] = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,  1425, 1425, 1425,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188, 2048, 1585, 1561, 1503, 1700, 1399,
    1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741, 1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579,
    1483, 1485, 936,  748,  936,  1716, 1024, 1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362,
    702,  2134, 1458, 1407, 1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716};
constexpr double MONO_ADVANCE = 1233.0 / 2048;  // DejaVu Sans Mono; Courier, Liberation Mono and Menlo are narrower
constexpr double ASCENT = 1901.0 / 2048;
constexpr double DESCENT = 483.0 / 2048;

struct Font {
  double size = 12;
  bool bold = false;
  bool mono = false;
};

constexpr Font HEADLINE{16, true, false};
constexpr Font BODY{12, false, false};
constexpr Font LABEL{12, true, false};
constexpr Font SMALL{11, false, false};
constexpr Font LINES{12, false, true};

// The code point of the UTF-8 sequence at `at` (as utf8_sequence_length
// measured it).
std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
  if (length == 1) return byte(at);
  std::uint32_t value = byte(at) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

// Wide in East Asian text: a full em.
bool wide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F000;
}

std::size_t sequence_at(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  const std::size_t length = utf8_sequence_length(text, at);
  return length == 0 ? 1 : length;
}

// The width of one character: the table's for ASCII, an em for a wide one and
// for the ellipsis, three quarters of one for any other (the Latin, Greek and
// Cyrillic letters of the common fonts are narrower).
double char_width(std::uint32_t c, const Font& font) {
  if (font.mono) return font.size * (wide(c) ? 2 * MONO_ADVANCE : MONO_ADVANCE);
  if (c >= 0x20 && c < 0x7F) return font.size * (font.bold ? SANS_BOLD : SANS)[c - 0x20] / 2048.0;
  return font.size * (wide(c) || c == 0x2026 ? 1.0 : 0.75);
}

double text_width(std::string_view text, const Font& font) {
  double width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_at(text, at);
    width += char_width(code_point(text, at, length), font);
    at += length;
  }
  return width;
}

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// The longest beginning of the text, whole characters, that fits in `room`
// with an ellipsis after it (the ellipsis alone when nothing fits).
std::string shortened(std::string_view text, const Font& font, double room) {
  const double ellipsis = text_width(ELLIPSIS, font);
  double width = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = sequence_at(text, end);
    const double next = char_width(code_point(text, end, length), font);
    if (width + next + ellipsis > room) break;
    width += next;
    end += length;
  }
  return std::string(text.substr(0, end)) + std::string(ELLIPSIS);
}

// The text as it stands when it fits in `room`, else shortened with an ellipsis.
std::string fitted(std::string_view text, const Font& font, double room) {
  if (text_width(text, font) <= room) return std::string(text);
  return shortened(text, font, room);
}

// ---------------------------------------------------------------------------
// The document and its layout

// Text for an XML text node or attribute: the markup characters as entities,
// text in UTF-8 as it is, and what is not (and the control characters XML
// does not allow) as U+FFFD, so that the document stays well-formed.
std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8_sequence_length(text, at); length > 0) {
        out.append(text, at, length);
        at += length - 1;
      } else {
        out += "\xEF\xBF\xBD";
      }
      continue;
    }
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
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

struct Box {
  double x0;
  double y0;
  double x1;
  double y1;
  bool meets(const Box& other) const {
    return x0 < other.x1 + GAP && other.x0 < x1 + GAP && y0 < other.y1 + GAP && other.y0 < y1 + GAP;
  }
};

enum class Anchor { start, middle, end };

// The box a text takes, its baseline at y.
Box text_box(double x, double y, std::string_view words, const Font& font, Anchor anchor) {
  const double width = text_width(words, font);
  const double x0 = anchor == Anchor::start ? x : anchor == Anchor::middle ? x - width / 2 : x - width;
  return {x0, y - ASCENT * font.size, x0 + width, y + DESCENT * font.size};
}

class Picture {
 public:
  // A text, fitted to the width of the picture from where it starts.
  void text(double x, double y, std::string_view words, const Font& font, const char* fill = INK,
            Anchor anchor = Anchor::start) {
    const double room = anchor == Anchor::start ? WIDTH - MARGIN - x
                        : anchor == Anchor::end ? x - MARGIN
                                                : 2 * std::min(x - MARGIN, WIDTH - MARGIN - x);
    const std::string shown = fitted(words, font, room);
    labels_.push_back(text_box(x, y, shown, font, anchor));
    write_text(x, y, shown, font, fill, anchor);
  }

  // A label at the first of the places given (each its x, y and anchor) where
  // its box lies in the picture, clear of every mark and label, and within
  // [left, right]; false when there is none.
  struct Place {
    double x;
    double y;
    Anchor anchor;
  };
  bool label(const std::vector<Place>& places, std::string_view words, const Font& font, const char* fill,
             double left = MARGIN, double right = WIDTH - MARGIN) {
    for (const Place& place : places) {
      const Box box = text_box(place.x, place.y, words, font, place.anchor);
      if (box.x0 < left || box.x1 > right || !clear(box)) continue;
      labels_.push_back(box);
      write_text(place.x, place.y, words, font, fill, place.anchor);
      return true;
    }
    return false;
  }

  // Whether a box is clear of every mark and label drawn.
  bool clear(const Box& box) const {
    const auto meets = [&](const Box& other) { return box.meets(other); };
    return std::none_of(labels_.begin(), labels_.end(), meets) && std::none_of(marks_.begin(), marks_.end(), meets);
  }
  bool clear_of_labels(const Box& box) const {
    return std::none_of(labels_.begin(), labels_.end(), [&](const Box& other) { return box.meets(other); });
  }

  void line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1.0, bool dashed = false) {
    marks_.push_back({std::min(x1, x2) - width / 2, std::min(y1, y2) - width / 2, std::max(x1, x2) + width / 2,
                      std::max(y1, y2) + width / 2});
    char out[240];
    std::snprintf(out, sizeof out,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"%s/>\n", x1,
                  y1, x2, y2, stroke, width, dashed ? " stroke-dasharray=\"5,4\"" : "");
    body_ += out;
  }
  // A filled rectangle with an outline: its four edges are marks, its inside
  // is room for labels.
  void rect(double x, double y, double width, double height, const char* fill, const char* stroke) {
    for (const Box& edge : {Box{x - 0.5, y - 0.5, x + width + 0.5, y + 0.5},
                            Box{x - 0.5, y + height - 0.5, x + width + 0.5, y + height + 0.5},
                            Box{x - 0.5, y - 0.5, x + 0.5, y + height + 0.5},
                            Box{x + width - 0.5, y - 0.5, x + width + 0.5, y + height + 0.5}}) {
      marks_.push_back(edge);
    }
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
    marks_.push_back({std::min(x2, x2 + back), y - 4, std::max(x2, x2 + back), y + 4});
    char out[200];
    std::snprintf(out, sizeof out, "<polygon points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f\" fill=\"%s\"/>\n", x2, y,
                  x2 + back, y - 4.0, x2 + back, y + 4.0, stroke);
    body_ += out;
  }

  std::string document(double height, std::string_view title) const {
    char head[400];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\">\n",
                  static_cast<int>(WIDTH), static_cast<int>(height), static_cast<int>(WIDTH), static_cast<int>(height));
    return head + ("<title>" + xml(title) + "</title>\n") +
           "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" + body_ + "</svg>\n";
  }

 private:
  void write_text(double x, double y, std::string_view words, const Font& font, const char* fill, Anchor anchor) {
    const char* anchors[] = {"start", "middle", "end"};
    char head[240];
    std::snprintf(head, sizeof head,
                  "<text x=\"%.1f\" y=\"%.1f\" font-family=\"%s\" font-size=\"%g\" text-anchor=\"%s\" fill=\"%s\"%s>",
                  x, y, font.mono ? "monospace" : "sans-serif", font.size, anchors[static_cast<int>(anchor)], fill,
                  font.bold ? " font-weight=\"bold\"" : "");
    body_ += head + xml(words) + "</text>\n";
  }

  std::string body_;
  std::vector<Box> labels_;
  std::vector<Box> marks_;
};

// ---------------------------------------------------------------------------
// The heading

// The call, fitted to the width: a basis text too long for it shortened
// within its quotes, so that the call still reads as one; anything else too
// long cut at the end.
std::string fitted_heading(const Explanation& explanation, double room) {
  const std::string whole = explanation.heading();
  if (text_width(whole, HEADLINE) <= room || !explanation.basis) return fitted(whole, HEADLINE, room);
  const std::string front = explanation.function + "(" + explanation.date1_text + ", " + explanation.date2_text + ", ";
  const std::string quoted = shown_text(*explanation.basis);
  const std::string quoted_open = quoted.substr(0, quoted.size() - 1);  // without its closing quote
  const double fixed = text_width(front, HEADLINE) + text_width("\")", HEADLINE);
  if (fixed + text_width("\"", HEADLINE) + text_width(ELLIPSIS, HEADLINE) > room) return fitted(whole, HEADLINE, room);
  return front + shortened(quoted_open, HEADLINE, room - fixed) + "\")";
}

std::string result_words(const Explanation& explanation) { return "result " + result_text(explanation.worked); }

// The heading, the result and the module's agreement; gives the next y.
double draw_heading(Picture& picture, const Explanation& explanation) {
  picture.text(MARGIN, 30, fitted_heading(explanation, WIDTH - 2 * MARGIN), HEADLINE);
  std::string basis;
  if (const BasisStep* step = explanation.find<BasisStep>(); step != nullptr && step->basis) {
    basis = std::string("basis ") + basis_name(*step->basis);
    if (step->rule != 0) basis += " (rule " + std::to_string(step->rule) + ")";
    basis += "; ";
  }
  const std::string agreement = explanation.agrees() ? "module " + explanation.module + " gives the same bits"
                                                     : "MISMATCH: module " + explanation.module + " gives " +
                                                           result_text(explanation.module_result);
  const Font agreement_font{12, !explanation.agrees(), false};
  const double agreement_width = text_width(agreement, agreement_font);
  picture.text(WIDTH - MARGIN, 54, agreement, agreement_font, explanation.agrees() ? GOOD_INK : FAULT_INK, Anchor::end);
  const Font result_font{13, false, false};
  picture.text(MARGIN, 54,
               fitted(basis + result_words(explanation), result_font, WIDTH - 2 * MARGIN - agreement_width - 16),
               result_font);
  return 78;
}

// ---------------------------------------------------------------------------
// A failure: the steps the call went through, the one that failed, its lines
// and the reason.

double draw_failure(Picture& picture, const Explanation& explanation, double y) {
  const ResultStep* result = explanation.find<ResultStep>();
  std::vector<const ExplainStep*> reached;
  for (const ExplainStep& step : explanation.steps) {
    if (!std::holds_alternative<ResultStep>(step)) reached.push_back(&step);
  }
  y += 10;
  double x = MARGIN;
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const bool failed = i + 1 == reached.size();
    const std::string title = step_title(*reached[i]);
    const double width = std::max(text_width(title, LABEL), text_width("failed here", SMALL)) + 20;
    if (x + width > WIDTH - MARGIN) {  // the next row of boxes
      x = MARGIN;
      y += 50;
    }
    picture.rect(x, y, width, 34, failed ? "#fde0e0" : "#e3f1e3", failed ? FAULT_INK : GOOD_INK);
    picture.text(x + width / 2, y + 15, title, LABEL, INK, Anchor::middle);
    picture.text(x + width / 2, y + 29, failed ? "failed here" : "ok", SMALL, failed ? FAULT_INK : GOOD_INK,
                 Anchor::middle);
    x += width;
    if (!failed) {
      picture.arrow(x + 4, x + 28, y + 17, INK);
      x += 32;
    }
  }
  y += 60;
  if (!reached.empty()) {
    picture.text(MARGIN, y, "the failing step, " + step_title(*reached.back()) + ":", Font{13, true, false}, FAULT_INK);
    y += 20;
    for (const std::string& line : step_lines(*reached.back(), BytesShown::utf8_text)) {
      picture.text(MARGIN + 12, y, line, LINES);
      y += 17;
    }
  }
  if (result != nullptr) {
    y += 8;
    for (const std::string& line : step_lines(*result, BytesShown::utf8_text)) {
      picture.text(MARGIN, y, line, Font{13, true, true}, FAULT_INK);
      y += 18;
    }
  }
  return y + 16;
}

// ---------------------------------------------------------------------------
// The timeline

struct Day {
  CivilDate date;
  std::int64_t number;  // the host calendar's day number
};

Day day_of(const CivilDate& date) { return {date, civil_day_number(date.year, date.month, date.day)}; }

std::int64_t first_of_year(std::int64_t year) { return civil_day_number(year, 1, 1); }

bool leap(std::int64_t year) { return daycount::is_leap_year(static_cast<std::int32_t>(year)); }

std::int64_t overlap(std::int64_t first, std::int64_t end, std::int64_t from, std::int64_t to) {
  return std::max<std::int64_t>(0, std::min(end, to) - std::max(first, from));
}

// "1 actual day", "-545 actual days".
std::string days_text(std::int64_t days, const char* kind) {
  return std::to_string(days) + " " + kind + (days == 1 || days == -1 ? " day" : " days");
}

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

// The days the timeline shows, what is marked on it, and where each day lies.
class Timeline {
 public:
  Timeline(std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& marked) {
    cut(lo, hi, marked);
    lay_out();
  }

  const std::vector<Segment>& segments() const { return segments_; }
  bool to_scale() const { return to_scale_; }
  bool collapsed() const {
    return std::any_of(segments_.begin(), segments_.end(), [](const Segment& each) { return each.collapsed; });
  }

  // Where a day lies on the timeline; within a collapsed stretch, nowhere.
  std::optional<double> position(std::int64_t day) const {
    for (const Segment& segment : segments_) {
      if (day < segment.first || day > segment.end) continue;
      if (segment.collapsed) {
        if (day == segment.first) return segment.x;
        if (day == segment.end) return segment.x + segment.width;
        return std::nullopt;
      }
      return segment.x + segment.width * static_cast<double>(day - segment.first) /
                             static_cast<double>(segment.end - segment.first);
    }
    return std::nullopt;
  }

 private:
  // The parts of the first and the last year, and every year between while
  // the span has at most YEARS_DRAWN years; beyond, the years holding a marked
  // day (an end of the count, an end point moved) and each run of two or
  // more other whole years as one stretch.
  void cut(std::int64_t lo, std::int64_t hi, const std::vector<std::int64_t>& marked) {
    const std::int64_t first_year = civil_date(lo)->year;
    const std::int64_t last_year = civil_date(hi)->year;
    if (lo == hi) {
      segments_.push_back({first_year, lo, lo + 1});
      return;
    }
    if (first_year == last_year) {
      segments_.push_back({first_year, lo, hi});
      return;
    }
    segments_.push_back({first_year, lo, first_of_year(first_year + 1)});
    const bool every_year = last_year - first_year + 1 <= YEARS_DRAWN;
    const auto holds_mark = [&](std::int64_t year) {
      return every_year || std::any_of(marked.begin(), marked.end(), [&](std::int64_t day) {
               return day >= first_of_year(year) && day <= first_of_year(year + 1);
             });
    };
    std::int64_t year = first_year + 1;
    while (year < last_year) {
      std::int64_t run_end = year;  // the years [year, run_end) hold no mark
      while (run_end < last_year && !holds_mark(run_end)) ++run_end;
      if (run_end - year >= 2) {
        segments_.push_back({year, first_of_year(year), first_of_year(run_end), true, run_end - 1});
      } else if (run_end > year) {
        segments_.push_back({year, first_of_year(year), first_of_year(year + 1)});
      }
      if (run_end < last_year) {
        segments_.push_back({run_end, first_of_year(run_end), first_of_year(run_end + 1)});
      }
      year = run_end + 1;
    }
    if (first_of_year(last_year) < hi) segments_.push_back({last_year, first_of_year(last_year), hi});
  }

  // To scale when nothing is collapsed and every part of a year is at least
  // SCALE_MIN wide that way; else each part of a year SEGMENT_MIN wide and
  // the rest shared by their days, each stretch COLLAPSED_WIDTH.
  void lay_out() {
    std::int64_t days = 0;
    for (const Segment& segment : segments_) days += segment.end - segment.first;
    const double per_day = (RIGHT - LEFT) / static_cast<double>(std::max<std::int64_t>(days, 1));
    to_scale_ = std::none_of(segments_.begin(), segments_.end(), [&](const Segment& each) {
      return each.collapsed || static_cast<double>(each.end - each.first) * per_day < SCALE_MIN;
    });
    double fixed = 0.0;
    std::int64_t shared_days = 0;
    for (const Segment& segment : segments_) {
      fixed += to_scale_ ? 0.0 : segment.collapsed ? COLLAPSED_WIDTH : SEGMENT_MIN;
      if (!segment.collapsed) shared_days += segment.end - segment.first;
    }
    const double rest = std::max(0.0, (RIGHT - LEFT) - fixed);
    double x = LEFT;
    for (Segment& segment : segments_) {
      segment.x = x;
      const double share = rest * static_cast<double>(segment.end - segment.first) /
                           static_cast<double>(std::max<std::int64_t>(shared_days, 1));
      segment.width = to_scale_ ? share : segment.collapsed ? COLLAPSED_WIDTH : SEGMENT_MIN + share;
      x += segment.width;
    }
  }

  std::vector<Segment> segments_;
  bool to_scale_ = false;
};

// The rows of the timeline's part of the picture.
struct Rows {
  double bracket;   // the line over the days counted
  double years;     // the baseline of the years' labels
  double band_top;  // the band of years
  double band_bottom;
  double first_label;  // the baseline of the first row of the ends' labels
  static constexpr double LABEL_STEP = 18;
  static constexpr double BAND_HEIGHT = 28;
  explicit Rows(double y)
      : bracket(y + 20), years(y + 46), band_top(y + 56), band_bottom(y + 56 + BAND_HEIGHT), first_label(y + 106) {}
  double label(int row) const { return first_label + LABEL_STEP * row; }
};

// What the working says of the span, read from its steps.
struct Span {
  const Explanation& explanation;
  const CalendarStep& calendar;
  const OrderStep* order;
  const SplitStep* split;
  const AgeStep* age;
  const Days30360Step* thirty;
  const ActualDaysStep* actual;
  Day start;
  Day end;
  std::string start_name;  // "date 1" or "date 2"
  std::string end_name;

  explicit Span(const Explanation& working)
      : explanation(working),
        calendar(*working.find<CalendarStep>()),
        order(working.find<OrderStep>()),
        split(working.find<SplitStep>()),
        age(working.find<AgeStep>()),
        thirty(working.find<Days30360Step>()),
        actual(working.find<ActualDaysStep>()),
        start(day_of(calendar.start.date)),
        end(day_of(calendar.end.date)),
        start_name("date 1"),
        end_name("date 2") {
    // The count runs from date 2 when date 1 is later and the basis (or
    // DATDIF) counts from the earlier date.
    if (from_date2()) std::swap(start_name, end_name);
  }
  bool date1_later() const { return order != nullptr && order->date1_later; }
  bool from_date2() const { return order != nullptr && order->exchanged; }
  std::optional<Day> moved_start() const { return age ? std::optional(day_of(age->start)) : std::nullopt; }
  std::optional<Day> moved_end() const { return age ? std::optional(day_of(age->end)) : std::nullopt; }

  // The days marked on the timeline: the two ends and the age's moved end points.
  std::vector<std::int64_t> marked() const {
    std::vector<std::int64_t> days = {start.number, end.number};
    if (age) days.insert(days.end(), {moved_start()->number, moved_end()->number});
    return days;
  }
};

// The band: each year a rectangle, leap years in their own colour, each
// stretch of whole years grey.
void draw_band(Picture& picture, const Timeline& timeline, const Rows& rows) {
  for (const Segment& segment : timeline.segments()) {
    const char* fill = segment.collapsed ? COLLAPSED_FILL : leap(segment.year) ? LEAP_FILL : COMMON_FILL;
    picture.rect(segment.x, rows.band_top, segment.width, Rows::BAND_HEIGHT, fill, INK);
  }
}

// The age's anniversaries of the (moved) start, where the years are drawn: a
// tick at the top of the band.
void draw_anniversaries(Picture& picture, const Span& span, const Timeline& timeline, const Rows& rows) {
  if (!span.age) return;
  const Day from = *span.moved_start();
  const Day to = *span.moved_end();
  for (std::int32_t year = from.date.year + 1; year <= to.date.year; ++year) {
    const std::int32_t day_of_month = from.date.month == 2 && from.date.day == 29 && !leap(year) ? 28 : from.date.day;
    const std::int64_t day = civil_day_number(year, from.date.month, day_of_month);
    if (day > to.number) break;
    if (const std::optional<double> x = timeline.position(day)) {
      picture.line(*x, rows.band_top, *x, rows.band_top + 7, ANNIVERSARY_INK, 2.0);
    }
  }
}

// One end of the count, or an end point the age moved: a line from the top
// of the band down to its label, the label beside the line's foot, on the
// first row and side where the label is clear of everything drawn and the
// line crosses no label.
// Gives the baseline of the label's row.
double draw_end(Picture& picture, const Rows& rows, double x, const std::string& words, const char* ink, bool bold,
                bool dashed) {
  const Font font{bold ? 12.0 : 11.0, bold, false};
  for (int row = 0; row < 12; ++row) {
    const double y = rows.label(row);
    const Box line{x - 1, rows.band_top, x + 1, y + 2};
    if (!picture.clear_of_labels(line)) continue;
    // The side away from the nearer edge first.
    const Picture::Place right{x + 5, y, Anchor::start};
    const Picture::Place left{x - 5, y, Anchor::end};
    const bool left_first = x > WIDTH / 2;
    if (picture.label(left_first ? std::vector{left, right} : std::vector{right, left}, words, font, ink)) {
      picture.line(x, rows.band_top, x, y + 2, ink, bold ? 2.0 : 1.5, dashed);
      return y;
    }
  }
  // No row is free (never so with four ends): the line alone.
  picture.line(x, rows.band_top, x, rows.band_bottom + 6, ink, bold ? 2.0 : 1.5, dashed);
  return rows.band_bottom;
}

// Under 30/360, the day of the month each end is counted as.
std::string counted_as(std::int32_t day, std::int32_t as) {
  return day == as ? ", day " + std::to_string(day)
                   : ", day " + std::to_string(day) + " counted as " + std::to_string(as);
}

double draw_ends(Picture& picture, const Span& span, const Timeline& timeline, const Rows& rows) {
  std::string start_words = "start " + format_iso_date(span.start.date) + " (" + span.start_name + ")";
  std::string end_words = "end " + format_iso_date(span.end.date) + " (" + span.end_name + ")";
  if (span.thirty) {
    start_words += counted_as(span.thirty->start.day, span.thirty->adjusted_start_day);
    end_words += counted_as(span.thirty->end.day, span.thirty->adjusted_end_day);
  }
  double lowest =
      draw_end(picture, rows, timeline.position(span.start.number).value(), start_words, START_INK, true, false);
  lowest = std::max(
      lowest, draw_end(picture, rows, timeline.position(span.end.number).value(), end_words, END_INK, true, false));
  if (span.age) {
    if (span.moved_start()->number != span.start.number) {
      if (const std::optional<double> x = timeline.position(span.moved_start()->number)) {
        lowest =
            std::max(lowest, draw_end(picture, rows, *x, "moved start " + format_iso_date(span.moved_start()->date),
                                      START_INK, false, true));
      }
    }
    if (span.moved_end()->number != span.end.number) {
      if (const std::optional<double> x = timeline.position(span.moved_end()->number)) {
        lowest = std::max(lowest, draw_end(picture, rows, *x, "moved end " + format_iso_date(span.moved_end()->date),
                                           END_INK, false, true));
      }
    }
  }
  return lowest + Rows::LABEL_STEP;
}

// Each year's label over its part of the band, and in the band the days of
// the split that lie in it, by the kind of year: wherever they fit clear of
// the ends' lines; the first of the texts offered that does.
void draw_year_labels(Picture& picture, const Span& span, const Timeline& timeline, const Rows& rows) {
  std::optional<std::pair<std::int64_t, std::int64_t>> split_days;
  if (span.split) split_days = std::pair{day_of(span.split->first).number, day_of(span.split->second).number};
  for (const Segment& segment : timeline.segments()) {
    std::vector<std::string> years;
    std::string in_band;
    if (segment.collapsed) {
      std::int64_t leap_years = 0;
      for (std::int64_t year = segment.year; year <= segment.last_year; ++year) leap_years += leap(year) ? 1 : 0;
      const std::string range = std::to_string(segment.year) + " to " + std::to_string(segment.last_year);
      const std::string years_in = std::to_string(segment.last_year - segment.year + 1);
      const std::string leap_in = std::to_string(leap_years) + " leap";
      const std::string count = years_in + " whole years, " + leap_in;
      years = {range + ": " + count, range + ": " + years_in + " years, " + leap_in, range};
      in_band = count;
    } else {
      const std::string year = std::to_string(segment.year);
      if (span.start.number == span.end.number && timeline.segments().size() == 1) {
        years.push_back(year + ": the one day " + format_iso_date(span.start.date));
      }
      if (leap(segment.year)) years.push_back(year + " leap");
      years.push_back(year);
    }
    if (split_days) {
      const std::int64_t days = overlap(segment.first, segment.end, split_days->first, split_days->second);
      if (days > 0) {
        if (segment.collapsed) {
          std::int64_t leap_days = 0;
          for (std::int64_t year = segment.year; year <= segment.last_year; ++year) leap_days += leap(year) ? 366 : 0;
          in_band = "C " + std::to_string(days - leap_days) + " + L " + std::to_string(leap_days);
        } else {
          in_band = (leap(segment.year) ? "L " : "C ") + std::to_string(days);
        }
      }
    }
    const double middle = segment.x + segment.width / 2;
    const double left = segment.x + 3;
    const double right = segment.x + segment.width - 3;
    for (const std::string& words : years) {
      if (picture.label({{middle, rows.years, Anchor::middle}}, words, LABEL, INK, left, right)) break;
    }
    if (!in_band.empty()) {
      // Centred, else anywhere along the part clear of the lines through it.
      std::vector<Picture::Place> places = {{middle, rows.band_top + 18, Anchor::middle}};
      for (double x = left; x < right; x += 4) places.push_back({x, rows.band_top + 18, Anchor::start});
      picture.label(places, in_band, SMALL, INK, left, right);
    }
  }
}

// Over the span, the days the count takes between its ends (the split's own
// dates: the age's moved end points).
void draw_days_counted(Picture& picture, const Span& span, const Timeline& timeline, const Rows& rows) {
  std::optional<std::int64_t> days;
  double from = timeline.position(span.start.number).value();
  double to = timeline.position(span.end.number).value();
  if (span.actual) days = span.actual->days;
  if (span.split) {
    days = span.split->total;
    from = timeline.position(day_of(span.split->first).number).value_or(from);
    to = timeline.position(day_of(span.split->second).number).value_or(to);
  }
  if (!days || from == to) return;
  const double a = std::min(from, to);
  const double b = std::max(from, to);
  picture.line(a, rows.bracket, b, rows.bracket, INK, 1.0);
  picture.line(a, rows.bracket, a, rows.bracket + 6, INK, 1.0);
  picture.line(b, rows.bracket, b, rows.bracket + 6, INK, 1.0);
  const std::string words = days_text(*days, "actual");
  const double middle =
      std::clamp((a + b) / 2, MARGIN + text_width(words, SMALL) / 2, WIDTH - MARGIN - text_width(words, SMALL) / 2);
  picture.label({{middle, rows.bracket - 7, Anchor::middle}}, words, SMALL, INK);
}

// The direction of the count, an arrow and its words; gives the next y.
double draw_direction(Picture& picture, const Span& span, const Timeline& timeline, double y) {
  const double start_x = timeline.position(span.start.number).value();
  const double end_x = timeline.position(span.end.number).value();
  if (span.start.number != span.end.number) {
    picture.arrow(start_x, end_x, y, INK);
    y += 20;
  }
  std::string direction = "the count runs from " + span.start_name + " to " + span.end_name;
  if (span.date1_later())
    direction += span.from_date2() ? ", and the sign is applied at the end" : ", negative by itself";
  if (span.start.number == span.end.number) direction = "start and end fall on the same day";
  picture.text(LEFT, y, direction, BODY);
  return y + 24;
}

// The parts counted, in words under the timeline; gives the next y.
double draw_counts(Picture& picture, const Span& span, double y) {
  std::vector<std::string> counted;
  if (span.thirty) {
    const Days30360Step& step = *span.thirty;
    const auto becomes = [](std::int32_t day, std::int32_t as) {
      return std::to_string(day) + (as != day ? " becomes " + std::to_string(as) : " stays");
    };
    counted.push_back("30/360: start day " + becomes(step.start.day, step.adjusted_start_day) + ", end day " +
                      becomes(step.end.day, step.adjusted_end_day));
    for (const std::string& line : step_lines(step, BytesShown::utf8_text)) counted.push_back(line);
  }
  if (span.actual) {
    counted.push_back(days_text(span.actual->days, "actual") + " from " + format_iso_date(span.start.date) + " to " +
                      format_iso_date(span.end.date));
  }
  if (span.age) {
    for (const std::string& line : step_lines(*span.age, BytesShown::utf8_text)) counted.push_back("age: " + line);
  }
  if (span.split) {
    const SplitStep& split = *span.split;
    counted.push_back("split: C = " + std::to_string(split.common) +
                      " days in common years, L = " + std::to_string(split.leap) + " days in leap years");
    if (split.yrdif) {
      counted.push_back("f = C / 365 + L / 366 = " + number_text(split.fraction));
    }
  }
  if (const ResultStep* result = span.explanation.find<ResultStep>()) {
    for (const std::string& line : step_lines(*result, BytesShown::utf8_text)) counted.push_back("result: " + line);
  }
  for (const std::string& line : counted) {
    picture.text(MARGIN, y, line, LINES);
    y += 17;
  }
  return y;
}

// The key to the colours and marks, and whether the years are drawn to
// scale; gives the next y.
double draw_key(Picture& picture, const Span& span, const Timeline& timeline, double y) {
  y += 10;
  double x = MARGIN;
  const auto entry = [&](const char* fill, const std::string& words) {
    picture.rect(x, y - 10, 14, 12, fill, INK);
    picture.text(x + 20, y, words, SMALL);
    x += 20 + text_width(words, SMALL) + 18;
  };
  entry(COMMON_FILL, "common year");
  entry(LEAP_FILL, "leap year");
  if (timeline.collapsed()) entry(COLLAPSED_FILL, "whole years, drawn as one");
  if (span.age) {
    picture.line(x + 4, y - 10, x + 4, y - 3, ANNIVERSARY_INK, 2.0);
    picture.text(x + 12, y, "anniversary of the start", SMALL);
    x += 12 + text_width("anniversary of the start", SMALL) + 18;
  }
  const std::string scale = timeline.to_scale()    ? "years drawn to scale"
                            : timeline.collapsed() ? "not to scale: the whole years between are one stretch"
                                                   : "not to scale: each year drawn at least " +
                                                         std::to_string(static_cast<int>(SEGMENT_MIN)) + " px wide";
  picture.text(WIDTH - MARGIN, y, scale, SMALL, INK, Anchor::end);
  return y + 16;
}

double draw_timeline(Picture& picture, const Explanation& explanation, double y) {
  const Span span(explanation);
  const std::vector<std::int64_t> marked = span.marked();
  // A host whose calendar gives dates beyond the years of the reference
  // calendar gets its counts in words, without a timeline.
  if (!std::all_of(marked.begin(), marked.end(), [](std::int64_t day) { return civil_date(day).has_value(); })) {
    picture.text(MARGIN, y + 20, "no timeline: the host's calendar dates lie beyond the years it is drawn for", BODY);
    return draw_counts(picture, span, y + 48) + 10;
  }
  const Timeline timeline(*std::min_element(marked.begin(), marked.end()),
                          *std::max_element(marked.begin(), marked.end()), marked);
  const Rows rows(y);
  draw_band(picture, timeline, rows);
  draw_anniversaries(picture, span, timeline, rows);
  draw_days_counted(picture, span, timeline, rows);
  const double below = draw_ends(picture, span, timeline, rows);
  draw_year_labels(picture, span, timeline, rows);
  y = draw_direction(picture, span, timeline, below + 10);
  y = draw_counts(picture, span, y);
  return draw_key(picture, span, timeline, y);
}

}  // namespace

std::string explanation_svg(const Explanation& explanation) {
  Picture picture;
  const double y = draw_heading(picture, explanation);
  const double height = explanation.find<CalendarStep>() != nullptr ? draw_timeline(picture, explanation, y)
                                                                    : draw_failure(picture, explanation, y);
  return picture.document(std::ceil(height), explanation.heading());
}

}  // namespace refhost
