// The backup commands through the dispatcher: rights, the policy, a run, the
// opening of its archive and the restore of the opened image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/backup/backup_commands.h"
#include "app/backup/backup_scheduler.h"
#include "db/backup/backup_archive.h"
#include "db/backup/backup_policy.h"
#include "db/backup/backup_run.h"
#include "db/backup/recovery_code.h"
#include "db/settings/app_settings.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file in binary, so archive bytes arrive unchanged on every platform. A file that
// can't be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Signs in both accounts once the base fixture is up, so each test starts with a manager's and a
// cashier's token. The helpers split calls by expected outcome: save() wants success, error()
// wants a refusal.
class BackupCommands : public test::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = login("6829");
    cashier_ = login("9473");
  }
  // Only names the path and creates nothing. Tests that enable a policy create the folder first,
  // and others rely on its absence.
  fs::path folder() { return dir_ / "backups"; }
  // A refused save is recorded as a failure and gives a null json, and the test goes on. The reply
  // is the policy after range checks, with the recovery code beside it.
  json save(const json& policy, const std::string& token) {
    auto r = call("backup_policy_save", {{"policy", policy}, {"authToken", token}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? r.json() : json();
  }
  // Gives the refusal text for comparison. A call that succeeds by mistake fails here and returns
  // "", which then fails the caller's comparison too, and the reply body is printed.
  std::string error(const std::string& name, const json& args) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " " << r.body;
    return r.ok ? "" : r.body;
  }
  // Initialised after the base class, whose dir_ it needs, and before SetUp runs. It puts the
  // program's data folder inside the test's own directory, so the staging and work folders never
  // touch the user's real ones.
  test::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_ / "data").string()};
  // A key set on the machine running the tests must not take part, so the variable is passed as
  // nullopt and not as an empty value.
  test::ScopedEnv no_env_key_{"KR_BACKUP_KEY", std::nullopt};
  std::string manager_, cashier_;
};

// Several of the paths name files that don't exist, yet the answer is the rights refusal: the role
// is checked before the path is looked at.
TEST_F(BackupCommands, OnlyAManagerTouchesBackups) {
  for (const auto& [name, extra] : std::vector<std::pair<std::string, json>>{
           {"backup_policy_get", json::object()},
           {"backup_policy_save", {{"policy", {{"enabled", true}, {"directory", folder().string()}}}}},
           {"backup_run_now", json::object()},
           {"backup_archive_open", {{"path", (dir_ / "x.krbk").string()}}},
           {"db_backup_export", {{"path", (dir_ / "x.sqlite").string()}}},
           {"db_backup_inspect", {{"path", (dir_ / "pos.sqlite").string()}}},
           {"db_backup_restore", {{"path", (dir_ / "x.sqlite").string()}}}}) {
    // The table entry is const, so the token goes into a copy.
    json args = extra;
    args["authToken"] = cashier_;
    EXPECT_EQ(error(name, args), "Cette action est reservee au responsable") << name;
  }
  // Without a token, only while nobody has set the shop up.
  EXPECT_EQ(call("auth_is_new_installation").body, "true");
  // The two accounts that sign in at setup don't end the new-installation state, so this call
  // passes with no token. Creating Zoé ends it, and the very same call is refused three lines
  // below.
  EXPECT_TRUE(call("db_backup_inspect", {{"path", (dir_ / "pos.sqlite").string()}}).ok);
  ASSERT_TRUE(call("users_create", {{"user", {{"name", "Zoé"}, {"role", "cashier"}, {"passkey", "1212"}}},
                                    {"authToken", manager_}}).ok);
  EXPECT_EQ(error("db_backup_inspect", {{"path", (dir_ / "pos.sqlite").string()}}), "Authentification requise");
  EXPECT_EQ(error("backup_archive_open", {{"path", (dir_ / "x.krbk").string()}}), "Authentification requise");
  // After all the refusals there is no folder, no export, no policy and no recovery code: a
  // refused command leaves no trace on disk or in the settings.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(dir_ / "x.sqlite"));
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kRecoveryCodeKey), std::nullopt);
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kPolicyKey), std::nullopt);
}

