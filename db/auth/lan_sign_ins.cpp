/*
 * Limits how fast codes can be guessed from network addresses, at this PC's windows and from
 * phones. Each sign-in goes through run, which picks the budgets covering the client, refuses if
 * all of them are paused, marks the attempt as running and lets a SignInLimiter make it; settle
 * then unmarks it and spends from the budgets if the code was wrong. A right code makes a network
 * address known for that person, and its later attempts draw on the person's budget instead of the
 * one unknown addresses share. mutex_ guards this state but is not held during an attempt.
 */
#include "db/auth/lan_sign_ins.h"

#include <algorithm>
#include <iostream>

#include "db/auth/sign_in.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::auth {

std::chrono::seconds lan_pause_after(std::uint32_t pauses, std::chrono::seconds longest) {
  auto pause = kLanFirstPause;
  // Doubles once per earlier pause, so two earlier pauses give four times the first one. Stopping
  // at the longest pause also keeps a high count from overflowing the duration.
  for (std::uint32_t i = 0; i < pauses && pause < longest; ++i) pause *= 2;
  return std::min(pause, longest);
}

// ---- One budget ------------------------------------------------------------------

std::uint32_t WrongCodeBudget::spent_at(MonoTime now) {
  spent_.refill_to(now, kLanBudgetRefill);
  // Back whole and no pause under way: the next series starts from the
  // shortest pause.
  if (spent_.used == 0 && (!paused_until_ || *paused_until_ <= now)) {
    pauses_ = 0;
    paused_until_.reset();
    series_since_.clear();
  }
  return spent_.used;
}

// Refills nothing itself, being const: callers run spent_at first, or they would judge by an
// outdated count.
std::optional<std::uint64_t> WrongCodeBudget::refusal(MonoTime now) const {
  if (paused_until_ && *paused_until_ > now) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*paused_until_ - now).count();
    // The division into seconds rounds down, so 0.4 s left would read as 0; a refusal names at
    // least 1.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(left, 1));
  }
  // Guesses sent side by side count as if they came in a row: while the
  // budget is spent, one at a time.
  if (running > 0 && spent_.used + running >= kLanWrongCodeBudget) return 1;
  return std::nullopt;
}

bool WrongCodeBudget::spend(MonoTime now, std::chrono::seconds* pause) {
  // The count is refilled before the new wrong code is added. Codes that turn out wrong during a
  // pause, from attempts already running when it began, are still counted but start no second
  // pause.
  spent_.used = spent_at(now) + 1;
  const bool pausing = paused_until_ && *paused_until_ > now;
  if (pausing || spent_.used < kLanWrongCodeBudget) return false;
  *pause = lan_pause_after(pauses_, longest_);
  if (pauses_ == 0) series_since_ = now_timestamp_text();
  // Raised after the length was worked out, so the first pause of a series is the shortest. The
  // spent count is not cleared: until enough has refilled, the next wrong code after the pause
  // starts another, twice as long up to the limit.
  pauses_ += 1;
  paused_until_ = now + *pause;
  return true;
}

std::optional<LanSignInPauses> WrongCodeBudget::pauses(MonoTime now) {
  // Closes a series that has ended by now. Between pauses of an open series the result is still
  // given, with 0 seconds left.
  spent_at(now);
  if (pauses_ == 0) return std::nullopt;
  LanSignInPauses out{series_since_, pauses_, 0};
  if (paused_until_ && *paused_until_ > now)
    out.seconds_left = static_cast<std::uint64_t>(
        std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(*paused_until_ - now).count(), 1));
  return out;
}

// ---- The LAN's sign-ins ------------------------------------------------------------

LanSignIns::LanSignIns(Clock clock) : clock_(clock), per_source_(clock) {}

// The people who signed in from this address recently enough. Entries that are too old are skipped
// here, not removed.
std::vector<std::string> LanSignIns::vouchers(const std::string& address, MonoTime now) const {
  std::vector<std::string> out;
  auto it = known_.find(address);
  if (it == known_.end()) return out;
  for (const auto& [person, at] : it->second)
    if (now - at < kLanKnownAddressFor) out.push_back(person);
  return out;
}

