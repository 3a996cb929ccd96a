// The commands that reach a phone's own functions: argument errors before
// anything else, the core's share of the work (the shared file, the database
// copy, the code check), what each hands to the native side, and this Linux
// build's stand-in for that side.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "app/phone_native/linux_native_side.h"
#include "app/phone_native/native_side.h"
#include "app/phone_native/share_folder.h"
#include "db/mirror/linked_staff.h"
#include "db/util/clock.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/pg.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code the iterator does not throw on a missing folder, so the result is then an
  // empty list. Where it matters whether the folder exists, the tests ask that separately.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before any comparison.
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `base` is taken by value, so a shared set of arguments stays as it was. Keys present in both
// take the value from `more`.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

// Stands for a phone's side: records what it is sent (and whether a shared
// path held a file at that moment) and answers what the test sets.
class RecordingSide final : public phone::NativeSide {
 public:
  // `file_there` has to be noted during the call, because a backup copy is gone again once the
  // command returns.
  struct Sent {
    std::string method;
    json payload;
    bool file_there = false;
  };
  json call(std::string_view method, const json& payload) override {
    Sent s{std::string(method), payload};
    if (payload.contains("path")) s.file_there = fs::is_regular_file(payload["path"].get<std::string>());
    // Recorded before the failure below, so a call that is answered with an error still shows in
    // `sent`.
    sent.push_back(std::move(s));
    if (failure) fail(*failure);
    return answer;
  }
  std::vector<Sent> sent;
  json answer = nullptr;
  std::optional<std::string> failure;
};

class NativeCommands : public CommandTest {
 protected:
  std::string refusal(const std::string& name, const json& args = json::object()) {
    const CommandReply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << r.body;
    return r.ok ? std::string("<ok>") : r.body;
  }
  // Registers the recording side and returns it, so the test can set answers and read what was
  // sent. Tests that do not call it see the refusals of a PC.
  std::shared_ptr<RecordingSide> phone_side() {
    auto side = std::make_shared<RecordingSide>();
    app_.manage<phone::NativeSide>(side);
    return side;
  }
  fs::path data() const { return dir_ / "kavrelo"; }
  fs::path shared() const { return data() / "shared"; }

  ScopedEnv xdg_{"XDG_DATA_HOME", dir_.path().string()};
};

// Runs of other characters become one dash, then dots and dashes are trimmed from both ends:
// "../../x" comes down to "x", while the dots inside "a..b" stay. A name with nothing left becomes
// "kr". The limit is 80 characters and does not spare the extension, so a hundred letters and
// ".pdf" end as 80 letters.
TEST(SafeShareName, KeepsOnlyPlainCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ticket-7F3K9Q.png", "ticket-7F3K9Q.png"},
      {"Reçu 12/03.pdf", "Re-u-12-03.pdf"},
      {"  report  ", "report"},
      {"../../x", "x"},
      {"a..b", "a..b"},
      {"-.-..-", "kr"},
      {"", "kr"},
      {"///", "kr"},
      {std::string(100, 'a') + ".pdf", std::string(80, 'a')},
  };
  for (const auto& [wanted, name] : cases) EXPECT_EQ(phone::safe_share_name(wanted), name) << wanted;
}

