// The management pack and the sales figures against the books over two days
// of a shop of two tills, on both dialects: a first day closed, a second one
// open on both registers; sales on account paid later, partly exchanged and
// taken back on the second day at the other till, a cash sale put on account
// with part paid, a cash sale refunded the next day; a supplier invoice paid
// in part, and goods sent back against it with part refunded. Each of the
// pack's three balances then agrees with its ledger account, the ageing
// spreads what each party owes over the documents it still owes on, the
// closed day's figures stay as they were closed and the range's figures are
// the books' sales, returns and cost of goods.
#include <gtest/gtest.h>

#include <map>

#include "db/cash/cash_movements.h"
#include "db/contacts/customer_credit_apply.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/management_pack.h"
#include "db/sales/sale_exchange.h"
#include "db/sales/sale_on_account.h"
#include "db/sales/sale_post.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sales_figures_rows.h"
#include "db/open/open_database.h"
#include "db/util/clock.h"
#include "tests/db/purchases/supplier_account_fixture.h"
#include "tests/db/sales/sale_line.h"

namespace kr::test {
namespace {

constexpr const char* kDay1 = "2024-05-01";
constexpr const char* kDay2 = "2024-05-02";

class PackAgainstTheBooks : public SupplierAccountTest {
 protected:
  void SetUp() override {
    SupplierAccountTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
  }
  sales::Sale sell(const std::string& id, const std::string& method, std::vector<sales::SaleItem> items,
                   std::optional<std::string> customer = std::nullopt) {
    sales::Sale s = day_sale(id, method);
    s.clientId = std::move(customer);
    for (const auto& it : items) s.subtotal += it.quantity * it.price;
    s.total = s.subtotal;
    s.items = std::move(items);
    sales::sale_post(db(), s, cash::sale_cash_movement(s, s.timestamp), false);
    return s;
  }
  // The first day is closed and the second opened on r1, with Ana's drawer.
  void next_day() {
    exec("UPDATE work_sessions SET status = 'closed' WHERE id = 'ws1'");
    exec("UPDATE shifts SET status = 'closed', closed_at = '2024-05-01T19:00:00.000Z' WHERE id = 'sh1'");
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh2', 'r1', '2024-05-02', 'u1', 'Ana', '2024-05-02T07:00:00.000Z', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash, sales_total) VALUES ('ws2', 'u1', 'Ana', 'r1', '2024-05-02', "
         "'2024-05-02T07:00:00.000Z', 'active', 0, 0, 0)");
    // The second till opens its own register the same day, with Bob's drawer.
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh3', 'r2', '2024-05-02', 'u2', 'Bob', '2024-05-02T07:05:00.000Z', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash, sales_total) VALUES ('ws3', 'u2', 'Bob', 'r2', '2024-05-02', "
         "'2024-05-02T07:05:00.000Z', 'active', 0, 0, 0)");
  }
  // The other till's handle: a second PostgreSQL client, or a second
  // connection to the same SQLite file.
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                               : db::DatabaseTarget(db::PostgresTarget{pg_url()});
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
  std::map<std::string, double> books(const std::string& day) {
    std::map<std::string, double> out;
    for (const auto& row : ledger::build_general_ledger(db(), "0001-01-01", day).trialBalance)
      out[row.accountCode] = row.balance;
    return out;
  }
};

