// sales_exchange through the dispatcher on a bound PC: the arguments, the
// rights before the binding, the reply and its events, and a replay.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "db/frame/connection.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Seeds one cash sale of 100, then trades its article A for article B through sales_exchange and
// checks the refusals, the reply, the stored rows and the events. SetUp puts an open shift and an
// active work session on the register bound to the window "main", so the exchange has a session to
// work in. args() builds a valid request that the test then alters, while events() and count()
// read the database back. The test is one sequence: its later counts include what its earlier
// calls wrote.
class ExchangeCommand : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    // Shift and session go on this register, while the sale below is written with register 'r1'.
    // The return document is later expected to carry reg_.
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
    // The prices set the expected difference: B at 87.5 replaces A returned at 100, so 87.5 - 100
    // = -12.5.
    exec("INSERT INTO products (id, name, stock, cost, price, product_type) VALUES ('A', 'Article A', 10, 0, 100, "
         "'stock'), ('B', 'Article B', 10, 0, 87.5, 'stock')");
    exec("INSERT INTO sales (id, timestamp, items_json, subtotal, discount, total, payment_method, client_number, "
         "cashier_name, cashier_id, register_id, business_date, session_id, shift_id) VALUES ('s1', 't', "
         "'[{\"id\":\"A\",\"name\":\"Article A\",\"quantity\":1,\"price\":100}]', 100, 0, 100, 'cash', 1, 'Ana', "
         "'u1', 'r1', '2024-05-01', 'ws1', 'sh1')");
  }
  // attemptId has a space at each end, and the exchange id is expected without them. The extra
  // braces around the replacement make an array holding one object; with one pair fewer the value
  // would be the object itself.
  nlohmann::json args(const std::string& token) {
    return {{"attemptId", " ech-1 "},
            {"sourceSaleId", "s1"},
            {"returnedItemIds", {"A"}},
            {"replacements", {{{"productId", "B"}, {"quantity", 1}}}},
            {"reason", "Taille"},
            {"creditLimitOverride", false},
            {"confirmedNoStock", false},
            {"authToken", token}};
  }
  // The domain filter keeps other domains' events out of the exact comparison. One space is put
  // before the entity id, so an id that itself starts with a space shows two.
  std::vector<std::string> events() {
    return db_->run([](db::Connection& c) {
      return c.list("SELECT domain || '/' || action || ' ' || entity_id FROM domain_events "
                    "WHERE domain IN ('sales', 'stock') ORDER BY cursor",
                    {}, [](const db::Row& row) { return row.text(0); });
    });
  }
  std::int64_t count(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
  }
  std::string reg_;
};

TEST_F(ExchangeCommand, RightsBeforeTheBindingThenTheExchange) {
  const std::string token = manager();
  // A flag that is false must still be sent: leaving the key out is an argument error, not a
  // default.
  nlohmann::json no_flag = args(token);
  no_flag.erase("confirmedNoStock");
  EXPECT_EQ(call("sales_exchange", no_flag).body,
            "invalid args `confirmedNoStock` for command `sales_exchange`: command sales_exchange missing required "
            "key confirmedNoStock");
  EXPECT_EQ(call("sales_exchange", args("nope")).body, "Session expirée ou invalide");
  // The right is checked before the window's binding.
  EXPECT_EQ(call("sales_exchange", args(cashier()), "other").body, "kr:permission.exchanges");
  // With this right the cashier gets past the exchange check, so the next refusal comes from the
  // override flag alone.
  exec("UPDATE users SET permissions = '{\"canProcessRefund\":true}' WHERE role <> 'admin'");
  nlohmann::json over = args(cashier());
  over["creditLimitOverride"] = true;
  EXPECT_EQ(call("sales_exchange", over).body, "kr:credit.override-denied");
  // None of the refused calls above may have left an exchange behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_exchanges"), 0);

  const CallResult r = call("sales_exchange", args(token));
  ASSERT_TRUE(r.ok) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["sourceSale"]["refundedItems"], nlohmann::json({"A"}));
  EXPECT_EQ(j["exchange"]["id"], "ech-1");
  EXPECT_EQ(j["exchange"]["replacementSaleId"], "exchange-sale-ech-1");
  EXPECT_EQ(j["exchange"]["difference"], -12.5);
  EXPECT_EQ(j["exchange"]["returnDocument"]["registerId"], reg_);
  // Only the prefix and the counter at the end are compared; the part between them is left open.
  const std::string number = j["exchange"]["number"];
  EXPECT_EQ(number.substr(0, 4), "ECH-");
  EXPECT_EQ(number.substr(number.size() - 7), "-000001");
  // The events name the attempt id as sent, spaces included.
  EXPECT_EQ(events(), (std::vector<std::string>{"sales/exchanged  ech-1 ", "stock/changed  ech-1 "}));
  // The article taken back enters the stock journal when and by whom the
  // exchange was made, not as the original sale was.
  const CallResult moves = call("stock_movements_of_product", {{"productId", "A"}, {"authToken", token}});
  ASSERT_TRUE(moves.ok) << moves.body;
  // Counted because the loop skips other reasons: a journal with no customer_return row would
  // otherwise pass without checking anything.
  int returns = 0;
  for (const auto& m : moves.json()) {
    if (m["reason"] != "customer_return") continue;
    ++returns;
    EXPECT_EQ(m["created_at"], j["exchange"]["issuedAt"]);
    EXPECT_EQ(m["user_id"], "manager-1");
    EXPECT_EQ(m["user_name"], j["exchange"]["operatorName"]);
  }
  EXPECT_EQ(returns, 1);

  // A replay answers the recorded exchange, writes nothing and records the events again.
  nlohmann::json replay = args(token);
  replay["replacements"] = {{{"productId", "A"}, {"quantity", 2}}};
  const CallResult again = call("sales_exchange", replay);
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json(), j);
  EXPECT_EQ(events().size(), 4u);
  // The two sales are s1 and the replacement sale of the first call; a replay that wrote again
  // would make three.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);

  const CallResult list = call("customer_exchanges_list", {{"authToken", token}});
  ASSERT_TRUE(list.ok) << list.body;
  EXPECT_EQ(list.json(), nlohmann::json::array({j["exchange"]}));
}

}  // namespace
}  // namespace kr::test
