// Transfers between drawers, safe and bank, the locations with their
// balances, on both dialects; two tills racing on PostgreSQL.
#include <gtest/gtest.h>

#include "db/contacts/contact.h"

#include <limits>
#include <thread>

#include "db/cash/cash_operations.h"
#include "db/cash/cash_report.h"
#include "db/cash/cash_transfers.h"
#include "db/cash/work_session_store.h"
#include "db/frame/pg_connection.h"
#include "db/ledger/manual_journals.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "tests/db/cash/cash_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using cash::CashTransfer;

class CashTransfersTest : public CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO registers (id, name) VALUES ('reg-1', 'Caisse 1'), ('reg-2', 'Caisse 2'), "
                "('reg-old', 'Ancienne')");
      c.execute("UPDATE registers SET archived_at = '2024-01-01' WHERE id = 'reg-old'");
    });
  }
  CashTransfer transfer(const std::string& id, const std::string& from, const std::string& to, double amount,
                        const std::string& note = "") {
    return CashTransfer{id, from, to, amount, "mgr", "Manager", now_timestamp_text(), std::nullopt, note};
  }
  CashTransfer post(const CashTransfer& t) { return cash::cash_transfer_post(db(), t); }
  std::string post_error(const CashTransfer& t) {
    return error_of([&] { cash::cash_transfer_post(db(), t); });
  }
  double expected_cash(const std::string& session_id) {
    return cash::load_work_session(db(), session_id)->expectedCash;
  }
  double balance(const std::string& location) {
    return db().run([&](db::Connection& c) { return cash::payment_location_balance(c, location); });
  }
};

TEST_P(CashTransfersTest, RefusalsWriteNothing) {
  open_day("reg-1", 100.0);
  open_day("reg-2", 50.0);
  auto b = start(bob_, "Bob", "reg-2");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE work_sessions SET actual_cash = 50 WHERE id = {p1}"), {b.id});
  });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    CashTransfer t;
    const char* error;
  } cases[] = {
      {transfer(" ", "reg-1", "safe-main", 5), "Identifiant de transfert requis"},
      {transfer("t", "safe-main", "safe-main", 5), "Le départ et la destination doivent être différents"},
      {transfer("t", "reg-1", "safe-main", 0), "Le montant du transfert doit être positif"},
      {transfer("t", "reg-1", "safe-main", -3), "Le montant du transfert doit être positif"},
      {transfer("t", "reg-1", "safe-main", nan), "Le montant du transfert doit être positif"},
      {transfer("t", "reg-1", "nowhere", 5), "Lieu de trésorerie introuvable ou archivé"},
      {transfer("t", "reg-old", "safe-main", 5), "Lieu de trésorerie introuvable ou archivé"},
      {transfer("t", "reg-1", "safe-main", 5), "Cette caisse n'a pas de session active disponible"},  // nobody works reg-1
      // Bob is counting: refused before the safe's (empty) funds are looked at.
      {transfer("t", "safe-main", "reg-2", 5), "Cette caisse n'a pas de session active disponible"},
      {transfer("t", "safe-main", "bank-main", 5), "Fonds insuffisants dans le lieu de départ"},
  };
  for (const auto& c : cases) EXPECT_EQ(post_error(c.t), c.error) << c.t.fromLocation << "->" << c.t.toLocation;
  db().run([](db::Connection& c) { c.execute("INSERT INTO registers (id, name) VALUES ('reg-3', 'Caisse 3')"); });
  EXPECT_EQ(post_error(transfer("t", "reg-3", "safe-main", 5)), "Cette caisse n'a pas de journée ouverte");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE source_id IS NOT NULL AND type IN ('add','remove')"), 0);
}