// A shop that runs without sign-in: nobody is signed in, the window holds the
// open session, and the data and backup commands work as they do for a new PC.
TEST_F(BackupCommands, OpenModeWorksWithTheOpenSession) {
  // Ends the new-installation state first. Otherwise the calls without a token below would pass
  // for that reason and prove nothing about open mode.
  ASSERT_TRUE(call("users_create", {{"user", {{"name", "Zoé"}, {"role", "cashier"}, {"passkey", "1212"}}},
                                    {"authToken", manager_}}).ok);
  ASSERT_TRUE(call("auth_set_mode", {{"mode", "open"}, {"authToken", manager_}}).ok);
  auto opened = call("auth_open_session");
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string open_token = opened.json()["token"];
  const json inspect = {{"path", (dir_ / "pos.sqlite").string()}};
  // The same inspection is tried with no token and then with the open session's token, since both
  // must pass in this mode.
  auto bare = call("db_backup_inspect", inspect);
  EXPECT_TRUE(bare.ok) << bare.body;
  json with_session = inspect;
  with_session["authToken"] = open_token;
  auto signed_call = call("db_backup_inspect", with_session);
  EXPECT_TRUE(signed_call.ok) << signed_call.body;
  for (const char* name : {"backup_policy_get", "db_get_management"}) {
    auto r = call(name, {{"authToken", open_token}});
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
  }
  auto exported = call("db_backup_export", {{"path", (dir_ / "open.sqlite").string()}});
  EXPECT_TRUE(exported.ok) << exported.body;
  EXPECT_TRUE(fs::exists(dir_ / "open.sqlite"));
  // Back to sign-in: the bare call is refused again.
  ASSERT_TRUE(call("auth_set_mode", {{"mode", "required"}, {"authToken", manager_}}).ok);
  // Same arguments as the bare call that passed above, so only the change of mode can explain the
  // refusal.
  EXPECT_EQ(error("db_backup_inspect", inspect), "Authentification requise");
}

TEST_F(BackupCommands, PolicyIsCheckedAndBroughtIntoRange) {
  // A string where an object is expected. Only the name of the faulty field is checked, not the
  // rest of the message.
  auto r = call("backup_policy_save", {{"policy", "x"}, {"authToken", manager_}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("policy"), std::string::npos) << r.body;
  // Three spaces count as no folder. This applies to an enabled policy; the disabled one saved
  // further down has no directory at all and is accepted.
  EXPECT_EQ(error("backup_policy_save", {{"policy", {{"enabled", true}, {"directory", "   "}}}, {"authToken", manager_}}),
            "Choisissez le dossier de sauvegarde");
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kPolicyKey), std::nullopt);
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kRecoveryCodeKey), std::nullopt);

  auto got = call("backup_policy_get", {{"authToken", manager_}}).json();
  // With nothing stored, reading gives the defaults: off, every 24 hours, 14 archives kept.
  // Reading doesn't create a recovery code either.
  EXPECT_EQ(got["policy"], json::parse(R"({"enabled":false,"directory":"","intervalHours":24,"retentionCount":14})"));
  EXPECT_EQ(got["recoveryCode"], nullptr);
  EXPECT_EQ(got["driver"], "sqlite");
  EXPECT_EQ(got["status"]["running"], false);

  // Values out of range are moved to the nearest bound and not refused: an interval of 0 becomes
  // 1, a retention of 1000 becomes 365. A retention of 1 becomes 2 below, so the range kept is 2
  // to 365.
  auto off = save({{"enabled", false}, {"intervalHours", 0}, {"retentionCount", 1000}}, manager_);
  EXPECT_EQ(off["policy"]["intervalHours"], 1);
  EXPECT_EQ(off["policy"]["retentionCount"], 365);
  EXPECT_EQ(off["recoveryCode"], nullptr);
  // The folder exists only under the name without spaces, so the check has to trim before it
  // looks. The policy still gives the text back exactly as typed.
  const std::string spaced = " " + folder().string() + " ";
  fs::create_directories(folder());
  auto on = save({{"enabled", true}, {"directory", spaced}, {"retentionCount", 1}}, manager_);
  EXPECT_EQ(on["policy"]["directory"], spaced);
  EXPECT_EQ(on["policy"]["retentionCount"], 2);
  // The disabled save above had no code to show; the first enabled one does, so the manager sees
  // it before any archive depends on it.
  EXPECT_EQ(on["recoveryCode"].get<std::string>().size(), 29u);
}

