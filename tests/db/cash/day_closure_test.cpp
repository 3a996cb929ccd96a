// The closure draft, the carry check and the day closure on both dialects,
// and a closure racing a till on PostgreSQL.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "db/cash/cash_operations.h"
#include "db/cash/day_closure.h"
#include "db/cash/work_session_store.h"
#include "db/util/bounds.h"
#include "db/frame/pg_connection.h"
#include "db/sales/sale_exchange.h"
#include "db/sales/sale_refund.h"
#include "db/sales/sale_store.h"
#include "db/util/clock.h"
#include "tests/support/pg.h"
#include "tests/db/cash/cash_fixture.h"

namespace kr::test {
namespace {

using cash::ClosureRegisterInput;

class DayClosureTest : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO registers (id, name) VALUES ('reg-1', 'Caisse 1'), ('reg-2', 'Caisse 2')");
    });
  }
  void set_mode(const std::string& json) {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', {p1}, 'x') "
                         "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json"),
                {json});
    });
  }
  cash::DayClosure finalize(const std::string& id, std::vector<ClosureRegisterInput> regs,
                            const std::string& note = "", const std::string& day = kDay) {
    return cash::day_closure_finalize(db(), {id, day, "2025-03-01T22:00:00", "mgr", "Manager", note, std::move(regs)});
  }
  // Ana's day on reg-1: float 100, a cash sale of 30, counted at `count`.
  void counted_day(double count) {
    open_day("reg-1", 100.0);
    auto a = start(ana_, "Ana");
    sell(a, 30);
    cash::session_end_tx(db(), {a.id, "reg-1", count, std::string("compte"), ana_, false, now_timestamp_text(),
                                new_id("handover")});
  }
};

TEST_P(DayClosureTest, ClosingACountedDay) {
  counted_day(131);
  auto draft = cash::closure_draft_read(db(), kDay);
  ASSERT_EQ(draft.registers.size(), 1u);
  const auto& line = draft.registers[0];
  EXPECT_EQ(line.registerName, "Caisse 1");
  EXPECT_EQ(line.opening, 100);
  EXPECT_EQ(line.theoreticalExpected, 130);
  EXPECT_EQ(line.counted, 131);
  EXPECT_NEAR(*line.variance, 1, 1e-9);
  EXPECT_EQ(line.suggestedCarried, 100);
  EXPECT_TRUE(line.verified);
  EXPECT_TRUE(draft.canFinalize);
  EXPECT_EQ(draft.cashControlMode, "full");

  EXPECT_EQ(error_of([&] { finalize("c1", {{"reg-1", 100}}, "  "); }),
            "Une note responsable est requise lorsque la journee comporte un ecart");
  EXPECT_EQ(error_of([&] { finalize("c1", {{"reg-1", 100}}, std::string(501, 'n')); }), kNameTooLong);
  auto closure = finalize("c1", {{"reg-1", 100}}, "  un euro de trop ");
  EXPECT_EQ(closure.note, "un euro de trop");
  ASSERT_EQ(closure.registers.size(), 1u);
  EXPECT_EQ(closure.registers[0].withdrawnTransferId, "c1:reg-1:withdrawal");
  EXPECT_EQ(closure.registers[0].counted, 131);
  EXPECT_EQ(closure.registers[0].carried, 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers WHERE id = 'c1:reg-1:withdrawal' AND amount = 31 AND "
                  "to_location = 'safe-main' AND closure_id = 'c1' AND note = 'Retrait de cloture 2025-03-01'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE status = 'closed' AND closing_balance = 131 AND closure_id = 'c1'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE closure_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE closure_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM business_days WHERE state = 'closed' AND closure_id = 'c1'"), 1);
  EXPECT_EQ(cash::closure_read(db(), kDay), closure);

  // Again, under another id: the stored closure, nothing written.
  EXPECT_EQ(finalize("c2", {{"reg-1", 0}}), closure);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 1);
  EXPECT_TRUE(cash::closure_draft_read(db(), kDay).alreadyFinalized);

  // The closed day takes nothing more, and its records never change.
  EXPECT_EQ(error_of([&] { open_day("reg-1", 10.0); }), "kr:day.closed");
  EXPECT_NE(error_of([&] { start(bob_, "Bob"); }).find("journee close ou en cours de cloture"), std::string::npos);
  const std::string closures_msg = sqlite() ? "closures is append-only" : "closure records are append-only";
  const std::string rows_msg = sqlite() ? "closure_registers is append-only" : "closure records are append-only";
  auto exec_error = [&](const char* sql) {
    return error_of([&] { db().run([&](db::Connection& c) { c.execute(sql); }); });
  };
  EXPECT_NE(exec_error("UPDATE closures SET note = 'x'").find(closures_msg), std::string::npos);
  EXPECT_NE(exec_error("DELETE FROM closures").find(closures_msg), std::string::npos);
  EXPECT_NE(exec_error("UPDATE closure_registers SET carried = 1").find(rows_msg), std::string::npos);
  EXPECT_NE(exec_error("DELETE FROM closure_registers").find(rows_msg), std::string::npos);
}

