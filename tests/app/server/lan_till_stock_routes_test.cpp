// The till and stock routes over real sockets on SQLite and PostgreSQL 15:
// a PC bound to its register, today's shift open, the manager's work
// session active, stock entered through POST /stock. After every write the
// batches still add up to the stock and the session's expected cash to its
// opening plus its movements.
#include <functional>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/tills/window_bindings.h"
#include "db/events/domain_events.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/pos_options/pos_options.h"
#include "db/purchase_orders/purchase_drafts.h"
#include "db/util/bounds.h"
#include "db/vat/vat_ledger.h"
#include "db/registers/binding_state.h"
#include "db/staff/ended_staff.h"
#include "db/sync/change_journal.h"
#include "db/users/accounts_start_step.h"
#include "db/staff/attendance.h"
#include "db/staff/employee.h"
#include "db/staff/staff_payments.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Runs each test once on SQLite and once on PostgreSQL, the parameter naming the dialect. SetUp
// leaves a started server, two tokens and stock already entered; a test that needs a business day
// calls open_day itself, sends HTTP requests, then reads the tables through count() and real().
// Ids such as sh1, ws1 and p1 to p5 are fixed, so the SQL in the tests can name them directly.
class LanTillRoutes : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  // The order matters. The base fixture prepares its own database, the PostgreSQL run then swaps
  // in another, and what follows (register binding, products, server) is built on whichever db_ is
  // current. Starting the server or binding the register before the swap would leave them on the
  // database that was replaced.
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres) {
      // Without a server URL the PostgreSQL run is skipped, unless the environment requires
      // PostgreSQL, when it fails instead. Both macros return from SetUp and keep the test body
      // from running, so nothing below needs to cope with a missing server.
      if (!pg_server_url()) {
        if (pg_required()) FAIL() << "PostgreSQL test server missing";
        GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
      }
      // pg_ owns the test database and stays null on SQLite. Tests that open a second connection
      // through pg_->url() therefore skip on SQLite before they touch it.
      pg_ = std::make_unique<PgDatabase>();
      db::DatabaseTarget target = db::PostgresTarget{pg_->url()};
      db_ = std::make_shared<db::DbState>(
          db::ResolvedDbConfig{{}, target, db::DatabaseConfigSource::Environment}, db::open_database(target));
      // The app is given the new state under the same type, so handlers and the fixture's own SQL
      // helpers look at one database. Without this the tests would check PostgreSQL while requests
      // were served from elsewhere.
      app_.manage(db_);
      auto sources = std::make_shared<app::AuthSources>();
      // The sealer is handed over by address and stays a member of the fixture, so it has to
      // outlive the requests that use these sources.
      sources->sealer = &sealer_;
      sources->auth_secret_env = [] { return std::optional<std::string>(std::string(64, 'a')); };
      sources->data_dir = dir_.path();
      app_.manage(sources);
      app::AuthCall call(app_);
      // The accounts are prepared again because the base fixture did so only for the database it
      // created. The tokens taken further down sign in as users that must exist in this one.
      users::accounts_start_step(call.state());
      sql("UPDATE users SET passkey_seeded = 0");
    }
    // The binding is read from db_, so it can only be established once the final database is in
    // place.
    app_.manage(std::make_shared<registers::RegisterBindingState>(
        registers::establish_register_binding(*db_, "machine-lan-34", false, nullptr)));
    // The register the server will book on. open_day writes its shift and session under this id;
    // under another one the sale and cash routes would not find them.
    reg_ = app::tills::require_bound_register(app_, "main");
    today_ = staff::local_date_today();
    // Products start at stock 0 with no batch. Writing a stock figure here would break the rule
    // that batches add up to the stock, so the quantities are entered further down through the
    // route, which makes the batches too.
    db_->run([&](db::Connection& c) {
      for (int i = 1; i <= 5; ++i)
        c.execute(c.render("INSERT INTO products (id, name, price, stock, cost) VALUES ({p1}, {p2}, 10, 0, 4)"),
                  {"p" + std::to_string(i), "Article " + std::to_string(i)});
      // The dear article, at 30001 a unit, lets a single line carry a sale past 30000 in the stamp
      // duty test. sale_body picks it whenever its price is not 10.
      c.execute(c.render("INSERT INTO products (id, name, price, stock, cost) VALUES ('big', 'Grand', 30001, 0, 4)"));
    });
    start();
    manager_ = manager_token();
    cashier_ = cashier_token();
    // The tokens come first because adjust sends manager_ by default. These five entries of 3 and
    // the one of 2 below give six batches, six stock events and six window notices, figures that
    // later tests count on.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(adjust("p" + std::to_string(i), 3).status, 200u);
    ASSERT_EQ(adjust("big", 2).status, 200u);
  }
  // db_ is let go before pg_, since its connections were opened on the database that pg_ owns.
  void TearDown() override {
    LanServerTest::TearDown();
    db_.reset();
    pg_.reset();
  }

  // Writes the shift and the manager's session straight into the tables, so it leaves no domain
  // event and no cash movement to disturb the counts. Passing a date other than today's gives a
  // shift that is open but belongs to another day. The ids are fixed, so a test calls it once.
  void open_day(const std::string& date) {
    db_->run([&](db::Connection& c) {
      c.execute(c.render("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                         "opened_at, status) VALUES ('sh1', {p1}, {p2}, 'manager-1', 'Admin', 't', 'open')"),
                {reg_, date});
      // Opening and expected cash both start at 20, the figure invariants_hold adds the movements
      // to. Only the manager gets a session: a request from the cashier meets an open day without
      // a session of their own.
      c.execute(c.render("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, "
                         "status, opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', {p1}, {p2}, "
                         "'t', 'active', 20, 20)"),
                {reg_, date});
    });
  }

  HttpReply send(const std::string& method, const std::string& target, const std::string& token,
                 const std::string& body = {}) {
    return http(method, target, {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, body);
  }
  // An empty token means the manager. The body names another user and a product name of "x" on
  // purpose: StockAdjustments checks that the reply carries the token's user and the catalogue's
  // name instead.
  HttpReply adjust(const std::string& product, double delta, const std::string& token = {}) {
    return send("POST", "/stock", token.empty() ? manager_ : token,
                json{{"product_id", product}, {"product_name", "x"}, {"delta", delta}, {"reason", "entrée"},
                     {"user_id", "someone-else"}}
                    .dump());
  }
  // Builds a sale that passes as it stands: by default five lines, p1 to p5, one unit each at 10,
  // total 50. A price other than 10 turns the lines into the article "big", so a test wanting p1
  // at another price edits unit_price afterwards and sets the total to match. With price 10, lines
  // must not exceed 5, as no p6 exists.
  json sale_body(const std::optional<std::string>& sale_id, double price = 10, int lines = 5) {
    json items = json::array();
    for (int i = 1; i <= lines; ++i)
      items.push_back({{"product_id", price == 10 ? "p" + std::to_string(i) : std::string("big")},
                       {"name", "A"}, {"quantity", 1}, {"unit_price", price}, {"vat_rate", 0},
                       {"promotion_savings", 0}});
    // The user is the manager, so a cashier's request has to replace user_id or it is refused as
    // not theirs. The subtotal of 0 is accepted although the lines give 50; the total is the
    // figure that is held to the lines.
    json b = {{"user_id", "manager-1"}, {"user_name", "ignored"}, {"items", items}, {"subtotal", 0},
              {"discount", 0}, {"total", price * lines}, {"payment_method", "cash"}, {"confirmed_no_stock", false}};
    // No id leaves the field out, and each request is then a new sale; an empty string is sent as
    // a blank id, which is refused.
    if (sale_id) b["sale_id"] = *sale_id;
    return b;
  }
  // Reads the first column of a single row as a double. The query has to return a row, which is
  // why the sums passed to it use COALESCE.
  double real(const std::string& q) {
    return db_->run([&](db::Connection& c) { return c.one(q, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // Counts rows of the journal kept in the database, which the expected cursor is measured
  // against. Notices to the windows are counted apart, by inventory_updates.
  std::int64_t events_of(const std::string& domain, const std::string& action) {
    return count("SELECT COUNT(*) FROM domain_events WHERE domain = '" + domain + "' AND action = '" + action + "'");
  }
  // Counts the notices the app emitted to its windows, recorded by the fixture as a name followed
  // by its payload. They are not rows of domain_events, and SetUp's stock entries have already
  // produced six of them.
  int inventory_updates() {
    int n = 0;
    for (const auto& e : events()) n += e == "inventory-update null";
    return n;
  }
  // What every write must leave true.
  void invariants_hold() {
    // Finds the products whose stock differs from what their batches still hold. COALESCE makes a
    // product without batches count as 0, so stock with no batch behind it shows up as well; the
    // margin absorbs rounding in fractional quantities.
    EXPECT_EQ(count("SELECT COUNT(*) FROM products p WHERE ABS(p.stock - COALESCE((SELECT SUM(remaining_quantity) "
                    "FROM inventory_batches b WHERE b.product_id = p.id), 0)) > 0.000001"),
              0);
    // Some tests open no day or delete the session. There is then no ws1 row to read, and the
    // stock check alone applies.
    if (count("SELECT COUNT(*) FROM work_sessions") == 0) return;
    // Amounts are stored positive and the type gives the direction: sale and add go in, everything
    // else comes out. After one cash sale of 50 the session should expect 20 + 50 = 70. The sum is
    // taken by user and not by session, so a cashier's movements do not enter it.
    EXPECT_NEAR(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"),
                20 + real("SELECT COALESCE(SUM(CASE WHEN type IN ('sale', 'add') THEN amount ELSE -amount END), 0) "
                          "FROM cash_movements WHERE user_id = 'manager-1'"),
                1e-9);
  }

  // Declared in the derived fixture and released in TearDown after db_.
  std::unique_ptr<PgDatabase> pg_;
  std::string reg_, today_, manager_, cashier_;
};

// Follows one sale through its first sending, a resend, a resend after the day has gone, and a
// reuse of its id for something else. The final counts depend on how many requests were accepted
// along the way, so adding a request here changes them.
TEST_P(LanTillRoutes, SaleOnceByItsIdWithItsCashAndStock) {
  open_day(today_);
  const auto first = send("POST", "/sales", manager_, sale_body("att-1").dump());
  ASSERT_EQ(first.status, 200u) << first.body;
  const json sale = json::parse(first.body);
  // The id sent becomes the sale's own, and the cashier's name comes from the account, not from
  // the "ignored" in the body. The discount type was not sent: the server fills in "fixed".
  EXPECT_EQ(sale["id"], "att-1");
  EXPECT_EQ(sale["cashierName"], "Admin");
  EXPECT_EQ(sale["shiftId"], "sh1");
  EXPECT_EQ(sale["businessDate"], today_);
  EXPECT_EQ(sale["discountType"], "fixed");
  EXPECT_EQ(sale["clientNumber"], 1);
  EXPECT_EQ(sale["total"], 50.0);
  // SetUp entered 3 and the sale took 1. The same figure is read again after the resend, where a
  // second booking would show 1.
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p3'"), 2);
  // The movement's id is made from the sale's, "cash-for-" and then "att-1", so the cash of a sale
  // can be found again and counted by that prefix.
  EXPECT_EQ(real("SELECT amount FROM cash_movements WHERE id = 'cash-for-att-1' AND note = 'kr:note.mobile-sale'"), 50);
  invariants_hold();

  // The reply was lost: the same sale again answers what was recorded.
  const auto again = send("POST", "/sales", manager_, sale_body("att-1").dump());
  ASSERT_EQ(again.status, 200u) << again.body;
  // The whole reply is compared, not just the id: the resend must give back the recorded sale, so
  // any field worked out afresh, such as a time or a client number, would differ.
  EXPECT_EQ(json::parse(again.body), sale);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id LIKE 'cash-for-%'"), 1);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p3'"), 2);
  invariants_hold();

  // Also once the day has turned or closed: the sale stays where it was booked.
  sql("UPDATE shifts SET business_date = '2000-01-01', status = 'closed' WHERE id = 'sh1'");
  // The recorded sale has to be looked up before the day is checked. In the other order this
  // resend would get the 409 that a new sale gets when no shift of today is open.
  const auto late = send("POST", "/sales", manager_, sale_body("att-1").dump());
  ASSERT_EQ(late.status, 200u) << late.body;
  EXPECT_EQ(json::parse(late.body), sale);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  // Puts the day back, since the requests below need an open shift of today.
  sql("UPDATE shifts SET business_date = '" + today_ + "', status = 'open' WHERE id = 'sh1'");

  // Two units of p1 and one of the other four make 60, so the total agrees with the lines and the
  // reused id is the one thing left to refuse.
  json other = sale_body("att-1");
  other["items"][0]["quantity"] = 2;
  other["total"] = 60;
  const auto reused = send("POST", "/sales", manager_, other.dump());
  EXPECT_EQ(reused.status, 409u);
  EXPECT_EQ(reused.body, "kr:checkout.attempt-reused");
  const auto blank = send("POST", "/sales", manager_, sale_body("").dump());
  EXPECT_EQ(blank.status, 400u);  // the caller's fault
  EXPECT_EQ(blank.body, "Sale requires an id");

  // Without an id each request is a new sale.
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body(std::nullopt, 10, 1).dump()).status, 200u);
  // The sale under att-1, sent three times, and this one without an id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
  invariants_hold();
  // Announced after each accepted request, the replay's included, with the caller as actor.
  EXPECT_EQ(events_of("sales", "created"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'changed' "
                  "AND actor_id = 'manager-1'"),
            4);
  // Four accepted requests to /sales (the first, its two resends, the one without an id) and the
  // six entries of SetUp. The two refused requests added none.
  EXPECT_EQ(inventory_updates(), 4 + 6);  // the sales and the stock entries
}

