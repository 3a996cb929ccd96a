// Tills of one shop selling on one PostgreSQL database: 8 programs, each its
// own process with its own register, drawer and connections, selling 5-line
// cash sales through the register checkout as fast as it can on 50 articles
// they all share; in windows taken in turns, 4 of them sell, then all 8, so
// that a busy neighbour slows both alike. Printed: sales per second of 8
// programs against 4 (target >= 1.6: the median of the ratios of each
// window of 8 to the window of 4 before it, so that a moment of load on the
// machine weighs one pair, not the whole; the ratio of all the sales is
// printed beside it, with the machine's load average before and after), the
// sales refused (target 0), the
// confirmed sales without their "sale created" or "stock changed" event
// (target 0), and whether the stock and the batches sold add up to the lines
// of the sales.
//
// Each program also runs what reads the journal beside a real till: its
// LAN server's head watcher (every 700 ms) and a linked phone that reads the
// change pages from where it stopped (every second, as its rounds come on
// the PC's line while the shop sells). After the windows each phone catches
// up; every sale must have reached it (target: all of them, on every
// phone): a phone that read past a revision still committing would miss
// that sale for good.
//
// Selling starts once the machine and the server are quiet (see
// wait_for_quiet). Needs KR_TEST_PG_URL (make bench starts a server);
// skipped without it.
// 30 s of selling for each count of programs; KR_BENCH_QUICK=1 sells 4 s.
// Exits 1 when a target is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_pg.h"
#include "bench/bench_till.h"
#include "db/frame/pg_connection.h"
#include "db/sync/change_feed.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kArticles = 50;
constexpr int kLines = 5;
constexpr double kStock = 1e9;
// Each window of selling, in seconds.
constexpr double kWindow = 2;

struct Counts {
  long sold = 0;
  long refused = 0;
};

// The readers of one program, on their own thread until destroyed: the head
// watcher's read and the phone's pages, each sale's id kept as it comes.
class JournalReaders {
 public:
  explicit JournalReaders(kr::db::DbState& db) : db_(db), thread_([this](std::stop_token stop) { run(stop); }) {}
  ~JournalReaders() { stop(); }

  void stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  // Reads until the pages reach the journal's head; the sales seen.
  long catch_up() {
    stop();
    try {
      for (int round = 0; round < 1000; ++round) {
        if (!pages() && cursor_ >= kr::db::sync_current_rev(db_)) break;
      }
    } catch (const kr::Error& e) {
      std::fprintf(stderr, "[shared tills] a phone could not catch up: %s\n", e.what());
    }
    return static_cast<long>(sales_.size());
  }

 private:
  void run(std::stop_token stop) {
    auto next_head = Clock::now(), next_page = Clock::now();
    while (!stop.stop_requested()) {
      const auto now = Clock::now();
      try {
        if (now >= next_head) {
          (void)kr::db::sync_head_read(db_);
          next_head = now + std::chrono::milliseconds(700);
        }
        if (now >= next_page) {
          while (pages() && !stop.stop_requested()) {
          }
          next_page = now + std::chrono::seconds(1);
        }
      } catch (const kr::Error& e) {
        std::fprintf(stderr, "[shared tills] a journal read failed: %s\n", e.what());
      }
      std::this_thread::sleep_until(std::min(next_head, next_page));
    }
  }
  // One page from the cursor; whether more follow.
  bool pages() {
    const kr::db::ChangesPage page = kr::db::sync_changes_since(db_, cursor_, 500);
    for (const kr::db::RowChange& ch : page.changes)
      if (ch.table == "sales" && ch.key.size() == 1 && ch.key[0].is_string()) sales_.insert(ch.key[0].get<std::string>());
    cursor_ = page.cursor;
    return page.more;
  }

  kr::db::DbState& db_;
  std::int64_t cursor_ = 0;
  std::unordered_set<std::string> sales_;
  std::jthread thread_;
};

void seed(const kr::db::DatabaseTarget& target) {
  auto c = kr::db::open_database(target);
  kr::db::Transaction tx(*c);
  for (int i = 0; i < kArticles; ++i) {
    const std::string id = fmt::format("a{:02}", i);
    c->execute("INSERT INTO products (id, name, price, stock, cost) VALUES ($1, $2, 10, $3, 4)",
               {id, "Article " + id, kStock});
    c->execute("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
               "created_at) VALUES ($1, $2, $2, 4, '2024-01-01T00:00:00Z')",
               {id, kStock});
  }
  tx.commit();
}