TEST_P(PackAgainstTheBooks, EachBalanceAndFigureMatchesTheBooksOverAClosedAndAnOpenDay) {
  const ScopedClock clock(std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{9});
  // Day 1 on r1: 20 jars in on an invoice of 40 and 10 tins on one of 10;
  // 15 paid by transfer, two jars sent back at the invoice's cost (4) with 1
  // refunded by cheque.
  const std::string jars = invoice("p1", 20, 2, kDay1);
  const std::string tins = invoice("p2", 10, 1, kDay1);
  purchases::supplier_payment_post(db(), payment(15));
  purchases::purchase_return_post(db(), return_of(jars, "p1", 2, 1));
  // Lina buys 18 on account; a cash sale of 10; a cash sale of 11 put on her
  // account with 4 paid at once.
  sell("s-credit", "credit", {line("p1", 3, 5), line("p2", 1, 3)}, "c1");
  sell("s-cash", "cash", {line("p1", 2, 5)});
  sell("s-later", "cash", {line("p1", 1, 5), line("p2", 2, 3)});
  sales::sale_on_account_post(db(), {"s-later", "c1", "u1", "Ana", 4}, std::nullopt);
  const auto closed_day = sales::sales_figures_rows(db(), kDay1, kDay1, std::nullopt).summary;

  // Day 2, r1 closed and opened again, r2 opened on the other till: there
  // Lina swaps her tin (3) for a jar (5), gives back a tin of the sale put on
  // her account and pays 6; the cash sale is refunded on r1.
  const ScopedClock later(std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + std::chrono::hours{10});
  next_day();
  auto other = second_till();
  sales::ExchangeRequest x;
  x.attemptId = "x1";
  x.sourceSaleId = "s-credit";
  x.returnedItemIds = {"p2"};
  x.replacements = {{"p1", 1}};
  x.registerId = "r2";
  x.timestamp = "2024-05-02T10:00:00.000Z";
  x.operatorId = "u2";
  x.operatorName = "Bob";
  x.reason = "Mauvaise taille";
  sales::sale_exchange_post(*other, x);
  sales::sale_refund_items_post(*other, {"s-later", "r2", "2024-05-02T10:30:00.000Z", "u2", "Bob", "Abîmé", {}},
                                {"p2"});
  contacts::CustomerCreditRequest pay;
  pay.contact_id = "c1";
  pay.user_id = "u2";
  pay.user_name = "Bob";
  pay.register_id = "r2";
  pay.business_date = kDay2;
  pay.amount = 6;
  contacts::customer_credit_transaction(*other, pay);
  sales::sale_refund_post(db(), {"s-cash", "r1", "2024-05-02T11:00:00.000Z", "u1", "Ana", "Abîmé", {}});

  auto tb = books(kDay2);
  const auto pack = ledger::build_management_pack(*other, kDay2, kDay2, "2024-05-02T12:00:00.000Z");
  // Owed: 18 + 11 − 4 paid at once, + 2 for the swap, − 6 back, − 6 paid.
  const auto& customers = pack.customerAging;
  EXPECT_EQ(customers.operationalTotal, 15);
  EXPECT_EQ(customers.ledgerBalance, tb["120000"]);
  EXPECT_TRUE(customers.reconciled) << customers.difference;
  std::map<std::string, double> owed;
  ASSERT_EQ(customers.parties.size(), 1u);
  for (const auto& d : customers.parties[0].documents) owed[d.id] = d.outstanding;
  // The newest first: the swap's sale (5), then the two sales of the first
  // day by id, each at what is left of it after its goods came back.
  EXPECT_EQ(owed, (std::map<std::string, double>{{"exchange-sale-x1", 5}, {"s-later", 5}, {"s-credit", 5}}));

  // Owed to the supplier: 50 − 15 paid − 4 sent back + 1 refunded, the
  // payment and the return on the jars' invoice.
  const auto& suppliers = pack.supplierAging;
  EXPECT_EQ(suppliers.operationalTotal, 32);
  EXPECT_EQ(suppliers.ledgerBalance, -tb["401000"]);
  EXPECT_TRUE(suppliers.reconciled) << suppliers.difference;
  ASSERT_EQ(suppliers.parties.size(), 1u);
  owed.clear();
  for (const auto& d : suppliers.parties[0].documents) owed[d.id] = d.outstanding;
  EXPECT_EQ(owed, (std::map<std::string, double>{{jars, 22}, {tins, 10}}));

  const auto& stock = pack.stockValuation;
  EXPECT_EQ(stock.ledgerBalance, tb["300000"]);
  EXPECT_TRUE(stock.reconciled) << stock.operationalValue << " against " << stock.ledgerBalance;

  // The closed day's figures are as they were closed; the two days' are the
  // books' sales less returns, and their cost of goods.
  const auto day1 = sales::sales_figures_rows(db(), kDay1, kDay1, std::nullopt).summary;
  EXPECT_EQ(day1.netRevenue, closed_day.netRevenue);
  EXPECT_EQ(day1.cost, closed_day.cost);
  EXPECT_EQ(day1.ticketCount, closed_day.ticketCount);
  const auto both = sales::sales_figures_rows(*other, kDay1, kDay2, std::nullopt).summary;
  EXPECT_NEAR(both.netRevenue, -tb["700000"] - tb["709000"], 1e-9);
  EXPECT_NEAR(both.cost, tb["600000"], 1e-9);
  EXPECT_NEAR(both.margin, both.netRevenue - both.cost, 1e-9);  // no VAT, no stamp duty
}

KR_BOTH_DIALECTS(PackAgainstTheBooks);

}  // namespace
}  // namespace kr::test
