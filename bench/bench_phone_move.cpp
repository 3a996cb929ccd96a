// A phone's catch-up after its PC moved the shop into PostgreSQL (a new
// snapshot of the shop's database and the pages after it), on a shop of
// 10,000 products (2,000 with KR_BENCH_QUICK=1), against the bare making of
// the same file from the same rows: the slower of reading the rows from the
// server (a bare COPY of each table the file holds rows of) and writing them
// (SQLite loading the same rows into the same schema, row by row, the
// indexes made after). Target <= 2x. A copy from PostgreSQL cannot be the
// page copy a first pairing on the SQLite shop makes (the server hands rows,
// not the file's tables and index trees), so that first pairing is printed
// beside, not held to. The sides run in turns, both shops open side by side
// (medians). Needs KR_TEST_PG_URL (scripts/with-postgres).
// The last line: "phone_move: catch-up after a move/bare copy from rows R (first pairing F)".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "bench/bench_pg.h"
#include "bench/bench_timing.h"
#include "bench/snapshot_bare.h"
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

static int bench_main() {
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

  double first_ms = 0, moved_ms = 0, read_ms = 0, write_ms = 0;
  {
    kr::bench::PgShopDatabases databases(url);
    const kr::db::PostgresTarget t =
        std::get<kr::db::PostgresTarget>(databases.create("kr_bench_phone_move_" + std::to_string(::getpid())));
    const std::string& db_url = t.url;
    kr::db::DbState moved(kr::db::ResolvedDbConfig{{}, t, kr::db::DatabaseConfigSource::SavedFile},
                          kr::db::open_database(t));
    kr::db::move::shop_move_run(moved, file);
    // As the PC's start into the hosted shop installs it.
    kr::db::install_change_journal(moved);
    // The same rows: the file the catch-up makes.
    const fs::path made = dir / "made.sqlite";
    ::close(::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    kr::db::sync_snapshot_build(moved, made);
    const auto tables = kr::bench::filled_tables(made);
    const kr::bench::BareWrite write(made, tables);
    // Each round's copies start from new files, made (and the round
    // before's removed) outside the timing: empty ones for the catch-ups,
    // the schema for the bare writing.
    const auto target = [&](int round, int side) {
      return dir / ("copy-" + std::to_string(round + 1) + "-" + std::to_string(side) + ".sqlite");
    };
    const auto between = [&](int round) {
      for (int side = 0; side < 3; ++side) fs::remove(target(round - 1, side));
      if (round == rounds) return;
      for (int side = 0; side < 2; ++side)
        ::close(::open(target(round, side).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
      write.prepare(target(round, 2));
    };
    const auto first = [&](int round) { catch_up(*lite, target(round, 0)); };
    const auto after_move = [&](int round) { catch_up(moved, target(round, 1)); };
    const auto read = [&](int) { kr::bench::bare_read(db_url, tables); };
    const auto wrote = [&](int round) { write(target(round, 2)); };
    const auto times = kr::bench::rounds_in_turns_us(rounds, between, first, after_move, read, wrote);
    first_ms = kr::bench::median_of(times[0]) / 1e3;
    moved_ms = kr::bench::median_of(times[1]) / 1e3;
    read_ms = kr::bench::median_of(times[2]) / 1e3;
    write_ms = kr::bench::median_of(times[3]) / 1e3;
  }
  lite.reset();
  fs::remove_all(dir);
  const double bare_ms = std::max(read_ms, write_ms);
  std::printf("[phone_move] %d products, medians of %d rounds in turns: catch-up after the move %.1f ms; bare copy "
              "from the same rows %.1f ms (reading them %.1f ms, writing them %.1f ms); first pairing on the SQLite "
              "shop %.1f ms (%.2fx)\n",
              products, rounds, moved_ms, bare_ms, read_ms, write_ms, first_ms, moved_ms / first_ms);
  const double ratio = moved_ms / bare_ms;
  std::printf("phone_move: catch-up after a move/bare copy from rows %.2f (target <= 2) (first pairing %.2f)\n", ratio,
              moved_ms / first_ms);
  return ratio <= 2.0 ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