TEST_P(CashTransfersTest, DrawerToSafeToBankWithItsLegsAndReplay) {
  open_day("reg-1", 100.0);
  open_day("reg-2", 0.0);
  auto a = start(ana_, "Ana");
  auto b = start(bob_, "Bob", "reg-2");

  auto t1 = post(transfer("t1", "reg-1", "safe-main", 10, "  "));
  EXPECT_EQ(expected_cash(a.id), 90);
  EXPECT_EQ(balance("safe-main"), 10);
  // The same request again answers the stored transfer and writes nothing.
  auto again = transfer("t1", "reg-1", "safe-main", 10 + 5e-7, "  ");
  again.actorName = "Renamed";
  EXPECT_EQ(post(again), t1);
  EXPECT_EQ(expected_cash(a.id), 90);
  EXPECT_EQ(post_error(transfer("t1", "reg-1", "safe-main", 10.01, "  ")),
            "Cet identifiant de transfert est déjà utilisé");
  EXPECT_EQ(post_error(transfer("t1", "reg-1", "safe-main", 10, "autre")),
            "Cet identifiant de transfert est déjà utilisé");

  // Safe to bank: a cent above the safe's 10 is refused, an amount that
  // rounds to the 10 takes it all; no movement.
  EXPECT_EQ(post_error(transfer("t2", "safe-main", "bank-main", 10.01)), "Fonds insuffisants dans le lieu de départ");
  post(transfer("t2", "safe-main", "bank-main", 10.0000009));
  // The bank holds what the ledger's bank account holds, on the cent.
  EXPECT_EQ(balance("bank-main"), 10);

  // Drawer to drawer: t3:out on Ana's session, t3:in on Bob's.
  post(transfer("t3", "reg-1", "reg-2", 30, "appoint"));
  EXPECT_EQ(expected_cash(a.id), 60);
  EXPECT_EQ(expected_cash(b.id), 30);
  auto legs = db().run([](db::Connection& c) {
    return c.list("SELECT id, type, note, session_id, source_id, user_id FROM cash_movements WHERE source_id "
                  "IN ('t1','t3') ORDER BY id",
                  {}, [](const db::Row& r) {
                    return r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(4) + "|" + r.text(5);
                  });
  });
  EXPECT_EQ(legs, (std::vector<std::string>{"t1:out|remove|Transfert de trésorerie|t1|mgr",
                                            "t3:in|add|appoint|t3|mgr", "t3:out|remove|appoint|t3|mgr"}));
  EXPECT_EQ(post_error(transfer("t4", "reg-1", "safe-main", 60.01)), "Fonds insuffisants dans le lieu de départ");
  // Under the id of the drawer's shift, the leg into it read as that shift's
  // float and the money reached no drawer.
  const std::string shift = open_day("reg-2", 0.0).id;
  EXPECT_EQ(post_error(transfer(shift, "safe-main", "reg-2", 5)), "Cet identifiant de transfert est déjà utilisé");
  EXPECT_EQ(expected_cash(b.id), 30);
  // Under a customer's id the legs read in the books as that customer's
  // payments; nor may a new customer take a transfer's id afterwards.
  db().run([](db::Connection& c) { c.execute("INSERT INTO contacts (id, type, name) VALUES ('k1', 'client', 'Nour')"); });
  EXPECT_EQ(post_error(transfer("k1", "safe-main", "reg-2", 5)), "Cet identifiant de transfert est déjà utilisé");
  EXPECT_EQ(expected_cash(b.id), 30);
  contacts::Contact k;
  k.id = "t3";
  k.type = "client";
  k.name = "Rim";
  for (const bool upsert : {false, true})
    EXPECT_EQ(error_of([&] {
                db().run([&](db::Connection& c) {
                  if (upsert) contacts::contact_upsert(c, k, false);
                  else contacts::contact_insert(c, k);
                });
              }),
              "Cet identifiant est déjà celui d'un transfert de trésorerie");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 't3'"), 0);
  // Nor a shift's: its payments would read as the shift's float.
  k.id = shift;
  EXPECT_EQ(error_of([&] { db().run([&](db::Connection& c) { contacts::contact_upsert(c, k, false); }); }),
            "Cet identifiant est déjà celui d'une journée de caisse");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = '" + shift + "'"), 0);

  auto list = cash::cash_transfers_read(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "t3");
  EXPECT_EQ(list[2].note, "  ");  // the row keeps the note as sent
  EXPECT_EQ(error_of([&] { db().run([](db::Connection& c) { c.execute("DELETE FROM cash_transfers"); }); })
                .find("cash_transfers is append-only") != std::string::npos,
            true);
}