// One program: waits for its turn to start, opens the shop, binds its
// register, opens its drawer, signs in and says it is ready; then, for each
// 'S' read from `cmd_fd`, sells for `window` seconds and writes its counts
// to `out_fd`, until 'Q'.
[[noreturn]] void program(const kr::db::DatabaseTarget& target, int n, int turn_fd, int ready_fd, int cmd_fd,
                          int out_fd, double window) {
  char byte = 'R';
  if (::read(turn_fd, &byte, 1) != 1) std::_Exit(2);
  {
    kr::bench::SignedInTill till("kr-bench-tills-" + std::to_string(n) + "-", fmt::format("machine-bench-till-{:02}", n),
                                 target);
    // As every till does at its start: the journal its phones and the other
    // tills follow.
    kr::db::install_change_journal(*till.db);
    const std::string shift = fmt::format("sh{}-{}", n, ::getpid()), session = fmt::format("ws{}-{}", n, ::getpid());
    till.db->run([&](kr::db::Connection& c) {
      c.execute("UPDATE shifts SET status = 'closed' WHERE register_id = $1", {till.register_id});
      c.execute("UPDATE work_sessions SET status = 'ended' WHERE register_id = $1", {till.register_id});
      c.execute("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                "opened_at, status) VALUES ($1, $2, '2024-05-01', 'manager-1', 'Admin', 't', 'open')",
                {shift, till.register_id});
      c.execute("INSERT INTO work_sessions (id, user_id, user_name, register_id, business_date, start_time, status, "
                "opening_cash, expected_cash) VALUES ($1, 'manager-1', 'Admin', $2, '2024-05-01', 't', 'active', 0, 0)",
                {session, till.register_id});
    });
    const auto* row = till.dispatcher->table().find("sales_finalize_register_checkout");
    std::mt19937 pick(static_cast<unsigned>(n));
    JournalReaders readers(*till.db);
    if (::write(ready_fd, &byte, 1) != 1) std::_Exit(2);
    long k = 0;
    while (::read(cmd_fd, &byte, 1) == 1 && (byte == 'S' || byte == 'C')) {
      if (byte == 'C') {
        const long seen = readers.catch_up();
        if (::write(out_fd, &seen, sizeof seen) != static_cast<ssize_t>(sizeof seen)) std::_Exit(3);
        continue;
      }
      Counts counts;
      const auto end = Clock::now() + std::chrono::duration<double>(window);
      while (Clock::now() < end) {
        json items = json::array();
        for (int l = 0; l < kLines; ++l) {
          const std::string id = fmt::format("a{:02}", pick() % kArticles);
          items.push_back({{"id", id}, {"name", "Article " + id}, {"quantity", 1}, {"price", 10}});
        }
        json sale = {{"id", fmt::format("t{}-{}-{}", n, ::getpid(), k++)}, {"items", items},
                     {"subtotal", 10 * kLines}, {"discount", 0}, {"total", 10 * kLines}, {"paymentMethod", "cash"},
                     {"clientNumber", 1}, {"cashierName", "Admin"}, {"cashierId", "manager-1"},
                     {"businessDate", "2024-05-01"}, {"sessionId", session}};
        json state = {{"registerId", till.register_id}, {"activeClient", 1}, {"discount", 0},
                      {"clientCarts", json::object()}, {"updatedAt", "t"}};
        const json args = {{"payload", {{"sale", sale}, {"session", state}, {"authToken", till.token}}}};
        const auto r = till.dispatcher->run_now(*row, {"sales_finalize_register_checkout",
                                                       kr::app::Payload::of_json(args), "main"});
        if (r.ok) {
          ++counts.sold;
        } else {
          if (++counts.refused <= 3) std::fprintf(stderr, "[shared tills] program %d: refused: %s\n", n, r.body.c_str());
        }
      }
      if (::write(out_fd, &counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) std::_Exit(3);
    }
  }
  std::_Exit(0);
}

// The programs started one after the other (a program's opening of a shared
// database runs its schema steps under the opening's lock), each with its
// own command pipe.
struct Programs {
  std::vector<pid_t> children;
  std::vector<int> cmd;
  int out = -1;