// A folder typed by hand: a full path to an existing folder this program can
// write in, else a refusal that names the fault and stores nothing.
TEST_F(BackupCommands, ATypedFolderMustBeAFullPathToAWritableFolder) {
  // One case for each fault: a relative path, a full path that leads nowhere, and a folder that
  // exists but can't be written in. Each text names its own fault, and the last two also name the
  // folder.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"sauvegardes", "Le dossier de sauvegarde doit être un chemin complet (par exemple C:\\Sauvegardes ou /home/boutique/sauvegardes)"},
      {(dir_ / "nowhere").string(), "Le dossier de sauvegarde n'existe pas : " + (dir_ / "nowhere").string()},
      {"/proc", "Impossible d'écrire dans le dossier de sauvegarde : /proc"},
  };
  for (const auto& [folder, text] : refused) {
    // Systems without /proc have no such folder to refuse, so the case is skipped there.
    if (folder == "/proc" && !fs::is_directory("/proc")) continue;
    EXPECT_EQ(error("backup_policy_save", {{"policy", {{"enabled", true}, {"directory", folder}}}, {"authToken", manager_}}), text);
  }
  // The check must not create what it looks for, neither the missing folder nor the relative one
  // under the current directory.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "sauvegardes"));
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kPolicyKey), std::nullopt);

  // The program's own work folders, emptied at each run and each opening of
  // an archive, or a folder inside one, are refused; a policy stored before
  // is not run there, and the archives left there stay.
  for (const fs::path& work : {app::backup_work_dir(), app::restore_staging_dir(), app::backup_work_dir() / "auto"}) {
    // The folder must exist, or the refusal could come from the missing-folder rule and the
    // work-folder rule would go untested.
    fs::create_directories(work);
    EXPECT_EQ(error("backup_policy_save", {{"policy", {{"enabled", true}, {"directory", work.string()}}}, {"authToken", manager_}}),
              "Le dossier de sauvegarde ne peut pas être un dossier de travail du programme : " + work.string());
  }
  EXPECT_EQ(db::app_setting_read(*db_, db::backup::kPolicyKey), std::nullopt);
  // A disabled policy is stored without the folder check, which lets the test plant a directory
  // that an enabled save refuses. The manual run must then refuse it by itself.
  save({{"enabled", false}, {"directory", app::backup_work_dir().string()}}, manager_);
  // Stands for an archive left from earlier. It disappears if the run empties its work folder
  // before checking the destination.
  std::ofstream(app::backup_work_dir() / "KR-auto-old.krbk") << "x";
  EXPECT_EQ(error("backup_run_now", {{"authToken", manager_}}),
            "Le dossier de sauvegarde ne peut pas être un dossier de travail du programme : " + app::backup_work_dir().string());
  EXPECT_TRUE(fs::exists(app::backup_work_dir() / "KR-auto-old.krbk"));
  // Nor by the scheduler, which records the refusal as the run's failure.
  db::backup::BackupPolicy stored;
  stored.enabled = true;
  stored.directory = app::backup_work_dir().string();
  // Stored through the database layer, past the command's check, with the policy enabled so that
  // the scheduler has a run to do.
  db::backup::save_backup_policy(*db_, stored);
  // Each scheduler call gets a fresh retry state, so a failure recorded by the one before can't
  // influence it.
  db::backup::BackupRetryState retry;
  db::backup::backup_scheduler_tick(*db_, app::backup_work_dir(), retry, std::chrono::steady_clock::now());
  EXPECT_TRUE(fs::exists(app::backup_work_dir() / "KR-auto-old.krbk"));
  EXPECT_EQ(db::backup::load_backup_status(*db_).error,
            "Le dossier de sauvegarde ne peut pas être un dossier de travail du programme : " + app::backup_work_dir().string());
  // Nor in the staging of opened archives, which the next opening empties.
  stored.directory = app::restore_staging_dir().string();
  db::backup::save_backup_policy(*db_, stored);
  std::ofstream(app::restore_staging_dir() / "KR-auto-old.krbk") << "x";
  db::backup::BackupRetryState staging_retry;
  // This entry point isn't given a work folder, unlike the tick above, yet it must refuse the
  // staging folder with the same text.
  app::backup_scheduler_check(*db_, staging_retry);
  EXPECT_EQ(db::backup::load_backup_status(*db_).error,
            "Le dossier de sauvegarde ne peut pas être un dossier de travail du programme : " +
                app::restore_staging_dir().string());
  std::vector<fs::path> staged;
  for (const auto& e : fs::directory_iterator(app::restore_staging_dir())) staged.push_back(e.path().filename());
  // Comparing the full listing proves two things at once: the old archive is still there, and no
  // new one was written beside it.
  EXPECT_EQ(staged, std::vector<fs::path>{"KR-auto-old.krbk"});

  // A relative folder stored before is not run either.
  save({{"enabled", false}, {"directory", "sauvegardes"}}, manager_);
  EXPECT_EQ(error("backup_run_now", {{"authToken", manager_}}),
            "Le dossier de sauvegarde doit être un chemin complet (par exemple C:\\Sauvegardes ou /home/boutique/sauvegardes)");
  // The scheduler path again, now with a relative folder. It would otherwise resolve against the
  // current directory, where the last check looks for it.
  stored.directory = "sauvegardes";
  db::backup::save_backup_policy(*db_, stored);
  db::backup::BackupRetryState relative_retry;
  app::backup_scheduler_check(*db_, relative_retry);
  EXPECT_EQ(db::backup::load_backup_status(*db_).error,
            "Le dossier de sauvegarde doit être un chemin complet (par exemple C:\\Sauvegardes ou /home/boutique/sauvegardes)");
  EXPECT_FALSE(fs::exists(fs::current_path() / "sauvegardes"));

  fs::create_directories(folder());
  save({{"enabled", true}, {"directory", folder().string()}}, manager_);
  // Whatever the save does to find out that the folder is writable, it leaves no file behind. The
  // run that follows shows that an ordinary folder still works after all the refusals.
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_TRUE(call("backup_run_now", {{"authToken", manager_}}).ok);
}

