#pragma once
// A shop with two cashiers (Ana, Bob), register "reg-1" and a supplier, and
// the steps that record expenses. The cash invariants of CashFixture are
// checked after every case.
#include <barrier>
#include <functional>
#include <memory>
#include <thread>

#include "db/expenses/expenses.h"
#include "db/open/open_database.h"
#include "db/util/ids.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {

class ExpenseFixture : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO contacts (id, type, name) VALUES ('sup-1', 'supplier', 'Papeterie Nord')");
    });
  }
  expenses::Expense draft(const std::string& method, double amount, const std::string& user, const std::string& name,
                          std::optional<std::string> reg = "reg-1") {
    expenses::Expense e;
    e.id = new_id("expense");
    e.timestamp = now_timestamp_text();
    e.business_date = "2025-02-27";
    e.category = "Encre";
    e.amount = amount;
    e.payment_method = method;
    e.note = "toner";
    e.user_id = user;
    e.user_name = name;
    e.register_id = std::move(reg);
    return e;
  }
  expenses::Expense insert(expenses::Expense e) {
    expenses::insert_expense(db(), e);
    return e;
  }
  std::string insert_error(expenses::Expense e) {
    return error_of([&] { expenses::insert_expense(db(), e); });
  }
  double expected_cash(const std::string& session_id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT expected_cash FROM work_sessions WHERE id = {p1}"), {session_id},
                   [](const db::Row& r) { return r.real(0); });
    });
  }
  void exec_sql(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  // Marks the day closed as a finished closure leaves it.
  void exec_closed(const std::string& day) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO business_days (business_date, state, opened_at) VALUES ({p1}, 'closed', 'x')"),
                {day});
    });
  }
  // Another till's handle: a second PostgreSQL client, or a second
  // connection to the same SQLite file.
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                               : db::DatabaseTarget(db::PostgresTarget{pg_url()});
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
  // Runs both at once; the texts of their failures, "" when none.
  static std::pair<std::string, std::string> race(const std::function<void()>& one, const std::function<void()>& two) {
    std::barrier start(2);
    std::string e1, e2;
    auto run = [&](const std::function<void()>& fn, std::string* error) {
      start.arrive_and_wait();
      *error = error_of(fn);
      if (*error == "<no error>") error->clear();
    };
    std::thread t1(run, one, &e1);
    std::thread t2(run, two, &e2);
    t1.join();
    t2.join();
    return {e1, e2};
  }
};

}  // namespace kr::test