// The till's Z closed the day and the drawer opened the next one on all it
// held before the manager closed the day: nothing is left to take to the
// safe, and taking it would count the money twice.
TEST_P(DayClosureTest, ADrawerThatOpenedTheNextDayKeepsItsWholeCount) {
  counted_day(130);
  cash::shift_close(db(), "reg-1", 130, std::nullopt);
  EXPECT_EQ(open_day("reg-1", 130.0, "2025-03-02").openingFloat, 130);
  EXPECT_EQ(cash::closure_draft_read(db(), kDay).registers.at(0).suggestedCarried, 130);
  EXPECT_EQ(error_of([&] { finalize("c1", {{"reg-1", 100}}); }),
            "La caisse Caisse 1 a deja ouvert une journee suivante avec tout son comptage : laissez-le entier dans "
            "le tiroir");
  EXPECT_EQ(count("SELECT COUNT(*) FROM closures"), 0);
  const auto closure = finalize("c1", {{"reg-1", 130}});
  EXPECT_FALSE(closure.registers.at(0).withdrawnTransferId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 0);
}

TEST_P(DayClosureTest, ModesDecideWhatAnUncountedDrawerIs) {
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  sell(a, 20);
  auto draft = cash::closure_draft_read(db(), kDay);
  EXPECT_FALSE(draft.registers[0].counted);
  EXPECT_EQ(draft.registers[0].suggestedCarried, 0);
  EXPECT_FALSE(draft.reconciliationComplete);
  EXPECT_EQ(error_of([&] { finalize("c1", {{"reg-1", 0}}); }),
            "La reconciliation contient encore des sessions ou passations non resolues");

  set_mode("\"light\"");
  draft = cash::closure_draft_read(db(), kDay);
  EXPECT_EQ(draft.registers[0].counted, 120);
  EXPECT_TRUE(draft.registers[0].countedAssumed);
  EXPECT_FALSE(draft.registers[0].verified);
  EXPECT_TRUE(draft.canFinalize);
  // Carrying 120.0000005 of 120 passes and withdraws nothing.
  auto closure = finalize("c1", {{"reg-1", 120.0000005}});
  EXPECT_FALSE(closure.registers[0].withdrawnTransferId);
  EXPECT_EQ(cash::load_work_session(db(), a.id)->status, "completed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 0);
}

// Nobody counts in light control: a drawer opened on nothing that paid a
// refund out reads below zero. The closure keeps nothing in it and takes
// nothing to the safe; refusing a carry of 0 left the day unclosable.
TEST_P(DayClosureTest, AnAssumedDrawerBelowZeroClosesOnNothing) {
  set_mode("\"light\"");
  open_day("reg-1", 0.0);
  auto a = start(ana_, "Ana");
  sell(a, -20);
  const auto line = cash::closure_draft_read(db(), kDay).registers.at(0);
  EXPECT_EQ(line.counted, -20);
  EXPECT_TRUE(line.countedAssumed);
  EXPECT_EQ(line.suggestedCarried, 0);
  EXPECT_EQ(error_of([&] { finalize("c1", {{"reg-1", 0.01}}); }), "Le report de Caisse 1 depasse le montant compte");
  const auto closure = finalize("c1", {{"reg-1", line.suggestedCarried}});
  ASSERT_EQ(closure.registers.size(), 1u);
  EXPECT_EQ(closure.registers[0].carried, 0);
  EXPECT_FALSE(closure.registers[0].withdrawnTransferId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM business_days WHERE state = 'closed'"), 1);
  EXPECT_EQ(open_day("reg-1", std::nullopt, "2025-03-02").openingFloat, 0);
}

TEST_P(DayClosureTest, AnEmptyDayAndAnEarlierUnsealedDocument) {
  auto empty = cash::closure_draft_read(db(), "2025-02-27");
  EXPECT_TRUE(empty.registers.empty());
  EXPECT_FALSE(empty.canFinalize);
  EXPECT_EQ(error_of([&] { finalize("c0", {}, "", "2025-02-27"); }),
            "La reconciliation contient encore des sessions ou passations non resolues");
  EXPECT_EQ(error_of([&] { finalize(" ", {}); }), "Identifiant et date de cloture requis");
  // A movement of an earlier day that no closure sealed is sealed by this one.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
              "business_date) VALUES ('old', 'add', 1, '2025-02-20T10:00:00', '', 'u', 'U', 'reg-2', '2025-02-20')");
  });
  counted_day(130);
  finalize("c1", {{"reg-1", 130}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'old' AND closure_id = 'c1'"), 1);
}

// Ana, then Bob, on the one drawer of reg-1: Bob's session opens on what
// Ana's left, so his count is the drawer's and the day's variance is his.
TEST_P(DayClosureTest, TwoSessionsOnOneDrawerKeepTheLastCount) {
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  sell(a, 200);
  cash::session_end_tx(db(), {a.id, "reg-1", 297, std::string("trois de moins"), ana_, false, now_timestamp_text(),
                              new_id("handover")});
  auto b = start(bob_, "Bob");
  sell(b, 74.5);
  cash::session_end_tx(db(), {b.id, "reg-1", 371.5, std::string("toujours trois"), bob_, false, now_timestamp_text(),
                              new_id("handover")});
  const auto line = cash::closure_draft_read(db(), kDay).registers.at(0);
  EXPECT_EQ(line.theoreticalExpected, 374.5);
  EXPECT_EQ(line.counted, 371.5);
  ASSERT_TRUE(line.variance);
  EXPECT_NEAR(*line.variance, -3, 1e-9);
  EXPECT_TRUE(line.verified);
  const auto closure = finalize("c1", {{"reg-1", 100}}, "trois de moins");
  EXPECT_EQ(closure.registers.at(0).counted, 371.5);
  EXPECT_NEAR(closure.registers.at(0).variance, -3, 1e-9);
}

// The same drawer, Bob's count made by a manager at the back office, whose
// PC's clock runs an hour behind the till's: his count, taken half an hour
// after Ana's, is still the drawer's last, whatever the clock wrote.
TEST_P(DayClosureTest, ACountFromAPcWhoseClockLagsIsStillTheDrawersLast) {
  using namespace std::chrono;
  const SystemTime eight = sys_days{year{2025} / 3 / 1} + hours{8};
  std::optional<ScopedClock> clock;
  clock.emplace(eight);
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  sell(a, 200);
  clock.emplace(eight + hours{6});
  cash::session_end_tx(db(), {a.id, "reg-1", 297, std::string("trois de moins"), ana_, false, now_timestamp_text(),
                              new_id("handover")});
  clock.emplace(eight + hours{6} + minutes{5});
  auto b = start(bob_, "Bob");
  sell(b, 74.5);
  clock.emplace(eight + hours{5} + minutes{30});  // 14:30 at the till
  const auto counted = cash::session_manager_count_tx(db(), b.id, 371.5, "compté au bureau", "mgr", now_timestamp_text());
  EXPECT_EQ(counted.status, "completed");
  EXPECT_GE(*counted.endTime, counted.startTime) << "a drawer is not counted before its session started";
  const auto line = cash::closure_draft_read(db(), kDay).registers.at(0);
  EXPECT_EQ(line.theoreticalExpected, 374.5);
  EXPECT_EQ(line.counted, 371.5);
  ASSERT_TRUE(line.variance);
  EXPECT_NEAR(*line.variance, -3, 1e-9);
  const auto closure = finalize("c1", {{"reg-1", 100}}, "trois de moins");
  EXPECT_EQ(closure.registers.at(0).counted, 371.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers WHERE id = 'c1:reg-1:withdrawal' AND amount = 271.5"), 1);
}

TEST_P(DayClosureTest, CarryCheckRefusals) {
  cash::ClosureDraft draft;
  draft.canFinalize = true;
  cash::ClosureDraftRegister one;
  one.registerId = "reg-1";
  one.registerName = "Caisse 1";
  one.counted = 30;
  one.variance = 0.009;
  auto two = one;
  two.registerId = "reg-2";
  two.registerName = "Caisse 2";
  draft.registers = {one, two};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<ClosureRegisterInput> in;
    const char* error;
  } cases[] = {
      {{{"reg-1", -0.01}, {"reg-2", 0}}, "Le report de caisse doit etre un montant positif valide"},
      {{{"reg-1", nan}, {"reg-2", 0}}, "Le report de caisse doit etre un montant positif valide"},
      {{{"reg-1", 1}, {"reg-1", 1}}, "Une caisse apparait plusieurs fois dans la cloture"},
      {{{"reg-1", 1}}, "Chaque caisse de la journee doit avoir un report explicite"},
      {{{"reg-1", 1}, {"reg-3", 1}}, "Chaque caisse de la journee doit avoir un report explicite"},
      {{{"reg-1", 1}, {"reg-2", 30.01}}, "Le report de Caisse 2 depasse le montant compte"},
      {{{"reg-1", 30.0000005}, {"reg-2", -0.0}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { cash::closure_carries_check(draft, c.in, ""); }), c.error == std::string() ? "<no error>" : c.error);
  }
  draft.registers[1].variance = -0.01;
  EXPECT_EQ(error_of([&] { cash::closure_carries_check(draft, {{"reg-1", 0}, {"reg-2", 0}}, " \n"); }),
            "Une note responsable est requise lorsque la journee comporte un ecart");
  draft.canFinalize = false;
  EXPECT_EQ(error_of([&] { cash::closure_carries_check(draft, {}, ""); }),
            "La reconciliation contient encore des sessions ou passations non resolues");
}

KR_BOTH_DIALECTS(DayClosureTest);

class DayClosureRaceTest : public DayClosureTest {};

// A till paying cash in while the manager closes its day: either the pay-in
// lands before and is sealed by the closure, or it comes after and is
// refused by the closed day. Never an unsealed row in a closed day.
TEST_P(DayClosureRaceTest, AClosureAgainstAPayIn) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  set_mode("\"light\"");
  open_day("reg-1", 100.0);
  start(ana_, "Ana");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::string closure_err, pay_err;
  std::thread t1([&] {
    try {
      finalize("c1", {{"reg-1", 0}});
    } catch (const Error& e) {
      closure_err = e.what();
    }
  });
  std::thread t2([&] {
    try {
      cash::CashMovement m{new_id("cash"), "add", 5, now_timestamp_text(), "", ana_, "Ana", "reg-1"};
      cash::cash_manual_post(*other, m);
    } catch (const Error& e) {
      pay_err = e.what();
    }
  });
  t1.join();
  t2.join();
  EXPECT_EQ(closure_err, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE closure_id IS NULL"), 0);
  if (!pay_err.empty()) EXPECT_TRUE(pay_err == "kr:day.required" || pay_err == "kr:day.closed") << pay_err;
}

// A till mid-sale when the closure starts: the closure waits for the sale's
// commit and seals it.
TEST_P(DayClosureRaceTest, AClosureWaitsForASaleInFlight) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  set_mode("\"light\"");
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  std::atomic<bool> in_flight{false};
  std::string sale_err, closure_err;
  std::thread till([&] {
    try {
      other->transact([&](db::Connection& c) {
        sales::Sale sale;
        sale.id = "sale-in-flight";
        sale.registerId = "reg-1";
        sale.businessDate = kDay;
        sale.sessionId = a.id;
        sale.total = 25;
        sale.paymentMethod = "cash";
        sale.cashierId = ana_;
        sale.cashierName = "Ana";
        cash::require_open_work_session(c, a.id);
        cash::cash_movement_upsert(c, *cash::sale_cash_movement(sale, now_timestamp_text()));
        cash::session_totals_add(c, a.id, sale);
        in_flight = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      });
    } catch (const Error& e) {
      sale_err = e.what();
    }
  });
  while (!in_flight) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  try {
    finalize("c1", {{"reg-1", 0}});
  } catch (const Error& e) {
    closure_err = e.what();
  }
  till.join();
  EXPECT_EQ(sale_err + closure_err, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-sale-in-flight' AND closure_id = 'c1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers WHERE amount = 125"), 1);
}

// A write giving back goods of the day's sale, asked while that day is
// being closed on another PC: it waits for the closure, which seals the sale,
// and is then refused for want of an open day. Such a write held the sale's
// row while it waited for the day's key, so the closure, stamping that sale,
// waited on it in turn until the server broke the deadlock by failing one
// ("deadlock detected", a text no cashier can act on).
class ClosureAgainstAGiveBack : public DayClosureRaceTest {
 protected:
  // `give_back` runs on another PC once the closure, stopped by a purchase
  // return in flight, holds its day's key; its error, or "".
  void run(const std::function<void(db::DbState&, const sales::Sale&)>& give_back, const std::string& refusal) {
    set_mode("\"light\"");
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Pain', 5, 1, 30)");
    });
    open_day("reg-1", 100.0);
    auto a = start(ana_, "Ana");
    sales::Sale sale = sell(a, 30);
    sales::SaleItem item;
    item.id = "misc-1";
    item.name = "Divers";
    item.quantity = 1;
    item.price = 30;
    sale.items = {item};
    sale.subtotal = 30;
    sale.timestamp = now_timestamp_text();
    db().run([&](db::Connection& c) { sales::sale_upsert(c, sale); });
    auto holder = db::PgConnection::connect(pg_url());
    holder->batch("BEGIN");
    holder->batch("LOCK TABLE purchase_returns IN ROW EXCLUSIVE MODE");
    auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
    std::string closure_err, write_err;
    std::thread closing([&] {
      try {
        finalize("c1", {{"reg-1", 0}});
      } catch (const Error& e) {
        closure_err = e.what();
      }
    });
    EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "");
    std::thread writing([&] {
      try {
        give_back(*other, sale);
      } catch (const Error& e) {
        write_err = e.what();
      }
    });
    EXPECT_EQ(wait_for_lock_waiters(pg_url(), 2), "");
    holder->batch("COMMIT");
    closing.join();
    writing.join();
    EXPECT_EQ(closure_err, "");
    EXPECT_EQ(write_err, refusal);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE closure_id = 'c1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 0);
  }
};

TEST_P(ClosureAgainstAGiveBack, ARefund) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  run([&](db::DbState& till, const sales::Sale& sale) {
        sales::sale_refund_post(till, {sale.id, "reg-1", now_timestamp_text(), ana_, "Ana", "Produit défectueux", {}});
      },
      "kr:day.required");
}

TEST_P(ClosureAgainstAGiveBack, AnExchange) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  run([&](db::DbState& till, const sales::Sale& sale) {
        sales::ExchangeRequest r;
        r.attemptId = "ech-1";
        r.sourceSaleId = sale.id;
        r.returnedItemIds = {"misc-1"};
        r.replacements = {{"p1", 1}};
        r.registerId = "reg-1";
        r.timestamp = now_timestamp_text();
        r.operatorId = ana_;
        r.operatorName = "Ana";
        r.reason = "Taille";
        sales::sale_exchange_post(till, r);
      },
      "Ouvrez la journée avant un échange");
}

KR_BOTH_DIALECTS(ClosureAgainstAGiveBack);

KR_BOTH_DIALECTS(DayClosureRaceTest);

}  // namespace
}  // namespace kr::test
