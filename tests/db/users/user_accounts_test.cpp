// Accounts: their records, creation, change, deactivation and the callers'
// rules of the desktop commands.
#include <gtest/gtest.h>

#include <thread>

#include "db/auth/session_commands.h"
#include "db/auth/sign_in.h"
#include "db/frame/pg_connection.h"
#include "db/users/user_accounts.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::users {
namespace {

using test::AuthTest;
using test::error_of;

// Drives account creation, change and deactivation through the handlers, then the session rules
// through the commands that take a token. Refusal tests compare the stored rows before and after:
// snapshot covers the listed fields, and hashes covers the digest columns that the listing leaves
// out. made_under_another_secret prepares accounts whose lookup digest matches nothing computed
// here. Two tests race a second connection on PostgreSQL, and UserRecords at the end checks the
// JSON readers without a database.
class Accounts : public AuthTest {
 protected:
  // The dump includes updatedAt and the deactivation fields, so it shows more than a changed name
  // or role.
  std::string snapshot() { return users_json(list_user_rows(db())).dump(); }
  // Joins the passkey hash, passkey digest and badge digest of the rows into one text. The order
  // by id makes two calls comparable, and a null badge digest reads as empty text.
  std::string hashes() {
    std::string out;
    db().run([&](db::Connection& c) {
      c.each("SELECT passkey_hash, passkey_lookup, COALESCE(badge_lookup, '') FROM users ORDER BY id", {},
             [&](const db::Row& r) { out += r.text(0) + r.text(1) + r.text(2) + ";"; });
    });
    return out;
  }
  // The account's passkey digest as another signing secret made it (a database brought
  // from another PC): its holder has not signed in here since.
  void made_under_another_secret(const std::string& id) {
    // Only the digest and its key name are replaced. The passkey hash stays, so the passkey can
    // still be verified against it although a lookup by digest finds nothing.
    db().run([&](db::Connection& c) {
      c.execute(c.render("UPDATE users SET passkey_lookup = 'digest-of-another-pc', lookup_key = 'another-pc' "
                         "WHERE id = {p1}"),
                {id});
    });
  }
};

TEST_P(Accounts, UserRecordHasEveryKeyInOrder) {
  auto u = create_user("  Ana  ", " cashier ", "1234");
  EXPECT_EQ(u.name, "Ana");
  EXPECT_EQ(u.role, "cashier");
  // Reads the row back from the database, so the stored values are compared and not just what
  // creation returned. Comparing whole text also fixes the key order and requires absent values to
  // appear as null.
  const std::string json = user_json(list_user_rows(db()).at(0)).dump();
  EXPECT_EQ(json, R"({"id":")" + u.id + R"(","name":"Ana","role":"cashier","badgeCode":null,"permissions":null,"active":true,"createdAt":")" +
                      u.created_at + R"(","updatedAt":")" + u.created_at + R"(","deactivatedAt":null,"photoData":null})");
  EXPECT_TRUE(u.id.starts_with("user-"));
}

