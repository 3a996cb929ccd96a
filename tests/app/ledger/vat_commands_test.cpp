// The VAT ledger through the dispatcher on a bound PC, on either database:
// who may preview, file and adjust, and what a filed quarter refuses
// afterwards: a sale, a delivery, a correction into or out of it or a return
// to a supplier dated inside it, and a refund or an undated delivery made on
// one of its days; nothing of a refused document is written.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Every test here runs once per dialect. The helpers below build command arguments and send
// nothing themselves; those that carry manager_ copy its value when called, so arguments built
// before the token is renewed keep the former one.
class VatCommands : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  // Without a server the PostgreSQL run has to stop before set_up touches a database. The clock is
  // set before the tokens are taken, the same order file_first_quarter_and_open keeps when it
  // moves the day.
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    clock_on("2024-02-15");
    manager_ = manager();
    cashier_ = cashier();
    exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 50, 1, 2)");
    exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
  }
  json open_day(const std::string& day) {
    return {{"registerId", "x"}, {"userId", "x"},        {"userName", "x"},
            {"openingFloat", 0}, {"businessDate", day}, {"authToken", manager_}};
  }
  // The token is a parameter here, unlike in the other helpers, because the same range is asked
  // for as cashier and as manager.
  json range(const std::string& start, const std::string& end, const std::string& token) {
    return {{"startDate", start}, {"endDate", end}, {"authToken", token}};
  }
  // There is no businessDate and the timestamp is empty, so the day comes from the clock: with the
  // clock on 2024-02-15 the refusal names that day.
  json sale(const std::string& id) {
    return {{"sale",
             {{"id", id},
              {"timestamp", ""},
              {"items", json::array({{{"id", "p1"}, {"name", "Pain"}, {"quantity", 1}, {"price", 2}}})},
              {"subtotal", 2},
              {"discount", 0},
              {"total", 2},
              {"paymentMethod", "cash"},
              {"clientNumber", 1},
              {"cashierName", "Admin"},
              {"cashierId", "manager-1"}}},
            {"authToken", manager_}};
  }
  // Ten units at 1 with nothing paid, so the whole 10 stays owed to the supplier. That is why
  // state() watches the balance of s1 as well as the stock of p1.
  json purchase(const std::string& day) {
    return {{"supplierId", "s1"},
            {"items", {{{"productId", "p1"}, {"quantity", 10}, {"unitCost", 1}}}},
            {"total", 10},
            {"amountPaid", 0},
            {"documentDate", day},
            {"authToken", manager_}};
  }
  // Sends back one of the ten units of purchase(). The source is passed as the JSON id that
  // purchase_create answered.
  json supplier_return(const json& purchase_id, const std::string& day) {
    return {{"supplierId", "s1"},
            {"items", {{{"productId", "p1"}, {"quantity", 1}, {"unitCost", 1}}}},
            {"sourcePurchaseId", purchase_id},
            {"documentDate", day},
            {"authToken", manager_}};
  }
  // A sale of the first quarter, the quarter filed, then the till open on `day`.
  void file_first_quarter_and_open(const std::string& day) {
    // Written straight into the table, since the clock stands a month later. It has to be there
    // before the filing to count as a sale of that quarter.
    exec("INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, "
         "cashier_name) VALUES ('s-old', '2024-01-15T10:00:00.000Z', '2024-01-15', "
         "'[{\"id\":\"p1\",\"name\":\"Pain\",\"quantity\":1,\"price\":2}]', 2, 2, 'cash', 'Ana')");
    // The whole quarter is filed while the clock still reads 2024-02-15, which lets a test go on
    // working on a day inside a filed period.
    ok("vat_period_file", range("2024-01-01", "2024-03-31", manager_));
    // The clock moves first and a new manager token is taken on the new day. cashier_ is not
    // renewed, so tests that call this helper go on with manager_.
    clock_on(day);
    manager_ = manager();
    ok("shift_ensure_active", open_day(day));
    ok("session_start", {{"registerId", "x"}, {"businessDate", day}, {"authToken", manager_}});
  }
  // What a refused write must leave as it was.
  std::string state() {
    // Seven values joined by slashes, so one comparison covers them. A refused delivery that had
    // still raised the stock would differ in the fifth value, one that had charged the supplier in
    // the sixth.
    return db_->run([](db::Connection& c) {
      return c.one("SELECT (SELECT COUNT(*) FROM sales) || '/' || (SELECT COUNT(*) FROM purchase_receipts) || '/' || "
                   "(SELECT COUNT(*) FROM purchase_returns) || '/' || (SELECT COUNT(*) FROM customer_returns) || '/' || "
                   "(SELECT stock FROM products WHERE id = 'p1') || '/' || (SELECT balance FROM contacts WHERE id = "
                   "'s1') || '/' || (SELECT COUNT(*) FROM cash_movements)",
                   {}, [](const db::Row& r) { return r.text(0); });
    });
  }
  std::string manager_, cashier_;
};

