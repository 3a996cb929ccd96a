#pragma once
// A till whose day is open, for the sale writers' tests: register "r1" with
// shift "sh1" on 2024-05-01 and Ana's ("u1") active session "ws1".
#include <string>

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
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  double real(const std::string& sql) {
    return db().run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
};

}  // namespace kr::test
