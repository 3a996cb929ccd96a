// What the counter waits for when a customer's statement opens:
// customer_statement_get through the dispatcher for a customer with 2,000
// credit sales and 2,000 cash movements on account, among 1,000,000 other
// sales and 500,000 other movements (SQLite, WAL), against a bare indexed
// SELECT of the same customer's rows on the same file, in the same run.
// Targets: at most 3x the bare SELECT; within 1.2x when the other history
// doubles, each shop's statement weighed by its own bare read (the reads go
// through sales(client_id, payment_method) and cash_movements(source_id),
// so they must not grow with it).
//
// Two shops side by side, the second with twice the other history (in a
// process of its own, see DoubledShop), so that the two statements and
// their bare reads are timed in turns in one stretch of time, rather than
// one shop before and the same shop after the second half of its history
// was written: a neighbour's burst during either half tilted the ratio
// (0.51 to 1.94 from run to run). Each ratio is the median over whole turns
// of the rotation, so no call gains from its place in it. Both files are
// checkpointed before the timing, so each reads its database file and no
// write-ahead log left by its fill. The bare SELECT reads on a reader of
// the program, the connection the command itself reads on.
//
// KR_BENCH_QUICK=1 runs on a tenth of the other history.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_till.h"
#include "bench/bench_timing.h"
#include "db/contacts/customer_statement.h"
#include "db/read/reader.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string stamp(long i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-%02ld-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + i % 12, 1 + i % 28, i % 24,
                i % 60, (i / 60) % 60, i % 1000);
  return buf;
}

// Other customers' history: cash sales, other customers' credit sales and
// the drawer's other movements.
void fill_others(kr::db::DbState& db, long from, long sales, long movements) {
  db.transact([&](kr::db::Connection& c) {
    for (long i = from; i < from + sales; ++i) {
      const bool credit = i % 10 == 0;
      c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
                "cashier_id, client_id) VALUES (?1, ?2, ?3, 10, 10, ?4, 'Ana', 'u1', ?5)",
                {"sale-" + std::to_string(i), stamp(i), R"([{"id":"p1","name":"Article","quantity":1,"price":10}])",
                 credit ? "credit" : "cash",
                 credit ? kr::db::Value("other-" + std::to_string(i % 5000)) : kr::db::Value(std::nullopt)});
    }
    for (long i = from / 2; i < from / 2 + movements; ++i)
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
                "VALUES (?1, 'add', 5, ?2, 'kr:note.credit-payment {\"name\":\"X\"}', 'u1', 'Ana', ?3)",
                {"cash-" + std::to_string(i), stamp(i), "other-" + std::to_string(i % 5000)});
  });
}

void fill_customer(kr::db::DbState& db) {
  db.transact([&](kr::db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name, balance, credit_limit) VALUES ('c1', 'client', 'Lina', -10000, "
              "50000)");
    for (long i = 0; i < 2000; ++i) {
      const std::string id = "lina-sale-" + std::to_string(i);
      c.execute("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, "
                "cashier_id, client_id) VALUES (?1, ?2, ?3, 10, 10, 'credit', 'Ana', 'u1', 'c1')",
                {id, stamp(i * 3), R"([{"id":"p1","name":"Article","quantity":1,"price":10}])"});
      c.execute("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES (?1, 'c1', '2024-06-01')",
                {id});
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) "
                "VALUES (?1, 'add', 5, ?2, 'kr:note.credit-payment {\"name\":\"Lina\"}', 'u1', 'Ana', 'c1')",
                {"lina-cash-" + std::to_string(i), stamp(i * 3 + 1)});
    }
  });
}

