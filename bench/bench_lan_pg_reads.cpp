// A phone's or another till's reads on the LAN of a shop on PostgreSQL,
// against the nearest limit measured in the same run: 16 keep-alive clients
// loop on GET /products/{id} over 10,000 articles of a PostgreSQL shop, and
// the same clients loop on a bare Beast handler, on as many I/O threads as
// the server's, that answers the same product's bytes with no layers, no
// pool and no database. Windows of each are taken in turns; the ratio is
// the median over the rounds of the LAN's rate over the bare one's beside
// it. Target: at least 0.2. Needs KR_TEST_PG_URL (scripts/with-postgres);
// KR_BENCH_QUICK=1 takes fewer and shorter windows.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_books.h"
#include "bench/bench_timing.h"
#include "bench/lan_bare.h"

static int bench_main() {
  const char* admin = std::getenv("KR_TEST_PG_URL");
  if (!admin || !*admin) {
    std::printf("lan_pg_reads: KR_TEST_PG_URL not set: skipped\n");
    return 77;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  constexpr int kClients = 16, kProducts = 10000;
  const int rounds = quick ? 3 : 7;
  const double window = quick ? 1.0 : 2.0;
  std::vector<double> ratios, lan_rates, bare_rates;
  {
    kr::bench::PgShopDatabases databases(admin);
    kr::bench::SignedInTill till("kr-bench-lan-pg-", "machine-bench-lan-pg",
                                 databases.create(fmt::format("kr_bench_lan_pg_{}", ::getpid())));
    till.db->run([&](kr::db::Connection& c) {
      c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes) SELECT 'q' || i, 'Article ' || i, 4, "
                "10, 2, '[\"' || (3000000000000 + i) || '\"]' FROM generate_series(0, $1::bigint - 1) i",
                {static_cast<std::int64_t>(kProducts)});
      c.batch("ANALYZE products");
    });
    kr::bench::TillLanServer server(till.app);
    kr::bench::BareServer bare(kr::bench::fetch(server.port(), "/products/q0", till.token));
    const auto rate = [&](std::uint16_t port) {
      return kr::bench::load(port, kClients, window, till.token, [](int c, long i) {
        return kr::bench::Request{boost::beast::http::verb::get,
                                  "/products/q" + std::to_string((c * 7919 + i * 10) % kProducts),
                                  {}};
      });
    };
    rate(server.port());  // warm: the readers of the pool opened
    for (int r = 0; r < rounds; ++r) {
      double lan = 0, bare_rate = 0;
      if (r % 2 == 0) {
        bare_rate = rate(bare.port());
        lan = rate(server.port());
      } else {
        lan = rate(server.port());
        bare_rate = rate(bare.port());
      }
      lan_rates.push_back(lan);
      bare_rates.push_back(bare_rate);
      ratios.push_back(lan / bare_rate);
    }
    server.stop();
  }
  const double ratio = kr::bench::median_of(ratios);
  std::printf("[lan_pg_reads] GET /products/{id} over %d articles on PostgreSQL, %d clients: %.0f requests/s, a bare "
              "handler of the same bytes %.0f requests/s\n",
              kProducts, kClients, kr::bench::median_of(lan_rates), kr::bench::median_of(bare_rates));
  std::printf("lan_pg_reads: lookup/bare %.2f (target >= 0.2)\n", ratio);
  return ratio >= 0.2 ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
