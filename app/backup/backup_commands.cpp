#include "app/backup/backup_commands.h"

#include <fmt/format.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/info/typed_path.h"
#include "app/startup/data_folder.h"
#include "app/tills/window_bindings.h"
#include "db/auth/auth_mode.h"
#include "db/auth/session_check.h"
#include "db/auth/signing_secret.h"
#include "db/backup/backup_archive.h"
#include "db/backup/backup_create.h"
#include "db/backup/backup_policy.h"
#include "db/backup/backup_run.h"
#include "db/backup/recovery_code.h"
#include "db/backup/restore.h"
#include "db/backup/sqlite_copy.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/user_rows.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;
using namespace db::backup;

constexpr const char* kManagerOnly = "Cette action est reservee au responsable";

std::string raw_json(const std::string& s) { return s; }
inline constexpr Reply<std::string> reply_backup_json{"reply_backup_json", &raw_json};

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

void require_manager(AuthCall& call, const std::string& token) {
  if (!auth::is_manager(auth::require_session_user(call.state(), token))) fail(kManagerOnly);
}

// The file commands move a whole shop's data: a manager, or nobody signed in
// while the installation is new (the home screen's "new PC" path, before any
// account exists) or while the shop runs without sign-in (open mode, where
// whoever is at the PC acts as the manager).
void require_manager_or_new_installation(AuthCall& call, const std::optional<std::string>& token) {
  if (token && !trimmed(*token).empty()) return require_manager(call, *token);
  if (users::handle_auth_is_new_installation(call.state())) return;
  auto& db = call.state().db;
  if (auth::derive_auth_mode(users::list_user_rows(db), auth::read_auth_mode(db)) == "open") return;
  fail("Authentification requise");
}

std::string overview_json(db::DbState& db, const BackupPolicy& policy, const BackupStatus& status,
                          const std::optional<std::string>& code) {
  nlohmann::ordered_json j;
  j["policy"] = nlohmann::ordered_json::parse(backup_policy_json(policy));
  j["status"] = nlohmann::ordered_json::parse(backup_status_json(status));
  j["driver"] = db.dialect() == db::Dialect::Postgres ? "postgres" : "sqlite";
  j["recoveryCode"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
  j["environmentKey"] = backup_environment_value().has_value();
  return j.dump();
}

BackupPolicy read_policy(const nlohmann::json& v) { return parse_backup_policy(v.dump()); }

std::string policy_get(App& app, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token);
  const BackupPolicy policy = load_backup_policy(call.db());
  const BackupStatus status = load_backup_status(call.db());
  return overview_json(call.db(), policy, status, format_backup_recovery_code(call.db(), policy.enabled));
}

// A folder typed by hand (where no folder dialog exists) is taken only when
// it is a full path to an existing folder this program can write in: a
// relative path would land wherever the program happens to run, and a
// mistyped one would make a folder nobody looks at.
void require_full_path(const std::string& folder) {
  if (!fs::path(folder).is_absolute()) {
    fail(std::string(kBackupFolderNotFull));
  }
}

// The program's own work folders are emptied at each run and at each opening
// of an archive: archives kept in them went before the new one was checked.
void refuse_work_folders(const std::string& folder) {
  for (const fs::path& work : {backup_work_dir(), restore_staging_dir()}) refuse_folder_inside(work, folder);
}

void require_usable_folder(const std::string& folder) {
  require_full_path(folder);
  const fs::path path(folder);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fail("Le dossier de sauvegarde n'existe pas : " + folder);
  if (!folder_writable(folder)) fail("Impossible d'écrire dans le dossier de sauvegarde : " + folder);
  refuse_work_folders(folder);
}

std::string policy_save(App& app, const BackupPolicy& received, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token);
  BackupPolicy p = received;
  p.intervalHours = std::clamp<std::uint64_t>(p.intervalHours, 1, 720);
  p.retentionCount = std::clamp<std::uint64_t>(p.retentionCount, 2, 365);
  if (p.enabled) {
    const std::string folder = trimmed(p.directory);
    if (folder.empty()) fail("Choisissez le dossier de sauvegarde");
    require_usable_folder(folder);
  }
  const SavedBackupPolicy saved = save_backup_policy_with_code(call.db(), p);
  return overview_json(call.db(), p, saved.status, saved.display_code);
}

