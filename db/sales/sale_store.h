#pragma once
// The stored sale: one row of the table sales, written and read inside the
// caller's transaction on either dialect, and the small rules every sale
// writer shares (new ids, the filed-VAT guard, the retry comparison).
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::sales {

// "sale-" + Unix milliseconds + "-" + the process-wide unique suffix.
std::string new_sale_id();

// Refuses "La période TVA du <date> est déjà déposée" when the first 10
// characters of `date` lie in a filed VAT period. On PostgreSQL it holds the
// filed periods' key shared until the caller's transaction ends, so no
// period is filed between the check and the caller's commit.
void vat_date_is_filed(db::Connection& c, std::string_view date);

// Writes the sale's row (the 19 columns; stock_effect_applied, posting_day
// and closure_id untouched). A sale not stored yet is refused when its date
// lies in a filed VAT period; a stored sale whose old or new date lies in one
// is written again only with its day, its amount without stamp duty and its
// lines unchanged (the same refusal otherwise). The serials of its lines are
// marked sold to it first ("<SERIAL> est déjà vendu : il ne peut pas l'être
// deux fois").
void sale_upsert(db::Connection& c, const Sale& sale);

// Writes what a refund or an exchange changes on a stored sale, and only
// that: its refunded lines and whether it is wholly refunded, the serials
// of the lines taken back marked in stock again. A sale of a closed day is
// sealed in every other column.
void sale_refund_marks_save(db::Connection& c, const Sale& sale);

// Refuses a new sale whose day lies in a filed VAT period; on PostgreSQL it
// holds the periods' key shared until the commit.
void sale_check_not_filed(db::Connection& c, const Sale& sale);

// Writes a new sale's row with whether its stock moved, for a writer that
// found no sale under this id earlier in the same transaction (under the
// attempt's lock) and ran sale_check_not_filed in it: the same refusals as
// sale_upsert, without looking the id up again and without a second write of
// the row for the flag.
void sale_insert_posted(db::Connection& c, const Sale& sale, bool stock_moved);

// The stored sale with exactly this id.
std::optional<Sale> sale_get(db::Connection& c, const std::string& id);

// Whether the stored sale moved stock; a missing sale is the database's
// "no rows" error.
bool sale_stock_effect_applied(db::Connection& c, const std::string& id);

// The retry rule: the same amount without stamp duty (±0.005), the same
// payment method and client tab, and line by line the same product,
// quantity (< 1e-9 apart) and price (< 0.005 apart). Customer, cashier,
// names, costs and dates are not compared.
bool sale_same_content(const Sale& stored, const Sale& incoming);

// The most lines one sale holds: a basket of a busy grocery is a few dozen,
// a wholesale order a few hundred; past it the sale is refused whole, so
// that one request cannot hold the tills behind it for seconds.
inline constexpr std::size_t kMaxSaleLines = 500;
inline constexpr std::string_view kTooManyLines =
    "Une vente ne peut pas dépasser 500 lignes : partagez-la en plusieurs ventes";

// Refuses kTooManyLines past kMaxSaleLines lines, first. Then
// "kr:checkout.total-changed" (no detail) when an amount the caller
// sent, a line value or their sum is not finite: such a sale would compare
// as "unchanged" against any total and be stored as NaN. Then the bounds of
// db/util/bounds.h: every amount and quantity, the ids (sale, customer,
// lines, lists, rules, serials) and the names and texts of the lines; a
// payment method exactly "cash", "card", "bank" or "credit"; a discount
// from 0 to 100 % or, fixed, to the line sum's size; line VAT rates from 0
// to 100; no more serials on a line of a positive quantity than the whole
// units it sells. The refusals are French texts.
void require_finite_amounts(const Sale& sale);

}  // namespace kr::sales