TEST_P(CashTransfersTest, LocationsWithTheirBalances) {
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  post(transfer("t1", "reg-1", "safe-main", 40));
  db().run([](db::Connection& c) { c.execute("UPDATE registers SET name = 'Caisse Z' WHERE id = 'reg-2'"); });
  auto locations = cash::cash_locations_read(db());
  std::vector<std::string> shown;
  for (const auto& l : locations) {
    shown.push_back(l.id + "|" + l.kind + "|" + l.name + "|" + std::to_string(static_cast<int>(l.balance)) + "|" +
                    l.archivedAt.value_or("-"));
  }
  // register-main is the one the database opens with.
  EXPECT_EQ(shown, (std::vector<std::string>{"reg-old|register|Ancienne|0|2024-01-01", "reg-1|register|Caisse 1|60|-",
                                             "reg-2|register|Caisse Z|0|-",
                                             "register-main|register|Caisse principale|0|-", "safe-main|safe|Coffre|40|-",
                                             "bank-main|bank|Banque|0|-"}));

  // The bank is the ledger's bank account: the opening balance a manager
  // records there, less what leaves it, whatever the transfers say.
  ledger::GlManualJournalDraft opening{local_date_today(), "OUV-1", "Solde d'ouverture de la banque",
                                       {{"102000", "Banque", 29338.75, 0}, {"890000", "Ouverture", 0, 29338.75}}};
  ledger::post_manual_journal(db(), opening, "mgr", "Chef", now_timestamp_text());
  post(transfer("t2", "bank-main", "safe-main", 338.75));
  const auto after = cash::cash_locations_read(db());
  EXPECT_EQ(std::find_if(after.begin(), after.end(), [](const auto& l) { return l.id == "bank-main"; })->balance,
            29000);
  EXPECT_EQ(post_error(transfer("t3", "bank-main", "safe-main", 29000.01)), "Fonds insuffisants dans le lieu de départ");
}

TEST_P(CashTransfersTest, OpeningBalanceOfARegister) {
  auto ob = [&](const std::string& reg) {
    return db().run([&](db::Connection& c) { return cash::register_opening_balance(c, reg); });
  };
  EXPECT_EQ(ob("reg-1"), 0);
  // Closed shifts only: the one closed last; a closure's carried amount first.
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
              "closed_at, status, opening_float, closing_balance) VALUES "
              "('s1', 'reg-1', '2025-02-01', 'u', 'U', '2025-02-01T08:00', '2025-02-01T20:00', 'closed', 0, 70), "
              "('s2', 'reg-1', '2025-02-02', 'u', 'U', '2025-02-02T08:00', '2025-02-02T20:00', 'closed', 0, 90)");
  });
  EXPECT_EQ(ob("reg-1"), 90);
  // A closure sealing the last shift's day: what it carried. One of a day
  // before that shift: what the shift closed on, the drawer's since.
  const auto closure = [&](const std::string& id, const std::string& day, double counted, double carried,
                           const std::string& closed_at = "") {
    db().run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO closures (id, business_date, closed_at, closed_by, state) "
                         "VALUES ({p1}, {p2}, {p3}, 'u', 'final')"),
                {id, day, closed_at.empty() ? day + "T21:00" : closed_at});
      c.execute(c.render("INSERT INTO closure_registers (closure_id, register_id, opening, expected, counted, variance, "
                         "carried, verified) VALUES ({p1}, 'reg-1', 0, 0, {p2}, 0, {p3}, TRUE)"),
                {id, counted, carried});
    });
  };
  closure("c1", "2025-01-31", 0, 150);
  EXPECT_EQ(ob("reg-1"), 90);
  closure("c2", "2025-02-02", 90, 40);
  EXPECT_EQ(ob("reg-1"), 40);
  // An earlier day closed after it (another till had left it open): its
  // closure carried the whole count on, since the drawer went on into the
  // next day; the drawer holds what the later day's closure left.
  closure("c3", "2025-02-01", 70, 70, "2025-02-03T09:00");
  EXPECT_EQ(ob("reg-1"), 40);

  // An open day: the last finished, not handed-over count while nobody works.
  open_day("reg-2", 100.0);
  auto a = start(ana_, "Ana", "reg-2");
  EXPECT_EQ(ob("reg-2"), 100);  // working: the custody cash
  cash::session_end_tx(db(), {a.id, "reg-2", 312.5, std::string("trop"), ana_, false, now_timestamp_text(),
                              new_id("handover")});
  EXPECT_EQ(ob("reg-2"), 312.5);
}

