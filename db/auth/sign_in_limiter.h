#pragma once
// The failure limiter of sign-ins, one table per way in (the desktop
// windows keyed by window, the LAN sign-in route keyed by client address,
// the paired phones keyed by phone). Five wrong codes in a row pause that
// source only, for 30 seconds, doubling at each new series up to 15
// minutes; a right code forgets the source. The table's lock is held only
// to read and change the table, never across the slow hash checks, so
// guessing holds up nobody else. The clock is monotonic and injectable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/users/user_records.h"

namespace kr::auth {

using MonoTime = std::chrono::steady_clock::time_point;

inline constexpr std::uint32_t kSignInMaxFailures = 5;
inline constexpr std::chrono::seconds kSignInPause{30};
inline constexpr std::chrono::seconds kSignInLongestPause{15 * 60};

struct SignInFailures {
  std::uint32_t failures = 0;
  std::optional<MonoTime> locked_until;
  // Pauses this source has served since its last right code.
  std::uint32_t pauses = 0;
  // Attempts under way (their hash checks run outside the lock).
  std::uint32_t running = 0;
};

using SignInTable = std::unordered_map<std::string, SignInFailures>;

// The pause that follows `pauses` earlier ones: 30 s doubled each time, at
// most 15 minutes.
std::chrono::seconds sign_in_pause_after(std::uint32_t pauses);

// Locked: the whole seconds left (at least 1). An expired lock starts a new
// series (the failures count from nothing, the pauses are remembered).
std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now);
void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now);

class SignInLimiter {
 public:
  explicit SignInLimiter(std::function<MonoTime()> clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // Runs one sign-in for the source `key`: refuses "sign-in:paused:<seconds>"
  // while the key is paused (or while as many attempts of the key are under
  // way as it has failures left); otherwise runs `attempt` outside the lock;
  // an "Invalid passkey" refusal counts as a failure (answered as
  // `wrong_text`, or "sign-in:paused:<seconds>" when it starts a pause); a
  // success forgets the key; other errors leave the count as it was.
  users::UserWithHash sign_in(const std::string& key, const std::function<users::UserWithHash()>& attempt,
                              std::string_view wrong_text = "Invalid passkey");

  // For changes that can test other people's codes (a new passkey that
  // collides with another account's): `refuse_if_paused` refuses
  // "sign-in:paused:<seconds>" while the key is paused; `count_failure`
  // counts one wrong guess for the key.
  void refuse_if_paused(const std::string& key);
  void count_failure(const std::string& key);

  // For tests and diagnostics.
  std::optional<SignInFailures> entry(const std::string& key);

 private:
  std::function<MonoTime()> clock_;
  std::mutex mutex_;
  SignInTable table_;
};

// The table of the desktop windows' sign-ins (auth_login), one per program.
struct WindowSignIns : SignInLimiter {};

}  // namespace kr::auth