std::string run_now(App& app, const std::string& token) {
  AuthCall call(app);
  require_manager(call, token);
  const BackupPolicy policy = load_backup_policy(call.db());
  if (trimmed(policy.directory).empty()) fail("Configurez d'abord le dossier de sauvegarde");
  require_full_path(trimmed(policy.directory));
  refuse_work_folders(trimmed(policy.directory));
  // The code is made (when an archive will need it) and read before the run:
  // once the run has recorded its outcome, the reply needs nothing more of
  // the database, so a success is never answered as a failure.
  // Without the organisation's key the archive is sealed with the code, which the run would make anyway.
  const auto code = format_backup_recovery_code(call.db(), policy.enabled || !backup_environment_value());
  const BackupStatus status = backup_run(call.db(), policy, {backup_work_dir(), true});
  if (status.error) fail(*status.error);
  return overview_json(call.db(), policy, status, code);
}

std::string archive_open(App& app, const std::string& path, const std::optional<std::string>& typed,
                         const std::optional<std::string>& save_to, const std::optional<std::string>& token) {
  AuthCall call(app);
  require_manager_or_new_installation(call, token);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) fail(ec ? ec.message() : std::string("No such file or directory (os error 2)"));
  const std::optional<std::string> stored = load_backup_recovery_code(call.db());
  const bool code_typed = typed && !trimmed(*typed).empty();
  std::vector<std::optional<std::string>> candidates;
  if (code_typed) {
    auto parsed = parse_backup_recovery_code(*typed);
    if (!parsed) {
      // A typed text that is no code is refused before anything else is tried,
      // but only for an archive that needs a code.
      std::ifstream in(path, std::ios::binary);
      char head[5] = {};
      in.read(head, 5);
      if (in.gcount() == 5 && std::string_view(head, 5) == "KRBK2" && fs::file_size(path, ec) >= 41) fail("wrongCode");
    }
    candidates.push_back(parsed);
  } else {
    // A code the user typed is the only one tried: a wrong one is answered as
    // wrong even on the PC whose own code would open the archive.
    candidates.push_back(stored);
  }
  std::optional<ArchiveKey> form1;
  if (auto env = backup_environment_value()) {
    form1 = backup_environment_key(*env);
  } else {
    try {
      auto secret = auth::auth_signing_secret(call.state());
      form1 = backup_environment_key(std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()));
    } catch (const Error&) {
    }
  }
  // The image is written beside its destination and named only once it
  // proved whole; a refusal leaves every folder as it was.
  const bool to_staging = !save_to || trimmed(*save_to).empty();
  const fs::path scratch_dir = backup_work_dir();
  prepare_private_work_dir(scratch_dir);
  const fs::path scratch = scratch_dir / "opened-image";
  const OpenedArchive opened = open_backup_file(path, scratch, candidates, form1);
  switch (opened.outcome) {
    case ArchiveOutcome::Image: break;
    case ArchiveOutcome::NotArchive: fail("notArchive");
    case ArchiveOutcome::Damaged: fail("damaged");
    case ArchiveOutcome::NoMatchingCode: fail(code_typed ? "wrongCode" : "codeRequired");
    case ArchiveOutcome::NoForm1Key:
    case ArchiveOutcome::Form1KeyRejected: fail("legacyKey");
  }
  fs::path dest;
  if (to_staging) {
    const fs::path staging = restore_staging_dir();
    fs::remove_all(staging, ec);
    prepare_private_work_dir(staging);
    dest = staging / fmt::format("KR-restore-{}.{}", backup_file_stamp(kr::now()), opened.kind == "sqlite" ? "sqlite" : "dump");
  } else {
    dest = fs::path(*save_to);
    refuse_the_active_database(call.db(), dest);
  }
  fs::rename(scratch, dest, ec);
  if (ec) {
    // Another file system: copy, then drop the scratch image.
    fs::copy_file(scratch, dest, fs::copy_options::overwrite_existing, ec);
    std::error_code ignored;
    fs::remove(scratch, ignored);
    if (ec) fail(ec.message() + ": " + dest.string());
  }
  nlohmann::ordered_json j;
  j["path"] = dest.string();
  j["driver"] = opened.kind;
  return j.dump();
}