TEST_F(NativeCommands, OnAPcEveryCommandEndsUnavailableAfterItsArguments) {
  // Commands without arguments of their own take a call with none.
  for (const char* name : {"phone_scanner_stop", "phone_fingerprint_status", "phone_fingerprint_disable",
                           "phone_notice_allow", "phone_notice_status", "phone_notice_cancel",
                           "phone_bluetooth_devices", "phone_bluetooth_settings", "phone_cache_size",
                           "phone_cache_clear"}) {
    EXPECT_EQ(refusal(name), "phone:unavailable") << name;
  }
  // These commands take arguments, so they are given valid ones; otherwise the argument error
  // would come first and hide the refusal.
  const json prompt = {{"title", "t"}, {"subtitle", "s"}, {"cancel", "c"}};
  EXPECT_EQ(refusal("phone_scanner_start", {{"formats", {"EAN_13"}}}), "phone:unavailable");
  EXPECT_EQ(refusal("phone_scanner_torch", {{"on", true}}), "phone:unavailable");
  EXPECT_EQ(refusal("phone_fingerprint_unlock", prompt), "phone:unavailable");
  EXPECT_EQ(refusal("phone_print_html", {{"name", "n"}, {"html", "<p>x</p>"}}), "phone:unavailable");
  EXPECT_EQ(refusal("phone_notice_schedule", {{"title", "t"}, {"text", "x"}, {"channel", "c"}, {"delayMinutes", 5}}),
            "phone:unavailable");

  // A value of the wrong kind is the argument error, naming key and command.
  const json notice = {{"title", "t"}, {"text", "x"}, {"channel", "c"}};
  // Covers a fraction and a text for a whole number, a missing key, text for a boolean, a list
  // with one wrong element, byte values just outside 0 to 255, and null for a text.
  const std::vector<std::pair<std::string, json>> bad = {
      {"phone_notice_schedule", with(notice, {{"delayMinutes", 2.5}})},
      {"phone_notice_schedule", with(notice, {{"delayMinutes", "5"}})},
      {"phone_notice_schedule", notice},
      {"phone_scanner_torch", {{"on", "true"}}},
      {"phone_scanner_start", {{"formats", {"EAN_13", 5}}}},
      {"phone_share_file", {{"name", "a"}, {"mime", "m"}, {"title", "t"}, {"contents", {1, 256}}}},
      {"phone_share_file", {{"name", "a"}, {"mime", "m"}, {"title", "t"}, {"contents", {-1}}}},
      {"phone_fingerprint_unlock", {{"title", "t"}, {"subtitle", nullptr}, {"cancel", "c"}}},
  };
  for (const auto& [name, args] : bad) {
    const std::string text = refusal(name, args);
    EXPECT_TRUE(text.starts_with("invalid args `")) << name << " " << args.dump() << ": " << text;
    EXPECT_NE(text.find("for command `" + name + "`"), std::string::npos) << text;
  }
  // Two of the bad calls were shares. Their contents were refused before the share folder was even
  // created.
  EXPECT_FALSE(fs::exists(shared()));
}

