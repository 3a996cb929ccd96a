#pragma once
// A till whose day is open, for the sale writers' tests: register "r1" with
// shift "sh1" on 2024-05-01 and Ana's ("u1") active session "ws1".
#include <string>

#include "db/sales/sale.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {

class OpenTillTest : public StockTest {
 protected:
  // The session opens with nothing in the drawer; `expected_cash` and
  // `sales_total` stand for the sales it has already taken.
  void open_day(double expected_cash = 0, double sales_total = 0) {
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'r1', '2024-05-01', 'u1', 'Ana', 't', 'open')");
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                         "status, opening_cash, expected_cash, sales_total) VALUES ('ws1', 'u1', 'Ana', 'r1', "
                         "'2024-05-01', 't', 'active', 0, {p1}, {p2})"),
                {expected_cash, sales_total});
    });
  }
  // A sale of this open day taken by Ana on r1 at 10:00, with no lines yet.
  static sales::Sale day_sale(const std::string& id, const std::string& method = "cash") {
    sales::Sale s;
    s.id = id;
    s.timestamp = "2024-05-01T10:00:00Z";
    s.registerId = "r1";
    s.businessDate = "2024-05-01";
    s.sessionId = "ws1";
    s.shiftId = "sh1";
    s.paymentMethod = method;
    s.cashierId = "u1";
    s.cashierName = "Ana";
    return s;
  }
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  double real(const std::string& sql) {
    return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
};

}  // namespace kr::test