// On a shared database a sale's events can meet deadlocks after the sale has
// committed: they are tried again until written, and the sale answers as
// confirmed once, with its two events.
TEST_P(LanTillRoutes, AConfirmedSaleKeepsItsEventsThroughDeadlocks) {
  // The failure is produced by a PostgreSQL trigger, so the test has no SQLite form.
  if (GetParam() != db::Dialect::Postgres) GTEST_SKIP() << "deadlocks are the shared database's";
  open_day(today_);
  // The next eight event inserts fail as a deadlock would: more than the
  // tries a failure of another kind gets.
  db_->run([](db::Connection& c) {
    // The count is kept in a sequence because nextval is not undone when its transaction rolls
    // back. Eight failed inserts thus use up the values 1 to 8, and the ninth goes through; a
    // counter in a table would fall back to its old value with each rollback and the inserts would
    // fail for ever.
    c.batch(
        "CREATE SEQUENCE kr_test_deadlocks;"
        "CREATE FUNCTION kr_test_deadlock() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF nextval('kr_test_deadlocks') <= 8 THEN RAISE EXCEPTION 'deadlock detected' USING ERRCODE = '40P01'; "
        "END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER kr_test_deadlock BEFORE INSERT ON domain_events FOR EACH ROW EXECUTE FUNCTION kr_test_deadlock()");
  });
  const auto r = send("POST", "/sales", manager_, sale_body("att-d").dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  // Exactly one of each: the retries must neither lose an event nor write it twice.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'sales' AND action = 'created' AND entity_id = 'att-d'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'stock' AND action = 'changed' AND entity_id = 'att-d'"), 1);
  // A value above 8 proves that all eight failures took place and that a later insert was let
  // through. Without this check the test would also pass if the trigger had not fired.
  EXPECT_GT(count("SELECT last_value FROM kr_test_deadlocks"), 8);
  invariants_hold();
}

// Each case starts from a sale that would be accepted and spoils one thing in it, so the refusal
// can be put down to that change. The text is compared as a beginning because some messages go on,
// with a position for instance.
TEST_P(LanTillRoutes, SaleRefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    unsigned status;
    std::string text;  // the reply starts with it
  };
  // The first two are stopped while the body is read, hence 422, before any rule of the shop
  // applies. In "total off", 50.006 against lines worth 50 is refused with the amount due, so the
  // client can show it.
  const Case cases[] = {
      {"no total", [](json& b) { b.erase("total"); }, 422,
       "Failed to deserialize the JSON body into the target type: missing field `total`"},
      {"both spellings", [](json& b) { b["items"][0]["price_list_id"] = "a"; b["items"][0]["priceListId"] = "a"; },
       422, "Failed to deserialize the JSON body into the target type: items[0]: duplicate field `price_list_id`"},
      {"total off", [](json& b) { b["total"] = 50.006; }, 409, R"(kr:checkout.total-changed {"total":50.0})"},
      {"another cashier", [](json& b) { b["user_id"] = "cashier-1"; }, 403, "kr:session.not-yours"},
      // The sale's own faults are the caller's: 4xx, never 500.
      {"unknown payment method", [](json& b) { b["payment_method"] = "bitcoin"; }, 400, "Mode de paiement inconnu"},
      {"VAT out of range", [](json& b) { b["items"][0]["vat_rate"] = 150; }, 400, "Taux de TVA invalide"},
  };
  open_day(today_);
  for (const Case& c : cases) {
    // The cases share one id. Had an earlier one left a sale behind, the next would be answered as
    // a reused id and its own refusal would not appear.
    json b = sale_body("att-x");
    c.change(b);
    const auto r = send("POST", "/sales", manager_, b.dump());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.body.substr(0, c.text.size()), c.text) << c.what;
  }
  // Checked once, after the whole table: no sale, no event, and through invariants_hold a session
  // that still expects 20.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(events_of("sales", "created"), 0);
  invariants_hold();
}

// A sale from another till passes the checks the till's own checkout makes:
// each line priced from the catalogue within the caller's rights, only known
// articles, goods given back only with the refund right and the sale they
// came from, cash paid out only with the cash-out right. Refused sales write
// nothing.
TEST_P(LanTillRoutes, SalesCheckedLikeTheTillsOwnCheckout) {
  open_day(today_);
  // Sells one p1 and one p2 at 10. The returns below name this sale, so one unit of p1 at 10 is
  // the most they can give back from it.
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("source", 10, 2).dump()).status, 200u);
  // Two units at 6 (an offer's) beside one at 10, for the return below.
  json mixed = sale_body("mixed", 10, 2);
  // Both lines become p1: two units at 6 and one at 10, 22 in all. One article sold at two prices
  // within a sale is what makes the worth of a partial return ambiguous.
  mixed["items"][0]["quantity"] = 2;
  mixed["items"][0]["unit_price"] = 6;
  mixed["items"][1]["product_id"] = "p1";
  mixed["total"] = 22;
  ASSERT_EQ(send("POST", "/sales", manager_, mixed.dump()).status, 200u);
  // One drawer session at a time on a register: the manager's ends before
  // the cashier's begins.
  sql("UPDATE work_sessions SET status = 'completed' WHERE id = 'ws1'");
  // The cashier's own session, opening at 0, so a payment out of their drawer can be told by
  // session_id = 'ws2'.
  sql("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
      "opening_cash, expected_cash) VALUES ('ws2', 'cashier-1', 'Caissier 1', '" + reg_ + "', '" + today_ +
      "', 't', 'active', 0, 0)");
  // Replaces the cashier's whole permission set: the three pricing rights off, then the flags
  // given. Nothing is carried over from the case before.
  auto rights = [&](const json& flags) {
    json p = {{"canUsePrixLibre", false}, {"canApplyDiscount", false}, {"canApplyGift", false}};
    p.update(flags);
    sql("UPDATE users SET permissions = '" + p.dump() + "' WHERE id = 'cashier-1'");
  };
  // The name sent differs from the catalogue's, which shows where a refusal takes its wording: the
  // price and return messages quote "L-p1", while an unknown article is quoted by its id.
  auto line = [](const std::string& product, double qty, double price) {
    return json{{"product_id", product}, {"name", "L-" + product}, {"quantity", qty}, {"unit_price", price}};
  };
  // Works the total out from the lines, so it agrees with them and cannot be the reason for a
  // refusal. A quantity of -1 at 10 gives a total of -10. The source is left out when none is
  // given.
  auto sale = [&](json items, const std::string& method, const std::optional<std::string>& source = {}) {
    double total = 0;
    for (const auto& it : items) total += it["quantity"].get<double>() * it["unit_price"].get<double>();
    json b = {{"user_id", "cashier-1"}, {"user_name", "x"}, {"items", items}, {"subtotal", total},
              {"total", total}, {"payment_method", method}};
    if (source) b["source_sale_id"] = *source;
    return b;
  };
  const json no_refund = json::object();
  const json refund_only = {{"canProcessRefund", true}};
  struct Case {
    const char* what;
    json flags;
    json body;
    unsigned status;
    std::string text;  // the reply starts with it
  };
  // Each row grants enough to get as far as the check it is about. The cash-out row, for example,
  // has the refund right and a true source and lacks only the right to pay cash; with "card" that
  // right would not come into play.
  const Case cases[] = {
      {"below the article's price", no_refund, sale(json::array({line("p1", 1, 1)}), "card"), 403,
       "Prix refusé pour « L-p1 »"},
      {"unknown article", no_refund, sale(json::array({line("ghost", 1, 10)}), "card"), 400,
       "Article inconnu : « ghost »"},
      {"goods back without the right", no_refund, sale(json::array({line("p1", -1, 10)}), "card", "source"), 403,
       "kr:permission.refunds"},
      {"goods back from no sale", refund_only, sale(json::array({line("p1", -1, 10)}), "card"), 400,
       "Un retour doit indiquer la vente d'origine"},
      {"more back than was sold", refund_only, sale(json::array({line("p1", -2, 10)}), "card", "source"), 409,
       "Retour refusé : « L-p1 »"},
      {"cash out without the right", refund_only, sale(json::array({line("p1", -1, 10)}), "cash", "source"), 403,
       "Permission denied: canPerformCashOut"},
      // Paid back no more than it was sold for, even with a free price.
      {"back above the price it was sold at", {{"canProcessRefund", true}, {"canUsePrixLibre", true}},
       sale(json::array({line("p1", -1, 5000)}), "card", "source"), 409,
       "Retour refusé : « L-p1 » n'a pas été vendu à ce prix"},
  };
  // Taken after the two sales above, so the checks that follow measure what the refused requests
  // changed and do not depend on what was sold before.
  const std::int64_t sales_before = count("SELECT COUNT(*) FROM sales");
  const double stock_before = real("SELECT stock FROM products WHERE id = 'p1'");
  for (const Case& c : cases) {
    rights(c.flags);
    // The cashier signs in after the rights are written, so the request runs under the rights of
    // its own case.
    const auto r = send("POST", "/sales", cashier_token(), c.body.dump());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.body.substr(0, c.text.size()), c.text) << c.what << ": " << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), sales_before);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'"), stock_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE session_id = 'ws2'"), 0);

  // Two units given back from the sale of two at 6 and one at 10 are worth
  // 16 there: not two at 10, though no unit is dearer than one sold.
  rights(refund_only);
  // Two units at 10 ask for 20, more than the 6 + 10 = 16 that two units of that sale can be
  // worth. Comparing unit prices alone would let it through, since one unit was indeed sold at 10.
  const auto dear = send("POST", "/sales", cashier_token(), sale(json::array({line("p1", -2, 10)}), "card", "mixed").dump());
  EXPECT_EQ(dear.status, 409u) << dear.body;
  EXPECT_EQ(dear.body.rfind("Retour refusé : « L-p1 » n'a pas été vendu à ce prix", 0), 0u) << dear.body;
  // Two at 8 come to exactly 16. The catalogue says 10 and the cashier has no free-price right,
  // yet this passes: a return is measured against the sale it came from, not against the
  // catalogue.
  const auto fair = send("POST", "/sales", cashier_token(), sale(json::array({line("p1", -2, 8)}), "card", "mixed").dump());
  EXPECT_EQ(fair.status, 200u) << fair.body;
  const double stock_after_fair = real("SELECT stock FROM products WHERE id = 'p1'");
  EXPECT_EQ(stock_after_fair, stock_before + 2);

  // With every right the same return goes through and pays out of the caller's drawer.
  rights({{"canProcessRefund", true}, {"canPerformCashOut", true}});
  // The unit of p1 in "source" is still there to give back, because the refused attempts took
  // nothing from it and the two returns above were set against "mixed".
  const auto back = send("POST", "/sales", cashier_token(),
                         sale(json::array({line("p1", -1, 10)}), "cash", "source").dump());
  ASSERT_EQ(back.status, 200u) << back.body;
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'"), stock_after_fair + 1);
  // The movement holds 10, not -10; its type says that the money went out.
  EXPECT_EQ(real("SELECT amount FROM cash_movements WHERE session_id = 'ws2' AND type = 'return'"), 10);
  invariants_hold();
}

