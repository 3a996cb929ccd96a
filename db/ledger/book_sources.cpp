/*
 * Reads purchase receipts, returns to suppliers and supplier payments for a range of days into
 * plain records for the books. day_span turns the range into text bounds, span_condition turns
 * these into a WHERE condition while adding the bounds to the parameter list, and each reader runs
 * its query with the two together. Days are compared as text, and the day expressions are repeated
 * in the indexes created here, so an expression and its index have to change together.
 */
#include "db/ledger/book_sources.h"

#include <fmt/format.h>

#include <unordered_map>

#include "db/ledger/general_ledger.h"
#include "db/util/timestamp_text.h"

namespace kr::ledger {

namespace {

// A receipt's day: its document date, else when it was made.
constexpr std::string_view kPurchaseDay = "COALESCE(NULLIF(p.document_date, ''), p.created_at)";
// The receipts whose day is read from a created_at that may be a count of
// seconds (stored so by older versions): their text says nothing of their
// day, so they are read whatever the range, through an index of their own.
constexpr std::string_view kUndatedPurchase =
    "(p.document_date IS NULL OR p.document_date = '') AND substr(p.created_at, 5, 1) <> '-'";

// Matches the expression of idx_purchase_returns_day apart from the alias; a database uses an
// expression index only when the query holds the same expression. NULLIF makes an empty document
// date fall back to created_at, as a missing one does.
constexpr std::string_view kReturnDay = "COALESCE(NULLIF(r.document_date, ''), r.created_at)";
// Only a NULL business date falls back to the timestamp here; an empty one stays empty and sorts
// below any start day.
constexpr std::string_view kPaymentDay = "COALESCE(s.business_date, s.timestamp)";

// Every index is made once; IF NOT EXISTS keeps the openings after it to a
// look at the catalogue. The customers' cash movements are a few among the
// drawer's, which every cash sale writes: their index holds only them.
constexpr std::string_view kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_customer_returns_issued ON customer_returns(issued_at)",
    "CREATE INDEX IF NOT EXISTS idx_purchase_receipts_day ON purchase_receipts((COALESCE(NULLIF(document_date, ''), "
    "created_at)))",
    "CREATE INDEX IF NOT EXISTS idx_purchase_receipts_undated ON purchase_receipts(created_at) WHERE "
    "(document_date IS NULL OR document_date = '') AND substr(created_at, 5, 1) <> '-'",
    "CREATE INDEX IF NOT EXISTS idx_purchase_returns_day ON purchase_returns((COALESCE(NULLIF(document_date, ''), "
    "created_at)))",
    "CREATE INDEX IF NOT EXISTS idx_supplier_payments_day ON supplier_payments((COALESCE(business_date, timestamp)))",
    "CREATE INDEX IF NOT EXISTS idx_cash_movements_customer_day ON cash_movements((COALESCE(business_date, "
    "timestamp))) WHERE type IN ('add', 'remove')",
    "CREATE INDEX IF NOT EXISTS idx_stock_adjustments_created ON stock_adjustments(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_assembly_documents_created ON assembly_documents(created_at)",
    // The back-office writes by the day the books date them on.
    "CREATE INDEX IF NOT EXISTS idx_stock_adjustments_day ON stock_adjustments((COALESCE(business_date, created_at)))",
    "CREATE INDEX IF NOT EXISTS idx_assembly_documents_day ON assembly_documents((COALESCE(business_date, "
    "created_at)))",
    "CREATE INDEX IF NOT EXISTS idx_cash_transfers_day ON cash_transfers((COALESCE(business_date, occurred_at)))",
    // A day's float is set against the shift its drawer had before: one
    // step into the register's shifts, not a sort of all of them for each
    // shift of the range.
    "CREATE INDEX IF NOT EXISTS idx_shifts_register_opened ON shifts(register_id, opened_at, id)",
};

// Runs one condition in three queries, for the receipts, their items and their invoice terms, and
// matches the results in memory by receipt id, so the number of queries does not grow with the
// receipts. The condition is written against the alias p, which each query must therefore give to
// purchase_receipts. Rows are appended to `out`, and `first` marks where this call's own begin, so
// those of an earlier call are left alone.
void read_purchases_where(db::Connection& c, const std::string& condition, const std::vector<db::Value>& params,
                          std::vector<BookPurchase>& out) {
  const std::size_t first = out.size();
  c.each(c.render("SELECT p.id, p.created_at, p.document_date, p.supplier_name, p.total, p.amount_paid, p.discount, "
                  "p.user_name FROM purchase_receipts p WHERE " +
                  condition + " ORDER BY p.created_at DESC, p.id DESC"),
         params, [&](const db::Row& r) {
           BookPurchase b;
           b.id = r.text(0);
           const auto document = r.opt_text(2);
           // The same choice as the SQL day expression, except that created_at goes through the
           // timestamp parser, since it may hold a count of seconds rather than a date.
           b.day_text = document && !document->empty() ? *document : parse_timestamp_text(r.text(1));
           b.supplier_name = r.opt_text(3);
           b.total = r.real(4);
           b.amount_paid = r.real(5);
           b.discount = r.real(6);
           b.user_name = r.opt_text(7).value_or("");
           out.push_back(std::move(b));
         });
  if (out.size() == first) return;
  // The map points into `out`, so nothing may be appended to it from here on: a reallocation would
  // leave the pointers dangling.
  std::unordered_map<std::string, BookPurchase*> by_id;
  by_id.reserve(out.size() - first);
  for (std::size_t i = first; i < out.size(); ++i) by_id.emplace(out[i].id, &out[i]);
  c.each(c.render("SELECT i.purchase_id, i.total FROM purchase_items i JOIN purchase_receipts p ON p.id = "
                  "i.purchase_id WHERE " +
                  condition + " ORDER BY i.id"),
         params, [&](const db::Row& r) {
           // The items come from a separate query, so one whose receipt is not in this batch is
           // passed over.
           const auto it = by_id.find(r.text(0));
           if (it != by_id.end()) it->second->item_totals.push_back(r.real(1));
         });
  std::unordered_map<std::string, std::string> payloads;
  c.each(c.render("SELECT t.purchase_id, t.payload FROM purchase_invoice_terms t JOIN purchase_receipts p ON p.id = "
                  "t.purchase_id WHERE " +
                  condition),
         params, [&](const db::Row& r) { payloads[r.text(0)] = r.text(1); });
  // A receipt without a terms row is read as the empty object "{}", so its terms come from the
  // same parser as the others. The views passed in point at `payloads`, which outlives the loop.
  for (std::size_t i = first; i < out.size(); ++i) {
    const auto it = payloads.find(out[i].id);
    out[i].terms =
        purchases::read_invoice_terms_text(it == payloads.end() ? std::string_view("{}") : std::string_view(it->second));
  }
}

}  // namespace

