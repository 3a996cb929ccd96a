#pragma once
// The sign-ins of the LAN. Each one is limited per source as every sign-in
// is (the client's address, and the phone and person when the request names
// them: see SignInLimiter), and on top of that by one budget shared by the
// whole LAN, since a wrong code names no account and a client can change its
// address at will (a shop's network has some 254 of them).
//
// The shared budget: the LAN may spend kLanWrongCodeBudget (20) wrong codes,
// whatever their address; one comes back every kLanBudgetRefill (30
// minutes), so 20 wrong codes within 10 minutes, or 20 more than the 48 a
// day gives back, spend it. When a wrong code spends it, sign-ins from
// addresses that signed nobody in within kLanKnownAddressFor (7 days) are
// paused: 30 s at first, and each wrong code that comes after a pause has
// ended, while the budget is still spent, starts the next one, twice as
// long (up to 4 hours). The pauses start again from 30 s once the budget
// has come back whole. While spent, those addresses try one code at a
// time. An address that signed someone in recently (a till) is never
// paused by the budget, only by its own count; the window's sign-in and the
// requests of phones already signed in do not come here at all.
//
// What that leaves a guesser in 24 hours, from any number of addresses:
// the 20 of the budget, the 48 it gets back, and one code after each of
// the pauses that fit in the day (30 s … 2 h 8 min take 4 h 15 min; then
// 4 h each: 14 pauses), so at most 82 codes of the 10,000 four-digit ones
// (61 for a guesser who sends each code the moment one is taken); a sweep
// of them all would take more than 120 days.
//
// A right code costs what a wrong one does (one hash check either way), and
// a paused address is refused before any check, whatever its code. The
// clock is monotonic and injectable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/auth/sign_in_limiter.h"
#include "db/users/user_records.h"

namespace kr::auth {

inline constexpr std::uint32_t kLanWrongCodeBudget = 20;
inline constexpr std::chrono::minutes kLanBudgetRefill{30};
inline constexpr std::chrono::seconds kLanFirstPause{30};
inline constexpr std::chrono::seconds kLanLongestPause{4 * 60 * 60};
inline constexpr std::chrono::hours kLanKnownAddressFor{7 * 24};
// Addresses remembered for their sign-ins; past it the oldest is dropped.
inline constexpr std::size_t kLanKnownAddressesKept = 4096;

// The pause that follows `pauses` earlier ones in a series.
std::chrono::seconds lan_pause_after(std::uint32_t pauses);

// What the manager is told while the LAN's sign-ins are paused or the
// budget is still spent after a pause.
struct LanSignInPauses {
  // When the first pause of the series began (wall clock, for the notice).
  std::string since;
  std::uint32_t pauses = 0;
  // Seconds left of the pause under way (0 when none is).
  std::uint64_t seconds_left = 0;
};

class LanSignIns {
 public:
  using Clock = std::function<MonoTime()>;
  explicit LanSignIns(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // One sign-in from `address` (`keys` are its sources for the per-source
  // count, the address's among them). Refuses "sign-in:paused:<seconds>"
  // while the address is paused by the shared budget or by its own count;
  // otherwise as SignInLimiter::sign_in. A wrong code, or a right one that
  // the account may not use, spends one of the budget; a sign-in that
  // succeeds makes the address known.
  users::UserWithHash sign_in(const std::string& address, const std::vector<std::string>& keys,
                              const std::function<users::UserWithHash()>& attempt);

  // The per-source table, for changes that can test other people's codes.
  SignInLimiter& per_source() { return per_source_; }

  // The series of pauses, while one is remembered.
  std::optional<LanSignInPauses> pauses();

 private:
  enum class Outcome { NotTried, Wrong, Right };
  // Under the lock: the budget spent at `now`, with what came back since.
  std::uint32_t spent_at(MonoTime now);
  bool known(const std::string& address, MonoTime now) const;
  // Under the lock: whether an attempt from an unknown address may run; the
  // seconds to wait when not.
  std::optional<std::uint64_t> refusal(MonoTime now) const;
  void settle(bool counted, Outcome outcome, const std::string& address);

  Clock clock_;
  SignInLimiter per_source_;
  std::mutex mutex_;
  // Wrong codes not given back yet; the next comes back a refill after
  // `refill_from_`.
  std::uint32_t spent_ = 0;
  MonoTime refill_from_{};
  std::uint32_t pauses_ = 0;
  std::optional<MonoTime> paused_until_;
  std::string series_since_;
  // Attempts from unknown addresses under way (their checks run unlocked).
  std::uint32_t running_ = 0;
  std::unordered_map<std::string, MonoTime> known_;
};

}  // namespace kr::auth
