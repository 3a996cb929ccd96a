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
#include "db/registers/register_binding.h"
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
void drawer_day(DbState& db, const std::string& reg, double opening, double sold, double count,
                const std::string& day = kD) {
  cash::shift_ensure_active_db(db, {reg, "u-ana", opening, day, std::string("Ana")});
  cash::WorkSession s;
  s.id = new_id("sess");
  s.userId = "u-ana";
  s.userName = "Ana";
  s.registerId = reg;
  s.businessDate = day;
  s.startTime = now_timestamp_text();
  s.status = "active";
  s = cash::session_start_tx(db, s);
  sales::Sale sale;
  sale.id = new_id("sale");
  sale.registerId = reg;
  sale.businessDate = day;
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
  // Both PCs claimed the seeded main register, and the till's day on it
  // closed keeping 100 of its 130 (30 to the safe).
  void till_closed_its_day_on_main() {
    const std::string main(registers::kMainRegisterId);
    registers::register_bind_machine(*file_, "pc-till-7a1c", false);
    registers::register_bind_machine(*shop_, "pc-shop-0b2d", false);
    drawer_day(*file_, main, 100, 30, 130);
    close_day(*file_, "z-till", {{main, 100}});
  }
  cash::DayClosure close_day(DbState& db, const std::string& id, std::vector<cash::ClosureRegisterInput> regs,
                             const std::string& day = kD) {
    return cash::day_closure_finalize(db, {id, day, day + "T21:00:00.000Z", "mgr", "Manager", "", std::move(regs)});
  }
  void both_closed(bool shared_row);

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

// The common case: a PC that traded alone for months joins a shop that
// traded those months too, and both closed the same days. The till's rows of
// a day it closed are its sealed history and come in; the shop keeps its one
// closure of the day, which takes the till's drawer line as the till's own
// closure counted it.
// With a row both hold, the file's rows go in row by row, through the
// database's own guard.
TEST_F(MergedClosedDayTest, ADayBothClosedBringsTheTillsSealedDayIn) { both_closed(false); }
TEST_F(MergedClosedDayTest, ADayBothClosedBringsTheTillsSealedDayInBesideARowBothHold) { both_closed(true); }

void MergedClosedDayTest::both_closed(bool shared_row) {
  drawer_day(*file_, "reg-till", 100, 30, 130);
  close_day(*file_, "z-till", {{"reg-till", 100}});
  drawer_day(*shop_, "reg-shop", 50, 20, 70);
  close_day(*shop_, "z-shop", {{"reg-shop", 50}});
  if (shared_row) {
    const std::string shared =
        "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, business_date) VALUES "
        "('shared', 'pay_in', 5, '2025-02-28T10:00:00.000Z', 'u-ana', 'Ana', '2025-02-28')";
    pg_->batch(shared);
    file_->run([&](Connection& c) { c.batch(shared); });
  }

  ASSERT_TRUE(merge_sqlite_into_postgres(*shop_, file_path_));
  EXPECT_EQ(text_of(*pg_, "SELECT state || ' ' || closure_id FROM business_days WHERE business_date = '2025-03-01'"),
            "closed z-shop");
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(DISTINCT closure_id, ',') FROM cash_movements WHERE register_id = 'reg-till'"),
            "z-till");
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(actual_cash || ' ' || closure_id, ',') FROM work_sessions WHERE "
                          "register_id = 'reg-till'"),
            "130 z-till");
  EXPECT_EQ(text_of(*pg_, "SELECT status || ' ' || closing_balance FROM shifts WHERE register_id = 'reg-till'"),
            "closed 130");
  EXPECT_EQ(text_of(*pg_, "SELECT SUM(amount) FROM cash_movements WHERE register_id = 'reg-till'"), "130");
  EXPECT_EQ(text_of(*pg_, "SELECT COUNT(*) FROM cash_movements WHERE id = 'shared'"), shared_row ? "1" : "0");
  EXPECT_EQ(text_of(*pg_, "SELECT amount FROM cash_transfers WHERE id = 'z-till:reg-till:withdrawal'"), "30");
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(id, ',') FROM closures"), "z-shop");
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(register_id || ' ' || counted || ' ' || carried || ' ' || "
                          "COALESCE(withdrawn_transfer_id, '-'), ', ' ORDER BY register_id) FROM closure_registers"),
            "reg-shop 70 50 z-shop:reg-shop:withdrawal, reg-till 130 100 z-till:reg-till:withdrawal");
  // The till's drawer opens its next day on what its closure left in it.
  EXPECT_EQ(shop_->run([](Connection& c) { return cash::register_opening_balance(c, "reg-till"); }), 100);
  // The day stays sealed to every other writer.
  EXPECT_THROW(pg_->batch("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method) VALUES "
                          "('late', '2025-03-01T22:00:00.000Z', '2025-03-01', '[]', 5, 'cash')"),
               Error);
}

