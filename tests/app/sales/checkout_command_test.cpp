// The register checkout through the dispatcher on a bound PC: a 5-line cash
// sale, its replay, a reused attempt id and the refusals before any write.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Every test starts from one bound register with an open shift and an active session, and five
// articles with 3 in stock. Queries such as SELECT expected_cash FROM work_sessions name no id, so
// they rely on ws1 being the only session.
class CheckoutCommand : public TillsFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first: the login, the register lookup and the inserts below all use
    // what it prepares.
    TillsFixture::SetUp();
    token_ = login("6829");  // the built-in manager, "manager-1"
    reg_ = app::tills::require_bound_register(app_, "main");
    db_->run([&](db::Connection& c) {
      for (int i = 1; i <= 5; ++i)
        c.execute("INSERT INTO products (id, name, stock, cost) VALUES (?1, ?2, 3, 9)",
                  {"p" + std::to_string(i), "Article " + std::to_string(i)});
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {reg_});
      // Opening and expected cash start at 0, so expected_cash afterwards reads directly as what
      // the sales put in the drawer.
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                "status, opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2024-05-01', 't', "
                "'active', 0, 0)",
                {reg_});
    });
  }
  // A cash sale of five lines at 10, which is where the default total of 50 comes from. `total`
  // fills both subtotal and total but leaves the lines alone, so a test that passes another figure
  // must replace the items to match. The cashier name "x" is deliberately not the user's real
  // name, and `id` is the attempt id by which a second send is recognised.
  nlohmann::json payload(const std::string& id, double total = 50) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= 5; ++i)
      items.push_back({{"id", "p" + std::to_string(i)}, {"name", "A"}, {"quantity", 1}, {"price", 10}});
    nlohmann::json sale = {{"id", id}, {"items", items}, {"subtotal", total}, {"discount", 0},
                           {"total", total}, {"paymentMethod", "cash"}, {"clientNumber", 1},
                           {"cashierName", "x"}, {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"},
                           {"sessionId", "ws1"}};
    nlohmann::json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                              {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token_}}}};
  }
  // Reads the first column of a single-row query; counts go through it too, as small whole numbers
  // are exact in a double.
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  std::string token_, reg_;
};

TEST_F(CheckoutCommand, CashSaleReplayAndReuse) {
  auto r = call("sales_finalize_register_checkout", payload("att-1"));
  ASSERT_TRUE(r.ok) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["id"], "att-1");
  EXPECT_EQ(j["shiftId"], "sh1");
  // The payload said "x": the name in the reply is the signed-in user's, not the caller's.
  EXPECT_EQ(j["cashierName"], "Admin");
  // No cost is sent with the lines; 9 is the cost on the product row.
  EXPECT_EQ(j["items"][0]["cost"], 9);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 50);
  EXPECT_DOUBLE_EQ(real("SELECT sales_total FROM work_sessions"), 50);
  // The movement's id is built from the attempt id, and the WHERE clause checks the type and the
  // coded note along with the amount.
  EXPECT_DOUBLE_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-for-att-1' AND type = 'sale' "
                        "AND note = 'kr:note.sale {\"client\":1}'"),
                   50);
  EXPECT_DOUBLE_EQ(real("SELECT stock FROM products WHERE id = 'p3'"), 2);
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM register_sessions"), 1);

  auto again = call("sales_finalize_register_checkout", payload("att-1"));
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json(), j);
  // A replay booked a second time would make this 100.
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 50);
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM domain_events WHERE domain = 'sales' AND action = 'created'"), 2);

  // The changed sale adds up (2 x 10 + 4 x 10 = 60), so the reused id is the only thing left to
  // refuse.
  nlohmann::json changed = payload("att-1");
  changed["payload"]["sale"]["items"][0]["quantity"] = 2;
  changed["payload"]["sale"]["total"] = 60;
  changed["payload"]["sale"]["subtotal"] = 60;
  EXPECT_EQ(call("sales_finalize_register_checkout", changed).body, "kr:checkout.attempt-reused");
}

