// GET /sync/snapshot as phones get it, on shops seeded straight into the
// database: S (1,000 products, 10,000 sales), M (10,000 / 100,000) and L
// (100,000 / 1,000,000), the sales spread over nine years, each with its
// drawer movement, its two events and its journal entry as the tills leave
// them. The body is read by the client and dropped, as a phone on the
// network costs this machine nothing but the sending. For each size:
//  - SQLite: the route against a bare VACUUM INTO of the shop's file
//    (target <= 1.5x);
//  - PostgreSQL: the same shop moved into PostgreSQL, the route against a
//    bare VACUUM INTO of the same rows, i.e. of the copy the route made
//    (target <= 2x);
//  - the resident memory the program gains while a copy is made and sent
//    (target <= 100 MB on L);
//  - ten phones at once on SQLite: every one answered, a copy or "busy"
//    with the time to ask again, and the memory gained meanwhile.
// KR_BENCH_SIZES picks the sizes ("S M L" by default, "S M" with
// KR_BENCH_QUICK=1). PostgreSQL needs KR_TEST_PG_URL (scripts/with-postgres).
// The last line: "snapshot: L sqlite/vacuum A; postgresql/vacuum B; memory +C MB; ten phones +D MB".
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_till.h"
#include "db/frame/pg_connection.h"
#include "db/move/shop_move.h"
#include "db/sync/change_journal.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Size {
  std::string name;
  long products, sales;
};

// Resident kilobytes now, or at the peak since the last reset.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::string_view(field).size(), nullptr, 10);
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the process gains at its peak while `work` runs, in MB.
template <class F>
double peak_gain_mb(F&& work) {
  const long before = status_kb("VmRSS:");
  reset_peak();
  work();
  return std::max(0L, status_kb("VmHWM:") - before) / 1024.0;
}

void seed(kr::db::DbState& db, const Size& n) {
  db.run([&](kr::db::Connection& c) {
    c.batch("BEGIN");
    c.batch(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO products (id, name, price, stock, cost, barcodes, category) SELECT printf('prod-%06d', i), "
        "'Article ' || i, 10 + i % 7, 20, 6, '[\"' || (3000000000000 + i) || '\"]', 'Famille ' || (i % 40) FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
        "INSERT INTO sales (id, timestamp, register_id, business_date, session_id, shift_id, items_json, subtotal, "
        "total, payment_method, cashier_name, cashier_id) SELECT printf('past-%08d', i), "
        "strftime('%Y-%m-%dT10:00:00.000Z', '2024-04-30', '-' || (i % 3285) || ' days'), 'reg-1', "
        "date('2024-04-30', '-' || (i % 3285) || ' days'), 'ws-old', 'sh-old', "
        "'[{{\"id\":\"prod-' || printf('%06d', i % {2}) || '\",\"name\":\"Article\",\"quantity\":2,\"price\":10,"
        "\"cost\":6}}]', 20, 20, 'cash', 'Amel', 'manager-1' FROM n;"
        "INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, session_id, "
        "source_id) SELECT 'cash-for-' || id, 'sale', 20, timestamp, '', 'manager-1', 'Amel', register_id, "
        "session_id, id FROM sales WHERE id LIKE 'past-%';"
        "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) SELECT 'sales', 'created', id, "
        "'manager-1', timestamp FROM sales WHERE id LIKE 'past-%';"
        "INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at) SELECT 'stock', 'changed', id, "
        "'manager-1', timestamp FROM sales WHERE id LIKE 'past-%';",
        n.products - 1, n.sales - 1, n.products));
    c.batch("COMMIT");
  });
  kr::db::install_change_journal(db);
  // The journal a compacted history leaves: one entry per row that changed.
  db.run([&](kr::db::Connection& c) {
    c.batch(
        "INSERT INTO sync_changes (table_name, row_key) SELECT 'products', json_array(id) FROM products;"
        "INSERT INTO sync_changes (table_name, row_key) SELECT 'sales', json_array(id) FROM sales;");
  });
}