// Both PCs seeded and claimed the main register: the till's drawer line
// joins the shop's closure under the till's own register.
TEST_F(MergedClosedDayTest, ADayBothClosedOnTheMainRegisterOfEach) {
  const std::string main(registers::kMainRegisterId);
  till_closed_its_day_on_main();
  drawer_day(*shop_, main, 50, 20, 70);
  close_day(*shop_, "z-shop", {{main, 50}});

  ASSERT_TRUE(merge_sqlite_into_postgres(*shop_, file_path_));
  const std::string till = text_of(*pg_, "SELECT id FROM registers WHERE machine_id = 'pc-till-7a1c'");
  ASSERT_NE(till, main);
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(register_id || ' ' || counted || ' ' || carried || ' ' || "
                          "withdrawn_transfer_id, ', ' ORDER BY counted) FROM closure_registers WHERE closure_id = "
                          "'z-shop'"),
            main + " 70 50 z-shop:" + main + ":withdrawal, " + till + " 130 100 z-till:" + till + ":withdrawal");
  EXPECT_EQ(text_of(*pg_, "SELECT COUNT(*) FROM closure_registers"), "2");
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(from_location || ' ' || amount, ', ' ORDER BY amount) FROM cash_transfers"),
            main + " 20, " + till + " 30");
  EXPECT_EQ(shop_->run([&](Connection& c) { return cash::register_opening_balance(c, till); }), 100);
  EXPECT_EQ(shop_->run([&](Connection& c) { return cash::register_opening_balance(c, main); }), 50);
}

// A day the shop closed while the till's own day stayed open: those rows
// would be new operations in a sealed day and stay out, and the merge says
// which day holds it back; the days the till closed do not.
TEST_F(MergedClosedDayTest, ADayOnlyTheShopClosedIsNamed) {
  constexpr const char* kNext = "2025-03-02";
  drawer_day(*file_, "reg-till", 100, 30, 130);
  close_day(*file_, "z-till", {{"reg-till", 100}});
  drawer_day(*file_, "reg-till", 100, 5, 105, kNext);
  drawer_day(*shop_, "reg-shop", 50, 20, 70);
  close_day(*shop_, "z-shop", {{"reg-shop", 50}});
  drawer_day(*shop_, "reg-shop", 50, 10, 60, kNext);
  close_day(*shop_, "z-shop-2", {{"reg-shop", 50}}, kNext);
  const std::string shop_movements = text_of(*pg_, "SELECT COUNT(*) FROM cash_movements");

  std::string refusal;
  try {
    merge_sqlite_into_postgres(*shop_, file_path_);
  } catch (const Error& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal,
            "Les données de ce poste ne peuvent pas être reprises : la boutique a déjà clôturé la journée du "
            "2025-03-02, que ce poste n’a pas clôturée");
  EXPECT_EQ(text_of(*pg_, "SELECT COUNT(*) FROM cash_movements"), shop_movements);
  EXPECT_EQ(text_of(*pg_, "SELECT COUNT(*) FROM shifts WHERE register_id = 'reg-till'"), "0");
}

TEST_F(MergedClosedDayTest, ATillsClosedDayOnTheShopsMainRegisterIdKeepsItsWithdrawal) {
  const std::string main(registers::kMainRegisterId);
  till_closed_its_day_on_main();
  drawer_day(*shop_, main, 50, 20, 70);

  ASSERT_TRUE(merge_sqlite_into_postgres(*shop_, file_path_));
  const std::string till = text_of(*pg_, "SELECT id FROM registers WHERE machine_id = 'pc-till-7a1c'");
  ASSERT_NE(till, main);
  // The till's 30 went to the safe from its own drawer, under the id its
  // closure gives that drawer's withdrawal.
  const std::string withdrawal = "z-till:" + till + ":withdrawal";
  EXPECT_EQ(text_of(*pg_, "SELECT string_agg(id || ' ' || amount, ',') FROM cash_transfers WHERE from_location = '" +
                              till + "'"),
            withdrawal + " 30");
  const auto closure = close_day(*shop_, "z-shop", {{main, 50}, {till, 100}});
  ASSERT_EQ(closure.registers.size(), 2u);
  for (const auto& r : closure.registers) {
    if (r.registerId == main) {
      EXPECT_EQ(r.opening, 50);
      EXPECT_EQ(r.counted, 70);
      EXPECT_EQ(r.withdrawnTransferId.value_or(""), "z-shop:" + main + ":withdrawal");
    } else {
      EXPECT_EQ(r.registerId, till);
      EXPECT_EQ(r.opening, 100);
      EXPECT_EQ(r.counted, 130);
      EXPECT_EQ(r.carried, 100);
      EXPECT_EQ(r.withdrawnTransferId.value_or(""), withdrawal);
    }
  }
  EXPECT_EQ(text_of(*pg_, "SELECT SUM(amount) FROM cash_transfers"), "50");
}

// A shop on its own PostgreSQL and a till's file beside it.
struct ShopAndFile {
  test::TempDir dir;
  test::PgDatabase pgdb;
  DbState shop{ResolvedDbConfig{{}, PostgresTarget{pgdb.url()}, DatabaseConfigSource::SavedFile},
               open_database(PostgresTarget{pgdb.url()})};
  std::unique_ptr<PgConnection> pg = PgConnection::connect(pgdb.url());
  std::filesystem::path path = dir / "pos.sqlite";
  DbState file{ResolvedDbConfig{{}, SqliteTarget{path}, DatabaseConfigSource::SavedFile}, open_database(SqliteTarget{path})};
};

