// The whole catalogue of a 100,000-article shop, as phones and windows pull
// it, and what a till's checkout waits meanwhile.
//  - get_products against the nearest limit measured in the same run: a
//    bare SELECT of the same columns through SQLite's C interface, each row
//    written as a JSON object of the same keys. Target: at most 2 times.
//  - The program's memory after 40 GET /products replies pulled by 20
//    phones at once (resident set once they are answered). Target: 300 MB.
//  - The till's checkout through the dispatcher: its 99th percentile while
//    20 phones loop on GET /products, against the same with nothing else
//    running, in windows taken in turns. The phones drop what they read, as
//    phones on the network cost this machine nothing but the sending.
//    Target: at most 2 times, on SQLite and on PostgreSQL (KR_TEST_PG_URL;
//    skipped without it).
// KR_BENCH_QUICK=1 times fewer rounds and loads the tills for a shorter time.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_pg.h"
#include "bench/bench_till.h"
#include "db/catalog/product_rows.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

constexpr int kArticles = 100000;
constexpr int kPhones = 20;

// 100,000 articles with the fields a shop fills in, written by one set
// statement.
void fill_catalogue(kr::db::Connection& c) {
  const std::string numbers = c.is_sqlite()
                                  ? fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE "
                                                "i < {}) SELECT i FROM n", kArticles - 1)
                                  : fmt::format("SELECT i FROM generate_series(0, {}) i", kArticles - 1);
  const std::string pad = c.is_sqlite() ? "printf('%06d', i)" : "lpad(i::text, 6, '0')";
  c.batch("BEGIN");
  c.batch(fmt::format(
      "INSERT INTO products (id, name, category, brand, price, cost, stock, min_stock, unit, barcodes, barcode, "
      "supplier, short_label, vat_rate) SELECT 'art-' || {0}, 'Article de rayon n° ' || i, 'Famille ' || (i % 40), "
      "'Marque ' || (i % 300), 10 + i % 7, 6, 100, 5, 'pcs', '[\"613' || {0} || '\"]', '613' || {0}, "
      "'Fournisseur ' || (i % 30), 'Art ' || i, 19 FROM ({1}) AS n",
      pad, numbers));
  c.batch("COMMIT");
}

long resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// The bare limit: the same rows through a prepared statement, each written
// as an object of the listing's keys and values, no records in between.
std::string bare_listing(sqlite3* db) {
  kr::bench::Stmt s(db, ("SELECT " + std::string(kr::db::product_select_columns) + " FROM products").c_str());
  std::string out = "[";
  bool first = true;
  int rc;
  const int columns = sqlite3_column_count(s.s);
  while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
    if (!first) out += ',';
    first = false;
    out += '{';
    for (int i = 0; i < columns; ++i) {
      if (i) out += ',';
      out += '"';
      out += sqlite3_column_name(s.s, i);
      out += "\":";
      switch (sqlite3_column_type(s.s, i)) {
        case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(s.s, i)); break;
        case SQLITE_FLOAT: fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_double(s.s, i)); break;
        case SQLITE_NULL: out += "null"; break;
        default:
          out += '"';
          out += reinterpret_cast<const char*>(sqlite3_column_text(s.s, i));
          out += '"';
      }
    }
    out += '}';
  }
  out += ']';
  sqlite3_reset(s.s);
  return out;
}

