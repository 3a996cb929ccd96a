// Exchanges on both dialects: lines of a sale come back and replacements go
// out in one transaction; the difference is settled in the sale's payment
// method; an attempt id is recorded once; a refusal leaves nothing behind
// and takes no number.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "db/documents/delivery_note.h"
#include "db/open/open_database.h"
#include "db/pos_options/pos_options.h"
#include "db/sales/customer_exchange_reads.h"
#include "db/sales/sale_exchange.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "tests/db/sales/open_till_fixture.h"
#include "tests/db/sales/sale_line.h"

namespace kr::test {
namespace {

class SaleExchange : public OpenTillTest {
 protected:
  // Lays down the figures the tests count from: the session starts with expected cash and sales
  // total at 1000, so 12.5 paid out leaves both at 987.5.
  void SetUp() override {
    OpenTillTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it is checked
    // here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    open_day(1000, 1000);
    // A negative balance is money owed: Lina starts owing 100. Her limit of 0 refuses nothing, as
    // an exchange taking her to 150 goes through until a test sets a limit of 100.
    exec("INSERT INTO contacts (id, type, name, balance, credit_limit, payment_terms_days) "
         "VALUES ('c1', 'client', 'Lina', -100, 0, 30)");
    // The numbers are stock, unit cost and price: ten of A, costing 60 and sold at 100.
    add_product("A", 10, 60, 100);
    add_product("B", 9, 30, 50);  // one sold: room in its batch for returns
    add_product("C", 10, 20, 37.5);
    // Priced 0.004 above B's 50, so that B exchanged for D leaves a difference under half a cent.
    add_product("D", 10, 20, 50.004);
    add_product("S", 0, 5, 20, "service");
    add_product("Z", 10, 1, 10);
    // The remaining quantity of each batch equals its article's stock, 9 for B and 10 for the
    // others, or expect_stock_invariant would not hold. S is a service with no stock and gets no
    // batch.
    for (const auto& [id, cost] : std::vector<std::pair<std::string, double>>{{"A", 60}, {"B", 30}, {"C", 20}, {"D", 20}, {"Z", 1}})
      add_batch(id, 10, id == "B" ? 9 : 10, cost, "2024-01-01T00:00:00Z");
    // `(1 = 0)` is a false that both dialects accept. Z keeps its stock of 10, so an exchange for
    // it is refused for being inactive and not for lack of goods.
    exec("UPDATE products SET is_active = (1 = 0) WHERE id = 'Z'");
  }
  // A cash sale of A 1 × 100 and B 1 × 50 (total 150) unless changed.
  void put_sale(const std::string& id, const std::function<void(sales::Sale&)>& change = {}) {
    // Only the sale's own record is written: stock, cash and balance stay as SetUp left them. B
    // therefore stands at 9 before its return and at 10 after it.
    sales::Sale s = day_sale(id);
    s.clientNumber = 2;
    s.items = {line("A", 1, 100), line("B", 1, 50)};
    s.subtotal = 150;
    s.total = 150;
    // Runs last, over the defaults. A change of the lines that alters their sum has to set
    // subtotal and total itself, as these stay at 150 otherwise.
    if (change) change(s);
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  // Returns B of "s1" for one C, unless changed.
  sales::ExchangeRequest req(const std::function<void(sales::ExchangeRequest&)>& change = {}) {
    // The default request is valid against the default sale: B at 50 comes back, one C at 37.5
    // goes out, and the shop owes 12.5. A test changes just the fields it is about.
    sales::ExchangeRequest r;
    r.attemptId = "att1";
    r.sourceSaleId = "s1";
    r.returnedItemIds = {"B"};
    r.replacements = {{"C", 1}};
    r.registerId = "r1";
    r.timestamp = "2024-05-01T12:00:00.000Z";
    r.operatorId = "m1";
    r.operatorName = "Chef";
    // The spaces do not count: the exchange stores "Taille", and " ab " is refused as too short
    // although it is four characters long.
    r.reason = " Taille ";
    if (change) change(r);
    return r;
  }
  // Errors pass through as exceptions, which error_text turns into the message to compare.
  sales::ExchangeOutcome run(const std::function<void(sales::ExchangeRequest&)>& change = {}) {
    return sales::sale_exchange_post(db(), req(change));
  }
  // Everything an exchange may write.
  std::string snapshot() {
    // Turns the rows into one string, so two snapshots are equal when nothing in these columns
    // changed. A NULL is written as "null", which keeps it apart from an empty text, and the
    // ordering keeps the same rows from giving another string.
    return db().run([](db::Connection& c) {
      std::string out;
      auto add = [&](const std::string& sql) {
        c.each(sql, {}, [&](const db::Row& r) {
          for (int i = 0; i < r.size(); ++i) out += r.opt_text(i).value_or("null") + "|";
          out += "\n";
        });
      };
      add("SELECT id, refunded_items_json, CAST(fully_refunded AS TEXT) FROM sales ORDER BY id");
      add("SELECT id, CAST(stock AS TEXT) FROM products ORDER BY id");
      add("SELECT CAST(id AS TEXT), CAST(remaining_quantity AS TEXT) FROM inventory_batches ORDER BY id");
      add("SELECT id, CAST(balance AS TEXT) FROM contacts ORDER BY id");
      add("SELECT id, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT) FROM work_sessions ORDER BY id");
      add("SELECT id, type, CAST(amount AS TEXT) FROM cash_movements ORDER BY id");
      add("SELECT id FROM customer_returns ORDER BY id");
      add("SELECT return_id, CAST(line_no AS TEXT) FROM customer_return_lines ORDER BY return_id, line_no");
      // The sequences are part of the snapshot so that a refusal which used up a number would
      // show, even with no document written.
      add("SELECT CAST(fiscal_year AS TEXT), CAST(next_number AS TEXT) FROM customer_return_sequences");
      add("SELECT id, number FROM customer_exchanges ORDER BY id");
      add("SELECT CAST(fiscal_year AS TEXT), CAST(next_number AS TEXT) FROM customer_exchange_sequences");
      add("SELECT sale_id, due_date FROM customer_credit_terms ORDER BY sale_id");
      return out;
    });
  }
  std::optional<sales::Sale> sale(const std::string& id) {
    return db().run([&](db::Connection& c) { return sales::sale_get(c, id); });
  }
};

// B at 50 comes back and C at 37.5 goes out, so the difference is 37.5 - 50 = -12.5: negative
// means that the shop pays.
TEST_P(SaleExchange, CashExchangeWithTheShopOwingTheCustomer) {
  put_sale("s1");
  const auto out = run();
  const sales::CustomerExchange& x = out.exchange;
  EXPECT_FALSE(out.replayed);
  EXPECT_EQ(x.id, "att1");
  EXPECT_EQ(x.number, "ECH-2024-000001");
  EXPECT_EQ(x.reason, "Taille");
  EXPECT_EQ(x.settlementMethod, "cash");
  EXPECT_DOUBLE_EQ(x.returnedTotal, 50);
  EXPECT_DOUBLE_EQ(x.replacementTotal, 37.5);
  EXPECT_DOUBLE_EQ(x.difference, -12.5);
  // The replacement's id is built from the attempt's, which lets other tests find the sale, or
  // occupy its id beforehand.
  EXPECT_EQ(x.replacementSaleId, "exchange-sale-att1");
  EXPECT_EQ(x.returnDocument.number, "RET-2024-000001");
  EXPECT_EQ(x.returnDocument.sessionId, "ws1");
  EXPECT_EQ(x.returnDocument.shiftId, "sh1");
  ASSERT_EQ(x.returnDocument.lines.size(), 1u);
  // Lines are numbered from 1, and B is the second line of the sale.
  EXPECT_EQ(x.returnDocument.lines[0].sourceLineNo, 2);

  const sales::Sale& r = x.replacementSale;
  EXPECT_EQ(r.sessionId, "ws1");
  // The operator of the exchange becomes the cashier of the replacement, while the client number
  // below is that of the source sale.
  EXPECT_EQ(r.cashierId, "m1");
  EXPECT_EQ(r.clientNumber, 2);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].name, "Article C");
  EXPECT_DOUBLE_EQ(r.items[0].cost, 20);
  EXPECT_EQ(r.items[0].stockTracked, true);
  // What the call returned must equal what was stored, field by field. The source sale is held to
  // the same below.
  EXPECT_EQ(sale("exchange-sale-att1"), r);
  EXPECT_EQ(out.sourceSale.refundedItems, (std::vector<std::string>{"B"}));
  EXPECT_FALSE(out.sourceSale.fullyRefunded.value_or(false));
  EXPECT_EQ(sale("s1"), out.sourceSale);