// A count tells what the drawer held when it was made. Once another cashier
// has worked the drawer after it and left uncounted (a start that took the
// register over, then an end without a count), the drawer holds that count
// and what came in since, not the count alone.
TEST_P(CashTransfersTest, AnEarlierCountIsNotTheDrawerOnceLaterSessionsLeftItUncounted) {
  auto ob = [&](const std::string& reg) {
    return db().run([&](db::Connection& c) { return cash::register_opening_balance(c, reg); });
  };
  auto end = [&](const cash::WorkSession& s, std::optional<double> counted) {
    return cash::session_end_tx(db(), {s.id, s.registerId, counted, std::string("compté"), s.userId, false,
                                       now_timestamp_text(), new_id("handover")});
  };
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', '\"light\"', 'x')");
  });
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana", "reg-1");
  end(a, 100.0);
  EXPECT_EQ(ob("reg-1"), 100);
  auto b = start(bob_, "Bob", "reg-1");
  sell(b, 50);
  // Ana takes the register over from Bob, sells, and leaves without counting.
  auto again = start(ana_, "Ana", "reg-1");
  ASSERT_NE(again.id, a.id);
  EXPECT_EQ(cash::load_work_session(db(), b.id)->status, "completed");
  sell(again, 20);
  end(again, std::nullopt);
  const double custody = cash::cash_report_dispatch(db(), cash::register_day_scope("reg-1", kDay)).custodyExpected;
  EXPECT_NEAR(custody, 170, 1e-9);
  EXPECT_NEAR(ob("reg-1"), 170, 1e-9);
  // Counted again: that count is the drawer.
  auto last = start(bob_, "Bob", "reg-1");
  end(last, 165.0);
  EXPECT_NEAR(ob("reg-1"), 165, 1e-9);
}

KR_BOTH_DIALECTS(CashTransfersTest);

class CashTransfersRaceTest : public CashTransfersTest {};

// Two tills, one drawer holding 100: each takes 60.
TEST_P(CashTransfersRaceTest, TwoTakersOfOneDrawerCannotBothSpendIt) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  for (bool with_payout : {false, true}) {
    auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
    std::string e1, e2;
    const std::string suffix = with_payout ? "p" : "t";
    std::thread t1([&] {
      try {
        cash::cash_transfer_post(db(), transfer("a" + suffix, "reg-1", "safe-main", 60));
      } catch (const Error& e) {
        e1 = e.what();
      }
    });
    std::thread t2([&] {
      try {
        if (with_payout) {
          cash::CashMovement m{new_id("cash"), "remove", 60, now_timestamp_text(), "", ana_, "Ana", "reg-1"};
          cash::cash_manual_post(*other, m);
        } else {
          cash::cash_transfer_post(*other, transfer("b" + suffix, "reg-1", "safe-main", 60));
        }
      } catch (const Error& e) {
        e2 = e.what();
      }
    });
    t1.join();
    t2.join();
    EXPECT_TRUE(e1 + e2 == "Fonds insuffisants dans le lieu de départ" || e1 + e2 == "Opération refusée, voir le responsable")
        << e1 << " / " << e2;
    EXPECT_EQ(expected_cash(a.id), 40);
    // Put the cash back for the next round.
    cash::CashMovement back{new_id("cash"), "add", 60, now_timestamp_text(), "", ana_, "Ana", "reg-1"};
    cash::cash_manual_post(db(), back);
  }
}

// Two registers opening their first day at once, each on the 91 a released
// drawer was left with by its closed day, while a revoke holds that drawer: the notes go to
// one of them, the other opens on new money.
TEST_P(CashTransfersRaceTest, TwoFirstDaysCannotBothTakeAReleasedDrawer) {
  if (sqlite()) GTEST_SKIP() << "two connections race on PostgreSQL";
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name) VALUES ('reg-gone', 'Caisse partie')");
    c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
              "closed_at, status, opening_float, closing_balance) VALUES ('shift-gone', 'reg-gone', '2025-02-28', "
              "'u', 'U', '2025-02-28T08:00:00Z', '2025-02-28T20:00:00Z', 'closed', 0, 91)");
    c.execute("INSERT INTO closures (id, business_date, closed_at, closed_by, note, state) VALUES ('z-gone', "
              "'2025-02-28', '2025-02-28T21:00:00Z', 'u', '', 'final')");
  });
  auto holder = db::PgConnection::connect(pg_url());
  holder->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('reg-gone')::bigint)");
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  const auto tries = two_tries_behind_a_lock(
      pg_url(), [&] { cash::shift_ensure_active_db(db(), {"reg-1", ana_, 91.0, kDay}); },
      [&] { cash::shift_ensure_active_db(*other, {"reg-2", bob_, 91.0, kDay}); }, [&] { holder->batch("COMMIT"); });
  EXPECT_EQ(tries.waiting, "");
  EXPECT_EQ(tries.first, "<no error>");
  EXPECT_EQ(tries.second, "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_transfers WHERE from_location = 'reg-gone' AND amount = 91"), 1);
  EXPECT_NEAR(db().run([](db::Connection& c) { return cash::register_opening_balance(c, "reg-gone"); }), 0, 1e-9);
}