// Never empty: the desktop's budget alone, the shared one when nobody vouches for the client, or
// one for each person, made on first use. The same arguments name the same budgets, which is how
// settle finds those that run marked.
std::vector<WrongCodeBudget*> LanSignIns::budgets_of(const std::vector<std::string>& people,
                                                     const std::string* address) {
  std::vector<WrongCodeBudget*> out;
  if (address && *address == kDesktopClient) return {&desktop_};
  if (people.empty()) out.push_back(&lan_);
  for (const auto& p : people) out.push_back(&people_[p]);
  return out;
}

// Three records must agree: known_ holds the time for each address and person, vouched_ the number
// of addresses of each person, and known_pairs_ the total. Renewing an existing pair changes only
// its time.
void LanSignIns::vouch(const std::string& address, const std::string& person, MonoTime now) {
  auto& by = known_[address];
  if (by.contains(person)) {
    by[person] = now;
    return;
  }
  // Drops the oldest address `who` vouches for.
  auto drop_oldest_of = [&](const std::string& who) {
    auto oldest = known_.end();
    MonoTime at = MonoTime::max();
    for (auto it = known_.begin(); it != known_.end(); ++it) {
      auto p = it->second.find(who);
      if (p != it->second.end() && p->second < at) at = p->second, oldest = it;
    }
    if (oldest == known_.end()) return;
    oldest->second.erase(who);
    if (oldest->second.empty()) known_.erase(oldest);
    if (--vouched_[who] == 0) vouched_.erase(who);
    --known_pairs_;
  };
  if (vouched_[person] >= kLanAddressesPerPerson) drop_oldest_of(person);
  // When the whole table is full, the person with the most addresses loses their oldest one, so
  // someone with few keeps them.
  if (known_pairs_ >= kLanKnownAddressesKept) {
    auto most = std::max_element(vouched_.begin(), vouched_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // Passed as a copy, because drop_oldest_of may erase the vouched_ entry that holds this very
    // name.
    if (most != vouched_.end()) drop_oldest_of(std::string(most->first));
  }
  // Looked up again instead of using `by`: dropping another person's last pair at this address may
  // have erased the entry it refers to.
  known_[address][person] = now;
  ++vouched_[person];
  ++known_pairs_;
}

void LanSignIns::settle(const std::vector<std::string>& people, Outcome outcome, const std::string* address,
                        const std::string& signed_in) {
  std::lock_guard lock(mutex_);
  const MonoTime now = clock_();
  const auto budgets = budgets_of(people, address);
  // Undoes the mark run made, whatever the outcome; a mark left behind would go on counting
  // against the budget.
  for (auto* b : budgets) b->running -= 1;
  if (outcome == Outcome::Right) {
    // Desktop and phone sign-ins make no address known. A right code also gives back nothing
    // already spent.
    if (address && *address != kDesktopClient) vouch(*address, signed_in, now);
    return;
  }
  if (outcome != Outcome::Wrong) return;
  // A wrong code costs every budget that covers the client, not just the one that let it through.
  for (std::size_t i = 0; i < budgets.size(); ++i) {
    std::chrono::seconds pause{};
    if (!budgets[i]->spend(now, &pause)) continue;
    if (address && *address == kDesktopClient)
      std::cerr << "[lan] sign-ins at this PC's windows paused for " << pause.count() << " s after "
                << kLanWrongCodeBudget << " wrong codes\n";
    else if (people.empty())
      std::cerr << "[lan] sign-ins from new addresses paused for " << pause.count() << " s after "
                << kLanWrongCodeBudget << " wrong codes\n";
    else
      std::cerr << "[lan] sign-ins of the clients vouched for by one person paused for " << pause.count()
                << " s after " << kLanWrongCodeBudget << " wrong codes\n";
  }
}

users::UserWithHash LanSignIns::run(SignInLimiter& table, const std::vector<std::string>& people,
                                    const std::string* address,
                                    const std::vector<std::string>& keys,
                                    const std::function<users::UserWithHash()>& attempt,
                                    std::string_view wrong_text) {
  {
    std::lock_guard lock(mutex_);
    const MonoTime now = clock_();
    const auto budgets = budgets_of(people, address);
    // Paused only when every budget that covers the client is: the soonest
    // to end says how long.
    std::optional<std::uint64_t> left;
    bool free = false;
    for (auto* b : budgets) {
      b->spent_at(now);
      auto r = b->refusal(now);
      if (!r) free = true;
      else left = left ? std::min(*left, *r) : *r;
    }
    // left is set here, as there is at least one budget and each one refused. With two people
    // vouching, paused for 30 s and 8 s, the message says 8; had either been free, the attempt
    // would go ahead.
    if (!free) fail("sign-in:paused:" + std::to_string(*left));
    for (auto* b : budgets) b->running += 1;
  }
  // Stays so if the limiter refuses without calling the attempt, and nothing is then spent.
  Outcome outcome = Outcome::NotTried;
  bool found = false;
  try {
    auto user = table.sign_in(
        keys,
        [&] {
          outcome = Outcome::Wrong;
          try {
            auto u = attempt();
            found = true;
            return u;
          } catch (const Error& e) {
            // Only a wrong code is a guess; a failing database is not.
            if (e.text() != kInvalidPasskey && e.text() != wrong_text) outcome = Outcome::NotTried;
            throw;
          }
        },
        wrong_text);
    outcome = Outcome::Right;
    settle(people, outcome, address, user.user.id);
    return user;
  } catch (...) {
    // A code that opened an account the limiter then refused (a default code
    // still waiting, a paused account) was a guess too.
    if (found) outcome = Outcome::Wrong;
    settle(people, outcome, address, {});
    throw;
  }
}

users::UserWithHash LanSignIns::sign_in(const std::string& address, const std::vector<std::string>& keys,
                                        const std::function<users::UserWithHash()>& attempt) {
  std::vector<std::string> people;
  {
    std::lock_guard lock(mutex_);
    // Taken once and handed on, so that run and settle work from the same list even if the known
    // addresses change during the attempt.
    people = vouchers(address, clock_());
  }
  return run(per_source_, people, &address, keys, attempt, kInvalidPasskey);
}

users::UserWithHash LanSignIns::desktop_sign_in(SignInLimiter& windows, const std::vector<std::string>& keys,
                                                const std::function<users::UserWithHash()>& attempt) {
  const std::string desktop(kDesktopClient);
  // The empty list does not lead to the shared budget here, since the desktop address is checked
  // first.
  return run(windows, {}, &desktop, keys, attempt, kInvalidPasskey);
}

users::UserWithHash LanSignIns::phone_sign_in(const std::string& opener, const std::vector<std::string>& keys,
                                              const std::function<users::UserWithHash()>& attempt,
                                              std::string_view wrong_text) {
  // Without an address, only the opener's budget applies.
  return run(per_source_, {opener}, nullptr, keys, attempt, wrong_text);
}

void LanSignIns::refuse_if_paused(const std::string& person, const std::vector<std::string>& keys,
                                  SignInLimiter* table) {
  (table ? *table : per_source_).refuse_if_paused(keys);
  std::lock_guard lock(mutex_);
  const MonoTime now = clock_();
  // Only checks: nothing is marked as running, so no settle has to follow.
  auto& b = people_[person];
  b.spent_at(now);
  if (auto left = b.refusal(now)) fail("sign-in:paused:" + std::to_string(*left));
}

void LanSignIns::count_failure(const std::string& person, const std::vector<std::string>& keys,
                               SignInLimiter* table) {
  (table ? *table : per_source_).count_failure(keys);
  std::lock_guard lock(mutex_);
  std::chrono::seconds pause{};
  if (people_[person].spend(clock_(), &pause))
    std::cerr << "[lan] code changes of one person paused for " << pause.count() << " s after "
              << kLanWrongCodeBudget << " codes already taken\n";
}

std::optional<LanSignInPauses> LanSignIns::pauses() {
  std::lock_guard lock(mutex_);
  // Covers the budget of unknown addresses alone, not those of single people or the desktop.
  return lan_.pauses(clock_());
}

bool LanSignIns::person_paused(const std::string& person) {
  std::lock_guard lock(mutex_);
  const MonoTime now = clock_();
  // Uses find, so that asking about a person creates no budget for them.
  auto it = people_.find(person);
  if (it == people_.end()) return false;
  it->second.spent_at(now);
  return it->second.refusal(now).has_value();
}

}  // namespace kr::auth