  // B goes from 9 to 10 with the return, and C from 10 to 9 with the replacement.
  EXPECT_DOUBLE_EQ(stock("B"), 10);
  EXPECT_DOUBLE_EQ(stock("C"), 9);
  // The amount is stored as a positive 12.5, and the type 'return' tells that it left the drawer.
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'exchange-settlement-att1' AND type = 'return' "
                        "AND session_id = 'ws1' AND note = 'kr:note.exchange-balance {\"exchange\":\"att1\"}'"),
                   12.5);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 987.5);
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions"), 987.5);
  EXPECT_EQ(sales::customer_exchanges_read(db()), std::vector<sales::CustomerExchange>{x});
  expect_stock_invariant();

  // The same attempt, padded and with other lines: the same exchange, nothing written.
  const std::string before = snapshot();
  // A replay is recognised by the trimmed attempt id alone. The other lines sent with it are
  // ignored: the answer is still B for C, not A for three D.
  const auto again = run([](sales::ExchangeRequest& q) {
    q.attemptId = "  att1 ";
    q.returnedItemIds = {"A"};
    q.replacements = {{"D", 3}};
  });
  EXPECT_TRUE(again.replayed);
  EXPECT_EQ(again.exchange, x);
  EXPECT_EQ(again.sourceSale, out.sourceSale);
  EXPECT_EQ(snapshot(), before);
}

