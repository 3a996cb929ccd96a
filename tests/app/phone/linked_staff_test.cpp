// Linked staff on a phone: the file of hashed codes, the look-up while the PC
// is out of reach, and the local session, which opens only for a person
// whose code was proved a moment ago, once.
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <memory>

#include "app/phone/phone_mode.h"
#include "db/mirror/linked_staff.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LinkedStaff : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    fs::create_directories(folder());
  }
  fs::path folder() const { return dir_ / "kavrelo"; }
  fs::path file() const { return folder() / "linked-staff.json"; }
  void follow_a_shop() { std::ofstream(folder() / "phone-mirror.sqlite") << "x"; }

  ScopedEnv xdg_{"XDG_DATA_HOME", dir_.path().string()};
};

TEST_F(LinkedStaff, TheFileKeepsOneHashedEntryPerPersonAndCode) {
  ScopedEnv shop_cost("KR_TEST_PASSKEY_COST", std::nullopt);
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "null");
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "cashier-1"}, {"code", " 9473 "}}).ok);
  const std::string text = read_file(file());
  EXPECT_TRUE(text.starts_with(R"({"people":[{"userId":"cashier-1","check":"$argon2id$v=19$m=19456,t=2,p=1$)")) << text;
  EXPECT_EQ(text.find("9473"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(folder() / "linked-staff.json.part"));

  // The same person with a new code: one entry, at the end; a code that
  // opens another person's entry moves to the new person.
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "manager-1"}, {"code", "1111"}}).ok);
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "cashier-1"}, {"code", "2222"}}).ok);
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "ghost"}, {"code", "1111"}}).ok);
  std::vector<std::string> ids;
  for (const auto& p : db::linked_staff_read(folder())) ids.push_back(p.user_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cashier-1", "ghost"}));
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "null");
  EXPECT_EQ(call("phone_linked_offline", {{"code", "2222 "}}).body, "\"cashier-1\"");
  EXPECT_EQ(call("phone_linked_offline", {{"code", "1111"}}).body, "null");  // no such account here

  // Forgetting a code that opens nothing writes nothing; the last entry
  // leaves an empty list.
  const std::string before = read_file(file());
  ASSERT_TRUE(call("phone_linked_forget_code", {{"code", "0000"}}).ok);
  EXPECT_EQ(read_file(file()), before);
  ASSERT_TRUE(call("phone_linked_forget_code", {{"code", "2222"}}).ok);
  ASSERT_TRUE(call("phone_linked_forget_code", {{"code", "1111"}}).ok);
  EXPECT_EQ(read_file(file()), R"({"people":[]})");

  // Unreadable files are empty lists.
  for (const char* bad : {R"({"people":[{"userId":"a","check":"b"}]} x)", R"({"people":[{"userId":"a"}]})",
                          R"({"people":[],"people":[]})", R"({"people":[{"userId":"a","check":"b"})"}) {
    std::ofstream(file()) << bad;
    EXPECT_TRUE(db::linked_staff_read(folder()).empty()) << bad;
  }
  std::ofstream(file()) << R"({"people":[{"userId":"a","check":"b","extra":1}],"v":2})";
  EXPECT_EQ(db::linked_staff_read(folder()).size(), 1u);
}

TEST_F(LinkedStaff, ASessionNeedsACodeProvedAMomentAgoUsedOnce) {
  EXPECT_EQ(call("phone_linked_session", {{"userId", "cashier-1"}}).body, "mirror:not-linked");
  follow_a_shop();
  // A bare id opens nothing.
  EXPECT_EQ(call("phone_linked_session", {{"userId", "manager-1"}}).body, "sign-in:wrong");

  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "cashier-1"}, {"code", "9473"}}).ok);
  const CommandReply s = call("phone_linked_session", {{"userId", "cashier-1"}});
  ASSERT_TRUE(s.ok) << s.body;
  EXPECT_EQ(s.json()["id"], "cashier-1");
  EXPECT_FALSE(s.json()["token"].get<std::string>().empty());
  EXPECT_EQ(call("phone_linked_session", {{"userId", "cashier-1"}}).body, "sign-in:wrong");

  // Offline: the linked file proves the code.
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "\"cashier-1\"");
  EXPECT_TRUE(call("phone_linked_session", {{"userId", "cashier-1"}}).ok);

  // A deactivated person is found by nobody.
  sql("UPDATE users SET active = 0 WHERE id = 'cashier-1'");
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "null");
  EXPECT_EQ(call("phone_linked_session", {{"userId", "cashier-1"}}).body, "sign-in:wrong");
}

// The linked file holds the hashes of the PC's own codes: guessed on a
// phone cut off from the PC, with no count, a manager's code came out and
// opened the tills too. Wrong codes pause the look-up as they pause a
// sign-in, and a right code waits out the pause.
TEST_F(LinkedStaff, WrongCodesOffTheLinkPauseTheLookUp) {
  follow_a_shop();
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "manager-1"}, {"code", "6829"}}).ok);
  ASSERT_TRUE(call("phone_linked_session", {{"userId", "manager-1"}}).ok);
  for (const char* guess : {"0000", "0001", "0002", "0003", "0004"})
    EXPECT_EQ(call("phone_linked_offline", {{"code", guess}}).body, "null") << guess;
  EXPECT_TRUE(call("phone_linked_offline", {{"code", "6829"}}).body.starts_with("sign-in:paused:"));
  EXPECT_EQ(call("phone_linked_session", {{"userId", "manager-1"}}).body, "sign-in:wrong");
}

