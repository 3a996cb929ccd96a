// The LAN's shared budget of wrong codes: guesses spread over many addresses
// are paused together, tills that signed someone in are not.
#include <gtest/gtest.h>

#include "db/auth/lan_sign_ins.h"
#include "db/auth/sign_in.h"
#include "db/error.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::error_of;
using namespace std::chrono_literals;

class LanBudget : public ::testing::Test {
 protected:
  LanBudget() { ok_.user.id = "u"; }

  // One sign-in from `address`; "" or the refusal. `right` says whether the
  // code opens an account; `tried` tells whether it was checked.
  std::string from(const std::string& address, bool right, bool* tried = nullptr) {
    const std::string e = error_of([&] {
      lan_.sign_in(address, {"address:" + address}, [&]() -> users::UserWithHash {
        if (tried) *tried = true;
        if (!right) throw Error(std::string(kInvalidPasskey));
        return ok_;
      });
    });
    return e == "<no error>" ? std::string() : e;
  }
  // `n` wrong codes, each from an address of its own.
  void spread_wrong(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(from("10.0.1." + std::to_string(next_++), false), "Invalid passkey");
  }
  std::string fresh() { return "10.0.2." + std::to_string(next_++); }

  MonoTime t_{};
  LanSignIns lan_{[this] { return t_; }};
  users::UserWithHash ok_;
  int next_ = 0;
};

TEST_F(LanBudget, TwentyWrongCodesPauseNewAddressesAndEachLaterOneDoublesThePause) {
  ASSERT_EQ(from("10.0.0.1", true), "");  // the till: a known address from now on
  spread_wrong(20);
  bool tried = false;
  EXPECT_EQ(from(fresh(), true, &tried), "sign-in:paused:30");
  EXPECT_FALSE(tried) << "a paused address's code is never checked, right or wrong";
  EXPECT_EQ(from("10.0.0.1", true), "") << "the till signs in through the pause";
  ASSERT_TRUE(lan_.pauses());
  EXPECT_EQ(lan_.pauses()->pauses, 1u);
  EXPECT_EQ(lan_.pauses()->seconds_left, 30u);

  // A wrong code during a pause (the till's) makes it no longer.
  t_ += 10s;
  EXPECT_EQ(from("10.0.0.1", false), "Invalid passkey");
  EXPECT_EQ(from(fresh(), true), "sign-in:paused:20");
  t_ += 20s;
  // While the budget is spent, each wrong code after a pause starts the
  // next, twice as long.
  for (const int pause : {60, 120, 240, 480, 960}) {
    ASSERT_EQ(from(fresh(), false), "Invalid passkey") << pause;
    EXPECT_EQ(from(fresh(), true), "sign-in:paused:" + std::to_string(pause)) << pause;
    EXPECT_EQ(lan_.pauses()->seconds_left, static_cast<std::uint64_t>(pause));
    t_ += std::chrono::seconds(pause);
  }
  EXPECT_EQ(from("10.0.0.1", true), "");
}

TEST_F(LanBudget, TheBudgetComesBackOneCodeEveryHalfHour) {
  spread_wrong(19);
  EXPECT_EQ(from(fresh(), true), "") << "nineteen wrong codes pause nobody";
  t_ += kLanBudgetRefill;
  spread_wrong(1);
  spread_wrong(1);  // the one that came back
  EXPECT_EQ(from(fresh(), true), "sign-in:paused:30");
  EXPECT_TRUE(lan_.pauses());

  // Back whole: nothing is remembered and the next series starts at 30 s.
  t_ += kLanBudgetRefill * kLanWrongCodeBudget;
  EXPECT_FALSE(lan_.pauses());
  spread_wrong(20);
  EXPECT_EQ(from(fresh(), true), "sign-in:paused:30");
}