TEST_P(Accounts, CreationRefusalsWriteNothing) {
  // Old holds both a passkey and a badge, so either can collide with a new account's code. It is
  // deactivated before Moved is created because element 0 of the list is certain to be Old only
  // while it is the sole row.
  create_user("Old", "cashier", "9999", std::string("CARD"));
  users::handle_users_delete(db(), list_user_rows(db())[0].id);  // deactivated keys stay taken
  auto moved = create_user("Moved", "cashier", "8888");
  made_under_another_secret(moved.id);
  users::handle_users_delete(db(), moved.id);
  // The records are filled by position: name, role, passkey, permissions, badge code, photo.
  // Lengths count characters after trimming: " 123 " has three, and "éé" has two although it takes
  // four bytes in UTF-8. The photo is not trimmed, so a space before "data:image/" is enough to
  // refuse it.
  struct Case {
    UserUpsert in;
    std::string answer;
  } cases[] = {
      {{" ", "cashier", "1234"}, "Name is required"},
      {{"A", "Manager", "1234"}, "Unknown role: Manager"},
      {{"A", "cashier", " 123 "}, "Passkey must be at least 4 characters"},
      {{"A", "cashier", "éé"}, "Passkey must be at least 4 characters"},
      {{"A", "cashier", "1234", std::nullopt, std::nullopt, std::string(" data:image/png;base64,AA")},
       "La photo doit être une image de moins de 2 Mo"},
      {{"A", "cashier", "9999"}, "Passkey already used by Old"},
      {{"A", "cashier", " 8888 "}, "Passkey already used by Moved"},
      {{"A", "cashier", "1234", std::nullopt, std::string(" CARD ")}, "Badge already used by Old"},
      // Sign-in tries passkeys before badges: a badge that is another
      // account's passkey, or a passkey that is another account's badge,
      // would open the passkey's account to whoever holds the card.
      {{"A", "cashier", "1234", std::nullopt, std::string("9999")}, "Badge already used by Old"},
      {{"A", "cashier", "1234", std::nullopt, std::string(" 8888")}, "Badge already used by Moved"},
      {{"A", "cashier", " CARD "}, "Passkey already used by Old"},
      {{"A", "cashier", "1234", nlohmann::json{{"canViewReports", 1}}}, "Permissions invalides"},
      // The name signs every sale, which refuses a cashier's name past 500
      // characters: such an account could never sell.
      {{std::string(501, 'n'), "cashier", "1234"}, "Texte trop long : 500 caractères au plus"},
      {{"A", "cashier", "1234", std::nullopt, std::string(501, 'b')}, "Texte trop long : 500 caractères au plus"},
  };
  // Taken after the setup and before the first refused call, so that any row or field written by
  // one of the cases shows up as a difference.
  const std::string before = snapshot();
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { handle_users_create(app(), c.in); }), c.answer);
  EXPECT_EQ(snapshot(), before);
  // A badge may be its own account's passkey; a bare prefix is a photo.
  auto u = handle_users_create(app(), {"B", "cashier", "1234", std::nullopt, std::string("1234"), std::string("data:image/")});
  EXPECT_EQ(u.badge_code, "1234");
  EXPECT_EQ(u.photo_data, "data:image/");
  // A badge of spaces and an empty photo are not errors: both are stored as absent.
  auto blank = handle_users_create(app(), {"C", "cashier", "4567", std::nullopt, std::string("   "), std::string("")});
  EXPECT_FALSE(blank.badge_code);
  EXPECT_FALSE(blank.photo_data);
}

