// What a person waits for at sign-in, against the nearest physical limit in
// the same run:
//   - auth_login by passkey vs one bare Argon2id verify of the same
//     parameters (target ≤ 1.3×);
//   - badge sign-in among 10 and among 200 active accounts whose passkey
//     digests are current (one indexed lookup and the one hash check every
//     answer costs, so that its time tells nothing) vs one bare verify
//     (target ≤ 1.3×);
//   - a wrong passkey among 200 such accounts vs one bare verify (target
//     ≤ 1.3×);
//   - side by side, in interleaved rounds (medians of the rounds' ratios):
//     the same auth_login through the sign-in limiter, as the windows run
//     it, vs without it (x_without_limiter, target ≤ 1.05×); through the
//     LAN's sign-ins (the per-source limiter and the LAN's shared budget)
//     vs through the limiter alone (x_limiter_alone, target ≤ 1.05×); and
//     a till's sign-in while the shared budget is spent vs the same
//     (x_budget_left, target ≤ 1.05×: the till is not slowed); a
//     sign-in charged to its person's budget (the till, vouched for) vs one
//     charged to the LAN's budget alone (an address nobody vouches for)
//     (x_person_over_lan_budget, target ≤ 1.05×);
//   - require_session_user on SQLite vs one HMAC-SHA256 plus one SELECT of
//     the same 10 accounts (target ≤ 3×).
// The ratios are printed as counters of the measured benchmarks; each one
// against a bare verify is taken in rounds in turns with bare verifies.
#include <benchmark/benchmark.h>

#include <argon2.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_counter_targets.h"
#include "bench/bench_timing.h"
#include "db/auth/auth_state.h"
#include "db/auth/crypto_text.h"
#include "db/auth/lan_sign_ins.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/session_check.h"
#include "db/auth/sign_in.h"
#include "db/auth/sign_in_limiter.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/user_accounts.h"
#include "db/users/user_rows.h"

namespace {

using namespace kr;

struct Shop {
  std::filesystem::path dir;
  std::unique_ptr<db::DbState> db;
  secrets::FakeSealer sealer{"bench"};
  std::unique_ptr<auth::AuthState> app;
  std::string token;

  explicit Shop(int accounts = 10) {
    dir = std::filesystem::temp_directory_path() /
          ("kr-bench-auth-" + std::to_string(::getpid()) + "-" + std::to_string(accounts));
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    app = std::make_unique<auth::AuthState>(auth::AuthState{*db, sealer});
    app->auth_secret_env = [] { return std::optional<std::string>(); };
    for (int i = 0; i < accounts; ++i) {
      users::UserUpsert u{"Person " + std::to_string(i), i == 0 ? "manager" : "cashier", "pass" + std::to_string(1000 + i)};
      u.badge_code = "BADGE-" + std::to_string(i);
      users::handle_users_create(*app, u);
    }
    token = auth::handle_auth_login(*app, "pass1000").token;
  }
  ~Shop() {
    app.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
};

Shop& shop() {
  static Shop s;
  return s;
}

Shop& big_shop() {
  static Shop s(200);
  return s;
}

double g_hmac_select_ns = 0;

double per_iteration_ns(const benchmark::State& state, std::chrono::steady_clock::duration total) {
  return std::chrono::duration<double, std::nano>(total).count() / static_cast<double>(state.iterations());
}

void BM_BareVerifyBaseline(benchmark::State& state) {
  const std::string hash = auth::hash_passkey("pass1000");
  for (auto _ : state) benchmark::DoNotOptimize(argon2id_verify(hash.c_str(), "pass1000", 8));
}

// A call against one bare verify, in rounds in turns: a few verifies and as
// many calls, the order turned each round, the ratio the median of the
// rounds' own. An Argon2 check is memory-bound and tens of milliseconds
// long, so a baseline timed once before the calls gave the ratio of two
// moments of the machine (1.41 to 1.47 right after a build, 0.87 a minute
// later, with the same code).
double x_bare_verify(const std::function<void()>& call) {
  constexpr int kRounds = 9, kCalls = 3;
  const std::string hash = auth::hash_passkey("pass1000");
  const auto bare = [&](int) {
    for (int c = 0; c < kCalls; ++c) benchmark::DoNotOptimize(argon2id_verify(hash.c_str(), "pass1000", 8));
  };
  const auto calls = [&](int) {
    for (int c = 0; c < kCalls; ++c) call();
  };
  const auto [bare_us, call_us] = bench::rotating_rounds_us(kRounds, bare, calls);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) ratios.push_back(call_us[round] / bare_us[round]);
  return bench::median_of(ratios);
}

void BM_AuthLoginByPasskey(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state)
    state.counters["x_bare_verify"] =
        x_bare_verify([&] { benchmark::DoNotOptimize(auth::handle_auth_login(*s.app, "pass1005")); });
}

// The sign-in counts side by side. One call costs an Argon2 check, tens of
// milliseconds that a loaded machine stretches at will, and what the counts
// add is a lock and a look-up or two: measured one after the other, the
// machine's noise is all the ratio shows. So every round times a few calls
// of each way in turn, the order turned each round, and each ratio is the
// median of the rounds' ratios (the neighbours slow a whole round, both
// sides of it alike).
struct SignInWays {
  Shop& s = shop();
  auth::SignInLimiter limiter;
  auth::LanSignIns lan, spent;
  const std::string till = "10.0.0.1";
  const std::vector<std::string> sources{"address:" + till, "device:d1", "person:p1"};

  users::UserWithHash right() const { return auth::find_user_by_passkey(*s.app, "pass1005"); }

