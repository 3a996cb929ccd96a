#pragma once
// The sign-ins of the LAN. Each one is limited per source as every sign-in
// is (the client's address, and the phone and person when the request names
// them: see SignInLimiter), and on top of that by a budget of wrong codes,
// since a wrong code names no account and a client can change its address
// at will (a shop's network has some 254 of them).
//
// Whose budget: a client that signed someone in within kLanKnownAddressFor
// (7 days) is vouched for by that person; its wrong codes count against the
// budget of every person who vouched for it, and it is paused only when all
// of them are. A phone's wrong codes count against the person who opened
// its pairing code. Whatever the number of addresses and phones one person
// vouches for, that person's guesses thus share one budget, and the till a
// person uses every day is never paused by someone else's guesses. Clients
// nobody vouched for share the LAN's own budget. A person vouches for at
// most kLanAddressesPerPerson addresses (the oldest is forgotten first), so
// one person's sign-ins from thousands of addresses push nobody else's
// till out of the table.
//
// A budget: kLanWrongCodeBudget (20) wrong codes; one comes back every
// kLanBudgetRefill (30 minutes), so 20 wrong codes within 10 minutes, or 20
// more than the 48 a day gives back, spend it. When a wrong code spends it,
// the clients it covers are paused: 30 s at first, and each wrong code that
// comes after a pause has ended, while the budget is still spent, starts
// the next one, twice as long (up to 4 hours). The pauses start again from
// 30 s once the budget has come back whole. While spent, those clients try
// one code at a time. The requests of phones already signed in do not come
// here at all.
//
// The windows of this PC share a budget of their own (kDesktopClient), the
// same 20 codes with one back every half hour: anyone at the till can open
// another window, and a window's own count forgets it after a quiet quarter
// hour, so four wrong codes a quarter hour from each window never paused
// any (some 400 codes a day a window, of the 10,000 four-digit ones). Its
// pauses stop at a window's longest, 15 minutes, since the guesser and the
// staff share the till and a code is all it asks: at most 164 codes a day
// (20, the 48 back and one after each pause), a sweep of them all two
// months. Guesses from the LAN never spend it, nor the windows' the LAN's.
//
// What that leaves a guesser in 24 hours, from any number of addresses or
// phones of one budget: the 20 of the budget, the 48 it gets back, and one
// code after each of the pauses that fit in the day (30 s … 2 h 8 min take
// 4 h 15 min; then 4 h each: 14 pauses), so at most 82 codes of the 10,000
// four-digit ones (61 for a guesser who sends each code the moment one is
// taken); a sweep of them all would take more than 120 days.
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
// The client that this PC's windows make together.
inline constexpr std::string_view kDesktopClient = "desktop";
// Addresses one person vouches for; past it that person's oldest is dropped.
inline constexpr std::size_t kLanAddressesPerPerson = 256;
// Addresses remembered in all; past it the oldest of the person who vouches
// for the most is dropped.
inline constexpr std::size_t kLanKnownAddressesKept = 4096;

// The pause that follows `pauses` earlier ones in a series.
std::chrono::seconds lan_pause_after(std::uint32_t pauses, std::chrono::seconds longest = kLanLongestPause);

// What the manager is told while the LAN's sign-ins are paused or the
// budget is still spent after a pause.
struct LanSignInPauses {
  // When the first pause of the series began (wall clock, for the notice).
  std::string since;
  std::uint32_t pauses = 0;
  // Seconds left of the pause under way (0 when none is).
  std::uint64_t seconds_left = 0;
};

// One budget of wrong codes and its series of pauses (see above). Not
// locked: its owner's lock covers it.
class WrongCodeBudget {
 public:
  explicit WrongCodeBudget(std::chrono::seconds longest_pause = kLanLongestPause) : longest_(longest_pause) {}
  // The budget spent at `now`, with what came back since; ends a series
  // once the budget is back whole.
  std::uint32_t spent_at(MonoTime now);
  // Whether an attempt may run now; the seconds to wait when not.
  std::optional<std::uint64_t> refusal(MonoTime now) const;
  // One wrong code; true when it starts a pause (its length in `pause`).
  bool spend(MonoTime now, std::chrono::seconds* pause);
  std::optional<LanSignInPauses> pauses(MonoTime now);
  // Attempts under way (their checks run unlocked).
  std::uint32_t running = 0;

