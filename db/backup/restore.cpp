#include "db/backup/restore.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "db/auth/signing_secret.h"
#include "db/backup/backup_create.h"
#include "db/backup/sqlite_copy.h"
#include "db/frame/sqlite_connection.h"
#include "db/manage/sqlite_integrity_check.h"
#include "db/open/schema_level.h"
#include "db/open/schema_step.h"
#include "db/open/time_text.h"
#include "db/secrets/secret_sealer.h"
#include "db/sync/change_journal.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeveralTills =
    "This backup contains several tills and has no unambiguous main register. Restore it normally, then assign this "
    "PC from Register settings.";

std::int64_t page_size_of(Connection& c) {
  return c.one("PRAGMA page_size", {}, [](const Row& r) { return r.i64(0); });
}

// The backup's data, made ready to go in as it is.
void prepare_copy(const RestoreRequest& req, const fs::path& prepared, std::int64_t live_page_size) {
  auto source = [&] {
    try {
      return open_sqlite_read_only(req.backup);
    } catch (const Error& e) {
      fail(std::string("Could not open backup: ") + e.what());
    }
  }();
  auto copy = SqliteConnection::open(prepared, false);
  online_backup_copy(*source, *copy);
  source.reset();
  copy->batch("PRAGMA journal_mode = DELETE");
  // A WAL database only takes pages of its own size.
  if (page_size_of(*copy) != live_page_size) copy->batch(fmt::format("PRAGMA page_size = {}; VACUUM", live_page_size));
  apply_sqlite_schema_tx(*copy);
  // The restored journal goes back to the backup's revisions while phones hold
  // cursors of the live one, often further on: under the same identity they
  // would take the next changes for ones they already have. A new identity
  // makes every phone copy the shop again.
  copy->batch("DROP TABLE IF EXISTS sync_identity");
  journal_identity_install(*copy);
  if (req.machine_id) {
    const auto open_day = copy->one(
        "SELECT (SELECT COUNT(*) FROM shifts WHERE status='open') + (SELECT COUNT(*) FROM work_sessions WHERE "
        "status='active')",
        {}, [](const Row& r) { return r.i64(0); });
    if (open_day > 0 && !req.take_over_open_day) fail("openDayOnOldPc");
    std::string register_id;
    if (copy->one("SELECT EXISTS(SELECT 1 FROM registers WHERE id=?1)", {"register-main"},
                  [](const Row& r) { return r.boolean(0); })) {
      register_id = "register-main";
    } else {
      auto bound = copy->list("SELECT id FROM registers WHERE machine_id IS NOT NULL ORDER BY id", {},
                              [](const Row& r) { return r.text(0); });
      if (bound.size() != 1) fail(std::string(kSeveralTills));
      register_id = bound[0];
    }
    Transaction tx(*copy, TxMode::Immediate);
    // The old PC's other tills ("<its id>:caisse-N") come along under this
    // PC's id: left behind, the sessions open on them that day could be
    // reached from no till, and the day's closure would take their drawers
    // as counted while their cash is counted again in the till that opens
    // in their place.
    const auto old_machine = copy->one("SELECT machine_id FROM registers WHERE id=?1", {register_id},
                                       [](const Row& r) { return r.opt_text(0); });
    const std::string tills_of = "substr(machine_id, 1, length(?1) + 8) = ?1 || ':caisse-'";
    if (old_machine && !old_machine->empty() && *old_machine != *req.machine_id)
      copy->execute("UPDATE registers SET machine_id=NULL WHERE " + tills_of, {*req.machine_id});
    copy->execute("UPDATE registers SET machine_id=NULL WHERE machine_id=?1 OR id=?2", {*req.machine_id, register_id});
    if (old_machine && !old_machine->empty() && *old_machine != *req.machine_id)
      copy->execute("UPDATE registers SET machine_id = ?2 || substr(machine_id, length(?1) + 1) WHERE " + tills_of,
                    {*old_machine, *req.machine_id});
    copy->execute("UPDATE registers SET machine_id=?1 WHERE id=?2", {*req.machine_id, register_id});
    tx.commit();
  }
  if (req.kept_instance_secret) {
    auto restored = copy->optional("SELECT value_json FROM app_settings WHERE key = ?1", {auth::kInstanceSecretKey},
                                   [](const Row& r) { return r.text(0); });
    if (!restored || !instance_secret_usable(*restored))
      copy->execute(
          "INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, ?3) "
          "ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at",
          {auth::kInstanceSecretKey, *req.kept_instance_secret, now_timestamp_text()});
  }
  sqlite_integrity_check(*copy);
}

// One online-backup pass from `file` into the live database, committed whole.
void copy_file_into(Connection& live, const fs::path& file) {
  std::unique_ptr<Connection> source;
  try {
    source = open_sqlite_read_only(file);
  } catch (const Error& e) {
    fail(std::string("Could not open backup: ") + e.what());
  }
  online_backup_copy(*source, live, -1);
}

