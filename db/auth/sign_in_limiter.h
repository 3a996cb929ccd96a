#pragma once
// The failure limiter of sign-ins, one table per way in (the desktop
// windows keyed by window, the LAN keyed by client address, and by the
// phone and the person when the request names them). A sign-in counts
// against every source it comes from; five failures of a source pause it,
// for 30 seconds, doubling at each new series up to 15 minutes. A failure
// is a wrong code, and also a right code whose account may not sign in (a
// default code still waiting for a manager, an account paused by such
// tries): those count against the account too. Nothing but time clears a
// count: a right code clears nobody's, so wrong guesses between right
// ones still add up. A source is forgotten once it has failed nothing for
// kSignInMemory after its last pause. The table's lock is held only to read
// and change the table, never across the slow hash checks, so guessing
// holds up nobody else. The clock is monotonic and injectable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/users/user_records.h"

namespace kr::auth {

using MonoTime = std::chrono::steady_clock::time_point;

// A count of uses of which one comes back every `refill` after the first
// still counted: the arithmetic of a budget that refills a piece at a time.
// Not locked: its owner's lock covers it.
struct RefillingCount {
  std::uint32_t used = 0;
  // The next use comes back a refill after this.
  MonoTime since{};
  // Gives back what came back by `now`; returns what is still used.
  std::uint32_t refill_to(MonoTime now, MonoTime::duration refill);
};

inline constexpr std::uint32_t kSignInMaxFailures = 5;
inline constexpr std::chrono::seconds kSignInPause{30};
inline constexpr std::chrono::seconds kSignInLongestPause{15 * 60};
inline constexpr std::chrono::seconds kSignInMemory{15 * 60};
// Past this many sources the table sweeps out the forgotten ones.
inline constexpr std::size_t kSignInSweepAbove = 4096;

struct SignInFailures {
  std::uint32_t failures = 0;
  std::optional<MonoTime> locked_until;
  // Pauses this source has served since it was last forgotten.
  std::uint32_t pauses = 0;
  // Attempts under way (their hash checks run outside the lock).
  std::uint32_t running = 0;
  MonoTime last_failure{};
};

using SignInTable = std::unordered_map<std::string, SignInFailures>;

// The key of an account in the table (its failures are right codes that
// were refused).
std::string sign_in_account_key(std::string_view user_id);

// The pause that follows `pauses` earlier ones: 30 s doubled each time, at
// most 15 minutes.
std::chrono::seconds sign_in_pause_after(std::uint32_t pauses);

// Locked: the whole seconds left (at least 1). An expired lock starts a new
// series (the failures count from nothing, the pauses are remembered); a
// source quiet for kSignInMemory is forgotten.
std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now);
void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now);

class SignInLimiter {
 public:
  explicit SignInLimiter(std::function<MonoTime()> clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // Runs one sign-in from the sources `keys` (at least one): refuses
  // "sign-in:paused:<seconds>" while any of them is paused (or while as
  // many attempts of one are under way as it has failures left); otherwise
  // runs `attempt` outside the lock. An "Invalid passkey" refusal counts as
  // a failure of every source (answered as `wrong_text`, or
  // "sign-in:paused:<seconds>" when it starts a pause). A found account
  // that may not sign in (see account_sign_in_refusal) or whose own key is
  // paused counts as a failure of every source and of the account, answered
  // with its refusal (or `wrong_text` for a paused account, so that the
  // answer does not tell it from a wrong code). Other errors leave the
  // counts as they were.
  users::UserWithHash sign_in(const std::vector<std::string>& keys,
                              const std::function<users::UserWithHash()>& attempt,
                              std::string_view wrong_text = "Invalid passkey");
  users::UserWithHash sign_in(const std::string& key, const std::function<users::UserWithHash()>& attempt,
                              std::string_view wrong_text = "Invalid passkey") {
    return sign_in(std::vector<std::string>{key}, attempt, wrong_text);
  }

  // For changes that can test other people's codes (a new passkey that
  // collides with another account's): `refuse_if_paused` refuses
  // "sign-in:paused:<seconds>" while any key is paused; `count_failure`
  // counts one wrong guess for each key.
  void refuse_if_paused(const std::vector<std::string>& keys);
  void count_failure(const std::vector<std::string>& keys);
  void refuse_if_paused(const std::string& key) { refuse_if_paused(std::vector<std::string>{key}); }
  void count_failure(const std::string& key) { count_failure(std::vector<std::string>{key}); }

  // For tests and diagnostics.
  std::optional<SignInFailures> entry(const std::string& key);

 private:
  // Under the lock: the longest pause left among the keys.
  std::optional<std::uint64_t> paused_left(const std::vector<std::string>& keys, MonoTime now);
  // Under the lock: one failure for each key; the pause it starts, if any.
  std::optional<std::uint64_t> record_failures(const std::vector<std::string>& keys, MonoTime now);
  void sweep(MonoTime now);

  std::function<MonoTime()> clock_;
  std::mutex mutex_;
  SignInTable table_;
};

// The table of the desktop windows' sign-ins (auth_login), one per program.
struct WindowSignIns : SignInLimiter {};

}  // namespace kr::auth