TEST_F(LanBudget, AnAddressIsKnownForAWeekAfterItsLastSignIn) {
  ASSERT_EQ(from("10.0.0.1", true), "");
  spread_wrong(20);
  t_ += kLanKnownAddressFor - 1s;
  spread_wrong(20);
  EXPECT_EQ(from("10.0.0.1", true), "");
  t_ += kLanKnownAddressFor;
  spread_wrong(20);
  EXPECT_EQ(from("10.0.0.1", true), "sign-in:paused:30") << "a week without a sign-in makes an address new again";
}

TEST_F(LanBudget, OnlyGuessesSpendTheBudget) {
  for (int i = 0; i < 30; ++i) {
    const std::string a = fresh();
    EXPECT_EQ(error_of([&] {
                lan_.sign_in(a, {"address:" + a}, []() -> users::UserWithHash { throw Error("Failed to lock db"); });
              }),
              "Failed to lock db");
  }
  EXPECT_EQ(from(fresh(), true), "");
  // A default code the account may not use yet is a guess that found a code.
  users::UserWithHash seeded;
  seeded.user.id = "s";
  seeded.user.role = "cashier";
  seeded.passkey_seeded = true;
  for (int i = 0; i < 20; ++i) {
    const std::string a = fresh();
    EXPECT_EQ(error_of([&] { lan_.sign_in(a, {"address:" + a}, [&] { return seeded; }); }),
              std::string(kSeededCodeNotConfirmed));
  }
  EXPECT_EQ(from(fresh(), true), "sign-in:paused:30");
}

TEST_F(LanBudget, WhileSpentNewAddressesTryOneCodeAtATime) {
  spread_wrong(20);
  t_ += 30s;
  // The check of one new address runs; another waits for it.
  std::string inner;
  EXPECT_EQ(error_of([&] {
              lan_.sign_in(fresh(), {"x"}, [&]() -> users::UserWithHash {
                inner = from(fresh(), true);
                throw Error(std::string(kInvalidPasskey));
              });
            }),
            "Invalid passkey");
  EXPECT_EQ(inner, "sign-in:paused:1");
  EXPECT_EQ(from(fresh(), true), "sign-in:paused:60");
}

// A guesser that sends a code from one of 250 addresses as soon as one is
// taken, for a day: how many codes are checked.
TEST_F(LanBudget, ADayOfGuessingFromTwoHundredFiftyAddressesChecksFewerThanAHundredCodes) {
  ASSERT_EQ(from("10.0.0.1", true), "");
  const MonoTime end = t_ + 24h;
  int checked = 0, till_refused = 0;
  for (int i = 0; t_ < end; ++i) {
    bool tried = false;
    const std::string refusal = from("10.0.3." + std::to_string(i % 250), false, &tried);
    checked += tried;
    t_ += 100ms;  // a hash check
    if (refusal.starts_with("sign-in:paused:")) t_ += std::chrono::seconds(std::stoi(refusal.substr(15)));
    if (i % 50 == 0) till_refused += !from("10.0.0.1", true).empty();
  }
  // 82 is the rule's bound (20 + 48 back + one after each pause); taking
  // every code the moment it is free gets 61 of the 10,000.
  EXPECT_LE(checked, 82) << checked;
  EXPECT_GE(checked, 20);
  EXPECT_EQ(till_refused, 0);
  // The pauses double up to 4 hours.
  EXPECT_EQ(lan_pause_after(0), 30s);
  EXPECT_EQ(lan_pause_after(8), 7680s);
  EXPECT_EQ(lan_pause_after(9), kLanLongestPause);
  EXPECT_EQ(lan_pause_after(40), kLanLongestPause);
}

// ---- One person's budget ------------------------------------------------------------