TEST_P(SaleExchange, SettlementFollowsThePaymentMethod) {
  struct Case {
    const char* name;
    std::string method;
    std::string replacement;
    // Totals of the session after the case, not the change it makes: the cases share one session
    // and add up, so their order matters.
    double difference, expected_cash, sales_total;
    const char* movement;  // type of the settlement movement, or none
  };
  // From 1000, the first case brings both totals to 1050. The second adds 0.004 to both, yet
  // writes no cash movement. The third is paid by card: 50 goes to the sales total, making
  // 1100.004, while the expected cash stays at 1050.004.
  const std::vector<Case> cases = {
      {"cash, customer pays", "cash", "A", 50, 1050, 1050, "sale"},
      {"cash, under half a cent", "cash", "D", 0.004, 1050.004, 1050.004, nullptr},
      {"card", "card", "A", 50, 1050.004, 1100.004, nullptr},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case needs an id of its own for its sale and its attempt, or the second exchange would
    // be answered as a replay of the first.
    const std::string id = "x" + std::to_string(++n);
    put_sale(id, [&](sales::Sale& s) { s.paymentMethod = k.method; });
    const auto out = run([&](sales::ExchangeRequest& q) {
      q.attemptId = id;
      q.sourceSaleId = id;
      q.replacements = {{k.replacement, 1}};
    });
    // Compared with a tolerance, because 50.004 - 50 is not exactly 0.004 in doubles.
    EXPECT_NEAR(out.exchange.difference, k.difference, 1e-9);
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions"), k.expected_cash, 1e-9);
    EXPECT_NEAR(real("SELECT sales_total FROM work_sessions"), k.sales_total, 1e-9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'exchange-settlement-" + id + "'"),
              k.movement ? 1 : 0);
    // This counts movements of the type over the whole table, so a settlement written by another
    // case would show here.
    if (k.movement)
      EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE type = '" + std::string(k.movement) + "'"), 1);
    // One number per exchange without gaps. The zeros are fixed text, so the expectation holds for
    // up to nine cases.
    EXPECT_EQ(out.exchange.number, "ECH-2024-00000" + std::to_string(n));
  }
}