// Follows one archive through its whole life: run, opening into staging, inspection, restore. Each
// step uses the path returned by the one before, so the order can't change.
TEST_F(BackupCommands, RunOpenAndRestoreTheArchive) {
  EXPECT_EQ(error("backup_run_now", {{"authToken", manager_}}), "Configurez d'abord le dossier de sauvegarde");
  // The policy stays disabled and the test doesn't create the folder: a manual run needs only a
  // directory in the policy, and the archive is written all the same.
  save({{"enabled", false}, {"directory", folder().string()}}, manager_);
  auto run = call("backup_run_now", {{"authToken", manager_}});
  ASSERT_TRUE(run.ok) << run.body;
  const json overview = run.json();
  const std::string archive = overview["status"]["lastPath"];
  const std::string code = overview["recoveryCode"];
  EXPECT_EQ(overview["status"]["error"], nullptr);
  // The recovery code goes to the manager in the reply but must not appear in the latest event.
  // The check also holds when there was no event.
  EXPECT_EQ(events().size() > 0 && events().back().find(code) != std::string::npos, false);

  // A marker written after the archive was made. The restored books can't contain it, so its
  // absence at the end proves the data was really replaced.
  sql("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('kr-after-backup', '1', 'x')");
  // A code kept in plain form (a settings import, a PC that left a shared
  // shop) is sealed at its first read: the opening does it, where it ran as
  // a read and failed on its read-only connection.
  const std::string plain = json(code).dump();
  sql("UPDATE app_settings SET value_json = '" + plain + "' WHERE key = '" +
      std::string(db::backup::kRecoveryCodeKey) + "'");
  // Typed in lower case on purpose: the opening must accept the code whatever its case. The cast
  // to unsigned char is needed because tolower is undefined for negative values.
  std::string lower = code;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto opened = call("backup_archive_open", {{"path", archive}, {"recoveryCode", lower}, {"authToken", manager_}});
  ASSERT_TRUE(opened.ok) << opened.body;
  EXPECT_NE(db::app_setting_read(*db_, db::backup::kRecoveryCodeKey), plain);
  EXPECT_EQ(opened.json()["driver"], "sqlite");
  const fs::path staged = opened.json()["path"].get<std::string>();
  // The expected path follows from XDG_DATA_HOME as the fixture set it, so the opened image lies
  // in the program's own folder and not next to the archive.
  EXPECT_EQ(staged.parent_path(), dir_ / "data" / "kavrelo" / "restore-staging");
  EXPECT_TRUE(staged.filename().string().starts_with("KR-restore-"));

  // The opened image is inspected like any database file. A user count above zero shows that real
  // content came out of the archive.
  auto inspected = call("db_backup_inspect", {{"path", staged.string()}, {"authToken", manager_}});
  ASSERT_TRUE(inspected.ok) << inspected.body;
  EXPECT_GT(inspected.json()["summary"]["userCount"].get<int>(), 0);

  auto restored = call("db_backup_restore", {{"path", staged.string()}, {"authToken", manager_}});
  ASSERT_TRUE(restored.ok) << restored.body;
  EXPECT_EQ(restored.json()["requiresRestart"], true);
  // The opened image is a readable copy of the shop's data, so a successful restore removes it.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key = 'kr-after-backup'"), 0);

  // The live database given as its own backup is refused.
  EXPECT_EQ(error("db_backup_restore", {{"path", (dir_ / "pos.sqlite").string()}, {"authToken", manager_}}),
            "Choose a backup file different from the active database");
}

