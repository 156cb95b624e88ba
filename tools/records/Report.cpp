/*
 * Builds the report as one HTML page held in a string, with its style and SVG charts inline.
 * ReportHtml reads the figures by day, station and slot, then passes them to helpers that each
 * return a fragment, which it joins in page order. The helpers share no changing state and work
 * only from the figures given, so the database is read in ReportHtml alone. Keys, reasons and
 * other free text must pass through Escaped on their way into the markup.
 */
#include "Report.h"

#include <algorithm>
#include <sstream>

#include "NumberText.h"
#include "Summary.h"

namespace vexor::records {
namespace {

// For text between tags. An apostrophe passes unchanged while the page's attributes are written in
// single quotes, so the result must not be put into one of those.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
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
        out += c;
    }
  }
  return out;
}

// Shown for a yield where there is none (no units).
constexpr const char* kNoYield = "–";

// A colour for a yield: green at the top, amber, red below 80 %.
const char* YieldColour(const std::optional<double>& share) {
  // Grey marks a missing yield, which is not the same as a yield of 0. The bounds belong to the
  // better colour: exactly 0.97 is green, exactly 0.90 is amber, and 0.85 is already red.
  if (!share) return "#9aa5b1";
  if (*share >= 0.97) return "#2f9e44";
  if (*share >= 0.90) return "#e8a317";
  return "#d6336c";
}

// Per day: passed and failed attempts as stacked bars, first-pass yield as a line above them.
std::string YieldOverTime(const std::vector<GroupFigures>& days) {
  // The margins hold the axis texts and leave a plot of 784 by 204 with its base at y = 220. SVG's
  // y grows downwards, so heights are subtracted from that base.
  const int width = 880, height = 260, left = 48, right = 48, top = 16, bottom = 40;
  const int plotW = width - left - right, plotH = height - top - bottom;
  // Starts at 1, not 0, because the bar heights are divided by it and every day may have no
  // attempts.
  std::int64_t most = 1;
  // The yield's scale starts at the tenth below the lowest day, so a dip of a few percent shows.
  double floor = 1.0;
  for (const GroupFigures& d : days) {
    most = std::max(most, d.attempts);
    if (const std::optional<double> yield = d.FirstPassYield()) floor = std::min(floor, *yield);
  }
  // Subtracting half a tenth before cutting to a whole tenth keeps the lowest point at least 0.05
  // above the base: 0.87 gives 0.8, but 0.83 gives 0.7. A lowest yield of 1, or no yield at all,
  // gives 0.9, so the 1 - floor that yieldY divides by is never zero. Near zero the scale simply
  // starts at 0.
  floor = std::max(0.0, static_cast<double>(static_cast<int>(floor * 10 - 0.5)) / 10);
  // Maps floor to the plot's base and 1 to its top: with floor 0.8, a yield of 0.9 lands halfway,
  // at y = 118.
  auto yieldY = [&](double yield) { return top + plotH - plotH * (yield - floor) / (1 - floor); };
  std::ostringstream svg;
  svg << "<svg viewBox='0 0 " << width << ' ' << height << "' width='" << width << "' height='"
      << height << "' role='img' aria-label='attempts and first-pass yield per day'>";
  for (int i = 0; i <= 4; ++i) {  // grid and both scales
    const int y = top + plotH - plotH * i / 4;
    svg << "<line x1='" << left << "' x2='" << left + plotW << "' y1='" << y << "' y2='" << y
        << "' stroke='#e6e9ee'/>";
    svg << "<text x='" << left - 6 << "' y='" << y + 4 << "' text-anchor='end' class='axis'>"
        << most * i / 4 << "</text>";
    svg << "<text x='" << left + plotW + 6 << "' y='" << y + 4 << "' class='axis'>"
        << Fixed(100 * (floor + (1 - floor) * i / 4), 1) << " %</text>";
  }
  // Leaves an empty grid with its scales, and must come before the division by the number of days.
  if (days.empty()) return svg.str() + "</svg>";
  // Each day gets an equal step, and its bar takes 70 % of it, centred: 28 days give steps of 28
  // and bars of 19.6. The minimum of 2 keeps bars visible over long periods, though beyond 392
  // days they overlap.
  const double step = static_cast<double>(plotW) / static_cast<double>(days.size());
  const double bar = std::max(2.0, step * 0.7);
  std::string line;
  // Whole-number division: 25 days label every second one, and up to 19 days are all labelled. The
  // minimum of 1 keeps the modulo below from dividing by zero.
  const std::size_t labelEvery = std::max<std::size_t>(1, days.size() / 10);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const GroupFigures& d = days[i];
    const double x = left + step * static_cast<double>(i) + (step - bar) / 2;
    // Both parts use the attempts scale, so they stack: with most at 200, 150 passed and 50 failed
    // take 153 and 51, together the full 204.
    const double hPassed =
        static_cast<double>(plotH) * static_cast<double>(d.passed) / static_cast<double>(most);
    const double hFailed =
        static_cast<double>(plotH) * static_cast<double>(d.failed) / static_cast<double>(most);
    svg << "<rect x='" << Fixed(x, 1) << "' y='" << Fixed(top + plotH - hPassed, 1) << "' width='"
        << Fixed(bar, 1) << "' height='" << Fixed(hPassed, 1) << "' fill='#a5d8b4'><title>"
        << Escaped(d.key) << ": " << d.passed << " passed</title></rect>";
    // A rect is placed by its top edge, so the failed part starts its own height above the top of
    // the passed part.
    svg << "<rect x='" << Fixed(x, 1) << "' y='" << Fixed(top + plotH - hPassed - hFailed, 1)
        << "' width='" << Fixed(bar, 1) << "' height='" << Fixed(hFailed, 1)
        << "' fill='#f4a3b5'><title>" << Escaped(d.key) << ": " << d.failed
        << " failed</title></rect>";
    // A day without a yield adds no point, and the line runs straight from the day before it to
    // the day after.
    if (const std::optional<double> yield = d.FirstPassYield()) {
      const double cx = x + bar / 2, cy = yieldY(*yield);
      line += (line.empty() ? "M" : " L") + Fixed(cx, 1) + " " + Fixed(cy, 1);
      svg << "<circle cx='" << Fixed(cx, 1) << "' cy='" << Fixed(cy, 1)
          << "' r='3.5' fill='#1c4e80'><title>" << Escaped(d.key) << ": first-pass yield "
          << Percent(yield, kNoYield) << "</title></circle>";
    }
    if (i % labelEvery == 0) {
      // Drops the year, YYYY-MM-DD becoming MM-DD. The key needs at least 5 characters, or substr
      // throws.
      svg << "<text x='" << Fixed(x + bar / 2, 1) << "' y='" << height - bottom + 16
          << "' text-anchor='middle' class='axis'>" << Escaped(d.key.substr(5)) << "</text>";
    }
  }
  // Drawn after the bars so that it lies over them. A single point gives a path with no length,
  // and then only its circle shows.
  svg << "<path d='" << line << "' fill='none' stroke='#1c4e80' stroke-width='2'/>";
  return svg.str() + "</svg>";
}

