// The statement read from the database on both dialects: which rows it
// takes, the ageing of what is owed against a fixed today, the available
// credit, and entries of one instant written in two forms of UTC.
#include <gtest/gtest.h>

#include <chrono>

#include "db/contacts/customer_statement.h"
#include "db/util/clock.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using namespace std::chrono;

class StatementBuild : public StockTest {
 protected:
  void exec(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(sql), params); });
  }
  void customer(double balance, double limit = 0, const std::string& type = "client") {
    exec("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c1', {p1}, 'Lina', {p2}, {p3})",
         {type, balance, limit});
  }
  void credit_sale(const std::string& id, const std::string& ts, double total,
                   const std::optional<std::string>& due = std::nullopt) {
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, client_id) "
         "VALUES ({p1}, {p2}, '[]', {p3}, {p3}, 'credit', 'Ana', 'c1')",
         {id, ts, total});
    if (due)
      exec("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES ({p1}, 'c1', {p2})", {id, *due});
  }
  void movement(const std::string& id, const std::string& ts, const std::string& type, double amount,
                const std::string& note) {
    exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
         "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'u1', 'Ana', 'c1')",
         {id, type, amount, ts, note});
  }
  // 2025-03-10 at noon, UTC.
  ScopedClock clock_{sys_days{2025y / March / 10} + 12h};
};

TEST_P(StatementBuild, AgesWhatIsOwedAgainstToday) {
  customer(-40);
  credit_sale("s1", "2025-01-01T10:00:00.000Z", 10, "2025-03-01");
  credit_sale("s2", "2025-01-02T10:00:00.000Z", 10, "2025-03-17");
  credit_sale("s3", "2025-01-03T10:00:00.000Z", 10, "2025-03-18");
  credit_sale("s4", "2025-01-04T10:00:00.000Z", 10, "2025-03-10");
  credit_sale("s5", "2025-01-05T10:00:00.000Z", 10, "2024-11-01");
  credit_sale("s6", "2025-01-06T10:00:00.000Z", 5);
  // The oldest sales are paid first: s1 is settled.
  movement("m1", "2025-01-07T10:00:00.000Z", "add", 10, R"(kr:note.credit-payment {"name":"Lina"})");
  const auto st = contacts::customer_statement_build(db(), "c1");
  EXPECT_DOUBLE_EQ(st.openingBalance, -5);
  EXPECT_DOUBLE_EQ(st.closingBalance, 40);
  EXPECT_DOUBLE_EQ(st.overdueTotal, 10);       // s5
  EXPECT_DOUBLE_EQ(st.dueSoonTotal, 20);       // s2 and s4, due today
  EXPECT_DOUBLE_EQ(st.agingCurrent, 35);       // s2, s3, s4, s6 (no terms); s1 owes nothing
  EXPECT_DOUBLE_EQ(st.aging130, 0);
  EXPECT_DOUBLE_EQ(st.agingOver90, 10);        // s5, 129 days late
  EXPECT_FALSE(st.availableCredit);
  ASSERT_EQ(st.entries.size(), 7u);
  EXPECT_FALSE(st.entries[0].overdue);  // s1, paid
  EXPECT_TRUE(st.entries[4].overdue);   // s5
  EXPECT_FALSE(st.entries[5].dueDate);  // s6
}

TEST_P(StatementBuild, TakesOnlyTheAccountsMovementsInInstantOrder) {
  customer(-60, 500);
  credit_sale("s1", "2025-03-05T10:00:00.000Z", 100, "2025-04-04");
  // The same instant as the sale, written the other way: the sale still
  // comes first, although "+" sorts before "." as text.
  movement("m1", "2025-03-05T10:00:00+00:00", "add", 40, R"(kr:note.credit-payment {"name":"Lina"})");
  movement("m2", "2025-03-06T10:00:00.000Z", "add", 20, R"(kr:note.deposit-repair {"name":"Lina","ticket":"REP-0001"})");
  movement("m3", "2025-03-07T10:00:00.000Z", "remove", 20, R"(kr:note.credit-payout {"name":"Lina"})");
  movement("m4", "2025-03-07T11:00:00.000Z", "add", 99, "kr:note.supplier-payment");
  const auto st = contacts::customer_statement_build(db(), "c1");
  ASSERT_EQ(st.entries.size(), 4u);
  EXPECT_EQ(st.entries[0].id, "sale:s1");
  EXPECT_EQ(st.entries[1].id, "payment:m1");
  EXPECT_EQ(st.entries[2].kind, "deposit");
  EXPECT_EQ(st.entries[2].label, "Acompte");
  EXPECT_EQ(st.entries[3].kind, "payout");
  EXPECT_DOUBLE_EQ(st.entries[3].debit, 20);
  EXPECT_DOUBLE_EQ(st.openingBalance, 0);
  EXPECT_DOUBLE_EQ(st.entries[3].balance, 60);
  EXPECT_DOUBLE_EQ(st.entries[0].outstanding, 40);
  EXPECT_EQ(st.availableCredit, 440);
}

TEST_P(StatementBuild, RefusesWhatIsNoCustomer) {
  EXPECT_EQ(error_text([&] { contacts::customer_statement_build(db(), "c1"); }), "Contact not found");
  customer(0, 0, "supplier");
  EXPECT_EQ(error_text([&] { contacts::customer_statement_build(db(), "c1"); }),
            "Statements are available for customers and resellers only");
  exec("UPDATE contacts SET type = 'reseller', balance = -650, credit_limit = 500");
  EXPECT_EQ(contacts::customer_statement_build(db(), "c1").availableCredit, 0);
}

KR_BOTH_DIALECTS(StatementBuild);

}  // namespace
}  // namespace kr::test
