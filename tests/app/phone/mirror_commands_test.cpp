// The phone's mirror commands through the dispatcher: refused on a PC
// without touching anything, argument errors first, and on a phone the whole
// round of a snapshot in pieces, install, changes applied and leave.
#include <fstream>
#include <iterator>

#include "app/phone/phone_mode.h"
#include "db/live/live_domains.h"
#include "db/open/open_database.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/base64.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MirrorCommands : public CommandTest {
 protected:
  // The mode is set through a free function and not held by the fixture, so it would carry over
  // into the next test if it were not put back.
  void TearDown() override { phone::set_phone_mode(false); }
  // Returns the error text for comparison. A call that wrongly succeeds is reported here and gives
  // "<ok>", which matches no expected text.
  std::string refusal(const std::string& name, const json& args = json::object()) {
    const CommandReply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << r.body;
    return r.ok ? std::string("<ok>") : r.body;
  }
  fs::path folder() const { return dir_ / "kavrelo"; }
  // The "kr-live" events emitted since the test began, their payloads parsed.
  std::vector<json> live_events() {
    std::vector<json> out;
    for (const std::string& e : events())
      if (e.starts_with("kr-live ")) out.push_back(json::parse(e.substr(8)));
    // "kr-live " is eight characters long, so `substr(8)` above leaves only the JSON payload. The
    // list grows during a test, so callers compare sizes before and after a step.
    return out;
  }
  // A copy of a shop holding one article, sent in pieces and installed.
  void install_shop_copy() {
    auto shop = db::open_database(db::DatabaseTarget{db::SqliteTarget{shop_dir_ / "shop.sqlite"}});
    shop->batch("INSERT INTO products (id, name) VALUES ('shop-p', 'Shop')");
    // `VACUUM INTO` writes one complete database file, so reading its bytes misses nothing still
    // held in a side journal. It refuses a target that already has content, which allows one call
    // per test.
    shop->batch("VACUUM INTO '" + (shop_dir_ / "snapshot.sqlite").string() + "'");
    std::ifstream in(shop_dir_ / "snapshot.sqlite", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr std::size_t kChunk = 65536;
    // Parts count up from 0 and `substr` shortens the last one. 150000 bytes would go as two parts
    // of 65536 and one of 18928, while exactly 131072 bytes would go as two, with no empty third.
    for (std::uint32_t part = 0; part * kChunk < bytes.size(); ++part) {
      // A fatal assertion leaves only this helper, not the test, which is why callers check
      // `HasFatalFailure()` afterwards.
      ASSERT_TRUE(call("phone_mirror_chunk", {{"part", part}, {"data", base64_lines(std::string_view(bytes).substr(part * kChunk, kChunk))}}).ok);
    }
    const CommandReply installed = call("phone_mirror_install");
    ASSERT_TRUE(installed.ok) << installed.body;
  }

  // Places the data folder inside the test's own directory. The base class has built `dir_` before
  // this member reads it.
  ScopedEnv xdg_{"XDG_DATA_HOME", dir_.path().string()};
  TempDir shop_dir_;
};

