#pragma once
// The records the books derive their journals from, other than the sales,
// read by day: each reader takes only the rows whose day can lie in a range,
// through an index on the same day expression, so that a range costs its
// own rows whatever the years of history before or after it.
//
// A stored day or timestamp is read as its first ten bytes (day_of), so the
// texts of the days start..end are those from start up to the day after
// end: a reader returns every row of the range, and perhaps a few whose
// text only looks so (a text that is no date); its caller still tests each
// row's day as it did over the whole table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/value.h"
#include "db/purchases/purchase_records.h"

namespace kr::ledger {

// The texts a day expression takes for the days start..end.
struct DaySpan {
  std::string from;
  std::optional<std::string> before;  // none when end is past the calendar
};
DaySpan day_span(std::string_view start, std::string_view end);

// "<expr> >= {pN} AND <expr> < {pN+1}", the span's bounds appended to
// `params` (N is their count before).
std::string span_condition(std::string_view expr, const DaySpan& span, std::vector<db::Value>& params);

// The indexes these readers go through; run at every opening, inside the
// schema step.
void install_book_source_indexes(db::Connection& c);

// A purchase receipt as the books read it: its day text is its document
// date, or its created_at (a stored count of seconds read as a date) when
// it has none or an empty one.
struct BookPurchase {
  std::string id;
  std::string day_text;
  std::optional<std::string> supplier_name;
  std::string user_name;
  double total = 0, amount_paid = 0, discount = 0;
  std::vector<double> item_totals;  // in the items' order
  purchases::InvoiceTerms terms;
};
// Newest created_at first, then highest id. A terms payload that does not
// read fails the read.
std::vector<BookPurchase> book_purchases(db::Connection& c, const DaySpan& span);

// A return to a supplier as the books read it, with the VAT rate of the
// purchase it returns (none when it names none or one that is not stored).
struct BookPurchaseReturn {
  std::string id;
  std::string day_text;  // document date, else created_at
  std::optional<std::string> supplier_name, note;
  std::string user_name;
  double total = 0;  // what the supplier owes back, VAT included
  std::optional<double> source_rate;
  // What the supplier paid back on it there and then, and how (none: 0).
  double refunded = 0;
  std::string refund_method;
};
std::vector<BookPurchaseReturn> book_purchase_returns(db::Connection& c, const DaySpan& span);

// The part before VAT of an amount that includes VAT at `rate` percent.
inline double vat_base_of(double with_vat, double rate) { return rate > 0 ? with_vat / (1 + rate / 100) : with_vat; }

// A supplier payment as the books read it.
struct BookSupplierPayment {
  std::string id, supplier_name, method, user_name;
  std::string day_text;  // business date, else timestamp
  double amount = 0;
};
std::vector<BookSupplierPayment> book_supplier_payments(db::Connection& c, const DaySpan& span);

}  // namespace kr::ledger
