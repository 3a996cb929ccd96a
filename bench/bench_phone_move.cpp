// A phone's catch-up after its PC moved the shop into PostgreSQL (a new
// snapshot of the shop's database and the pages after it), against the copy
// of a first pairing on the SQLite shop it came from (the snapshot of the
// file and its pages), on a shop of 10,000 products (2,000 with
// KR_BENCH_QUICK=1), both shops open side by side and timed in turns
// (medians). Target <= 2x. Needs KR_TEST_PG_URL (scripts/with-postgres).
// The last line: "phone_move: catch-up after a move/first pairing R".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "db/frame/pg_connection.h"
#include "db/move/shop_move.h"
#include "db/open/open_database.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/snapshot.h"

namespace {

namespace fs = std::filesystem;

// What a phone takes to be level with the shop: the snapshot, then every
// page after its revision. `file` exists and is empty.
void catch_up(kr::db::DbState& db, const fs::path& file) {
  std::int64_t rev = kr::db::sync_snapshot_build(db, file);
  for (int page = 0; page < 1000; ++page) {
    const auto p = kr::db::sync_changes_since(db, rev, 2000);
    rev = p.cursor;
    if (!p.more) break;
  }
}

void seed(kr::db::DbState& db, int products) {
  db.transact([&](kr::db::Connection& c) {
    for (int i = 0; i < products; ++i) {
      const std::string id = "p" + std::to_string(i);
      c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes) VALUES (?1, ?2, 4, 10, 2, ?3)",
                {id, "Article " + id, "[\"" + std::to_string(3000000000000 + i) + "\"]"});
    }
  });
}

}  // namespace

int main() {
  const char* url = std::getenv("KR_TEST_PG_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "[phone_move] KR_TEST_PG_URL not set (run under scripts/with-postgres)\n");
    return 1;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const int products = quick ? 2000 : 10000;
  const int rounds = quick ? 5 : 9;
  const fs::path dir = fs::temp_directory_path() / ("kr-bench-phone-move-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "pos.sqlite";

  const kr::db::DatabaseTarget lite_target = kr::db::SqliteTarget{file};
  auto lite = std::make_unique<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, lite_target, {}},
                                                kr::db::open_database(lite_target));
  kr::db::install_change_journal(*lite);
  seed(*lite, products);

  const std::string admin_url = url;
  const std::string name = "kr_bench_phone_move_" + std::to_string(::getpid());
  const std::string db_url = admin_url.substr(0, admin_url.rfind('/') + 1) + name;
  kr::db::PgConnection::connect(admin_url)->batch("CREATE DATABASE " + name);
  double first_ms = 0, moved_ms = 0;
  {
    const kr::db::PostgresTarget t{db_url};
    kr::db::DbState moved(kr::db::ResolvedDbConfig{{}, t, kr::db::DatabaseConfigSource::SavedFile},
                          kr::db::open_database(t));
    kr::db::move::shop_move_run(moved, file);
    // As the PC's start into the hosted shop installs it.
    kr::db::install_change_journal(moved);
    // The two copies in turns, so that a neighbour's burst weighs on both
    // alike; each call's file is made (and the last one removed) outside the
    // timing.
    const auto target = [&](int i) { return dir / ("copy-" + std::to_string(i) + ".sqlite"); };
    const auto prepare = [&](int i) {
      for (int old = 0; old <= 2 * rounds + 1; ++old) fs::remove(target(old));
      ::close(::open(target(i).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    };
    const auto [first_us, moved_us] = kr::bench::paired_median_us(
        rounds, prepare, [&](int i) { catch_up(*lite, target(i)); }, [&](int i) { catch_up(moved, target(i)); });
    first_ms = first_us / 1e3;
    moved_ms = moved_us / 1e3;
  }
  lite.reset();
  kr::db::PgConnection::connect(admin_url)->batch("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  fs::remove_all(dir);
  std::printf("[phone_move] %d products, median of %d rounds in turns: first pairing %.1f ms, catch-up after the "
              "move %.1f ms\n",
              products, rounds, first_ms, moved_ms);
  const double ratio = moved_ms / first_ms;
  std::printf("phone_move: catch-up after a move/first pairing %.2f (target <= 2)\n", ratio);
  return ratio <= 2.0 ? 0 : 1;
}