// A transfer sent again from another till while its first try still waits
// (its reply lost meanwhile): behind the day's closure for a drawer's cash,
// behind the safe's row for the safe's. Both tries answer the transfer the
// first made, and the money moves once.
TEST_P(CashTransfersRaceTest, SentAgainWhileTheFirstTryWaitsIsAnsweredWithIt) {
  if (sqlite()) GTEST_SKIP() << "SQLite's one writer runs each try alone";
  open_day("reg-1", 100.0);
  auto a = start(ana_, "Ana");
  post(transfer("fill", "reg-1", "safe-main", 20));
  struct Case {
    const char* id;
    const char* from;
    const char* to;
    const char* hold;
  };
  const Case cases[] = {
      {"t-drawer", "reg-1", "safe-main", "SELECT pg_advisory_xact_lock(hashtext('closure:2025-03-01')::bigint)"},
      {"t-safe", "safe-main", "bank-main", "SELECT 1 FROM cash_locations WHERE id = 'safe-main' FOR UPDATE"},
  };
  for (const Case& k : cases) {
    auto holder = db::PgConnection::connect(pg_url());
    holder->batch(std::string("BEGIN; ") + k.hold);
    auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
    const CashTransfer t = transfer(k.id, k.from, k.to, 10);
    CashTransfer first, again;
    const auto tries = two_tries_behind_a_lock(
        pg_url(), [&] { first = cash::cash_transfer_post(db(), t); },
        [&] { again = cash::cash_transfer_post(*other, t); }, [&] { holder->batch("COMMIT"); });
    EXPECT_EQ(tries.waiting, "") << k.id;
    EXPECT_EQ(tries.first, "<no error>") << k.id;
    EXPECT_EQ(tries.second, "<no error>") << k.id;
    EXPECT_EQ(first, again) << k.id;
  }
  EXPECT_EQ(expected_cash(a.id), 70);
  EXPECT_EQ(balance("safe-main"), 20);
  EXPECT_EQ(balance("bank-main"), 10);
}

// The refresh of the register locations, run inside every transfer and
// closure, must leave the rows it does not change unlocked: two tills
// refreshing together would otherwise each hold some and wait for the rest.
TEST_P(CashTransfersRaceTest, RefreshingLocationsLocksNoUnchangedRow) {
  if (sqlite()) GTEST_SKIP() << "row locks are PostgreSQL's";
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO registers (id, name) VALUES ('reg-a', 'Caisse A'), ('reg-b', 'Caisse B')");
    cash::refresh_cash_locations(c);
  });
  auto other = db::PgConnection::connect(pg_url());
  other->batch("SET lock_timeout = '2s'");
  db().transact([&](db::Connection& c) {
    cash::refresh_cash_locations(c);
    other->begin(db::TxMode::Deferred);
    EXPECT_NO_THROW(other->execute("UPDATE cash_locations SET name = name WHERE id IN ('reg-a', 'reg-b')"));
    other->rollback();
  });
  // A renamed register is still followed.
  db().run([](db::Connection& c) {
    c.execute("UPDATE registers SET name = 'Caisse B2' WHERE id = 'reg-b'");
    cash::refresh_cash_locations(c);
    EXPECT_EQ(c.one("SELECT name FROM cash_locations WHERE id = 'reg-b'", {}, [](const db::Row& r) { return r.text(0); }),
              "Caisse B2");
  });
}

KR_BOTH_DIALECTS(CashTransfersRaceTest);

}  // namespace
}  // namespace kr::test