// 10 % off 8.99 comes to 8.091: the till asks for 8.09, and that is what
// the drawer is to hold, ten such sales making 80.90, not 80.91.
TEST_F(CheckoutCommand, TheDrawerTakesTheSalesTotalInCents) {
  for (int n = 0; n < 10; ++n) {
    // Each sale needs its own id, or the later ones would count as replays of the first. Ten of p1
    // are sold against a stock of 3, so the test also relies on the checkout not refusing for lack
    // of stock.
    nlohmann::json p = payload("att-c" + std::to_string(n), 8.091);
    auto& sale = p["payload"]["sale"];
    sale["items"] = nlohmann::json::array({{{"id", "p1"}, {"name", "A"}, {"quantity", 1}, {"price", 8.99}}});
    sale["subtotal"] = 8.99;
    // No discountType is sent, and the 10 is taken as a percentage: 8.99 x 0.9 = 8.091.
    sale["discount"] = 10;
    auto r = call("sales_finalize_register_checkout", p);
    ASSERT_TRUE(r.ok) << r.body;
  }
  // The tolerance only absorbs the rounding of summed doubles; it is far smaller than the cent
  // between 80.90 and 80.91.
  EXPECT_NEAR(real("SELECT SUM(amount) FROM cash_movements WHERE type = 'sale'"), 80.90, 1e-9);
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions"), 80.90, 1e-9);
  EXPECT_NEAR(real("SELECT sales_total FROM work_sessions"), 80.90, 1e-9);
  // Put on a customer's account, a sale takes out of the drawer what it put in.
  db_->run([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name, balance) VALUES ('c-acc', 'client', 'Lina', 0)");
  });
  // With nothing received, the whole sale moves to the account, so the drawer falls by the rounded
  // 8.09: 80.90 - 8.09 = 72.81.
  auto moved = call("sales_put_on_account",
                    {{"saleId", "att-c0"}, {"customerId", "c-acc"}, {"received", 0}, {"creditLimitOverride", false},
                     {"authToken", token_}});
  ASSERT_TRUE(moved.ok) << moved.body;
  EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions"), 72.81, 1e-9);
  // The amount is stored positive although this cash leaves the drawer.
  EXPECT_NEAR(real("SELECT amount FROM cash_movements WHERE id = 'cash-on-account-att-c0'"), 8.09, 1e-9);
}

TEST_F(CheckoutCommand, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  };
  // Each case spoils one thing in an otherwise good payload, and the reply must match word for
  // word, so a refusal for a different reason fails too. The businessDate set here sits beside the
  // sale and is separate from the sale's own date.
  const Case cases[] = {
      {"no token", [](nlohmann::json& p) { p["payload"].erase("authToken"); },
       "invalid args `payload` for command `sales_finalize_register_checkout`: missing field `authToken`"},
      {"blank date", [](nlohmann::json& p) { p["payload"]["businessDate"] = " "; }, "kr:checkout.no-business-date"},
      {"another day", [](nlohmann::json& p) { p["payload"]["businessDate"] = "2024-05-02"; },
       "La date de la caisse ne correspond pas à la journée en cours (2024-05-01)"},
      {"blank id", [](nlohmann::json& p) { p["payload"]["sale"]["id"] = " "; }, "kr:checkout.missing-attempt-id"},
      {"total", [](nlohmann::json& p) { p["payload"]["sale"]["total"] = 49; }, R"(kr:checkout.total-changed {"total":50.0})"},
      {"other cashier", [](nlohmann::json& p) { p["payload"]["sale"]["cashierId"] = "cashier-1"; }, "kr:session.not-yours"},
      // The till state saved with the sale is held to a saved state's bounds.
      {"held discount", [](nlohmann::json& p) { p["payload"]["session"]["discount"] = 1e300; },
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {"held line", [](nlohmann::json& p) {
         // This line is in client 2's cart while client 1 is paying: the held carts are checked as
         // well as the sale itself.
         p["payload"]["session"]["clientCarts"]["2"] = {{{"id", "p1"}, {"name", "x"}, {"quantity", 1e300}, {"price", 1}}};
       }, "Quantité invalide : au plus 1 000 000 en valeur absolue"},
  };
  for (const Case& c : cases) {
    nlohmann::json p = payload("att-x");
    c.change(p);
    auto r = call("sales_finalize_register_checkout", p);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.body, c.error) << c.what;
  }
  // Counted once after all the cases, so a single write by any of them shows up here.
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM register_sessions"), 0);
  EXPECT_DOUBLE_EQ(real("SELECT expected_cash FROM work_sessions"), 0);
}

