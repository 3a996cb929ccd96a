// The statement read from the database on both dialects: which rows it
// takes, the ageing of what is owed against a fixed today, the available
// credit, and entries of one instant written in two forms of UTC.
#include <gtest/gtest.h>

#include <chrono>

#include "db/contacts/credit_accounts.h"
#include "db/contacts/customer_statement.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"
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
  // The deposit was paid back: only the payment of 40 went to the sale.
  EXPECT_DOUBLE_EQ(st.entries[0].outstanding, 60);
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

// The whole reply but the contact, byte for byte, over rows of every kind the
// statement meets: shared-out refunds, lines that do not read, stamps of one
// instant in several UTC forms and offsets, stamps and due dates that do not
// read, texts that JSON escapes, rows of other accounts and other notes.
TEST_P(StatementBuild, WritesTheSameReplyForVariedRows) {
  customer(-123.45, 500);
  const auto sale = [&](const std::string& id, const std::string& ts, double total, double stamp_duty,
                        const std::string& items, const std::optional<std::string>& refunded,
                        const std::string& cashier, const std::optional<std::string>& due) {
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, total, stamp_duty, payment_method, cashier_name, "
         "client_id, refunded_items_json) VALUES ({p1}, {p2}, {p3}, {p4}, {p4}, {p5}, 'credit', {p6}, 'c1', {p7})",
         {id, ts, items, total, stamp_duty, cashier, refunded ? db::Value(*refunded) : db::Value(std::nullopt)});
    if (due)
      exec("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES ({p1}, 'c1', {p2})", {id, *due});
  };
  const auto item = [](const std::string& id, double qty, double price) {
    return R"({"id":")" + id + R"(","name":"Article","quantity":)" + std::to_string(qty) + R"(,"price":)" +
           std::to_string(price) + "}";
  };
  sale("s2", "2025-01-05T09:00:00.000Z", 10, 0, "[" + item("pa", 1, 1) + "," + item("pb", 1, 1) + "," +
       item("pc", 1, 1) + "]", R"(["pc"])", "Ana", "2025-02-01");
  sale("s1", "2025-01-05T09:00:00.000Z", 60.3, 0.3, "[" + item("pa", 1, 40) + "," + item("pb", 2, 10) + "]",
       R"(["pb"])", "Ana \"B\"", "2025-02-01");
  sale("s3", "2025-01-06T09:00:00.000Z", 15, 0, "not json", R"(["pa"])", "Ana", std::nullopt);
  sale("s4", "hier", 7.5, 0, "[]", std::nullopt, "Ana", std::nullopt);
  sale("s5", "2025-03-01T08:00:00.000Z", 45.99, 0, "[]", std::nullopt, "Ana\tB", "2025-03-15");
  sale("s6", "2025-03-02T08:00:00Z", 0.1, 0, "[]", std::nullopt, "Ana", "15/03/2025");
  movement("m1", "2025-01-05T09:00:00+00:00", "add", 50, R"(kr:note.credit-payment {"name":"Lina"})");
  movement("m2", "2025-01-05T09:00:00.5+00:00", "add", 12.5, "Acompte commande");
  movement("m3", "2025-02-01T10:00:00.123456789Z", "remove", 5, "Remboursement avoir Lina");
  movement("m4", "2025-02-02 10:00", "add", 20, "Reglement credit Lina");
  movement("m5", "2025-01-05T10:00:00+01:00", "add", 1.1, R"(kr:note.deposit-repair {"ticket":"REP-1"})");
  movement("m6", "2025-01-07T09:00:00.000Z", "add", 99, "kr:note.supplier-payment");
  movement("m7", "2025-01-04T09:00:00.000Z", "remove", 3, R"(kr:note.credit-payout {"name":"Lina"})");
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) VALUES "
       "('m8', 'add', 4, '2025-01-05T09:00:00.000Z', 'Reglement credit Sami', 'u1', 'Ana', 'c2')");
  auto st = contacts::customer_statement_build(db(), "c1");
  st.customer = contacts::Contact{};
  EXPECT_EQ(json::to_json_text(st),
      R"({"customer":{"id":"","type":"","name":"","phone":"","email":"","address":"","notes":"","balance":0.0,"vatRate":null,"lifetimePurchased":0.0,"lifetimePaid":0.0,"creditLimit":0.0,"paymentTermsDays":0},"openingBalance":83.49,"closingBalance":123.45,"entries":[)"
      R"({"id":"payment:m7","timestamp":"2025-01-04T09:00:00.000Z","kind":"payout","reference":"m7","label":"Avoir remboursé","debit":3.0,"credit":0.0,"balance":86.49,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"sale:s1","timestamp":"2025-01-05T09:00:00.000Z","kind":"sale","reference":"s1","label":"Vente à crédit","debit":60.3,"credit":0.0,"balance":146.79,"userName":"Ana \"B\"","dueDate":"2025-02-01","outstanding":40.3,"overdue":true},)"
      R"({"id":"sale:s2","timestamp":"2025-01-05T09:00:00.000Z","kind":"sale","reference":"s2","label":"Vente à crédit","debit":10.0,"credit":0.0,"balance":156.79,"userName":"Ana","dueDate":"2025-02-01","outstanding":6.67,"overdue":true},)"
      R"({"id":"refund:s1","timestamp":"2025-01-05T09:00:00.000Z","kind":"refund","reference":"s1","label":"Avoir / remboursement","debit":0.0,"credit":20.0,"balance":136.79,"userName":"Ana \"B\"","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"refund:s2","timestamp":"2025-01-05T09:00:00.000Z","kind":"refund","reference":"s2","label":"Avoir / remboursement","debit":0.0,"credit":3.33,"balance":133.46,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"payment:m1","timestamp":"2025-01-05T09:00:00+00:00","kind":"payment","reference":"m1","label":"Règlement client","debit":0.0,"credit":50.0,"balance":83.46,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"payment:m5","timestamp":"2025-01-05T10:00:00+01:00","kind":"deposit","reference":"m5","label":"Acompte","debit":0.0,"credit":1.1,"balance":82.36,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"payment:m2","timestamp":"2025-01-05T09:00:00.5+00:00","kind":"deposit","reference":"m2","label":"Acompte","debit":0.0,"credit":12.5,"balance":69.86,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"sale:s3","timestamp":"2025-01-06T09:00:00.000Z","kind":"sale","reference":"s3","label":"Vente à crédit","debit":15.0,"credit":0.0,"balance":84.86,"userName":"Ana","dueDate":null,"outstanding":15.0,"overdue":false},)"
      R"({"id":"payment:m3","timestamp":"2025-02-01T10:00:00.123456789Z","kind":"payout","reference":"m3","label":"Avoir remboursé","debit":5.0,"credit":0.0,"balance":89.86,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"sale:s5","timestamp":"2025-03-01T08:00:00.000Z","kind":"sale","reference":"s5","label":"Vente à crédit","debit":45.99,"credit":0.0,"balance":135.85,"userName":"Ana\tB","dueDate":"2025-03-15","outstanding":45.99,"overdue":false},)"
      R"({"id":"sale:s6","timestamp":"2025-03-02T08:00:00Z","kind":"sale","reference":"s6","label":"Vente à crédit","debit":0.1,"credit":0.0,"balance":135.95,"userName":"Ana","dueDate":"15/03/2025","outstanding":0.1,"overdue":false},)"
      R"({"id":"payment:m4","timestamp":"2025-02-02 10:00","kind":"payment","reference":"m4","label":"Règlement client","debit":0.0,"credit":20.0,"balance":115.95,"userName":"Ana","dueDate":null,"outstanding":0.0,"overdue":false},)"
      R"({"id":"sale:s4","timestamp":"hier","kind":"sale","reference":"s4","label":"Vente à crédit","debit":7.5,"credit":0.0,"balance":123.45,"userName":"Ana","dueDate":null,"outstanding":7.5,"overdue":false}],)"
      R"("creditLimit":500.0,"availableCredit":376.55,"overdueTotal":46.97,"dueSoonTotal":45.99,"agingCurrent":68.59,"aging130":0.0,"aging3160":46.97,"aging6190":0.0,"agingOver90":0.0})");
}