TEST_P(SaleExchange, OnAccountMovesTheBalanceAndWritesTerms) {
  // A sale on credit has to name its customer. Without one the exchange is refused, as the last
  // case of this test shows.
  put_sale("s1", [](sales::Sale& s) {
    s.paymentMethod = "credit";
    s.clientId = "c1";
  });
  // B (50) for A (100): the customer owes 50 more, due 30 days after the shift's day.
  run([](sales::ExchangeRequest& q) { q.replacements = {{"A", 1}}; });
  // The 50 of B is credited and the 100 of A charged: -100 + 50 - 100 = -150.
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -150);
  // 2024-05-01 plus Lina's 30 days is 2024-05-31. Nobody is named as authorizing, since no limit
  // was overridden.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE sale_id = 'exchange-sale-att1' AND "
                  "customer_id = 'c1' AND due_date = '2024-05-31' AND authorized_by IS NULL"),
            1);
  // The difference went to the account, so the drawer keeps its 1000 and no cash movement is
  // written.
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);

  // Over the limit: refused, unless the override is given.
  exec("UPDATE contacts SET credit_limit = 100");
  put_sale("s2", [](sales::Sale& s) {
    s.paymentMethod = "credit";
    s.clientId = "c1";
  });
  auto over = [](bool override_limit) {
    // The limit flag is captured by copy: the inner function is called after the outer one has
    // returned, when a reference to the parameter would dangle.
    return [=](sales::ExchangeRequest& q) {
      q.attemptId = "att2";
      q.sourceSaleId = "s2";
      q.replacements = {{"A", 1}};
      q.creditLimitOverride = override_limit;
    };
  };
  const std::string before = snapshot();
  // Lina already owes 150 from the first exchange, and this one would add 50: 200 against a limit
  // of 100.
  EXPECT_EQ(error_text([&] { run(over(false)); }), R"(kr:credit.limit {"limit":100.0,"owed":200.0})");
  EXPECT_EQ(snapshot(), before);
  // The same attempt id goes through now. The refusal recorded nothing under it, so this is a
  // first posting and not a replay.
  run(over(true));
  // The override is recorded with the operator of the exchange as the one who authorized it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_credit_terms WHERE sale_id = 'exchange-sale-att2' AND "
                  "authorized_by = 'm1' AND authorized_by_name = 'Chef' AND limit_overridden"),
            1);
  put_sale("s3", [](sales::Sale& s) { s.paymentMethod = "credit"; });
  EXPECT_EQ(error_text([&] {
              run([](sales::ExchangeRequest& q) {
                q.attemptId = "att3";
                q.sourceSaleId = "s3";
              });
            }),
            "kr:credit.sale-without-customer");
}

TEST_P(SaleExchange, ServicesAndSalesThatMovedNoStockStayOutOfStock) {
  // The lines still come to 100 + 50, so the default totals of 150 fit.
  put_sale("s1", [](sales::Sale& s) {
    s.items = {line("A", 1, 100), line("S", 1, 50)};
    s.items[1].stockTracked = false;
  });
  // PostgreSQL does not take 0 for a boolean, hence a literal for each dialect. The flag says that
  // this sale never took its goods out of stock.
  exec("UPDATE sales SET stock_effect_applied = " + std::string(sqlite() ? "0" : "FALSE") + " WHERE id = 's1'");
  const auto out = run([](sales::ExchangeRequest& q) {
    q.returnedItemIds = {"A", "S"};
    q.replacements = {{"S", 2}, {"B", 1}};
  });
  EXPECT_TRUE(out.sourceSale.fullyRefunded.value_or(false));
  EXPECT_FALSE(out.exchange.returnDocument.stockEffectApplied);
  // A stays at 10, not 11: goods that the sale did not take out are not put back. S stays at 0
  // although two were handed out.
  EXPECT_DOUBLE_EQ(stock("A"), 10);
  EXPECT_DOUBLE_EQ(stock("S"), 0);
  // The replacement moves stock by its own rules, whatever the source sale did: 9 - 1 = 8.
  EXPECT_DOUBLE_EQ(stock("B"), 8);
  EXPECT_EQ(out.exchange.replacementSale.items[0].stockTracked, false);
  // The cost is per unit, 5 and not 10 for the two, and comes from the article, as a service has
  // no batch to draw from.
  EXPECT_DOUBLE_EQ(out.exchange.replacementSale.items[0].cost, 5);
}

