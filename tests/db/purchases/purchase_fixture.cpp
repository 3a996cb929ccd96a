/*
 * Prepares a database with an open till, two products, a supplier and a draft, supplies one valid
 * invoice to post, and checks the books when a test ends. A test takes example(), changes what it
 * needs and hands it to post(). snapshot() builds on text() to turn table contents into a string
 * that can be compared before and after a call. SetUp and TearDown wrap those of the base fixture,
 * which runs first on the way in and last on the way out.
 */
#include "tests/db/purchases/purchase_fixture.h"

#include <cmath>

#include "db/cash/cash_movements.h"

namespace kr::test {

void PurchaseTest::SetUp() {
  OpenTillTest::SetUp();
  // After a skipped or failed base setup nothing more is written.
  if (IsSkipped() || HasFatalFailure()) return;
  add_product("p1", 0, 0, 5);
  add_product("p2", 0, 0, 3);
  open_day();
  exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
  exec("INSERT INTO purchase_drafts (id, updated_at) VALUES ('bc-1', '2024-05-01T08:00:00Z')");
  // The 100 is stored twice, as a movement and as the session's expected cash, because TearDown
  // compares the sum of the one with the other.
  db().run([](db::Connection& c) {
    cash::CashMovement m;
    m.id = "float-1";
    m.type = "add";
    m.amount = 100;
    m.timestamp = "2024-05-01T07:00:00.000Z";
    m.registerId = "r1";
    m.businessDate = "2024-05-01";
    m.shiftId = "sh1";
    m.sessionId = "ws1";
    cash::cash_movement_upsert(c, m);
    c.execute("UPDATE work_sessions SET expected_cash = 100 WHERE id = 'ws1'");
  });
}

void PurchaseTest::TearDown() {
  // The checks query the database, so they come before the base TearDown.
  if (db_ && !IsSkipped()) {
    expect_stock_invariant();
    // What the shop owes is negative: 20 paid on 53.55 gives −33.55. A receipt less than 0.005
    // from settled counts as zero.
    const double owed = real(
        "SELECT COALESCE(SUM(amount_paid - total), 0) FROM purchase_receipts WHERE supplier_id = 's1' "
        "AND ABS(total - amount_paid) >= 0.005");
    EXPECT_NEAR(real("SELECT balance FROM contacts WHERE id = 's1'"), owed, 1e-9);
    const double drawer = real(
        "SELECT COALESCE(SUM(CASE WHEN type = 'remove' THEN -amount ELSE amount END), 0) FROM cash_movements "
        "WHERE session_id = 'ws1'");
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), drawer, 1e-9);
  }
  OpenTillTest::TearDown();
}

purchases::PurchasePostInput PurchaseTest::example() {
  purchases::PurchasePostInput in;
  in.terms.tax_rate = 19;
  in.terms.payment_method = "cash";
  in.terms.register_id = "r1";
  in.terms.business_date = "2024-05-01";
  in.terms.request_id = "bc-1";
  in.terms.wholesale_prices = {{"p1", 3.25}};
  in.supplier_id = "s1";
  // After the product come quantity, unit cost, cases, units per case and loose units. The lines
  // make 10 × 2.5 + 2 × 12 × 1 = 49; less 4 is 45, and 45 × 1.19 is 53.55.
  in.lines = {{"p1", 10, 2.5, 0, 0, 0, std::nullopt, std::nullopt}, {"p2", 0, 1, 2, 12, 0, std::nullopt, std::nullopt}};
  in.total = 53.55;
  in.discount = 4;
  in.amount_paid = 20;
  in.actor_id = "u1";
  in.actor_name = "Ana";
  return in;
}

purchases::PurchasePostResult PurchaseTest::post(const purchases::PurchasePostInput& in) {
  return purchases::purchase_post(db(), in);
}

namespace {

// Any column as text, whatever its type in either dialect.
std::string cell(const db::Row& r, int i) {
  if (r.is_null(i)) return "∅";
  try {
    return r.text(i);
  } catch (const Error&) {
  }
  try {
    return std::to_string(r.i64(i));
  } catch (const Error&) {
  }
  // to_string keeps six decimals, so queries that need the exact number cast it to text in SQL.
  return std::to_string(r.real(i));
}

}  // namespace

std::string PurchaseTest::text(const std::string& sql) {
  return db().run([&](db::Connection& c) {
    std::string out;
    c.each(sql, {}, [&](const db::Row& r) {
      for (int i = 0; i < r.size(); ++i) out += cell(r, i) + "|";
      out += "\n";
    });
    return out;
  });
}

// Some tables are only counted, others are listed with the values a posting changes. The ORDER BY
// clauses keep two snapshots of the same data equal.
std::string PurchaseTest::snapshot() {
  return text("SELECT COUNT(*) FROM purchase_receipts") + text("SELECT COUNT(*) FROM purchase_items") +
         text("SELECT COUNT(*) FROM purchase_batch_links") + text("SELECT COUNT(*) FROM purchase_invoice_terms") +
         text("SELECT COUNT(*) FROM purchase_post_requests") + text("SELECT COUNT(*) FROM price_changes") +
         text("SELECT COUNT(*) FROM purchase_order_receipts") + text("SELECT id FROM purchase_drafts ORDER BY id") +
         text("SELECT id, CAST(stock AS TEXT), CAST(cost AS TEXT), CAST(price AS TEXT), "
              "CAST(wholesale_price AS TEXT) FROM products ORDER BY id") +
         text("SELECT id, CAST(remaining_quantity AS TEXT) FROM inventory_batches ORDER BY id") +
         text("SELECT id, CAST(balance AS TEXT), CAST(lifetime_purchased AS TEXT) FROM contacts ORDER BY id") +
         text("SELECT id, CAST(amount AS TEXT) FROM cash_movements ORDER BY id") +
         text("SELECT CAST(expected_cash AS TEXT) FROM work_sessions ORDER BY id") +
         text("SELECT status, CAST(received_quantity AS TEXT) FROM purchase_orders o LEFT JOIN purchase_order_lines l "
              "ON l.order_id = o.id ORDER BY o.id");
}

void PurchaseTest::add_order(const std::string& status, double received) {
  // {p1} marks the bound parameter, while 'p1' in quotes is the product. The ids are fixed, so the
  // refusal loop deletes the order between cases.
  db().run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO purchase_orders (id, number, supplier_id, supplier_name, status, order_date, "
                       "created_at, updated_at) VALUES ('po1', 'PO-2024-000001', 's1', 'Grossiste', {p1}, "
                       "'2024-05-01', 't', 't')"),
              {status});
    c.execute(c.render("INSERT INTO purchase_order_lines (id, order_id, line_no, product_id, product_name, "
                       "ordered_quantity, received_quantity, ordered_unit_cost) VALUES ('po1-001', 'po1', 1, 'p1', "
                       "'Article p1', 10, {p1}, 2.5)"),
              {received});
  });
}

}  // namespace kr::test