// What the sales still owe comes to what the customer owes: money paid back
// out of the account (a repair's deposit given back when the repair was
// cancelled) pays no later sale.
TEST_P(StatementBuild, OutstandingComesToWhatTheCustomerOwes) {
  const std::string deposit = R"(kr:note.deposit-repair {"name":"Lina","ticket":"REP-0001"})";
  const std::string payout = R"(kr:note.credit-payout {"name":"Lina"})";
  const std::string payment = R"(kr:note.credit-payment {"name":"Lina"})";
  // The sale of 80 is made on 9 January, due on 1 March (late by today).
  struct Move {
    std::string day, type;
    double amount;
    std::string note;
  };
  struct Case {
    const char* name;
    double balance;
    std::vector<Move> moves;
    double outstanding;
  } cases[] = {
      // 50 left on a repair, given back when it was cancelled: the sale is all owed.
      {"deposit given back", -80, {{"05", "add", 50, deposit}, {"06", "remove", 50, payout}}, 80},
      // An opening credit of 20 paid out, the sale, then 50 paid: the payout
      // gave back the opening credit, and takes nothing from the payment.
      {"opening credit paid out", -30, {{"05", "remove", 20, payout}, {"12", "add", 50, payment}}, 30},
      // Paid 90, the 10 over paid back: the sale stays paid.
      {"overpaid then paid out", 0, {{"12", "add", 90, payment}, {"13", "remove", 10, payout}}, 0},
  };
  for (const auto& c : cases) {
    for (const char* table : {"customer_credit_terms", "sales", "cash_movements", "contacts"})
      exec(std::string("DELETE FROM ") + table);
    customer(c.balance);
    int n = 0;
    for (const auto& m : c.moves)
      movement("m" + std::to_string(++n), "2025-01-" + m.day + "T10:00:00.000Z", m.type, m.amount, m.note);
    credit_sale("s1", "2025-01-09T10:00:00.000Z", 80, "2025-03-01");
    const auto st = contacts::customer_statement_build(db(), "c1");
    ASSERT_EQ(st.entries.size(), c.moves.size() + 1) << c.name;
    double listed = 0;
    for (const auto& e : st.entries)
      if (e.kind == "sale") listed += e.outstanding;
    EXPECT_DOUBLE_EQ(listed, c.outstanding) << c.name;
    EXPECT_DOUBLE_EQ(st.overdueTotal, c.outstanding) << c.name;
    EXPECT_DOUBLE_EQ(st.aging130, c.outstanding) << c.name;
    EXPECT_DOUBLE_EQ(st.closingBalance, -c.balance) << c.name;
    // The range's accounts read the same.
    const auto accounts = contacts::credit_accounts_of_range(db(), "2025-01-01", "2025-01-31");
    ASSERT_EQ(accounts.size(), 1u) << c.name;
    ASSERT_EQ(accounts[0].sales.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(accounts[0].sales[0].outstanding, c.outstanding) << c.name;
    EXPECT_DOUBLE_EQ(accounts[0].overdueTotal, c.outstanding) << c.name;
  }
}

// A range's accounts are each customer's own statement cut to the range's
// sales on account: what a report over a year reads instead of one
// statement per customer.
TEST_P(StatementBuild, CreditAccountsOfARangeAreTheCustomersStatements) {
  customer(-35);
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c2', 'reseller', 'Omar', -12), "
       "('s1', 'supplier', 'Grossiste', 0)");
  credit_sale("old", "2025-01-20T10:00:00.000Z", 10, "2025-02-01");   // before the range, paid first
  credit_sale("in1", "2025-02-01T00:00:00.000Z", 20, "2025-03-01");   // the range's first instant
  credit_sale("in2", "2025-02-28T23:59:59.999Z", 15);                 // and its last
  credit_sale("next", "2025-03-01T00:00:00.000Z", 10);                // after it
  movement("m1", "2025-02-10T10:00:00.000Z", "add", 20, R"(kr:note.credit-payment {"name":"Lina"})");
  exec("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, client_id) VALUES "
       "('o1', '2025-02-05T09:00:00.000Z', '[]', 12, 12, 'credit', 'Ana', 'c2'), "
       "('cash', '2025-02-05T09:30:00.000Z', '[]', 5, 5, 'cash', 'Ana', 'c1'), "
       "('sup', '2025-02-06T09:00:00.000Z', '[]', 7, 7, 'credit', 'Ana', 's1')");
  const auto accounts = contacts::credit_accounts_of_range(db(), "2025-02-01", "2025-02-28");
  ASSERT_EQ(accounts.size(), 2u);
  for (const auto& a : accounts) {
    const auto st = contacts::customer_statement_build(db(), a.customerId);
    EXPECT_EQ(a.closingBalance, st.closingBalance) << a.customerId;
    EXPECT_EQ(a.overdueTotal, st.overdueTotal) << a.customerId;
    EXPECT_EQ(a.agingCurrent + a.aging130 + a.aging3160 + a.aging6190 + a.agingOver90,
              st.agingCurrent + st.aging130 + st.aging3160 + st.aging6190 + st.agingOver90)
        << a.customerId;
  }
  const auto owed = [](const contacts::CreditAccount& a) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& s : a.sales) out.emplace_back(s.saleId, s.outstanding);
    return out;
  };
  EXPECT_EQ(accounts[0].customerId, "c1");
  EXPECT_EQ(accounts[0].name, "Lina");
  // The payment settled the old sale and half of in1.
  EXPECT_EQ(owed(accounts[0]), (std::vector<std::pair<std::string, double>>{{"in1", 10}, {"in2", 15}}));
  EXPECT_EQ(accounts[1].customerId, "c2");
  EXPECT_EQ(owed(accounts[1]), (std::vector<std::pair<std::string, double>>{{"o1", 12}}));
  EXPECT_TRUE(contacts::credit_accounts_of_range(db(), "2025-04-01", "2025-04-30").empty());
  // A range to the calendar's last day holds its sales too, March's among them.
  const auto open = contacts::credit_accounts_of_range(db(), "2025-02-01", "9999-12-31");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(owed(open[0]), (std::vector<std::pair<std::string, double>>{{"in1", 10}, {"in2", 15}, {"next", 10}}));
  EXPECT_EQ(owed(open[1]), owed(accounts[1]));

  struct Bad {
    const char *from, *to, *error;
  } bad[] = {{"2025-02-30", "2025-03-01", "Date de début invalide"},
             {"2025-02-01", "x", "Date de fin invalide"},
             {"2025-02-02", "2025-02-01", "La date de fin précède la date de début"}};
  for (const auto& b : bad)
    EXPECT_EQ(error_of([&] { contacts::credit_accounts_of_range(db(), b.from, b.to); }), b.error) << b.from;
}