class PersonBudget : public LanBudget {
 protected:
  PersonBudget() {
    cashier_.user.id = "cashier";
    manager_.user.id = "manager";
  }
  // A sign-in of `who` from `address`; "" or the refusal.
  std::string as(const users::UserWithHash& who, const std::string& address) {
    const std::string e = error_of([&] { lan_.sign_in(address, {"address:" + address}, [&] { return who; }); });
    return e == "<no error>" ? std::string() : e;
  }
  // A wrong code on a phone opened by `opener`; "" for a checked one.
  std::string on_phone(const std::string& opener, const std::string& phone, bool* tried = nullptr) {
    const std::string e = error_of([&] {
      lan_.phone_sign_in(opener, {"phone:" + phone}, [&]() -> users::UserWithHash {
        if (tried) *tried = true;
        throw Error(std::string(kInvalidPasskey));
      }, "sign-in:wrong");
    });
    return e == "sign-in:wrong" ? std::string() : e;
  }
  std::string address(int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); }
  users::UserWithHash cashier_, manager_;
};

TEST_F(PersonBudget, TheClientsOnePersonVouchesForShareThatPersonsBudget) {
  ASSERT_EQ(as(manager_, "10.0.0.1"), "");  // the manager's till
  for (int i = 0; i < 250; ++i) ASSERT_EQ(as(cashier_, address(i)), "");
  ASSERT_EQ(as(manager_, address(200)), "");  // a till both use
  // Twenty wrong codes, each from another of the cashier's addresses.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(from(address(i), false), "Invalid passkey");
  bool tried = false;
  EXPECT_EQ(from(address(100), true, &tried), "sign-in:paused:30");
  EXPECT_FALSE(tried);
  EXPECT_TRUE(lan_.person_paused("cashier"));
  EXPECT_EQ(as(manager_, "10.0.0.1"), "") << "the manager's till is not the cashier's";
  EXPECT_EQ(from(fresh(), true), "") << "nor are addresses nobody vouched for";
  EXPECT_FALSE(lan_.pauses()) << "the LAN's own budget was not touched";
  // A phone the cashier opened a code for counts against the cashier too.
  EXPECT_EQ(on_phone("cashier", "ph-1"), "sign-in:paused:30");

  // An address two people vouch for waits only while both are paused.
  EXPECT_EQ(from(address(200), true), "");
}

TEST_F(PersonBudget, PhonesCountAgainstThePersonWhoOpenedTheirCodes) {
  ASSERT_EQ(as(cashier_, "10.0.0.2"), "");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(on_phone("cashier", "ph-" + std::to_string(i)), "") << i;
  EXPECT_EQ(on_phone("cashier", "ph-new"), "sign-in:paused:30");
  EXPECT_EQ(from("10.0.0.2", true), "sign-in:paused:30") << "together with the cashier's addresses";
  EXPECT_EQ(on_phone("manager", "ph-of-the-manager"), "");
}

TEST_F(PersonBudget, ThousandsOfOnePersonsAddressesPushNobodyElsesTillOut) {
  ASSERT_EQ(as(manager_, "10.0.0.1"), "");
  for (int i = 0; i < 4100; ++i) ASSERT_EQ(as(cashier_, address(i)), "");
  // The manager's till is still the manager's: guesses from addresses the
  // cashier no longer vouches for spend the LAN's budget, not the till.
  for (int i = 0; i < 40; ++i) (void)from(address(i), false);
  EXPECT_EQ(from("10.0.0.1", true), "");
}

TEST_F(PersonBudget, CodeChangesThatHitAnotherCodeSpendThePersonsBudget) {
  ASSERT_EQ(as(cashier_, "10.0.0.2"), "");
  for (int i = 0; i < 20; ++i) {
    const std::vector<std::string> keys{"address:10.0.5." + std::to_string(i)};
    ASSERT_EQ(error_of([&] { lan_.refuse_if_paused("cashier", keys); }), "<no error>") << i;
    lan_.count_failure("cashier", keys);
  }
  EXPECT_EQ(error_of([&] { lan_.refuse_if_paused("cashier", {"address:10.0.6.1"}); }), "sign-in:paused:30");
  EXPECT_EQ(from("10.0.0.2", true), "sign-in:paused:30");
}