// A day still being worked: an open shift or an active work session.
std::int64_t open_day_rows(Connection& c, std::string_view schema) {
  const std::string s(schema);
  return c.one("SELECT (SELECT COUNT(*) FROM " + s + ".shifts WHERE status='open') + (SELECT COUNT(*) FROM " + s +
                   ".work_sessions WHERE status='active')",
               {}, [](const Row& r) { return r.i64(0); });
}

// The live database's sales that the prepared copy does not hold: what the
// books lose by the restore (they stay in the safety copy).
std::int64_t sales_missing_from(const fs::path& live_path, const fs::path& prepared) {
  auto copy = SqliteConnection::open(prepared, false);
  copy->execute("ATTACH DATABASE ?1 AS live", {live_path.string()});
  const std::int64_t n = copy->one(
      "SELECT COUNT(*) FROM live.sales l WHERE NOT EXISTS (SELECT 1 FROM main.sales r WHERE r.id = l.id)", {},
      [](const Row& r) { return r.i64(0); });
  copy->execute("DETACH DATABASE live", {});
  return n;
}

}  // namespace

bool instance_secret_usable(std::string_view value_json) {
  auto j = parse_json_or_discarded(value_json);
  if (!j.is_string()) return false;
  const std::string text = j.get<std::string>();
  if (text.starts_with("dpapi-machine:") || text.starts_with("aes256-gcm:"))
    return auth::unseal_instance_secret(secrets::machine_sealer(), text).has_value();
  try {
    auto b = text.find_first_not_of(" \t\r\n");
    auto e = text.find_last_not_of(" \t\r\n");
    auth::decode_hex_secret(b == std::string::npos ? "" : text.substr(b, e - b + 1));
    return true;
  } catch (const Error&) {
    return false;
  }
}

fs::path restore_database_file(DbState& db, const RestoreRequest& req, const RestoreFaults& faults) {
  return restore_database(db, req, faults).safety;
}

RestoreOutcome restore_database(DbState& db, const RestoreRequest& req, const RestoreFaults& faults) {
  std::error_code ec;
  if (!fs::is_regular_file(req.backup, ec)) fail("The selected backup file does not exist");
  sqlite_file_summary(req.backup);
  // A backup of a newer program holds a schema this one would put its own
  // older guards over; it may be inspected, not restored.
  refuse_newer_schema(*open_sqlite_read_only(req.backup));
  const auto* live_target = std::get_if<SqliteTarget>(&db.config().target);
  if (!live_target || db.dialect() != Dialect::Sqlite) fail("In-app restore is available only while SQLite is active");
  const fs::path live_path = live_target->path;
  {
    std::error_code e1, e2;
    auto a = fs::canonical(req.backup, e1);
    auto b = fs::canonical(live_path, e2);
    if (!e1 && !e2 && a == b) fail("Choose a backup file different from the active database");
  }
  const fs::path safety = live_path.parent_path() / fmt::format("KR-pre-restore-{}-{}.sqlite",
                                                                backup_file_stamp(kr::now()), unique_id_suffix());
  prepare_private_work_dir(req.work_dir);
  const fs::path prepared = req.work_dir / "restore-prepared.sqlite";
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(p.string() + s), ec);
    }
  } cleanup{prepared};

  // The day open here: its writes after the archive would leave the books.
  // Refused before any work unless the caller confirmed the take-over.
  const auto day_open_here = [&](Connection& c) { return c.is_sqlite() && open_day_rows(c, "main") > 0; };
  if (!req.take_over_open_day && db.run(day_open_here)) fail(std::string(kOpenDayHere));
  const std::int64_t live_page_size = db.run([](Connection& c) { return page_size_of(c); });
  // A refusal here has touched nothing live: no safety copy is needed.
  try {
    prepare_copy(req, prepared, live_page_size);
    if (faults.fail_after == "prepare") fail("injected failure after preparing");
  } catch (const Error& e) {
    fail("Restore refused and the previous database was restored automatically: " + e.text());
  }

  return db.run([&](Connection& live) -> RestoreOutcome {
    if (!live.is_sqlite()) fail("In-app restore is available only while SQLite is active");
    // Again under the lock: a day may have opened meanwhile.
    if (!req.take_over_open_day && day_open_here(live)) fail(std::string(kOpenDayHere));
    const std::int64_t left_out = sales_missing_from(live_path, prepared);
    copy_sqlite_with_check(live, safety);
    std::string error;
    try {
      copy_file_into(live, prepared);
      if (faults.fail_after == "copyIn") fail("injected failure after copying in");
      sqlite_integrity_check(live);
      return RestoreOutcome{safety, left_out};
    } catch (const Error& e) {
      error = e.text();
    }
    try {
      if (faults.fail_rollback) fail("injected rollback failure");
      copy_file_into(live, safety);
    } catch (const Error& r) {
      fail("Restore failed (" + error + ") and the automatic rollback also failed (" + r.text() +
           "). Safety copy: " + safety.string());
    }
    fail("Restore refused and the previous database was restored automatically: " + error);
  });
}

}  // namespace kr::db::backup