// For 2024-03-01 to 2024-03-31 the bounds are "2024-03-01" and "2024-04-01": a timestamp such as
// "2024-03-31 23:59" sorts below the second, so the last day is taken whole.
DaySpan day_span(std::string_view start, std::string_view end) {
  return {std::string(start), timestamps_end(end)};
}

// Each bound is appended before its placeholder is written, so the number is the count just
// reached: with `params` empty the result is "expr >= {p1} AND expr < {p2}", and with two already
// there it starts at {p3}. The doubled braces leave single ones in the text for render. Without an
// upper bound only the first half is written and one parameter is added.
std::string span_condition(std::string_view expr, const DaySpan& span, std::vector<db::Value>& params) {
  params.emplace_back(span.from);
  std::string out = fmt::format("{} >= {{p{}}}", expr, params.size());
  if (span.before) {
    params.emplace_back(*span.before);
    out += fmt::format(" AND {} < {{p{}}}", expr, params.size());
  }
  return out;
}

// IF NOT EXISTS looks at the name alone, so a changed definition under an old name would not
// replace an index that a database already has.
void install_book_source_indexes(db::Connection& c) {
  for (const auto sql : kIndexes) c.batch(sql);
}

std::vector<BookPurchase> book_purchases(db::Connection& c, const DaySpan& span) {
  std::vector<BookPurchase> out;
  std::vector<db::Value> params;
  // Leaving the undated receipts out of the ranged pass keeps them from being returned twice, as
  // the second pass reads all of them. That pass has no placeholders and so takes no parameters.
  // Each pass sorts its own rows, and the undated ones follow the dated.
  const std::string dated =
      span_condition(kPurchaseDay, span, params) + " AND NOT (" + std::string(kUndatedPurchase) + ")";
  read_purchases_where(c, dated, params, out);
  read_purchases_where(c, std::string(kUndatedPurchase), {}, out);
  return out;
}

std::vector<BookPurchaseReturn> book_purchase_returns(db::Connection& c, const DaySpan& span) {
  std::vector<db::Value> params;
  const std::string where = span_condition(kReturnDay, span, params);
  // The left joins keep a return that has no source purchase, terms or refund. A second matching
  // terms or refund row would give the same return twice, so the query counts on at most one of
  // each.
  return c.list(
      c.render("SELECT r.id, " + std::string(kReturnDay) +
               ", r.supplier_name, r.note, r.user_name, r.total, p.id, t.payload, f.amount, f.method "
               "FROM purchase_returns r LEFT JOIN purchase_receipts p ON p.id = r.source_purchase_id "
               "LEFT JOIN purchase_invoice_terms t ON t.purchase_id = p.id "
               "LEFT JOIN purchase_refund_details f ON f.return_id = r.id WHERE " +
               where + " ORDER BY r.created_at DESC, r.id DESC"),
      params, [](const db::Row& r) {
        BookPurchaseReturn b;
        b.id = r.text(0);
        b.day_text = r.text(1);
        b.supplier_name = r.opt_text(2);
        b.note = r.opt_text(3);
        b.user_name = r.text(4);
        b.total = r.real(5);
        // A null p.id means the return names no purchase or one that is not stored, and the rate
        // stays unset. A stored purchase without terms is read as "{}" instead, so its rate is
        // whatever the parser gives for an empty object.
        if (r.opt_text(6)) {
          const auto payload = r.opt_text(7);
          b.source_rate = purchases::read_invoice_terms_text(payload ? std::string_view(*payload) : "{}").tax_rate;
        }
        b.refunded = r.opt_real(8).value_or(0);
        b.refund_method = r.opt_text(9).value_or("");
        return b;
      });
}

std::vector<BookSupplierPayment> book_supplier_payments(db::Connection& c, const DaySpan& span) {
  std::vector<db::Value> params;
  const std::string where = span_condition(kPaymentDay, span, params);
  return c.list(c.render("SELECT s.id, s.supplier_name, s.method, s.user_name, s.business_date, s.timestamp, s.amount "
                         "FROM supplier_payments s WHERE " +
                         where + " ORDER BY s.timestamp DESC"),
                params, [](const db::Row& r) {
                  // Repeats the COALESCE of the condition, so the day handed back is the text the
                  // row was selected by.
                  const auto business = r.opt_text(4);
                  return BookSupplierPayment{r.text(0), r.text(1), r.text(2), r.text(3),
                                             business ? *business : r.text(5), r.real(6)};
                });
}

}  // namespace kr::ledger
