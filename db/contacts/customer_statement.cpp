/*
 * Builds a customer's statement in two stages: the first reads the contact, the credit sales and
 * the cash movements into one bundle, the second works out entries, balances and ageing from it
 * without touching the database. Given a DbState, only the first stage runs on the connection. The
 * sign is turned round on the way: a stored balance is positive when the customer has credit, a
 * statement balance is positive when they owe.
 */
#include "db/contacts/customer_statement.h"

#include <algorithm>
#include <chrono>

#include "db/contacts/account_movement_sql.h"
#include "db/error.h"
#include "db/sales/money.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_row.h"
#include "db/util/clock.h"

namespace kr::contacts {
namespace {

// Half a cent: a remainder at or below it counts as settled for the overdue and due-soon totals.
constexpr double kLeast = 0.005;

}  // namespace

void age_outstanding(CustomerStatement& st) {
  // Whole days since the epoch, the scale on which due days are compared below.
  const std::int64_t today = std::chrono::floor<std::chrono::days>(kr::now()).time_since_epoch().count();
  for (const auto& e : st.entries) {
    if (e.kind != "sale") continue;
    const double remaining = e.outstanding;
    const std::optional<std::int64_t> due = e.dueDate ? sales::statement_due_day(*e.dueDate) : std::nullopt;
    // Without a readable due date nothing can be late, so the amount stays current and out of both
    // the overdue and the due-soon totals.
    if (!due) {
      st.agingCurrent += remaining;
      continue;
    }
    if (remaining > kLeast) {
      if (e.overdue) st.overdueTotal += remaining;
      else if (*due <= today + 7) st.dueSoonTotal += remaining;
    }
    // Due today gives 0 and due tomorrow gives -1, both current; due 30 days ago is still in the
    // first late bucket, and 31 days ago opens the second.
    const std::int64_t late = today - *due;
    if (late < 1) st.agingCurrent += remaining;
    else if (late <= 30) st.aging130 += remaining;
    else if (late <= 60) st.aging3160 += remaining;
    else if (late <= 90) st.aging6190 += remaining;
    else st.agingOver90 += remaining;
  }
  // Rounded once, on the sums, so that fractions of a cent dropped from single sales do not add
  // up.
  for (double* v : {&st.overdueTotal, &st.dueSoonTotal, &st.agingCurrent, &st.aging130, &st.aging3160, &st.aging6190,
                    &st.agingOver90})
    *v = sales::round_cents(*v);
}

namespace {

// What a statement is made of, read on a connection.
struct StatementSources {
  CustomerStatement st;
  std::vector<sales::StatementCreditSale> on_account;
  std::vector<sales::StatementMovement> movements;
};

StatementSources read_statement_sources(db::Connection& c, const std::string& contact_id) {
  StatementSources src;
  auto& st = src.st;
  auto& on_account = src.on_account;
  auto& movements = src.movements;
  auto contact = contact_find(c, contact_id);
  if (!contact) fail("Contact not found");
  st.customer = std::move(*contact);
  // Only what the statement shows is read; a sale's lines only when a
  // refund has to be shared out over them. No ORDER BY: the entries are
  // put in order once they are built.
  on_account = c.list(
      c.pick("SELECT s.id, s.timestamp, s.total, s.stamp_duty, s.cashier_name, s.refunded_items_json, "
             "CASE WHEN s.refunded_items_json IS NULL THEN NULL ELSE s.items_json END, t.due_date "
             "FROM sales s LEFT JOIN customer_credit_terms t ON t.sale_id = s.id "
             "WHERE s.client_id = ?1 AND s.payment_method = 'credit'",
             "SELECT s.id, s.timestamp, s.total, s.stamp_duty, s.cashier_name, s.refunded_items_json, "
             "CASE WHEN s.refunded_items_json IS NULL THEN NULL ELSE s.items_json END, t.due_date "
             "FROM sales s LEFT JOIN customer_credit_terms t ON t.sale_id = s.id "
             "WHERE s.client_id = $1 AND s.payment_method = 'credit'"),
      {contact_id}, [](const db::Row& r) {
        sales::StatementCreditSale s;
        s.id = r.text(0);
        s.timestamp = r.text(1);
        s.total = r.real(2);
        s.stampDuty = r.real(3);
        s.cashierName = r.text(4);
        // The query gives the lines as NULL when no refund is stored, so they are looked at only
        // in here.
        if (const auto refunded = r.opt_text(5)) {
          s.refundedItems = sales::parse_json_column(*refunded);
          if (const auto items = r.opt_text(6)) {
            try {
              s.items = sales::read_sale_items_text(*items);
            } catch (const Error&) {
              // Lines that do not read share nothing out, as a stored sale reads.
            }
          }
        }
        s.dueDate = r.opt_text(7);
        return s;
      });
  // A row kept that starts as a payment is one and any other 'add' is a
  // deposit: one LIKE names the kind of a coded payment.
  static const db::RenderedSql sql(
      "SELECT id, timestamp, CASE WHEN type = 'remove' THEN -amount ELSE amount END, user_name, "
      "CASE WHEN type = 'remove' THEN 'payout' WHEN note LIKE 'kr:note.credit-payment%' OR "
      "note LIKE 'Reglement credit%' THEN 'payment' ELSE 'deposit' END FROM cash_movements WHERE source_id = {p1} "
      "AND " + std::string(kAccountMovementCondition));
  // The initialiser follows the column order of the query, where the CASE has already made a
  // payout's amount negative.
  movements = c.list(sql.in(c), {contact_id}, [](const db::Row& r) {
    return sales::StatementMovement{r.text(0), r.text(1), r.real(2), r.text(3), r.text(4)};
  });
  return src;
}

CustomerStatement statement_of(StatementSources src) {
  CustomerStatement st = std::move(src.st);
  auto& on_account = src.on_account;
  auto& movements = src.movements;
  const Contact& k = st.customer;
  if (k.type != "client" && k.type != "reseller") fail("Statements are available for customers and resellers only");

  // A balance of -120 closes at 120 owed. The entry builder takes this figure and gives the
  // opening balance back, so it has to be set first.
  st.closingBalance = sales::round_cents(-k.balance);
  sales::StatementEntries built = sales::build_statement_entries(std::move(on_account), std::move(movements), st.closingBalance);
  st.openingBalance = built.openingBalance;
  st.entries = std::move(built.entries);
  age_outstanding(st);
  st.creditLimit = k.creditLimit;
  // With a limit of 200, a balance of -80 leaves 120 to spend and one of -250 leaves 0; without a
  // limit the field stays empty.
  if (k.creditLimit > 0) st.availableCredit = std::max(0.0, sales::round_cents(k.balance + k.creditLimit));
  return st;
}

}  // namespace

CustomerStatement customer_statement_build(db::DbState& db, const std::string& contact_id) {
  return statement_of(db.run([&](db::Connection& c) { return read_statement_sources(c, contact_id); }));
}

CustomerStatement customer_statement_read(db::Connection& c, const std::string& contact_id) {
  return statement_of(read_statement_sources(c, contact_id));
}

}  // namespace kr::contacts
