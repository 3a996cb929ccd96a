#pragma once
// A database with two cashiers (Ana, Bob) and the steps the tills run to open
// a day, start a session and sell for cash. After every case it checks what
// must hold whatever the case did: the drawers' running totals agree with the
// movements booked to them, and a register has at most one open shift,
// active session and open handover.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "db/cash/cash_movements.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_ops.h"
#include "db/util/ids.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {

inline constexpr const char* kDay = "2025-03-01";

class CashFixture : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ana_ = create_user("Ana", "cashier", "111111").id;
    bob_ = create_user("Bob", "cashier", "222222").id;
  }
  void TearDown() override {
    if (!IsSkipped()) check_invariants();
    AuthTest::TearDown();
  }

  // Summed over every session that has an opening: the running expected cash
  // moved by exactly the signed movements booked to sessions (a refund lowers
  // the selling session while its cash leaves another drawer, so only the sum
  // holds). Sessions settled to 0 are left out.
  void check_invariants() {
    db().run([&](db::Connection& c) {
      const double drift = c.one(
          "SELECT CAST(COALESCE((SELECT SUM(expected_cash - opening_cash) FROM work_sessions "
          "WHERE opening_cash IS NOT NULL AND status = 'active'), 0) - COALESCE((SELECT SUM(CASE m.type "
          "WHEN 'sale' THEN m.amount WHEN 'add' THEN m.amount WHEN 'remove' THEN -m.amount "
          "WHEN 'return' THEN -m.amount ELSE 0 END) FROM cash_movements m JOIN work_sessions s ON s.id = m.session_id "
          "WHERE s.opening_cash IS NOT NULL AND s.status = 'active'), 0) AS DOUBLE PRECISION)",
          {}, [](const db::Row& r) { return r.real(0); });
      EXPECT_NEAR(drift, 0, 1e-6);
      for (const char* sql : {"SELECT COUNT(*) FROM shifts WHERE status = 'open' GROUP BY register_id",
                              "SELECT COUNT(*) FROM work_sessions WHERE status = 'active' GROUP BY register_id",
                              "SELECT COUNT(*) FROM pending_handovers WHERE status IN "
                              "('pending','disputed','awaiting_manager') GROUP BY register_id"}) {
        c.each(sql, {}, [&](const db::Row& r) { EXPECT_LE(r.i64(0), 1) << sql; });
      }
    });
  }

  cash::RegisterShift open_day(const std::string& reg = "reg-1", std::optional<double> fl = 100.0,
                               const std::string& day = kDay) {
    return cash::shift_ensure_active_db(db(), {reg, ana_, fl, day});
  }
  cash::WorkSession start(const std::string& user, const std::string& name, const std::string& reg = "reg-1",
                          const std::string& day = kDay) {
    cash::WorkSession s;
    s.id = new_id("sess");
    s.userId = user;
    s.userName = name;
    s.registerId = reg;
    s.businessDate = day;
    s.startTime = now_timestamp_text();
    s.status = "active";
    return cash::session_start_tx(db(), s);
  }
  // A sale through the steps the checkout runs.
  sales::Sale sell(const cash::WorkSession& s, double total, const std::string& method = "cash") {
    sales::Sale sale;
    sale.id = new_id("sale");
    sale.registerId = s.registerId;
    sale.businessDate = s.businessDate;
    sale.sessionId = s.id;
    sale.total = total;
    sale.paymentMethod = method;
    sale.cashierId = s.userId;
    sale.cashierName = s.userName;
    db().transact([&](db::Connection& c) {
      cash::require_open_work_session(c, s.id);
      if (auto m = cash::sale_cash_movement(sale, now_timestamp_text())) cash::cash_movement_upsert(c, *m);
      cash::session_totals_add(c, s.id, sale);
    });
    return sale;
  }
  std::string ana_, bob_;
};

}  // namespace kr::test
