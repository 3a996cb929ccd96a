// Passkey and badge sign-in, auth_login, and the network sign-in limiter.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <argon2.h>

#include "db/auth/crypto_text.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/session_token.h"
#include "db/auth/sign_in.h"
#include "db/auth/sign_in_limiter.h"
#include "db/auth/signing_secret.h"
#include "tests/support/scoped_env.h"
#include "db/users/user_rows.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::AuthTest;
using test::error_of;

// Covers the way from a typed or scanned code to a session: finding the account, issuing the
// token, verifying the stored hash and slowing down repeated failures. The SignIn tests use the
// fixture's database, where a code is first looked up by a digest made with the signing secret
// and, when digests are stale, by checking hashes account by account. The PasskeyHash tests work
// on hash strings alone. The SignInLimiter tests pass in small callables in place of the real
// check, and most of them move a clock variable by hand, so no test waits for a pause.
class SignIn : public AuthTest {};

TEST_P(SignIn, PasskeyBadgeAndRefusals) {
  auto ana = create_user("Ana", "manager", "4321", std::string("B-77"));
  // Bob's badge begins with Ana's passkey, so a lookup that matched on a prefix could open the
  // wrong account.
  auto bob = create_user("Bob", "cashier", "5555", std::string("4321-not"));
  // Passkeys and badges go through the same call and are trimmed alike, tabs included. A blank
  // code gets the same refusal as an unknown one.
  struct Case {
    const char* code;
    std::string id;  // empty: "Invalid passkey"
  } cases[] = {
      {" 4321 ", ana.id}, {"4321", ana.id}, {"B-77", ana.id}, {"  B-77\t", ana.id}, {"5555", bob.id},
      {"0000", ""},       {"", ""},         {"   ", ""},
  };
  for (const auto& c : cases) {
    if (c.id.empty())
      EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), c.code); }), "Invalid passkey") << c.code;
    else
      EXPECT_EQ(find_user_by_passkey(app(), c.code).user.id, c.id) << c.code;
  }
  // Switching the account off closes both ways in, with the same text as a wrong code, so the
  // answer does not reveal that the account exists.
  users::set_user_active(db(), ana.id, false, "t");
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "B-77"); }), "Invalid passkey");
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "4321"); }), "Invalid passkey");
}

TEST_P(SignIn, PasskeyOfOneAndBadgeOfAnotherOpensThePasskeyHolder) {
  // The account writers refuse such a pair; older data may still hold one.
  auto a = create_user("A", "cashier", "7777");
  auto b = create_user("B", "cashier", "8888");
  // The badge gets the digest of Alice-like code "7777" under the current secret, the same digest
  // that the other account's passkey has. One lookup value then fits two accounts, and the passkey
  // must win.
  users::set_user_badge(db(), b.id, std::string("7777"), hmac_sha256(auth_signing_secret(app()), "7777"), "t");
  EXPECT_EQ(find_user_by_passkey(app(), "7777").user.id, a.id);
}

TEST_P(SignIn, BlankCodeIsRefusedBeforeTheKeyIsLookedFor) {
  // A key of the wrong form makes the order visible: if the key were read first, the blank code
  // would get the key's error too.
  env_ = "not hex";
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "  "); }), "Invalid passkey");
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "1234"); }), "KR_AUTH_SECRET must be a 64-character hexadecimal secret");
}

TEST_P(SignIn, NewKeyFindsTheAccountByScanAndRewritesItsDigest) {
  auto a = create_user("A", "cashier", "2468");
  // The stored digest was made under the former secret and no longer fits, while the passkey hash
  // does not depend on that secret and still verifies.
  env_ = std::string(64, 'd');  // another signing secret
  // Reads the digest column straight from the row, so the test sees what sign-in wrote and not
  // just what it answered.
  auto lookup = [&] {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT passkey_lookup FROM users WHERE id = {p1}"), {a.id}, [](const db::Row& r) { return r.text(0); });
    });
  };
  EXPECT_NE(lookup(), hmac_sha256(auth_signing_secret(app()), "2468"));
  EXPECT_EQ(find_user_by_passkey(app(), "2468").user.id, a.id);
  EXPECT_EQ(lookup(), hmac_sha256(auth_signing_secret(app()), "2468"));
  // The rewritten digest now leads to the account directly, with no scan.
  EXPECT_TRUE(find_user_by_passkey_lookup(db(), lookup()));
}

