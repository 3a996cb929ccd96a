#pragma once
// Writing the numbered customer return document inside the caller's
// transaction ("RET-<year>-<number>", numbers without gaps per fiscal year:
// a rolled-back transaction gives its number back). Moves no stock and no
// money; the caller does.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/sales/customer_return.h"
#include "db/sales/sale.h"

namespace kr::sales {

// The year of a date text: its first four characters as a signed decimal
// number ("2025-03-01" → 2025, "+123…" → 123), else the current UTC year.
std::int32_t fiscal_year_of(std::string_view date_text);

// The document for the lines of `sale` bearing one of `line_ids` (each such
// line, in sale order), priced at (total − stampDuty) ÷ Σ quantity × price.
// `now` is the UTC RFC 3339 time; `reason` is already checked. Refusals: the
// filed-VAT-period text for now's date, "kr:refund.nothing-selected" when no
// line matches (nothing written, no number taken).
CustomerReturn customer_return_create(db::Connection& c, const Sale& sale, std::span<const std::string> line_ids,
                                      const std::string& register_id, const std::string& now,
                                      const std::string& user_id, const std::string& user_name,
                                      const std::string& reason);

}  // namespace kr::sales