TEST_P(Accounts, RefusedPatchChangesNothing) {
  // Ana is the account being patched. Bob holds passkey 2222 and badge B-100, and Carl holds 3333
  // under a foreign digest, so a collision with Carl has to be found without that digest.
  auto a = create_user("Ana", "cashier", "1111", std::string("A-1"));
  create_user("Bob", "cashier", "2222", std::string("B-100"));
  auto carl = create_user("Carl", "cashier", "3333");
  made_under_another_secret(carl.id);
  // Builds a patch inside the table. Fields that the callback does not set stay absent, which
  // means the stored value is kept.
  auto patch = [](auto fill) {
    UserPatch p;
    fill(p);
    return p;
  };
  // Several cases pair an acceptable change with a refused one, such as the name "New" with the
  // passkey "123", or active = false with Bob's badge. The acceptable half must not be written
  // either, so checks have to finish before the first write.
  struct Case {
    std::string id;
    UserPatch p;
    std::string answer;
  } cases[] = {
      {"nobody", patch([](UserPatch& p) { p.name = "X"; }), "User not found"},
      {a.id, patch([](UserPatch& p) { p.name = "New"; p.passkey = "123"; }), "Passkey must be at least 4 characters"},
      {a.id, patch([](UserPatch& p) { p.name = "  "; }), "Name is required"},
      {a.id, patch([](UserPatch& p) { p.name = std::string(501, 'n'); }), "Texte trop long : 500 caractères au plus"},
      {a.id, patch([](UserPatch& p) { p.badge_code = std::string(501, 'b'); }), "Texte trop long : 500 caractères au plus"},
      {a.id, patch([](UserPatch& p) { p.name = "New"; p.role = "boss"; }), "Unknown role: boss"},
      {a.id, patch([](UserPatch& p) { p.name = "New"; p.passkey = "2222"; }), "Passkey already used by Bob"},
      {a.id, patch([](UserPatch& p) { p.passkey = "3333"; }), "Passkey already used by Carl"},
      {a.id, patch([](UserPatch& p) { p.active = false; p.badge_code = "B-100"; }), "Badge already used by Bob"},
      {a.id, patch([](UserPatch& p) { p.badge_code = "2222"; }), "Badge already used by Bob"},
      {a.id, patch([](UserPatch& p) { p.badge_code = "3333"; }), "Badge already used by Carl"},
      {a.id, patch([](UserPatch& p) { p.passkey = " B-100 "; }), "Passkey already used by Bob"},
      {a.id, patch([](UserPatch& p) { p.photo_data = "gif"; }), "La photo doit être une image de moins de 2 Mo"},
      // Rights are the known flags, each true or false.
      {a.id, patch([](UserPatch& p) { p.permissions = nlohmann::json{{"canRefund", "yes"}}; }), "Permissions invalides"},
      {a.id, patch([](UserPatch& p) { p.permissions = nlohmann::json{{"canProcessRefund", "yes"}}; }),
       "Permissions invalides"},
      {a.id, patch([](UserPatch& p) { p.permissions = nlohmann::json{{"canProcessRefund", true}, {"canFly", true}}; }),
       "Permissions invalides"},
      {a.id, patch([](UserPatch& p) { p.permissions = nlohmann::json::array({"canProcessRefund"}); }),
       "Permissions invalides"},
  };
  // Both texts are needed: a passkey written by mistake would not show in the listing, which
  // carries no hash or digest.
  const std::string before = snapshot() + hashes();
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { handle_users_update(app(), c.id, c.p); }), c.answer);
  EXPECT_EQ(snapshot() + hashes(), before);
  // Carl's code still opens Carl's account, and he may keep it as his own.
  EXPECT_EQ(auth::find_user_by_passkey(app(), "3333").user.id, carl.id);
  // The search for a taken passkey must leave out the account being changed, or Carl's own 3333
  // would be refused as already used.
  UserPatch same;
  same.passkey = "3333";
  EXPECT_EQ(handle_users_update(app(), carl.id, same).id, carl.id);
}

