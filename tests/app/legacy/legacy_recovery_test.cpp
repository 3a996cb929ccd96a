// A saved folder of the older application checked on a copy, and put in
// place of the data folder from the command line: the refusals that protect
// the current data, the folders left behind, and a next start that signs the
// original staff in.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "app/entry/single_instance.h"
#include "app/legacy/recovery_cli.h"
#include "app/shop/link_file.h"
#include "db/auth/auth_state.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "db/sales/sale_reads.h"
#include "db/secrets/secret_sealer.h"
#include "db/settings/app_settings.h"
#include "db/users/accounts_start_step.h"
#include "db/users/seed_users.h"
#include "db/users/user_rows.h"
#include "db/users/users_bootstrap.h"
#include "db/util/ids.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::app::legacy {
namespace {

namespace fs = std::filesystem;

// Only the program's own Error becomes text. Another exception type passes through and fails the
// test, and a call that throws nothing gives a marker that no expected message equals.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// Replaces the file's whole content. The stream is a temporary, so the file is flushed and closed
// before the next statement reads or copies it. The folder must exist already.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// Takes the bytes as they are, line ends included. A file that is missing reads as an empty
// string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder with its content (files) or target (links).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  // A missing folder gives the same empty map as an empty one, so a test that has to tell them
  // apart asks fs::exists itself.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    // Links are asked about first because is_regular_file follows them: a link to a file would
    // otherwise be recorded as that file's content, and a file swapped for a link would go
    // unnoticed.
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = read(e.path());
    else out[rel] = "<dir>";
  }
  return out;
}

// 64 hex digits. make_backup stores this text in the settings and hands the decoded bytes to
// users_bootstrap, so the saved accounts and the saved secret belong together.
constexpr const char* kSecretHex = "0f1ea523e31d01c0254141b42fe3715125d047544f0ceb58c39d1500dff5a33a";

// These sales are in the JSON file alone; make_backup puts none in pos.sqlite. The sale s2, with a
// total of 5, is the one later tests also insert in the database with a slightly different total.
const std::string kSales = R"([
 {"id":"s1","timestamp":"2024-05-01T10:00:00.000Z","items":[{"id":"p1","name":"Pain","quantity":2,"price":1.5}],
  "subtotal":3,"discount":0,"total":3,"paymentMethod":"cash","clientNumber":1,"cashierName":"Nadia","cashierId":"manager-1"},
 {"id":"s2","timestamp":"2024-05-01T11:00:00.000Z","items":[],"subtotal":5,"discount":0,"total":5,"paymentMethod":"card",
  "clientNumber":2,"cashierName":"Nadia","cashierId":"manager-1"},
 {"id":"s3","timestamp":"2024-05-02T09:00:00.000Z","items":[],"subtotal":7,"discount":0,"total":7,"paymentMethod":"cash",
  "clientNumber":1,"cashierName":"Yanis","cashierId":"u-2"}])";
// A sale without its brackets, so a case can list it twice and get a repeated id.
const std::string kOneSale =
    R"({"id":"s9","timestamp":"t","items":[],"subtotal":1,"discount":0,"total":1,"paymentMethod":"cash","clientNumber":1,"cashierName":"N","cashierId":"u"})";
const std::string kMovements = R"([
 {"id":"m1","type":"add","amount":50,"timestamp":"2024-05-01T08:00:00.000Z","note":"Fond","userId":"manager-1","userName":"Nadia"},
 {"id":"m2","type":"remove","amount":10.25,"timestamp":"2024-05-01T18:00:00.000Z","note":"","userId":"manager-1","userName":"Nadia"}])";
const std::string kSessions = R"([
 {"id":"ws1","userId":"manager-1","userName":"Nadia","registerId":"register-main","startTime":"2024-05-01T08:00:00.000Z",
  "endTime":"2024-05-01T18:00:00.000Z","status":"completed","actualCash":42.75},
 {"id":"ws2","userId":"u-2","userName":"Yanis","registerId":"register-main","startTime":"2024-05-02T08:00:00.000Z",
  "endTime":"2024-05-02T18:00:00.000Z","status":"completed"}])";
const std::string kShifts = R"([{"id":"day-1","registerId":"register-main","businessDate":"2024-05-01","openedByUserId":"manager-1",
 "openedByUserName":"Nadia","openedAt":"2024-05-01T08:00:00.000Z","closedAt":"2024-05-01T18:05:00.000Z","status":"closed",
 "openingFloat":50}])";