// A PC that worked alone and the shop's first PC both claimed the seeded
// main register: moved into the shop, the till's drawer must stay its own,
// not pile onto the shop's drawer of the same id.
// The joining PC binds at its start after the merge; one whose binding was
// made before (a start whose merge failed) keeps that register.
void main_register_case(bool bound_before_merge) {
  ShopAndFile both;
  DbState& shop = both.shop;
  DbState& file = both.file;
  auto& pg = both.pg;
  const auto& path = both.path;
  const std::string main(registers::kMainRegisterId);
  ASSERT_EQ(registers::register_bind_machine(file, "pc-till-7a1c", false).register_id, main);
  ASSERT_EQ(registers::register_bind_machine(shop, "pc-shop-0b2d", false).register_id, main);
  // Both shifts of the day stay open; the till's session counted 130.
  drawer_day(file, main, 100, 30, 130);
  drawer_day(shop, main, 50, 20, 70);

  std::string bound;
  if (bound_before_merge) bound = registers::register_bind_machine(shop, "pc-till-7a1c", true).register_id;

  ASSERT_TRUE(merge_sqlite_into_postgres(shop, path));
  // The shop's main register holds the shop's drawer only.
  const auto on = [&](const std::string& reg, const std::string& what) {
    return text_of(*pg, what + " WHERE register_id = '" + reg + "'");
  };
  EXPECT_EQ(on(main, "SELECT string_agg(opening_float::text, ',') FROM shifts"), "50");
  EXPECT_EQ(on(main, "SELECT SUM(amount) FROM cash_movements"), "70");  // float and sale
  EXPECT_EQ(on(main, "SELECT string_agg(actual_cash::text, ',') FROM work_sessions"), "70");
  // The till's rows are on a register of their own, bound to the till's PC.
  const std::string till = text_of(*pg, "SELECT id FROM registers WHERE machine_id = 'pc-till-7a1c'");
  EXPECT_NE(till, main);
  if (bound_before_merge) EXPECT_EQ(till, bound);
  EXPECT_EQ(on(till, "SELECT string_agg(status || ' ' || opening_float, ',') FROM shifts"), "open 100");
  EXPECT_EQ(on(till, "SELECT SUM(amount) FROM cash_movements"), "130");
  EXPECT_EQ(on(till, "SELECT string_agg(actual_cash::text, ',') FROM work_sessions"), "130");
  EXPECT_EQ(text_of(*pg, "SELECT kind FROM cash_locations WHERE id = '" + till + "'"), "register");
  EXPECT_EQ(text_of(*pg, "SELECT machine_id FROM registers WHERE id = '" + main + "'"), "pc-shop-0b2d");

  // The day's draft counts each drawer on its own.
  const auto draft = cash::closure_draft_read(shop, kD);
  ASSERT_EQ(draft.registers.size(), 2u);
  for (const auto& r : draft.registers) {
    const bool shops = r.registerId == main;
    EXPECT_EQ(r.opening, shops ? 50 : 100) << r.registerId;
    EXPECT_EQ(r.counted.value_or(-1), shops ? 70 : 130) << r.registerId;
  }
  // The joining PC's drawer goes on on that register.
  EXPECT_EQ(registers::register_bind_machine(shop, "pc-till-7a1c", true).register_id, till);
  EXPECT_EQ(text_of(*pg, "SELECT COUNT(*) FROM registers"), "2");
}

TEST(MergedMainRegisterTest, TheTillsMainRegisterComesInAsARegisterOfItsOwn) {
  KR_REQUIRE_PG();
  for (const bool bound_before_merge : {false, true}) {
    SCOPED_TRACE(bound_before_merge ? "bound before the merge" : "bound after the merge");
    main_register_case(bound_before_merge);
  }
}

// The shop's first PC: the shop's main register is still nobody's and holds
// nothing, so the file's rows are its own and the PC claims it.
TEST(MergedMainRegisterTest, OnANewShopTheTillKeepsTheMainRegister) {
  KR_REQUIRE_PG();
  ShopAndFile both;
  DbState& shop = both.shop;
  DbState& file = both.file;
  auto& pg = both.pg;
  const auto& path = both.path;
  const std::string main(registers::kMainRegisterId);
  ASSERT_EQ(registers::register_bind_machine(file, "pc-till-7a1c", false).register_id, main);
  drawer_day(file, main, 100, 30, 130);
  const std::string registers_before = text_of(*pg, "SELECT COUNT(*) FROM registers");

  ASSERT_TRUE(merge_sqlite_into_postgres(shop, path));
  EXPECT_EQ(text_of(*pg, "SELECT COUNT(*) FROM registers"), registers_before);
  EXPECT_EQ(text_of(*pg, "SELECT string_agg(register_id || ' ' || opening_float, ',') FROM shifts"), main + " 100");
  EXPECT_EQ(registers::register_bind_machine(shop, "pc-till-7a1c", true).register_id, main);
}

}  // namespace
}  // namespace kr::db::move