TEST_P(Accounts, PatchWritesEachKey) {
  // Fixes the time at creation. The second clock below moves it 100 seconds on, so the two
  // updated_at values must differ without any waiting.
  ScopedClock clock(SystemTime(std::chrono::seconds(1'700'000'000)));
  auto a = create_user("Ana", "cashier", "1111", std::string("A-1"), nlohmann::json{{"canViewProducts", true}});
  ScopedClock later(SystemTime(std::chrono::seconds(1'700'000'100)));
  // An empty patch still renews updated_at, while the fields it does not name keep their values.
  auto same = handle_users_update(app(), a.id, {});
  EXPECT_NE(same.updated_at, a.updated_at);
  EXPECT_EQ(same.permissions, a.permissions);
  UserPatch p;
  p.permissions = nlohmann::json{{"canViewReports", true}};
  // A blank badge code removes the badge, unlike an absent one, which keeps it.
  p.badge_code = " ";
  p.passkey = " 1111 ";  // its own passkey again: new hash, same digest
  p.active = false;
  const std::string before = hashes();
  auto changed = handle_users_update(app(), a.id, p);
  EXPECT_EQ(changed.permissions, (nlohmann::json{{"canViewReports", true}}));
  EXPECT_FALSE(changed.badge_code);
  EXPECT_FALSE(changed.active);
  EXPECT_TRUE(changed.deactivated_at);
  EXPECT_NE(hashes(), before);
  // Reactivation clears deactivated_at. The passkey was patched as " 1111 " with spaces, and 1111
  // opens the account afterwards, so the new hash was made from the trimmed text.
  UserPatch back;
  back.active = true;
  EXPECT_FALSE(handle_users_update(app(), a.id, back).deactivated_at);
  EXPECT_EQ(auth::find_user_by_passkey(app(), "1111").user.id, a.id);
}

TEST_P(Accounts, ListOrderAndDeactivation) {
  // With the clock held still both accounts get the same creation time, which leaves the id to
  // decide the order. Ids are generated, so the expected first one is computed with std::min.
  ScopedClock clock(SystemTime(std::chrono::seconds(1'700'000'000)));
  auto b = create_user("B", "cashier", "2222");
  auto a = create_user("A", "cashier", "1111");
  auto list = list_user_rows(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, std::min(a.id, b.id));  // same millisecond: by id
  // An unknown id is passed over quietly; an exception here would fail the test.
  handle_users_delete(db(), "unknown");
  handle_users_delete(db(), a.id);
  // A deleted account stays in the list, marked inactive and with its deactivation time.
  for (const auto& u : list_user_rows(db()))
    if (u.id == a.id) EXPECT_TRUE(!u.active && u.deactivated_at);
  // Writes text that is not valid JSON straight into the column, past the handlers' checks.
  // Listing must still return the rows instead of throwing.
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE users SET permissions = {p1} WHERE id = {p2}"), {"{", b.id});
  });
  EXPECT_TRUE(list_user_rows(db())[0].permissions.is_null() || list_user_rows(db())[1].permissions.is_null());
}

TEST_P(Accounts, CallerRulesOfTheCommands) {
  auto m = create_user("M", "manager", "1111", std::string("M-CARD"));
  auto c = create_user("C", "cashier", "2222");
  // Each token stands for a signed-in session: mt for the manager, ct for the cashier. The rules
  // below depend on whose token comes with the call and which account it targets.
  const std::string mt = token_for("1111"), ct = token_for("2222");
  UserUpsert extra{"X", "cashier", "3333"};
  EXPECT_EQ(error_of([&] { users_create_command(app(), extra, ct); }), "Manager role required");
  EXPECT_EQ(error_of([&] { users_delete_command(app(), c.id, ct); }), "Manager role required");
  // A manager may not delete his own account, and the two patches below show the same answer for
  // deactivating or demoting himself through an update.
  EXPECT_EQ(error_of([&] { users_delete_command(app(), m.id, mt); }), "users:not-yourself");
  UserPatch deactivate_self;
  deactivate_self.active = false;
  EXPECT_EQ(error_of([&] { users_update_command(app(), m.id, deactivate_self, mt); }), "users:not-yourself");
  UserPatch demote_self;
  demote_self.role = "cashier";
  EXPECT_EQ(error_of([&] { users_update_command(app(), m.id, demote_self, mt); }), "users:not-yourself");
  // A cashier may change the passkey of his own account. Adding a name to the same patch makes the
  // whole patch a manager's matter. The cashier's token still works after the passkey change: the
  // next call is refused for the role, not as an expired session.
  UserPatch own_passkey;
  own_passkey.passkey = "4444";
  EXPECT_EQ(users_update_command(app(), c.id, own_passkey, ct).id, c.id);
  own_passkey.name = "C2";
  EXPECT_EQ(error_of([&] { users_update_command(app(), c.id, own_passkey, ct); }), "Manager role required");
  // The same record was refused with the cashier's token above. Had that call written anything,
  // passkey 3333 would now be taken.
  EXPECT_EQ(users_create_command(app(), extra, mt).name, "X");
  // Badge codes only for a manager's session.
  auto badge_of = [&](const std::optional<std::string>& token) {
    for (const auto& u : users_list_command(app(), token))
      if (u.id == m.id) return u.badge_code;
    // The type is spelled out because both returns of the lambda must deduce to the same type, and
    // a bare std::nullopt would not compile.
    return std::optional<std::string>();
  };
  EXPECT_EQ(badge_of(mt), "M-CARD");
  EXPECT_FALSE(badge_of(ct));
  // The list itself is for signed-in people only.
  EXPECT_EQ(error_of([&] { users_list_command(app(), std::string("x.y.z")); }), "Session expirée ou invalide");
  // No token at all gets a different answer from a token that cannot be accepted.
  EXPECT_EQ(error_of([&] { users_list_command(app(), std::nullopt); }), "Authentification requise");
}

TEST_P(Accounts, TwoTillsCreatingOnePasskeyAtOnce) {
  if (sqlite()) GTEST_SKIP() << "one connection per file here; the PostgreSQL table lock is what is tested";
  // A second connection plays the other till. Checking that a code is free and writing it must
  // happen under one lock, or both tills could find 5150 free and both store it.
  db::DbState other(db().config(), db::PgConnection::connect(pg_url()));
  auth::AuthState other_app{other, sealer_};
  // The callback captures the fixture, which outlives both threads because they are joined before
  // the test ends.
  other_app.auth_secret_env = [this] { return env_; };
  std::string r1, r2;
  // error_of turns a refusal into text inside the thread, since an exception leaving a thread's
  // function would end the program. Each thread writes its own string, and both are read only
  // after the joins.
  std::thread t1([&] { r1 = error_of([&] { handle_users_create(app(), {"One", "cashier", "5150"}); }); });
  std::thread t2([&] { r2 = error_of([&] { handle_users_create(other_app, {"Two", "cashier", "5150"}); }); });
  t1.join();
  t2.join();
  // Adds two comparisons as 0 or 1, so exactly one call must have succeeded. Which one wins is
  // left open, hence the two-sided check of the message.
  EXPECT_EQ((r1 == "<no error>") + (r2 == "<no error>"), 1) << r1 << " / " << r2;
  EXPECT_TRUE(r1.starts_with("Passkey already used by ") || r2.starts_with("Passkey already used by "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

// One till gives a new account the badge 5150 while another makes 5150
// an existing account's passkey: one of them is refused.
TEST_P(Accounts, TwoTillsTakingOneCodeAsBadgeAndPasskeyAtOnce) {
  if (sqlite()) GTEST_SKIP() << "one connection per file here; the PostgreSQL table lock is what is tested";
  auto ana = create_user("Ana", "manager", "1111");
  db::DbState other(db().config(), db::PgConnection::connect(pg_url()));
  auth::AuthState other_app{other, sealer_};
  other_app.auth_secret_env = [this] { return env_; };
  UserPatch code;
  code.passkey = "5150";
  std::string r1, r2;
  const UserUpsert card{"Card", "cashier", "2222", std::nullopt, std::string("5150")};
  std::thread t1([&] { r1 = error_of([&] { handle_users_create(app(), card); }); });
  std::thread t2([&] { r2 = error_of([&] { handle_users_update(other_app, ana.id, code); }); });
  t1.join();
  t2.join();
  EXPECT_EQ((r1 == "<no error>") + (r2 == "<no error>"), 1) << r1 << " / " << r2;
  // The message depends on who came first. If the card is stored first, Ana's passkey change is
  // refused with Card's name; if Ana's change is first, the new badge is refused with hers.
  EXPECT_TRUE(r1 == "Badge already used by Ana" || r2 == "Passkey already used by Card") << r1 << " / " << r2;
}

KR_BOTH_DIALECTS(Accounts);

TEST(UserRecords, ReadersTakeObjectsAndRefuseWrongTypes) {
  // The unknown key "x" is ignored, and a null badge code reads as absent.
  auto u = read_user_upsert(nlohmann::json::parse(R"({"name":"A","role":"cashier","passkey":"1234","badgeCode":null,"x":1})"));
  EXPECT_FALSE(u.badge_code);
  struct Case {
    const char* json;
    const char* answer;
    bool patch;
  } cases[] = {
      {R"({"role":"cashier","passkey":"1"})", "missing field `name`", false},
      {R"({"name":1,"role":"cashier","passkey":"1"})", "invalid type: integer `1`, expected a string", false},
      {R"("x")", "invalid type: string \"x\", expected struct UserUpsert", false},
      {R"({"active":"yes"})", "invalid type: string \"yes\", expected a boolean", true},
      {R"(3)", "invalid type: integer `3`, expected struct UserPatch", true},
  };
  for (const auto& c : cases) {
    // Parsing stays outside error_of, so the message compared comes from the reader and not from
    // the JSON parser.
    auto j = nlohmann::json::parse(c.json);
    // The readers return different types, so both branches are cast to void to give the
    // conditional one type.
    EXPECT_EQ(error_of([&] { c.patch ? (void)read_user_patch(j) : (void)read_user_upsert(j); }), c.answer) << c.json;
  }
}

}  // namespace
}  // namespace kr::users
