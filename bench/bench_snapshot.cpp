// GET /sync/snapshot as phones get it, on shops seeded straight into the
// database: S (1,000 products, 10,000 sales), M (10,000 / 100,000) and L
// (100,000 / 1,000,000), the sales spread over nine years, each with its
// drawer movement, its two events and its journal entry as the tills leave
// them. The body is read by the client and dropped, as a phone on the
// network costs this machine nothing but the sending. For each size:
//  - SQLite: the route against a bare VACUUM INTO of the shop's file
//    (target <= 1.5x);
//  - PostgreSQL: the same shop moved into PostgreSQL, the route against the
//    bare making of the same file from the same rows (target <= 2x). A copy
//    from PostgreSQL cannot be a page copy: the server hands rows, not the
//    SQLite file's tables and index trees, so every row must be written and
//    every index sorted. The bare figure is the slower of the two halves a
//    copy cannot do without, which it may do side by side: reading the rows
//    (a bare COPY of each table the copy holds rows of, drained) and writing
//    them (SQLite itself loading the same rows into the same schema from a
//    file that holds them, row by row, the indexes made after). The route
//    and the two halves are timed in turns, a round of each three times, so
//    the load that other programs put on the machine weighs on both sides
//    alike. The processor time of each side is printed beside (this
//    process's threads, the phone's own reading left out, and the
//    PostgreSQL server's processes): it is what the copy costs when the
//    machine has no core to spare, where the copy cannot overlap its halves
//    as it does on free cores. A VACUUM INTO of the same rows (the copy the
//    route made) is printed beside it too: it copies index trees whole,
//    which only a SQLite source has;
//  - the resident memory the program gains while a copy is made and sent
//    (target <= 100 MB on L);
//  - ten phones at once on SQLite and on PostgreSQL: every one answered, a
//    copy or "busy" with the time to ask again, and the memory gained
//    meanwhile (target <= 100 MB on L).
// KR_BENCH_SIZES picks the sizes ("S M L" by default, "S M" with
// KR_BENCH_QUICK=1). PostgreSQL needs KR_TEST_PG_URL (scripts/with-postgres).
// The last line: "snapshot: L sqlite/vacuum A; postgresql/bare B (vacuum C); memory +D MB (postgresql +E MB); ten
// phones +F MB (postgresql +G MB)", the figures of the last size measured, which exits 1 when
// one of them misses its target.
#include <time.h>
#include <unistd.h>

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
#include <libpq-fe.h>

#include "bench/bench_pg.h"
#include "bench/bench_till.h"
#include "bench/bench_timing.h"
#include "bench/snapshot_bare.h"
#include "db/frame/pg_connection.h"
#include "db/move/shop_move.h"
#include "db/sync/change_journal.h"

