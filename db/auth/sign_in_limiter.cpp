/*
 * Counts failed sign-ins per source and pauses a source that fails too often.
 * SignInLimiter::sign_in admits an attempt under the lock, runs it unlocked, then takes the lock
 * again to settle the counts. Between the two, `running` marks the attempt in each source's entry,
 * which both limits parallel guesses and keeps the entry from being dropped. The free functions
 * and the private helpers take no lock themselves, so their caller must hold it.
 */
#include "db/auth/sign_in_limiter.h"

#include <algorithm>

#include "db/auth/sign_in.h"
#include "db/error.h"

namespace kr::auth {

std::uint32_t RefillingCount::refill_to(MonoTime now, MonoTime::duration refill) {
  if (used > 0 && now > since) {
    const auto back = std::min<std::uint64_t>(static_cast<std::uint64_t>((now - since) / refill), used);
    used -= static_cast<std::uint32_t>(back);
    // Moves on by whole refills only, so the part already waited is kept. With a 10 s refill, 3
    // used and 25 s gone, 2 come back, 1 stays used and `since` moves 20 s.
    since += static_cast<MonoTime::duration::rep>(back) * refill;
  }
  // With nothing used, waiting earns no credit: the next use starts its refill from now.
  if (used == 0) since = now;
  return used;
}

namespace {

std::string paused_text(std::uint64_t left) { return "sign-in:paused:" + std::to_string(left); }

// Whether a source has nothing left to remember at `now`.
bool forgotten(const SignInFailures& e, MonoTime now) {
  // An attempt under way will come back to this entry to lower `running`, so the entry must
  // outlive it.
  if (e.running > 0) return false;
  if (e.locked_until && *e.locked_until > now) return false;
  // Memory runs from the later of the last failure and the end of the pause: a 30 s pause begun at
  // 0 is forgotten at 930 s.
  MonoTime last = e.last_failure;
  if (e.locked_until && *e.locked_until > last) last = *e.locked_until;
  return now - last >= kSignInMemory;
}

}  // namespace

std::string sign_in_account_key(std::string_view user_id) { return "account:" + std::string(user_id); }

// Gives 30, 60, 120, 240 and 480 s, then 900 s, the cap on 960. The loop stops once the cap is
// reached, so a large count cannot overflow.
std::chrono::seconds sign_in_pause_after(std::uint32_t pauses) {
  auto pause = kSignInPause;
  for (std::uint32_t i = 0; i < pauses && pause < kSignInLongestPause; ++i) pause *= 2;
  return std::min(pause, kSignInLongestPause);
}

std::optional<std::uint64_t> sign_in_limiter_check(SignInTable& table, const std::string& key, MonoTime now) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  SignInFailures& e = it->second;
  if (e.locked_until && *e.locked_until > now) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*e.locked_until - now).count();
    return static_cast<std::uint64_t>(left < 1 ? 1 : left);
  }
  // Tested before the expired lock is cleared, since forgetting also drops the pauses and brings
  // the next one back to 30 s.
  if (forgotten(e, now)) {
    table.erase(it);
    return std::nullopt;
  }
  if (e.locked_until) {
    e.locked_until.reset();
    e.failures = 0;
  }
  return std::nullopt;
}

void sign_in_limiter_record(SignInTable& table, const std::string& key, MonoTime now) {
  SignInFailures& e = table[key];
  e.failures += 1;
  e.last_failure = now;
  if (e.failures >= kSignInMaxFailures) {
    // The pause is sized from the earlier pauses, so the count is raised only afterwards.
    e.locked_until = now + sign_in_pause_after(e.pauses);
    e.pauses += 1;
  }
}

std::optional<std::uint64_t> SignInLimiter::paused_left(const std::vector<std::string>& keys, MonoTime now) {
  std::optional<std::uint64_t> longest;
  // Every key is visited, even after a paused one is found, because the check also clears expired
  // locks and drops forgotten entries.
  for (const auto& key : keys)
    if (auto left = sign_in_limiter_check(table_, key, now)) longest = std::max(longest.value_or(0), *left);
  return longest;
}