// Goods given back take back the VAT they were sold with, whatever the
// article's rate has become since: the return cancels that sale's VAT, in
// the register as in the books.
TEST_P(LanTillRoutes, GoodsGivenBackTakeBackTheVatTheyWereSoldWith) {
  // Sale at 19 %, change of rate, then the return: the article's present rate and the rate of the
  // sale must differ for the test to tell which one was used.
  open_day(today_);
  sql("UPDATE products SET vat_rate = 19 WHERE id = 'p1'");
  json sold = sale_body("sold-at-19", 10, 1);
  // 11.9 is 10 plus 19 % of VAT, so the tax in the sale is 1.9. The body still says a rate of 0.
  sold["items"][0]["unit_price"] = 11.9;
  sold["total"] = 11.9;
  ASSERT_EQ(send("POST", "/sales", manager_, sold.dump()).status, 200u);
  sql("UPDATE products SET vat_rate = 9 WHERE id = 'p1'");
  json back = sale_body("given-back", 10, 1);
  back["items"][0]["quantity"] = -1;
  back["items"][0]["unit_price"] = 11.9;
  // The client sends the new rate, as a till reading the catalogue would. The reply must show 19
  // all the same, the rate of the sale named by source_sale_id.
  back["items"][0]["vat_rate"] = 9;
  back["total"] = -11.9;
  back["payment_method"] = "card";
  back["source_sale_id"] = "sold-at-19";
  const auto r = send("POST", "/sales", manager_, back.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(json::parse(r.body)["items"][0]["vatRate"], 19) << r.body;
  const auto vat = db_->run([&](db::Connection& c) { return vat::compute_vat_preview(c, "2000-01-01", "9999-12-31"); });
  double net = 0;
  // Sale and return must cancel: 1.9 - 1.9 = 0. Taken back at 9 %, the return would carry about
  // 0.98 and leave some 0.92 of tax on goods that came back.
  for (const auto& l : vat.lines) net += l.taxAmount;
  EXPECT_EQ(net, 0) << "the VAT collected is taken back in full";
  // A line sold after the change takes the article's rate as it stands.
  json later = sale_body("sold-at-9", 10, 1);
  // 10.9 is 10 plus 9 %. The line is sent with a rate of 0 and recorded at 9: for a plain sale the
  // catalogue decides, whatever the body says.
  later["items"][0]["unit_price"] = 10.9;
  later["total"] = 10.9;
  const auto l = send("POST", "/sales", manager_, later.dump());
  ASSERT_EQ(l.status, 200u) << l.body;
  EXPECT_EQ(json::parse(l.body)["items"][0]["vatRate"], 9);
}

// The shift is open but dated 2000-01-01. Being open is not enough: its date has to be today's for
// a sale to be booked on it.
TEST_P(LanTillRoutes, NoShiftOfTodayNoSale) {
  open_day("2000-01-01");
  const auto r = send("POST", "/sales", manager_, sale_body("att-1").dump());
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, "An open business day is required before recording a mobile sale");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
}

// The day open, but no work session of this cashier on the register: the
// sale is still taken, on the shift alone, its cash too.
// Another till's sale looks the day up before it waits for the day's key: a
// closure of that day committing meanwhile leaves it no open shift, and the
// sale is refused instead of landing, unstamped, in the sealed day.
TEST_P(LanTillRoutes, ADayClosedWhileTheSaleWaitedTakesNoSale) {
  // The closure is played by a second PostgreSQL connection that holds a lock while the sale
  // waits, which needs two writers at once.
  if (GetParam() != db::Dialect::Postgres) GTEST_SKIP() << "SQLite's one writer runs the closure alone";
  open_day(today_);
  // With the session gone, invariants_hold stops after its stock check.
  sql("DELETE FROM work_sessions");  // a day open without the cashier's session
  // A connection of its own, outside db_: the lock belongs to the transaction opened on it and
  // must stay held while the server works through its own connections.
  auto closure = db::PgConnection::connect(pg_->url());
  // A transaction-level advisory lock, which PostgreSQL frees at COMMIT and not before. The key's
  // text has to match the one the sale path takes, date included, or the sale would not wait.
  closure->batch("BEGIN; SELECT pg_advisory_xact_lock(hashtext('closure:" + today_ + "')::bigint)");
  HttpReply r;
  // The request blocks on the lock, so it needs a thread of its own. The reply is written there
  // and read only after the join.
  std::thread till([&] { r = send("POST", "/sales", manager_, sale_body("att-late").dump()); });
  // Holds the closure back until one session is seen waiting, so the sale has certainly passed its
  // first look at the day. Closing the shift sooner would test the plain case of a day already
  // closed.
  const std::string waiting = wait_for_lock_waiters(pg_->url(), 1);
  // Shift update and COMMIT belong to the transaction that holds the lock, so the sale cannot go
  // on before the closure is visible. It must then look at the day again, since what it read
  // earlier is out of date.
  closure->batch("UPDATE shifts SET status = 'closed', closed_at = 'now' WHERE id = 'sh1'; COMMIT");
  // Joined before the checks: a thread still joinable when it is destroyed ends the whole program.
  // That is also why the result of the wait is kept and checked only afterwards.
  till.join();
  EXPECT_EQ(waiting, "");
  EXPECT_EQ(r.status, 409u) << r.body;
  EXPECT_EQ(r.body, "kr:day.closed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id LIKE 'cash-for-%'"), 0);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p3'"), 3);
  invariants_hold();
}

// A shift without a date counts as the open day, unlike one dated to another day, which
// NoShiftOfTodayNoSale sees refused. The session that open_day makes is the manager's, so the
// cashier selling here has none.
TEST_P(LanTillRoutes, ADayOpenWithoutASessionStillSells) {
  open_day("2000-01-01");
  sql("UPDATE shifts SET business_date = ''");
  json b = sale_body("att-2");
  b["user_id"] = "cashier-1";
  b["payment_method"] = "cash";
  const auto r = send("POST", "/sales", cashier_, b.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  const json sale = json::parse(r.body);
  // The field may be absent or null; either way the sale claims no session.
  EXPECT_FALSE(sale.contains("sessionId") && !sale["sessionId"].is_null()) << r.body;
  EXPECT_EQ(sale["cashierId"], "cashier-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE session_id IS NULL AND shift_id IS NOT NULL"), 1);
  // The cash is found by source_id, which holds the sale's id, and it too stands without a
  // session. Being the cashier's, it does not enter the manager's expected cash.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE source_id = '" + sale["id"].get<std::string>() +
                  "' AND session_id IS NULL"),
            1);
  // Sent again after a lost reply, it is not taken twice.
  ASSERT_EQ(send("POST", "/sales", cashier_, b.dump()).status, 200u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  invariants_hold();
}

// The client sends the total without the duty and the server adds it: 350 comes back as 355, and
// 30001 as 30452.5.
TEST_P(LanTillRoutes, StampDutyOnCashSales) {
  open_day(today_);
  pos::PosOptions options;
  options.enable_stamp_duty = true;
  // The option is written before the sales, with the server already running; the next request
  // takes it into account.
  pos::pos_options_write(*db_, options);
  struct Case {
    double price;
    int lines;
    double duty;
  };
  int n = 0;
  for (const Case c : {Case{70, 5, 5}, Case{30001, 1, 451.5}}) {
    // The price cannot simply be passed as 70, because sale_body would then use the article "big".
    // The body is built at 10, and price and total are changed just below.
    json b = sale_body("duty-" + std::to_string(n++), c.price == 70 ? 10 : c.price, c.lines);
    if (c.price == 70) {
      for (auto& it : b["items"]) it["unit_price"] = 70;
      b["total"] = 350;
    }
    const auto r = send("POST", "/sales", manager_, b.dump());
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(json::parse(r.body)["stampDuty"], c.duty);
    EXPECT_EQ(json::parse(r.body)["total"], c.price * c.lines + c.duty);
  }
  invariants_hold();
}

// An advance paid from the drawer is a pay-out like any other to a reader
// of the whole drawer's history who may not see pay: its amount, not whose it was
// nor why.
TEST_P(LanTillRoutes, ADrawerAdvanceShowsAsAPayOutWithoutPay) {
  open_day(today_);
  // Brings 50 into the drawer, out of which the advance of 12.34 can be paid.
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("cash-in").dump()).status, 200u);  // cash in the drawer
  staff::Employee e;
  e.name = "Mona-Employee";
  e.employmentStart = "2024-01-01";
  e.payBasis = "monthly";
  e.baseRate = 1000;
  const auto mona = staff::employee_save_tx(*db_, e, "manager-1");
  // The amount is one that nothing else in the test has, so the movement can be picked out by it.
  // Name and note are equally recognisable, to be searched for in the raw reply.
  staff::staff_advance_give_tx(*db_, mona.id, 12.34, "drawer", reg_, "NOTE-AVANCE", staff::Actor{"manager-1", "Admin"});
  // Gives the whole drawer's history but no right to see pay, which is the combination under test.
  // The token is taken afterwards.
  sql("UPDATE users SET permissions = '{\"canViewCashHistory\":true,\"canViewDayTreasury\":true}' WHERE role = "
      "'cashier'");
  const std::string reader = cashier_token();
  // Finds the movement by its amount and returns its note with the full reply, because a detail
  // hidden in the note could still appear in another field or on another row.
  const auto advance_of = [&](const std::string& token) {
    const auto r = get("/cash", token);
    EXPECT_EQ(r.status, 200u) << r.body;
    for (const auto& m : json::parse(r.body))
      if (m["amount"] == 12.34) return std::make_pair(m["note"].get<std::string>(), r.body);
    return std::make_pair(std::string("none"), r.body);
  };
  const auto [hidden, body] = advance_of(reader);
  EXPECT_EQ(hidden, "Dépense");
  // Searches the whole reply: the employee's name, the note given, and the two words that would
  // give the payment away as pay.
  for (const char* mark : {"Mona-Employee", "NOTE-AVANCE", "Salaires", "Avance"})
    EXPECT_EQ(body.find(mark), std::string::npos) << mark;
  // The same movement for the manager, with category, name and note, which shows that they are
  // kept and only withheld from the other reader.
  EXPECT_EQ(advance_of(manager_).first, "Dépense · Salaires — Avance · Mona-Employee · NOTE-AVANCE");
}