  Programs(const kr::db::DatabaseTarget& target, int programs, double window) {
    int turn[2], ready[2], out_pipe[2];
    if (::pipe(turn) || ::pipe(ready) || ::pipe(out_pipe)) std::exit(1);
    for (int n = 0; n < programs; ++n) {
      int c[2];
      if (::pipe(c)) std::exit(1);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(c[1]);
        program(target, n, turn[0], ready[1], c[0], out_pipe[1], window);
      }
      ::close(c[0]);
      cmd.push_back(c[1]);
      children.push_back(pid);
    }
    // Only the programs write these now: a program that ends early ends the read.
    for (int fd : {ready[1], out_pipe[1], turn[0]}) ::close(fd);
    out = out_pipe[0];
    char byte;
    for (int n = 0; n < programs; ++n) {
      if (::write(turn[1], "T", 1) != 1) std::exit(1);
      if (::read(ready[0], &byte, 1) != 1) {
        std::fprintf(stderr, "[shared tills] a program ended before it was ready\n");
        std::exit(1);
      }
    }
    ::close(turn[1]);
    ::close(ready[0]);
  }
  ~Programs() {
    for (int fd : cmd) {
      [[maybe_unused]] const auto w = ::write(fd, "Q", 1);
      ::close(fd);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    ::close(out);
  }

  // The first `sellers` programs sell for one window; their sales per second.
  double window(int sellers, Counts& total) {
    const auto t0 = Clock::now();
    for (int n = 0; n < sellers; ++n)
      if (::write(cmd[n], "S", 1) != 1) std::exit(1);
    for (int n = 0; n < sellers; ++n) {
      Counts c;
      if (::read(out, &c, sizeof c) != static_cast<ssize_t>(sizeof c)) {
        std::fprintf(stderr, "[shared tills] a program ended without its counts\n");
        std::exit(1);
      }
      total.sold += c.sold;
      total.refused += c.refused;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  // The fewest sales any program's phone has seen once caught up.
  long fewest_seen() {
    for (int fd : cmd)
      if (::write(fd, "C", 1) != 1) std::exit(1);
    long fewest = -1;
    for (std::size_t n = 0; n < cmd.size(); ++n) {
      long seen = 0;
      if (::read(out, &seen, sizeof seen) != static_cast<ssize_t>(sizeof seen)) {
        std::fprintf(stderr, "[shared tills] a program ended without its phone's count\n");
        std::exit(1);
      }
      fewest = fewest < 0 ? seen : std::min(fewest, seen);
    }
    return fewest;
  }
};

// The share of the machine's processors busy over the next second.
double busy_share() {
  const auto sample = [] {
    std::array<unsigned long long, 8> t{};
    if (FILE* f = std::fopen("/proc/stat", "r")) {
      if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
                      &t[6], &t[7]) != 8)
        t = {};
      std::fclose(f);
    }
    return t;
  };
  const auto a = sample();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto b = sample();
  unsigned long long total = 0, idle = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += b[i] - a[i];
  idle = (b[3] - a[3]) + (b[4] - a[4]);
  return total ? 1.0 - static_cast<double>(idle) / static_cast<double>(total) : 0.0;
}

// A benchmark run before this one can leave work behind it (the server
// vacuuming what it wrote, a process still ending) that would take the
// processors eight tills need and four do not. Selling starts once the server
// has no other active backend and less than a tenth of the machine is busy,
// after at most a minute; what was found is printed, so that a result
// measured beside other work says so.
void wait_for_quiet(const std::string& admin) {
  auto c = kr::db::PgConnection::connect(admin);
  const auto t0 = Clock::now();
  double busy = 1;
  std::string others;
  for (int s = 0; s < 60; ++s) {
    others = c->one(
        "SELECT COALESCE(string_agg(backend_type || ': ' || left(query, 60), '; '), '') FROM pg_stat_activity "
        "WHERE pid <> pg_backend_pid() AND state = 'active'",
        {}, [](const kr::db::Row& r) { return r.text(0); });
    busy = busy_share();
    if (others.empty() && busy < 0.1) break;
  }
  std::printf("[shared tills] before selling: %.0f%% of the processors busy, other work on the server: %s "
              "(waited %.0f s)\n",
              busy * 100, others.empty() ? "none" : others.c_str(),
              std::chrono::duration<double>(Clock::now() - t0).count());
  if (busy >= 0.1) {
    std::fflush(stdout);
    [[maybe_unused]] const int rc = std::system("top -b -n 2 -d 1 -w 150 | awk '/^top -/ { n++ } n == 2' | sed -n 7,13p");
  }
}

}  // namespace

