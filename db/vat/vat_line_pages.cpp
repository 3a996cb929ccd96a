/*
 * Answers a range's VAT lines a page at a time, from the stored lines when exactly that range is
 * filed, else from a preview recomputed window by window. A page looks one line past its limit to
 * learn whether more follow, and only then carries a cursor naming its last line. That cursor
 * holds both a line number, from which filed lines resume, and the sort keys, from which a
 * recomputed preview resumes. First pages and later pages must therefore agree on the order and
 * numbering of lines.
 */
#include "db/vat/vat_line_pages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "db/error.h"
#include "db/json/write.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/read/reader.h"
#include "db/sales/money.h"
#include "db/util/c_number.h"
#include "db/util/date_format.h"
#include "db/vat/vat_ledger.h"

namespace kr::vat {

namespace {

// A line's place: its number, then the keys the preview sorts its lines by
// (date, kind, document, rate), the document's id last as it may hold any
// character.
struct Place {
  // Filed periods resume by this number alone; previews resume by the other keys and use it only
  // to go on counting.
  std::int64_t lineNo = 0;
  std::string date, kind;
  double rate = 0;
  std::string id;
};

// The fields are joined by '|' in the order place_of cuts them. The rate has to read back as the
// same double, because `after` compares it exactly.
std::string cursor_of(const VatLine& l) {
  std::string out = std::to_string(l.lineNo) + '|' + l.postingDate + '|' + l.sourceKind + '|';
  json::write_number(out, l.vatRate);
  out += '|';
  out += l.sourceId;
  return out;
}

[[noreturn]] void bad_cursor() { fail("Curseur de page invalide"); }

Place place_of(const std::string& cursor) {
  // Only the first four bars separate fields, so an id such as "a|b" comes back whole.
  std::size_t at[4];
  std::size_t from = 0;
  for (auto& a : at) {
    a = cursor.find('|', from);
    if (a == std::string::npos) bad_cursor();
    from = a + 1;
  }
  Place p;
  const auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + at[0], p.lineNo);
  // The number must fill its field and be at least 1: "12x", "0", an empty field and an
  // overflowing number are all refused.
  if (ec != std::errc() || end != cursor.data() + at[0] || p.lineNo < 1) bad_cursor();
  p.date = cursor.substr(at[0] + 1, at[1] - at[0] - 1);
  p.kind = cursor.substr(at[1] + 1, at[2] - at[1] - 1);
  const std::string rate = cursor.substr(at[2] + 1, at[3] - at[2] - 1);
  char* rate_end = nullptr;
  p.rate = db::strtod_c(rate.c_str(), &rate_end);
  // An empty rate needs its own test, since a conversion that reads nothing also stops on the
  // terminator.
  if (rate.empty() || *rate_end != '\0' || !std::isfinite(p.rate) || !is_date_text(p.date)) bad_cursor();
  p.id = cursor.substr(at[3] + 1);
  return p;
}

// Strictly after: a line equal on all four keys answers false, so the cursor's own line is not
// given twice.
bool after(const VatLine& l, const Place& p) {
  if (l.postingDate != p.date) return p.date < l.postingDate;
  if (l.sourceKind != p.kind) return p.kind < l.sourceKind;
  if (l.sourceId != p.id) return p.id < l.sourceId;
  return p.rate < l.vatRate;
}

// Every computed line from `from` to `end`, window by window in the
// preview's order, handed to `take` until it answers false.
template <class Take>
void each_line(db::Connection& c, const std::string& from, const std::string& end, std::int64_t window,
               Take&& take) {
  std::string day = from;
  while (true) {
    // Each window ends on a whole day and the next starts the day after, so a day's lines are
    // never split between two computations.
    const std::string last = ledger::report_window_end(c, day, end, window);
    VatPeriod part = compute_vat_preview(c, day, last);
    for (auto& l : part.lines)
      if (!take(std::move(l))) return;
    if (last >= end) return;
    day = ledger::next_day(last);
  }
}

// The cursor of a page cut after its last line, else none.
void cut(std::vector<VatLine>& lines, std::int64_t limit, std::optional<std::string>& cursor) {
  // Callers fetch limit + 1 lines, and the extra one only proves that more follow. The limit must
  // be at least 1 for back() to have a line.
  if (static_cast<std::int64_t>(lines.size()) <= limit) return;
  lines.resize(static_cast<std::size_t>(limit));
  cursor = cursor_of(lines.back());
}

}  // namespace

