// Two tills on one PostgreSQL database acting on payroll at the same moment:
// a third connection holds the lock both must pass, waits until both queue
// behind it, then lets them go.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "db/cash/cash_transfers.h"
#include "db/frame/pg_connection.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"
#include "db/staff/payroll_pay.h"
#include "db/staff/payroll_periods.h"
#include "db/auth/signing_secret.h"
#include "db/staff/staff_account.h"
#include "db/users/user_accounts.h"
#include "db/util/ids.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

class PayrollRaces : public StaffTest {
 protected:
  void SetUp() override {
    StaffTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
    other_ = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO cash_locations(id,kind,name) VALUES('reg-x','register','Caisse X')");
      c.execute("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,occurred_at) "
                "VALUES('fund-1','reg-x','safe-main',1000,'m','M','2024-01-01T00:00:00.000Z')");
    });
  }
  // Runs `a` on this till and `b` on the other while `hold` (run on a third
  // connection in an open transaction) keeps them both waiting; returns
  // their refusals, "" for a success.
  std::pair<std::string, std::string> race(const std::string& hold, const std::function<void(db::DbState&)>& a,
                                           const std::function<void(db::DbState&)>& b) {
    auto holder = db::PgConnection::connect(pg_url());
    holder->begin(db::TxMode::Deferred);
    holder->query(hold, {}, [](const db::Row&) { return true; });
    std::string ea, eb;
    auto run = [](db::DbState& s, const std::function<void(db::DbState&)>& fn, std::string& err) {
      try {
        fn(s);
      } catch (const Error& e) {
        err = e.what();
      }
    };
    std::thread ta([&] { run(db(), a, ea); });
    std::thread tb([&] { run(*other_, b, eb); });
    EXPECT_EQ(wait_for_lock_waiters(pg_url(), 2), "") << "both tills queue behind the lock";
    holder->rollback();
    ta.join();
    tb.join();
    return {ea, eb};
  }
  std::unique_ptr<db::DbState> other_;
};

constexpr const char* kPayrollKey = "SELECT pg_advisory_xact_lock(4812007021)";

TEST_P(PayrollRaces, TwoPaymentsOfOnePeriodPayItOnce) {
  employee("Ana", [](staff::Employee& e) { e.baseRate = 300; });
  employee("Bob", [](staff::Employee& e) { e.baseRate = 200; });
  const auto p = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  staff::payroll_period_approve_write(db(), p.id, boss);
  auto pay = [&](db::DbState& s) { staff::payroll_period_pay_write(s, p.id, "safe-main", boss); };
  const auto [a, b] = race(kPayrollKey, pay, pay);
  EXPECT_EQ(a + b, "La paie doit être approuvée avant paiement") << a << " / " << b;
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE category='Salaires'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods WHERE status='paid'"), 1);
}

TEST_P(PayrollRaces, OneLinePaidFromTwoTillsIsPaidOnce) {
  const auto ana = employee("Ana", [](staff::Employee& e) { e.baseRate = 300; });
  const std::string period = staff::pay_month_open_tx(db(), "2024-02", false, boss.id).lines.at(0).periodId;
  auto pay = [&](db::DbState& s) { staff::pay_line_pay_tx(s, period, ana.id, "safe-main", 300, boss); };
  const auto [a, b] = race(kPayrollKey, pay, pay);
  EXPECT_EQ(a + b, "Cette personne est déjà payée : annulez d'abord le paiement") << a << " / " << b;
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_payments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE category='Salaires'"), 1);
}

TEST_P(PayrollRaces, TwoAdvancesCannotBothSpendTheSafe) {
  const auto ana = employee("Ana");
  auto give = [&](db::DbState& s) {
    staff::staff_advance_give_tx(s, ana.id, 600, "safe-main", std::nullopt, "", boss);
  };
  const auto [a, b] = race(kPayrollKey, give, give);
  EXPECT_EQ(a + b, "Solde insuffisant: 400.00") << a << " / " << b;
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_payments"), 1);
}