// The drawer's history shows a reader what the window's own list shows them:
// without the day's treasury, their own movements of this PC's drawer only,
// with their sales' amounts only when they may see their session's sales (a
// blind count stays blind); with it, every movement.
TEST_P(LanTillRoutes, TheDrawersHistoryShowsWhatTheWindowShows) {
  // Four movements exist in the end: the manager's sale and three of the cashier's, one of them on
  // another register. Each case changes the rights and compares the LAN's list with the window's
  // as well as with the expected one.
  open_day(today_);
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("by-manager").dump()).status, 200u);
  // Written straight into the table because the /cash route books on this PC's register only,
  // while the test needs a movement of the cashier's on another one.
  db_->run([&](db::Connection& c) {
    for (const auto& [id, type, amount, reg] :
         std::vector<std::tuple<std::string, std::string, double, std::string>>{
             {"cm-own-in", "add", 7, reg_}, {"cm-own-sale", "sale", 15, reg_}, {"cm-own-elsewhere", "add", 9, "reg-other"}})
      c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, "
                         "business_date) VALUES ({p1}, {p2}, {p3}, '2030-01-01T10:00:00Z', 'cashier-1', 'Caissier', "
                         "{p4}, {p5})"),
                {id, type, amount, reg, today_});
  });
  // Reduces a list to id and amount. Comparing maps leaves the order of the rows out of the
  // question.
  const auto shown = [](const json& list) {
    std::map<std::string, double> out;
    for (const auto& m : list) out[m["id"].get<std::string>()] = m["amount"].get<double>();
    return out;
  };
  struct Case {
    const char* rights;
    std::map<std::string, double> seen;  // the movements of the cashier's own that show (all: empty)
  };
  // In the first case the sale's row stays in the list but with an amount of 0, while the cash
  // added by hand keeps its 7. The movement on the other register is missing from both lists.
  const Case cases[] = {
      {R"({"canViewCashHistory":true})", {{"cm-own-in", 7}, {"cm-own-sale", 0}}},
      {R"({"canViewCashHistory":true,"canViewOwnSessionSales":true})", {{"cm-own-in", 7}, {"cm-own-sale", 15}}},
      {R"({"canViewCashHistory":true,"canViewDayTreasury":true})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rights);
    sql(std::string("UPDATE users SET permissions = '") + c.rights + "' WHERE id = 'cashier-1'");
    const std::string lan = cashier_token();
    const auto by_lan = get("/cash", lan);
    ASSERT_EQ(by_lan.status, 200u) << by_lan.body;
    // The window's command, signed in as the same cashier after the change of rights, is the
    // reference here: a rule changed on one side only makes the comparison below fail.
    const auto by_window = call("cash_list", {{"authToken", login("9473")}});
    ASSERT_TRUE(by_window.ok) << by_window.body;
    EXPECT_EQ(shown(json::parse(by_lan.body)), shown(by_window.json()));
    // An empty map stands for the reader who sees everything, so the size is checked instead: the
    // manager's movement and the three of the cashier.
    if (!c.seen.empty()) EXPECT_EQ(shown(json::parse(by_lan.body)), c.seen);
    else EXPECT_EQ(json::parse(by_lan.body).size(), 4u);
  }
}

// Checks the rights an account starts with, so a change to those defaults shows up here. Only the
// refusals name the missing right; the lists are checked by their size.
TEST_P(LanTillRoutes, ReadsByRight) {
  open_day(today_);
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("att-1").dump()).status, 200u);
  const auto sales = get("/sales", cashier_);  // allowed by default
  ASSERT_EQ(sales.status, 200u) << sales.body;
  EXPECT_EQ(json::parse(sales.body).size(), 1u);
  EXPECT_EQ(get("/cash", cashier_).body, "Permission denied: canViewCashHistory");
  EXPECT_EQ(json::parse(get("/cash", manager_).body).size(), 1u);
  const auto options = get("/pos-options", cashier_);
  ASSERT_EQ(options.status, 200u);
  EXPECT_EQ(json::parse(options.body)["allowNegativeStock"], true);
  EXPECT_EQ(get("/stock", cashier_).body, "Permission denied: canViewProducts");
  EXPECT_EQ(get("/stock/batches", cashier_).status, 403u);
  // One batch from each of SetUp's six entries. The sale took one unit out of each of five of
  // them, so none is used up.
  EXPECT_EQ(json::parse(get("/stock/batches", manager_).body).size(), 6u);
  EXPECT_GE(json::parse(get("/stock", manager_).body).size(), 6u);
}

TEST_P(LanTillRoutes, CashMovements) {
  // The body names the manager and a foreign register whatever the token, so a refusal given to
  // the cashier comes from the token and not from the body.
  auto cash = [&](const std::string& token, const std::string& type, double amount = 5) {
    return send("POST", "/cash", token,
                json{{"type", type}, {"amount", amount}, {"note", "n"}, {"user_id", "manager-1"}, {"user_name", "u"},
                     {"register_id", "elsewhere"}}
                    .dump());
  };
  // The treasury's refusals are the client's to show, with their own text:
  // none is the server's failure.
  struct Refusal {
    const char* what;
    bool day_open;
    std::string token;
    const char* type;
    double amount;
    unsigned status;
    const char* text;
  };
  // The order counts: the first row needs the state without an open day, and from the second row
  // on the day is open and stays so. "Add" with a capital shows that types are matched exactly.
  // The 500 is set against a drawer that holds 20.
  const Refusal refusals[] = {
      {"no open day", false, manager_, "add", 5, 409, "kr:day.required"},
      {"no session of the caller's", true, cashier_, "add", 5, 409, "kr:session.required"},
      {"more than the drawer holds", true, manager_, "remove", 500, 409, "Opération refusée, voir le responsable"},
      {"no amount", true, manager_, "add", 0, 400, "Cash movement amount must be positive"},
      {"an unknown type", true, manager_, "Add", 5, 400, "Unknown cash movement type: Add"},
      {"a pay-out without the right", true, cashier_, "remove", 5, 403, "Permission denied: canPerformCashOut"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Opens the day once, on the first row that needs it; calling open_day again would insert the
    // same ids.
    if (r.day_open && count("SELECT COUNT(*) FROM shifts") == 0) open_day(today_);
    const auto reply = cash(r.token, r.type, r.amount);
    EXPECT_EQ(reply.status, r.status);
    EXPECT_EQ(reply.body, r.text);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  // The refusals left the session at its opening of 20, the base for the sums that follow.
  EXPECT_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 20);

  // Booked into the caller's own session on this PC's register, whatever the body says.
  const auto in = send("POST", "/cash", manager_,
                       json{{"type", "add"}, {"amount", 5}, {"note", "n"}, {"user_id", "cashier-1"}, {"user_name", "u"},
                            {"register_id", "elsewhere"}}
                           .dump());
  ASSERT_EQ(in.status, 200u) << in.body;
  const json m = json::parse(in.body);
  EXPECT_EQ(m["userId"], "manager-1");
  EXPECT_EQ(m["registerId"], reg_);
  // 20 + 5. The body named the cashier and another register, and the money still went to the
  // manager's session on this one.
  EXPECT_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 25);
  invariants_hold();

  // A client's request id: sent again after a lost reply, the movement booked
  // first answers; other content under it, or a bad id, books nothing.
  auto keyed = [&](const std::string& id, double amount) {
    return send("POST", "/cash", manager_,
                json{{"type", "add"}, {"amount", amount}, {"note", "n"}, {"user_id", "x"}, {"user_name", "u"},
                     {"request_id", id}}
                    .dump());
  };
  const auto first = keyed("phone-req-1", 7);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto again = keyed("phone-req-1", 7);
  ASSERT_EQ(again.status, 200u) << again.body;
  // The same movement comes back, which the client can tell by its id. Two movements of 7 would
  // otherwise be taken for one sent twice.
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  const auto other = keyed("phone-req-1", 8);
  EXPECT_EQ(other.status, 409u);
  EXPECT_EQ(other.body, "Identifiant de requête déjà utilisé");
  // At 129 characters the id is refused before it is used as a key, and the caller is told so with
  // a 400, not a conflict.
  const auto bad = keyed(std::string(129, 'x'), 7);
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, "Identifiant de requête invalide");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 2);
  // 20 + 5 + 7: the resend, the other amount and the bad id added nothing.
  EXPECT_EQ(real("SELECT expected_cash FROM work_sessions WHERE id = 'ws1'"), 32);
  invariants_hold();
}

TEST_P(LanTillRoutes, StockAdjustments) {
  // SetUp's entries are in the journal already, so the count is taken relative to them.
  const std::int64_t before = events_of("stock", "adjusted");
  const auto ok = adjust("p1", -1);
  ASSERT_EQ(ok.status, 200u) << ok.body;
  const json m = json::parse(ok.body);
  // The catalogue's name and the token's user, where the body had "x" and "someone-else".
  EXPECT_EQ(m["product_name"], "Article 1");
  EXPECT_EQ(m["user_id"], "manager-1");
  EXPECT_EQ(m["source_type"], "adjustment");
  // One adjustment, one domain event.
  EXPECT_EQ(events_of("stock", "adjusted"), before + 1);
  invariants_hold();

  struct Case {
    double delta;
    std::string text;
  };
  // 0.00005 is not zero but is treated as such, being too small to count as a quantity. For the
  // second case 2 units are left of the 3, so taking 2.001 goes just beyond them.
  for (const Case& c : {Case{0.00005, "Adjustment quantity must be a non-zero number"},
                        Case{-2.001, "Only 2 units are available"}}) {
    const auto r = adjust("p1", c.delta);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, c.text);
  }
  EXPECT_EQ(adjust("p1", 1, cashier_).body, "Permission denied: canViewProducts");
  EXPECT_EQ(events_of("stock", "adjusted"), before + 1);
  invariants_hold();

  const auto patch = send("PATCH", "/stock", manager_, "{}");
  // The path exists but not with this method: the answer is 405 with the methods it does take, not
  // a 404.
  EXPECT_EQ(patch.status, 405u);
  EXPECT_EQ(patch.header("allow"), "GET,HEAD,POST");
}

// One value, one text: a number reads the same from the LAN as from the
// window's command, in the house form (3e-7, not 3e-07).
TEST_P(LanTillRoutes, NumbersAreWrittenAsTheWindowReadsThem) {
  // Cost value is quantity times cost. Each product gets half the wanted value as its cost and two
  // units are then added; halving and doubling are exact in binary floating point, so 3e-7 comes
  // back as 3e-7 with no rounding of the test's own.
  const struct {
    double cost_value;
    const char* text;  // nullptr: only the same bytes on both sides
  } cases[] = {{1e-6, "1e-6"}, {1.5e-7, "1.5e-7"}, {3e-7, "3e-7"}, {0.00001, "0.00001"}, {12.0, "12.0"},
               {-0.0, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "n" + std::to_string(++n);
    db_->run([&](db::Connection& conn) {
      conn.execute(conn.render("INSERT INTO products (id, name, price, stock, cost) VALUES ({p1}, 'N', 10, 0, {p2})"),
                   {id, c.cost_value / 2});
    });
    const auto r = adjust(id, 2);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The closing brace is part of the text looked for: it rules out further digits after the
    // number, as in 3e-70.
    if (c.text) EXPECT_NE(r.body.find(std::string("\"cost_value\":") + c.text + "}"), std::string::npos) << r.body;
  }
  const auto lan = get("/stock", manager_);
  ASSERT_EQ(lan.status, 200u);
  const auto window = call("stock_movements_list", {{"authToken", manager_}});
  ASSERT_TRUE(window.ok) << window.body;
  // Compares the two replies byte for byte, which also covers the negative zero, for which no text
  // of its own is laid down.
  EXPECT_EQ(lan.body, window.body);
  EXPECT_NE(lan.body.find("\"cost_value\":3e-7"), std::string::npos);
}

// Two tills send an adjustment that expected the same journal head at the
// same moment: the guard compares and writes in one step, so exactly one
// passes and the other is told it wrote on a stale view.
TEST_P(LanTillRoutes, SameExpectedCursorFromTwoTillsOnlyOnePasses) {
  // The two stocks are summed because either till may win a round.
  const double stock_before = real("SELECT stock FROM products WHERE id = 'p1'") +
                              real("SELECT stock FROM products WHERE id = 'p2'");
  int accepted = 0;
  for (int round = 0; round < 50; ++round) {
    // Read afresh in each round, since the accepted write of the round before has moved the head.
    const std::int64_t head = db::max_domain_event_cursor(*db_);
    std::latch ready(2);
    HttpReply replies[2];
    // The two tills change different products, so they share no product row: what sets them
    // against each other is the expected cursor alone. The body is built before the latch, which
    // leaves only the sending after it.
    auto till = [&](int i) {
      const json body = {{"expected_cursor", head}, {"product_id", i == 0 ? "p1" : "p2"}, {"product_name", "x"},
                         {"delta", 1},           {"reason", "entrée"},                   {"user_id", "x"}};
      ready.arrive_and_wait();
      replies[i] = send("POST", "/stock", manager_, body.dump());
    };
    std::thread a(till, 0), b(till, 1);
    a.join();
    b.join();
    // A multiset, as it does not matter which till passed. Two times 200 would mean that both
    // compared before either wrote.
    std::multiset<unsigned> statuses{replies[0].status, replies[1].status};
    EXPECT_EQ(statuses, (std::multiset<unsigned>{200u, 409u})) << "round " << round << ": " << replies[0].body
                                                                 << " / " << replies[1].body;
    for (const auto& r : replies) {
      if (r.status == 200u) ++accepted;
      if (r.status == 409u) EXPECT_EQ(r.body.rfind("STALE_WRITE: expected cursor ", 0), 0u) << r.body;
    }
  }
  // Ties the replies to the stock: a write that was refused but booked, or accepted and lost,
  // makes the two sides differ.
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'") + real("SELECT stock FROM products WHERE id = 'p2'"),
            stock_before + accepted);
  invariants_hold();
}