// The passkeys differ from those of the seed list that make_backup puts in the database. The
// blanks around 5822 are wanted: Yanis signs in with the bare digits after a recovery.
const std::string kProfiles =
    R"([{"id":"manager-1","name":"Nadia","role":"manager","passkey":"4711"},{"id":"u-2","name":"Yanis","role":"cashier","passkey":" 5822 ","badgeCode":"B-7"}])";

// Gives each test a private data root with a saved folder beside it, and runs the recovery through
// its command line. The program finds the data folder by XDG_DATA_HOME, so no test passes that
// path. A test starts as a PC without data until it calls active_installation().
class LegacyRecovery : public ::testing::Test {
 protected:
  // Makes the root but not active(), whose absence is what a PC without data looks like.
  void SetUp() override {
    make_backup(saved_);
    fs::create_directories(root());
  }
  fs::path root() const { return tmp_ / "data"; }
  fs::path active() const { return root() / "kavrelo"; }

  // A saved folder of a till still on the seed list's two accounts, its
  // staff in the settings store.
  void make_backup(const fs::path& folder, const std::string& profiles = kProfiles) {
    fs::create_directories(folder);
    {
      // The block closes the database before the JSON files are written, so no connection is open
      // on the folder when a test takes its snapshot or copies it.
      const db::SqliteTarget t{folder / "pos.sqlite"};
      db::DbState db(db::ResolvedDbConfig{{}, t, {}}, db::open_database(t));
      db.run([](db::Connection& c) {
        c.execute("INSERT INTO products (id, name, barcode, price, category) VALUES ('p1', 'Pain', '613000000001', 1.5, 'Boulangerie')");
      });
      // Stored as JSON text, quotes included. It is the same secret users_bootstrap gets below; a
      // folder with users and no secret is refused.
      db::settings_put(db, auth::kInstanceSecretKey, nlohmann::json(kSecretHex).dump(), now_timestamp_text());
      // Fills the users table from the seed list, while the settings store names Nadia and Yanis
      // with other passkeys. The recovery has to bring the two together.
      users::users_bootstrap(db, auth::decode_hex_secret(kSecretHex), now_timestamp_text(), users::default_seed_users_text());
    }
    write(folder / "sales.json", kSales);
    write(folder / "cash-movements.json", kMovements);
    write(folder / "sessions.json", kSessions);
    write(folder / "shifts.json", kShifts);
    // The profiles go in as raw JSON, so a case can pass any list. store_name is there to show
    // that an ordinary setting also reaches the database.
    write(folder / "settings-store.json", R"({"kr-user-profiles":)" + profiles + R"(,"store_name":"Épicerie"})");
    // Tells the saved PC from the current one, which active_installation() names this-pc: after a
    // swap the file shows whose identity was kept.
    write(folder / "machine-id.txt", "older-pc");
  }
  // A code of -1 means the command line was not taken as a recovery at all; 0 is success and 1 a
  // refusal.
  struct Run {
    int code;
    std::string out;
  };
  // Captures standard output around the call, since the messages are part of what is checked. The
  // capture is ended before the result is built, so two runs in a row each get their own text.
  Run cli(const std::vector<std::string>& args, const RecoveryHooks& hooks = {}) {
    testing::internal::CaptureStdout();
    const auto code = legacy_recovery_cli(args, hooks);
    std::string out = testing::internal::GetCapturedStdout();
    return {code ? *code : -1, out};
  }
  Run recover(const fs::path& folder, const RecoveryHooks& hooks = {}) {
    return cli({kRecoverFlag, folder.string()}, hooks);
  }
  Run inspect(const fs::path& folder) { return cli({kInspectFlag, folder.string()}); }
  // Staging folders are made beside the data folder, so looking at the direct entries of root() is
  // enough. What is left there tells whether a run cleaned up after itself.
  std::vector<fs::path> staging_folders() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root()))
      if (e.path().filename().string().starts_with("KR-recovery-staging-")) out.push_back(e.path());
    return out;
  }
  // A PC that ran this program before: its own database and identity.
  void active_installation() {
    fs::create_directories(active());
    const db::SqliteTarget t{active() / "pos.sqlite"};
    // The returned handle is dropped at once: opening creates the database file, and nothing keeps
    // it open when the recovery starts.
    db::open_database(t);
    write(active() / "machine-id.txt", "this-pc");
  }

  // Declared first because the members below build their paths from it. Being destroyed last, it
  // also outlives the environment changes that point into it.
  test::TempDir tmp_;
  test::ScopedEnv xdg_{"XDG_DATA_HOME", (tmp_ / "data").string()};
  // Both URLs are cleared, since a database URL set on the machine running the tests would make
  // the recovery refuse.
  test::ScopedEnv db_url_{"DATABASE_URL", std::nullopt};
  test::ScopedEnv pg_url_{"POSTGRES_URL", std::nullopt};
  fs::path saved_ = tmp_ / "saved" / "com.brackenfold.pos";
};