TEST_P(SignIn, AnAccountWithoutPhcHashSignsInByBadgeOnly) {
  auto a = create_user("A", "cashier", "1357", std::string("CARD-1"));
  // Stores a hash that cannot be parsed and a digest that fits no code, marked as made with the
  // current key. The passkey is then unusable, while the badge has its own digest and still works.
  users::update_user_passkey(db(), a.id, "not-a-phc-string", "x", lookup_key_id(auth_signing_secret(app())), "t");
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "1357"); }), "Invalid passkey");
  EXPECT_EQ(find_user_by_passkey(app(), "CARD-1").user.id, a.id);
}

TEST_P(SignIn, EndedCashierIsRefusedAndEndedManagerIsNot) {
  auto cashier = create_user("C", "cashier", "1111");
  auto manager = create_user("M", "manager", "2222");
  db().run([&](db::Connection& c) {
    // Gives both accounts an employee record whose employment ended in 2021, so the role is the
    // difference that decides between them.
    for (auto [id, uid] : {std::pair{"e1", cashier.id}, std::pair{"e2", manager.id}})
      c.execute(c.render("INSERT INTO employees (id, employee_number, name, employment_start, employment_end, pay_basis, "
                         "base_rate, linked_user_id, created_at, updated_at) "
                         "VALUES ({p1}, {p1}, 'x', '2020-01-01', '2021-06-30', 'monthly', 0, {p2}, 't', 't')"),
                {std::string(id), uid});
  });
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "1111"); }), "Invalid passkey");
  EXPECT_EQ(find_user_by_passkey(app(), "2222").user.id, manager.id);
  // The inserts do not set active, yet both records read as inactive here, the manager's too,
  // although that sign-in succeeded. The two queries differ because SQLite compares the column
  // with a number and PostgreSQL treats it as a boolean.
  EXPECT_EQ(count(sqlite() ? "SELECT COUNT(*) FROM employees WHERE active = 0" : "SELECT COUNT(*) FROM employees WHERE NOT active"), 2);
}

// A manager still on the installation's code opens while no other active
// manager has a code of their own, found by its digest or, under another
// signing secret, by its hash.
TEST_P(SignIn, AManagersInstallationCodeOpensOnlyWithoutAnotherManager) {
  auto seeded = create_user("Admin", "manager", "6829");
  auto other = create_user("Chef", "manager", "2580");
  db().run([&](db::Connection& c) { users::set_passkey_seeded(c, seeded.id, true); });
  // The first pass finds the accounts by digest. The second changes the secret, so the digests are
  // stale and the hash path must apply the same rule.
  for (bool other_secret : {false, true}) {
    if (other_secret) env_ = std::string(64, 'e');
    EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "6829"); }), "Invalid passkey") << other_secret;
    EXPECT_EQ(find_user_by_passkey(app(), "2580").user.id, other.id) << other_secret;
  }
  // The other manager on an installation code too, or gone: the first start's flow.
  db().run([&](db::Connection& c) { users::set_passkey_seeded(c, other.id, true); });
  // The flag travels with the answer, so a caller can tell that this account is still on the
  // installation's code.
  EXPECT_TRUE(find_user_by_passkey(app(), "6829").passkey_seeded);
  db().run([&](db::Connection& c) { users::set_passkey_seeded(c, other.id, false); });
  // An inactive manager does not count, even with a code of their own.
  users::set_user_active(db(), other.id, false, "t");
  EXPECT_TRUE(find_user_by_passkey(app(), "6829").passkey_seeded);
}