static int bench_main() {
  const char* admin_url = std::getenv("KR_TEST_PG_URL");
  if (!admin_url || !*admin_url) {
    std::printf("[shared tills] KR_TEST_PG_URL not set: skipped\n");
    return 0;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const double seconds = quick ? 4 : 30;
  const std::string admin(admin_url);
  kr::bench::PgShopDatabases databases(admin);
  const kr::db::DatabaseTarget target = databases.create(fmt::format("kr_bench_tills_{}", ::getpid()));
  seed(target);
  wait_for_quiet(admin);

  const auto load_average = [] {
    double l[3] = {0, 0, 0};
    return ::getloadavg(l, 3) > 0 ? l[0] : -1.0;
  };
  const double load_before = load_average();
  Counts total, by[2];
  double time[2] = {0, 0};
  std::vector<double> pair_ratios;
  long fewest_seen = 0;
  {
    Programs programs(target, 8, kWindow);
    const int windows = std::max(1, static_cast<int>(seconds / kWindow));
    for (int w = 0; w < windows; ++w) {
      double rate[2];
      for (int k = 0; k < 2; ++k) {
        const long before = by[k].sold;
        const double t = programs.window(k ? 8 : 4, by[k]);
        time[k] += t;
        rate[k] = static_cast<double>(by[k].sold - before) / t;
      }
      if (rate[0] > 0) pair_ratios.push_back(rate[1] / rate[0]);
    }
    fewest_seen = programs.fewest_seen();
  }
  const double load_after = load_average();
  std::sort(pair_ratios.begin(), pair_ratios.end());
  const double median = pair_ratios.empty() ? 0.0 : pair_ratios[pair_ratios.size() / 2];
  total.sold = by[0].sold + by[1].sold;
  total.refused = by[0].refused + by[1].refused;
  const double four = by[0].sold / time[0], eight = by[1].sold / time[1];
  for (int k = 0; k < 2; ++k)
    std::printf("[shared tills] %d programs: %ld sales in %.1f s, %.0f sales/s, %ld refused\n", k ? 8 : 4, by[k].sold,
                time[k], by[k].sold / time[k], by[k].refused);

  long sales = 0, without_events = 0, sold_units = 0, stock_gone = 0, batches_gone = 0;
  {
    auto c = kr::db::PgConnection::connect(std::get<kr::db::PostgresTarget>(target).url);
    const auto number = [&](const char* sql) { return c->one(sql, {}, [](const kr::db::Row& r) { return r.i64(0); }); };
    sales = number("SELECT COUNT(*) FROM sales");
    without_events = number(
        "SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM domain_events e WHERE e.domain = 'sales' "
        "AND e.action = 'created' AND e.entity_id = s.id) OR NOT EXISTS (SELECT 1 FROM domain_events e "
        "WHERE e.domain = 'stock' AND e.action = 'changed' AND e.entity_id = s.id)");
    // Each line sells one unit.
    sold_units = number(
        "SELECT COALESCE(SUM((SELECT COUNT(*) FROM jsonb_array_elements(s.items_json::jsonb))), 0)::bigint FROM sales s");
    batches_gone = number("SELECT COALESCE(SUM(initial_quantity - remaining_quantity), 0)::bigint FROM inventory_batches");
    stock_gone = number(fmt::format("SELECT COALESCE(SUM({} - stock), 0)::bigint FROM products", kStock).c_str());
  }
  const bool totals =
      sales == total.sold && sold_units == kLines * sales && stock_gone == sold_units && batches_gone == sold_units;
  std::printf("[shared tills] every phone caught up: the fewest sales one saw %ld of %ld (target: all)\n", fewest_seen,
              sales);
  std::printf("[shared tills] 8 programs / 4 programs = %.2f, median of %zu paired windows (target >= 1.6); "
              "all sales %.2f; load average %.1f before, %.1f after; refused %ld (target 0); confirmed "
              "sales without their events %ld (target 0); totals %s (%ld sales, %ld units sold, %ld units of stock gone)\n",
              median, pair_ratios.size(), four > 0 ? eight / four : 0.0, load_before, load_after, total.refused,
              without_events, totals ? "right" : "WRONG", sales, sold_units, stock_gone);
  const bool met = median >= 1.6 && total.refused == 0 && without_events == 0 && totals && fewest_seen == sales;
  return met ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