TEST_P(LanTillRoutes, BatchExpiry) {
  // SetUp gave p2 a single entry, so this is its only batch.
  const std::int64_t batch =
      count("SELECT MIN(id) FROM inventory_batches WHERE product_id = 'p2'");
  auto put = [&](const std::string& id, const json& body) {
    return send("PUT", "/stock/batches/" + id + "/expiry", manager_, body.dump());
  };
  const auto bad_id = put("abc", json::object());
  EXPECT_EQ(bad_id.status, 400u);
  EXPECT_EQ(bad_id.body, "Invalid URL: Cannot parse `abc` to a `i64`");
  // Twenty digits do not fit a signed 64-bit integer; the id is refused as unreadable and not cut
  // down to some other batch.
  EXPECT_EQ(put("99999999999999999999", json::object()).status, 400u);
  // Well formed but not a day of the calendar: the date is checked as a date, not only by its
  // pattern.
  const auto bad_date = put(std::to_string(batch), {{"expiry_date", "2025-02-30"}});
  EXPECT_EQ(bad_date.status, 400u);
  EXPECT_EQ(bad_date.body, "Date de péremption invalide");
  // A negative number is a readable id, so it gets past the parsing and is refused as a batch that
  // does not exist.
  EXPECT_EQ(put("-1", json::object()).body, "Lot introuvable");
  EXPECT_EQ(events_of("stock", "lot-expiry-corrected"), 0);

  // A leading plus sign is accepted in the id, and the spaces around the date are dropped before
  // it is stored.
  const auto ok = put("+" + std::to_string(batch), {{"expiry_date", " 2030-01-31 "}});
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.body, R"({"ok":true})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches WHERE expiry_date = '2030-01-31'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action = 'lot-expiry-corrected' AND entity_id = 'p2' "
                  "AND actor_id = 'manager-1'"),
            1);
}

// Takes one count from opening to posting: the lines are counted, the cashier submits, the manager
// posts, and only then does the stock change.
TEST_P(LanTillRoutes, StocktakeLifeOverTheLan) {
  // A cashier who may see products counts; only a manager posts or cancels.
  sql("UPDATE users SET permissions = '{\"canViewProducts\":true}' WHERE id = 'cashier-1'");
  const std::string cashier = cashier_token();
  auto create = [&](const json& body) { return send("POST", "/stocktakes", cashier, body.dump()); };
  // The scope is matched exactly, so "All" is not "all". A name made of spaces counts as no name.
  // The spelling scope_kind is not read at all, which leaves the required field missing.
  EXPECT_EQ(create({{"name", "Inv"}, {"scopeKind", "All"}, {"blindCount", false}}).body, "Invalid stocktake scope");
  EXPECT_EQ(create({{"name", "  "}, {"scopeKind", "all"}, {"blindCount", false}}).body, "A stocktake name is required");
  EXPECT_EQ(create({{"name", "Inv"}, {"scope_kind", "all"}}).status, 422u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stocktake_sessions"), 0);

  const auto opened = create({{"name", "Inv"}, {"scopeKind", "all"}});  // blind unless told otherwise
  ASSERT_EQ(opened.status, 200u) << opened.body;
  const std::string id = json::parse(opened.body)["session"]["id"];
  // One stocktake at a time: the first must be finished or cancelled before another can start.
  EXPECT_EQ(create({{"name", "Inv 2"}, {"scopeKind", "all"}, {"blindCount", false}}).body,
            "Finish the active stocktake before starting another");
  const auto lines = json::parse(opened.body)["lines"];
  // Goes through the lines the server made. p1 is counted at 1 where 3 are in stock, with a reason
  // for the gap; the others are counted as they stand, so p1 alone should move.
  for (const auto& line : lines) {
    const std::string product = line["productId"];
    const json count_body = product == "p1" ? json{{"countedQuantity", 1}, {"varianceReason", "casse"}}
                                            : json{{"countedQuantity", product == "big" ? 2 : 3}};
    const auto counted = send("PUT", "/stocktakes/" + id + "/lines/" + product, cashier, count_body.dump());
    ASSERT_EQ(counted.status, 200u) << counted.body;
  }
  // Blind while counting: no variance shown.
  const auto blind = get("/stocktakes/" + id, cashier);
  ASSERT_EQ(blind.status, 200u);
  // The variance is null and not 0, since a 0 would tell the person counting that the count
  // agrees.
  EXPECT_TRUE(json::parse(blind.body)["lines"][0]["variance"].is_null());
  EXPECT_EQ(get("/stocktakes/nope", cashier).status, 404u);
  EXPECT_EQ(send("PUT", "/stocktakes/" + id + "/lines/p1", cashier, R"({"countedQuantity":-1})").body,
            "Counted quantity must be zero or greater");

  // Submitting is open to the person who counted. The next two requests show that posting and
  // cancelling are not.
  ASSERT_EQ(send("POST", "/stocktakes/" + id + "/submit", cashier).status, 200u);
  EXPECT_EQ(send("POST", "/stocktakes/" + id + "/post", cashier).body, "Manager role required");
  EXPECT_EQ(send("POST", "/stocktakes/" + id + "/cancel", cashier).body, "Manager role required");
  EXPECT_EQ(send("POST", "/stocktakes/nope/post", manager_).body, "Stocktake does not exist");
  const int before = inventory_updates();
  const auto posted = send("POST", "/stocktakes/" + id + "/post", manager_);
  ASSERT_EQ(posted.status, 200u) << posted.body;
  EXPECT_EQ(json::parse(posted.body)["session"]["status"], "posted");
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'"), 1);
  // One notice for the whole posting, not one for each line.
  EXPECT_EQ(inventory_updates(), before + 1);
  EXPECT_EQ(json::parse(get("/stocktakes", cashier).body).size(), 1u);
  invariants_hold();
}

// One "big" is made from two p1. The stocks start at 3 of p1 and 2 of "big", and the figures below
// follow from that.
TEST_P(LanTillRoutes, AssemblyRecipesAndDocuments) {
  // An empty id asks for a new recipe. Names, stock and unit cost are sent blank or at zero, as a
  // client may leave them.
  const json recipe = {{"id", ""},
                       {"outputProductId", "big"},
                       {"outputProductName", ""},
                       {"name", "Lot"},
                       {"outputQuantity", 1},
                       {"note", nullptr},
                       {"items", {{{"componentProductId", "p1"}, {"componentProductName", ""}, {"quantity", 2},
                                   {"wastePercent", 0}, {"stock", 0}, {"unitCost", 0}}}}};
  EXPECT_EQ(send("POST", "/assemblies/recipes", cashier_, recipe.dump()).body, "Manager role required");
  const auto saved = send("POST", "/assemblies/recipes", manager_, recipe.dump());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  const std::string recipe_id = json::parse(saved.body)["id"];
  EXPECT_EQ(json::parse(get("/assemblies/recipes", manager_).body).size(), 1u);

  // The user in the body is the cashier whoever sends it; the reply further down must name the
  // manager, whose token it was.
  auto post = [&](const std::string& token, const std::string& kind, double quantity) {
    return send("POST", "/assemblies/documents", token,
                json{{"recipeId", recipe_id}, {"kind", kind}, {"outputQuantity", quantity}, {"note", nullptr},
                     {"userId", "cashier-1"}, {"userName", "Someone"}}
                    .dump());
  };
  EXPECT_EQ(post(manager_, "Build", 1).body, "Type d'assemblage invalide");
  EXPECT_EQ(post(cashier_, "build", 1).body, "Manager role required");
  EXPECT_EQ(post(manager_, "build", 2).status, 400u);  // 4 components needed, 3 in stock
  EXPECT_EQ(count("SELECT COUNT(*) FROM assembly_documents"), 0);
  const auto built = post(manager_, "build", 1);
  ASSERT_EQ(built.status, 200u) << built.body;
  EXPECT_EQ(json::parse(built.body)["userId"], "manager-1");
  // The build took 2 of the 3 p1 and made one more "big", from 2 to 3.
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'"), 1);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'big'"), 3);
  // 3.001 is more than the 3 in stock. Breaking all 3 is accepted and gives back 6 units of p1,
  // enough for the builds below.
  EXPECT_EQ(post(manager_, "break", 3.001).status, 400u);
  ASSERT_EQ(post(manager_, "break", 3).status, 200u);
  EXPECT_EQ(json::parse(get("/assemblies/documents", manager_).body).size(), 2u);

  // A build whose reply was lost, sent again on the cursor of its first
  // sending, which it moved on: answered with the build, not refused stale.
  const auto keyed = [&](std::int64_t cursor) {
    return http("POST", "/assemblies/documents",
                {{"Authorization", "Bearer " + manager_}, {"Content-Type", "application/json"},
                 {"X-KR-Expected-Cursor", std::to_string(cursor)}},
                json{{"recipeId", recipe_id}, {"kind", "build"}, {"outputQuantity", 1}, {"note", nullptr},
                     {"requestId", "build-again"}}
                    .dump());
  };
  // The head before the first sending. The build writes to the journal, so by the second sending
  // this cursor is behind, as it is for a client whose reply was lost.
  const std::int64_t head = db::max_domain_event_cursor(*db_);
  const auto first = keyed(head);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto again = keyed(head);
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  // Two documents from above and one from the build sent twice.
  EXPECT_EQ(json::parse(get("/assemblies/documents", manager_).body).size(), 3u);
  invariants_hold();

  // The recipe can be deleted although documents were made with it; deleting it a second time
  // finds nothing.
  EXPECT_EQ(send("DELETE", "/assemblies/recipes/" + recipe_id, manager_).status, 204u);
  EXPECT_EQ(send("DELETE", "/assemblies/recipes/" + recipe_id, manager_).body, "Recette introuvable");
}

// A new recipe has no id of its own to be recognised by, so the request id does that. The same
// content gives back the recipe made first; another name under the same id is refused and does not
// alter it.
TEST_P(LanTillRoutes, ANewRecipeSentAgainUnderItsRequestIdIsTheOneMade) {
  json recipe = {{"outputProductId", "big"}, {"name", "Lot"}, {"outputQuantity", 1}, {"note", nullptr},
                 {"items", {{{"componentProductId", "p1"}, {"quantity", 2}}}}, {"requestId", "lan-recipe-1"}};
  const auto first = send("POST", "/assemblies/recipes", manager_, recipe.dump());
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto again = send("POST", "/assemblies/recipes", manager_, recipe.dump());
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  EXPECT_EQ(json::parse(get("/assemblies/recipes", manager_).body).size(), 1u);
  recipe["name"] = "Autre";
  EXPECT_EQ(send("POST", "/assemblies/recipes", manager_, recipe.dump()).body, "Identifiant de requête déjà utilisé");
}

// The request id sits inside the terms, not at the top level. The total follows from the quantity,
// 4 at 2.5 making 10; a test that changes the quantity afterwards has to change the total too.
json purchase_body(const std::string& request_id, double quantity = 4) {
  return {{"terms", {{"request_id", request_id}}},
          {"supplier_name", "Grossiste"},
          {"items", {{{"product_id", "p1"}, {"quantity", quantity}, {"unit_cost", 2.5}}}},
          {"total", quantity * 2.5}};
}

TEST_P(LanTillRoutes, PurchasesPostOncePerRequestId) {
  // An unreadable body is answered 422 even to someone without the right; with a readable one the
  // same person is told which right is missing.
  EXPECT_EQ(send("POST", "/purchases", cashier_, "{}").status, 422u);  // the body before the right
  EXPECT_EQ(send("POST", "/purchases", cashier_, purchase_body("r1").dump()).body,
            "Permission denied: canViewPurchases");
  EXPECT_EQ(get("/purchases", cashier_).status, 403u);
  json empty = purchase_body("r0");
  empty["items"] = json::array();
  const auto refused = send("POST", "/purchases", manager_, empty.dump());
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, "A purchase must contain at least one item");
  json stale = purchase_body("r0");
  // SetUp's entries have moved the journal well past 1, so this cursor is behind.
  stale["expected_cursor"] = 1;
  EXPECT_EQ(send("POST", "/purchases", manager_, stale.dump()).status, 409u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 0);

  const auto first = send("POST", "/purchases", manager_, purchase_body("r1").dump());
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto again = send("POST", "/purchases", manager_, purchase_body("r1").dump());
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  EXPECT_EQ(json::parse(first.body)["user_name"], "Admin");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_receipts"), 1);
  // 3 from SetUp and 4 bought, once. A second posting would have made 11.
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'p1'"), 7);
  // Both accepted requests are announced, the resend as well, although there is one receipt.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE domain = 'purchases' AND action = 'created' "
                  "AND actor_id = 'manager-1'"),
            2);
  EXPECT_EQ(json::parse(get("/purchases", manager_).body).size(), 1u);
  invariants_hold();
}