TEST_F(MirrorCommands, OnAPcTheyAreUnavailableAndWriteNothing) {
  // The arguments are all well formed, so each refusal comes from the mode and not from an
  // argument error.
  const std::vector<std::pair<std::string, json>> calls = {
      {"phone_mirror_chunk", {{"part", 0}, {"data", "QQ=="}}},
      {"phone_mirror_install", json::object()},
      {"phone_mirror_rebuild", json::object()},
      {"phone_mirror_leave", json::object()},
      {"phone_mirror_apply", {{"changes", json::array()}, {"live", true}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(refusal(name, args), "phone:unavailable") << name;
  EXPECT_EQ(call("phone_mirror_state").body, "false");
  EXPECT_FALSE(fs::exists(folder() / "phone-mirror.sqlite.download"));

  // Argument errors come first, on a PC as on a phone.
  for (const json& args : {json{{"changes", json::array({json::array({1, "products", json::array({"p"})})})}, {"live", true}},
                           json{{"changes", json::array()}, {"live", "yes"}}, json{{"changes", json::array()}}}) {
    // Three wrong shapes: a change given as an array instead of an object, "live" as text, and
    // "live" left out. The text must name the command, which the mode's refusal does not.
    const std::string text = refusal("phone_mirror_apply", args);
    EXPECT_NE(text, "phone:unavailable") << args.dump();
    EXPECT_NE(text.find("phone_mirror_apply"), std::string::npos) << text;
  }
  EXPECT_NE(refusal("phone_mirror_chunk", {{"part", -1}, {"data", "QQ=="}}), "phone:unavailable");
}

TEST_F(MirrorCommands, APhoneInstallsAppliesAndLeaves) {
  phone::set_phone_mode(true);
  // Written before the phone follows a shop. It must be out of the way while linked and back after
  // leaving.
  sql("INSERT INTO products (id, name) VALUES ('own-p', 'Own')");
  // Text after the base64 padding is refused, and even on a phone nothing of it may reach the
  // download file.
  EXPECT_EQ(refusal("phone_mirror_chunk", {{"part", 0}, {"data", "QQ==x"}}), "mirror:not-a-shop");
  EXPECT_FALSE(fs::exists(folder() / "phone-mirror.sqlite.download"));

  install_shop_copy();
  if (HasFatalFailure()) return;
  EXPECT_EQ(call("phone_mirror_state").body, "true");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'shop-p'"), 1);

  // The key is a JSON array, here ["new-p"], and the row carries its columns by name.
  const json change = {{"rev", 7}, {"table", "products"}, {"key", {"new-p"}}, {"row", {{"id", "new-p"}, {"name", "New"}}}};
  const CommandReply applied = call("phone_mirror_apply", {{"changes", {change}}, {"live", true}});
  ASSERT_TRUE(applied.ok) << applied.body;
  // One change was sent, and the reply is 1, not its rev of 7.
  EXPECT_EQ(applied.body, "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'new-p'"), 1);

  ASSERT_TRUE(call("phone_mirror_leave").ok);
  EXPECT_EQ(call("phone_mirror_state").body, "false");
  // Leaving brings back the phone's own data, and the next check shows that neither the installed
  // rows nor the later applied ones stay behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'own-p'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id IN ('shop-p', 'new-p')"), 0);
  EXPECT_EQ(refusal("phone_mirror_rebuild"), "mirror:not-linked");
}

// The PC's rows reach the working database with its triggers set aside, so
// its own change journal never sees them: the screens open on the phone (the
// sell screen's tariffs and offers, the settings) learn of them only from
// the announcement, as a PC's windows learn of another window's writes.
TEST_F(MirrorCommands, WhatReachesTheWorkingDatabaseIsAnnouncedToTheScreens) {
  phone::set_phone_mode(true);
  install_shop_copy();
  if (HasFatalFailure()) return;
  const auto after_install = live_events();
  ASSERT_FALSE(after_install.empty()) << "a new copy replaces every screen's data";
  // Only the last event is compared, so an install may announce more than once as long as it ends
  // with every named domain.
  EXPECT_EQ(after_install.back()["domains"], json(db::all_named_live_domains()));

  const json tariff = {{"rev", 8}, {"table", "price_lists"}, {"key", {"pl-1"}},
                       {"row", {{"id", "pl-1"}, {"name", "Gros"}, {"priority", 0}, {"active", 1}}}};
  const json rules = {{"rev", 9}, {"table", "app_settings"}, {"key", {"sales-rules-v1"}},
                      {"row", {{"key", "sales-rules-v1"}, {"value_json", "{}"}, {"updated_at", "2027-01-03T10:00:00Z"}}}};
  struct Case {
    const char* what;
    bool live;
    std::vector<std::string> domains;  // none: nothing announced
  };
  // Both cases send the same two rows with the same revs, first to the copy alone and then to the
  // working database. The second pass must still announce them although the copy has them already.
  const std::vector<Case> cases = {
      {"into the copy alone, the screens' data is unchanged", false, {}},
      {"into the working database", true, {"products", "settings"}},
  };
  for (const Case& c : cases) {
    const std::size_t before = live_events().size();
    const CommandReply applied = call("phone_mirror_apply", {{"changes", {tariff, rules}}, {"live", c.live}});
    ASSERT_TRUE(applied.ok) << c.what << ": " << applied.body;
    const auto seen = live_events();
    if (c.domains.empty()) {
      EXPECT_EQ(seen.size(), before) << c.what;
    } else {
      // Two changes in one call give one event carrying both domains: the tariff counts under
      // "products" and the settings row under "settings".
      ASSERT_EQ(seen.size(), before + 1) << c.what;
      EXPECT_EQ(seen.back()["domains"], json(c.domains)) << c.what;
    }
  }

  const std::size_t before_rebuild = live_events().size();
  ASSERT_TRUE(call("phone_mirror_rebuild").ok);
  const auto after_rebuild = live_events();
  // A rebuild announces exactly once, with all named domains, because any screen's data may have
  // changed. Leaving does the same below.
  ASSERT_EQ(after_rebuild.size(), before_rebuild + 1);
  EXPECT_EQ(after_rebuild.back()["domains"], json(db::all_named_live_domains()));

  ASSERT_TRUE(call("phone_mirror_leave").ok);
  const auto after_leave = live_events();
  ASSERT_EQ(after_leave.size(), after_rebuild.size() + 1);
  EXPECT_EQ(after_leave.back()["domains"], json(db::all_named_live_domains()));
}

}  // namespace
}  // namespace kr::test