TEST_P(VatCommands, ReadersPreviewOnlyManagersFileAndAdjust) {
  EXPECT_EQ(err("vat_period_preview", range("2024-01-01", "2024-03-31", cashier_)), "Accès au registre TVA refusé");
  // The cashier's token stays the same and the next preview passes, so the permission is read from
  // the users row at the call and not from the token.
  exec("UPDATE users SET permissions = '{\"canViewReports\":true}' WHERE role = 'cashier'");
  EXPECT_EQ(ok("vat_period_preview", range("2024-01-01", "2024-03-31", cashier_))["status"], "draft");
  EXPECT_EQ(call("vat_periods_list", {{"authToken", cashier_}}).body, "[]");
  EXPECT_EQ(err("vat_period_file", range("2024-01-01", "2024-03-31", cashier_)),
            "Seul un responsable peut déposer une période TVA");
  // The tax is 19 % of 10, so 1.9. The posting date lies after 31 March, which keeps this line out
  // of the quarter filed below.
  const json draft = {{"postingDate", "2024-04-02"}, {"direction", "output"}, {"vatRate", 19},
                      {"taxableAmount", 10},         {"taxAmount", 1.9},      {"description", "Oubli"}};
  EXPECT_EQ(err("vat_adjustment_create", {{"draft", draft}, {"authToken", cashier_}}),
            "Seul un responsable peut passer un ajustement TVA");
  // Well formed but no calendar day: February 2024 ends on the 29th.
  EXPECT_EQ(err("vat_period_preview", range("2024-02-30", "2024-03-31", manager_)), "Date de début TVA invalide");
  // The draft as a bare list of values instead of named fields: five are given where the struct
  // has six, and the message counts both.
  EXPECT_EQ(err("vat_adjustment_create", {{"draft", json::array({"2024-04-02", "output", 19, 10, 1.9})},
                                         {"authToken", manager_}}),
            "invalid args `draft` for command `vat_adjustment_create`: invalid length 5, expected struct "
            "VatAdjustmentDraft with 6 elements");
  const json line = ok("vat_adjustment_create", {{"draft", draft}, {"authToken", manager_}});
  EXPECT_EQ(line["sourceKind"], "adjustment");
  EXPECT_EQ(line["lineNo"], 0);

  const json filed = ok("vat_period_file", range("2024-01-01", "2024-03-31", manager_));
  EXPECT_EQ(filed["id"], "vat-2024-01-01-2024-03-31");
  EXPECT_EQ(filed["filedBy"], "manager-1");
  // No sale or delivery exists yet and the adjustment is dated 2 April, so the quarter is filed
  // empty.
  EXPECT_TRUE(filed["lines"].empty());
  const auto list = call("vat_periods_list", {{"authToken", cashier_}});
  ASSERT_TRUE(list.ok) << list.body;
  // The list gives back the same object the filing answered, field for field, also to a cashier
  // who may only read.
  EXPECT_EQ(list.json()[0], filed);
}

TEST_P(VatCommands, AFiledQuarterTakesNoDocumentDatedInIt) {
  // The clock's day, expected for documents that carry no date of their own: the sale, the undated
  // delivery and the refund.
  const std::string refused = "La période TVA du 2024-02-15 est déjà déposée";
  // Both deliveries are booked while the quarter is still open: one dated after it, to be moved
  // in, and one inside it, to be moved out.
  const json after = ok("purchase_create", purchase("2024-04-01"));
  const std::string inside = ok("purchase_create", purchase("2024-01-20"))["id"];
  file_first_quarter_and_open("2024-02-15");
  // Taken after the helper has added its own sale and opened the till, so that what differs later
  // can only come from the refused calls.
  const std::string before = state();

  EXPECT_EQ(err("sales_create", sale("q-1")), refused);
  EXPECT_EQ(err("purchase_create", purchase("2024-02-20")), "La période TVA du 2024-02-20 est déjà déposée");
  json correction = purchase("2024-03-15");
  correction["id"] = after["id"];
  EXPECT_EQ(err("purchase_update", correction), "La période TVA du 2024-03-15 est déjà déposée");
  // The delivery sent back is dated 1 April, outside the quarter. The return's own date is enough
  // to refuse it.
  EXPECT_EQ(err("purchase_return_create", supplier_return(after["id"], "2024-03-20")),
            "La période TVA du 2024-03-20 est déjà déposée");
  // A delivery of the quarter may not leave it either, and one without a
  // document date is dated today.
  json moved_out = purchase("2024-04-15");
  moved_out["id"] = inside;
  // The new date, 15 April, is free, so the message names the date the delivery has now.
  EXPECT_EQ(err("purchase_update", moved_out), "La période TVA du 2024-01-20 est déjà déposée");
  json undated = purchase("");
  undated.erase("documentDate");
  EXPECT_EQ(err("purchase_create", undated), refused);
  // A refund made on a day of the quarter, even of an older sale.
  EXPECT_EQ(err("sales_refund", {{"saleId", "s-old"}, {"reason", "Produit abîmé"}, {"authToken", manager_}}),
            refused);
  EXPECT_EQ(state(), before);
}

TEST_P(VatCommands, TheDayAfterAFiledQuarterTakesThemAll) {
  const json after = ok("purchase_create", purchase("2024-04-01"));
  // 1 April is the first day after the filed range, so this checks that the end date closes
  // nothing beyond itself.
  file_first_quarter_and_open("2024-04-01");
  ok("sales_create", sale("q-2"));
  ok("purchase_return_create", supplier_return(after["id"], "2024-04-01"));
  // The quarter's own sale takes its refund marks, its figures stay filed.
  ok("sales_refund", {{"saleId", "s-old"}, {"reason", "Produit abîmé"}, {"authToken", manager_}});
  const auto filed = ok("vat_period_preview", range("2024-01-01", "2024-03-31", manager_));
  EXPECT_EQ(filed["status"], "filed");
  EXPECT_EQ(filed["outputTax"], 0);
}

KR_BOTH_DIALECTS(VatCommands);

}  // namespace
}  // namespace kr::test