// The most frequent failures as horizontal bars.
std::string FailureBars(const std::vector<FailureFigures>& failures) {
  // Takes the first ten as they come, without sorting: the caller must pass the most frequent
  // first.
  const std::size_t shown = std::min<std::size_t>(failures.size(), 10);
  const int rowH = 26, width = 880, labelW = 520, top = 4;
  // Keeps the height of one row when there are no failures, as room for the text that says so.
  const int height = top + rowH * static_cast<int>(std::max<std::size_t>(shown, 1)) + 4;
  std::int64_t most = 1;
  for (std::size_t i = 0; i < shown; ++i) most = std::max(most, failures[i].count);
  std::ostringstream svg;
  svg << "<svg viewBox='0 0 " << width << ' ' << height << "' width='" << width << "' height='"
      << height << "' role='img' aria-label='failures by reason'>";
  if (shown == 0) {
    svg << "<text x='0' y='20' class='label'>No failures.</text>";
  }
  for (std::size_t i = 0; i < shown; ++i) {
    const FailureFigures& f = failures[i];
    const int y = top + rowH * static_cast<int>(i);
    std::string label = f.result + (f.reason.empty() ? "" : ": " + f.reason);
    // Cut before escaping, so that an entity is never split. The full reason stays in the row's
    // title.
    if (label.size() > 80) label = label.substr(0, 77) + "...";
    // The longest bar is 300 wide, leaving 60 for its count: 25 failures where the most is 100
    // give 75.
    const double w =
        (width - labelW - 60) * static_cast<double>(f.count) / static_cast<double>(most);
    svg << "<text x='0' y='" << y + 17 << "' class='label'><title>" << Escaped(f.reason)
        << "</title>" << Escaped(label) << "</text>";
    // At least 1 wide, so that a rare failure beside a very common one still shows.
    svg << "<rect x='" << labelW << "' y='" << y + 4 << "' width='" << Fixed(std::max(w, 1.0), 1)
        << "' height='" << rowH - 8 << "' rx='3' fill='#d6336c'/>";
    svg << "<text x='" << Fixed(labelW + w + 6, 1) << "' y='" << y + 17 << "' class='value'>"
        << f.count << "</text>";
  }
  return svg.str() + "</svg>";
}

// A table of groups, each with its first-pass yield as a bar.
std::string GroupTable(const std::string& title, const std::vector<GroupFigures>& groups) {
  std::ostringstream html;
  html << "<table><thead><tr><th>" << Escaped(title)
       << "</th><th>attempts</th><th>passed</th><th>failed</th><th>units</th>"
          "<th class='wide'>first-pass yield</th><th>units/h</th></tr></thead><tbody>";
  for (const GroupFigures& g : groups) {
    // Without a yield the bar has no width and the text is kNoYield, which tells the group from
    // one whose yield is 0.
    const std::optional<double> yield = g.FirstPassYield();
    html << "<tr><td>" << Escaped(g.key.empty() ? "(none)" : g.key) << "</td><td>" << g.attempts
         << "</td><td>" << g.passed << "</td><td>" << g.failed << "</td><td>" << g.units
         << "</td><td class='wide'><svg width='160' height='12'><rect width='160' height='12' "
            "rx='2' fill='#eef1f4'/><rect width='"
         << Fixed(160 * yield.value_or(0), 1) << "' height='12' rx='2' fill='" << YieldColour(yield)
         << "'/></svg> " << Percent(yield, kNoYield) << "</td><td>" << Fixed(g.UnitsPerHour(), 1)
         << "</td></tr>";
  }
  return html.str() + "</tbody></table>";
}

