#pragma once
// The long lists of the books' replies (a range's journals, a VAT preview's
// lines) in pages: a range of years on a grown shop lists hundreds of
// thousands of them, more than one reply should hold. A page is read from
// the records of its own days only, a window of days that dates about a
// page of sales, so reading a range page by page costs about one reading of
// it and holds one page at a time. A page ends with a cursor when more
// follow; the next page is asked with it, and the pages laid end to end are
// the whole list in its order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

// The most entries one page lists, and what a page holds when its caller
// names no limit: a bigger limit asked for is taken as this one.
inline constexpr std::int64_t kReportPageLimit = 20000;

// The sales of the window of days a ledger page is read from: a sale gives a
// journal of a few lines, and the window's journals are held with the page.
inline constexpr std::int64_t kLedgerWindowSales = kReportPageLimit / 4;

// The limit a caller asked for, bounded: none gives kReportPageLimit, one
// above it is lowered to it; refuses "Taille de page invalide" below 1.
std::int64_t report_page_limit(std::optional<std::uint64_t> asked);

// The last day of the window that opens on `from` and dates at most
// `sales` sales (by the timestamps' index), within from..end: `from` itself
// when that day alone dates more.
std::string report_window_end(db::Connection& c, const std::string& from, const std::string& end,
                              std::int64_t sales);

// The day after a "%Y-%m-%d" date.
std::string next_day(const std::string& day);

// The ledger's first page of start..end: its trial balance and totals, as
// build_general_ledger gives them, and its first `limit` journals in the
// book's order, with journalsCursor set when more follow. Refuses as
// build_general_ledger does. One reading of the range, a window of about
// `window` sales at a time.
GeneralLedgerReport general_ledger_first_page(db::DbState& db, const std::string& start, const std::string& end,
                                              std::int64_t limit, std::int64_t window = kLedgerWindowSales);

// The journals of start..end after `cursor` (a journalsCursor of this
// range), at most `limit`, in the book's order. Refuses "Curseur de page
// invalide" for a cursor that names no place in the range, and the range's
// own errors.
JournalPage journal_page(db::DbState& db, const std::string& start, const std::string& end,
                         const std::string& cursor, std::int64_t limit, std::int64_t window = kLedgerWindowSales);

// Every journal of start..end in the book's order, a window of about
// `window` sales at a time (one window's journals held at once), each
// handed to `take` until it answers false. Reads inside the caller's
// transaction.
void each_journal_in_book_order(db::Connection& c, const std::string& start, const std::string& end,
                                FunctionRef<bool(LedgerJournal&&)> take, std::int64_t window = kLedgerWindowSales);

// The first `count` journals of start..end in the book's order, read a
// window of about `window` sales at a time inside the caller's transaction,
// so that a list cut to a page costs about the page.
std::vector<LedgerJournal> first_journals(db::Connection& c, const std::string& start, const std::string& end,
                                          std::int64_t count, std::int64_t window = kLedgerWindowSales);

// Cuts a list of a range's journals in the book's order to its first page:
// the cursor of the page's last journal when some were cut, else none.
std::optional<std::string> keep_first_page(std::vector<LedgerJournal>& journals, std::int64_t limit);

}  // namespace kr::ledger