namespace {

using kr::bench::bare_read;
using kr::bench::BareWrite;
using kr::bench::filled_tables;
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

// One VACUUM INTO of `from` into `copy` (removed after), in seconds.
double vacuum_once(const fs::path& from, const fs::path& copy) {
  auto c = kr::db::SqliteConnection::open(from, false);
  const auto t0 = Clock::now();
  c->batch("VACUUM INTO '" + copy.string() + "'");
  const double seconds = seconds_since(t0);
  fs::remove(copy);
  return seconds;
}

double vacuum_seconds(const fs::path& from, const fs::path& dir) {
  std::vector<double> t;
  for (int run = 0; run < 3; ++run) t.push_back(vacuum_once(from, dir / ("bare-" + std::to_string(run) + ".sqlite")));
  std::sort(t.begin(), t.end());
  return t[1];
}

// Processor time, in seconds: this process's (all its threads), the calling
// thread's, and the PostgreSQL server's (the postmaster, the backends it has
// reaped and those still running), read from /proc.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class ServerCpu {
 public:
  explicit ServerCpu(const std::string& url) {
    auto pg = kr::db::PgConnection::connect(url);
    const std::string dir = pg->one("SHOW data_directory", {}, [](const kr::db::Row& r) { return r.text(0); });
    std::ifstream in(fs::path(dir) / "postmaster.pid");
    in >> postmaster_;
  }
  double seconds() const {
    if (postmaster_ <= 0) return 0;
    long ticks = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const std::string pid = name;
      std::ifstream in(entry.path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) continue;
      // Fields after the command's closing parenthesis: state is the third.
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream f(stat.substr(close + 2));
      std::vector<long> v(15);
      std::string state;
      f >> state;
      for (long& x : v) f >> x;
      // v[0] is the parent, v[10..13] user, system, reaped children's user and system.
      if (std::stol(pid) == postmaster_) ticks += v[10] + v[11] + v[12] + v[13];
      else if (v[0] == postmaster_) ticks += v[10] + v[11];
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  long postmaster_ = 0;
};

// Wall and processor time of one run of a side.
struct Run {
  double wall = 0, cpu = 0;
};

// Times `once`: its wall time, and the processor time of this process (less
// the calling thread's when `leave_caller` — the phone's reading of the
// reply) and of the server.
template <class F>
Run timed(const ServerCpu& server, bool leave_caller, F&& once) {
  const double p0 = process_cpu_seconds(), t0 = thread_cpu_seconds(), s0 = server.seconds();
  const auto w0 = Clock::now();
  once();
  Run r;
  r.wall = seconds_since(w0);
  r.cpu = process_cpu_seconds() - p0 + server.seconds() - s0;
  if (leave_caller) r.cpu -= thread_cpu_seconds() - t0;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One copy through the route, read to its end and dropped, as a phone reads it.
void route_once(std::uint16_t port, const std::string& token) {
  kr::bench::LanClient phone(port, token);
  const auto [status, size] = phone.drain("/sync/snapshot");
  if (status != 200 || size == 0) {
    std::fprintf(stderr, "[snapshot] the route answered %u\n", status);
    std::exit(1);
  }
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
  double sqlite_ratio = 0, pg_ratio = 0, pg_vacuum_ratio = 0, sqlite_mb = 0, pg_mb = 0, ten_mb = 0, pg_ten_mb = 0;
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
  {
    kr::bench::TillLanServer server(till.app);
    // The first copy for the memory it gains; then the route and the bare
    // VACUUM INTO in turns, three rounds (a b, b a, a b), the ratio the
    // median of the rounds' ratios. Timed three and three one block after
    // the other, the route's block fell on a load that rose from 8 to 40 and
    // read 1.65 on L against its 1.5.
    f.sqlite_mb = peak_gain_mb([&] { route_once(server.port(), till.token); });
    std::vector<double> routes, bares, ratios;
    kr::bench::in_turns(
        3,
        [&](int) {
          const auto t0 = Clock::now();
          route_once(server.port(), till.token);
          routes.push_back(seconds_since(t0));
        },
        [&](int round) { bares.push_back(vacuum_once(file, till.dir / ("bare-" + std::to_string(round) + ".sqlite"))); });
    for (std::size_t i = 0; i < routes.size(); ++i) ratios.push_back(routes[i] / bares[i]);
    const double route = median(routes), bare = median(bares);
    const TenPhones ten = ten_at_once(server.port(), till.token);
    f.sqlite_ratio = median(ratios);
    f.ten_mb = ten.gain_mb;
    std::printf(
        "[snapshot] %s sqlite: route %.1f ms, bare VACUUM INTO %.1f ms (%.2fx), +%.1f MB; ten phones at once: %d "
        "copies, %d busy, %.1f s, +%.1f MB\n",
        n.name.c_str(), route * 1e3, bare * 1e3, f.sqlite_ratio, f.sqlite_mb, ten.copies, ten.busy, ten.seconds,
        ten.gain_mb);
  }
  if (!pg_url) return f;

  std::string name = "kr_bench_snapshot_" + n.name + "_" + std::to_string(::getpid());
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
  kr::bench::PgShopDatabases databases(pg_url);
  const std::string url = std::get<kr::db::PostgresTarget>(databases.create(name)).url;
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
    const ServerCpu server_cpu(url);
    f.pg_mb = peak_gain_mb([&] { route_once(server.port(), pg.token); });
    const TenPhones ten = ten_at_once(server.port(), pg.token);
    f.pg_ten_mb = ten.gain_mb;
    std::printf("[snapshot] %s postgresql: ten phones at once: %d copies, %d busy, %.1f s, +%.1f MB\n",
                n.name.c_str(), ten.copies, ten.busy, ten.seconds, ten.gain_mb);
    // The same rows: the copy the route makes.
    const fs::path made = pg.dir / "made.sqlite";
    {
      kr::bench::LanClient phone(server.port(), pg.token);
      const auto [status, body] = phone.send(http::verb::get, "/sync/snapshot");
      std::ofstream(made, std::ios::binary) << body;
    }
    const auto tables = filled_tables(made);
    const BareWrite write(made, tables);
    std::vector<double> route_wall, read_wall, write_wall, route_cpu, read_cpu, write_cpu;
    for (int round = 0; round < 3; ++round) {
      const Run r = timed(server_cpu, true, [&] { route_once(server.port(), pg.token); });
      const Run rd = timed(server_cpu, false, [&] { bare_read(url, tables); });
      const fs::path rebuilt = pg.dir / ("rebuilt-" + std::to_string(round) + ".sqlite");
      write.prepare(rebuilt);
      const Run wr = timed(server_cpu, false, [&] { write(rebuilt); });
      fs::remove(rebuilt);
      route_wall.push_back(r.wall), route_cpu.push_back(r.cpu);
      read_wall.push_back(rd.wall), read_cpu.push_back(rd.cpu);
      write_wall.push_back(wr.wall), write_cpu.push_back(wr.cpu);
    }
    const double route = median(route_wall), read = median(read_wall), wrote = median(write_wall);
    const double bare = std::max(read, wrote);
    const double cpu = median(route_cpu), bare_cpu = median(read_cpu) + median(write_cpu);
    const double vacuum = vacuum_seconds(made, pg.dir);
    f.pg_ratio = route / bare;
    f.pg_vacuum_ratio = route / vacuum;
    std::printf(
        "[snapshot] %s postgresql: route %.1f ms, bare %.1f ms (%.2fx; reading the rows %.1f ms, writing them %.1f ms), "
        "VACUUM INTO of the same rows %.1f ms (%.2fx), +%.1f MB; processor time: route %.1f ms, both halves %.1f ms "
        "(%.2fx; reading %.1f ms, writing %.1f ms)\n",
        n.name.c_str(), route * 1e3, bare * 1e3, f.pg_ratio, read * 1e3, wrote * 1e3, vacuum * 1e3, f.pg_vacuum_ratio,
        f.pg_mb, cpu * 1e3, bare_cpu * 1e3, cpu / bare_cpu, median(read_cpu) * 1e3, median(write_cpu) * 1e3);
  }
  return f;
}

}  // namespace

static int bench_main() {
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
  std::printf("snapshot: %s sqlite/vacuum %.2f; postgresql/bare %.2f (vacuum %.2f); memory +%.0f MB (postgresql +%.0f "
              "MB); ten phones +%.0f MB (postgresql +%.0f MB)\n",
              last_name.c_str(), last.sqlite_ratio, last.pg_ratio, last.pg_vacuum_ratio, last.sqlite_mb, last.pg_mb,
              last.ten_mb, last.pg_ten_mb);
  bool met = last.sqlite_ratio <= 1.5 && (!pg_url || last.pg_ratio <= 2.0);
  if (last_name == "L") met = met && std::max({last.sqlite_mb, last.pg_mb, last.ten_mb, last.pg_ten_mb}) <= 100;
  if (!met) std::fprintf(stderr, "[snapshot] a target is missed\n");
  return met ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
