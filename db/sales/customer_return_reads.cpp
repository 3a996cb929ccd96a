/*
 * Loads return documents in two steps: the headers first, in the order the caller sees, then their
 * lines, attached by document id. The list reads fetch the lines of many documents in one
 * statement and place them through a map from id to position, so the order of the line query never
 * disturbs that of the documents. The two row readers take columns by number and therefore depend
 * on the column lists of the SELECT texts. Apart from the read that opens its own transaction, the
 * functions run on the caller's connection.
 */
#include "db/sales/customer_return_reads.h"

#include <string_view>
#include <unordered_map>

namespace kr::sales {

namespace {

// return_row reads these columns by position, so a change of order here must be made there too.
// The trailing space lets callers append an alias, a WHERE or an ORDER BY directly.
constexpr const char* kReturnColumns =
    "SELECT id,number,source_sale_id,issued_at,operator_id,operator_name,reason,refund_method,register_id,"
    "business_date,session_id,shift_id,total,stock_effect_applied FROM customer_returns ";

CustomerReturn return_row(const db::Row& r) {
  CustomerReturn d;
  d.id = r.text(0);
  d.number = r.text(1);
  d.sourceSaleId = r.text(2);
  d.issuedAt = r.text(3);
  d.operatorId = r.text(4);
  d.operatorName = r.text(5);
  d.reason = r.text(6);
  d.refundMethod = r.text(7);
  d.registerId = r.text(8);
  d.businessDate = r.opt_text(9);
  d.sessionId = r.opt_text(10);
  d.shiftId = r.opt_text(11);
  d.total = r.real(12);
  d.stockEffectApplied = r.boolean(13);
  return d;
}

// `from` is the column of line_no: 1 where return_id comes first in the SELECT, 0 where it is left
// out.
CustomerReturnLine line_row(const db::Row& r, int from) {
  CustomerReturnLine l;
  l.lineNo = r.i64(from);
  l.sourceLineNo = r.i64(from + 1);
  l.productId = r.text(from + 2);
  l.description = r.text(from + 3);
  l.quantity = r.real(from + 4);
  l.unitAmount = r.real(from + 5);
  l.total = r.real(from + 6);
  return l;
}

}  // namespace

std::vector<CustomerReturn> customer_returns_read_tx(db::Connection& c) {
  auto docs = c.list(std::string(kReturnColumns) + "ORDER BY issued_at DESC, number DESC", {}, return_row);
  // One pass over all lines rather than one query per document.
  std::unordered_map<std::string, std::size_t> at;
  // The map holds positions in `docs`, so the vector must not be sorted or shortened until the
  // lines are attached.
  for (std::size_t i = 0; i < docs.size(); ++i) at.emplace(docs[i].id, i);
  c.each("SELECT return_id,line_no,source_line_no,product_id,description,quantity,unit_amount,total "
         "FROM customer_return_lines ORDER BY return_id, line_no",
         {}, [&](const db::Row& r) {
           const auto it = at.find(r.text(0));
           // A line whose document was not read is skipped.
           if (it == at.end()) return;
           docs[it->second].lines.push_back(line_row(r, 1));
         });
  return docs;
}

namespace {

// The documents `where` selects (a condition over the alias d, on the
// parameters `params`), in `order`, each with its lines: two statements
// however many documents there are.
std::vector<CustomerReturn> returns_with_lines(db::Connection& c, const std::string& where, std::string_view order,
                                               const std::vector<db::Value>& params) {
  auto docs = c.list(c.render(std::string(kReturnColumns) + "d WHERE " + where + " ORDER BY " + std::string(order)),
                     params, return_row);
  // With no documents the line query is spared.
  if (docs.empty()) return docs;
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < docs.size(); ++i) at.emplace(docs[i].id, i);
  // The same condition and parameters select the lines, which is why the join gives
  // customer_returns the alias d here as well. Sorting by line_no within a document makes
  // push_back leave its lines in order.
  c.each(c.render("SELECT l.return_id,l.line_no,l.source_line_no,l.product_id,l.description,l.quantity,l.unit_amount,"
                  "l.total FROM customer_return_lines l JOIN customer_returns d ON d.id = l.return_id WHERE " +
                  where + " ORDER BY l.return_id, l.line_no"),
         params, [&](const db::Row& r) {
           const auto it = at.find(r.text(0));
           if (it != at.end()) docs[it->second].lines.push_back(line_row(r, 1));
         });
  return docs;
}

}  // namespace

std::vector<CustomerReturn> customer_returns_issued_in(db::Connection& c, const std::string& from,
                                                       const std::optional<std::string>& before) {
  std::vector<db::Value> params{from};
  std::string where = "d.issued_at >= {p1}";
  // {p2} appears in the text only when its value is in `params`, so placeholders and parameters
  // stay matched.
  if (before) {
    params.emplace_back(*before);
    where += " AND d.issued_at < {p2}";
  }
  return returns_with_lines(c, where, "issued_at DESC, number DESC", params);
}

std::vector<CustomerReturn> customer_returns_of_days(db::Connection& c, const std::string& from,
                                                     const std::string& to) {
  // An empty business date counts as a missing one. A return issued at "2025-03-02T00:10:00Z"
  // belongs to 2025-03-01 if that is its business date, and to 2025-03-02 if it has none. Both
  // bounds are included.
  return returns_with_lines(c, "COALESCE(NULLIF(d.business_date, ''), substr(d.issued_at, 1, 10)) BETWEEN {p1} AND {p2}",
                            "issued_at, id", {from, to});
}

std::optional<CustomerReturn> customer_return_get(db::Connection& c, const std::string& id) {
  auto doc = c.optional(c.render(std::string(kReturnColumns) + "WHERE id = {p1}"), {id}, return_row);
  if (!doc) return doc;
  doc->lines = c.list(c.render("SELECT line_no,source_line_no,product_id,description,quantity,unit_amount,total "
                               "FROM customer_return_lines WHERE return_id = {p1} ORDER BY line_no"),
                      {id}, [](const db::Row& r) { return line_row(r, 0); });
  return doc;
}

std::vector<CustomerReturn> customer_returns_read(db::DbState& db) {
  return db.transact([](db::Connection& c) { return customer_returns_read_tx(c); });
}

}  // namespace kr::sales