// The core prices the lines with the caller's own rights: a cashier without
// the free-price, discount and gift rights sells an article at its price
// only, and a card payment of another spelling is refused.
TEST_F(CheckoutCommand, PricesAndMethodsCheckedWithTheCallersRights) {
  db_->run([&](db::Connection& c) {
    // The payload's first line asks 10 for p1, which is now below the article's price.
    c.execute("UPDATE products SET price = 20 WHERE id = 'p1'");
    c.execute("UPDATE users SET permissions = '{\"canUsePrixLibre\":false,\"canApplyDiscount\":false,"
              "\"canApplyGift\":false}' WHERE id = 'cashier-1'");
    // The drawer is the cashier's.
    c.execute("UPDATE work_sessions SET user_id = 'cashier-1' WHERE id = 'ws1'");
  });
  // The token and the cashierId change together, since a sale naming a cashier other than the
  // signed-in one is refused before its prices matter.
  auto as_cashier = [&](const std::string& id) {
    nlohmann::json p = payload(id);
    p["payload"]["authToken"] = cashier();
    p["payload"]["sale"]["cashierId"] = "cashier-1";
    return p;
  };
  // The refusal quotes the name sent with the line, "A", not the stored "Article 1".
  EXPECT_EQ(call("sales_finalize_register_checkout", as_cashier("c-1")).body,
            "Prix refusé pour « A » : inférieur au tarif de l'article, un droit de prix libre ou de remise est requis");
  // The line is at its full price and the total is right (20 + 4 x 10 = 60, less 10 % = 54), which
  // leaves the missing discount right as the only reason to refuse.
  nlohmann::json discounted = as_cashier("c-2");
  discounted["payload"]["sale"]["items"][0]["price"] = 20;
  discounted["payload"]["sale"]["discount"] = 10;
  discounted["payload"]["sale"]["total"] = 54;
  EXPECT_EQ(call("sales_finalize_register_checkout", discounted).body,
            "Remise refusée : le droit d'appliquer une remise est requis");
  nlohmann::json bitcoin = as_cashier("c-3");
  bitcoin["payload"]["sale"]["items"][0]["price"] = 20;
  bitcoin["payload"]["sale"]["total"] = 60;
  // Only the capitals differ from the accepted "cash": the method is matched by exact spelling.
  bitcoin["payload"]["sale"]["paymentMethod"] = "CASH";
  EXPECT_EQ(call("sales_finalize_register_checkout", bitcoin).body,
            "Mode de paiement inconnu : espèces, carte, virement ou crédit");
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM sales"), 0);

  // The counterpart of the three refusals: same cashier, same missing rights, but p1 at its price
  // of 20 and no discount. The subtotal is still the payload's 50, and the sale passes on its
  // total of 60.
  nlohmann::json shelf = as_cashier("c-4");
  shelf["payload"]["sale"]["items"][0]["price"] = 20;
  shelf["payload"]["sale"]["total"] = 60;
  const auto r = call("sales_finalize_register_checkout", shelf);
  ASSERT_TRUE(r.ok) << r.body;
  // The manager holds every right: the same line at 10 passes.
  db_->run([](db::Connection& c) { c.execute("UPDATE work_sessions SET user_id = 'manager-1' WHERE id = 'ws1'"); });
  const auto m = call("sales_finalize_register_checkout", payload("m-1"));
  EXPECT_TRUE(m.ok) << m.body;
}

// Another program (a backup tool, a second copy started by hand) holding the
// file's write lock for a moment: the checkout waits for it instead of
// failing half-way with "database is locked".
TEST_F(CheckoutCommand, WaitsForAnOutsideWriterInsteadOfFailing) {
  // A connection of its own to the fixture's database file, so that its lock stands in the way of
  // the checkout's connection as another program's would.
  sqlite3* outside = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "pos.sqlite").c_str(), &outside), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would hold no lock until its first write
  // and the checkout would have nothing to wait for.
  ASSERT_EQ(sqlite3_exec(outside, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The commit has to come from a second thread because the call below blocks this one until the
  // lock is released.
  std::thread release([outside] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(outside, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto r = call("sales_finalize_register_checkout", payload("att-wait"));
  // Joined before the handle is closed, as the thread still uses it, and before the ASSERT, whose
  // early return would destroy a joinable thread and end the whole test program.
  release.join();
  sqlite3_close(outside);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_DOUBLE_EQ(real("SELECT COUNT(*) FROM sales"), 1);
}

// Another window's payload of 30 MB of brackets is refused as it is read,
// before it waits for the commands' lock, so a checkout meanwhile is
// answered at once.
TEST_F(CheckoutCommand, AnswersWhileAnotherWindowSendsAHugePayload) {
  std::promise<app::InvokeReply> huge_reply;
  std::thread other([&] {
    // The window is named "other", so the two calls come from different windows; 30u << 20 is
    // 31,457,280 opening brackets.
    dispatcher_->invoke(app::InvokeRequest{"settings_save", std::string(30u << 20, '['), "other"},
                        [&](app::InvokeReply r) { huge_reply.set_value(std::move(r)); });
  });
  // A head start for the other thread, so that the checkout arrives while the huge payload is
  // being dealt with.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  auto r = call("sales_finalize_register_checkout", payload("att-during"));
  // Measured before the join, so the time the other call still needs is not counted.
  const auto waited = std::chrono::steady_clock::now() - start;
  other.join();
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_LT(waited, std::chrono::seconds(1));
  // Column 128 shows that reading stopped at the 128th bracket instead of going through all 30 MB.
  EXPECT_EQ(huge_reply.get_future().get().body, "JSON error: recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace kr::test