 private:
  std::chrono::seconds longest_;
  // Wrong codes not given back yet.
  RefillingCount spent_;
  std::uint32_t pauses_ = 0;
  std::optional<MonoTime> paused_until_;
  std::string series_since_;
};

class LanSignIns {
 public:
  using Clock = std::function<MonoTime()>;
  explicit LanSignIns(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // One sign-in from `address` (`keys` are its sources for the per-source
  // count, the address's among them). Refuses "sign-in:paused:<seconds>"
  // while every budget that covers the address is paused, or the address by
  // its own count; otherwise as SignInLimiter::sign_in. A wrong code, or a
  // right one that the account may not use, spends one of each of those
  // budgets; a sign-in that succeeds makes its person vouch for the address.
  users::UserWithHash sign_in(const std::string& address, const std::vector<std::string>& keys,
                              const std::function<users::UserWithHash()>& attempt);

  // One sign-in at a window of this PC: counted per source in `windows`
  // (the windows' own table, `keys` the window's), and against the
  // windows' budget.
  users::UserWithHash desktop_sign_in(SignInLimiter& windows, const std::vector<std::string>& keys,
                                      const std::function<users::UserWithHash()>& attempt);

  // One sign-in on a paired phone, charged to `opener` (the person who
  // opened the phone's pairing code): as above, with that person's budget
  // in place of the address's, and `wrong_text` for a wrong code.
  users::UserWithHash phone_sign_in(const std::string& opener, const std::vector<std::string>& keys,
                                    const std::function<users::UserWithHash()>& attempt,
                                    std::string_view wrong_text);

  // For changes that can test other people's codes (a new passkey that
  // collides with another account's), made by `person`: refuses
  // "sign-in:paused:<seconds>" while a key or the person's budget is
  // paused; a collision counts as a wrong code of each key and of the
  // person.
  // `table` is the per-source table the keys are counted in (the LAN's own
  // when none is given; a window's change passes the windows' table).
  void refuse_if_paused(const std::string& person, const std::vector<std::string>& keys,
                        SignInLimiter* table = nullptr);
  void count_failure(const std::string& person, const std::vector<std::string>& keys, SignInLimiter* table = nullptr);
  // Held from the pause check to the count: such changes run one after the
  // other, so a burst sent at once counts each try before the next is made
  // (all of it passed the check before any was counted).
  std::unique_lock<std::mutex> code_change_turn() { return std::unique_lock(code_changes_); }

  // The per-source table.
  SignInLimiter& per_source() { return per_source_; }

  // The series of pauses of the LAN's own budget, while one is remembered.
  std::optional<LanSignInPauses> pauses();
  // Whether `person`'s budget is paused now (for tests and diagnostics).
  bool person_paused(const std::string& person);

 private:
  enum class Outcome { NotTried, Wrong, Right };
  // Under the lock: the people who vouch for `address` now.
  std::vector<std::string> vouchers(const std::string& address, MonoTime now) const;
  // Under the lock: the budgets a client of these vouchers spends (`address`
  // none for a phone, which always names its opener; kDesktopClient for the
  // windows, which spend their own).
  std::vector<WrongCodeBudget*> budgets_of(const std::vector<std::string>& people, const std::string* address);
  void vouch(const std::string& address, const std::string& person, MonoTime now);
  users::UserWithHash run(SignInLimiter& table, const std::vector<std::string>& people, const std::string* address,
                          const std::vector<std::string>& keys, const std::function<users::UserWithHash()>& attempt,
                          std::string_view wrong_text);
  void settle(const std::vector<std::string>& people, Outcome outcome, const std::string* address,
              const std::string& signed_in);

  Clock clock_;
  SignInLimiter per_source_;
  std::mutex mutex_;
  std::mutex code_changes_;
  WrongCodeBudget lan_;
  // The windows' own (see above).
  WrongCodeBudget desktop_{kSignInLongestPause};
  std::unordered_map<std::string, WrongCodeBudget> people_;
  // Address → person → last sign-in.
  std::unordered_map<std::string, std::unordered_map<std::string, MonoTime>> known_;
  // Person → number of addresses vouched for.
  std::unordered_map<std::string, std::size_t> vouched_;
  std::size_t known_pairs_ = 0;
};

}  // namespace kr::auth