double vacuum_seconds(const fs::path& from, const fs::path& dir) {
  std::vector<double> t;
  for (int run = 0; run < 3; ++run) {
    const fs::path copy = dir / ("bare-" + std::to_string(run) + ".sqlite");
    auto c = kr::db::SqliteConnection::open(from, false);
    const auto t0 = Clock::now();
    c->batch("VACUUM INTO '" + copy.string() + "'");
    t.push_back(seconds_since(t0));
    fs::remove(copy);
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

struct RouteRun {
  double seconds = 0;
  double gain_mb = 0;
};

// The median of three copies through the route, and the memory the first
// one gained.
RouteRun route_run(std::uint16_t port, const std::string& token) {
  std::vector<double> t;
  RouteRun out;
  for (int run = 0; run < 3; ++run) {
    auto once = [&] {
      kr::bench::LanClient phone(port, token);
      const auto t0 = Clock::now();
      const auto [status, size] = phone.drain("/sync/snapshot");
      t.push_back(seconds_since(t0));
      if (status != 200 || size == 0) {
        std::fprintf(stderr, "[snapshot] the route answered %u\n", status);
        std::exit(1);
      }
    };
    if (run == 0) out.gain_mb = peak_gain_mb(once);
    else once();
  }
  std::sort(t.begin(), t.end());
  out.seconds = t[1];
  return out;
}

struct TenPhones {
  int copies = 0, busy = 0;
  double seconds = 0, gain_mb = 0;
};

TenPhones ten_at_once(std::uint16_t port, const std::string& token) {
  TenPhones out;
  const auto t0 = Clock::now();
  out.gain_mb = peak_gain_mb([&] {
    std::vector<std::future<unsigned>> asked;
    for (int i = 0; i < 10; ++i)
      asked.push_back(std::async(std::launch::async, [&] {
        kr::bench::LanClient phone(port, token);
        return phone.drain("/sync/snapshot").first;
      }));
    for (auto& f : asked) {
      const unsigned status = f.get();
      if (status == 200) ++out.copies;
      else if (status == 503) ++out.busy;
      else {
        std::fprintf(stderr, "[snapshot] a phone of ten was answered %u\n", status);
        std::exit(1);
      }
    }
  });
  out.seconds = seconds_since(t0);
  return out;
}

struct Figures {
  double sqlite_ratio = 0, pg_ratio = 0, sqlite_mb = 0, pg_mb = 0, ten_mb = 0;
};

Figures measure(const Size& n, const char* pg_url) {
  Figures f;
  kr::bench::SignedInTill till("kr-bench-snapshot-" + n.name + "-", "machine-bench-snap-" + n.name);
  ::setenv("XDG_DATA_HOME", till.dir.c_str(), 1);
  auto t0 = Clock::now();
  seed(*till.db, n);
  std::printf("[snapshot] %s: %ld products, %ld sales seeded in %.1f s\n", n.name.c_str(), n.products, n.sales,
              seconds_since(t0));
  const fs::path file = till.dir / "pos.sqlite";
  till.db->run([](kr::db::Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
  const double bare = vacuum_seconds(file, till.dir);
  {
    kr::bench::TillLanServer server(till.app);
    const RouteRun r = route_run(server.port(), till.token);
    const TenPhones ten = ten_at_once(server.port(), till.token);
    f.sqlite_ratio = r.seconds / bare;
    f.sqlite_mb = r.gain_mb;
    f.ten_mb = ten.gain_mb;
    std::printf(
        "[snapshot] %s sqlite: route %.1f ms, bare VACUUM INTO %.1f ms (%.2fx), +%.1f MB; ten phones at once: %d "
        "copies, %d busy, %.1f s, +%.1f MB\n",
        n.name.c_str(), r.seconds * 1e3, bare * 1e3, f.sqlite_ratio, r.gain_mb, ten.copies, ten.busy, ten.seconds,
        ten.gain_mb);
  }
  if (!pg_url) return f;

  const std::string admin = pg_url;
  std::string name = "kr_bench_snapshot_" + n.name + "_" + std::to_string(::getpid());
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const std::string url = admin.substr(0, admin.rfind('/') + 1) + name;
  kr::db::PgConnection::connect(admin)->batch("CREATE DATABASE " + name);
  {
    const kr::db::PostgresTarget target{url};
    kr::db::DbState moved(kr::db::ResolvedDbConfig{{}, target, kr::db::DatabaseConfigSource::SavedFile},
                          kr::db::open_database(target));
    t0 = Clock::now();
    kr::db::move::shop_move_run(moved, file);
    std::printf("[snapshot] %s moved into PostgreSQL in %.1f s\n", n.name.c_str(), seconds_since(t0));
  }
  {
    kr::bench::SignedInTill pg("kr-bench-snapshot-pg-" + n.name + "-", "machine-bench-snap-pg-" + n.name,
                               kr::db::DatabaseTarget{kr::db::PostgresTarget{url}});
    ::setenv("XDG_DATA_HOME", pg.dir.c_str(), 1);
    kr::db::install_change_journal(*pg.db);
    kr::bench::TillLanServer server(pg.app);
    const RouteRun r = route_run(server.port(), pg.token);
    // The same rows: the copy the route makes, written whole by VACUUM INTO.
    const fs::path made = pg.dir / "made.sqlite";
    {
      kr::bench::LanClient phone(server.port(), pg.token);
      const auto [status, body] = phone.send(http::verb::get, "/sync/snapshot");
      std::ofstream(made, std::ios::binary) << body;
    }
    const double same_rows = vacuum_seconds(made, pg.dir);
    f.pg_ratio = r.seconds / same_rows;
    f.pg_mb = r.gain_mb;
    std::printf("[snapshot] %s postgresql: route %.1f ms, bare VACUUM INTO of the same rows %.1f ms (%.2fx), +%.1f MB\n",
                n.name.c_str(), r.seconds * 1e3, same_rows * 1e3, f.pg_ratio, r.gain_mb);
  }
  kr::db::PgConnection::connect(admin)->batch("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  return f;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  std::string picked = std::getenv("KR_BENCH_SIZES") ? std::getenv("KR_BENCH_SIZES") : (quick ? "S M" : "S M L");
  const char* pg_url = std::getenv("KR_TEST_PG_URL");
  if (!pg_url || !*pg_url) {
    std::fprintf(stderr, "[snapshot] KR_TEST_PG_URL not set: PostgreSQL not measured\n");
    pg_url = nullptr;
  }
  const std::vector<Size> all = {{"S", 1000, 10000}, {"M", 10000, 100000}, {"L", 100000, 1000000}};
  Figures last;
  std::string last_name;
  std::istringstream words(picked);
  for (std::string w; words >> w;) {
    for (const Size& s : all) {
      if (s.name != w) continue;
      last = measure(s, pg_url);
      last_name = s.name;
    }
  }
  std::printf("snapshot: %s sqlite/vacuum %.2f; postgresql/vacuum %.2f; memory +%.0f MB (postgresql +%.0f MB); ten "
              "phones +%.0f MB\n",
              last_name.c_str(), last.sqlite_ratio, last.pg_ratio, last.sqlite_mb, last.pg_mb, last.ten_mb);
  return 0;
}