TEST_P(SignIn, LoginAnswersTheAccountWithATwelveHourToken) {
  // Holds the clock still, so issuing and verifying the token see the same time.
  ScopedClock clock(SystemTime(std::chrono::seconds(1'750'000'000)));
  auto a = create_user("Ana", "cashier", "9090", std::nullopt, nlohmann::json{{"canViewReports", true}});
  auto s = handle_auth_login(app(), " 9090 ");
  EXPECT_EQ(s.id, a.id);
  EXPECT_EQ(users::auth_session_json(s).dump().substr(0, 80).find(R"({"id":)"), 0u);
  Claims c = verify_session_token(auth_signing_secret(app()), s.token);
  EXPECT_EQ(c.sub, a.id);
  EXPECT_EQ(c.role, "cashier");
  EXPECT_EQ(c.permissions, (nlohmann::json{{"canViewReports", true}}));
  // Twelve hours are 12 * 3600 = 43200 seconds.
  EXPECT_EQ(c.exp - c.iat, 43200u);
}

// Every answer costs one hash check, so that its time tells nothing.
TEST_P(SignIn, OneLookupAndOneHashCheckOnceDigestsAreCurrent) {
  for (int i = 0; i < 12; ++i)
    create_user("U" + std::to_string(i), "cashier", "pass-" + std::to_string(i), "BADGE-" + std::to_string(i));
  // A badge needs no hash to be found, and an unknown code has no hash to compare with, yet both
  // must cost one check like a right passkey.
  struct Case {
    const char* code;
    const char* name;  // empty: "Invalid passkey"
    std::uint64_t checks;
  } cases[] = {{"BADGE-7", "U7", 1}, {"pass-3", "U3", 1}, {"wrong", "", 1}, {"BADGE-99", "", 1}};
  for (const auto& c : cases) {
    // The counter keeps growing, so only the difference around a call means anything.
    const auto before = passkey_checks_made();
    if (*c.name) EXPECT_EQ(find_user_by_passkey(app(), c.code).user.name, c.name) << c.code;
    else EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), c.code); }), "Invalid passkey") << c.code;
    EXPECT_EQ(passkey_checks_made() - before, c.checks) << c.code;
  }
  // Under a new secret every digest is stale: each account is tried once,
  // and the one that signs in gets a current digest.
  env_ = std::string(64, 'e');
  auto before = passkey_checks_made();
  EXPECT_EQ(find_user_by_passkey(app(), "pass-5").user.name, "U5");
  // An upper bound, not an exact count: the scan may meet U5 before it has tried the other
  // accounts.
  EXPECT_LE(passkey_checks_made() - before, 12u);
  before = passkey_checks_made();
  EXPECT_EQ(find_user_by_passkey(app(), "pass-5").user.name, "U5");
  EXPECT_EQ(passkey_checks_made() - before, 1u);
  before = passkey_checks_made();
  EXPECT_EQ(error_of([&] { find_user_by_passkey(app(), "wrong"); }), "Invalid passkey");
  // Of the twelve accounts, U5 now has a current digest that does not fit the code, so it need not
  // be tried. The other eleven are still stale and cost one check each.
  EXPECT_EQ(passkey_checks_made() - before, 11u);
}

KR_BOTH_DIALECTS(SignIn);

TEST(PasskeyHash, FreshSaltEachTimeAndBothVerify) {
  // Clears the test cost setting for this test, because the full cost parameters are checked in
  // the hash text below.
  kr::test::ScopedEnv shop_cost("KR_TEST_PASSKEY_COST", std::nullopt);
  std::string a = hash_passkey("6829"), b = hash_passkey("6829");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_TRUE(code_matches_hash("6829", a));
  EXPECT_TRUE(code_matches_hash("6829", b));
  EXPECT_FALSE(code_matches_hash("6828", a));
  // An unknown scheme is answered with false, not with an exception.
  EXPECT_FALSE(code_matches_hash("6829", "$bcrypt$whatever"));
}

