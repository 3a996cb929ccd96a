// Accounting periods through the dispatcher: who may read them, open and
// finalise one, the session's user recorded as the one who did, and the
// writers a final period then turns away (a day's opening, an expense, a
// manual journal, a delivery).
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Follows one accounting period of a single day, 5 March 2025, from free range to open to final,
// then tries to write on that day. The steps share one database and depend on their order: the
// permission granted early serves the later reads, and the writers are turned away only because
// the period was finalised before them. The clock is moved by hand, and both sessions are renewed
// when the day changes.
class PeriodCommands : public TillsFixture {
 protected:
  // The clock is set before the logins so that both sessions are made on the day the test is
  // about.
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-05");
    manager_ = manager();
    cashier_ = cashier();
  }
  std::string manager_, cashier_;
};

TEST_F(PeriodCommands, ReadersReadManagersOpenAndFinalise) {
  const json range = {{"startDate", "2025-03-05"}, {"endDate", "2025-03-05"}};
  auto with = [](json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  const std::string denied = "Accès aux clôtures comptables refusé";
  EXPECT_EQ(call("accounting_periods_list", {{"authToken", cashier_}}).body, denied);
  // No period has this id, yet the answer is the denial: access is checked before the lookup, so a
  // reader without the right does not learn whether an id exists.
  EXPECT_EQ(call("accounting_period_get", {{"id", "x"}, {"authToken", cashier_}}).body, denied);
  EXPECT_EQ(call("accounting_period_availability", with(range, cashier_)).body, denied);
  EXPECT_EQ(call("accounting_periods_list", {{"authToken", "nope"}}).body, "Session expirée ou invalide");

  // The cashier's existing session gains the right at once, with no new login.
  exec("UPDATE users SET permissions = '{\"canViewReports\":true}' WHERE role = 'cashier'");
  EXPECT_EQ(call("accounting_periods_list", {{"authToken", cashier_}}).body, "[]");
  const auto free = call("accounting_period_availability", with(range, cashier_));
  ASSERT_TRUE(free.ok) << free.body;
  // Nulls mean that nothing stands against opening or closing this range. The comparison is by
  // text, so the fields must be present even when null.
  EXPECT_EQ(free.body, R"({"today":"2025-03-05","openReason":null,"closeReason":null,"unclosedPostings":0})");
  json open = with(range, cashier_);
  open["name"] = "Un jour";
  EXPECT_EQ(call("accounting_period_open", open).body, "Ouverture de période réservée au responsable");
  open["authToken"] = manager_;
  const auto opened = call("accounting_period_open", open);
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string id = opened.json()["period"]["id"];
  EXPECT_EQ(opened.json()["period"]["openedByName"], "Admin");
  // Reading the period back gives the same bytes as opening it did, so the two replies share one
  // form.
  EXPECT_EQ(call("accounting_period_get", {{"id", id}, {"authToken", cashier_}}).body, opened.body);
  EXPECT_EQ(call("accounting_period_get", {{"id", "nope"}, {"authToken", cashier_}}).body,
            "Accounting period not found");
  // Naming the period itself does not exempt it: its own range now counts as taken for an opening.
  json availability = with(range, cashier_);
  availability["periodId"] = id;
  EXPECT_EQ(call("accounting_period_availability", availability).json()["openReason"], "overlap");

  // The day is not over either, but the cashier is told of the role first.
  EXPECT_EQ(call("accounting_period_finalize", {{"id", id}, {"note", ""}, {"authToken", cashier_}}).body,
            "Clôture comptable réservée au responsable");
  // Its one day could still be opened and take a sale: not before it is over.
  EXPECT_EQ(call("accounting_period_finalize", {{"id", id}, {"note", ""}, {"authToken", manager_}}).body,
            "Close the period's last day before finalizing it");
  // The clock passes the period's end, and the finalisation refused just above can now succeed
  // with the same id.
  clock_on("2025-03-06");
  manager_ = manager();
  cashier_ = cashier();
  // The note is sent with spaces around it and kept without them, as the check below expects.
  const auto closed = call("accounting_period_finalize", {{"id", id}, {"note", " Fin "}, {"authToken", manager_}});
  ASSERT_TRUE(closed.ok) << closed.body;
  EXPECT_EQ(closed.json()["period"]["state"], "final");
  EXPECT_EQ(closed.json()["period"]["note"], "Fin");
  EXPECT_EQ(closed.json()["period"]["closedByName"], "Admin");
  EXPECT_EQ(call("accounting_periods_list", {{"authToken", cashier_}}).json()[0], closed.json()["period"]);
  // A period without sales records zeros, not nulls.
  EXPECT_EQ(closed.json()["period"]["salesRevenue"], 0);
  EXPECT_EQ(closed.json()["period"]["saleCount"], 0);

  // Yesterday is in a final period now: nothing dated on it is written.
  const std::string shut = "La période comptable est clôturée";
  // The manager's session is used for all the writes below, so a lack of rights cannot be what
  // stops them.
  const auto day = call("shift_ensure_active", {{"registerId", "x"}, {"userId", "x"}, {"userName", "x"},
                                                {"openingFloat", 0}, {"businessDate", "2025-03-05"},
                                                {"authToken", manager_}});
  EXPECT_FALSE(day.ok) << day.body;
  const auto spent = call("expense_create", {{"draft", {{"category", "Encre"}, {"amount", 4}, {"paymentMethod", "card"},
                                                        {"note", ""}, {"businessDate", "2025-03-05"}}},
                                             {"authToken", manager_}});
  // The reason is searched for inside the message, which may carry more text around it; the manual
  // journal's refusal below is the bare sentence.
  EXPECT_NE(spent.body.find(shut), std::string::npos) << spent.body;
  // The entry balances at 5 against 5, so the balance check cannot be what refuses it.
  const json journal = {{"postingDate", "2025-03-05"},
                        {"reference", "OD-1"},
                        {"description", "Apport"},
                        {"lines", json::array({json::array({"102000", "Banque", 5, 0}),
                                               json::array({"890000", "Capital", 0, 5})})}};
  EXPECT_EQ(call("gl_manual_journal_post", {{"draft", journal}, {"authToken", manager_}}).body, shut);
  // The product and the supplier are real rows, so the delivery cannot fail for want of either.
  exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 5, 1, 2)");
  exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
  // The clock is on 6 March; it is the document's date, 5 March, that falls in the final period.
  const auto delivery = call("purchase_create", {{"supplierId", "s1"},
                                                 {"items", {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 1}}}},
                                                 {"total", 10},
                                                 {"amountPaid", 0},
                                                 {"documentDate", "2025-03-05"},
                                                 {"authToken", manager_}});
  EXPECT_NE(delivery.body.find(shut), std::string::npos) << delivery.body;
  // The stock stays at 5; a delivery let through, even in part, could have made it 15.
  EXPECT_EQ(db_->run([](db::Connection& c) {
              return c.one("SELECT stock FROM products WHERE id = 'p1'", {}, [](const db::Row& r) { return r.real(0); });
            }),
            5);
  // Whole tables are counted, which works because nothing earlier in the test wrote to them. A row
  // here would mean that a refused command had kept part of its work.
  db_->run([](db::Connection& c) {
    for (const char* t : {"shifts", "expenses", "gl_manual_journals", "cash_movements", "purchase_receipts"})
      EXPECT_EQ(c.one(std::string("SELECT COUNT(*) FROM ") + t, {}, [](const db::Row& r) { return r.i64(0); }), 0) << t;
  });
}

}  // namespace
}  // namespace kr::test
