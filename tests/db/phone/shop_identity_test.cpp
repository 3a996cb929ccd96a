// The shop's id that paired phones hold the PC to: made once for the shop,
// whichever till is asked first, and never changed afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/phone/shop_identity.h"
#include "db/settings/app_settings.h"
#include "tests/support/pg.h"

namespace kr::phone {
namespace {

// A phone's first probe reaches every till of the shop at once, and each
// answers with the shop's id: two tills that find none must not both make
// one, or the phones paired through the first would hold an id the shop no
// longer gives.
TEST(ShopIdentity, TwoTillsAskedFirstTogetherGiveTheOneStoredId) {
  KR_REQUIRE_PG();
  test::PgDatabase pg(test::PgDatabase::schema_template());
  const db::ResolvedDbConfig config{{}, db::PostgresTarget{pg.url()}};
  db::DbState till_a(config, db::PgConnection::connect(pg.url()));
  db::DbState till_b(config, db::PgConnection::connect(pg.url()));
  ASSERT_EQ(db::app_setting_read(till_a, "phone.shop-id"), std::nullopt);
  // Both tills read the absent id, then meet at the write.
  auto holder = db::PgConnection::connect(pg.url());
  holder->batch("BEGIN; LOCK TABLE app_settings IN SHARE MODE;");
  std::string id_a, id_b;
  const auto tries = test::two_tries_behind_a_lock(
      pg.url(), [&] { id_a = phone_shop_id(till_a); }, [&] { id_b = phone_shop_id(till_b); },
      [&] { holder->batch("COMMIT"); });
  EXPECT_EQ(tries.waiting, "");
  EXPECT_EQ(tries.first, "<no error>");
  EXPECT_EQ(tries.second, "<no error>");
  const auto stored = db::app_setting_read(till_a, "phone.shop-id");
  ASSERT_TRUE(stored);
  const std::string kept = nlohmann::json::parse(*stored).get<std::string>();
  EXPECT_EQ(kept.size(), 24u);
  EXPECT_EQ(id_a, kept);
  EXPECT_EQ(id_b, kept);
  EXPECT_EQ(phone_shop_id(till_b), kept);
}

}  // namespace
}  // namespace kr::phone