// Stored hashes of other forms than ours: the library's own encoding of
// argon2i, and a version-1.0 hash written without its "v=" part, as older
// tools wrote them.
std::string library_encoded(argon2_type type, std::uint32_t version, const std::string& code, bool with_version) {
  const std::string salt = "somesaltsomesalt";
  std::vector<std::uint8_t> out(32);
  // The context takes a pointer to writable bytes, so it gets a copy of the code.
  std::string pwd = code;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = reinterpret_cast<std::uint8_t*>(pwd.data());
  ctx.pwdlen = static_cast<std::uint32_t>(pwd.size());
  ctx.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.data()));
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = 2;
  // These costs must agree with the "m=256,t=2,p=1" written into the text below, since a verifier
  // recomputes the hash from what the text says.
  ctx.m_cost = 256;
  ctx.lanes = ctx.threads = 1;
  ctx.version = version;
  EXPECT_EQ(argon2_ctx(&ctx, type), ARGON2_OK);
  auto b64 = [](const std::uint8_t* data, std::size_t n) {
    std::string text = base64url_encode(std::string_view(reinterpret_cast<const char*>(data), n));
    // Encoded hashes use the standard base64 alphabet, which differs from the URL form in two
    // characters: '-' becomes '+' and '_' becomes '/'.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    return text;
  };
  // The version is written in decimal: ARGON2_VERSION_13 is 0x13 and gives "v=19",
  // ARGON2_VERSION_10 is 0x10 and gives "v=16".
  return std::string("$") + argon2_type2string(type, 0) + (with_version ? "$v=" + std::to_string(version) : "") +
         "$m=256,t=2,p=1$" + b64(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()) + "$" +
         b64(out.data(), out.size());
}

TEST(PasskeyHash, OtherEncodingsVerifyAndSpoiltOnesNever) {
  kr::test::ScopedEnv shop_cost("KR_TEST_PASSKEY_COST", std::nullopt);
  const std::string ours = hash_passkey("6829");
  // A text without "v=" must be read as version 1.0, or the third case would not match. The spoilt
  // ones fail in two ways: some no longer parse, such as m=abc or a missing hash, while t=3 and
  // v=16 parse well but lead to a different hash. Both kinds answer false without throwing.
  struct Case {
    std::string phc;
    const char* code;
    bool matches;
  } cases[] = {
      {library_encoded(Argon2_i, ARGON2_VERSION_13, "1234", true), "1234", true},
      {library_encoded(Argon2_i, ARGON2_VERSION_13, "1234", true), "1235", false},
      {library_encoded(Argon2_id, ARGON2_VERSION_10, "1234", false), "1234", true},
      {library_encoded(Argon2_d, ARGON2_VERSION_10, "1234", true), "1234", true},
      {library_encoded(Argon2_id, ARGON2_VERSION_10, "1234", true), "4321", false},
      {ours.substr(0, ours.rfind('$')), "6829", false},
      {ours.substr(0, ours.size() - 3), "6829", false},
      {ours + "$", "6829", false},
      {std::regex_replace(ours, std::regex("m=19456"), "m=abc"), "6829", false},
      {std::regex_replace(ours, std::regex("t=2"), "t=3"), "6829", false},
      {std::regex_replace(ours, std::regex("v=19"), "v=16"), "6829", false},
      {"$argon2id$", "6829", false},
      {"", "6829", false},
  };
  for (const auto& c : cases) EXPECT_EQ(code_matches_hash(c.code, c.phc), c.matches) << c.phc << " " << c.code;
}

// Checks at once from several threads share the kept working memory: each
// still answers for its own code.
TEST(PasskeyHash, ChecksAtOnceAnswerEachForItsOwnCode) {
  const std::string a = hash_passkey("1111"), b = hash_passkey("2222");
  std::vector<std::future<bool>> right, wrong;
  for (int i = 0; i < 4; ++i) {
    // Odd rounds pair "1111" with a, even ones "2222" with b, and the line below swaps the codes.
    // The async policy forces real threads, and i is captured by value because the loop goes on
    // while they run.
    right.push_back(std::async(std::launch::async, [&, i] { return code_matches_hash(i % 2 ? "1111" : "2222", i % 2 ? a : b); }));
    wrong.push_back(std::async(std::launch::async, [&, i] { return code_matches_hash(i % 2 ? "2222" : "1111", i % 2 ? a : b); }));
  }
  // Results are collected after the eight checks have been started, so that they can overlap.
  for (auto& f : right) EXPECT_TRUE(f.get());
  for (auto& f : wrong) EXPECT_FALSE(f.get());
}