template <class F>
double median_ms(int rounds, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

struct CatalogueTill : kr::bench::LanSellingTill {
  explicit CatalogueTill(std::optional<kr::db::DatabaseTarget> shared = std::nullopt)
      : LanSellingTill("kr-bench-catalogue-", "machine-bench-cat1", std::move(shared)) {
    db->run([](kr::db::Connection& c) { fill_catalogue(c); });
  }
};

// The till's checkout latencies (ms) over `seconds`, one every 5 ms, added
// to `ms`.
void checkouts(CatalogueTill& till, double seconds, int& next, std::vector<double>& ms) {
  const auto* row = till.dispatcher->table().find("sales_finalize_register_checkout");
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const auto t0 = Clock::now();
    const auto r = till.dispatcher->run_now(
        *row, {"sales_finalize_register_checkout", kr::app::Payload::of_json(till.sale(next++)), "main"});
    if (!r.ok) {
      std::fprintf(stderr, "checkout failed: %s\n", r.body.c_str());
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

double p99(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<std::size_t>(0.99 * static_cast<double>(ms.size() - 1))];
}

// Phones on keep-alive connections pulling GET /products while `load` is
// set (and at most `pulls` times each when given), until `stop`.
struct Phones {
  std::atomic<bool> load{false}, stop{false};
  std::atomic<int> in_flight{0};
  std::atomic<long> replies{0};
  std::vector<std::thread> clients;

  Phones(std::uint16_t port, const std::string& token, int phones, int pulls = 0) {
    for (int p = 0; p < phones; ++p) {
      clients.emplace_back([this, port, token, pulls] {
        kr::bench::LanClient client(port, token);
        for (int i = 0; !stop.load() && (!pulls || i < pulls);) {
          if (!load.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
          }
          in_flight.fetch_add(1);
          const auto [status, size] = client.drain("/products");
          in_flight.fetch_sub(1);
          if (status != 200 || size == 0) {
            std::fprintf(stderr, "GET /products: %u, %zu bytes\n", status, size);
            std::exit(1);
          }
          replies.fetch_add(1);
          ++i;
        }
      });
    }
  }
  // Every phone's pulls done (with `pulls` given).
  void join() {
    for (auto& t : clients) t.join();
    clients.clear();
  }
  ~Phones() {
    stop = true;
    join();
  }
  // Stops the pulling and waits until no reply is still being written.
  void quiet() {
    load = false;
    while (in_flight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

// Idle and loaded windows in turns, so that both meet the same machine: a
// busy neighbour slows the two alike. False when the target is missed.
bool checkout_under_load(const std::string& dialect, CatalogueTill& till, double seconds) {
  kr::bench::TillLanServer server(till.app);
  int next = 0;
  std::vector<double> warm, idle, loaded;
  checkouts(till, 0.5, next, warm);
  Phones phones(server.port(), till.token, kPhones);
  const int windows = std::max(1, static_cast<int>(seconds / 1.0));
  for (int w = 0; w < windows; ++w) {
    phones.quiet();
    // The first commits after the phones catch up the log the readers held
    // back: that is the load's cost, not the idle till's.
    checkouts(till, 0.3, next, warm);
    checkouts(till, seconds / windows, next, idle);
    phones.load = true;
    while (phones.in_flight.load() < kPhones) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    checkouts(till, seconds / windows, next, loaded);
  }
  phones.quiet();
  const double a = p99(idle), b = p99(loaded);
  std::printf("[catalogue] %s: checkout p99 idle %.1f ms (%zu), with %d phones pulling GET /products %.1f ms (%zu, "
              "%ld replies); loaded / idle = %.2f (target <= 2)\n",
              dialect.c_str(), a, idle.size(), kPhones, b, loaded.size(), phones.replies.load(), a > 0 ? b / a : 0.0);
  return a > 0 && b / a <= 2;
}

}  // namespace

static int bench_main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const double seconds = quick ? 1.5 : 10;
  const int rounds = quick ? 3 : 5;
  bool ok = true;
  {
    CatalogueTill till;
    const auto* row = till.dispatcher->table().find("get_products");
    std::size_t bytes = 0;
    const double ours = median_ms(rounds, [&] {
      bytes = till.dispatcher->run_now(*row, {"get_products", kr::app::Payload::of_json(nlohmann::json::object()), "main"})
                  .body.size();
    });
    std::size_t bare_bytes = 0;
    const double bare = median_ms(rounds, [&] { bare_bytes = bare_listing(till.raw).size(); });
    std::printf("[catalogue] get_products of %d articles: %.0f ms (%.1f MB), bare SELECT and write %.0f ms "
                "(%.1f MB); ratio %.2f (target <= 2)\n",
                kArticles, ours, bytes / 1e6, bare, bare_bytes / 1e6, ours / bare);
    ok = ok && ours / bare <= 2;

    kr::bench::TillLanServer server(till.app);
    const long before = resident_mb();
    long replies = 0;
    {
      Phones phones(server.port(), till.token, kPhones, 2);
      phones.load = true;
      phones.join();
      replies = phones.replies.load();
    }
    const long after = resident_mb();
    std::printf("[catalogue] memory: %ld MB before, %ld MB after %ld GET /products replies to %d phones at once "
                "(target <= 300)\n",
                before, after, replies, kPhones);
    ok = ok && after <= 300;

    ok = checkout_under_load("sqlite", till, seconds) && ok;
  }
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[catalogue] KR_TEST_PG_URL not set: PostgreSQL skipped\n");
    return ok ? 0 : 1;
  }
  kr::bench::PgShopDatabases databases(admin_url);
  CatalogueTill till(databases.create(fmt::format("kr_bench_catalogue_{}", ::getpid())));
  ok = checkout_under_load("postgres", till, seconds) && ok;
  return ok ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