// The count lived in the running program only: closing and opening the app
// gave five more codes each time, so a guesser off the link never waited.
// It is kept in the phone's data folder now, with the pause under way.
TEST_F(LinkedStaff, WrongCodesOffTheLinkStayCountedWhenTheAppStartsAgain) {
  follow_a_shop();
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "manager-1"}, {"code", "6829"}}).ok);
  // A new program on the same data folder, as after a restart of the app.
  std::vector<std::unique_ptr<app::App>> apps;
  std::vector<std::unique_ptr<app::Dispatcher>> dispatchers;
  auto restart = [&] {
    apps.push_back(std::make_unique<app::App>(events_));
    apps.back()->manage(db_);
    apps.back()->manage(app_.try_state<app::AuthSources>());
    dispatchers.push_back(std::make_unique<app::Dispatcher>(app::build_command_table(), *apps.back()));
  };
  auto offline = [&](const std::string& code) {
    std::promise<app::InvokeReply> p;
    auto f = p.get_future();
    dispatchers.back()->invoke(app::InvokeRequest{"phone_linked_offline", json{{"code", code}}.dump(), "main"},
                               [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return f.get().body;
  };
  restart();
  for (const char* guess : {"0000", "0001", "0002"}) EXPECT_EQ(offline(guess), "null") << guess;
  restart();
  for (const char* guess : {"0003", "0004"}) EXPECT_EQ(offline(guess), "null") << guess;
  EXPECT_TRUE(offline("6829").starts_with("sign-in:paused:"));
  restart();
  EXPECT_TRUE(offline("6829").starts_with("sign-in:paused:"));
  const std::string kept = read_file(folder() / "linked-offline-tries.json");
  EXPECT_NE(kept.find("\"failures\":5"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("6829"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((folder() / "linked-offline-tries.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The PC ends a person's sessions when their code, role or rights change:
// the old code may be the one that leaked. Once the phone's copy carries
// that change, the code kept for signing in while the PC is out of reach
// goes too, or the old code would still open the person on this phone with
// the PC switched off or the phone's network cut.
TEST_F(LinkedStaff, SessionsEndedOnThePcDropTheCodeKeptForOffline) {
  phone::set_phone_mode(true);
  struct ModeOff {
    ~ModeOff() { phone::set_phone_mode(false); }
  } mode_off;
  // A phone keeps its files in a folder of its own.
  const fs::path phone_folder = dir_ / "kavrelo-phone";
  fs::create_directories(phone_folder);
  sql("VACUUM INTO '" + (phone_folder / "phone-mirror.sqlite").string() + "'");
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "cashier-1"}, {"code", "9473"}}).ok);
  ASSERT_TRUE(call("phone_linked_remember", {{"userId", "manager-1"}, {"code", "6829"}}).ok);
  ASSERT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "\"cashier-1\"");
  ASSERT_TRUE(call("phone_linked_session", {{"userId", "cashier-1"}}).ok);

  // The row as the shop's feed sends it, with one change.
  auto users_row = [&](const std::string& id, const std::string& column, const json& value) {
    const auto columns = db_->run([](db::Connection& c) {
      return c.list("PRAGMA table_info(users)", {}, [](const db::Row& r) { return r.text(1); });
    });
    std::string pairs;
    for (const auto& col : columns) pairs += (pairs.empty() ? "'" : ", '") + col + "', " + col;
    json row = json::parse(db_->run([&](db::Connection& c) {
      return c.one("SELECT json_object(" + pairs + ") FROM users WHERE id = ?1", {id},
                   [](const db::Row& r) { return r.text(0); });
    }));
    row[column] = value;
    return json{{"rev", 1}, {"table", "users"}, {"key", {id}}, {"row", row}};
  };
  auto apply = [&](const json& change) {
    const CommandReply r = call("phone_mirror_apply", {{"changes", {change}}, {"live", true}});
    ASSERT_TRUE(r.ok) << r.body;
  };

  // A change that ends no session keeps the code.
  apply(users_row("cashier-1", "name", "Caissière"));
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "\"cashier-1\"");
  EXPECT_TRUE(call("phone_linked_session", {{"userId", "cashier-1"}}).ok);

  apply(users_row("cashier-1", "session_version", 1));
  EXPECT_EQ(call("phone_linked_offline", {{"code", "9473"}}).body, "null");
  EXPECT_EQ(call("phone_linked_session", {{"userId", "cashier-1"}}).body, "sign-in:wrong");
  // Only that person's code went.
  EXPECT_EQ(call("phone_linked_offline", {{"code", "6829"}}).body, "\"manager-1\"");
}

}  // namespace
}  // namespace kr::test