std::string restore_result_json(const fs::path& path, const std::optional<fs::path>& safety, bool restart,
                                const DatabaseSummary& summary,
                                std::optional<std::int64_t> sales_not_restored = std::nullopt) {
  nlohmann::ordered_json j;
  j["path"] = path.string();
  j["safetyBackupPath"] = safety ? nlohmann::json(safety->string()) : nlohmann::json(nullptr);
  j["requiresRestart"] = restart;
  j["summary"] = nlohmann::ordered_json::parse(database_summary_json(summary));
  // Only a restore answers it: the sales that stay only in the safety copy.
  if (sales_not_restored) j["salesNotRestored"] = *sales_not_restored;
  return j.dump();
}

std::string export_file(App& app, const std::string& path, const std::optional<std::string>& token) {
  AuthCall call(app);
  require_manager_or_new_installation(call, token);
  snapshot_sqlite_database(call.db(), path);
  return restore_result_json(path, std::nullopt, false, sqlite_file_summary(path));
}

std::string inspect_file(App& app, const std::string& path, const std::optional<std::string>& token) {
  AuthCall call(app);
  require_manager_or_new_installation(call, token);
  return restore_result_json(path, std::nullopt, false, sqlite_file_summary(path));
}

std::string restore_file(App& app, const std::string& path, const std::optional<bool>& move_here,
                         const std::optional<bool>& take_over, const std::optional<std::string>& token) {
  AuthCall call(app);
  require_manager_or_new_installation(call, token);
  const DatabaseSummary summary = sqlite_file_summary(path);
  RestoreRequest req{path, std::nullopt, take_over.value_or(false), std::nullopt, backup_work_dir() / "restore"};
  if (move_here.value_or(false)) req.machine_id = tills::this_pc_machine_id(app);
  std::optional<std::string> outcome;
  try {
    auto value = db::app_setting_read(call.db(), auth::kInstanceSecretKey);
    if (value && instance_secret_usable(*value)) req.kept_instance_secret = value;
  } catch (const Error& e) {
    outcome = e.text();
  }
  RestoreOutcome restored;
  if (!outcome) {
    try {
      restored = restore_database(call.db(), req);
    } catch (const Error& e) {
      outcome = e.text();
    }
  }
  // An opened archive's image is dropped once used, but kept when an open
  // day stopped the restore: the screen asks and tries the same image again.
  const bool asked_again = outcome && outcome->find("openDayOn") != std::string::npos;
  if (path_within(restore_staging_dir(), path) && !asked_again) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  if (outcome) fail(*outcome);
  return restore_result_json(path, restored.safety, true, summary, restored.sales_not_restored);
}

}  // namespace

fs::path restore_staging_dir() { return app_path_resolver() / "restore-staging"; }
fs::path backup_work_dir() { return app_path_resolver() / "backup-work"; }

void add_backup_commands(CommandTable& t) {
  t.add("backup_policy_get", "backups", Mode::Sync, reply_backup_json, &policy_get, arg::app, arg::Text{"authToken"});
  t.add("backup_policy_save", "backups", Mode::Sync, reply_backup_json, &policy_save, arg::app,
        arg::Record{"policy", &read_policy}, arg::Text{"authToken"});
  t.add("backup_run_now", "backups", Mode::Sync, reply_backup_json, &run_now, arg::app, arg::Text{"authToken"});
  t.add("backup_archive_open", "backups", Mode::Sync, reply_backup_json, &archive_open, arg::app, arg::Text{"path"},
        arg::OptText{"recoveryCode"}, arg::OptText{"saveTo"}, arg::OptText{"authToken"});
  t.add("db_backup_export", "backups", Mode::Async, reply_backup_json, &export_file, arg::app, arg::Text{"path"},
        arg::OptText{"authToken"});
  t.add("db_backup_inspect", "backups", Mode::Async, reply_backup_json, &inspect_file, arg::app, arg::Text{"path"},
        arg::OptText{"authToken"});
  t.add("db_backup_restore", "backups", Mode::Sync, reply_backup_json, &restore_file, arg::app, arg::Text{"path"},
        arg::OptBool{"moveToThisPc"}, arg::OptBool{"takeOverOpenDay"}, arg::OptText{"authToken"});
}

}  // namespace kr::app