// A till following the host learns its cursor from the feed, which keeps
// back the events of staff pay: such an event recorded on the host does not
// make the till's next write stale, in the header or the body, while an
// event the feed shows still does.
TEST_P(LanTillRoutes, EventsTheFeedKeepsBackLeaveTheTillsCursorCurrent) {
  open_day(today_);
  // Stands for the cursor a till would hold. The staff events inserted next come after it, so a
  // plain comparison with the journal's head would call it stale.
  const std::int64_t seen = db::max_domain_event_cursor(*db_);
  sql("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
      "('staff', 'payroll-approved', 'pay-1', 'manager-1', 't'), ('staff', 'remark-added', 'e-1', 'manager-1', 't')");
  const auto with_header = [&](const std::string& target, const json& body, std::int64_t cursor) {
    return http("POST", target,
                {{"Authorization", "Bearer " + manager_},
                 {"Content-Type", "application/json"},
                 {"X-KR-Expected-Cursor", std::to_string(cursor)}},
                body.dump());
  };
  // Goes through although the journal's head is beyond the cursor sent: the only events in between
  // are ones the till could not have learned of.
  auto r = with_header("/sales", sale_body("att-hidden", 10, 1), seen);
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::int64_t after_sale = db::max_domain_event_cursor(*db_);
  sql("INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) VALUES "
      "('staff', 'salary-paid', 'pay-2', 'manager-1', 't')");
  // The same check with the cursor in the body, again with a hidden event after it.
  json stock = {{"product_id", "p3"}, {"product_name", "x"}, {"delta", 1}, {"reason", "count"},
                {"user_id", "x"}, {"expected_cursor", after_sale}};
  r = send("POST", "/stock", manager_, stock.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  // The stock's own event is shown: the cursor before it is stale now.
  r = with_header("/sales", sale_body("att-stale", 10, 1), after_sale);
  EXPECT_EQ(r.status, 409u);
  EXPECT_TRUE(r.body.starts_with("STALE_WRITE: expected cursor " + std::to_string(after_sale))) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  invariants_hold();
}

// A write sent again after its reply was lost carries the cursor of before
// its first sending, which that sending (or any write since) moved on. Its
// key names a write already done: it answers the first reply, the cursor in
// the header or the body, and writes nothing; a new write on that cursor is
// still refused, and other content under the key is answered as the key's
// own route answers it.
TEST_P(LanTillRoutes, WriteSentAgainAnswersWhateverItsCursor) {
  // For each route a first write, other content under its key, and a fresh write under a new key.
  // The altered sale and purchase keep totals that agree with their lines (60, and 5 at 2.5 for
  // 12.5), so the key is what decides the answer.
  open_day(today_);
  json cash = {{"type", "add"}, {"amount", 3}, {"note", "n"}, {"user_id", "x"}, {"user_name", "u"},
               {"request_id", "again-cash"}};
  json cash_other = cash;
  cash_other["amount"] = 4;
  json purchase_other = purchase_body("again-buy");
  purchase_other["items"][0]["quantity"] = 5;
  purchase_other["total"] = 12.5;
  json sale_other = sale_body("again-sale");
  sale_other["items"][0]["quantity"] = 2;
  sale_other["total"] = 60;
  json sale_new = sale_body("again-sale-2");
  json cash_new = cash;
  cash_new["request_id"] = "again-cash-2";
  // A stock correction sent twice moved the stock twice.
  json stock = {{"product_id", "p3"}, {"product_name", "x"}, {"delta", 1}, {"reason", "count"},
                {"user_id", "x"}, {"request_id", "again-stock"}};
  json stock_other = stock;
  stock_other["delta"] = 2;
  json stock_new = stock;
  stock_new["request_id"] = "again-stock-2";
  // A new contact without an id of its own, sent twice, made two.
  json contact = {{"type", "client"}, {"name", "Nour"}, {"request_id", "again-contact"}};
  json contact_other = contact;
  contact_other["name"] = "Autre";
  json contact_new = contact;
  contact_new["request_id"] = "again-contact-2";
  // One row for each route. An empty other_text says that the route answers other content under a
  // known key with the first write and not with a refusal, as purchases and contacts do here.
  const struct Case {
    std::string path;
    json first, other, fresh;
    bool body_cursor;  // the route also reads "expected_cursor" from its body
    std::string rows, other_text;
  } cases[] = {
      {"/sales", sale_body("again-sale"), sale_other, sale_new, true, "SELECT COUNT(*) FROM sales",
       "kr:checkout.attempt-reused"},
      {"/cash", cash, cash_other, cash_new, false, "SELECT COUNT(*) FROM cash_movements",
       "Identifiant de requête déjà utilisé"},
      {"/purchases", purchase_body("again-buy"), purchase_other, purchase_body("again-buy-2"), true,
       "SELECT COUNT(*) FROM purchase_receipts", ""},
      {"/stock", stock, stock_other, stock_new, true,
       "SELECT COUNT(*) FROM stock_adjustments WHERE product_id = 'p3'", "Identifiant de requête déjà utilisé"},
      {"/contacts", contact, contact_other, contact_new, false, "SELECT COUNT(*) FROM contacts", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool in_body : {false, true}) {
      // A cursor in the body of a route that does not read it there would have no effect, and the
      // stale write below would be accepted.
      if (in_body && !c.body_cursor) continue;
      SCOPED_TRACE(in_body ? "body" : "header");
      // Puts the cursor in one place only, so that each round tests one way of sending it. The
      // body is taken by value, so the cursor added here does not stay in the case's own.
      auto sent = [&](json body, std::int64_t cursor) {
        std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + manager_},
                                                                 {"Content-Type", "application/json"}};
        if (in_body)
          body["expected_cursor"] = cursor;
        else
          headers.emplace_back("X-KR-Expected-Cursor", std::to_string(cursor));
        return http("POST", c.path, headers, body.dump());
      };
      // The body round under keys of its own.
      json first = c.first, other = c.other, fresh = c.fresh;
      if (in_body) {
        // Without new keys the body round would find the writes of the header round already
        // booked, and its first sending would itself be a resend. The key has a different place in
        // a purchase and a sale than in the rest.
        auto rekey = [&](json& b) {
          if (c.path == "/purchases")
            b["terms"]["request_id"] = b["terms"]["request_id"].get<std::string>() + "-b";
          else if (c.path == "/sales")
            b["sale_id"] = b["sale_id"].get<std::string>() + "-b";
          else
            b["request_id"] = b["request_id"].get<std::string>() + "-b";
        };
        rekey(first);
        rekey(other);
        rekey(fresh);
      }
      // The cursor for every sending of this round: current for the first, behind for the ones
      // after it.
      const std::int64_t head = db::max_domain_event_cursor(*db_);
      const auto reply = sent(first, head);
      ASSERT_EQ(reply.status, 200u) << reply.body;
      ASSERT_EQ(adjust("p2", 1).status, 200u);  // and the journal moves on
      // Counted after the first write, so the resend, the stale write and the reused key must all
      // leave this figure as it is.
      const std::int64_t rows = count(c.rows);

      const auto again = sent(first, head);
      ASSERT_EQ(again.status, 200u) << again.body;
      EXPECT_EQ(json::parse(again.body)["id"], json::parse(reply.body)["id"]);
      EXPECT_EQ(count(c.rows), rows);

      // A new key on the old cursor. It shows that a known key is what lets the resend through,
      // and that the cursor is still checked for the rest.
      const auto stale = sent(fresh, head);
      EXPECT_EQ(stale.status, 409u);
      EXPECT_EQ(stale.body.rfind("STALE_WRITE: expected cursor ", 0), 0u) << stale.body;
      const auto reused = sent(other, head);
      if (c.other_text.empty()) {  // a purchase's key answers its first posting whatever else is sent
        ASSERT_EQ(reused.status, 200u) << reused.body;
        EXPECT_EQ(json::parse(reused.body)["id"], json::parse(reply.body)["id"]);
      } else {
        EXPECT_EQ(reused.body, c.other_text);
      }
      EXPECT_EQ(count(c.rows), rows);
      invariants_hold();
    }
  }
}