// Slots named by numbers read in their order: 1, 2, ..., 10, not 1, 10, 2.
void SortNumbersByValue(std::vector<GroupFigures>& groups) {
  auto number = [](const std::string& key) -> std::optional<long long> {
    // Digits only, and at most 15 of them, so that stoll cannot overflow. An empty key, "-3" or
    // "A1" counts as a name.
    if (key.empty() || key.size() > 15 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    return std::stoll(key);
  };
  // Two names compare as equal, and the stable sort then keeps the order they came in: 10, A, 2, B
  // becomes 2, 10, A, B.
  std::stable_sort(groups.begin(), groups.end(), [&](const GroupFigures& a, const GroupFigures& b) {
    const auto x = number(a.key), y = number(b.key);
    if (x && y) return *x < *y;
    return static_cast<bool>(x) && !y;  // numbers first, the rest in their own order
  });
}

// The class names are those the functions above and ReportHtml write, so rename them together. SVG
// texts take their colour from fill, not color.
const char* kStyle = R"(
body { font: 14px/1.4 "Liberation Sans", Arial, sans-serif; color: #1f2933; margin: 24px 32px;
       background: #f7f8fa; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 10px 0 10px; }
.sub { color: #616e7c; margin-bottom: 18px; }
.cards { display: flex; gap: 12px; }
.card { flex: 1; background: #fff; border: 1px solid #e4e7eb; border-radius: 8px;
        padding: 10px 14px; }
.card b { display: block; font-size: 24px; }
.card span { color: #616e7c; font-size: 12px; text-transform: uppercase; letter-spacing: .04em; }
section { background: #fff; border: 1px solid #e4e7eb; border-radius: 8px; padding: 8px 18px 16px;
          margin-top: 16px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: right; padding: 5px 10px; border-bottom: 1px solid #eef1f4;
         white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
th { color: #616e7c; font-weight: normal; font-size: 12px; }
td.wide, th.wide { text-align: left; }
td.wide svg { vertical-align: middle; margin-right: 6px; }
.axis { font-size: 11px; fill: #7b8794; }
.label { font-size: 12px; fill: #1f2933; }
.value { font-size: 12px; fill: #616e7c; }
.legend i { display: inline-block; width: 12px; height: 12px; border-radius: 2px;
            margin: 0 4px 0 14px; vertical-align: -1px; }
)";

}  // namespace

std::string ReportHtml(Database& db, const std::string& since, const std::string& source) {
  // The same `since` goes to all three reads, so that the cards, charts and tables cover the same
  // period.
  const Summary byDay = ReadSummary(db, {"day", since});
  const std::vector<GroupFigures> stations = ReadGroups(db, "station", since);
  std::vector<GroupFigures> slots = ReadGroups(db, "slot", since);
  SortNumbersByValue(slots);
  const GroupFigures& t = byDay.total;
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
       << "<title>vexor records</title><style>" << kStyle << "</style></head><body>";
  html << "<h1>Update records</h1><div class='sub'>" << Escaped(source);
  if (!t.firstTime.empty()) {
    html << " · " << Escaped(t.firstTime) << " to " << Escaped(t.lastTime) << " (UTC)";
  }
  if (!since.empty()) html << " · since " << Escaped(since);
  html << "</div><div class='cards'>";
  // Writes its value and label unescaped: pass only formatted figures and literals.
  auto card = [&html](const std::string& value, const char* label) {
    html << "<div class='card'><b>" << value << "</b><span>" << label << "</span></div>";
  };
  card(std::to_string(t.attempts), "attempts");
  card(std::to_string(t.passed), "passed");
  card(std::to_string(t.failed), "failed");
  card(std::to_string(t.units), "units");
  card(Percent(t.FirstPassYield(), kNoYield), "first-pass yield");
  card(Fixed(t.UnitsPerHour(), 1), "units per hour");
  html << "</div>";
  // The legend repeats the colours written in YieldOverTime; change them in both places.
  html << "<section><h2>Yield over time</h2><div class='legend'><i style='background:#a5d8b4'>"
          "</i>passed<i style='background:#f4a3b5'></i>failed<i style='background:#1c4e80'></i>"
          "first-pass yield (right scale)</div>"
       << YieldOverTime(byDay.groups) << "</section>";
  html << "<section><h2>Failures by reason</h2>" << FailureBars(byDay.failures) << "</section>";
  html << "<section><h2>Per station</h2>" << GroupTable("station", stations) << "</section>";
  html << "<section><h2>Per slot</h2>" << GroupTable("slot", slots) << "</section>";
  html << "</body></html>\n";
  return html.str();
}

}  // namespace vexor::records
