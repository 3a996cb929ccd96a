#include "db/auth/lan_sign_ins.h"

#include <algorithm>
#include <iostream>

#include "db/auth/sign_in.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::auth {

std::chrono::seconds lan_pause_after(std::uint32_t pauses) {
  auto pause = kLanFirstPause;
  for (std::uint32_t i = 0; i < pauses && pause < kLanLongestPause; ++i) pause *= 2;
  return std::min(pause, kLanLongestPause);
}

LanSignIns::LanSignIns(Clock clock) : clock_(clock), per_source_(clock) {}

std::uint32_t LanSignIns::spent_at(MonoTime now) {
  if (spent_ == 0) {
    refill_from_ = now;
  } else if (now > refill_from_) {
    const auto back = static_cast<std::uint64_t>((now - refill_from_) / kLanBudgetRefill);
    const auto given = static_cast<std::uint32_t>(std::min<std::uint64_t>(back, spent_));
    spent_ -= given;
    refill_from_ += given * std::chrono::duration_cast<MonoTime::duration>(kLanBudgetRefill);
    if (spent_ == 0) refill_from_ = now;
  }
  // Back whole and no pause under way: the next series starts from the
  // shortest pause.
  if (spent_ == 0 && (!paused_until_ || *paused_until_ <= now)) {
    pauses_ = 0;
    paused_until_.reset();
    series_since_.clear();
  }
  return spent_;
}

bool LanSignIns::known(const std::string& address, MonoTime now) const {
  auto it = known_.find(address);
  return it != known_.end() && now - it->second < kLanKnownAddressFor;
}

std::optional<std::uint64_t> LanSignIns::refusal(MonoTime now) const {
  if (paused_until_ && *paused_until_ > now) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*paused_until_ - now).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(left, 1));
  }
  // Guesses sent side by side count as if they came in a row: while the
  // budget is spent, one at a time.
  if (running_ > 0 && spent_ + running_ >= kLanWrongCodeBudget) return 1;
  return std::nullopt;
}

void LanSignIns::settle(bool counted, Outcome outcome, const std::string& address) {
  std::lock_guard lock(mutex_);
  if (counted) running_ -= 1;
  const MonoTime now = clock_();
  if (outcome == Outcome::Right) {
    if (known_.size() >= kLanKnownAddressesKept && !known_.contains(address)) {
      auto oldest = std::min_element(known_.begin(), known_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
      known_.erase(oldest);
    }
    known_[address] = now;
    return;
  }
  if (outcome != Outcome::Wrong) return;
  spent_ = spent_at(now) + 1;
  const bool pausing = paused_until_ && *paused_until_ > now;
  if (pausing || spent_ < kLanWrongCodeBudget) return;
  const auto pause = lan_pause_after(pauses_);
  if (pauses_ == 0) series_since_ = now_timestamp_text();
  pauses_ += 1;
  paused_until_ = now + pause;
  std::cerr << "[lan] sign-ins from new addresses paused for " << pause.count() << " s after "
            << kLanWrongCodeBudget << " wrong codes (pause " << pauses_ << " of the series)\n";
}

users::UserWithHash LanSignIns::sign_in(const std::string& address, const std::vector<std::string>& keys,
                                        const std::function<users::UserWithHash()>& attempt) {
  bool counted = false;
  {
    std::lock_guard lock(mutex_);
    const MonoTime now = clock_();
    spent_at(now);
    if (!known(address, now)) {
      if (auto left = refusal(now)) fail("sign-in:paused:" + std::to_string(*left));
      running_ += 1;
      counted = true;
    }
  }
  Outcome outcome = Outcome::NotTried;
  bool found = false;
  try {
    auto user = per_source_.sign_in(keys, [&] {
      outcome = Outcome::Wrong;
      try {
        auto u = attempt();
        found = true;
        return u;
      } catch (const Error& e) {
        // Only a wrong code is a guess; a failing database is not.
        if (e.text() != kInvalidPasskey) outcome = Outcome::NotTried;
        throw;
      }
    });
    outcome = Outcome::Right;
    settle(counted, outcome, address);
    return user;
  } catch (...) {
    // A code that opened an account the limiter then refused (a default code
    // still waiting, a paused account) was a guess too.
    if (found) outcome = Outcome::Wrong;
    settle(counted, outcome, address);
    throw;
  }
}

std::optional<LanSignInPauses> LanSignIns::pauses() {
  std::lock_guard lock(mutex_);
  const MonoTime now = clock_();
  spent_at(now);
  if (pauses_ == 0) return std::nullopt;
  LanSignInPauses out{series_since_, pauses_, 0};
  if (paused_until_ && *paused_until_ > now)
    out.seconds_left = static_cast<std::uint64_t>(
        std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(*paused_until_ - now).count(), 1));
  return out;
}

}  // namespace kr::auth
