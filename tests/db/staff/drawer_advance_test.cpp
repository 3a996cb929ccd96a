// An advance from the drawer on both dialects: the expense writer's cash
// path (the open shift's day, the payer's session, a "remove" movement, the
// session's expected cash lowered), and its refusal beyond the drawer's cash.
#include <gtest/gtest.h>

#include "db/staff/attendance.h"
#include "db/staff/employee.h"
#include "db/staff/staff_payments.h"
#include "tests/db/expenses/expense_fixture.h"

namespace kr::test {
namespace {

class DrawerAdvance : public ExpenseFixture {};

TEST_P(DrawerAdvance, LeavesThePayersDrawerAndStopsAtItsCash) {
  open_day();
  const auto s = start(ana_, "Ana");
  staff::Employee e;
  e.name = "Mona";
  e.employmentStart = "2024-01-01";
  e.payBasis = "monthly";
  e.baseRate = 1000;
  const auto mona = staff::employee_save_tx(db(), e, ana_);
  const staff::Actor ana{ana_, "Ana"};
  const auto a = staff::staff_advance_give_tx(db(), mona.id, 60, "drawer", std::string("reg-1"), "", ana);
  EXPECT_EQ(a.registerId, "reg-1");
  EXPECT_FALSE(a.locationId);
  EXPECT_EQ(expected_cash(s.id), 40);
  db().run([&](db::Connection& c) {
    c.each(c.render("SELECT type,amount,business_date FROM cash_movements WHERE id={p1}"),
          {"cash-expense-" + a.id}, [&](const db::Row& r) {
            EXPECT_EQ(r.text(0), "remove");
            EXPECT_EQ(r.real(1), 60);
            EXPECT_EQ(r.text(2), kDay);
          });
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id='cash-expense-" + a.id + "'"), 1);
  const auto payments = count("SELECT COUNT(*) FROM staff_payments");
  EXPECT_EQ(error_of([&] { staff::staff_advance_give_tx(db(), mona.id, 40.01, "drawer", "reg-1", "", ana); }),
            "Opération refusée, voir le responsable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff_payments"), payments);
  EXPECT_EQ(expected_cash(s.id), 40);
}

KR_BOTH_DIALECTS(DrawerAdvance);

}  // namespace
}  // namespace kr::test
