#pragma once
// Rebuilding a Sale from a row of the table sales, on either dialect. The
// select lists `kSaleColumns` in this order; the row readers of the frame
// apply each dialect's typing (a SQLite real also takes an INTEGER; on
// PostgreSQL the amounts are DOUBLE PRECISION, client_number INTEGER and
// fully_refunded BOOLEAN).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/row.h"
#include "db/sales/sale.h"

namespace kr::sales {

inline constexpr std::string_view kSaleColumns =
    "id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, discount, "
    "discount_type, total, payment_method, client_number, cashier_name, cashier_id, client_id, "
    "refunded_items_json, fully_refunded, stamp_duty";

// A sale row (columns as kSaleColumns). Stored lines that do not read back
// give a sale without lines, and returned ids that do not read give none;
// neither fails. A column that cannot be read fails the whole row with the
// frame's text; columns are read items, refunded ids, then the rest, so the
// first unreadable one in that order is named.
Sale read_sale_row(const db::Row& row);
// The same row read on PostgreSQL (the frame's Row carries the dialect).
Sale read_sale_row_pg(const db::Row& row);

// A stored list of returned-line ids, or none when the text is not a JSON
// array of strings.
std::optional<std::vector<std::string>> parse_json_column(std::string_view text);

}  // namespace kr::sales
