// One VAT for one sale, whoever reads it: the invoice's lines, the VAT
// register and the ledger's collected VAT agree (each at its own rounding
// point) for sales at two rates with line and ticket discounts, a refund and
// an exchange, on both dialects.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "db/documents/fiscal_document.h"
#include "db/ledger/general_ledger.h"
#include "db/sales/checkout_totals.h"
#include "db/sales/sale_exchange.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "db/vat/vat_ledger.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {
namespace {

constexpr const char* kDay = "2024-05-01";

sales::SaleItem taxed(const std::string& id, double qty, double price, double rate) {
  sales::SaleItem it;
  it.id = id;
  it.name = "Article " + id;
  it.quantity = qty;
  it.price = price;
  it.vatRate = rate;
  return it;
}

class OneVatRule : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_day(1000, 1000);
    add_product("A", 10, 40, 119);
    add_product("B", 10, 4, 13.5);
    add_product("C", 10, 30, 59.5);
    exec("UPDATE products SET vat_rate = 19 WHERE id IN ('A', 'C')");
    exec("UPDATE products SET vat_rate = 9 WHERE id = 'B'");
  }
  // A at 119 less a line discount (110), 3 B at 13.5, and 5 % off the ticket.
  void put_sale(const std::string& id) {
    sales::Sale s = day_sale(id);
    s.items = {taxed("A", 1, 110, 19), taxed("B", 3, 13.5, 9)};
    s.subtotal = 150.5;
    s.discount = 5;
    s.total = 142.98;
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  // The VAT each reader gives a document: the register's lines and the
  // ledger's collected VAT (credited for a sale, debited back for a return).
  std::map<std::string, double> register_vat() {
    std::map<std::string, double> out;
    const auto period = db().run([](db::Connection& c) { return vat::compute_vat_preview(c, kDay, kDay); });
    for (const auto& l : period.lines)
      if (l.direction == "output") out[l.sourceId] += l.taxAmount;
    return out;
  }
  std::map<std::string, double> ledger_vat() {
    std::map<std::string, double> out;
    for (const auto& j : ledger::derive_gl_journals(db(), kDay, kDay))
      for (const auto& l : j.lines)
        if (l.accountCode == "445700") out[j.sourceId] += l.credit - l.debit;
    return out;
  }
};

TEST_P(OneVatRule, TheInvoiceTheRegisterAndTheLedgerHoldTheSameVat) {
  for (const char* id : {"s-invoiced", "s-refunded", "s-exchanged"}) put_sale(id);
  const auto refund = sales::sale_refund_items_post(
      db(), {"s-refunded", "r1", "2024-05-01T12:00:00.000Z", "m1", "Chef", "Produit défectueux", {}}, {"B"});
  sales::ExchangeRequest x;
  x.attemptId = "x1";
  x.sourceSaleId = "s-exchanged";
  x.returnedItemIds = {"A"};
  x.replacements = {{"C", 1}};
  x.registerId = "r1";
  x.timestamp = "2024-05-01T13:00:00.000Z";
  x.operatorId = "m1";
  x.operatorName = "Chef";
  x.reason = "Taille";
  const auto exchange = sales::sale_exchange_post(db(), x);

  const auto sale = db().run([](db::Connection& c) { return sales::sale_get(c, "s-invoiced"); });
  ASSERT_TRUE(sale);
  double invoice = 0;
  for (const auto& l : documents::fiscal_lines_from_sale(*sale, "vat")) invoice += l.taxAmount;
  // 110 and 40.5 scaled to the ticket's 142.98, at 19 % and 9 %.
  const double f = 142.98 / 150.5;
  const double a = 110 * f * 19 / 119, b = 40.5 * f * 9 / 109;
  const double expected = a + b;
  EXPECT_NEAR(invoice, expected, 1e-9);
  // Each reader rounds where it always has (a line, a rate group, a sale):
  // at most half a cent for each of the two rates.
  constexpr double kCents = 0.01;
  // The till showed the same VAT for the cart before the total was rounded.
  std::vector<sales::CartItem> cart(2);
  cart[0].quantity = 1, cart[0].price = 110, cart[0].vatRate = 19;
  cart[1].quantity = 3, cart[1].price = 13.5, cart[1].vatRate = 9;
  EXPECT_NEAR(sales::checkout_totals(cart, false, 5, false, 0).vat_total, expected, kCents);

  const auto reg = register_vat();
  const auto books = ledger_vat();
  for (const std::string id : {"s-invoiced", "s-refunded", "s-exchanged"}) {
    EXPECT_NEAR(reg.at(id), expected, kCents) << id;
    EXPECT_NEAR(books.at(id), expected, kCents) << id;
  }
  // The refund takes back B's VAT, the exchange A's, and its replacement
  // carries C's.
  const std::string returned = refund.document.id, swapped = exchange.exchange.returnDocument.id;
  EXPECT_NEAR(reg.at(returned), -b, kCents);
  EXPECT_NEAR(books.at(returned), reg.at(returned), kCents);
  EXPECT_NEAR(reg.at(swapped), -a, kCents);
  EXPECT_NEAR(books.at(swapped), reg.at(swapped), kCents);
  const std::string replacement = exchange.exchange.replacementSaleId;
  EXPECT_NEAR(reg.at(replacement), 59.5 * 19 / 119, kCents);
  EXPECT_NEAR(books.at(replacement), reg.at(replacement), kCents);
}

KR_BOTH_DIALECTS(OneVatRule);

}  // namespace
}  // namespace kr::test