// A cashier who vouched for 250 addresses and opened codes for 300 phones
// sends a wrong code from one of them as soon as one is taken, for a day,
// while the manager signs in at the till now and then.
TEST_F(PersonBudget, ADayOfAnInsidersGuessesChecksAtMostAHundredCodes) {
  ASSERT_EQ(as(manager_, "10.0.0.1"), "");
  for (int i = 0; i < 250; ++i) ASSERT_EQ(as(cashier_, address(i)), "");
  const MonoTime end = t_ + 24h;
  int checked = 0, guesses = 0, till_refused = 0;
  for (int i = 0; t_ < end; ++i) {
    bool tried = false;
    const std::string refusal = i % 2 ? from(address(i % 250), false, &tried)
                                      : on_phone("cashier", "ph-" + std::to_string(i % 300), &tried);
    ++guesses;
    checked += tried;
    t_ += 100ms;  // a hash check, or the round trip of a refusal
    if (refusal.starts_with("sign-in:paused:")) t_ += std::chrono::seconds(std::stoi(refusal.substr(15)));
    if (i % 50 == 0) till_refused += !as(manager_, "10.0.0.1").empty();
  }
  std::cerr << "[test] " << checked << " codes checked of " << guesses << " guesses\n";
  EXPECT_LE(checked, 100) << checked << " of " << guesses;
  EXPECT_EQ(till_refused, 0);
}

// ---- The PC's windows ------------------------------------------------------------------

class DesktopBudget : public LanBudget {
 protected:
  // One sign-in at `window`; "" or the refusal.
  std::string at(const std::string& window, bool right, bool* tried = nullptr) {
    const std::string e = error_of([&] {
      lan_.desktop_sign_in(windows_, {"window:" + window}, [&]() -> users::UserWithHash {
        if (tried) *tried = true;
        if (!right) throw Error(std::string(kInvalidPasskey));
        return ok_;
      });
    });
    return e == "<no error>" ? std::string() : e;
  }
  SignInLimiter windows_{[this] { return t_; }};
};

TEST_F(DesktopBudget, WindowsWaitingOutTheirQuarterHourShareOneBudgetApartFromTheLans) {
  // Guesses from the LAN spend the LAN's budget, not the till's.
  spread_wrong(20);
  EXPECT_EQ(at("till-1", true), "");
  // Four wrong codes a round, from the next window, each round after the
  // quiet quarter hour that makes a window forget its own count.
  int checked = 0;
  std::string paused;
  for (int round = 0; round < 10; ++round) {
    for (int i = 1; i <= 4; ++i) {
      bool tried = false;
      const std::string refusal = at("till-" + std::to_string(round % 8 + 1), false, &tried);
      checked += tried;
      if (!tried && paused.empty()) paused = refusal;
    }
    t_ += kSignInMemory + 1s;
  }
  EXPECT_EQ(paused, "sign-in:paused:30");
  EXPECT_LT(checked, 30) << "of 40";
  // Spent, a right code passes between the pauses.
  EXPECT_EQ(at("till-8", true), "");
  EXPECT_FALSE(lan_.person_paused("u")) << "nobody's LAN budget was spent";
  // The pauses stop at a window's longest.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(at("till-1", false), "Invalid passkey") << i;
    const std::string refusal = at("till-1", true);
    ASSERT_TRUE(refusal.starts_with("sign-in:paused:")) << refusal;
    EXPECT_LE(std::stoi(refusal.substr(15)), 900) << i;
    t_ += std::chrono::seconds(std::stoi(refusal.substr(15)));
  }
}

TEST_F(DesktopBudget, ADayOfGuessingFromEightWindowsChecksAtMostOneHundredSixtyFourCodes) {
  const MonoTime end = t_ + 24h;
  int checked = 0;
  for (int i = 0; t_ < end; ++i) {
    bool tried = false;
    const std::string refusal = at("till-" + std::to_string(i % 8 + 1), false, &tried);
    checked += tried;
    t_ += 100ms;
    if (refusal.starts_with("sign-in:paused:")) t_ += std::chrono::seconds(std::stoi(refusal.substr(15)));
  }
  EXPECT_LE(checked, 164) << checked;
  EXPECT_GE(checked, 20);
}

}  // namespace
}  // namespace kr::auth
