// sales_refund, sales_refund_items and customer_returns_list through the
// dispatcher on a bound PC: rights before the binding and the writer, the
// reply built from what was written, the events in order, and the list.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "db/frame/connection.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Refunds a cash sale of 260 through sales_refund_items and follows the result into the reply, the
// events and the list of return documents. SetUp places the shift and work session on the register
// bound to "main" and writes a sale with two lines of the same article. args() asks for that
// article back, with a reason the caller can replace. The order of the test matters: the lists are
// read while still empty, then the refund is made, and only then are the second refund and the
// filled list checked.
class RefundCommand : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    reg_ = app::tills::require_bound_register(app_, "main");
    db_->run([&](db::Connection& c) {
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'u1', 'Ana', 't', 'open')",
                {reg_});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                "status, opening_cash, expected_cash, sales_total) VALUES ('ws1', 'u1', 'Ana', ?1, '2024-05-01', "
                "'t', 'active', 0, 500, 500)",
                {reg_});
    });
    exec("INSERT INTO products (id, name, stock, cost, price, product_type) VALUES ('A', 'Article A', 10, 0, 0, "
         "'stock')");
    // Both lines hold article A: 1 x 100 + 2 x 80 = 260. One item id therefore covers the whole
    // sale. The prices come from these lines, as the product itself is priced at 0.
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, discount, total, payment_method, client_number, "
         "cashier_name, cashier_id, register_id, business_date, session_id, shift_id) VALUES ('s1', 't', "
         "'[{\"id\":\"A\",\"name\":\"Article A\",\"quantity\":1,\"price\":100},"
         "{\"id\":\"A\",\"name\":\"Article A\",\"quantity\":2,\"price\":80}]', 260, 0, 260, 'cash', 1, 'Ana', 'u1', "
         "'r1', '2024-05-01', 'ws1', 'sh1')");
  }
  // The default reason has a space at each end, and the document must hold it without them.
  nlohmann::json args(const std::string& token, const std::string& reason = " Produit défectueux ") {
    return {{"saleId", "s1"}, {"itemIds", {"A"}}, {"reason", reason}, {"authToken", token}};
  }
  std::string reg_;
};

TEST_F(RefundCommand, RightsThenTheRefundAndItsEvents) {
  const std::string token = manager();
  EXPECT_EQ(call("sales_refund_items", args("nope")).body, "Session expirée ou invalide");
  // The cashier is refused before the right is ever granted here, so this relies on the rights the
  // fixture's cashier starts with.
  EXPECT_EQ(call("sales_refund_items", args(cashier())).body, "kr:permission.refunds");
  // This session may refund, so the two-letter reason is what stops the call.
  EXPECT_EQ(call("sales_refund_items", args(token, "ab")).body, "kr:refund.reason-too-short");
  // Still empty after the refusals above, which shows that none of them wrote a document.
  EXPECT_EQ(call("customer_returns_list", {{"authToken", token}}).body, "[]");
  EXPECT_EQ(call("customer_exchanges_list", {{"authToken", token}}).body, "[]");

  const CallResult r = call("sales_refund_items", args(token));
  ASSERT_TRUE(r.ok) << r.body;
  const auto j = r.json();
  // Naming A once takes back both of its lines, which gives two document lines, a total of 260 and
  // nothing left to refund.
  EXPECT_EQ(j["sale"]["fullyRefunded"], true);
  EXPECT_EQ(j["document"]["reason"], "Produit défectueux");
  // The document takes the register bound to the window; the sale row was written with 'r1'.
  EXPECT_EQ(j["document"]["registerId"], reg_);
  EXPECT_EQ(j["document"]["total"], 260.0);
  EXPECT_EQ(j["document"]["lines"].size(), 2u);
  const std::string number = j["document"]["number"];
  EXPECT_EQ(number.substr(0, 4), "RET-");
  EXPECT_EQ(number.substr(number.size() - 7), "-000001");

  // Refund events are filed under the sale id, so filtering on s1 finds them. Sorting by cursor
  // makes the sequence part of the check: the sale's event, then the stock's.
  const auto events = db_->run([](db::Connection& c) {
    return c.list("SELECT domain || '/' || action FROM domain_events WHERE entity_id = 's1' ORDER BY cursor", {},
                  [](const db::Row& row) { return row.text(0); });
  });
  EXPECT_EQ(events, (std::vector<std::string>{"sales/refunded", "stock/changed"}));
  // The whole-sale command must see what the item command did: the items are already all refunded.
  EXPECT_EQ(call("sales_refund", {{"saleId", "s1"}, {"reason", "encore"}, {"authToken", token}}).body,
            "kr:refund.already-refunded");

  const CallResult list = call("customer_returns_list", {{"authToken", token}});
  ASSERT_TRUE(list.ok) << list.body;
  EXPECT_EQ(list.json().size(), 1u);
  // The list must give the same document as the refund's reply, field for field.
  EXPECT_EQ(list.json()[0], j["document"]);
  // Without the sales history right the cashier loses both lists, and each list answers with its
  // own code.
  exec("UPDATE users SET permissions = '{\"canViewSalesHistory\":false}' WHERE role <> 'admin'");
  EXPECT_EQ(call("customer_returns_list", {{"authToken", cashier()}}).body, "kr:permission.return-documents");
  EXPECT_EQ(call("customer_exchanges_list", {{"authToken", cashier()}}).body, "kr:permission.exchange-documents");
}

}  // namespace
}  // namespace kr::test
