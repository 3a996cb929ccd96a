#include "db/auth/sign_in_limiter.h"

#include <algorithm>

#include "db/auth/sign_in.h"
#include "db/error.h"

namespace kr::auth {

std::chrono::seconds sign_in_pause_after(std::uint32_t pauses) {
  auto pause = kSignInPause;
  for (std::uint32_t i = 0; i < pauses && pause < kSignInLongestPause; ++i) pause *= 2;
  return std::min(pause, kSignInLongestPause);
}

std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now) {
  auto it = table.find(key);
  if (it == table.end() || !it->second.locked_until) return std::nullopt;
  if (*it->second.locked_until > now) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*it->second.locked_until - now).count();
    return static_cast<std::uint64_t>(left < 1 ? 1 : left);
  }
  it->second.locked_until.reset();
  it->second.failures = 0;
  return std::nullopt;
}

void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now) {
  SignInFailures& e = table[key];
  e.failures += 1;
  if (e.failures >= kSignInMaxFailures) {
    e.locked_until = now + sign_in_pause_after(e.pauses);
    e.pauses += 1;
  }
}

users::UserWithHash SignInLimiter::sign_in(const std::string& key, const std::function<users::UserWithHash()>& attempt,
                                           std::string_view wrong_text) {
  {
    std::lock_guard lock(mutex_);
    if (auto left = sign_in_limiter_check(table_, key, clock_())) fail("sign-in:paused:" + std::to_string(*left));
    SignInFailures& e = table_[key];
    // Parallel guesses from one source count as if they came in a row.
    if (e.failures + e.running >= kSignInMaxFailures) fail("sign-in:paused:1");
    e.running += 1;
  }
  auto settle = [&](auto&& change) {
    std::lock_guard lock(mutex_);
    SignInFailures& e = table_[key];
    e.running -= 1;
    change(e);
  };
  try {
    users::UserWithHash user = attempt();
    settle([&](SignInFailures& e) {
      if (e.running == 0) table_.erase(key);
      else e = SignInFailures{0, std::nullopt, 0, e.running};
    });
    return user;
  } catch (const Error& e) {
    if (e.text() != kInvalidPasskey) {
      settle([](SignInFailures&) {});
      throw;
    }
    std::optional<std::uint64_t> left;
    settle([&](SignInFailures&) {
      const MonoTime now = clock_();
      sign_in_limiter_record(table_, key, now);
      left = sign_in_limiter_check(table_, key, now);
    });
    if (left) fail("sign-in:paused:" + std::to_string(*left));
    fail(std::string(wrong_text));
  } catch (...) {
    settle([](SignInFailures&) {});
    throw;
  }
}

void SignInLimiter::refuse_if_paused(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto left = sign_in_limiter_check(table_, key, clock_())) fail("sign-in:paused:" + std::to_string(*left));
}

void SignInLimiter::count_failure(const std::string& key) {
  std::lock_guard lock(mutex_);
  sign_in_limiter_record(table_, key, clock_());
}

std::optional<SignInFailures> SignInLimiter::entry(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kr::auth