TEST(SignInLimiter, FifthFailurePausesThirtySecondsPerKey) {
  MonoTime t{};
  // The limiter reads t through the reference, so adding to t moves its time without sleeping.
  SignInLimiter limiter([&] { return t; });
  users::UserWithHash ok;
  ok.user.id = "u";
  // The return type is spelt out because a body that only throws would otherwise be deduced as
  // void.
  auto wrong = [] () -> users::UserWithHash { throw Error("Invalid passkey"); };
  auto right = [&] { return ok; };
  // The optional third argument replaces the text of a plain refusal. The fifth failure answers
  // with the pause instead.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in("10.0.0.1", wrong, "sign-in:wrong"); }), "sign-in:wrong");
  EXPECT_EQ(error_of([&] { limiter.sign_in("10.0.0.1", wrong); }), "sign-in:paused:30");
  EXPECT_EQ(limiter.sign_in("10.0.0.2", right).user.id, "u");  // another key is not paused
  // Leaves 0.5 seconds of the 30, which the answer rounds up to 1.
  t += std::chrono::milliseconds(29'500);
  bool tried = false;
  EXPECT_EQ(error_of([&] { limiter.sign_in("10.0.0.1", [&] { tried = true; return ok; }); }), "sign-in:paused:1");
  // During a pause the check is not run at all, so a guess made then learns nothing and costs no
  // hash.
  EXPECT_FALSE(tried);
  // Exactly 30 seconds have now passed, and the pause is over at that very moment.
  t += std::chrono::milliseconds(500);
  EXPECT_EQ(error_of([&] { limiter.sign_in("10.0.0.1", wrong); }), "Invalid passkey");
  EXPECT_EQ(limiter.entry("10.0.0.1")->failures, 1u);  // a new series
  EXPECT_EQ(error_of([&] { limiter.sign_in("10.0.0.1", [] () -> users::UserWithHash { throw Error("Failed to lock db"); }); }),
            "Failed to lock db");
  EXPECT_EQ(limiter.entry("10.0.0.1")->failures, 1u);  // other errors change nothing
  limiter.sign_in("10.0.0.1", right);
  EXPECT_EQ(limiter.entry("10.0.0.1")->failures, 1u);  // nor does a right code
  t += kSignInMemory;
  // The attempt after the quiet period is what drops the old entry.
  limiter.sign_in("10.0.0.1", right);
  EXPECT_FALSE(limiter.entry("10.0.0.1"));  // time does
}

TEST(SignInLimiter, OnlyTimeClearsACountAndRefusedAccountsCountToo) {
  MonoTime t{};
  SignInLimiter limiter([&] { return t; });
  users::UserWithHash cashier, seeded, manager;
  cashier.user.id = "c";
  seeded.user.id = "s";
  seeded.user.role = "cashier";
  seeded.passkey_seeded = true;
  manager.user.id = "m";
  manager.user.role = "manager";
  manager.passkey_seeded = true;  // a manager on a default code signs in (to choose another)
  auto wrong = []() -> users::UserWithHash { throw Error("Invalid passkey"); };
  // Copies the account when called, so a later change to seeded is seen only by callables made
  // after it.
  auto as = [](const users::UserWithHash& u) { return [u] { return u; }; };
  const std::vector<std::string> phone{"address:10.0.0.9", "device:d1"};

  // Wrong codes between right ones add up; a refused default code is a failure.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in("a", wrong); }), "Invalid passkey");
  EXPECT_EQ(limiter.sign_in("a", as(cashier)).user.id, "c");
  // Four failures before the right code and this one make five: the success in between did not
  // reset the count.
  EXPECT_EQ(error_of([&] { limiter.sign_in("a", wrong); }), "sign-in:paused:30");

  for (int i = 0; i < 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in("b", wrong); }), "Invalid passkey");
  // The code itself is right, but a cashier still on a default code is refused. That refusal is
  // the fifth failure for "b" and also the first counted against the account itself, as the next
  // line checks.
  EXPECT_EQ(error_of([&] { limiter.sign_in("b", as(seeded)); }), "sign-in:paused:30");
  EXPECT_EQ(limiter.entry(sign_in_account_key("s"))->failures, 1u);
  // The same flag on a manager does not lead to a refusal.
  EXPECT_EQ(limiter.sign_in("z", as(manager)).user.id, "m");

  // A source of several keys: each counts, and any one of them paused holds
  // the others; another source's success clears none of them.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in(phone, as(seeded)); }),
                                        std::string(kSeededCodeNotConfirmed));
  // Another address with the same device: the device reaches its fifth failure, although this
  // address has just its first.
  EXPECT_EQ(error_of([&] { limiter.sign_in(std::vector<std::string>{"address:10.0.0.8", "device:d1"}, wrong); }),
            "sign-in:paused:30");
  // The address alone stands at four failures and is not paused, so it may sign in. The next line
  // adds the paused device and is refused.
  EXPECT_EQ(limiter.sign_in("address:10.0.0.9", as(cashier)).user.id, "c");
  EXPECT_EQ(error_of([&] { limiter.sign_in(phone, as(cashier)); }), "sign-in:paused:30");
  // The seeded account met its fifth refusal: even once a manager confirmed
  // its code, from a fresh source that code answers like a wrong one for the
  // pause, and counts as one there.
  seeded.passkey_seeded = false;
  EXPECT_EQ(error_of([&] { limiter.sign_in("fresh", as(seeded)); }), "Invalid passkey");
  EXPECT_EQ(limiter.entry("fresh")->failures, 1u);
}

