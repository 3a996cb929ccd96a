// Sales per second of the register checkout: a 5-line cash sale sent as the
// front end sends it, through the dispatcher (argument reading, the
// caller's session, the till binding, the price check, FIFO stock, the
// cash movement, the session totals, the till state and the two domain
// events), on SQLite (WAL), with window events going nowhere. Baseline in
// the same run: one bare SQLite transaction writing the same rows on the
// same schema and settings with prepared, cached statements. Target: at
// least 0.5 of the bare rate.
//
// Also printed: statements per checkout (counted by SQLite's statement
// trace) and database-lock acquisitions per checkout, counted as the
// transactions begun plus the statements run outside any transaction (each
// of those is one call under the database lock).
//
// KR_BENCH_QUICK=1 runs a short version (well under 20 s).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "db/events/domain_events.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "db/sales/receipt_code.h"
#include "db/registers/binding_state.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/accounts_start_step.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Counters {
  long statements = 0;
  long locks = 0;
};

int on_trace(unsigned kind, void* ctx, void* p, void* x) {
  if (kind != SQLITE_TRACE_STMT) return 0;
  auto* c = static_cast<Counters*>(ctx);
  const char* sql = static_cast<const char*>(x);
  // Statements run from inside triggers are reported as "-- ..." comments.
  if (sql && std::strncmp(sql, "--", 2) == 0) return 0;
  ++c->statements;
  sqlite3* db = sqlite3_db_handle(static_cast<sqlite3_stmt*>(p));
  const bool begins = sql && (std::strncmp(sql, "BEGIN", 5) == 0);
  if (begins || sqlite3_get_autocommit(db)) ++c->locks;
  return 0;
}

struct Till {
  std::filesystem::path dir;
  kr::secrets::FakeSealer sealer{"bench-pc"};
  kr::app::EventBus events;
  kr::app::App app{events};
  std::shared_ptr<kr::db::DbState> db;
  std::unique_ptr<kr::app::Dispatcher> dispatcher;
  std::string token, register_id;
  sqlite3* raw = nullptr;

  explicit Till(const std::string& tag) {
    dir = std::filesystem::temp_directory_path() / ("kr-bench-checkout-" + tag + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kr::db::DatabaseTarget target = kr::db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
    app.manage(db);
    auto sources = std::make_shared<kr::app::AuthSources>();
    sources->sealer = &sealer;
    sources->auth_secret_env = [] { return std::optional<std::string>(); };
    sources->data_dir = dir;
    app.manage(sources);
    {
      kr::app::AuthCall call(app);
      kr::users::accounts_start_step(call.state());
    }
    auto binding = kr::registers::establish_register_binding(*db, "machine-bench-0001", false, nullptr);
    app.manage(std::make_shared<kr::registers::RegisterBindingState>(binding));
    register_id = binding.binding ? binding.binding->register_id : std::string();
    dispatcher = std::make_unique<kr::app::Dispatcher>(kr::app::build_command_table(), app);
    const auto login = run("auth_login", {{"passkey", "6829"}});
    token = json::parse(login)["token"];
    db->run([&](kr::db::Connection& c) {
      raw = dynamic_cast<kr::db::SqliteConnection&>(c).handle();
      for (int i = 1; i <= 5; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, stock, cost) VALUES (?1, ?2, 1e9, 9)", {id, "Article " + id});
        c.execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                  "created_at) VALUES (?1, 1e9, 1e9, 9, '2024-01-01T00:00:00Z')",
                  {id});
      }
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ('sh1', ?1, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {register_id});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ('ws1', 'manager-1', 'Admin', ?1, '2024-05-01', 't', 'active', "
                "0, 0)",
                {register_id});
    });
  }
  ~Till() {
    dispatcher.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  std::string run(const std::string& name, const json& args) {
    const kr::app::CommandCall call{name, kr::app::Payload::of_json(args), "main"};
    auto r = dispatcher->run_now(*dispatcher->table().find(name), call);
    if (!r.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.body.c_str());
      std::exit(1);
    }
    return r.body;
  }
};

json checkout_args(const std::string& id, const std::string& token) {
  json items = json::array();
  for (int i = 1; i <= 5; ++i)
    items.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                     {"price", 10}});
  json sale = {{"id", id}, {"items", items}, {"subtotal", 50}, {"discount", 0}, {"total", 50},
               {"paymentMethod", "cash"}, {"clientNumber", 1}, {"cashierName", "Admin"},
               {"cashierId", "manager-1"}, {"businessDate", "2024-05-01"}, {"sessionId", "ws1"}};
  json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                  {"clientCarts", json::object()}, {"updatedAt", "t"}};
  return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token}}}};
}