TEST_P(SaleExchange, FinancialOnlyModeTakesNothingOutOfStock) {
  pos::PosOptions options;
  // Must be stored before the exchange runs, since it decides whether the replacement draws on
  // stock.
  options.financial_only_mode = true;
  pos::pos_options_write(db(), options);
  put_sale("s1");
  const auto out = run();
  const sales::SaleItem& taken = out.exchange.replacementSale.items.at(0);
  EXPECT_DOUBLE_EQ(taken.cost, 0);
  // Left unset, which is not the false that a service line gets: no cost was worked out and no
  // batch was drawn.
  EXPECT_FALSE(taken.stockTracked.has_value());
  EXPECT_DOUBLE_EQ(stock("C"), 10);
  // The returned goods were taken out by the sale, so they come back.
  EXPECT_DOUBLE_EQ(stock("B"), 10);
  // The replacement sale itself records that it moved no stock.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 'exchange-sale-att1' AND stock_effect_applied = (1 = 0)"), 1);
}

TEST_P(SaleExchange, RefusalsLeaveNothingBehind) {
  put_sale("s1");
  put_sale("s2");
  // Returns B of "s2" beforehand, for the case that asks for A and B together.
  sales::sale_refund_items_post(db(), {"s2", "r1", "2024-05-01T11:00:00.000Z", "m1", "Chef", "abîmé", {}}, {"B"});
  pos::PosOptions options;
  // Needed for the case of short stock: by default an article may go below zero, and 11 of C out
  // of 10 would pass.
  options.allow_negative_stock = false;
  pos::pos_options_write(db(), options);
  using Change = std::function<void(sales::ExchangeRequest&)>;
  struct Case {
    const char* name;
    Change change;
    std::string error;
  };
  // Each change spoils one thing in a request that would otherwise succeed, so the message can be
  // traced to it. Valid lines stand beside bad ones in some cases, and the whole request must
  // still be refused.
  std::vector<Case> cases = {
      {"short reason", [](auto& q) { q.reason = " ab "; }, "kr:refund.reason-too-short"},
      {"blank attempt", [](auto& q) { q.attemptId = "  "; }, "kr:exchange.missing-id"},
      {"nothing returned", [](auto& q) { q.returnedItemIds = {}; }, "kr:exchange.nothing-returned"},
      {"no replacement", [](auto& q) { q.replacements = {}; }, "kr:exchange.no-replacement"},
      {"quantity 0", [](auto& q) { q.replacements = {{"C", 1}, {"C", 0}}; }, "kr:exchange.bad-replacement"},
      {"quantity -1", [](auto& q) { q.replacements = {{"C", -1}}; }, "kr:exchange.bad-replacement"},
      {"blank product", [](auto& q) { q.replacements = {{" ", 1}}; }, "kr:exchange.bad-replacement"},
      {"unknown sale", [](auto& q) { q.sourceSaleId = "nope"; }, "kr:sale.not-found"},
      {"line already returned",
       [](auto& q) {
         // A could still come back, but B is already returned, and one such line refuses the
         // request as a whole.
         q.sourceSaleId = "s2";
         q.returnedItemIds = {"A", "B"};
       },
       "kr:refund.line-already-returned"},
      {"no line of the sale", [](auto& q) { q.returnedItemIds = {"zz"}; }, "kr:refund.nothing-selected"},
      {"inactive product", [](auto& q) { q.replacements = {{"Z", 1}}; }, "Article de remplacement introuvable: Z"},
      {"unknown product", [](auto& q) { q.replacements = {{"C", 1}, {"nope", 1}}; },
       "Article de remplacement introuvable: nope"},
      // The first 8 C pass, the next 3 find 2 left.
      {"stock short", [](auto& q) { q.replacements = {{"C", 8}, {"C", 3}}; },
       R"(kr:stock.insufficient {"inStock":2.0,"name":"Article C"})"},
  };
  // A line the customer gave back at the sale is worth less than nothing.
  put_sale("s-back", [](sales::Sale& s) {
    s.items.back().quantity = -1;
    // 100 for A less 50 for the B given back: the sale comes to 50.
    s.total = s.subtotal = s.items.front().quantity * s.items.front().price - s.items.back().price;
  });
  cases.push_back({"a line given back at the sale",
                   [](auto& q) {
                     q.sourceSaleId = "s-back";
                     q.returnedItemIds = {"B"};
                   },
                   "kr:refund.nothing-selected"});
  // A sale rung up by hand under the id the replacement takes: replaced, it
  // left the books while its stock, cash and session figures stayed.
  put_sale("exchange-sale-att9");
  cases.push_back({"a sale holds the replacement's id", [](auto& q) { q.attemptId = "att9"; },
                   "kr:checkout.attempt-reused"});
  // The replacement is bounded as any sale: 1,000,000 services at 5,000 is
  // past what an amount may be.
  exec("UPDATE products SET price = 5000 WHERE id = 'S'");
  // 1,000,000 × 5,000 is 5,000,000,000, five times the bound. The quantity alone is within its
  // limit, and a service cannot run short, so the amount is what refuses.
  cases.push_back({"a replacement past the amounts' bound", [](auto& q) { q.replacements = {{"S", 1000000}}; },
                   "Montant invalide : au plus 1 000 000 000 en valeur absolue"});
  // 501 lines of one C each. C has 10 in stock, so the message also shows that the lines are
  // counted before stock is drawn.
  cases.push_back({"more lines than a sale holds",
                   [](auto& q) { q.replacements = std::vector<sales::ExchangeReplacementDraft>(501, {"C", 1}); },
                   std::string(sales::kTooManyLines)});
  // Sold as stock, made a service since: the goods would come back to no
  // stock while the books take their cost back into it.
  add_product("V", 0, 5, 20, "service");
  // The line says that it was sold from stock while the article is now a service. It is this
  // disagreement that refuses the return.
  put_sale("s-made-service", [](sales::Sale& s) {
    s.items = {line("V", 1, 20)};
    s.items[0].stockTracked = true;
    s.total = s.subtotal = 20;
  });
  cases.push_back({"goods of an article made a service",
                   [](auto& q) {
                     q.sourceSaleId = "s-made-service";
                     q.returnedItemIds = {"V"};
                   },
                   "« Article V » est devenu un service : remettez-le en article stocké pour reprendre la marchandise"});
  // An article listed below nothing (a deposit paid back) handed out as
  // the replacement: 20 of them at -5 paid 150 in cash for goods worth 50.
  add_product("N", 100, 0, -5);
  // The C ahead of it does not help: 37.5 - 100 leaves the replacements at -62.5, and the line
  // with the negative price is refused by name.
  cases.push_back({"a replacement priced below nothing", [](auto& q) { q.replacements = {{"C", 1}, {"N", 20}}; },
                   "Prix refusé pour « Article N » : un article à prix négatif ne peut pas servir de remplacement"});
  // Taken after the last sale, price and article above are written. Any set-up placed below it
  // would look like something a refusal left behind.
  const std::string before = snapshot();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text([&] { run(k.change); }), k.error);
    EXPECT_EQ(snapshot(), before);
  }
  // A drawer being counted takes no sale, a replacement's neither.
  exec("UPDATE work_sessions SET actual_cash = expected_cash");
  // The default request is valid and "s1" is untouched, so from here on only the state of the
  // drawer, the session or the day refuses it. Setting the counted cash is enough, with the
  // session still active.
  EXPECT_EQ(error_text([&] { run(); }), "kr:session.counting");
  exec("UPDATE work_sessions SET status = 'closed'");
  EXPECT_EQ(error_text([&] { run(); }), "Ouvrez une session de caisse avant un échange");
  exec("UPDATE shifts SET status = 'closed'");
  // The session is closed as well by now, so this message shows that the day is checked before the
  // session.
  EXPECT_EQ(error_text([&] { run(); }), "Ouvrez la journée avant un échange");
  // No row at all: the first number of the year was never taken, by any of the refusals.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_exchange_sequences"), 0);
  // The five are "s1", "s2", "s-back", "exchange-sale-att9" and "s-made-service", with no
  // replacement among them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 5);
}