// A draft is kept under the phone's own id, trimmed, and moves from waiting to received once a
// purchase is posted under that same id.
TEST_P(LanTillRoutes, PhoneDraftsOnceAndTheirState) {
  const std::string phone = link_phone("ph1", "manager-1");
  auto phone_post = [&](const std::string& path, const json& body) {
    return http("POST", path, {{"Authorization", "Bearer " + phone}, {"Content-Type", "application/json"}},
                body.dump());
  };
  // The spaces around the id are dropped when it is stored, so the "B7" sent next is the same
  // draft.
  const json draft = {{"id", " B7 "}, {"supplier_name", "Grossiste"}, {"items", {{{"any", "shape"}}}}};
  const auto posted = phone_post("/sync/purchase-drafts", draft);
  ASSERT_EQ(posted.status, 200u) << posted.body;
  EXPECT_EQ(posted.body, R"({"received":"posted"})");
  json changed = draft;
  changed["id"] = "B7";
  changed["items"] = json::array();
  // Other content under a held id is answered as already there and not taken in: the single saved
  // event below belongs to the first sending.
  EXPECT_EQ(phone_post("/sync/purchase-drafts", changed).body, R"({"received":"already"})");
  EXPECT_EQ(events_of("drafts", "saved"), 1);
  const auto blank = phone_post("/sync/purchase-drafts", {{"id", "  "}, {"items", nullptr}});
  // A blank id is refused by the shop's rule with a 409, while a body without an id does not get
  // past the reader and is a 422.
  EXPECT_EQ(blank.status, 409u);
  EXPECT_EQ(blank.body, "sync:refused: A purchase requires an id");
  EXPECT_EQ(phone_post("/sync/purchase-drafts", {{"items", 1}}).status, 422u);
  // Lines of the wrong shape, or a figure beyond the bounds: refused, nothing kept.
  const std::string lines_refused(purchase_orders::kDraftLineInvalid);
  // Each body has one thing wrong: lines that are no list, a negative quantity, a discount out of
  // range, a note of 501 characters. They share the id B8, so one query shows that none was kept.
  for (const auto& [body, text] : std::vector<std::pair<json, std::string>>{
           {{{"id", "B8"}, {"items", "x"}}, lines_refused},
           {{{"id", "B8"}, {"items", {{"lines", {{{"productId", "p1"}, {"quantity", -1}}}}}}}, lines_refused},
           {{{"id", "B8"}, {"discount", 1e12}, {"items", nullptr}}, std::string(kAmountOutOfBounds)},
           {{{"id", "B8"}, {"note", std::string(501, 'n')}, {"items", nullptr}}, std::string(kNameTooLong)}}) {
    const auto refused = phone_post("/sync/purchase-drafts", body);
    EXPECT_EQ(refused.status, 400u) << body.dump();
    EXPECT_EQ(refused.body, text);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'B8'"), 0);

  // The ids are counted as sent: 201 blanks are too many, even though blank ids are dropped when
  // the states are looked up. 200 is still accepted.
  json too_many = {{"ids", std::vector<std::string>(201, " ")}};
  const auto refused = phone_post("/sync/purchase-drafts/status", too_many);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, "Too many bons at once");
  EXPECT_EQ(phone_post("/sync/purchase-drafts/status", {{"ids", std::vector<std::string>(200, "x")}}).status, 200u);
  auto states = [&] {
    return json::parse(phone_post("/sync/purchase-drafts/status", {{"ids", {"  B7 ", "  ", "nope"}}}).body);
  };
  // The id is trimmed, the blank one has no entry in the reply, and an id the shop does not hold
  // is reported as removed.
  EXPECT_EQ(states(), json::parse(R"([{"id":"B7","state":"waiting"},{"id":"nope","state":"removed"}])"));
  // The request id of the purchase is the draft's id, which is what links the two.
  ASSERT_EQ(send("POST", "/purchases", manager_, purchase_body("B7").dump()).status, 200u);
  const json after = states();
  EXPECT_EQ(after[0]["state"], "received");
  // The time given to the phone is that of the receipt itself, so both show the same moment.
  EXPECT_EQ(after[0]["receivedAt"], json::parse(get("/purchases", manager_).body)[0]["created_at"]);
  EXPECT_FALSE(after[1].contains("receivedAt"));

  const auto suggestions = http("GET", "/sync/reorder-suggestions", {{"Authorization", "Bearer " + phone}});
  ASSERT_EQ(suggestions.status, 200u) << suggestions.body;
  EXPECT_TRUE(json::parse(suggestions.body).is_array());
}

TEST_P(LanTillRoutes, ShopViewDaysTreasuryAndTag) {
  open_day(today_);
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("att-1").dump()).status, 200u);
  // With neither from nor to, the view is today's.
  const json view = json::parse(get("/shop-view", manager_).body);
  EXPECT_EQ(view["from"], today_);
  EXPECT_EQ(view["to"], today_);
  EXPECT_EQ(view["unchanged"], false);
  EXPECT_EQ(view["sales"].size(), 1u);
  EXPECT_EQ(view["treasury"]["cashSalesIn"], 50.0);
  const std::string tag = view["tag"];
  EXPECT_EQ(tag.size(), 16u);

  // The tag goes back as "known". If it still fits, the reply is short, with no sales at all and a
  // null treasury, so a client must keep what it had and not read this as an empty day.
  const json same = json::parse(get("/shop-view?known=" + tag, manager_).body);
  EXPECT_EQ(same["unchanged"], true);
  EXPECT_FALSE(same.contains("sales"));
  EXPECT_TRUE(same["treasury"].is_null());
  std::string upper = tag;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Tags are compared exactly, so a change of case makes another tag. If the tag holds no
  // lower-case letter, the upper-case copy is the same text and there is nothing to check.
  if (upper != tag) EXPECT_EQ(json::parse(get("/shop-view?known=" + upper, manager_).body)["unchanged"], false);

  // Without the day's treasury: the sales, no treasury, another tag.
  const json cashier_view = json::parse(get("/shop-view", cashier_).body);
  // The tag covers what the reader is shown: with the same sales but no treasury it has to differ,
  // or one reader's tag could be taken as current for another's view.
  EXPECT_EQ(cashier_view["sales"].size(), 1u);
  EXPECT_TRUE(cashier_view["treasury"].is_null());
  EXPECT_NE(cashier_view["tag"], tag);

  struct Case {
    std::string query;
    unsigned status;
    std::string text;
  };
  // The last two rows mark the limit: 2025-02-04 is 400 days after 2024-01-01 and is accepted, one
  // day more is not. In the second row %20 is decoded to a space, which the message repeats, hence
  // its two spaces.
  const Case cases[] = {
      {"from=2024-13-01", 400, "Not a day: 2024-13-01"},
      {"from=%202024-13-01", 400, "Not a day:  2024-13-01"},
      {"from=2024-05-02&to=2024-05-01", 400, "The period ends before it starts"},
      {"from=2024-01-01&to=2025-02-05", 400, "The period is too long"},
      {"from=2024-01-01&to=2025-02-04", 200, ""},
  };
  for (const Case& c : cases) {
    const auto r = get("/shop-view?" + c.query, manager_);
    EXPECT_EQ(r.status, c.status) << c.query << ": " << r.body;
    if (!c.text.empty()) EXPECT_EQ(r.body, c.text) << c.query;
  }

  // A sale without a business day belongs to its timestamp's day.
  sql("UPDATE sales SET business_date = NULL, timestamp = '2024-05-01T10:00:00Z'");
  // With "to" alone, the period is that single day.
  const json old_day = json::parse(get("/shop-view?to=2024-05-01", manager_).body);
  EXPECT_EQ(old_day["from"], "2024-05-01");
  EXPECT_EQ(old_day["sales"].size(), 1u);
  EXPECT_TRUE(old_day["treasury"].is_object());
  // The treasury belongs to one day, so a period of two days comes without it.
  EXPECT_TRUE(json::parse(get("/shop-view?from=2024-05-01&to=2024-05-02", manager_).body)["treasury"].is_null());
  // The sale has moved to another day, so today's view is no longer the one the first tag stood
  // for.
  EXPECT_NE(json::parse(get("/shop-view", manager_).body)["tag"], tag);

  const std::string phone = link_phone("ph1", "manager-1");
  EXPECT_EQ(get("/shop-view", phone).status, 200u);
}

// With the change journal a poll whose tag is still the view's is answered
// without the day being read again. Every write to what the view shows moves
// the journal, whether it comes through a route or straight into the tables
// as another till's write on a shared database does: the poll with the old
// tag then gets the whole view, byte for byte what a fresh read gives, with
// the fresh read's tag. A write elsewhere leaves the tag as it was.
TEST_P(LanTillRoutes, ShopViewTagFollowsTheJournal) {
  db::install_change_journal(*db_);
  open_day(today_);
  ASSERT_EQ(send("POST", "/sales", manager_, sale_body("tag-1").dump()).status, 200u);
  // The time of reading differs from one reply to the next, so it is taken out before whole
  // replies are compared.
  auto view = [&](const std::string& token, const std::string& known = {}) {
    json v = json::parse(get("/shop-view" + (known.empty() ? "" : "?known=" + known), token).body);
    v.erase("readAt");  // the moment of the read
    return v;
  };
  std::string tag = view(manager_)["tag"];
  // The complete short reply, compared as a whole so that an extra field would be noticed.
  const auto unchanged = [&](const std::string& t) {
    return json{{"today", today_}, {"from", today_}, {"to", today_}, {"tag", t}, {"unchanged", true},
                {"treasury", nullptr}};
  };
  EXPECT_EQ(view(manager_, tag), unchanged(tag));
  // Another view (no treasury for the cashier) keeps a tag of its own.
  const std::string cashier_tag = view(cashier_)["tag"];
  // The manager's tag means nothing for the cashier's view and gets the full reply.
  EXPECT_EQ(view(cashier_, tag)["unchanged"], false);
  EXPECT_EQ(view(cashier_, cashier_tag), unchanged(cashier_tag));

  // Three writes go straight to the tables, one for each table the view draws on here, and the
  // last goes through the route. The direct ones would be missed if only the routes moved the
  // journal.
  const std::function<void()> writes[] = {
      [&] { sql("UPDATE sales SET total = total + 1"); },
      [&] { sql("UPDATE cash_movements SET amount = amount + 1 WHERE type = 'sale'"); },
      [&] { sql("UPDATE shifts SET opening_float = opening_float + 5"); },
      [&] { ASSERT_EQ(send("POST", "/sales", manager_, sale_body("tag-2").dump()).status, 200u); },
  };
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    SCOPED_TRACE(i);
    writes[i]();
    // The poll with the old tag comes before the fresh read, so it cannot profit from a view that
    // the fresh read has just worked out.
    const json polled = view(manager_, tag);
    const json fresh = view(manager_);
    EXPECT_EQ(polled["unchanged"], false);
    EXPECT_NE(polled["tag"], tag);
    EXPECT_EQ(polled, fresh);
    // The next write is measured against the view as it stands now, not against the first one.
    tag = fresh["tag"];
    EXPECT_EQ(view(manager_, tag), unchanged(tag));
  }
  EXPECT_NE(view(cashier_, cashier_tag)["tag"], cashier_tag);

  // The day's view does not show an article's price, so the tag stays and polls go on getting the
  // short reply.
  sql("UPDATE products SET price = 11 WHERE id = 'p2'");
  EXPECT_EQ(view(manager_, tag), unchanged(tag));
}

TEST_P(LanTillRoutes, PhoneCatalogueIndexAndPick) {
  EXPECT_EQ(get("/sync/catalogue", cashier_).body, "Permission denied: canViewContacts");
  // 2001 ids, one over what is accepted; the last line of the test sends 2000. The cashier lacks
  // the right as well, so the answer shows which check comes first.
  const auto big = send("POST", "/sync/catalogue/pick", cashier_,
                        json{{"products", std::vector<std::string>(2001, "p1")}}.dump());
  EXPECT_EQ(big.status, 400u);  // the size before the right
  EXPECT_EQ(big.body, "Too many records at once");
  EXPECT_EQ(send("POST", "/sync/catalogue/pick", cashier_, "{}").status, 403u);

  const std::string phone = link_phone("ph1", "manager-1");
  const json index = json::parse(get("/sync/catalogue", phone).body);
  EXPECT_EQ(index["unchanged"], false);
  EXPECT_EQ(index["products"].size(), 6u);
  // The index gives a short mark for each record instead of the record itself. The phone compares
  // marks and asks for the changed records through pick.
  EXPECT_EQ(index["products"]["p1"].get<std::string>().size(), 12u);
  const std::string tag = index["tag"];
  const json same = json::parse(get("/sync/catalogue?known=" + tag, phone).body);
  EXPECT_EQ(same, json::parse(R"({"tag":")" + tag + R"(","unchanged":true})"));

  sql("UPDATE products SET price = 11 WHERE id = 'p2'");
  const json changed = json::parse(get("/sync/catalogue?known=" + tag, phone).body);
  EXPECT_NE(changed["tag"], tag);
  // Only p2's mark moves. If p1's moved too, the phone would fetch records that had not changed.
  EXPECT_NE(changed["products"]["p2"], index["products"]["p2"]);
  EXPECT_EQ(changed["products"]["p1"], index["products"]["p1"]);

  auto pick = [&](const json& body) {
    return json::parse(send("POST", "/sync/catalogue/pick", manager_, body.dump()).body);
  };
  EXPECT_EQ(pick(json::object()), json::parse(R"({"products":[],"contacts":[]})"));
  // An id asked for twice comes back once, and an unknown one is left out without an error.
  const json picked = pick({{"products", {"p2", "p2", "nope"}}});
  ASSERT_EQ(picked["products"].size(), 1u);
  EXPECT_EQ(picked["products"][0]["price"], 11.0);
  EXPECT_EQ(pick({{"products", std::vector<std::string>(2000, "p1")}})["products"].size(), 1u);
}

