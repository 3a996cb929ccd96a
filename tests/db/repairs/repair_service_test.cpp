// The article a repair is sold under: found by its plan, made once when the
// shop has none, and made once when two tills hand off the first repair at
// the same instant.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "db/frame/pg_connection.h"
#include "db/repairs/repair_service.h"
#include "db/settings/app_settings.h"
#include "tests/db/stock/stock_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

class RepairService : public StockTest {
 protected:
  void plans(const std::string& json) { db::settings_put(db(), "service-plans-v1", json, "t"); }
  nlohmann::json stored_plans() { return nlohmann::json::parse(db::app_setting_read(db(), "service-plans-v1").value()); }
  repairs::RepairService ensure() { return repairs::repair_service_ensure(db(), {"cashier-1", "Caissier"}); }
};

TEST_P(RepairService, TheShopsFirstRepairMakesItOnce) {
  plans(R"({"flexy":{"kind":"topup","brackets":[{"from":100,"fee":10}]}})");
  add_product("flexy", 0, 0, 0, "service", "Flexy");
  const auto made = ensure();
  EXPECT_TRUE(made.created);
  EXPECT_EQ(made.product.name, "Réparation");
  EXPECT_EQ(made.product.product_type, "service");
  EXPECT_TRUE(made.product.barcodes.empty());
  EXPECT_EQ(made.product.vat_rate, 0);
  EXPECT_EQ(made.product.price, 0);
  EXPECT_TRUE(made.product.is_active);
  // The plan beside the shop's other plans.
  const auto p = stored_plans();
  EXPECT_EQ(p[made.product.id], (nlohmann::json{{"kind", "repair"}}));
  EXPECT_EQ(p["flexy"]["kind"], "topup");
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE entity_id = '" + made.product.id + "' AND actor_id = "
                  "'cashier-1'"),
            2);

  const auto again = ensure();
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.product.id, made.product.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE product_type = 'service'"), 2);
}

// What the till would have picked: an active service with the repair plan,
// the one named « Réparation » first; a plan left on an article that is no
// longer an active service is none.
TEST_P(RepairService, TheShopsOwnRepairServiceIsTaken) {
  add_product("s-old", 0, 0, 0, "service", "Réparation");
  add_product("s-atelier", 0, 0, 0, "service", "Atelier");
  add_product("s-named", 0, 0, 0, "service", " Réparation ");
  add_product("stocked", 0, 0, 0, "stock", "Réparation");
  db().run([](db::Connection& c) { c.execute(c.render("UPDATE products SET is_active = {p1} WHERE id = 's-old'"), {false}); });
  plans(R"({"s-old":{"kind":"repair"},"s-atelier":{"kind":"repair"},"stocked":{"kind":"repair"},"gone":{"kind":"repair"}})");
  EXPECT_EQ(ensure().product.id, "s-atelier");
  plans(R"({"s-old":{"kind":"repair"},"s-atelier":{"kind":"repair"},"s-named":{"kind":"repair"}})");
  const auto found = ensure();
  EXPECT_FALSE(found.created);
  EXPECT_EQ(found.product.id, "s-named");
  plans(R"({"s-old":{"kind":"repair"},"stocked":{"kind":"repair"},"s-named":{"kind":"topup"},"gone":{"kind":"repair"}})");
  EXPECT_TRUE(ensure().created);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 5);
}

// Two tills handing off the shop's first repair at once: the second waits
// for the first and takes its article.
TEST_P(RepairService, TwoTillsAtOnceMakeOne) {
  if (sqlite()) GTEST_SKIP() << "two writers at once are PostgreSQL's";
  auto holder = db::PgConnection::connect(pg_url());
  holder->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('kr:product-codes'))");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  repairs::RepairService first, second;
  const auto tries = two_tries_behind_a_lock(
      pg_url(), [&] { first = ensure(); },
      [&] { second = repairs::repair_service_ensure(*other, {"cashier-2", "Caissière"}); },
      [&] { holder->batch("COMMIT"); });
  EXPECT_EQ(tries.waiting, "");
  EXPECT_EQ(tries.first, "<no error>");
  EXPECT_EQ(tries.second, "<no error>");
  EXPECT_EQ(first.product.id, second.product.id);
  EXPECT_NE(first.created, second.created);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE product_type = 'service'"), 1);
  EXPECT_EQ(stored_plans().size(), 1u);
}

// The catalogue's save of another article's plan on another till, written
// while the first repair's article is being made: the repair's plan goes
// beside it, and the other article's plan stays.
TEST_P(RepairService, APlanAnotherTillSavesMeanwhileIsKept) {
  if (sqlite()) GTEST_SKIP() << "two writers at once are PostgreSQL's";
  add_product("flexy", 0, 0, 0, "service", "Flexy");
  for (const bool stored_before : {true, false}) {
    SCOPED_TRACE(stored_before ? "plans stored" : "the shop's first plan");
    db().run([](db::Connection& c) { c.execute("DELETE FROM app_settings WHERE key = 'service-plans-v1'"); });
    db().run([](db::Connection& c) { c.execute("DELETE FROM products WHERE name = 'Réparation'"); });
    if (stored_before) plans("{}");
    auto other_till = db::PgConnection::connect(pg_url());
    other_till->batch("BEGIN");
    db::settings_put(*other_till, "service-plans-v1", R"({"flexy":{"kind":"topup","brackets":[{"from":100,"fee":10}]}})",
                     "t");
    repairs::RepairService made;
    std::string error = "<no error>";
    std::thread till([&] {
      try {
        made = ensure();
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "");
    other_till->batch("COMMIT");
    till.join();
    EXPECT_EQ(error, "<no error>");
    const auto p = stored_plans();
    EXPECT_EQ(p.value(made.product.id, nlohmann::json()), (nlohmann::json{{"kind", "repair"}}));
    EXPECT_EQ(p.value("flexy", nlohmann::json::object()).value("kind", ""), "topup");
  }
}

KR_BOTH_DIALECTS(RepairService);

}  // namespace
}  // namespace kr::test