// The goods taken back are the customer's no more: a delivery note of the
// sale has nothing left to hand over on that line, while the line kept and
// the replacement sold still deliver.
TEST_P(SaleExchange, GoodsTakenBackAreNotDeliveredAfterwards) {
  put_sale("s1");
  run();
  // Asks to deliver one unit of the given line of a sale, lines being numbered from 1.
  auto deliver = [&](const std::string& sale, std::int64_t line) {
    documents::DeliveryNoteRequest req{sale, {{line, 1}}, "", "", "", "m1", "Chef", std::nullopt};
    return documents::delivery_note_post(db(), req, {});
  };
  EXPECT_EQ(error_text([&] { deliver("s1", 2); }), "Ligne remboursée, rien à livrer pour Article B");
  EXPECT_EQ(deliver("s1", 1).lines.at(0).productId, "A");
  // The replacement is a sale in its own right and delivers under its own id.
  EXPECT_EQ(deliver("exchange-sale-att1", 1).lines.at(0).productId, "C");
}

TEST_P(SaleExchange, ExchangesAreAppendOnly) {
  put_sale("s1");
  run();
  // PostgreSQL guards exchanges with the customer returns' function and message.
  const std::string text = sqlite() ? "customer exchanges are append-only" : "customer returns are append-only";
  // Plain SQL that bypasses the posting code, so the refusal comes from the database itself.
  for (const std::string sql : {"UPDATE customer_exchanges SET reason = 'x'", "DELETE FROM customer_exchanges"}) {
    SCOPED_TRACE(sql);
    // Searched for inside the message, as the rest of the text around it may differ between the
    // databases.
    EXPECT_NE(error_text([&] { exec(sql); }).find(text), std::string::npos);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_exchanges"), 1);
}

TEST_P(SaleExchange, TwoTillsSendingOneAttempt) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  // Each till gets a database state of its own, so the two threads meet only in PostgreSQL.
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  // Opening a database ends the sessions of unknown staff: this one is a fixture's.
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  for (int i = 0; i < 5; ++i) put_sale("s" + std::to_string(i));
  std::vector<std::string> numbers;
  std::mutex m;
  // Both tills send the same five attempts in the same order, which makes them likely to meet on
  // an attempt id.
  auto send = [&](db::DbState& d) {
    for (int i = 0; i < 5; ++i) {
      // Holds the exchange's number or the error's text, so a failed attempt shows up in the final
      // comparison.
      std::string out;
      try {
        out = sales::sale_exchange_post(d, req([&](sales::ExchangeRequest& q) {
                                          q.attemptId = "race-" + std::to_string(i);
                                          q.sourceSaleId = "s" + std::to_string(i);
                                        }))
                  .exchange.number;
      } catch (const std::exception& e) {
        out = e.what();
      }
      // Both threads append to the list, so it is locked. It is read without the lock only after
      // both have been joined.
      std::lock_guard l(m);
      numbers.push_back(out);
    }
  };
  std::thread a([&] { send(*t1); });
  std::thread b([&] { send(*t2); });
  a.join();
  b.join();
  // The order in which the answers arrive is left to chance, so they are sorted before comparing.
  std::sort(numbers.begin(), numbers.end());
  std::vector<std::string> expected;
  // Each number is expected twice: one till posts the exchange, and the other gets the same one
  // back as a replay.
  for (int i = 1; i <= 5; ++i) expected.insert(expected.end(), 2, "ECH-2024-00000" + std::to_string(i));
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_exchanges"), 5);
  // Five exchanges and not ten: 9 + 5 = 14 of B, 10 - 5 = 5 of C, and five times 12.5 out of the
  // drawer.
  EXPECT_DOUBLE_EQ(stock("B"), 14);
  EXPECT_DOUBLE_EQ(stock("C"), 5);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 1000 - 5 * 12.5);
}

