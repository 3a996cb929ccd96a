// The day closure of a 10-register day on a long history, against a bare
// transaction that writes the same rows and stamps that day's rows by their
// date (target ratio ≤ 5×, and within 20% when the history doubles: the
// stamping must find the unstamped rows by index, not by scanning the
// years already sealed). Each of the four works (the closure and the bare
// writes, on 365 and on 730 days) has a shop of its own and closes a fresh
// day per call, so that the histories stay near one and two years however
// many rounds run; the works are taken in turns, and each ratio is the
// median of the ratios of whole turns, so that a checkpoint or a
// neighbour's burst falls on every side alike. KR_BENCH_QUICK=1 takes fewer
// rounds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "bench/bench_counter_targets.h"
#include "bench/bench_timing.h"
#include "db/cash/cash_transfers.h"
#include "db/cash/day_closure.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"

namespace {

using namespace kr;

constexpr int kRegisters = 10;

std::string day_text(int n) {
  // Days from 2020-01-01 on a plain 28-day month calendar: only order matters.
  return fmt::format("{:04}-{:02}-{:02}", 2020 + n / 336, 1 + (n / 28) % 12, 1 + n % 28);
}

struct Shop {
  std::filesystem::path dir;
  std::unique_ptr<db::DbState> db;
  int next_day = 0;

  explicit Shop(int history_days) {
    // Two shops of the same history each have a folder of their own.
    static int made = 0;
    dir = std::filesystem::temp_directory_path() / fmt::format("kr-bench-closure-{}-{}-{}", ::getpid(), history_days,
                                                               ++made);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    db->transact([&](db::Connection& c) {
      cash::refresh_cash_locations(c);
      c.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', '\"light\"', 'x') "
                "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
      for (int r = 0; r < kRegisters; ++r) {
        c.execute(c.render("INSERT INTO registers (id, name) VALUES ({p1}, {p1})"), {fmt::format("r{}", r)});
      }
      cash::refresh_cash_locations(c);
      // A sealed history: per day and register a shift and 20 movements.
      for (int d = 0; d < history_days; ++d) fill_day(c, day_text(d), fmt::format("old-{}", d));
    });
    next_day = history_days;
  }
  ~Shop() { std::filesystem::remove_all(dir); }

  static void fill_day(db::Connection& c, const std::string& day, const std::optional<std::string>& closure) {
    for (int r = 0; r < kRegisters; ++r) {
      const std::string reg = fmt::format("r{}", r);
      c.execute(c.render("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, "
                         "opened_at, status, opening_float, closure_id) VALUES ({p1}, {p2}, {p3}, 'u', 'U', {p4}, "
                         "{p5}, 0, {p6})"),
                {"s-" + day + reg, reg, day, day + "T08:00:00", closure ? "closed" : "open", closure});
      for (int m = 0; m < 20; ++m) {
        c.execute(c.render("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, "
                           "register_id, business_date, shift_id, closure_id) VALUES ({p1}, 'add', 1, {p2}, '', 'u', "
                           "'U', {p3}, {p4}, {p5}, {p6})"),
                  {fmt::format("m-{}-{}-{}", day, reg, m), day + "T09:00:00", reg, day, "s-" + day + reg, closure});
      }
    }
  }
  std::string fresh_day() {
    const std::string day = day_text(next_day++);
    db->transact([&](db::Connection& c) { fill_day(c, day, std::nullopt); });
    return day;
  }
};

std::vector<cash::ClosureRegisterInput> all_carried() {
  std::vector<cash::ClosureRegisterInput> in;
  for (int r = 0; r < kRegisters; ++r) in.push_back({fmt::format("r{}", r), 0});
  return in;
}

void close_day(Shop& shop, const std::string& day) {
  cash::day_closure_finalize(*shop.db, {"c-" + day, day, day + "T22:00:00", "u", "U", "", all_carried()});
}

// The same rows written by hand, the day's rows stamped by their date.
void bare_closure_writes(Shop& shop, const std::string& day) {
  shop.db->transact(db::TxMode::Immediate, [&](db::Connection& c) {
    const std::string id = "c-" + day;
    c.execute("INSERT INTO closures (id, business_date, closed_at, closed_by, note, state) "
              "VALUES (?1, ?2, ?3, 'u', '', 'final')",
              {id, day, day + "T22:00:00"});
    for (int r = 0; r < kRegisters; ++r) {
      const std::string reg = fmt::format("r{}", r);
      c.execute("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, "
                "occurred_at, closure_id, note) VALUES (?1, ?2, 'safe-main', 20, 'u', 'U', ?3, ?4, '')",
                {id + reg, reg, day + "T22:00:00", id});
      c.execute("INSERT INTO closure_registers (closure_id, register_id, opening, expected, counted, variance, "
                "withdrawn_transfer_id, carried, verified) VALUES (?1, ?2, 0, 20, 20, 0, ?3, 0, 0)",
                {id, reg, id + reg});
    }
    c.execute("UPDATE shifts SET status = 'closed' WHERE business_date = ?1", {day});
    for (const char* t : {"cash_movements", "shifts"}) {
      c.execute(fmt::format("UPDATE {} SET closure_id = ?1 WHERE business_date = ?2", t), {id, day});
    }
    c.execute("INSERT INTO business_days (business_date, state, opened_at, closure_id) VALUES (?1, 'closed', ?2, ?3) "
              "ON CONFLICT (business_date) DO UPDATE SET state = 'closed'",
              {day, day, id});
  });
}

// One work on a fresh day of `shop`, timed without the day's making.
template <class Work>
auto on_fresh_day(Shop& shop, Work work) {
  return [&shop, work](int) {
    const std::string day = shop.fresh_day();
    const auto start = std::chrono::steady_clock::now();
    work(shop, day);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  };
}

}  // namespace

int main() {
  const int rounds = std::getenv("KR_BENCH_QUICK") ? 16 : 60;
  Shop closed_year(365), closed_two_years(730), bare_year(365), bare_two_years(730);
  const auto times = kr::bench::rounds_in_turns_self_timed_us(
      rounds, [](int) {}, on_fresh_day(closed_year, close_day), on_fresh_day(closed_two_years, close_day),
      on_fresh_day(bare_year, bare_closure_writes), on_fresh_day(bare_two_years, bare_closure_writes));
  const auto& [closure_1, closure_2, bare_1, bare_2] = times;
  constexpr std::size_t kSides = 4;
  std::printf("day closure, median of %d calls: %.2f ms on 365 days, %.2f ms on 730 days; bare writes %.2f ms and "
              "%.2f ms\n",
              rounds, kr::bench::median_of(closure_1) / 1000, kr::bench::median_of(closure_2) / 1000,
              kr::bench::median_of(bare_1) / 1000, kr::bench::median_of(bare_2) / 1000);
  bool ok = kr::bench::held("day closure/bare, 365 days:", kr::bench::median_turn_ratio(closure_1, bare_1, kSides), 5);
  ok = kr::bench::held("day closure/bare, 730 days:", kr::bench::median_turn_ratio(closure_2, bare_2, kSides), 5) && ok;
  ok = kr::bench::held("day closure 730 days/365 days:", kr::bench::median_turn_ratio(closure_2, closure_1, kSides),
                       1.2) &&
       ok;
  return ok ? 0 : 1;
}
