#pragma once
// A VAT preview's lines in pages (see db/ledger/journal_pages.h): one line
// per document and rate makes a range of years on a grown shop list more
// lines than one reply should hold.
#include <cstdint>
#include <string>

#include "db/frame/db_state.h"
#include "db/frame/function_ref.h"
#include "db/ledger/journal_pages.h"
#include "db/vat/vat_records.h"

namespace kr::vat {

// A document brings a line per rate it holds: a window of a quarter of a
// page's sales keeps about a page of lines.
inline constexpr std::int64_t kVatWindowSales = ledger::kReportPageLimit / 4;

// The preview of start..end as preview_vat_period gives it (the filed
// period of exactly that range, else its lines computed with their totals),
// its lines cut to the first `limit`, with linesCursor set when more follow.
// Refuses as preview_vat_period does. Computed a window of about `window`
// sales at a time.
VatPeriod vat_preview_first_page(db::DbState& db, const std::string& start, const std::string& end,
                                 std::int64_t limit, std::int64_t window = kVatWindowSales);

// The lines of that same preview after `cursor` (a linesCursor of this
// range), at most `limit`, numbered as in the whole preview. Refuses "Curseur
// de page invalide" for a cursor that names no line of the range.
VatLinePage vat_line_page(db::DbState& db, const std::string& start, const std::string& end,
                          const std::string& cursor, std::int64_t limit, std::int64_t window = kVatWindowSales);

// Every line of start..end's computed preview in its order, numbered from
// 1, a window of about `window` sales at a time, each handed to `take`
// until it answers false. The dates are already checked; reads inside the
// caller's transaction.
void each_preview_line(db::Connection& c, const std::string& start, const std::string& end,
                       FunctionRef<bool(VatLine&&)> take, std::int64_t window = kVatWindowSales);

// The lines the list of filed periods gives each period: years of filings
// list every line the shop ever declared, so the list carries the first
// ones of each period and its cursor, and a period's other lines are read
// page by page when wanted.
inline constexpr std::int64_t kFiledListLines = ledger::kReportPageLimit / 20;

// Every filed period as list_vat_periods gives it, each with its first
// `limit` lines and linesCursor set when more follow.
std::vector<VatPeriod> list_vat_periods_first_lines(db::DbState& db, std::int64_t limit);

// Cuts a period's lines to their first page (a filed period as it was
// filed): the cursor of the page's last line when some were cut.
void keep_first_lines(VatPeriod& period, std::int64_t limit);

}  // namespace kr::vat