// Each account is its customer's statement cut to the range, however the
// history before the range was paid: payments before it that settle older
// sales and run out on one of the range's, a debt from before the first
// entry that payments settle first, an account paid beyond its sales,
// refunds shared out over lines (of a total off the cent too), deposits,
// payouts and movements of other notes, stamps in several UTC forms and one
// that does not read, due dates late, unreadable or missing, and a balance
// beyond what cents hold.
TEST_P(StatementBuild, CreditAccountsGiveWhatTheStatementsGive) {
  const auto contact = [&](const std::string& id, const std::string& type, double balance) {
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ({p1}, {p2}, {p1}, {p3})", {id, type, balance});
  };
  const auto sale = [&](const std::string& customer, const std::string& id, const std::string& ts, double total,
                        const std::optional<std::string>& due = std::nullopt, const std::string& items = "[]",
                        const std::optional<std::string>& refunded = std::nullopt, double stamp_duty = 0) {
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, total, stamp_duty, payment_method, cashier_name, "
         "client_id, refunded_items_json) VALUES ({p1}, {p2}, {p3}, {p4}, {p4}, {p5}, 'credit', 'Ana', {p6}, {p7})",
         {id, ts, items, total, stamp_duty, customer, refunded ? db::Value(*refunded) : db::Value(std::nullopt)});
    if (due)
      exec("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES ({p1}, {p2}, {p3})",
           {id, customer, *due});
  };
  const auto move = [&](const std::string& customer, const std::string& id, const std::string& ts,
                        const std::string& type, double amount, const std::string& note) {
    exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
         "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'u1', 'Ana', {p6})",
         {id, type, amount, ts, note, customer});
  };
  const std::string pay = R"(kr:note.credit-payment {"name":"x"})";
  const std::string lines = R"([{"id":"pa","name":"A","quantity":1,"price":40},{"id":"pb","name":"B","quantity":2,"price":10}])";

  // Payments before the range settle the old sales and part of the range's first.
  contact("a-settled", "client", -25);
  sale("a-settled", "a1", "2024-11-05T10:00:00.000Z", 30, "2024-12-05");
  sale("a-settled", "a2", "2025-01-10T10:00:00.000Z", 20, "2025-01-20");
  move("a-settled", "am1", "2024-12-01T10:00:00.000Z", "add", 30, pay);
  move("a-settled", "am2", "2025-01-15T10:00:00.000Z", "add", 25, "Reglement credit x");
  sale("a-settled", "a3", "2025-02-03T10:00:00.000Z", 15, "2025-02-15");
  sale("a-settled", "a4", "2025-02-20T10:00:00.000Z", 15, "2025-03-20");
  // A debt from before the first entry takes the payments first.
  contact("b-opening", "reseller", -100);
  move("b-opening", "bm1", "2025-01-02T10:00:00.000Z", "add", 30, pay);
  sale("b-opening", "b1", "2025-02-10T10:00:00.000Z", 50, "2025-02-11");
  // Paid beyond its sales: nothing is owed.
  contact("c-overpaid", "client", 10);
  sale("c-overpaid", "c1", "2025-02-11T10:00:00.000Z", 20, "2025-02-12");
  move("c-overpaid", "cm1", "2025-01-11T10:00:00.000Z", "add", 30, pay);
  // Refunds shared out over lines, deposits, payouts and other notes.
  contact("d-refunds", "client", -60);
  sale("d-refunds", "d1", "2024-06-01T10:00:00.000Z", 60.3, "2024-07-01", lines, R"(["pb"])", 0.3);
  sale("d-refunds", "d2", "2025-02-12T10:00:00.000Z", 10.005, "2025-02-13", lines, R"(["pa"])");
  sale("d-refunds", "d3", "2025-02-13T10:00:00.000Z", 33.33, "15/03/2025");
  move("d-refunds", "dm1", "2024-08-01T10:00:00.000Z", "add", 12.5, "Acompte commande");
  move("d-refunds", "dm2", "2024-09-01T10:00:00.000Z", "remove", 5, "Remboursement avoir x");
  move("d-refunds", "dm3", "2024-09-02T10:00:00.000Z", "add", 99, "kr:note.supplier-payment");
  move("d-refunds", "dm4", "2024-10-01T10:00:00.000Z", "add", 20.001, R"(kr:note.deposit-repair {"ticket":"R"})");
  // The range's sales in the statement's order: by instant, then the stamp
  // that does not read.
  contact("e-stamps", "client", -40);
  sale("e-stamps", "e1", "2025-02-05T08:30:00.000Z", 10);
  sale("e-stamps", "e2", "2025-02-05T09:00:00+01:00", 10, "2025-02-06");
  sale("e-stamps", "e0", "2025-02-05T08:30:00.000Z", 10);
  sale("e-stamps", "e3", "2025-02-10 midi", 10);
  move("e-stamps", "em1", "2025-02-28T23:00:00+00:00", "add", 5, pay);
  // A balance beyond what cents hold.
  contact("f-huge", "client", -1e300);
  sale("f-huge", "f1", "2025-02-14T10:00:00.000Z", 10, "2025-02-15");
  sale("f-huge", "f0", "2025-01-14T10:00:00.000Z", 10);

  const auto accounts = contacts::credit_accounts_of_range(db(), "2025-02-01", "2025-02-28");
  std::vector<std::string> customers;
  for (const auto& a : accounts) {
    customers.push_back(a.customerId);
    const auto st = contacts::customer_statement_build(db(), a.customerId);
    EXPECT_EQ(a.name, st.customer.name);
    const std::vector<double> figures{a.closingBalance, a.overdueTotal, a.agingCurrent, a.aging130,
                                      a.aging3160,      a.aging6190,    a.agingOver90};
    EXPECT_EQ(figures, (std::vector<double>{st.closingBalance, st.overdueTotal, st.agingCurrent, st.aging130,
                                            st.aging3160, st.aging6190, st.agingOver90}))
        << a.customerId;
    std::vector<std::pair<std::string, double>> listed, expected;
    for (const auto& s : a.sales) listed.emplace_back(s.saleId, s.outstanding);
    for (const auto& e : st.entries)
      if (e.kind == "sale" && e.timestamp >= "2025-02-01" && e.timestamp < "2025-03-01")
        expected.emplace_back(e.reference, e.outstanding);
    EXPECT_EQ(listed, expected) << a.customerId;
  }
  EXPECT_EQ(customers, (std::vector<std::string>{"a-settled", "b-opening", "c-overpaid", "d-refunds", "e-stamps",
                                                  "f-huge"}));
  // What the old payments left of the range's first sale, worked out by hand.
  ASSERT_FALSE(accounts.empty());
  EXPECT_EQ(accounts[0].sales.front().outstanding, 10);
}

KR_BOTH_DIALECTS(StatementBuild);

}  // namespace
}  // namespace kr::test