void each_preview_line(db::Connection& c, const std::string& start, const std::string& end,
                       FunctionRef<bool(VatLine&&)> take, std::int64_t window) {
  std::int64_t n = 0;
  each_line(c, start, end, window, [&](VatLine&& l) {
    // Windows are computed separately, so one count running across them gives the line its number
    // in the whole range.
    l.lineNo = ++n;
    return take(std::move(l));
  });
}

void keep_first_lines(VatPeriod& period, std::int64_t limit) { cut(period.lines, limit, period.linesCursor); }

std::vector<VatPeriod> list_vat_periods_first_lines(db::DbState& db, std::int64_t limit) {
  return db::read_only(db, [&](db::Connection& c) {
    auto periods = list_vat_period_heads(c);
    for (auto& p : periods) {
      p.lines = filed_vat_lines(c, p.id, 0, limit + 1);
      keep_first_lines(p, limit);
    }
    return periods;
  });
}

VatPeriod vat_preview_first_page(db::DbState& db, const std::string& start, const std::string& end,
                                 std::int64_t limit, std::int64_t window) {
  validate_vat_range(start, end);
  return db::read_only(db, [&](db::Connection& c) {
    if (auto filed = filed_vat_period(c, start, end)) {
      filed->lines = filed_vat_lines(c, filed->id, 0, limit + 1);
      keep_first_lines(*filed, limit);
      return std::move(*filed);
    }
    // Summed in the whole preview's order, so the totals come out to the
    // same bits; past the page the lines are dropped.
    VatTotals totals;
    std::vector<VatLine> page;
    std::optional<std::string> cursor;
    each_preview_line(c, start, end, [&](VatLine&& l) {
      totals.add(l);
      if (static_cast<std::int64_t>(page.size()) < limit) page.push_back(std::move(l));
      else if (!cursor) cursor = cursor_of(page.back());
      return true;
    }, window);
    VatPeriod p;
    p.id = "preview";
    p.startDate = start;
    p.endDate = end;
    p.status = "draft";
    totals.set(p);
    p.lines = std::move(page);
    p.linesCursor = std::move(cursor);
    return p;
  });
}

VatLinePage vat_line_page(db::DbState& db, const std::string& start, const std::string& end,
                          const std::string& cursor, std::int64_t limit, std::int64_t window) {
  validate_vat_range(start, end);
  const Place place = place_of(cursor);
  if (place.date < start || end < place.date) bad_cursor();
  return db::read_only(db, [&](db::Connection& c) {
    VatLinePage page;
    if (const auto filed = filed_vat_period(c, start, end)) {
      page.lines = filed_vat_lines(c, filed->id, place.lineNo, limit + 1);
      cut(page.lines, limit, page.linesCursor);
      return page;
    }
    std::int64_t n = place.lineNo;
    // Starts on the cursor's day, not the range's start, so earlier days are not recomputed;
    // `after` skips that day's lines up to the cursor.
    each_line(c, place.date, end, window, [&](VatLine&& l) {
      if (!after(l, place)) return true;
      // The page ends when a further line turns up, not when it fills, so a last page that is
      // exactly full carries no cursor.
      if (static_cast<std::int64_t>(page.lines.size()) == limit) {
        page.linesCursor = cursor_of(page.lines.back());
        return false;
      }
      l.lineNo = ++n;
      page.lines.push_back(std::move(l));
      return true;
    });
    return page;
  });
}

}  // namespace kr::vat
