#pragma once
// The failure limiter of network sign-ins (the LAN sign-in route keyed by
// client address, the paired phones keyed by phone; one table each). Five
// wrong codes pause a key for 30 seconds. The table's lock is held for the
// whole attempt, so the sign-ins of one table run one at a time. The clock
// is monotonic and injectable.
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

struct SignInFailures {
  std::uint32_t failures = 0;
  std::optional<MonoTime> locked_until;
};

using SignInTable = std::unordered_map<std::string, SignInFailures>;

// Locked: the whole seconds left (at least 1). An expired lock is removed.
std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now);
void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now);

class SignInLimiter {
 public:
  explicit SignInLimiter(std::function<MonoTime()> clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // Runs one network sign-in under the table's lock: refuses
  // "sign-in:paused:<seconds>" while the key is paused; otherwise runs
  // `attempt`; an "Invalid passkey" refusal counts as a failure (answered
  // as `wrong_text`, or "sign-in:paused:30" at the fifth); a success forgets
  // the key; other errors leave the table as it was. A holder that ended
  // abnormally leaves the lock unusable: "Failed to lock sign-ins".
  users::UserWithHash sign_in(const std::string& key, const std::function<users::UserWithHash()>& attempt,
                              std::string_view wrong_text = "Invalid passkey");

  // For tests and diagnostics.
  std::optional<SignInFailures> entry(const std::string& key);

 private:
  std::function<MonoTime()> clock_;
  std::mutex mutex_;
  bool poisoned_ = false;
  SignInTable table_;
};

}  // namespace kr::auth