TEST_F(NativeCommands, ASharedFileIsWrittenOnAPcAndOnlyTheLatestStays) {
  // The bytes 37 and 80 are "%" and "P", which is what the file must hold.
  const json first = {{"name", "Reçu 12/03.pdf"}, {"mime", "application/pdf"}, {"title", "t"}, {"contents", {37, 80}}};
  // The refusal comes from the native side, after the core has written the file. The file is
  // therefore there although the call failed.
  EXPECT_EQ(refusal("phone_share_file", first), "phone:unavailable");
  EXPECT_EQ(names_in(shared()), std::vector<std::string>{"Re-u-12-03.pdf"});
  EXPECT_EQ(read_file(shared() / "Re-u-12-03.pdf"), "%P");
  struct stat st {};
  ASSERT_EQ(::stat((shared() / "Re-u-12-03.pdf").c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An empty list of bytes is valid and gives an empty file, and writing it removes the file
  // shared before.
  EXPECT_EQ(refusal("phone_share_file", {{"name", "b.txt"}, {"mime", "text/plain"}, {"title", "t"}, {"contents", json::array()}}),
            "phone:unavailable");
  EXPECT_EQ(names_in(shared()), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(read_file(shared() / "b.txt"), "");

  // The start of the program empties the folder too.
  phone::phone_plugin_setup();
  // Checked apart from the names, since `names_in` gives an empty list for a missing folder as
  // well.
  EXPECT_TRUE(fs::is_directory(shared()));
  EXPECT_TRUE(names_in(shared()).empty());
}

TEST_F(NativeCommands, ABackupShareChecksTheManagerAndLeavesNoCopy) {
  EXPECT_EQ(refusal("phone_backup_share", {{"title", "t"}, {"authToken", "nope"}}), "Session expirée ou invalide");
  // A valid session that is not a manager's has an error of its own. Both refusals come before any
  // copy is made, so the folder does not exist yet.
  EXPECT_EQ(refusal("phone_backup_share", {{"title", "t"}, {"authToken", login("9473")}}), "phone:forbidden");
  EXPECT_FALSE(fs::exists(shared()));

  const std::string manager = login("6829");
  EXPECT_EQ(refusal("phone_backup_share", {{"title", "t"}, {"authToken", manager}}), "phone:unavailable");
  EXPECT_TRUE(names_in(shared()).empty());

  // On a phone the side is handed a verified copy, named by the local minute,
  // which is removed once handed over.
  ScopedEnv tz{"TZ", "UTC"};
  ::tzset();
  // Fixed at 09:05:41 with the zone set to UTC, so the local minute in the file name is 0905 and
  // the seconds are dropped.
  ScopedClock clock{std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + std::chrono::hours{9} +
                    std::chrono::minutes{5} + std::chrono::seconds{41}};
  auto side = phone_side();
  const CommandReply r = call("phone_backup_share", {{"title", "Sauvegarde"}, {"authToken", login("6829")}});
  ::tzset();
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "\"KR-backup-2025-03-07-0905.sqlite\"");
  ASSERT_EQ(side->sent.size(), 1u);
  EXPECT_EQ(side->sent[0].method, "shareFile");
  // Together with the empty folder checked below, this shows the order: the copy exists while the
  // side is called and is removed afterwards.
  EXPECT_TRUE(side->sent[0].file_there);
  EXPECT_EQ(side->sent[0].payload["path"], (shared() / "KR-backup-2025-03-07-0905.sqlite").string());
  EXPECT_EQ(side->sent[0].payload["mime"], "application/octet-stream");
  EXPECT_EQ(side->sent[0].payload["title"], "Sauvegarde");
  EXPECT_TRUE(names_in(shared()).empty());

  // A failing side must not leave the copy behind either, because it holds the whole database.
  side->failure = "phone:cancelled";
  EXPECT_EQ(refusal("phone_backup_share", {{"title", "t"}, {"authToken", login("6829")}}), "phone:cancelled");
  EXPECT_TRUE(names_in(shared()).empty());
}

TEST_F(NativeCommands, OnAPhoneThePayloadsReachTheNativeSide) {
  auto side = phone_side();
  side->answer = {{"available", true}};
  EXPECT_EQ(call("phone_fingerprint_status").body, R"({"available":true})");
  const std::vector<std::string> formats = {"QR_CODE", "EAN_13"};
  ASSERT_TRUE(call("phone_scanner_start", {{"formats", formats}}).ok);
  ASSERT_TRUE(call("phone_scanner_start", {{"formats", json::array()}}).ok);
  const json notice = {{"title", "t"}, {"text", "x"}, {"channel", "c"}};
  // Delays below one minute are raised to 1, so 0 and -5 both arrive as 1 while 90 passes
  // unchanged.
  for (int delay : {0, -5, 90}) ASSERT_TRUE(call("phone_notice_schedule", with(notice, {{"delayMinutes", delay}})).ok);
  ASSERT_TRUE(call("phone_share_file", {{"name", "a b.png"}, {"mime", "image/png"}, {"title", "Ticket"}, {"contents", {1}}}).ok);

  // One status call, two scanner starts, three notices and one share. The assertion is fatal
  // because the entries are indexed below.
  ASSERT_EQ(side->sent.size(), 7u);
  // A command without arguments sends an empty object, not null.
  EXPECT_EQ(side->sent[0].payload, json::object());
  EXPECT_EQ(side->sent[1].payload, json({{"formats", formats}}));
  // An empty list of formats is passed on as it is, neither refused nor filled in.
  EXPECT_EQ(side->sent[2].payload, json({{"formats", json::array()}}));
  EXPECT_EQ(side->sent[3].payload["delayMinutes"], 1);
  EXPECT_EQ(side->sent[4].payload["delayMinutes"], 1);
  EXPECT_EQ(side->sent[5].payload["delayMinutes"], 90);
  EXPECT_EQ(side->sent[6].method, "shareFile");
  // The side gets a path rather than the name and the bytes: the core has already written them to
  // the folder, with the blank in the name turned into a dash.
  EXPECT_EQ(side->sent[6].payload, json({{"path", (shared() / "a-b.png").string()}, {"mime", "image/png"}, {"title", "Ticket"}}));
  // A shared file stays for the receiving application.
  EXPECT_EQ(names_in(shared()), std::vector<std::string>{"a-b.png"});

  // The side's error texts come back unchanged.
  side->failure = "phone:bluetooth-off";
  EXPECT_EQ(refusal("phone_bluetooth_devices"), "phone:bluetooth-off");
}

TEST_F(NativeCommands, TheFingerprintKeepsOnlyTheCallersOwnCode) {
  auto side = phone_side();
  const json prompt = {{"title", "Empreinte"}, {"subtitle", "s"}, {"cancel", "Annuler"}};
  const std::string cashier = login("9473");
  auto enable = [&](const std::string& code, const std::string& token) {
    return call("phone_fingerprint_enable", with(prompt, {{"code", code}, {"authToken", token}}));
  };
  // A bad session first, whatever the code.
  EXPECT_EQ(enable("9473", "nope").body, "Session expirée ou invalide");
  // This is the manager's code. It opens an account, but not the caller's, so it is as wrong as
  // "0000".
  EXPECT_EQ(enable("6829", cashier).body, "phone:wrong-code");
  EXPECT_EQ(enable("0000", cashier).body, "phone:wrong-code");
  // None of the refused calls may reach the side, where the code would be stored.
  EXPECT_TRUE(side->sent.empty());
  ASSERT_TRUE(enable(" 9473 ", cashier).ok);
  ASSERT_EQ(side->sent.size(), 1u);
  EXPECT_EQ(side->sent[0].method, "biometricStore");
  // The code arrives without the blanks typed around it, and the session token is not sent along.
  EXPECT_EQ(side->sent[0].payload,
            json({{"secret", "9473"}, {"title", "Empreinte"}, {"subtitle", "s"}, {"cancel", "Annuler"}}));

  // Following a shop, only a linked code counts, even the caller's own
  // passkey does not.
  fs::create_directories(data());
  // The file's presence is enough for the phone to count as following a shop; one letter is no
  // database.
  std::ofstream(data() / "phone-mirror.sqlite") << "x";
  EXPECT_EQ(enable("9473", cashier).body, "phone:wrong-code");
  // A code that is not the cashier's passkey here, so accepting it below shows that the linked
  // file decided.
  db::linked_staff_remember(data(), "cashier-1", "4455");
  ASSERT_TRUE(enable("4455", cashier).ok);
  EXPECT_EQ(side->sent.back().payload["secret"], "4455");

  // Each wrong code is a guess at the linked people's codes, counted with
  // the codes tried while the PC is out of reach: two more and both wait.
  EXPECT_EQ(enable("1111", cashier).body, "phone:wrong-code");
  // The fifth refused code in this test, after 6829, 0000, 9473 and 1111. The accepted ones in
  // between did not clear the count.
  EXPECT_EQ(enable("2222", cashier).body, "phone:wrong-code");
  // The right code, which was accepted a moment ago, now waits out the pause as well.
  EXPECT_TRUE(enable("4455", cashier).body.starts_with("sign-in:paused:"));
  EXPECT_TRUE(call("phone_linked_offline", {{"code", "4455"}}).body.starts_with("sign-in:paused:"));
}

TEST_F(NativeCommands, OnPostgresTheBackupShareIsRefusedWithItsLine) {
  KR_REQUIRE_PG();
  PgDatabase pg;
  // A copy, so changing the secret's source does not touch the object the fixture registered.
  auto sources = std::make_shared<app::AuthSources>(*app_.try_state<app::AuthSources>());
  sources->auth_secret_env = [] { return std::optional<std::string>(std::string(64, 'a')); };
  app_.manage(sources);
  db::DatabaseTarget target = db::PostgresTarget{pg.url()};
  // Registered before the `AuthCall` below is made, so that the accounts are prepared in the
  // PostgreSQL database.
  app_.manage(std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target)));
  {
    app::AuthCall auth(app_);
    users::accounts_start_step(auth.state());
    auth.db().run([](db::Connection& c) { c.execute("UPDATE users SET passkey_seeded = 0"); });
  }
  const std::string manager = login("6829");
  ::testing::internal::CaptureStderr();
  // No native side is registered here, yet the text is "phone:backup" and not "phone:unavailable":
  // the export fails before the side is asked. The caller gets only this short text, and the cause
  // goes to stderr.
  const std::string text = refusal("phone_backup_share", {{"title", "t"}, {"authToken", manager}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "phone:backup");
  EXPECT_NE(err.find("[phone] backup export failed: "), std::string::npos) << err;
  EXPECT_TRUE(names_in(shared()).empty());
}

class LinuxSide : public ::testing::Test {
 protected:
  // Only the share folder is made. `out_` does not exist yet, so the first share has to create it.
  void SetUp() override { fs::create_directories(share_); }
  fs::path put(const std::string& name, const std::string& bytes) {
    std::ofstream(share_ / name, std::ios::binary) << bytes;
    return share_ / name;
  }
  TempDir dir_;
  fs::path share_ = dir_ / "data" / "shared";
  fs::path out_ = dir_ / "Downloads";
  // The folders are given as functions, not as fixed paths. The members above are declared in the
  // order they build on each other, with `dir_` first.
  phone::LinuxNativeSide side_{[this] { return share_; }, [this] { return out_; }};
};

TEST_F(LinuxSide, ASharedFileIsCopiedOutUnderAFreeName) {
  const fs::path file = put("KR-backup-2025-03-07-0905.sqlite", "db");
  // The same file three times: the first copy keeps its name, the next take "-2" and "-3" before
  // the extension, and none overwrites another.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(side_.call("shareFile", {{"path", file.string()}, {"mime", "m"}, {"title", "t"}}), nullptr);
  // The plain name comes last because "-" sorts before ".".
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"KR-backup-2025-03-07-0905-2.sqlite", "KR-backup-2025-03-07-0905-3.sqlite",
                                                      "KR-backup-2025-03-07-0905.sqlite"}));
  EXPECT_EQ(read_file(out_ / "KR-backup-2025-03-07-0905-3.sqlite"), "db");

  // Only what waits in the share folder leaves through here.
  std::ofstream(dir_ / "secret.txt") << "s";
  // Gives the error's text, or "<ok>" when the call went through, so one comparison covers both
  // outcomes.
  auto error_of = [&](const json& payload) {
    try {
      side_.call("shareFile", payload);
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("<ok>");
  };
  // A file outside, a path that begins with the share folder but climbs out of it with "..", a
  // missing file, and the folder itself. The second is why comparing the start of the path as text
  // would not be enough.
  for (const std::string& p : {(dir_ / "secret.txt").string(), (share_ / ".." / ".." / "secret.txt").string(),
                               (share_ / "missing").string(), share_.string()}) {
    EXPECT_EQ(error_of({{"path", p}}), "phone:unavailable") << p;
  }
  // A path that is not text gets the same refusal instead of a JSON type error.
  EXPECT_EQ(error_of({{"path", 5}}), "phone:unavailable");
  // Still the three copies from before, so no refused call wrote anything.
  EXPECT_EQ(names_in(out_).size(), 3u);
}