  SignInWays() {
    auto r = [&] { return right(); };
    lan.sign_in(till, sources, r);
    spent.sign_in(till, sources, r);
    // Twenty wrong codes from as many addresses spend the shared budget.
    for (int i = 0; i < 20; ++i) {
      const std::string other = "10.0.1." + std::to_string(i);
      try {
        spent.sign_in(other, {"address:" + other}, [&] { return auth::find_user_by_passkey(*s.app, "wrong"); });
      } catch (const Error&) {
      }
    }
  }

  // 0: no count (auth_login as it is), 1: the per-source limiter as the
  // windows run it, 2: the LAN's sign-ins from the till (known: its
  // person's budget), 3: the same with the LAN's budget spent, 4: the LAN's
  // sign-ins from an address nobody vouches for yet (the LAN's budget
  // alone; each call a new address).
  void call(int way) {
    auto r = [&] { return right(); };
    switch (way) {
      case 0: benchmark::DoNotOptimize(auth::handle_auth_login(*s.app, "pass1005")); break;
      case 1: benchmark::DoNotOptimize(auth::session_of_sign_in(*s.app, limiter.sign_in(sources, r))); break;
      case 2: benchmark::DoNotOptimize(auth::session_of_sign_in(*s.app, lan.sign_in(till, sources, r))); break;
      case 3: benchmark::DoNotOptimize(auth::session_of_sign_in(*s.app, spent.sign_in(till, sources, r))); break;
      default: {
        const std::string fresh = "10.2." + std::to_string(next_fresh / 250) + "." + std::to_string(next_fresh % 250);
        ++next_fresh;
        benchmark::DoNotOptimize(auth::session_of_sign_in(*s.app, lan.sign_in(fresh, {"address:" + fresh}, r)));
        break;
      }
    }
  }
  int next_fresh = 0;
};

void BM_SignInCountsSideBySide(benchmark::State& state) {
  constexpr int kWays = 5, kRounds = 41, kCallsPerWay = 2;
  SignInWays ways;
  if (!ways.spent.pauses()) {
    state.SkipWithError("the budget was not spent");
    return;
  }
  for (int way = 0; way < kWays; ++way) ways.call(way);  // warm
  std::vector<double> limiter_over_none, lan_over_limiter, spent_over_lan, person_over_lan;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double ns[kWays] = {};
      for (int k = 0; k < kWays; ++k) {
        const int way = (round % 2 ? kWays - 1 - k : k + round) % kWays;
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < kCallsPerWay; ++c) ways.call(way);
        ns[way] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      }
      limiter_over_none.push_back(ns[1] / ns[0]);
      lan_over_limiter.push_back(ns[2] / ns[1]);
      spent_over_lan.push_back(ns[3] / ns[2]);
      person_over_lan.push_back(ns[2] / ns[4]);
    }
  }
  state.counters["x_without_limiter"] = bench::median_of(limiter_over_none);
  state.counters["x_limiter_alone"] = bench::median_of(lan_over_limiter);
  state.counters["x_budget_left"] = bench::median_of(spent_over_lan);
  state.counters["x_person_over_lan_budget"] = bench::median_of(person_over_lan);
}

void BM_BadgeSignInAmongTen(benchmark::State& state) {
  Shop& s = shop();
  for (auto _ : state)
    state.counters["x_bare_verify"] =
        x_bare_verify([&] { benchmark::DoNotOptimize(auth::find_user_by_passkey(*s.app, "BADGE-9")); });
}

void BM_BadgeSignInAmongTwoHundred(benchmark::State& state) {
  Shop& s = big_shop();
  for (auto _ : state)
    state.counters["x_bare_verify"] =
        x_bare_verify([&] { benchmark::DoNotOptimize(auth::find_user_by_passkey(*s.app, "BADGE-199")); });
}

void BM_WrongPasskeyAmongTwoHundred(benchmark::State& state) {
  Shop& s = big_shop();
  for (auto _ : state)
    state.counters["x_bare_verify"] = x_bare_verify([&] {
      try {
        auth::find_user_by_passkey(*s.app, "not-a-passkey");
      } catch (const Error&) {
      }
    });
}

void BM_HmacPlusSelectBaseline(benchmark::State& state) {
  Shop& s = shop();
  const auth::Bytes key(32, 1);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(auth::hmac_sha256(key, s.token));
    benchmark::DoNotOptimize(users::list_user_rows(*s.db));
  }
  g_hmac_select_ns = per_iteration_ns(state, std::chrono::steady_clock::now() - start);
}

void BM_RequireSessionUser(benchmark::State& state) {
  Shop& s = shop();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(auth::require_session_user(*s.app, s.token));
  state.counters["x_hmac_select"] = per_iteration_ns(state, std::chrono::steady_clock::now() - start) / g_hmac_select_ns;
}

BENCHMARK(BM_BareVerifyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthLoginByPasskey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInCountsSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BadgeSignInAmongTen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BadgeSignInAmongTwoHundred)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrongPasskeyAmongTwoHundred)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HmacPlusSelectBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequireSessionUser)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return kr::bench::run_held_to(argc, argv,
                                {{"BM_AuthLoginByPasskey", "x_bare_verify", 1.3},
                                 {"BM_SignInCountsSideBySide", "x_without_limiter", 1.05},
                                 {"BM_SignInCountsSideBySide", "x_limiter_alone", 1.05},
                                 {"BM_SignInCountsSideBySide", "x_budget_left", 1.05},
                                 {"BM_SignInCountsSideBySide", "x_person_over_lan_budget", 1.05},
                                 {"BM_BadgeSignInAmongTen", "x_bare_verify", 1.3},
                                 {"BM_BadgeSignInAmongTwoHundred", "x_bare_verify", 1.3},
                                 {"BM_WrongPasskeyAmongTwoHundred", "x_bare_verify", 1.3},
                                 {"BM_RequireSessionUser", "x_hmac_select", 3}});
}