// The product is counted from the database, the rest from the JSON files. The line ends in a
// carriage return and a newline, and the command line then adds a further newline or the line
// about the previous data.
const std::string kVerified =
    "Full backup verified: 3 sales, 1 products, 2 original users, 2 cash movements, 2 sessions, 1 treasury days.\r\n";

TEST_F(LegacyRecovery, CommandLinesThatAreNotTheRecoveryStartTheProgram) {
  // The flag counts in first place and in its exact case. A phone start that merely mentions it,
  // or an argument that is not valid UTF-8, must go on to the normal start without throwing.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--serve", "127.0.0.1:1"}, {"--phone", kInspectFlag, "x"},
                                             {"--RECOVER-LEGACY-BACKUP", "x"}, {"\xff", "x"}}) {
    EXPECT_FALSE(legacy_recovery_cli(args)) << (args.empty() ? "(none)" : args[0]);
  }
  // With the flag first but no folder, or two of them, the command is taken and refused with code
  // 1 instead of starting the program.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{kRecoverFlag}, {kInspectFlag}, {kRecoverFlag, "a", "b"}}) {
    const auto r = cli(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Recovery stopped: Select a full legacy backup folder\n");
  }
}

TEST_F(LegacyRecovery, InspectionLeavesBothFoldersAsTheyWere) {
  active_installation();
  const auto before_saved = snapshot(saved_);
  const auto before_active = snapshot(active());
  // Run twice so that anything the first inspection left behind would show in the second or in the
  // snapshots.
  for (int i = 0; i < 2; ++i) {
    const auto r = inspect(saved_);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kVerified + "\n");
  }
  EXPECT_EQ(snapshot(saved_), before_saved);
  EXPECT_EQ(snapshot(active()), before_active);
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(LegacyRecovery, RecoverySwapsTheFoldersAndTheStaffSignsInAtTheNextStart) {
  active_installation();
  // Present in the current folder and not in the saved one, so finding it after the swap proves
  // that it was carried over.
  write(active() / "seed-users.json", users::default_seed_users_text().data());
  const auto before_active = snapshot(active());
  // The folder that holds the saved one is taken too.
  const fs::path collection = tmp_ / "collection";
  fs::create_directories(collection);
  // saved_ is moved here, not copied, so the recovery is given the parent and has to find the full
  // folder inside it.
  fs::rename(saved_, collection / "legacy-com.brackenfold.pos");
  const auto r = recover(collection);
  ASSERT_EQ(r.code, 0) << r.out;
  // The program prints the resolved path. Building the expected one from the canonical root keeps
  // the comparison right when the temporary folder is itself reached through a link.
  const fs::path kept = fs::canonical(root()) / kRecoveryBackupsFolder;
  // Exactly one entry, checked before the first is taken as the previous folder.
  ASSERT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
  const fs::path previous = fs::directory_iterator(kept)->path();
  EXPECT_EQ(r.out, kVerified + "Previous data preserved at: " + previous.string() + "\n");
  EXPECT_TRUE(previous.filename().string().starts_with("before-full-recovery-"));
  auto moved = snapshot(previous);
  // The recovery takes the instance lock in the data folder, so the lock file may appear on either
  // side and is left out of the comparison.
  moved.erase("instance.lock");
  auto expected = before_active;
  expected.erase("instance.lock");
  EXPECT_EQ(moved, expected) << "the former data is kept whole";
  EXPECT_TRUE(staging_folders().empty());
  // The folder holds whole former data folders, accounts included, so its owner alone may enter
  // it: mode 0700.
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);

  // The PC keeps its own identity and seed list; the older-pc of the saved folder must not replace
  // them.
  EXPECT_EQ(read(active() / "machine-id.txt"), "this-pc");
  EXPECT_EQ(read(active() / "seed-users.json"), users::default_seed_users_text());
  const auto report = nlohmann::ordered_json::parse(read(active() / kRecoveryReportName));
  // Written back with an indent of two, the report gives the same bytes. The ordered type keeps
  // the keys in file order, which a plain json object would sort.
  EXPECT_EQ(report.dump(2), read(active() / kRecoveryReportName));
  EXPECT_EQ(report, nlohmann::ordered_json::parse(R"({"sales":3,"products":1,"users":2,"cashMovements":2,"sessions":2,"shifts":1,"previousDataDirectory":)" +
                                                  nlohmann::json(previous.string()).dump() + "}"));

  // The next start, as the program makes it.
  const db::SqliteTarget t{active() / "pos.sqlite"};
  db::DbState db(db::ResolvedDbConfig{{}, t, {}}, db::open_database(t));
  auth::AuthState app{db, secrets::machine_sealer()};
  // The environment and the shop link are made to offer no secret, so the start depends on the one
  // the recovered database holds.
  app.auth_secret_env = [] { return std::optional<std::string>(); };
  app.shop_link_secret = [] { return std::optional<std::string>(); };
  app.data_dir = active();
  // Must run before the sign-ins, as it does at a real start: a recovery that only looked right
  // until the accounts step would fail below.
  users::accounts_start_step(app);
  EXPECT_EQ(auth::handle_auth_login(app, "4711").id, "manager-1");
  EXPECT_EQ(auth::handle_auth_login(app, "5822").id, "u-2");
  // The passkey from the seed list no longer opens an account once the original ones are back.
  EXPECT_THROW(auth::handle_auth_login(app, "6829"), Error);
  // The saved database held no sale, so the three rows come from sales.json.
  EXPECT_EQ(sales::list_sale_rows(db).size(), 3u);
  // Settings are stored as JSON text, hence the quotes inside the expected value.
  EXPECT_EQ(db::app_setting_read(db, "store_name"), "\"Épicerie\"");
}

