// A customer's statement lines: their order, running debt, what each credit
// sale still owes and whether it is late, with "today" from the clock.
#include <gtest/gtest.h>

#include <chrono>

#include "db/sales/customer_statement_entry.h"
#include "db/util/clock.h"

namespace kr::sales {
namespace {

using namespace std::chrono;

StatementCreditSale credit_sale(std::string id, std::string ts, double total,
                                std::optional<std::string> due = std::nullopt) {
  StatementCreditSale s;
  s.id = std::move(id);
  s.timestamp = std::move(ts);
  s.total = total;
  s.cashierName = "Nadia";
  SaleItem a;
  a.id = "pa";
  a.quantity = 1;
  a.price = total / 2;
  SaleItem b = a;
  b.id = "pb";
  s.items = {a, b};
  s.dueDate = std::move(due);
  return s;
}

StatementMovement movement(std::string id, std::string ts, double signed_amount, std::string kind = "payment") {
  return StatementMovement{std::move(id), std::move(ts), signed_amount, "Karim", std::move(kind)};
}

// 2024-03-10 at noon, UTC.
ScopedClock fixed_clock() { return ScopedClock(sys_days{2024y / March / 10} + 12h); }

TEST(CustomerStatement, SaleRefundAndPaymentOfOneTimestampKeepThatOrder) {
  auto clock = fixed_clock();
  auto sale = credit_sale("s1", "2024-03-01T10:00:00.000Z", 100);
  sale.refundedItems = std::vector<std::string>{"pb"};
  std::vector<StatementCreditSale> sales{sale};
  // The payment's id sorts before the sale's: the kind's rank decides first.
  std::vector<StatementMovement> moves{movement("a-1", "2024-03-01T10:00:00.000Z", 10)};
  auto r = build_statement_entries(sales, moves, 40);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].id, "sale:s1");
  EXPECT_EQ(r.entries[0].label, "Vente à crédit");
  EXPECT_EQ(r.entries[0].debit, 100);
  EXPECT_EQ(r.entries[1].id, "refund:s1");
  EXPECT_EQ(r.entries[1].kind, "refund");
  EXPECT_EQ(r.entries[1].reference, "s1");
  EXPECT_EQ(r.entries[1].label, "Avoir / remboursement");
  EXPECT_EQ(r.entries[1].credit, 50);
  EXPECT_EQ(r.entries[1].timestamp, "2024-03-01T10:00:00.000Z");
  EXPECT_FALSE(r.entries[1].dueDate);
  EXPECT_EQ(r.entries[2].id, "payment:a-1");
  EXPECT_EQ(r.entries[2].label, "Règlement client");
  EXPECT_EQ(r.openingBalance, 0);
  EXPECT_EQ(r.entries[2].balance, 40);
  // Remaining 50 after the refund, 10 paid.
  EXPECT_EQ(r.entries[0].outstanding, 40);
}

TEST(CustomerStatement, RunningBalanceStartsFromTheOpeningBalance) {
  auto clock = fixed_clock();
  std::vector<StatementCreditSale> sales{credit_sale("s1", "2024-03-01", 80)};
  std::vector<StatementMovement> moves{movement("m1", "2024-03-02", 30)};
  auto r = build_statement_entries(sales, moves, 50);
  EXPECT_EQ(r.openingBalance, 0);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].balance, 80.0);
  EXPECT_EQ(r.entries[1].balance, 50.0);
}

TEST(CustomerStatement, PaymentsSettleTheOldestSalesAfterTheOpeningDebt) {
  auto clock = fixed_clock();
  // Given newest first: the pool still goes to the older sale first.
  std::vector<StatementCreditSale> sales{credit_sale("s2", "2024-03-05", 40), credit_sale("s1", "2024-03-04", 40)};
  std::vector<StatementMovement> moves{movement("m1", "2024-03-06", 20), movement("m2", "2024-03-07", 30),
                                       movement("m3", "2024-03-08", -5, "payout")};
  // Closing 60 - (80 - 50 + 5) = 25 opening: the pool is 50 - 25, less the
  // 5 paid back out, 20; the two sales owe the 60 the customer owes.
  auto r = build_statement_entries(sales, moves, 60);
  EXPECT_EQ(r.openingBalance, 25);
  ASSERT_EQ(r.entries.size(), 5u);
  EXPECT_EQ(r.entries[0].id, "sale:s1");
  EXPECT_EQ(r.entries[0].outstanding, 20);
  EXPECT_EQ(r.entries[1].id, "sale:s2");
  EXPECT_EQ(r.entries[1].outstanding, 40);
  EXPECT_EQ(r.entries[4].kind, "payout");
  EXPECT_EQ(r.entries[4].debit, 5);
  EXPECT_EQ(r.entries[4].credit, 0);
  EXPECT_EQ(r.entries[4].outstanding, 0);

  // The example of an opening debt of 30: 50 paid, two sales of 40.
  std::vector<StatementMovement> paid{movement("m1", "2024-03-06", 50)};
  auto e = build_statement_entries(sales, paid, 60);
  EXPECT_EQ(e.openingBalance, 30);
  EXPECT_EQ(e.entries[0].outstanding, 20.0);
  EXPECT_EQ(e.entries[1].outstanding, 40.0);
}

TEST(CustomerStatement, OverdueOnlyWhenOwingPastADueDateBeforeToday) {
  auto clock = fixed_clock();
  struct Case {
    const char* name;
    double total, paid;
    std::optional<std::string> due;
    bool overdue;
  } cases[] = {
      {"owes and late", 100, 0, "2024-03-09", true},
      {"due today", 100, 0, "2024-03-10", false},
      {"owes 0.004", 100, 99.996, "2024-01-01", false},
      {"owes 0.006", 100, 99.994, "2024-01-01", true},
      {"no credit terms", 100, 0, std::nullopt, false},
      {"not a date", 100, 0, "09/03/2024", false},
      {"not a real date", 100, 0, "2024-02-30", false},
  };
  for (const auto& c : cases) {
    std::vector<StatementCreditSale> sales{credit_sale("s1", "2024-01-01", c.total, c.due)};
    std::vector<StatementMovement> moves;
    if (c.paid > 0) moves.push_back(movement("m1", "2024-01-02", c.paid));
    auto r = build_statement_entries(sales, moves, c.total - c.paid);
    EXPECT_EQ(r.entries[0].overdue, c.overdue) << c.name;
    EXPECT_EQ(r.entries[0].dueDate, c.due) << c.name;
  }
}

// A refund of less than half a cent is no amount: no entry, and what is owed
// reads on the cent.
TEST(CustomerStatement, SmallRefundsMakeNoEntry) {
  auto clock = fixed_clock();
  auto sale = credit_sale("s1", "2024-03-01", 100);
  // 1000 lines' worth with one of 0.004 returned.
  sale.items[0].price = 99.996;
  sale.items[1].price = 0.004;
  sale.refundedItems = std::vector<std::string>{"pb"};
  std::vector<StatementCreditSale> sales{sale};
  auto r = build_statement_entries(sales, {}, 100);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].outstanding, 100);
}

TEST(CustomerStatement, NoSourcesGiveNoEntries) {
  auto r = build_statement_entries({}, {}, 0);
  EXPECT_TRUE(r.entries.empty());
}

}  // namespace
}  // namespace kr::sales