TEST_P(PayrollRaces, OverlappingDraftsMakeOnePeriod) {
  employee("Ana");
  const auto [a, b] = race(
      kPayrollKey, [&](db::DbState& s) { staff::payroll_period_create_write(s, "2024-05-01", "2024-05-31", boss.id); },
      [&](db::DbState& s) { staff::payroll_period_create_write(s, "2024-05-15", "2024-06-14", boss.id); });
  EXPECT_TRUE(a.empty() != b.empty()) << a << " / " << b;
  EXPECT_EQ((a + b).rfind("Une paie existe déjà sur ces dates : PAY-2024-0001 (du 2024-05-", 0), 0u) << a << b;
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_periods"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_entries"), 1);
}

TEST_P(PayrollRaces, APaymentAndATransferCannotBothSpendTheSafe) {
  employee("Ana", [](staff::Employee& e) { e.baseRate = 700; });
  const auto p = staff::payroll_period_create_write(db(), "2024-01-01", "2024-01-31", boss.id);
  staff::payroll_period_approve_write(db(), p.id, boss);
  const auto [a, b] = race(
      "SELECT 1 FROM cash_locations WHERE id='safe-main' FOR UPDATE",
      [&](db::DbState& s) { staff::payroll_period_pay_write(s, p.id, "safe-main", boss); },
      [&](db::DbState& s) {
        cash::cash_transfer_post(s, cash::CashTransfer{"t-1", "safe-main", "bank-main", 500, "m", "M",
                                                       now_timestamp_text(), std::nullopt, ""});
      });
  EXPECT_TRUE((a == "Solde insuffisant: 500.00" && b.empty()) ||
              (a.empty() && b == "Fonds insuffisants dans le lieu de départ"))
      << a << " / " << b;
  const double left = db().run([](db::Connection& c) { return cash::payment_location_balance(c, "safe-main"); });
  EXPECT_GE(left, 0);
}

// A sign-in account made for an employee's file, with the file's hire date
// moved, while another till pays that person's line: the account's check
// that the moved days lie in no pay already paid runs beside the payment,
// and the payment, already reading the old date, landed after it.
TEST_P(PayrollRaces, AFileSavedWithItsAccountWaitsForAPaymentOfItsDays) {
  const auto ana = employee("Ana");
  const std::string period = staff::pay_month_open_tx(db(), "2024-02", false, boss.id).lines.at(0).periodId;
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO cash_transfers(id,from_location,to_location,amount,actor_id,actor_name,occurred_at) "
              "VALUES('fund-2','reg-x','safe-main',50000,'m','M','2024-01-01T00:00:00.000Z')");
  });
  staff::Employee later = ana;
  later.employmentStart = "2024-02-10";
  const auto row = users::build_user_account({"Ana", "cashier", "7777"}, auth::auth_signing_secret(app()));
  // Both writes are made to wait on the events' table, each past its checks
  // as far as it goes: the account's write first, then the payment.
  auto holder = db::PgConnection::connect(pg_url());
  holder->begin(db::TxMode::Deferred);
  holder->query("LOCK TABLE domain_events IN EXCLUSIVE MODE", {}, [](const db::Row&) { return true; });
  std::string ea, eb;
  auto run = [](const std::function<void()>& fn, std::string& err) {
    try {
      fn();
    } catch (const Error& e) {
      err = e.what();
    }
  };
  std::thread ta([&] { run([&] { staff::staff_account_create(db(), row, later, boss.id); }, ea); });
  EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "");
  std::thread tb([&] { run([&] { staff::pay_line_pay_tx(*other_, period, ana.id, "safe-main", 30000, boss); }, eb); });
  EXPECT_EQ(wait_for_lock_waiters(pg_url(), 2), "");
  holder->rollback();
  ta.join();
  tb.join();
  // Whichever came first, what was paid is what the stored contract gives.
  const std::string start = db().run([&](db::Connection& c) {
    return c.one(c.render("SELECT employment_start FROM employees WHERE id={p1}"), {ana.id},
                 [](const db::Row& r) { return r.text(0); });
  });
  const std::int64_t paid = count("SELECT COUNT(*) FROM staff_payments WHERE amount=30000");
  EXPECT_FALSE(start == "2024-02-10" && paid == 1) << ea << " / " << eb;
  EXPECT_TRUE(ea.empty() || eb.empty()) << ea << " / " << eb;
}

KR_BOTH_DIALECTS(PayrollRaces);

}  // namespace
}  // namespace kr::test
