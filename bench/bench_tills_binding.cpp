// Tills of one shop started together: sixteen programs opening one
// PostgreSQL database at once, each as the program starts (the opening, the
// change journal, the binding of its register), in ten rounds on the same
// database. Target: every till bound to a register of its own in every round
// (a lock cycle the server breaks between an opening and a binding is tried
// again, not reported). Prints the rounds' longest start. Needs KR_TEST_PG_URL
// (scripts/with-postgres); KR_BENCH_QUICK=1 runs three rounds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pg.h"
#include "db/open/open_database.h"
#include "db/registers/binding_state.h"
#include "db/sync/change_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

static int bench_main() {
  const char* url = std::getenv("KR_TEST_PG_URL");
  if (!url || !*url) {
    std::fprintf(stderr, "[tills_binding] KR_TEST_PG_URL not set: skipped\n");
    std::printf("tills_binding: skipped\n");
    return 77;
  }
  const bool quick = std::getenv("KR_BENCH_QUICK") && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  constexpr int kTills = 16;
  const int rounds = quick ? 3 : 10;
  kr::bench::PgShopDatabases databases(url);
  const kr::db::DatabaseTarget target = databases.create("kr_bench_tills_binding_" + std::to_string(::getpid()));

  int bound = 0, failed = 0;
  double longest = 0;
  {
    // The shop as its first till left it.
    kr::db::DbState first(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
    kr::db::install_change_journal(first);
    for (int round = 0; round < rounds; ++round) {
      first.run([](kr::db::Connection& c) {
        c.batch("UPDATE registers SET machine_id = NULL; DELETE FROM registers WHERE id <> 'register-main'");
      });
      std::vector<std::string> registers(kTills), errors(kTills);
      std::vector<double> seconds(kTills, 0);
      std::barrier start(kTills);
      std::vector<std::thread> tills;
      for (int i = 0; i < kTills; ++i) {
        tills.emplace_back([&, i] {
          start.arrive_and_wait();
          const auto t0 = Clock::now();
          try {
            kr::db::DbState till(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
            kr::db::install_change_journal(till);
            const auto content = kr::registers::establish_register_binding(
                till, "bench-pc-" + std::to_string(round) + "-" + std::to_string(i), false, nullptr);
            if (content.binding) registers[i] = content.binding->register_id;
            if (content.error) errors[i] = *content.error;
          } catch (const kr::Error& e) {
            errors[i] = e.what();
          }
          seconds[i] = std::chrono::duration<double>(Clock::now() - t0).count();
        });
      }
      for (auto& t : tills) t.join();
      std::set<std::string> distinct;
      for (int i = 0; i < kTills; ++i) {
        if (!registers[i].empty() && errors[i].empty()) {
          ++bound;
          distinct.insert(registers[i]);
        } else {
          ++failed;
          std::fprintf(stderr, "[tills_binding] round %d till %d unbound: %s\n", round, i, errors[i].c_str());
        }
      }
      if (distinct.size() != static_cast<std::size_t>(kTills - std::count(registers.begin(), registers.end(), ""))) {
        std::fprintf(stderr, "[tills_binding] round %d: two tills on one register\n", round);
        ++failed;
      }
      longest = std::max(longest, *std::max_element(seconds.begin(), seconds.end()));
    }
  }
  std::printf("[tills_binding] %d rounds of %d tills started at once; longest start %.1f s\n", rounds, kTills, longest);
  std::printf("tills_binding: bound %d of %d (target: all)\n", bound, rounds * kTills);
  return failed == 0 ? 0 : 1;
}

int main() { return kr::bench::main_dropping_on_throw(bench_main); }
