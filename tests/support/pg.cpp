/*
 * Makes and drops throw-away PostgreSQL databases and stages lock contention between sessions
 * inside them. Each PgDatabase connects to the server's own database to create or drop its own,
 * then hands out a URL made from the server's. The two contention helpers start writers on threads
 * and use wait_for_lock_waiters to see that these are blocked before letting the lock go, so the
 * overlap rests on what the server reports, not on sleeps.
 */
#include "tests/support/pg.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <fmt/format.h>
#include <unistd.h>

#include "db/frame/db_state.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/stock/stock_locks.h"

namespace kr::test {

std::optional<std::string> pg_server_url() {
  const char* u = std::getenv("KR_TEST_PG_URL");
  // An empty value counts as no server, like an unset one.
  if (!u || !*u) return std::nullopt;
  return std::string(u);
}

bool pg_required() {
  const char* r = std::getenv("KR_TEST_PG_REQUIRED");
  return r && std::string(r) == "1";
}

namespace {
std::string with_database(const std::string& server, const std::string& db) {
  // The server URL ends with "/postgres".
  auto slash = server.rfind('/');
  // Keeps everything up to the last slash, so ".../postgres" with "kr_t_4711_0" gives
  // ".../kr_t_4711_0".
  return server.substr(0, slash + 1) + db;
}
}  // namespace

std::string wait_for_lock_waiters(const std::string& url, int n) {
  auto watcher = db::PgConnection::connect(url);
  // Counts the waiting sessions of the whole database, whoever opened them, so a test should have
  // no other blocked sessions there.
  const auto count = [&] {
    return watcher->one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                        "wait_event_type='Lock'",
                        {}, [](const db::Row& r) { return r.i64(0); });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::int64_t seen = count();
  // Also ends when more than n wait: with n = 1 and two waiting it stops at once and the report
  // below is returned.
  while (seen < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen = count();
  }
  if (seen == n) return {};
  std::string out = fmt::format("{} sessions wait for a lock, not {}:", seen, n);
  // The watcher leaves its own session out of the report.
  watcher->query("SELECT pid::bigint, COALESCE(state, ''), COALESCE(wait_event_type, ''), COALESCE(wait_event, ''), "
                 "COALESCE(query, '') FROM pg_stat_activity "
                 "WHERE datname=current_database() AND pid <> pg_backend_pid() ORDER BY pid",
                 {}, [&](const db::Row& r) {
                   out += fmt::format("\n  {} {} {}/{}: {}", r.i64(0), r.text(1), r.text(2), r.text(3), r.text(4));
                   return true;
                 });
  return out;
}

TwoTries two_tries_behind_a_lock(const std::string& url, const std::function<void()>& first,
                                 const std::function<void()>& second, const std::function<void()>& release) {
  TwoTries out{{}, "<no error>", "<no error>"};
  // An exception leaving a thread's function would end the whole process, so each thread turns its
  // own into text.
  const auto run = [](const std::function<void()>& write, std::string& error) {
    try {
      write();
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::thread one([&] { run(first, out.first); });
  std::thread two([&] { run(second, out.second); });
  out.waiting = wait_for_lock_waiters(url, 2);
  // Runs even when the wait failed, since the joins below would otherwise hang on writers still
  // blocked.
  release();
  one.join();
  two.join();
  return out;
}

BesideASale write_beside_a_waiting_sale(const std::string& url, db::DbState& selling_till, const std::string& held,
                                        const std::vector<std::string>& sold, const std::function<void()>& write) {
  const auto error_of = [](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  };
  auto holder = db::PgConnection::connect(url);
  // The row lock lasts until the transaction ends; without this begin it would go as soon as the
  // SELECT finished.
  holder->begin(db::TxMode::Deferred);
  holder->execute("SELECT id FROM products WHERE id = $1 FOR UPDATE", {held});
  BesideASale out{"", "-", "-"};
  std::thread selling([&] {
    out.sale = error_of([&] { selling_till.transact([&](db::Connection& c) { stock::lock_products_for_stock(c, sold); }); });
  });
  // The write starts only after the sale is seen waiting, which fixes their order.
  out.waiting = wait_for_lock_waiters(url, 1);
  std::thread writing([&] { out.write = error_of(write); });
  // The second wait is skipped after a failed first one, keeping the first report and saving
  // another two minutes.
  if (out.waiting.empty()) out.waiting = wait_for_lock_waiters(url, 2);
  holder->batch("COMMIT");
  selling.join();
  writing.join();
  return out;
}

PgDatabase::PgDatabase() : PgDatabase(std::string()) {}

PgDatabase::PgDatabase(const std::string& template_name) {
  // The process id keeps parallel test processes apart and the counter the databases within one,
  // as in kr_t_4711_0, then kr_t_4711_1.
  static std::atomic<int> counter{0};
  auto server = pg_server_url();
  if (!server) throw std::runtime_error("no PostgreSQL test server");
  name_ = fmt::format("kr_t_{}_{}", getpid(), counter++);
  auto admin = db::PgConnection::connect(*server);
  // Process ids come round again, so a killed earlier run may have left a database of this name.
  admin->batch(fmt::format("DROP DATABASE IF EXISTS {}", name_));
  if (template_name.empty()) admin->batch(fmt::format("CREATE DATABASE {}", name_));
  else admin->batch(fmt::format("CREATE DATABASE {} TEMPLATE {}", name_, template_name));
  url_ = with_database(*server, name_);
}

std::string PgDatabase::schema_template() {
  // Built once; the object's destructor drops it at exit. No connection to
  // it stays open, as a template needs.
  static const std::unique_ptr<PgDatabase> tmpl = [] {
    auto d = std::make_unique<PgDatabase>();
    db::open_database(db::PostgresTarget{d->url()});
    return d;
  }();
  return tmpl->name();
}

// FORCE ends sessions still connected, which would otherwise make the drop fail. Errors are
// swallowed because an exception leaving a destructor ends the process.
PgDatabase::~PgDatabase() {
  try {
    auto server = pg_server_url();
    auto admin = db::PgConnection::connect(*server);
    admin->batch(fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", name_));
  } catch (...) {
  }
}

std::unique_ptr<db::DbState> open_till(const std::string& url) {
  const db::DatabaseTarget target = db::PostgresTarget{url};
  return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
}

double one_real(db::DbState& db, const std::string& sql) {
  return db.run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
}

}  // namespace kr::test
