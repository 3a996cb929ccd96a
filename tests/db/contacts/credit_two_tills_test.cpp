// Two tills on one PostgreSQL database working one customer's account at
// once: a debt is settled once, credit sales and settlements never
// deadlock and lose nothing, a phone payment sent to both is booked once,
// and repair numbers are drawn once each.
#include <gtest/gtest.h>

#include <thread>

#include "db/contacts/customer_credit_apply.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/repairs/repair_operations.h"
#include "db/sales/phone_intake.h"
#include "db/sales/sale_post.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

// Two DbState handles, each from its own open_database call, share one PostgreSQL database, so
// what the tests race on is the rows and locks in that database. A test seeds rows through exec,
// runs both tills through both(), and reads the outcome through till 0 once the two threads have
// been joined. Setup opens a shift and a session for register r1 only; a test whose second till
// sells under its own register adds sh2 and ws2 first.
class CreditTwoTills : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<PgDatabase>();
    target_ = db::PostgresTarget{pg_->url()};
    // target_ has to be set by now, as both tills open the same database from it.
    for (auto& t : tills_) t = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target_, {}}, db::open_database(target_));
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'r1', '2025-03-01', 'u1', 'Ana', 't', 'open')");
    exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
         "opening_cash, expected_cash) VALUES ('ws1', 'u1', 'Ana', 'r1', '2025-03-01', 't', 'active', 0, 0)");
    // The large stock keeps quantities out of the way: the longest run here sells 40 units, so a
    // refusal comes from credit rules and not from an empty shelf.
    exec("INSERT INTO products (id, name, stock, cost, price, product_type) VALUES ('p1', 'P', 100000, 1, 10, 'stock')");
  }
  void exec(const std::string& sql) {
    tills_[0]->run([&](db::Connection& c) { c.execute(sql); });
  }
  std::int64_t count(const std::string& sql) {
    return tills_[0]->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
  }
  double real(const std::string& sql) {
    return tills_[0]->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // Till i's sale on Lina's account of `quantity` of a product priced `price`.
  static sales::Sale credit_sale(int i, std::string id, std::string name, double quantity, double price) {
    // Index 0 gives r1, ws1, sh1 and u1, the rows SetUp seeds; index 1 gives r2, ws2, sh2 and u2,
    // which the calling test must have inserted itself.
    const std::string n = std::to_string(i + 1);
    sales::Sale s;
    s.id = std::move(id);
    s.timestamp = "2025-03-01T10:00:00.000Z";
    s.registerId = "r" + n;
    s.businessDate = "2025-03-01";
    s.sessionId = "ws" + n;
    s.shiftId = "sh" + n;
    s.paymentMethod = "credit";
    s.clientId = "c1";
    s.clientNumber = 1;
    s.cashierId = "u" + n;
    s.cashierName = i == 0 ? "Ana" : "Bea";
    sales::SaleItem it;
    it.id = "p1";
    it.name = std::move(name);
    it.quantity = quantity;
    it.price = price;
    s.items = {it};
    s.subtotal = s.total = quantity * price;
    return s;
  }
  // Names the same register as credit_sale does for the same index, so the sale and its till state
  // agree.
  static sales::CheckoutExtras extras_of(int i) {
    sales::CheckoutExtras extras;
    extras.till_state.registerId = "r" + std::to_string(i + 1);
    extras.till_state.updatedAt = "t";
    return extras;
  }
  // Register and user stay r1 and u1 whichever till sends the payment, so the cash of both tills
  // adds up in the single session ws1.
  static contacts::CustomerCreditRequest payment(double amount) {
    contacts::CustomerCreditRequest r;
    r.contact_id = "c1";
    r.user_id = "u1";
    r.user_name = "Ana";
    r.register_id = "r1";
    r.business_date = "2025-03-01";
    r.amount = amount;
    return r;
  }
  // Runs fn(till index) on both tills at once; the errors they met.
  template <class F>
  std::array<std::string, 2> both(F fn) {
    // An empty string means that till finished without an Error. Each thread writes only its own
    // slot, so the array needs no lock, and it is returned only after both joins.
    std::array<std::string, 2> errors;
    std::array<std::thread, 2> threads;
    // The index is captured by value because the loop variable moves on while the thread runs; fn
    // can be held by reference since both threads end before this function returns. Only Error is
    // caught: an exception of another type would leave the thread and terminate the test program.
    for (int i = 0; i < 2; ++i)
      threads[i] = std::thread([&, i] {
        try {
          fn(i);
        } catch (const Error& e) {
          errors[i] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    return errors;
  }

  // Members are destroyed in reverse order, so being declared before tills_ makes the database
  // object outlive both tills.
  std::unique_ptr<PgDatabase> pg_;
  db::DatabaseTarget target_;
  std::array<std::unique_ptr<db::DbState>, 2> tills_;
};

TEST_F(CreditTwoTills, OneDebtSettledByBothIsPaidOnce) {
  // Which till gets in first varies from run to run, so the race is repeated, with fresh rows each
  // time to keep the expected counts per round.
  for (int round = 0; round < 10; ++round) {
    exec("DELETE FROM cash_movements");
    exec("DELETE FROM contacts");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
    auto errors = both([&](int i) { contacts::customer_credit_transaction(*tills_[i], payment(100)); });
    // Either till may win. Sorting puts the winner's empty string first, so the comparison holds
    // whichever one it was.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::array<std::string, 2>{"", "kr:credit.nothing-owed"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
    EXPECT_EQ(real("SELECT balance FROM contacts"), 0);
  }
}

TEST_F(CreditTwoTills, APhonePaymentSentToBothIsBookedOnce) {
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  // Two threads write neighbouring elements at once. That is sound in an array of bool, where each
  // element is its own memory location, but would not be in a std::vector<bool>, which may pack
  // them into shared bits.
  std::array<bool, 2> already{};
  const auto errors = both([&](int i) {
    already[i] = sales::intake_customer_payment(*tills_[i], "pay-1", "c1", 30, "u1", "Ana", "r1", "2025-03-01");
  });
  EXPECT_EQ(errors, (std::array<std::string, 2>{"", ""}));
  // Exactly one till must report the payment as already booked; the amounts below confirm it, with
  // -100 + 30 = -70 owed and 30 in the drawer.
  EXPECT_NE(already[0], already[1]);
  EXPECT_EQ(real("SELECT balance FROM contacts"), -70);
  EXPECT_EQ(real("SELECT expected_cash FROM work_sessions"), 30);
}

// A payment sent again from the other till while its first try still waits
// behind the day's closure (the reply lost meanwhile), keyed by the window's
// request id or by the phone's movement id: both tries answer the payment
// the first made, and it is booked once.
TEST_F(CreditTwoTills, APaymentSentAgainWhileTheFirstTryWaitsIsAnsweredWithIt) {
  struct Case {
    const char* what;
    void (*key)(contacts::CustomerCreditRequest&);
  };
  const Case cases[] = {
      {"request id", [](contacts::CustomerCreditRequest& r) { r.request_id = "req-waiting"; }},
      {"movement id", [](contacts::CustomerCreditRequest& r) { r.movement_id = "pay-waiting"; }},
  };
  for (const Case& k : cases) {
    exec("DELETE FROM write_requests");
    exec("DELETE FROM cash_movements");
    exec("DELETE FROM contacts");
    // The session outlives the case, so its cash is reset; otherwise the second case would find 60
    // where 30 is expected.
    exec("UPDATE work_sessions SET expected_cash = 0");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
    auto closure = db::PgConnection::connect(pg_->url());
    // The advisory lock belongs to this connection's open transaction and lasts until its COMMIT.
    // Its key is built from the payments' business date, so the two must stay the same for the
    // payments to queue behind it.
    closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:2025-03-01')::bigint)");
    contacts::CustomerCreditRequest r = payment(30);
    k.key(r);
    std::array<contacts::CustomerCreditOutcome, 2> out;
    std::string waiting;
    // The release needs a thread of its own: both() does not return until the payments end, and
    // they are blocked until this COMMIT. Waiting for two lock waiters first ensures that both
    // tries have started before either can finish.
    std::thread release([&] {
      waiting = wait_for_lock_waiters(pg_->url(), 2);
      closure->batch("COMMIT");
    });
    const auto errors = both([&](int i) { out[i] = contacts::customer_credit_transaction(*tills_[i], r); });
    // waiting is written by the release thread, so it may be read only after this join.
    release.join();
    EXPECT_EQ(waiting, "") << k.what;
    EXPECT_EQ(errors, (std::array<std::string, 2>{"", ""})) << k.what;
    // Both tries return the same movement, and only the already flag tells the one that booked it
    // from the one that found it.
    EXPECT_EQ(out[0].movement.id, out[1].movement.id) << k.what;
    EXPECT_NE(out[0].already, out[1].already) << k.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1) << k.what;
    EXPECT_EQ(real("SELECT balance FROM contacts"), -70) << k.what;
    EXPECT_EQ(real("SELECT expected_cash FROM work_sessions"), 30) << k.what;
  }
}

TEST_F(CreditTwoTills, CreditSalesAndSettlementsNeverDeadlock) {
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
  constexpr int kRounds = 40;
  const auto errors = both([&](int i) {
    for (int n = 0; n < kRounds; ++n) {
      if (i == 0) {
        sales::Sale s;
        s.id = "sale-" + std::to_string(n);
        s.timestamp = "2025-03-01T10:00:00.000Z";
        s.registerId = "r1";
        s.businessDate = "2025-03-01";
        s.sessionId = "ws1";
        s.paymentMethod = "credit";
        s.clientId = "c1";
        s.clientNumber = 1;
        s.cashierId = "u1";
        s.cashierName = "Ana";
        sales::SaleItem it;
        it.id = "p1";
        it.name = "P";
        it.quantity = 1;
        it.price = 10;
        s.items = {it};
        s.subtotal = s.total = 10;
        sales::sale_post(*tills_[0], s, std::nullopt, false);
      } else {
        // Payments may run ahead of the sales and find a zero balance, which is tolerated. Another
        // Error is rethrown to the handler in both(), ending this till's loop and showing up in
        // errors.
        try {
          contacts::customer_credit_transaction(*tills_[1], payment(5));
        } catch (const Error& e) {
          // Nothing owed yet is a fair answer; a deadlock is not.
          if (std::string(e.what()) != "kr:credit.nothing-owed") throw;
        }
      }
    }
  });
  EXPECT_EQ(errors, (std::array<std::string, 2>{"", ""}));
  // The number of accepted payments depends on timing, so the expected figures are derived from
  // what was booked. With 39 payments of 5, paid is 195, the balance -400 + 195 = -205 and the
  // expected cash 195. COALESCE covers a run where none was accepted.
  const double paid = real("SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE source_id = 'c1'");
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts"), -10.0 * kRounds + paid);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), paid);
}

// Both tills sell on the account of a customer whose limit leaves room for
// one of the two sales: each judges the limit on the balance the other's
// sale left, so one sale is refused and the account never passes its limit.
TEST_F(CreditTwoTills, TheCreditLimitHoldsForTwoSalesAtOnce) {
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r2', '2025-03-01', 'u2', 'Bea', 't', 'open')");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash) VALUES ('ws2', 'u2', 'Bea', 'r2', '2025-03-01', 't', 'active', 0, 0)");
  for (int round = 0; round < 8; ++round) {
    exec("DELETE FROM customer_credit_terms");
    exec("DELETE FROM sales");
    exec("DELETE FROM contacts");
    // Owes 20 already; 100 allowed: room for one sale of 60, not two.
    exec("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c1', 'client', 'Lina', -20, 100)");
    const auto errors = both([&](int i) {
      auto sale = credit_sale(i, "sale-" + std::to_string(round) + "-" + std::to_string(i + 1), "P", 6, 10);
      sales::checkout_post(*tills_[i], sale, std::nullopt, extras_of(i));
    });
    std::vector<std::string> sorted(errors.begin(), errors.end());
    std::sort(sorted.begin(), sorted.end());
    // The refused sale reports 20 + 60 + 60 = 140 owed, which proves it was judged after the other
    // sale landed. Judged on the starting balance it would have seen 80 and passed the limit of
    // 100.
    EXPECT_EQ(sorted, (std::vector<std::string>{"", R"(kr:credit.limit {"limit":100.0,"owed":140.0})"})) << round;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
    EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts"), -80);
  }
}

TEST_F(CreditTwoTills, RepairNumbersAreDrawnOnceEach) {
  const auto errors = both([&](int i) {
    for (int n = 0; n < 8; ++n) {
      repairs::RepairTicketInput in;
      in.customerName = "Jean " + std::to_string(i);
      in.device = "Téléphone";
      repairs::repair_ticket_save(*tills_[i], in, "Ana");
    }
  });
  EXPECT_EQ(errors, (std::array<std::string, 2>{"", ""}));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT number) FROM repair_tickets"), 16);
  // Together with the distinct count, this shows that the sixteen tickets, eight per till, took
  // sixteen different numbers with no gap.
  EXPECT_EQ(count("SELECT COUNT(*) FROM repair_tickets WHERE number BETWEEN 'REP-0001' AND 'REP-0016'"), 16);
}

// Both tills hand the same repaired device back at once, each selling it on
// the customer's account with the rest paid in cash: one sale returns the
// ticket, the other is refused whole, and the deposit pays once.
TEST_F(CreditTwoTills, OneTicketChargedAtBothTillsIsSoldOnce) {
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
  exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
       "status) VALUES ('sh2', 'r2', '2025-03-01', 'u2', 'Bea', 't', 'open')");
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
       "opening_cash, expected_cash) VALUES ('ws2', 'u2', 'Bea', 'r2', '2025-03-01', 't', 'active', 0, 0)");
  repairs::RepairTicketInput in;
  in.customerId = "c1";
  in.device = "Téléphone";
  in.quote = 100;
  const repairs::RepairTicket ticket = repairs::repair_ticket_save(*tills_[0], in, "Ana");
  repairs::repair_deposit_take(*tills_[0], ticket.id, 40, "u1", "Ana", "r1", "2025-03-01");
  const auto errors = both([&](int i) {
    auto extras = extras_of(i);
    extras.source_document_id = ticket.id;
    // The quote of 100 less the 40 already taken as a deposit leaves 60 to pay at the handover.
    extras.deposit = 60;
    auto sale = credit_sale(i, "sale-" + std::to_string(i + 1), "Réparation", 1, 100);
    sales::checkout_post(*tills_[i], sale, std::nullopt, extras);
  });
  std::vector<std::string> sorted(errors.begin(), errors.end());
  std::sort(sorted.begin(), sorted.end());
  // Sorting again makes the result independent of the winner; the loser's message carries the
  // number the ticket was given when saved.
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "La réparation " + ticket.number + " est déjà rendue ou annulée"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM repair_tickets WHERE status = 'returned' AND sale_id IN "
                  "(SELECT id FROM sales)"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id LIKE 'cash-deposit-%'"), 1);
  EXPECT_DOUBLE_EQ(real("SELECT balance FROM contacts"), 0);
  // The sum spans both sessions because the deposit went to r1 while the 60 goes to the winning
  // till: 100 and 0 if till 0 wins, 40 and 60 if till 1 does.
  EXPECT_DOUBLE_EQ(real("SELECT SUM(expected_cash) FROM work_sessions"), 100);
}

}  // namespace
}  // namespace kr::test
