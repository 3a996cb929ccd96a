/*
 * Builds and stores the numbered return document for chosen lines of a sale. The date guards run
 * first, then the lines are priced from their share of what was paid, then the year's sequence
 * gives the number, and last the header and its lines are inserted. All of it goes through the
 * caller's connection, and the document handed back holds the values that were inserted.
 */
#include "db/sales/customer_return_create.h"
#include "db/sales/money.h"
#include "db/sales/sale_value_share.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <ctime>
#include <cstdio>

#include "db/error.h"
#include "db/open/final_period_guards.h"
#include "db/sales/sale_store.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"

namespace kr::sales {
namespace {

std::int32_t current_utc_year() {
  const std::time_t t = std::chrono::system_clock::to_time_t(kr::now());
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 1970;
  return tm.tm_year + 1900;
}

}  // namespace

// Reads the year from the first four bytes, a sign included: "2024-05-01" gives 2024 and "-123"
// gives -123. Text that is shorter, has other characters there, or would be cut inside a UTF-8
// character gives the current UTC year.
std::int32_t fiscal_year_of(std::string_view text) {
  const bool cut_ok = text.size() >= 4 && (text.size() == 4 || (static_cast<unsigned char>(text[4]) & 0xC0) != 0x80);
  if (cut_ok) {
    std::string_view head = text.substr(0, 4);
    bool negative = false;
    if (head[0] == '+' || head[0] == '-') {
      negative = head[0] == '-';
      head.remove_prefix(1);
    }
    if (std::all_of(head.begin(), head.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      std::int32_t v = 0;
      for (char ch : head) v = v * 10 + (ch - '0');
      return negative ? -v : v;
    }
  }
  return current_utc_year();
}

CustomerReturn customer_return_create(db::Connection& c, const Sale& sale, std::span<const std::string> line_ids,
                                      const std::string& register_id, const std::string& now,
                                      const std::string& user_id, const std::string& user_name,
                                      const std::string& reason) {
  vat_date_is_filed(c, now.substr(0, std::min<std::size_t>(10, now.size())));
  // The document takes the open business day, which the row's guard checks,
  // but the books date it by its time: after local midnight east of UTC the
  // two differ, and the time may fall in a period just finalised.
  db::require_day_not_final(c, now);
  // Each line is given back for its part of what was paid, in cents, as the
  // refund pays it: the returns of a ticket's lines add up to its total.
  const std::vector<double> shares = sale_line_shares(sale.items, sale.total, sale.stampDuty);

  CustomerReturn doc;
  std::int64_t source = 0;
  for (const auto& it : sale.items) {
    // Counts the lines that are skipped too, so sourceLineNo is the place in the sale while lineNo
    // has no gaps: picking the first and third lines gives lineNo 1 and 2 with sourceLineNo 1 and
    // 3.
    ++source;
    // Two sale lines with the same id are both taken by one listed id, and a listed id that the
    // sale lacks is passed over.
    if (std::find(line_ids.begin(), line_ids.end(), it.id) == line_ids.end()) continue;
    CustomerReturnLine l;
    l.lineNo = static_cast<std::int64_t>(doc.lines.size()) + 1;
    l.sourceLineNo = source;
    l.productId = it.id;
    l.description = it.name;
    l.quantity = it.quantity;
    l.total = shares[static_cast<std::size_t>(source - 1)];
    // Derived from the paid share, not from the sale's price: a share of 9 for a quantity of 3
    // gives 3. A quantity of practically zero gives 0 instead of a division that blows up.
    l.unitAmount = std::fabs(it.quantity) > 0x1p-52 ? l.total / it.quantity : 0.0;
    doc.lines.push_back(std::move(l));
  }
  const bool stock_effect = sale_stock_effect_applied(c, sale.id);
  if (doc.lines.empty()) fail(coded_error("refund.nothing-selected"));

  const std::int32_t year = fiscal_year_of(now);
  // The row holds the next free number. The first return of a year inserts 2 and gets 2 - 1 = 1;
  // the second raises it to 3 and gets 2. Taking and raising are one statement, so two returns
  // can't read the same number.
  const std::int64_t n = c.one(
      c.pick("INSERT INTO customer_return_sequences(fiscal_year,next_number) VALUES(?1,2)\n"
             "         ON CONFLICT(fiscal_year) DO UPDATE SET next_number=next_number+1 RETURNING next_number-1",
             "INSERT INTO customer_return_sequences(fiscal_year,next_number) VALUES($1,2)\n"
             "         ON CONFLICT(fiscal_year) DO UPDATE SET next_number=customer_return_sequences.next_number+1 "
             "RETURNING next_number-1"),
      {year}, [](const db::Row& r) { return r.i64(0); });
  char tail[48];
  // Pads to at least six digits: year 2024 and number 7 give "2024-000007", used in both the id
  // and the printed number.
  std::snprintf(tail, sizeof tail, "%d-%06lld", static_cast<int>(year), static_cast<long long>(n));
  doc.id = std::string("return-") + tail;
  doc.number = std::string("RET-") + tail;
  doc.sourceSaleId = sale.id;
  doc.issuedAt = now;
  doc.operatorId = user_id;
  doc.operatorName = user_name;
  doc.reason = reason;
  doc.refundMethod = sale.paymentMethod;
  doc.registerId = register_id;
  doc.businessDate = sale.businessDate;
  doc.sessionId = sale.sessionId;
  doc.shiftId = sale.shiftId;
  for (const auto& l : doc.lines) doc.total += l.total;
  // Summing cents as doubles can leave a tail, as 0.1 + 0.2 gives 0.30000000000000004; rounding
  // drops it before the total is stored.
  doc.total = round_cents(doc.total);
  doc.stockEffectApplied = stock_effect;

  c.execute(c.render("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, "
                     "operator_name, reason, refund_method, register_id, business_date, session_id, shift_id, total, "
                     "stock_effect_applied) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, "
                     "{p11}, {p12}, {p13}, {p14})"),
            {doc.id, doc.number, doc.sourceSaleId, doc.issuedAt, doc.operatorId, doc.operatorName, doc.reason,
             doc.refundMethod, doc.registerId, doc.businessDate, doc.sessionId, doc.shiftId, doc.total,
             doc.stockEffectApplied});
  for (const auto& l : doc.lines)
    c.execute(c.render("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, "
                       "description, quantity, unit_amount, total) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, "
                       "{p7}, {p8})"),
              {doc.id, l.lineNo, l.sourceLineNo, l.productId, l.description, l.quantity, l.unitAmount, l.total});
  return doc;
}

}  // namespace kr::sales
