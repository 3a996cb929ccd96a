#pragma once
// The VAT ledger of a range of days: the VAT collected on sales, direct
// refunds and customer returns, the VAT deductible on purchases and returns
// to suppliers, and the manual adjustments, one line per document and rate,
// recomputed from the records on each request. A range that is exactly a
// filed period answers the period as it was filed.
//
// Only the range's own rows are read (sales by their timestamp's index), so
// a quarter costs the same whatever the years of history beside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/vat/vat_records.h"

namespace kr::vat {

// "Date de début TVA invalide", "Date de fin TVA invalide" or "La fin de
// période TVA précède son début"; dates are exactly "YYYY-MM-DD".
void validate_vat_range(std::string_view start, std::string_view end);

// Every filed period without its lines, newest start date first.
std::vector<VatPeriod> list_vat_period_heads(db::Connection& c);

// Every filed period with its lines, newest start date first.
std::vector<VatPeriod> list_vat_periods(db::DbState& db);
std::vector<VatPeriod> list_vat_periods(db::Connection& c);

// The preview of start..end (one read of the records), or the filed period
// of exactly that range.
VatPeriod preview_vat_period(db::DbState& db, const std::string& start, const std::string& end);

// The filed period of exactly start..end, without its lines, if any.
std::optional<VatPeriod> filed_vat_period(db::Connection& c, const std::string& start, const std::string& end);
// A filed period's lines numbered after `after_line`, at most `limit`, in order.
std::vector<VatLine> filed_vat_lines(db::Connection& c, const std::string& period_id, std::int64_t after_line,
                                     std::int64_t limit);

// A preview's totals, its lines summed in their order: output VAT, input
// VAT, and the adjustments (an input adjustment deducts).
struct VatTotals {
  double output = 0, input = 0, adjustment = 0;
  void add(const VatLine& l);
  // The period's four figures, each rounded to cents.
  void set(VatPeriod& p) const;
};

// The computed preview of start..end on the caller's connection, inside its
// transaction; the dates are already checked. Filing stores exactly this.
VatPeriod compute_vat_preview(db::Connection& c, const std::string& start, const std::string& end);

}  // namespace kr::vat