// Restoring while this PC's day is open: refused until the screen's box is
// ticked (the opened archive stays for the second try); then the reply says
// how many sales the restored books no longer hold.
TEST_F(BackupCommands, RestoreOverAnOpenDayOnlyOnceConfirmed) {
  fs::create_directories(folder());
  save({{"enabled", true}, {"directory", folder().string()}}, manager_);
  const std::string archive = call("backup_run_now", {{"authToken", manager_}}).json()["status"]["lastPath"];
  // The open day and the sale are added after the archive is made, so neither is in it. They are
  // what the restore would overwrite.
  sql("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
      "VALUES ('s1', 'register-main', 'u', 'U', 'x', 'open')");
  sql("INSERT INTO sales (id, timestamp) VALUES ('after-archive', 't')");
  auto opened = call("backup_archive_open", {{"path", archive}, {"authToken", manager_}});
  ASSERT_TRUE(opened.ok) << opened.body;
  const std::string staged = opened.json()["path"];
  EXPECT_EQ(error("db_backup_restore", {{"path", staged}, {"authToken", manager_}}), "openDayOnThisPc");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
  // Stops the test here if the first try removed the image, since the second try uses the same
  // path.
  ASSERT_TRUE(fs::exists(staged));
  auto restored = call("db_backup_restore", {{"path", staged}, {"takeOverOpenDay", true}, {"authToken", manager_}});
  ASSERT_TRUE(restored.ok) << restored.body;
  // One sale in the live books and none in the archive gives 1 not restored, and the table is then
  // empty.
  EXPECT_EQ(restored.json()["salesNotRestored"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
}

TEST_F(BackupCommands, ArchiveRefusalsWriteNothing) {
  fs::create_directories(folder());
  save({{"enabled", true}, {"directory", folder().string()}}, manager_);
  const json overview = call("backup_run_now", {{"authToken", manager_}}).json();
  const std::string archive = overview["status"]["lastPath"];
  const std::string bytes = read_file(archive);
  // The stream is a temporary, closed at the end of its statement, so the content is on disk
  // before the path is returned.
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  };
  // An empty code means the field is left out of the call, so the PC has only its own code to try.
  // That differs from sending a wrong one.
  struct Case {
    std::string file;
    std::optional<std::string> code;
    std::string want;
  };
  std::string flipped_tag = bytes;
  // One changed bit in the last byte is enough for "damaged", although this PC holds the right
  // code.
  flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 1);
  std::string flipped_id = bytes;
  // This byte helps tell which code the archive belongs to. Once changed, the archive no longer
  // matches this PC: with no code typed one is asked for, and even the right code is then refused
  // as wrong.
  flipped_id[6] = static_cast<char>(flipped_id[6] ^ 1);
  // The cases run from files that aren't archives, through damaged ones, to wrong codes. Three
  // bytes are too few to be recognised, while 40 bytes of a real archive are recognised but
  // incomplete. A malformed code such as "ABCD" gets the same answer as a well-formed wrong one.
  const std::vector<Case> cases = {
      {write("short", "KRB"), std::nullopt, "notArchive"},
      {(dir_ / "pos.sqlite").string(), std::nullopt, "notArchive"},
      {write("forty", bytes.substr(0, 40)), std::nullopt, "damaged"},
      {write("tag", flipped_tag), std::nullopt, "damaged"},
      {write("id", flipped_id), std::nullopt, "codeRequired"},
      {write("id2", flipped_id), overview["recoveryCode"].get<std::string>(), "wrongCode"},
      {archive, std::string("ABCD"), "wrongCode"},
      // A well-formed code that is not this archive's, typed on the PC that
      // made it: only the typed code is tried, never this PC's own.
      {archive, db::backup::display_backup_recovery_code(db::backup::new_backup_recovery_code()), "wrongCode"},
  };
  for (const auto& c : cases) {
    // Every case asks for an output file, so the check below can show that a failed opening leaves
    // nothing there, not even a partial image.
    json args = {{"path", c.file}, {"authToken", manager_}, {"saveTo", (dir_ / "out.sqlite").string()}};
    if (c.code) args["recoveryCode"] = *c.code;
    EXPECT_EQ(error("backup_archive_open", args), c.want) << c.file;
    EXPECT_FALSE(fs::exists(dir_ / "out.sqlite"));
  }
}

}  // namespace
}  // namespace kr::app