TEST(SignInLimiter, EachNewSeriesDoublesThePauseUpToFifteenMinutes) {
  MonoTime t{};
  SignInLimiter limiter([&] { return t; });
  users::UserWithHash ok;
  auto wrong = []() -> users::UserWithHash { throw Error("Invalid passkey"); };
  // The pause doubles from 30 with each series of five failures. After 480 it would be 960, which
  // is cut to 900 and stays there.
  for (const char* pause : {"30", "60", "120", "240", "480", "900", "900"}) {
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in("main", wrong); }), "Invalid passkey");
    EXPECT_EQ(error_of([&] { limiter.sign_in("main", wrong); }), std::string("sign-in:paused:") + pause);
    // The clock has not moved since the fifth failure, so a right code meets the full pause.
    EXPECT_EQ(error_of([&] { limiter.sign_in("main", [&] { return ok; }); }), std::string("sign-in:paused:") + pause);
    EXPECT_EQ(limiter.sign_in("other", [&] { return ok; }).user.id, "");  // never the whole shop
    // Moves time by just the length of the pause: the next series may begin, but the memory of
    // earlier pauses remains.
    t += std::chrono::seconds(std::stoi(pause));
  }
  t += kSignInMemory;
  limiter.sign_in("main", [&] { return ok; });
  EXPECT_FALSE(limiter.entry("main"));  // quiet long enough: forgotten, the pauses too
  EXPECT_EQ(sign_in_pause_after(0), std::chrono::seconds(30));
}

TEST(SignInLimiter, TheHashCheckRunsOutsideTheTableLock) {
  // Uses the limiter's own clock, as this test is about locking and not about the length of
  // pauses.
  SignInLimiter limiter;
  users::UserWithHash ok;
  ok.user.id = "b";
  // While one source's attempt runs, another source signs in at once.
  auto done = std::async(std::launch::async, [&] {
    // The inner sign-in runs inside the outer one's check. If the table lock were held during a
    // check, the inner call could not get it and the future would not become ready.
    return limiter.sign_in("a", [&] { return limiter.sign_in("b", [&] { return ok; }); }).user.id;
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.get(), "b");
  // Parallel guesses of one source count as guesses in a row.
  auto wrong = []() -> users::UserWithHash { throw Error("Invalid passkey"); };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(error_of([&] { limiter.sign_in("c", wrong); }), "Invalid passkey");
  // Four failures are on record and the outer attempt is still undecided when the inner one
  // arrives. The inner one is answered with a one-second pause, not with the thirty seconds that a
  // counted fifth failure brings.
  EXPECT_EQ(error_of([&] { limiter.sign_in("c", [&] { return limiter.sign_in("c", wrong); }); }), "sign-in:paused:1");
}

}  // namespace
}  // namespace kr::auth