double checkout_rate(int n, Counters& counters) {
  Till till("cmd");
  for (int i = 0; i < 20; ++i) till.run("sales_finalize_register_checkout", checkout_args("warm-" + std::to_string(i), till.token));
  std::vector<json> args;
  args.reserve(n);
  for (int i = 0; i < n; ++i) args.push_back(checkout_args("att-" + std::to_string(i), till.token));
  till.db->run([&](kr::db::Connection&) { sqlite3_trace_v2(till.raw, SQLITE_TRACE_STMT, on_trace, &counters); });
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) till.run("sales_finalize_register_checkout", args[i]);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  till.db->run([&](kr::db::Connection&) { sqlite3_trace_v2(till.raw, 0, nullptr, nullptr); });
  return n / s;
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql);
      std::exit(1);
    }
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& real(int i, double v) {
    sqlite3_bind_double(s, i, v);
    return *this;
  }
  void step() {
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_reset(s);
  }
};

// The rows one checkout writes, with the statements prepared once.
double bare_rate(int n) {
  Till till("bare");
  sqlite3* db = till.raw;
  till.db->run([](kr::db::Connection& c) { kr::db::ensure_domain_events_sqlite(c); });
  Stmt begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  Stmt sale(db,
            "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, "
            "discount, discount_type, total, payment_method, client_number, cashier_name, cashier_id, client_id, "
            "refunded_items_json, fully_refunded, stamp_duty, receipt_code) VALUES (?1, ?2, ?3, '2024-05-01', 'ws1', "
            "'sh1', ?4, 50, 0, NULL, 50, 'cash', 1, 'Admin', 'manager-1', NULL, NULL, NULL, 0, ?5)");
  Stmt product(db, "UPDATE products SET stock = stock - 1 WHERE id = ?1");
  Stmt batch(db, "UPDATE inventory_batches SET remaining_quantity = remaining_quantity - 1 WHERE product_id = ?1");
  Stmt cash(db,
            "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
            "business_date, session_id, shift_id, source_id) VALUES (?1, 'sale', 50, ?2, 'kr:note.sale {\"client\":1}', "
            "'manager-1', 'Admin', ?3, '2024-05-01', 'ws1', 'sh1', ?4)");
  Stmt session(db, "UPDATE work_sessions SET sales_total = sales_total + 50, expected_cash = expected_cash + 50 "
                   "WHERE id = 'ws1'");
  Stmt till_state(db,
                  "INSERT INTO register_sessions (register_id, active_client, discount, client_carts_json, updated_at) "
                  "VALUES (?1, 1, 0, '{}', ?2) ON CONFLICT(register_id) DO UPDATE SET updated_at = excluded.updated_at");
  Stmt event(db, "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) "
                 "VALUES (?1, ?2, ?3, 'manager-1', ?4)");
  json lines = json::array();
  for (int i = 1; i <= 5; ++i)
    lines.push_back({{"id", "p" + std::to_string(i)}, {"name", "Article p" + std::to_string(i)}, {"quantity", 1},
                     {"price", 10}, {"cost", 9}, {"stockTracked", true}});
  const std::string items = lines.dump();
  const std::string ts = "2024-05-01T10:00:00.000Z";
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    const std::string id = "bare-" + std::to_string(i);
    begin.step();
    sale.text(1, id).text(2, ts).text(3, till.register_id).text(4, items).text(5, kr::sales::receipt_code(id)).step();
    for (int k = 1; k <= 5; ++k) {
      const std::string p = "p" + std::to_string(k);
      product.text(1, p).step();
      batch.text(1, p).step();
    }
    cash.text(1, "cash-for-" + id).text(2, ts).text(3, till.register_id).text(4, id).step();
    session.step();
    till_state.text(1, till.register_id).text(2, ts).step();
    event.text(1, "sales").text(2, "created").text(3, id).text(4, ts).step();
    event.text(1, "stock").text(2, "changed").text(3, id).text(4, ts).step();
    commit.step();
  }
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int n = quick ? 300 : 3000;
  Counters counters;
  const double checkout = checkout_rate(n, counters);
  const double bare = bare_rate(n);
  std::printf("checkout: %.0f sales/s; bare transaction: %.0f sales/s (%d sales each)\n", checkout, bare, n);
  std::printf("checkout/bare ratio: %.2f; statements per checkout: %.1f; lock acquisitions per checkout: %.1f\n",
              checkout / bare, static_cast<double>(counters.statements) / n, static_cast<double>(counters.locks) / n);
  return 0;
}