TEST_F(LegacyRecovery, OnAPcWithoutDataTheCopyBecomesTheDataFolder) {
  const auto r = recover(saved_);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, kVerified + "\n");
  // With no former folder to keep, the report says null rather than an empty path, and no line
  // about previous data is printed.
  EXPECT_EQ(nlohmann::json::parse(read(active() / kRecoveryReportName))["previousDataDirectory"], nullptr);
  // There is no identity on this PC to keep, so the saved one stays.
  EXPECT_EQ(read(active() / "machine-id.txt"), "older-pc");
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(LegacyRecovery, AFailedLastRenamePutsTheFormerFolderBack) {
  active_installation();
  const auto before_active = snapshot(active());
  fs::path staged;
  RecoveryHooks hooks;
  // Stands in for the rename and answers 0 or an errno value. The source name tells the steps
  // apart: moving the former data aside and putting it back are done for real, and only the
  // staging folder's move into place fails.
  hooks.rename_folder = [&](const fs::path& from, const fs::path& to) {
    if (from.filename().string().starts_with("KR-recovery-staging-")) {
      staged = from;
      return EACCES;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  const auto r = recover(saved_, hooks);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Recovery stopped: Recovery could not activate. The previous data was kept: Permission denied\n");
  // The former folder was moved aside before the failure, so finding it unchanged here proves the
  // way back and not just an early stop.
  auto now = snapshot(active());
  now.erase("instance.lock");
  auto expected = before_active;
  expected.erase("instance.lock");
  EXPECT_EQ(now, expected);
  EXPECT_TRUE(fs::is_empty(fs::canonical(root()) / kRecoveryBackupsFolder)) << "no previous folder is left";
  ASSERT_EQ(staging_folders().size(), 1u) << "the verified copy stays for a look";
  // The path caught by the hook is the folder still on disk, with its report already written
  // before the swap was tried.
  EXPECT_TRUE(fs::exists(staged / kRecoveryReportName));

  // Both renames failing: the message names where the data is.
  hooks.rename_folder = [&](const fs::path& from, const fs::path& to) {
    // The first move starts from the data folder itself, matches neither prefix and succeeds. The
    // activation and the way back then fail, so the data remains in the backups folder.
    if (from.filename().string().starts_with("KR-recovery-staging-") ||
        from.filename().string().starts_with("before-full-recovery-"))
      return EBUSY;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  const auto both = recover(saved_, hooks);
  EXPECT_EQ(both.code, 1);
  // Searched for rather than compared whole, because the folder name at the end is only known by
  // its beginning.
  EXPECT_NE(both.out.find("Recovery could not activate (Device or resource busy); rollback failed (Device or resource "
                          "busy). Your previous data is preserved at "),
            std::string::npos)
      << both.out;
}

TEST_F(LegacyRecovery, ARunningWindowOrAnUncheckableOneStopsTheRecovery) {
  active_installation();
  {
    // flock belongs to the open file description, so this handle conflicts with the one the
    // recovery opens although both are in one process, just as a running window would.
    const int fd = ::open(entry::instance_paths(active()).lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(recover(saved_).out, "Recovery stopped: Close every Kavrelo window before recovering the backup\n");
    // An inspection changes nothing and does not ask.
    EXPECT_EQ(inspect(saved_).code, 0);
    ::close(fd);
  }
  fs::remove(entry::instance_paths(active()).lock);
  // A folder where the lock file should be cannot be opened for writing. That is not a held lock,
  // so it has its own message, and the recovery stops instead of taking the doubt for a closed
  // program.
  fs::create_directories(entry::instance_paths(active()).lock);
  EXPECT_EQ(recover(saved_).out, "Recovery stopped: Could not check whether Kavrelo is closed\n");
  EXPECT_TRUE(staging_folders().empty());
}

// A PC without data: a window started while the copy is checked makes the
// data folder and holds it; the recovery must not move it from under it.
TEST_F(LegacyRecovery, AWindowStartedDuringTheCheckStopsTheSwap) {
  // Kept outside the hook so the lock is still held when the recovery reaches the swap, and is
  // released after it returns.
  int fd = -1;
  RecoveryHooks hooks;
  // Runs between the check and the swap. At the start there was no data folder to lock, so a lock
  // tested only then would miss this window.
  hooks.after_verification = [&] {
    active_installation();
    fd = ::open(entry::instance_paths(active()).lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  };
  const auto r = recover(saved_, hooks);
  // Empty whether the backups folder was made or not; either way nothing was moved into it.
  const auto kept = snapshot(fs::canonical(root()) / kRecoveryBackupsFolder);
  ::close(fd);
  EXPECT_EQ(r.out, "Recovery stopped: Close every Kavrelo window before recovering the backup\n");
  // The new window's folder is still in place, with its own identity and not the saved one.
  EXPECT_EQ(read(active() / "machine-id.txt"), "this-pc");
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(LegacyRecovery, RefusalsOfTheCommandLineChangeNothing) {
  active_installation();
  // The baseline for the count at the end, taken before the runs below add the lock file and
  // before the folder old is made.
  const auto before_active = snapshot(active());
  const std::string choose =
      "Recovery stopped: Choose the original legacy-com.brackenfold.pos folder containing pos.sqlite, sales.json, "
      "settings-store.json, sessions.json, shifts.json and cash-movements.json. Selecting only the SQLite file or the "
      "top-level collection of backups is not enough.\n";
  EXPECT_EQ(recover(tmp_ / "nowhere").out, "Recovery stopped: The backup folder does not exist\n");
  // The database file alone is refused with the same advice as an incomplete folder.
  EXPECT_EQ(recover(saved_ / "pos.sqlite").out, choose);
  const fs::path partial = tmp_ / "partial";
  fs::create_directories(partial);
  // Five of the six required files. Leaving out one shows that the folder is recognised by the
  // full set.
  for (const char* f : {"pos.sqlite", "sales.json", "settings-store.json", "sessions.json", "cash-movements.json"})
    fs::copy_file(saved_ / f, partial / f);
  EXPECT_EQ(recover(partial).out, choose) << "no shifts.json, no full folder";

  // A saved folder inside the data folder, or the data folder itself.
  fs::create_directories(active() / "old");
  // The folder is complete and would pass on its own; its place is what refuses it, as the swap
  // moves everything below the data folder.
  fs::copy(saved_, active() / "old" / "com.brackenfold.pos");
  EXPECT_EQ(recover(active() / "old" / "com.brackenfold.pos").out,
            "Recovery stopped: Choose a saved backup outside the active data directory\n");

  // A saved folder whose configuration names PostgreSQL keeps its figures elsewhere, so its local
  // file is not the shop's data.
  write(saved_ / "database-config.json", R"({"version":1,"driver":"postgres","protectedPostgresUrl":"dpapi-machine:00"})");
  EXPECT_EQ(recover(saved_).out,
            "Recovery stopped: This full-folder recovery is for the standard local database only. A custom or "
            "PostgreSQL database needs its own backup/restore procedure.\n");
  // Back to the SQLite driver, so the refusal that follows is due to the environment variable
  // alone. The variable is restored at the end of the block.
  write(saved_ / "database-config.json", R"({"version":1,"driver":"sqlite","protectedPostgresUrl":""})");
  {
    test::ScopedEnv url("DATABASE_URL", "postgres://somewhere/shop");
    EXPECT_EQ(recover(saved_).code, 1);
  }
  // Removes what this test added itself, so the count can be held against the first snapshot: one
  // entry more, the lock.
  fs::remove_all(active() / "old");
  EXPECT_EQ(snapshot(active()).size(), before_active.size() + 1) << "only the instance lock was added";
  EXPECT_TRUE(staging_folders().empty());

  // The active data folder as a link.
  fs::rename(active(), root() / "real");
  // Done last because it changes the tree for good. Renaming a link would move the link and leave
  // the real folder where it is, so the recovery refuses.
  fs::create_directory_symlink(root() / "real", active());
  EXPECT_EQ(recover(saved_).out, "Recovery stopped: The active data directory is a link; automatic recovery was refused\n");
}

// A PC of a shop works on the shop's PostgreSQL database, whatever its
// local file holds: the host keeps the shop's server folder and link in its
// data folder, a member its link. Swapping that folder would leave the host's
// tills without their database, and a member alone on the older data.
TEST_F(LegacyRecovery, APcOfAShopIsNotRecoveredOverItsLink) {
  for (const std::string role : {"host", "member"}) {
    SCOPED_TRACE(role);
    // Each role starts from a new data folder, otherwise the host's shop-db would still be there
    // for the member.
    fs::remove_all(active());
    active_installation();
    app::ShopLink link;
    link.role = role;
    // A member carries the address of its host; the host itself has none to name.
    link.host = role == "member" ? "192.168.1.20" : "";
    link.port = 54329;
    link.password = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefgh";
    link.auth_secret = kSecretHex;
    link.certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    shop::shop_link_file_write(active(), link);
    if (role == "host") {
      // The host also has the server's folder inside its data folder. A member has just the link,
      // and that alone must be enough to refuse.
      fs::create_directories(active() / "shop-db");
      write(active() / "shop-db" / "PG_VERSION", "16\n");
    }
    const std::string link_text = read(active() / "shop-link.json"), database = read(active() / "pos.sqlite");
    // Both runs are made while the list is built, before the first check. Unlike with a running
    // window, an inspection is refused here too.
    for (const auto& run : {recover(saved_), inspect(saved_)}) {
      EXPECT_EQ(run.out,
                "Recovery stopped: This full-folder recovery is for the standard local database only. A custom or "
                "PostgreSQL database needs its own backup/restore procedure.\n");
      EXPECT_EQ(run.code, 1);
    }
    EXPECT_EQ(read(active() / "shop-link.json"), link_text);
    // Compared inside EXPECT_TRUE so that a failure prints the sentence and not the bytes of two
    // databases.
    EXPECT_TRUE(read(active() / "pos.sqlite") == database) << "the data folder is the one it was";
    EXPECT_EQ(fs::exists(active() / "shop-db" / "PG_VERSION"), role == "host");
    // The refusal comes before the backups folder is even made.
    EXPECT_FALSE(fs::exists(fs::path(root()) / kRecoveryBackupsFolder));
    fs::remove_all(fs::path(root()) / kRecoveryBackupsFolder);
    EXPECT_TRUE(staging_folders().empty());
  }
}

// One way to spoil a full folder and the message it must give. `what` is also used as a folder
// name, so it must be unique among the cases and hold no slash; `text` goes without the common
// prefix and newline.
struct Refusal {
  const char* what;
  std::function<void(const fs::path& saved)> spoil;
  std::string text;
};

TEST_F(LegacyRecovery, VerificationRefusalsInTheOrderTheyRun) {
  // Each case spoils a new complete folder, so whatever it leaves alone passes and its own refusal
  // is the one reached. A new case must keep the checks that run before its own satisfied.
  const std::vector<Refusal> cases = {
      {"sales.json unreadable", [](const fs::path& b) { write(b / "sales.json", "[{]"); },
       "The backup contains an invalid sales.json; recovery was refused"},
      {"settings not a map", [](const fs::path& b) { write(b / "settings-store.json", "[]"); },
       "The backup contains an invalid settings-store.json; recovery was refused"},
      {"no profiles", [](const fs::path& b) { write(b / "settings-store.json", "{}"); },
       "Original user profiles are missing from the backup"},
      {"profiles as text", [](const fs::path& b) { write(b / "settings-store.json", R"({"kr-user-profiles":"[]"})"); },
       "Original user profiles are invalid"},
      {"profile repeating a key",
       [](const fs::path& b) {
         // The key id appears twice. The list is refused as invalid rather than read with one of
         // the two values.
         write(b / "settings-store.json", R"({"kr-user-profiles":[{"id":"a","id":"b","name":"A","role":"manager","passkey":"1"}]})");
       },
       "Original user profiles are invalid"},
      {"no users", [](const fs::path& b) { write(b / "settings-store.json", R"({"kr-user-profiles":[]})"); },
       "The backup has no original users"},
      {"sale ids", [](const fs::path& b) { write(b / "sales.json", "[" + kOneSale + "," + kOneSale + "]"); },
       "The backup has missing or duplicate sale identifiers"},
      {"blank movement id", [](const fs::path& b) { write(b / "cash-movements.json", R"([{"id":" ","type":"add","amount":1,"timestamp":"t","note":"","userId":"u","userName":"U"}])"); },
       "The backup has missing or duplicate cash movement identifiers"},
      {"profile without passkey",
       [](const fs::path& b) { write(b / "settings-store.json", R"({"kr-user-profiles":[{"id":"a","name":"A","role":"manager"}]})"); },
       "The backup has missing or duplicate user access key identifiers"},
      {"passkeys apart by blanks",
       [](const fs::path& b) {
         // 1234 and the same digits after a blank count as one passkey, because blanks around a
         // passkey are dropped at sign-in and the two users could not be told apart.
         write(b / "settings-store.json", R"({"kr-user-profiles":[{"id":"a","name":"A","role":"manager","passkey":"1234"},{"id":"b","name":"B","role":"cashier","passkey":" 1234"}]})");
       },
       "The backup has missing or duplicate user access key identifiers"},
      {"a link", [](const fs::path& b) {
         // The target is in the same folder and its content is untouched, so the link itself is
         // the cause of the refusal.
         fs::rename(b / "shifts.json", b / "shifts-real.json");
         fs::create_symlink(b / "shifts-real.json", b / "shifts.json");
       },
       "Backup file shifts.json is a link; choose a normal extracted backup"},
      {"no products table", [](const fs::path& b) {
         // A valid SQLite file with one unrelated table, so the refusal concerns what the database
         // holds and not its format.
         fs::remove(b / "pos.sqlite");
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch("CREATE TABLE other (x)");
       },
       "This is not a Kavrelo product database"},
      {"users without a secret", [](const fs::path& b) {
         // The users stay. Their stored passkeys cannot be checked without the secret, so this is
         // refused, while a database with neither users nor secret is accepted in the last test.
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch("DELETE FROM app_settings WHERE key = 'auth.instance-secret'");
       },
       "The backup has SQL users but no authentication secret"},
      {"a secret that is no text", [](const fs::path& b) {
         // 12 is valid JSON but a number, where the secret must be a text.
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch("UPDATE app_settings SET value_json = '12' WHERE key = 'auth.instance-secret'");
       },
       "Invalid saved authentication secret"},
      {"a total 0.02 off", [](const fs::path& b) {
         // s2 is then already in the database with 5.02 while sales.json says 5. The difference of
         // 0.02 is refused; the last test shows that 0.005 passes.
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch(
             "INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, client_number, cashier_name, "
             "cashier_id) VALUES ('s2', '2024-05-01T11:00:00.000Z', '[]', 5, 5.02, 'card', 2, 'Nadia', 'manager-1')");
       },
       "Recovered sales do not match the original backup"},
      // No longer the seed list's accounts: nothing is repaired.
      {"an original passkey that no user has", [](const fs::path& b) {
         // With one name changed the accounts are no longer taken for the seed list, so they are
         // left alone and no user answers to Nadia's 4711.
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch("UPDATE users SET name = 'Patron' WHERE id = 'manager-1'");
       },
       "An original user access key was not recovered"},
      {"an original passkey that another user has", [](const fs::path& b) {
         db::SqliteConnection::open(b / "pos.sqlite", false)->batch("UPDATE users SET name = 'Patron' WHERE id = 'manager-1'");
         // 6829 does open an account here, but manager-1's and not that of boss. Finding a user by
         // passkey is therefore not enough: it has to be the same user.
         write(b / "settings-store.json", R"({"kr-user-profiles":[{"id":"boss","name":"Nadia","role":"manager","passkey":"6829"}]})");
       },
       "The recovered original users failed the sign-in check"},
  };
  for (const auto& c : cases) {
    const fs::path b = tmp_ / "cases" / c.what / "com.brackenfold.pos";
    make_backup(b);
    c.spoil(b);
    // Taken after the spoiling, so it holds the folder exactly as the inspection finds it, links
    // included.
    const auto before = snapshot(b);
    EXPECT_EQ(inspect(b).out, "Recovery stopped: " + c.text + "\n") << c.what;
    EXPECT_EQ(snapshot(b), before) << c.what;
  }
  EXPECT_FALSE(fs::exists(active())) << "no refusal creates the data folder";
  EXPECT_TRUE(staging_folders().empty()) << "a refused check leaves no copy behind";
}

TEST_F(LegacyRecovery, AStoreOverTheBoundIsRefusedInFrenchBeforeAnythingIsCopied) {
  active_installation();
  // 1 GiB, four times the bound of 256 MiB. The file is only stretched, so the test does not have
  // to write that much, and the refusal must rest on the size because the content is no longer
  // JSON.
  fs::resize_file(saved_ / "sales.json", std::uintmax_t{1} << 30);
  for (const auto& run : {inspect(saved_), recover(saved_)})
    EXPECT_EQ(run.out, "Recovery stopped: Le fichier sales.json de l'ancienne version dépasse 256 Mio : il n'est pas importé\n");
  // Still at its full length: the refusal neither cut the original nor replaced it.
  EXPECT_EQ(fs::file_size(saved_ / "sales.json"), std::uintmax_t{1} << 30);
  EXPECT_EQ(read(active() / "machine-id.txt"), "this-pc");
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(LegacyRecovery, WhatTheVerificationAccepts) {
  // A total 0.005 off, ids apart by a trailing blank, a saved database still
  // in its write-ahead log, a database without users nor secret.
  const fs::path b = tmp_ / "accepted" / "com.brackenfold.pos";
  // Ids are compared with their blanks, so "a" and "a " are two users, whereas passkeys are
  // compared without them.
  make_backup(b, R"([{"id":"a","name":"A","role":"manager","passkey":"1234"},{"id":"a ","name":"A2","role":"cashier","passkey":"5678"}])");
  {
    auto c = db::SqliteConnection::open(b / "pos.sqlite", false);
    // Users and secret go together; removing the secret alone is one of the refusals above. The
    // row for s2 is 0.005 away from the 5 in sales.json, within what is tolerated.
    c->batch("DELETE FROM users; DELETE FROM app_settings WHERE key = 'auth.instance-secret';"
             "INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, client_number, cashier_name, "
             "cashier_id) VALUES ('s2', '2024-05-01T11:00:00.000Z', '[]', 5, 5.005, 'card', 2, 'Nadia', 'manager-1')");
  }
  auto writer = db::SqliteConnection::open(b / "pos.sqlite", true);
  // Without automatic checkpoints the product inserted next stays in the log and does not reach
  // the main file.
  writer->batch("PRAGMA wal_autocheckpoint = 0");
  writer->execute("INSERT INTO products (id, name, barcode, price, category) VALUES ('p2', 'Lait', '613000000002', 1, 'Frais')");
  const fs::path copy = tmp_ / "copy" / "com.brackenfold.pos";
  fs::create_directories(copy);
  // Copied while the writer is open, log included. Closing the last connection would move the log
  // into the main file and delete it, and there would be nothing left to test.
  for (const auto& e : fs::directory_iterator(b)) fs::copy_file(e.path(), copy / e.path().filename());
  writer.reset();
  // Makes sure the copy really has its log; without it the count of two products below would prove
  // nothing.
  ASSERT_TRUE(fs::exists(copy / "pos.sqlite-wal"));

  const auto r = inspect(copy);
  // Two products: the second exists in the log alone, so the check reads the log along with the
  // database.
  EXPECT_EQ(r.out, "Full backup verified: 3 sales, 2 products, 2 original users, 2 cash movements, 2 sessions, 1 treasury days.\r\n\n");

  // A staging folder that is already there is left as it is.
  const fs::path staging = tmp_ / "taken";
  fs::create_directories(staging / "inside");
  // Called directly because the command line picks its own staging name. An existing folder is
  // refused, neither merged into nor cleared, so another run's copy cannot be lost.
  EXPECT_EQ(error_of([&] { legacy_full_recovery(b, staging, users::default_seed_users_text()); }),
            "Cannot create the recovery staging folder: File exists");
  EXPECT_TRUE(fs::exists(staging / "inside"));
}

}  // namespace
}  // namespace kr::app::legacy