TEST_F(LinuxSide, TheCacheIsTheShareFolderAndTheRestIsOff) {
  put("a.bin", std::string(1000, 'a'));
  fs::create_directories(share_ / "sub");
  std::ofstream(share_ / "sub" / "b.bin") << std::string(24, 'b');
  // 1000 bytes in the folder and 24 in its subfolder: the size counts nested files too.
  EXPECT_EQ(side_.call("cacheSize", json::object()), 1024);
  // This one is accepted and answers null, unlike the methods below, which are refused whether
  // they are known names or not.
  EXPECT_EQ(side_.call("discovery_switch", {{"on", true}}), nullptr);
  for (const char* m : {"scannerStart", "scannerTorch", "biometricStore", "fingerprintUnlock", "noticeSchedule",
                        "printHtml", "bluetoothDevices", "anything"}) {
    try {
      side_.call(m, json::object());
      // Reached only when the call did not throw.
      ADD_FAILURE() << m;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "phone:unavailable") << m;
    }
  }
}

TEST_F(NativeCommands, ThePhonesCacheClearEmptiesTheShareFolder) {
  TempDir out;
  // `share_destination` must lead to this folder, which keeps the test's copies out of the user's
  // real one.
  ScopedEnv destination{"KR_PHONE_SHARE_DIR", out.path().string()};
  app_.manage<phone::NativeSide>(
      std::make_shared<phone::LinuxNativeSide>(&phone::share_folder_location, &phone::share_destination));
  ASSERT_TRUE(call("phone_share_file", {{"name", "a"}, {"mime", "m"}, {"title", "t"}, {"contents", {1, 2, 3}}}).ok);
  EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"a"});
  // Three bytes for one file: the original still waits in the share folder, and the copy in `out`
  // is not added to it.
  EXPECT_EQ(call("phone_cache_size").body, "3");
  EXPECT_EQ(call("phone_cache_clear").body, "0");
  EXPECT_TRUE(names_in(shared()).empty());
}

}  // namespace
}  // namespace kr::test