std::optional<std::uint64_t> SignInLimiter::record_failures(const std::vector<std::string>& keys, MonoTime now) {
  for (const auto& key : keys) sign_in_limiter_record(table_, key, now);
  return paused_left(keys, now);
}

void SignInLimiter::sweep(MonoTime now) {
  if (table_.size() <= kSignInSweepAbove) return;
  std::erase_if(table_, [&](const auto& kv) { return forgotten(kv.second, now); });
}

users::UserWithHash SignInLimiter::sign_in(const std::vector<std::string>& keys,
                                           const std::function<users::UserWithHash()>& attempt,
                                           std::string_view wrong_text) {
  {
    std::lock_guard lock(mutex_);
    const MonoTime now = clock_();
    sweep(now);
    // Must come before the count below: it resets the failures of an expired pause, which would
    // otherwise still stand at five and refuse the attempt.
    if (auto left = paused_left(keys, now)) fail(paused_text(*left));
    // Parallel guesses from one source count as if they came in a row.
    for (const auto& key : keys) {
      // With 3 failures and 1 attempt running, one more is admitted (4 < 5); the next is refused
      // until one of them settles.
      const SignInFailures& e = table_[key];
      if (e.failures + e.running >= kSignInMaxFailures) fail(paused_text(1));
    }
    // Raised only after every key has passed, so a refused attempt leaves no `running` behind.
    for (const auto& key : keys) table_[key].running += 1;
  }
  // Gives the attempts back; then `change` under the same lock.
  auto settle = [&](auto&& change) {
    // The mutex is not recursive, so `change` must use the helpers that expect the lock, not the
    // public methods that take it.
    std::lock_guard lock(mutex_);
    for (const auto& key : keys) {
      SignInFailures& e = table_[key];
      e.running -= 1;
    }
    change();
    const MonoTime now = clock_();
    for (const auto& key : keys) {
      // Looked up again because `change` may have erased the entry. Sources with no failure or
      // pause are dropped, so successful sign-ins do not fill the table.
      auto it = table_.find(key);
      if (it != table_.end() && it->second.failures == 0 && it->second.pauses == 0 && it->second.running == 0)
        table_.erase(it);
      else if (it != table_.end() && forgotten(it->second, now))
        table_.erase(it);
    }
  };
  users::UserWithHash user;
  try {
    user = attempt();
  } catch (const Error& e) {
    // Only the wrong-code text counts as a guess; another error, such as one from the database,
    // just gives the attempt back.
    if (e.text() != kInvalidPasskey) {
      settle([] {});
      throw;
    }
    std::optional<std::uint64_t> left;
    settle([&] { left = record_failures(keys, clock_()); });
    if (left) fail(paused_text(*left));
    fail(std::string(wrong_text));
  } catch (...) {
    settle([] {});
    throw;
  }
  // The code is right; the account may still be one that cannot sign in.
  std::optional<std::string> refusal = account_sign_in_refusal(user);
  std::optional<std::uint64_t> left;
  settle([&] {
    const MonoTime now = clock_();
    const std::string account = sign_in_account_key(user.user.id);
    // The check also ends an expired pause, so a failure recorded below opens a new series for the
    // account.
    const bool account_paused = sign_in_limiter_check(table_, account, now).has_value();
    if (!refusal && account_paused) refusal = std::string(wrong_text);
    // A success returns here without touching earlier failures.
    if (!refusal) return;
    for (const auto& key : keys) sign_in_limiter_record(table_, key, now);
    // A paused account's pause is not stretched by the tries it refuses.
    if (!account_paused) sign_in_limiter_record(table_, account, now);
    left = paused_left(keys, now);
  });
  // A pause started by this try takes precedence over the refusal text.
  if (left) fail(paused_text(*left));
  if (refusal) fail(*refusal);
  return user;
}

void SignInLimiter::refuse_if_paused(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  if (auto left = paused_left(keys, clock_())) fail(paused_text(*left));
}

void SignInLimiter::count_failure(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  const MonoTime now = clock_();
  sweep(now);
  // Each failure counts at once, without the `running` step, as there is no attempt to wait for.
  for (const auto& key : keys) sign_in_limiter_record(table_, key, now);
}

std::optional<SignInFailures> SignInLimiter::entry(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kr::auth