// The histories are read a page at a time: every row once, newest first,
// also across pages whose rows share a timestamp.
TEST_P(LanTillRoutes, LongHistoriesWholeAndInOrder) {
  // One transaction for the 4600 rows. The same ids go into both tables, so a single loop can
  // check both histories.
  db_->transact([&](db::Connection& c) {
    for (int i = 0; i < 2300; ++i) {
      // Three timestamps for 2300 rows, so more than 760 share each one. Paging by time alone
      // would skip or repeat rows where a page ends within such a group.
      const std::string ts = "2024-05-01T10:00:0" + std::to_string(i % 3) + "Z";
      // Starting at 10000 keeps the ids at one length, so they sort as text in the order of their
      // numbers.
      const std::string id = "x" + std::to_string(10000 + i);
      c.execute(c.render("INSERT INTO sales (id, timestamp) VALUES ({p1}, {p2})"), {id, ts});
      c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name) "
                         "VALUES ({p1}, 'add', 1, {p2}, 'u', 'U')"),
                {id, ts});
    }
  });
  for (const char* path : {"/sales", "/cash"}) {
    const json list = json::parse(get(path, manager_).body);
    ASSERT_EQ(list.size(), 2300u) << path;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
      ids.insert(list[i]["id"].get<std::string>());
      if (i == 0) continue;
      // Time first and id second, both falling. The strict comparison also fails if a row is
      // repeated at the edge of two pages.
      const auto prev = std::make_pair(list[i - 1]["timestamp"].get<std::string>(), list[i - 1]["id"].get<std::string>());
      const auto cur = std::make_pair(list[i]["timestamp"].get<std::string>(), list[i]["id"].get<std::string>());
      EXPECT_GT(prev, cur) << path << " at " << i;
    }
    EXPECT_EQ(ids.size(), 2300u) << path;
  }
}

// How each body of these routes is read: what passes the reader (and goes on
// to the route's own rules) and what it refuses, with its message. The
// reader does not depend on the database: SQLite only.
TEST_P(LanTillRoutes, BodyReaders) {
  // Half of the runs would repeat the other half here, since a body is read before the database
  // comes into it.
  if (GetParam() == db::Dialect::Postgres) GTEST_SKIP() << "the readers are the same on both";
  constexpr const char* kShape = "Failed to deserialize the JSON body into the target type: ";
  // The refusal is compared as a beginning, so a row may leave out the position at the end of the
  // message.
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    std::string refusal;  // empty: the reader takes it
  };
  const std::string line = R"({"product_id":"p1","name":"A","quantity":1,"unit_price":10})";
  // Left without its closing brace on purpose: the case that uses it adds further fields and
  // closes the object.
  const std::string sale_min =
      R"({"user_id":"manager-1","user_name":"A","items":[)" + line + R"(],"subtotal":10,"total":10,"payment_method":"card")";
  // A body may also be an array in field order, where trailing optional fields can be left off:
  // eight elements are enough for a sale, seven are not. Where a position is given, it is the end
  // of what was read: in the doubled "name" of the recipe, column 18 is the closing quote of the
  // second key.
  const std::vector<Case> cases = {
      // POST /sales
      {"POST", "/sales", "", "Failed to parse the request body as JSON"},
      {"POST", "/sales", R"({"user_id":"x","items":[],"subtotal":0,"payment_method":"card"})",
       std::string(kShape) + "missing field `user_name`"},
      {"POST", "/sales", R"({"userId":"x","user_name":"A","items":[],"subtotal":0,"total":0,"paymentMethod":"card"})",
       std::string(kShape) + "missing field `user_id`"},
      {"POST", "/sales", R"({"expected_cursor":12.0,"user_id":"x"})", std::string(kShape) + "expected_cursor: invalid type"},
      {"POST", "/sales", R"({"discount":null})", std::string(kShape) + "discount: invalid type: null"},
      {"POST", "/sales", R"({"confirmed_no_stock":1})", std::string(kShape) + "confirmed_no_stock: invalid type"},
      {"POST", "/sales", R"({"items":[{"product_id":"p1","name":"A","quantity":1,"unit_price":1},{"product_id":"p1","name":"A","quantity":1}]})",
       std::string(kShape) + "items[1]: missing field `unit_price`"},
      {"POST", "/sales", R"({"items":[{"priceListId":"a","price_list_id":"a"}]})",
       std::string(kShape) + "items[0]: duplicate field `price_list_id`"},
      {"POST", "/sales", R"([null,"x","A",[],0,0,0])", std::string(kShape) + "invalid length 7, expected struct RestSalePayload with 11 elements"},
      {"POST", "/sales", R"([null,"manager-1","A",[["p1","A",1,10]],10,0,10,"card"])", ""},
      {"POST", "/sales", sale_min + R"(,"expected_cursor":null,"unknown":[1,{"a":2}]})", ""},
      // POST /cash
      {"POST", "/cash", R"({"type":"add","amount":20,"user_id":"x","user_name":"y"})", std::string(kShape) + "missing field `note`"},
      {"POST", "/cash", R"({"note":""})", std::string(kShape) + "missing field `type`"},
      {"POST", "/cash", R"({"type":"add","amount":"20","note":"","user_id":"x","user_name":"y"})",
       std::string(kShape) + "amount: invalid type"},
      {"POST", "/cash", R"(["add",20,"","x","y"])", ""},
      // POST /stock, PUT /stock/batches/{id}/expiry
      {"POST", "/stock", R"({"product_id":"p1","delta":1,"reason":"r","user_id":"x"})",
       std::string(kShape) + "missing field `product_name`"},
      {"POST", "/stock", R"({"product_id":"p1","product_name":"n","delta":"2","reason":"r","user_id":"x"})",
       std::string(kShape) + "delta: invalid type"},
      {"POST", "/stock", R"([null,"p1","n",1,"r","x"])", ""},
      {"POST", "/stock", R"([null,"p1","n",1,"r"])", std::string(kShape) + "invalid length 5"},
      {"PUT", "/stock/batches/1/expiry", R"({"expiry_date":20250101})", std::string(kShape) + "expiry_date: invalid type"},
      {"PUT", "/stock/batches/1/expiry", R"([null,"2030-01-01","x"])", "Failed to parse the request body as JSON"},
      {"PUT", "/stock/batches/1/expiry", R"({"batch_id":3})", ""},
      // Stocktakes
      {"POST", "/stocktakes", R"({"name":"n"})", std::string(kShape) + "missing field `scopeKind`"},
      {"POST", "/stocktakes", R"({"name":"n","scopeKind":"all","blindCount":0})", std::string(kShape) + "blindCount: invalid type"},
      {"PUT", "/stocktakes/s/lines/p1", R"({"countedQuantity":"3"})", std::string(kShape) + "countedQuantity: invalid type"},
      {"PUT", "/stocktakes/s/lines/p1", R"([3,"a","b","c"])", "Failed to parse the request body as JSON"},
      {"PUT", "/stocktakes/s/lines/p1", R"([3,"a","b"])", ""},
      // Purchases
      {"POST", "/purchases", R"({"items":[]})", std::string(kShape) + "missing field `total`"},
      {"POST", "/purchases", R"({"items":[],"total":0,"terms":null})",
       std::string(kShape) + "terms: invalid type: null, expected struct InvoiceTerms at line 1 column 34"},
      {"POST", "/purchases", R"({"items":[],"total":0,"terms":{"landed_charges":[{"kind":"freight","amount":5}]}})",
       std::string(kShape) + "terms.landed_charges[0]: missing field `basis` at line 1 column 78"},
      {"POST", "/purchases", R"({"items":[],"total":0,"terms":{"invoice_number":"a","invoice_number":"b"}})",
       std::string(kShape) + "terms: duplicate field `invoice_number` at line 1 column 68"},
      {"POST", "/purchases", R"({"items":[{"product_id":"p1","quantity":1}],"total":0})",
       std::string(kShape) + "items[0]: missing field `unit_cost`"},
      {"POST", "/purchases", R"({"expected_cursor":1.5,"items":[],"total":0})", std::string(kShape) + "expected_cursor: invalid type"},
      {"POST", "/purchases", R"([null,{},null,null,[]])", std::string(kShape) + "invalid length 5, expected struct RestPurchasePayload with 10 elements"},
      {"POST", "/purchases", R"([null,{},null,null,[],10])", ""},
      // Assemblies
      {"POST", "/assemblies/recipes",
       R"({"outputProductId":"p1","name":"R","outputQuantity":1,"note":null,"items":[{"componentProductId":"p2"}]})",
       std::string(kShape) + "items[0]: missing field `quantity` at line 1 column 102"},
      {"POST", "/assemblies/recipes", R"({"name":"R","name":"S"})",
       std::string(kShape) + "duplicate field `name` at line 1 column 18"},
      {"POST", "/assemblies/documents", R"({"recipeId":"r","kind":"build","outputQuantity":"2","note":null})",
       std::string(kShape) + R"(outputQuantity: invalid type: string "2", expected f64 at line 1 column 51)"},
      {"POST", "/assemblies/documents", R"({"recipeId":"r","kind":"build","outputQuantity":2,)",
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 50"},
      // Drafts, status, pick
      {"POST", "/sync/purchase-drafts", R"({"id":"d"})", std::string(kShape) + "missing field `items`"},
      {"POST", "/sync/purchase-drafts", R"({"id":7,"items":null})", std::string(kShape) + "id: invalid type"},
      {"POST", "/sync/purchase-drafts", R"(["d",null,null,null,null,0,0])", std::string(kShape) + "invalid length 7, expected struct SyncPurchaseDraftPayload with 8 elements"},
      {"POST", "/sync/purchase-drafts/status", "{}", ""},
      {"POST", "/sync/catalogue/pick", R"({"products":null})", std::string(kShape) + "products: invalid type: null"},
      {"POST", "/sync/catalogue/pick", R"({"products":[1]})", std::string(kShape) + "products[0]: invalid type"},
      {"POST", "/sync/catalogue/pick", R"({"store":"x"})", ""},
  };
  for (const Case& c : cases) {
    const auto r = send(c.method, c.path, manager_, c.body);
    // Being taken by the reader does not mean success: the route may still refuse the request by
    // its own rules. The checks are therefore only that the answer is neither a 422 nor one of the
    // reader's messages.
    if (c.refusal.empty()) {
      EXPECT_NE(r.status, 422u) << c.path << " " << c.body << ": " << r.body;
      EXPECT_NE(r.body.rfind("Failed to", 0), 0u) << c.path << " " << c.body << ": " << r.body;
    } else {
      EXPECT_EQ(r.body.substr(0, c.refusal.size()), c.refusal) << c.path << " " << c.body;
    }
  }
}

// Gives the runs the names Sqlite and Postgres instead of numbers, so a failure says which
// database it came from and a filter can select one.
INSTANTIATE_TEST_SUITE_P(Dialects, LanTillRoutes, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace kr::test