// A checkout on one till and exchanges on another, both charging Lina for
// C: each locks the customer before the product, so they queue instead of
// deadlocking.
TEST_P(SaleExchange, ACheckoutAndAnExchangeChargingOneCustomer) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  auto till = [&] {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  };
  auto t1 = till(), t2 = till();
  // Has to follow the opening of both databases, which ends this session as in the test above.
  exec("UPDATE work_sessions SET status = 'active', end_time = NULL, closed_by_user_id = NULL WHERE id = 'ws1'");
  // The second till works on a register with its own shift and session, so the two sides contend
  // for Lina and for C and not for one session row.
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r2', '2024-05-01', 'u2', 'Bo', 't', 'open')");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash, sales_total) VALUES ('ws2', 'u2', 'Bo', 'r2', '2024-05-01', 't', 'active', 0, 0, "
       "0)");
  constexpr int kRounds = 8;
  for (int i = 0; i < kRounds; ++i)
    put_sale("s" + std::to_string(i), [](sales::Sale& s) {
      s.paymentMethod = "credit";
      s.clientId = "c1";
    });
  std::vector<std::string> errors;
  std::mutex m;
  // Called from both threads. Errors are gathered here and judged on the main thread after the
  // joins.
  auto note = [&](const std::exception& e) {
    std::lock_guard l(m);
    errors.push_back(e.what());
  };
  // Rings up C on credit for Lina, taking the customer and then the article in each round.
  std::thread checkouts([&] {
    for (int i = 0; i < kRounds; ++i) {
      try {
        sales::Sale s;
        s.id = "co-" + std::to_string(i);
        s.timestamp = "2024-05-01T11:00:00Z";
        s.registerId = "r1";
        s.businessDate = "2024-05-01";
        s.sessionId = "ws1";
        s.shiftId = "sh1";
        s.paymentMethod = "credit";
        s.clientId = "c1";
        s.cashierId = "u1";
        s.cashierName = "Ana";
        s.items = {line("C", 1, 37.5)};
        s.subtotal = s.total = 37.5;
        sales::CheckoutExtras extras;
        extras.till_state.registerId = "r1";
        extras.till_state.updatedAt = "t";
        sales::checkout_post(*t1, s, std::nullopt, extras);
      } catch (const std::exception& e) {
        note(e);
      }
    }
  });
  std::thread exchanges([&] {
    for (int i = 0; i < kRounds; ++i) {
      try {
        // Takes B back and hands out C on Lina's account, so each round needs the same customer
        // and the same article as a checkout.
        sales::sale_exchange_post(*t2, req([&](sales::ExchangeRequest& q) {
                                    q.attemptId = "ex-" + std::to_string(i);
                                    q.sourceSaleId = "s" + std::to_string(i);
                                    q.registerId = "r2";
                                  }));
      } catch (const std::exception& e) {
        note(e);
      }
    }
  });
  checkouts.join();
  exchanges.join();
  // PostgreSQL ends a deadlock by failing one of its transactions, so an empty list shows that the
  // two tills queued.
  EXPECT_EQ(errors, std::vector<std::string>{});
  // 8 sales of 37.5 and 8 exchanges of B (50) for C (37.5).
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts WHERE id = 'c1'"), -100 - 8 * 37.5 + 8 * 12.5);
  // Eight C by checkout and eight by exchange leave -6: stock may go below zero here, as the
  // option is left at its default.
  EXPECT_DOUBLE_EQ(stock("C"), 10 - 16);
}

// Runs the tests above on both dialects. Those about two tills skip themselves on SQLite.
KR_BOTH_DIALECTS(SaleExchange);

}  // namespace
}  // namespace kr::test

