#include "db/ledger/journal_pages.h"

#include <algorithm>

#include "db/error.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/read/reader.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"

namespace kr::ledger {

namespace {

// A journal's place in the book: its date, a blank, its id. Dates are of
// one length, so the places compare as the book orders its journals.
std::string place_of(const LedgerJournal& j) { return j.postingDate + ' ' + j.id; }

bool after_place(const LedgerJournal& j, std::string_view date, std::string_view id) {
  return j.postingDate != date ? date < j.postingDate : id < j.id;
}

[[noreturn]] void bad_cursor() { fail("Curseur de page invalide"); }

}  // namespace

std::int64_t report_page_limit(std::optional<std::uint64_t> asked) {
  if (!asked) return kReportPageLimit;
  if (*asked < 1) fail("Taille de page invalide");
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*asked, kReportPageLimit));
}

std::string next_day(const std::string& day) {
  const auto next = civil_from_days(days_from_civil(parse_date_with_format(day, "%Y-%m-%d")) + 1);
  if (!next) fail("Date comptable hors plage");
  return date_text(*next);
}

std::string report_window_end(db::Connection& c, const std::string& from, const std::string& end,
                              std::int64_t sales) {
  // The day of the first sale past the window's count: the window ends the
  // day before it, or on it when it is the window's first day.
  const auto past = c.optional(
      c.render("SELECT timestamp FROM sales WHERE timestamp >= {p1} ORDER BY timestamp LIMIT 1 OFFSET {p2}"),
      {from, sales}, [](const db::Row& r) { return r.text(0).substr(0, 10); });
  if (!past || !is_date_text(*past) || end < *past) return end;
  if (*past <= from) return from;
  return std::min(end, parse_accounting_date(*past));
}

namespace {

// Every journal of start..end from `from` on, window by window in the
// book's order, each handed to `take` until it answers false.
template <class Take>
void each_in_windows(db::Connection& c, const std::string& from, const std::string& end, std::int64_t window,
                     Take&& take) {
  std::string day = from;
  while (true) {
    const std::string last = report_window_end(c, day, end, window);
    LedgerBook book = read_ledger_book(c, day, last);
    for (auto& j : book.journals)
      if (!take(std::move(j))) return;
    if (last >= end) return;
    day = next_day(last);
  }
}

}  // namespace

GeneralLedgerReport general_ledger_first_page(db::DbState& db, const std::string& start, const std::string& end,
                                              std::int64_t limit, std::int64_t window) {
  validate_accounting_range(start, end);
  return db::read_only(db, [&](db::Connection& c) {
    // Summed in the book's order as the whole book is, so every figure
    // comes out to the same bits; past the page the journals are dropped.
    AccountTally tally;
    std::vector<LedgerJournal> page;
    std::optional<std::string> cursor;
    each_in_windows(c, start, end, window, [&](LedgerJournal&& j) {
      tally.add(j);
      if (static_cast<std::int64_t>(page.size()) < limit) page.push_back(std::move(j));
      else if (!cursor) cursor = place_of(page.back());
      return true;
    });
    GeneralLedgerReport report = trial_balance_of(load_gl_accounts(c), tally.sums(), start, end);
    report.journals = std::move(page);
    report.journalsCursor = std::move(cursor);
    return report;
  });
}

JournalPage journal_page(db::DbState& db, const std::string& start, const std::string& end,
                         const std::string& cursor, std::int64_t limit, std::int64_t window) {
  validate_accounting_range(start, end);
  if (cursor.size() < 12 || cursor[10] != ' ') bad_cursor();
  const std::string date = cursor.substr(0, 10);
  const std::string_view id = std::string_view(cursor).substr(11);
  if (!is_date_text(date) || date < start || end < date) bad_cursor();
  return db::read_only(db, [&](db::Connection& c) {
    JournalPage page;
    each_in_windows(c, date, end, window, [&](LedgerJournal&& j) {
      if (!after_place(j, date, id)) return true;
      if (static_cast<std::int64_t>(page.journals.size()) == limit) {
        page.journalsCursor = place_of(page.journals.back());
        return false;
      }
      page.journals.push_back(std::move(j));
      return true;
    });
    return page;
  });
}

void each_journal_in_book_order(db::Connection& c, const std::string& start, const std::string& end,
                                FunctionRef<bool(LedgerJournal&&)> take, std::int64_t window) {
  each_in_windows(c, start, end, window, [&](LedgerJournal&& j) { return take(std::move(j)); });
}

std::vector<LedgerJournal> first_journals(db::Connection& c, const std::string& start, const std::string& end,
                                          std::int64_t count, std::int64_t window) {
  std::vector<LedgerJournal> out;
  if (count < 1) return out;
  each_in_windows(c, start, end, window, [&](LedgerJournal&& j) {
    out.push_back(std::move(j));
    return static_cast<std::int64_t>(out.size()) < count;
  });
  return out;
}

std::optional<std::string> keep_first_page(std::vector<LedgerJournal>& journals, std::int64_t limit) {
  if (static_cast<std::int64_t>(journals.size()) <= limit) return std::nullopt;
  journals.resize(static_cast<std::size_t>(limit));
  return place_of(journals.back());
}

}  // namespace kr::ledger