template <class F>
double timed(F&& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A shop of its own: the customer, then `times` blocks of the other
// history, each of `sales` sales and `movements` movements, as a till
// writes them; its file checkpointed afterwards.
struct Shop {
  kr::bench::SignedInTill till;
  Shop(const std::string& folder) : till(folder, "bench-statement-pc") {}

  void fill(long sales, long movements, int times) {
    // A large page cache while filling, given back afterwards: the reads
    // timed below go through the program's readers, with their own cache.
    till.db->run([](kr::db::Connection& c) { c.batch("PRAGMA cache_size = -400000"); });
    fill_customer(*till.db);
    for (int k = 0; k < times; ++k) fill_others(*till.db, k * sales, sales, movements);
    const bool busy = till.db->run([](kr::db::Connection& c) {
      c.batch("PRAGMA cache_size = -2000");
      return c.one("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const kr::db::Row& r) { return r.i64(0) != 0; });
    });
    if (busy) {
      std::fprintf(stderr, "the shop's write-ahead log could not be checkpointed\n");
      std::exit(1);
    }
  }

  void statement() {
    const kr::app::CommandRow* row = till.dispatcher->table().find("customer_statement_get");
    const kr::app::CommandCall call{"customer_statement_get",
                                    kr::app::Payload::of_json(json{{"customerId", "c1"}, {"authToken", till.token}}),
                                    "main"};
    auto r = till.dispatcher->run_now(*row, call);
    if (!r.ok) {
      std::fprintf(stderr, "customer_statement_get failed: %s\n", r.body.c_str());
      std::abort();
    }
  }

  // The same rows, read bare on a reader: every column the statement shows
  // of the sales on account with their due dates and of the account's
  // movements.
  void bare() {
    std::size_t n = kr::db::read_only(*till.db, [](kr::db::Connection& c) {
      std::size_t rows = 0;
      auto take = [&](const kr::db::Row& r, int texts, int real) {
        std::size_t bytes = 0;
        for (int i = 0; i < texts; ++i) bytes += r.opt_text(i == real ? texts : i).value_or("").size();
        rows += bytes > 0 && r.real(real) >= 0 ? 1 : 0;
      };
      c.each("SELECT s.id, s.timestamp, s.total, s.cashier_name, t.due_date FROM sales s LEFT JOIN "
             "customer_credit_terms t ON t.sale_id = s.id WHERE s.client_id = ?1 AND s.payment_method = 'credit'",
             {"c1"}, [&](const kr::db::Row& r) { take(r, 4, 2); });
      c.each("SELECT id, timestamp, amount, user_name, note FROM cash_movements WHERE source_id = ?1", {"c1"},
             [&](const kr::db::Row& r) { take(r, 4, 2); });
      return rows;
    });
    if (n != 4000) std::abort();
  }

  // The statement without the command layer and its JSON.
  void build() {
    if (kr::contacts::customer_statement_build(*till.db, "c1").entries.size() != 4000) std::abort();
  }
};

// The 10th and 90th percentiles of a set of turns' ratios.
std::pair<double, double> spread(std::vector<double> r) {
  std::sort(r.begin(), r.end());
  if (r.empty()) return {0, 0};
  return {r[(r.size() - 1) / 10], r[(r.size() - 1) * 9 / 10]};
}

// The doubled shop lives in a process of its own: the program keeps its
// readers for one shop file per process (a read of another file closes the
// kept ones), so two shops read in turns in one process would open a fresh
// reader, with its schema to read and a cold cache, for every call. The
// child fills its shop, says so, then runs what the parent asks, one byte
// a call, and answers the call's own time.
class DoubledShop {
 public:
  DoubledShop(long sales, long movements) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      std::_Exit(serve(down[0], up[1], sales, movements));
    }
    ::close(down[0]);
    ::close(up[1]);
    std::signal(SIGPIPE, SIG_IGN);  // a child that ended is told by the failed write
    to_ = down[1];
    from_ = up[0];
  }
  ~DoubledShop() {
    if (pid_ <= 0) return;
    const char quit = 'q';
    (void)!::write(to_, &quit, 1);
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  DoubledShop(const DoubledShop&) = delete;
  DoubledShop& operator=(const DoubledShop&) = delete;

  // Waits for the child's fill.
  void ready() {
    char c = 0;
    if (::read(from_, &c, 1) != 1 || c != 'r') fail_child();
  }
  double statement_us() { return call('s'); }
  double bare_us() { return call('b'); }
  double build_us() { return call('u'); }

 private:
  static int serve(int in, int out, long sales, long movements) {
    Shop shop("kr-bench-statement-doubled-");
    shop.fill(sales, movements, 2);
    const char ready = 'r';
    if (::write(out, &ready, 1) != 1) return 1;
    for (;;) {
      char c = 0;
      if (::read(in, &c, 1) != 1 || c == 'q') return 0;
      double us = 0;
      switch (c) {
        case 's': us = timed([&] { shop.statement(); }); break;
        case 'b': us = timed([&] { shop.bare(); }); break;
        case 'u': us = timed([&] { shop.build(); }); break;
        default: return 1;
      }
      if (::write(out, &us, sizeof us) != static_cast<ssize_t>(sizeof us)) return 1;
    }
  }
  double call(char c) {
    double us = 0;
    if (::write(to_, &c, 1) != 1 || ::read(from_, &us, sizeof us) != static_cast<ssize_t>(sizeof us)) fail_child();
    return us;
  }
  [[noreturn]] static void fail_child() { throw std::runtime_error("the doubled shop's process ended"); }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace

int run() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const long sales = quick ? 50000 : 1000000;
  const long movements = sales / 2;
  const int rounds = quick ? 20 : 60;  // whole turns of the five calls
  const auto fill_start = Clock::now();
  // Forked before this process starts any thread; the two fills run side by
  // side, each on its own file.
  DoubledShop doubled(sales, movements);
  Shop first("kr-bench-statement-first-");
  first.fill(sales, movements, 1);
  doubled.ready();
  std::printf("history: %ld and %ld other sales, %ld and %ld movements (filled in %.1f s)\n", sales, 2 * sales,
              movements, 2 * movements, std::chrono::duration<double>(Clock::now() - fill_start).count());

  constexpr std::size_t kSides = 5;
  const auto t = kr::bench::rounds_in_turns_self_timed_us(
      rounds, [](int) {}, [&](int) { return timed([&] { first.statement(); }); },
      [&](int) { return doubled.statement_us(); }, [&](int) { return timed([&] { first.bare(); }); },
      [&](int) { return doubled.bare_us(); }, [&](int) { return doubled.build_us(); });
  const auto& [first_us, doubled_us, first_bare_us, doubled_bare_us, built_us] = t;
  using kr::bench::median_of;
  std::printf("bare indexed SELECT: %.0f us; customer_statement_get: %.0f us\n", median_of(first_bare_us),
              median_of(first_us));
  std::printf("history doubled: bare indexed SELECT: %.0f us; customer_statement_get: %.0f us (built in %.0f us)\n",
              median_of(doubled_bare_us), median_of(doubled_us), median_of(built_us));
  // The growth is each shop's statement over its own bare read, the doubled
  // shop's against the first's: the two shops run in two processes, and one
  // process may get a slower processor than the other for a whole run (the
  // doubled shop's bare read, which does not grow with the history, once
  // read 1.24x the first's). A statement that read the other history would
  // still grow against a bare read that does not.
  const std::vector<double> doubled_to_bare = kr::bench::turn_ratios(doubled_us, doubled_bare_us, kSides);
  const std::vector<double> first_to_bare = kr::bench::turn_ratios(first_us, first_bare_us, kSides);
  std::vector<double> growth_turns;
  for (std::size_t i = 0; i < std::min(doubled_to_bare.size(), first_to_bare.size()); ++i)
    growth_turns.push_back(doubled_to_bare[i] / first_to_bare[i]);
  const double to_bare = median_of(doubled_to_bare);
  const double growth = median_of(growth_turns);
  const auto [bare_low, bare_high] = spread(doubled_to_bare);
  const auto [growth_low, growth_high] = spread(growth_turns);
  std::printf("statement/bare ratio: %.2f (turns %.2f-%.2f, target <= 3); doubled/first ratio, each over its bare "
              "read: %.2f (turns %.2f-%.2f, target <= 1.2); as timed %.2f, bare reads %.2f\n",
              to_bare, bare_low, bare_high, growth, growth_low, growth_high,
              kr::bench::median_turn_ratio(doubled_us, first_us, kSides),
              kr::bench::median_turn_ratio(doubled_bare_us, first_bare_us, kSides));
  return to_bare <= 3.0 && growth <= 1.2 ? 0 : 1;
}

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
