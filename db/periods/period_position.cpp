/*
 * Takes the shop's stock, debts and cash as they stand, totals them, and stores them as snapshot
 * rows. read_position fills a Position from the products and contacts tables plus the cash list
 * its caller hands in, and write_position turns that same Position into rows. Both the totals and
 * the rows round through the same helpers, so a stored snapshot adds up to the totals computed
 * from it.
 */
#include "db/periods/period_position.h"

#include "db/sales/money.h"

namespace kr::periods {

namespace {

double cents(double x) { return sales::round_cents(x); }
double value_of(const ProductPosition& p) { return cents(p.stock * p.cost); }

}  // namespace

// Rounding comes before adding: two products of 1 unit at 1.004 give 1.00 + 1.00 = 2.00, as their
// rows do, where the raw sum 2.008 would give 2.01.
double Position::inventory_value() const {
  double v = 0;
  for (const auto& p : products) v += value_of(p);
  return cents(v);
}
double Position::customer_receivables() const {
  double v = 0;
  for (const auto& k : contacts)
    if (k.kind == "customer") v += cents(k.amount);
  return cents(v);
}
double Position::supplier_payables() const {
  double v = 0;
  for (const auto& k : contacts)
    if (k.kind == "supplier") v += cents(k.amount);
  return cents(v);
}
double Position::cash_total() const {
  double v = 0;
  for (const auto& l : cash) v += cents(l.balance);
  return cents(v);
}

Position read_position(db::Connection& c, std::vector<CashLocationEntry> cash) {
  Position p;
  // No filter on stock: a product at zero still gets a row, and one below zero lowers the
  // inventory value.
  p.products = c.list("SELECT id,name,stock,cost FROM products ORDER BY name,id", {}, [](const db::Row& r) {
    return ProductPosition{r.text(0), r.text(1), r.real(2), r.real(3)};
  });
  // Customers owe the shop what their balance is below zero; the shop owes
  // a supplier what the purchases left below zero on its balance.
  p.contacts = c.list(
      "SELECT id,type,name,balance FROM contacts WHERE (type IN ('client','reseller') AND balance<0) OR "
      "(type='supplier' AND balance<0) ORDER BY type,name,id",
      {}, [](const db::Row& r) {
        const bool supplier = r.text(1) == "supplier";
        // The query lets through only balances below zero, so the sign flip gives a positive debt:
        // -40 becomes 40 owed.
        return ContactPosition{r.text(0), supplier ? "supplier" : "customer", r.text(2), -r.real(3)};
      });
  p.cash = std::move(cash);
  return p;
}

void write_position(db::Connection& c, const std::string& period_id, std::string_view phase, const Position& p) {
  const std::string ph(phase);
  // The inserts name no columns, so the values must keep the table's column order.
  const std::string product_sql = c.render("INSERT INTO accounting_period_inventory VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7})");
  for (const auto& x : p.products)
    c.execute(product_sql, {period_id, ph, x.id, x.name, x.stock, x.cost, value_of(x)});
  // The NULL sits where a cash row puts its place's kind.
  const std::string contact_sql =
      c.render("INSERT INTO accounting_period_balances VALUES({p1},{p2},{p3},{p4},{p5},NULL,{p6})");
  for (const auto& k : p.contacts) c.execute(contact_sql, {period_id, ph, k.kind, k.id, k.name, cents(k.amount)});
  const std::string cash_sql =
      c.render("INSERT INTO accounting_period_balances VALUES({p1},{p2},'cash',{p3},{p4},{p5},{p6})");
  for (const auto& l : p.cash) c.execute(cash_sql, {period_id, ph, l.id, l.name, l.kind, cents(l.balance)});
}

}  // namespace kr::periods
