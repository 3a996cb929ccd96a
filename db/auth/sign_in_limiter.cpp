#include "db/auth/sign_in_limiter.h"

#include "db/auth/sign_in.h"
#include "db/error.h"

namespace kr::auth {

std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now) {
  auto it = table.find(key);
  if (it == table.end() || !it->second.locked_until) return std::nullopt;
  if (*it->second.locked_until > now) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*it->second.locked_until - now).count();
    return static_cast<std::uint64_t>(left < 1 ? 1 : left);
  }
  table.erase(it);
  return std::nullopt;
}

void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now) {
  SignInFailures& e = table[key];
  e.failures += 1;
  if (e.failures >= kSignInMaxFailures) e.locked_until = now + kSignInPause;
}

users::UserWithHash SignInLimiter::sign_in(const std::string& key, const std::function<users::UserWithHash()>& attempt,
                                           std::string_view wrong_text) {
  std::unique_lock lock(mutex_);
  if (poisoned_) fail("Failed to lock sign-ins");
  try {
    const MonoTime now = clock_();
    if (auto left = sign_in_limiter_check(table_, key, now)) fail("sign-in:paused:" + std::to_string(*left));
    try {
      users::UserWithHash user = attempt();
      table_.erase(key);
      return user;
    } catch (const Error& e) {
      if (e.text() != kInvalidPasskey) throw;
      sign_in_limiter_record(table_, key, now);
      if (auto left = sign_in_limiter_check(table_, key, now)) fail("sign-in:paused:" + std::to_string(*left));
      fail(std::string(wrong_text));
    }
  } catch (const Error&) {
    throw;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

std::optional<SignInFailures> SignInLimiter::entry(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kr::auth
