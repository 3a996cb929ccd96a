// A till that worked alone closed a day that the shop still holds open, and
// its file is then moved into the shop: the shop's Z must still close that
// day, taking the till's drawer as its own closure left it.
#include <gtest/gtest.h>

#include <memory>

#include "db/cash/cash_transfers.h"
#include "db/cash/day_closure.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_ops.h"
#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/move/sqlite_merge.h"
#include "db/open/open_database.h"
#include "db/sales/sale_store.h"
#include "db/cash/cash_movements.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db::move {
namespace {

constexpr const char* kD = "2025-03-01";

std::string text_of(Connection& c, const std::string& sql) {
  return c.one("SELECT CAST(x AS TEXT) FROM (" + sql + ") AS q(x)", {},
               [](const Row& r) { return r.is_null(0) ? std::string("NULL") : r.text(0); });
}

// A drawer's day: opened on `opening`, one cash sale of `sold`, counted at
// `count` by its only session.
void drawer_day(DbState& db, const std::string& reg, double opening, double sold, double count) {
  cash::shift_ensure_active_db(db, {reg, "u-ana", opening, kD, std::string("Ana")});
  cash::WorkSession s;
  s.id = new_id("sess");
  s.userId = "u-ana";
  s.userName = "Ana";
  s.registerId = reg;
  s.businessDate = kD;
  s.startTime = now_timestamp_text();
  s.status = "active";
  s = cash::session_start_tx(db, s);
  sales::Sale sale;
  sale.id = new_id("sale");
  sale.registerId = reg;
  sale.businessDate = kD;
  sale.sessionId = s.id;
  sale.total = sold;
  sale.paymentMethod = "cash";
  sale.cashierId = "u-ana";
  sale.cashierName = "Ana";
  db.transact([&](Connection& c) {
    cash::require_open_work_session(c, s.id);
    if (auto m = cash::sale_cash_movement(sale, now_timestamp_text())) cash::cash_movement_upsert(c, *m);
    cash::session_totals_add(c, s.id, sale);
  });
  cash::session_end_tx(db, {s.id, reg, count, std::string("compte"), "u-ana", false, now_timestamp_text(),
                            new_id("handover")});
}

class MergedClosedDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pgdb_ = std::make_unique<test::PgDatabase>();
    shop_ = std::make_unique<DbState>(ResolvedDbConfig{{}, PostgresTarget{pgdb_->url()}, DatabaseConfigSource::SavedFile},
                                      open_database(PostgresTarget{pgdb_->url()}));
    pg_ = PgConnection::connect(pgdb_->url());
    file_path_ = dir_ / "pos.sqlite";
    file_ = std::make_unique<DbState>(ResolvedDbConfig{{}, SqliteTarget{file_path_}, DatabaseConfigSource::SavedFile},
                                      open_database(SqliteTarget{file_path_}));
    file_->run([](Connection& c) { c.execute("INSERT INTO registers (id, name) VALUES ('reg-till', 'Caisse du PC')"); });
    shop_->run([](Connection& c) { c.execute("INSERT INTO registers (id, name) VALUES ('reg-shop', 'Caisse boutique')"); });
  }
  cash::DayClosure close_day(DbState& db, const std::string& id, std::vector<cash::ClosureRegisterInput> regs) {
    return cash::day_closure_finalize(db, {id, kD, "2025-03-01T21:00:00.000Z", "mgr", "Manager", "", std::move(regs)});
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgDatabase> pgdb_;
  std::unique_ptr<DbState> shop_, file_;
  std::unique_ptr<Connection> pg_;
  std::filesystem::path file_path_;
};

TEST_F(MergedClosedDayTest, TheShopsZClosesADayTheFileClosedAndTakesItsDrawerAsLeft) {
  // The till: 100 + 30 sold, counted 130, 30 taken to the safe, 100 left.
  drawer_day(*file_, "reg-till", 100, 30, 130);
  const auto file_closure = close_day(*file_, "z-till", {{"reg-till", 100}});
  ASSERT_EQ(file_closure.registers.size(), 1u);
  // The shop's own drawer on the same day, still open.
  drawer_day(*shop_, "reg-shop", 50, 20, 70);
  ASSERT_EQ(text_of(*pg_, "SELECT state FROM business_days WHERE business_date = '2025-03-01'"), "open");

  ASSERT_TRUE(merge_sqlite_into_postgres(*shop_, file_path_));
  // The till's day is in, as its closure left it, but the shop's day is
  // still the shop's to close.
  EXPECT_EQ(text_of(*pg_, "SELECT state FROM business_days WHERE business_date = '2025-03-01'"), "open");
  EXPECT_EQ(text_of(*pg_, "SELECT status || ' ' || closing_balance FROM shifts WHERE register_id = 'reg-till'"),
            "closed 130");
  EXPECT_EQ(text_of(*pg_, "SELECT amount FROM cash_transfers WHERE id = 'z-till:reg-till:withdrawal'"), "30");
  // The till's drawer holds what its closure left in it, for a next day it
  // may open before the shop closes this one.
  const auto left_in_till = [&] {
    return shop_->run([](Connection& c) { return cash::register_opening_balance(c, "reg-till"); });
  };
  EXPECT_EQ(left_in_till(), 100);

  const auto draft = cash::closure_draft_read(*shop_, kD);
  EXPECT_FALSE(draft.alreadyFinalized);
  ASSERT_EQ(draft.registers.size(), 2u);
  EXPECT_TRUE(draft.canFinalize);

  // What the till's drawer holds was settled by its own closure.
  std::string refusal;
  try {
    close_day(*shop_, "z-shop", {{"reg-shop", 50}, {"reg-till", 90}});
  } catch (const Error& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, "La caisse Caisse du PC est deja cloturee : son report est de 100.00");

  const auto closure = close_day(*shop_, "z-shop", {{"reg-shop", 50}, {"reg-till", 100}});
  EXPECT_EQ(closure.id, "z-shop");
  EXPECT_EQ(text_of(*pg_, "SELECT state || ' ' || closure_id FROM business_days WHERE business_date = '2025-03-01'"),
            "closed z-shop");
  EXPECT_EQ(text_of(*pg_, "SELECT status FROM shifts WHERE register_id = 'reg-shop'"), "closed");
  ASSERT_EQ(closure.registers.size(), 2u);
  // Ordered by register id: the shop's, then the till's as its closure left it.
  EXPECT_EQ(closure.registers[0].registerId, "reg-shop");
  EXPECT_EQ(closure.registers[0].counted, 70);
  EXPECT_EQ(closure.registers[0].carried, 50);
  EXPECT_EQ(closure.registers[1].registerId, "reg-till");
  EXPECT_EQ(closure.registers[1].opening, 100);
  EXPECT_EQ(closure.registers[1].expected, 130);
  EXPECT_EQ(closure.registers[1].counted, 130);
  EXPECT_EQ(closure.registers[1].carried, 100);
  EXPECT_EQ(closure.registers[1].withdrawnTransferId, "z-till:reg-till:withdrawal");
  // The till's 30 went to the safe once; the shop's 20 now.
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(id || '=' || amount, ', ' ORDER BY id) FROM cash_transfers"),
            "z-shop:reg-shop:withdrawal=20, z-till:reg-till:withdrawal=30");
  EXPECT_EQ(text_of(*pg_, "SELECT COUNT(*) FROM closures"), "1");
  // The till's drawer opens its next day on what its closure left in it.
  EXPECT_EQ(left_in_till(), 100);
}

}  // namespace
}  // namespace kr::db::move
