// A phone's catch-up after its PC moved the shop into PostgreSQL (a new
// snapshot of the shop's database and the pages after it), against the copy
// of a first pairing on the SQLite shop it came from (the snapshot of the
// file and its pages), on a shop of 10,000 products (2,000 with
// KR_BENCH_QUICK=1). Target <= 2x. Needs KR_TEST_PG_URL (scripts/with-postgres).
// The last line: "phone_move: catch-up after a move/first pairing R".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"
#include "db/move/shop_move.h"
#include "db/open/open_database.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// What a phone takes to be level with the shop: the snapshot, then every
// page after its revision. Median of three.
double copy_seconds(kr::db::DbState& db, const fs::path& dir, const std::string& tag) {
  std::vector<double> t;
  for (int run = 0; run < 3; ++run) {
    const fs::path file = dir / (tag + std::to_string(run) + ".sqlite");
    ::close(::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
    const auto t0 = Clock::now();
    std::int64_t rev = kr::db::sync_snapshot_build(db, file);
    for (int page = 0; page < 1000; ++page) {
      const auto p = kr::db::sync_changes_since(db, rev, 2000);
      rev = p.cursor;
      if (!p.more) break;
    }
    t.push_back(seconds_since(t0));
    fs::remove(file);
  }
  std::sort(t.begin(), t.end());
  return t[1];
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
  const fs::path dir = fs::temp_directory_path() / ("kr-bench-phone-move-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "pos.sqlite";

  double first = 0;
  {
    const kr::db::DatabaseTarget target = kr::db::SqliteTarget{file};
    kr::db::DbState db(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
    kr::db::install_change_journal(db);
    db.transact([&](kr::db::Connection& c) {
      for (int i = 0; i < products; ++i) {
        const std::string id = "p" + std::to_string(i);
        c.execute("INSERT INTO products (id, name, price, stock, cost, barcodes) VALUES (?1, ?2, 4, 10, 2, ?3)",
                  {id, "Article " + id, "[\"" + std::to_string(3000000000000 + i) + "\"]"});
      }
    });
    first = copy_seconds(db, dir, "first-");
  }

  const std::string admin_url = url;
  const std::string name = "kr_bench_phone_move_" + std::to_string(::getpid());
  const std::string db_url = admin_url.substr(0, admin_url.rfind('/') + 1) + name;
  kr::db::PgConnection::connect(admin_url)->batch("CREATE DATABASE " + name);
  double moved = 0;
  {
    const kr::db::PostgresTarget t{db_url};
    kr::db::DbState db(kr::db::ResolvedDbConfig{{}, t, kr::db::DatabaseConfigSource::SavedFile},
                       kr::db::open_database(t));
    kr::db::move::shop_move_run(db, file);
    // As the PC's start into the hosted shop installs it.
    kr::db::install_change_journal(db);
    moved = copy_seconds(db, dir, "moved-");
  }
  kr::db::PgConnection::connect(admin_url)->batch("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  fs::remove_all(dir);
  std::printf("[phone_move] %d products: first pairing %.1f ms, catch-up after the move %.1f ms\n", products,
              first * 1e3, moved * 1e3);
  std::printf("phone_move: catch-up after a move/first pairing %.2f\n", moved / first);
  return 0;
}
