#include "db/legacy/legacy_import.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "db/cash/cash_movements.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_store.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/json/write.h"
#include "db/legacy/legacy_stores.h"
#include "db/purchases/purchase_reads.h"
#include "db/registers/register_sessions.h"
#include "db/sales/register_session_fast.h"
#include "db/sales/sale_store.h"
#include "db/settings/app_settings.h"
#include "db/users/users_bootstrap.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::legacy {

namespace fs = std::filesystem;

namespace {

std::set<std::string> stored_ids(db::DbState& db, std::string_view table) {
  return db.run([&](db::Connection& c) {
    std::set<std::string> out;
    c.each("SELECT id FROM " + std::string(table), {}, [&](const db::Row& r) { out.insert(r.text(0)); });
    return out;
  });
}

// The register's newest active work session, by start time.
std::optional<cash::WorkSession> active_session_of_register(db::Connection& c, std::string_view register_id) {
  return c.optional("SELECT " + std::string(cash::kSessionColumns) +
                        c.render(" FROM work_sessions WHERE register_id = {p1} AND status = 'active' "
                                 "ORDER BY start_time DESC LIMIT 1"),
                    {std::string(register_id)}, cash::work_session_row);
}

// The register carts of every "*.session.json" of the folder, read before
// anything is written, then saved together: a failure leaves none of them,
// so that a later run (which only imports while the main register has no
// saved cart) finds the same files to import.
void import_register_carts(db::DbState& db, const fs::path& folder) {
  if (registers::register_session_load(db, std::string(kMainRegister))) return;
  std::vector<sales::RegisterSessionState> states;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) fail(db::io_error_text(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) fail(db::io_error_text(ec));
    const std::string name = it->path().filename().native();
    // Names that are not UTF-8 are not the stores'.
    if (!db::is_valid_utf8(name) || !name.ends_with(kRegisterSessionSuffix)) continue;
    states.push_back(read_legacy_register_session(it->path()));
    // Only what the till could have saved itself goes in.
    sales::require_session_bounds(states.back());
  }
  if (ec) fail(db::io_error_text(ec));
  if (states.empty()) return;
  // The PostgreSQL keys are taken in one order, whatever the folder's.
  std::stable_sort(states.begin(), states.end(),
                   [](const auto& a, const auto& b) { return a.registerId < b.registerId; });
  db.transact([&](db::Connection& c) {
    if (c.exists(c.render("SELECT 1 FROM register_sessions WHERE register_id = {p1}"), {std::string(kMainRegister)}))
      return;
    for (const auto& s : states) {
      if (c.is_postgres()) registers::lock_register_session_pg(c, s.registerId);
      registers::register_session_upsert(c, s);
    }
  });
}

void import_sales(db::DbState& db, const fs::path& folder) {
  std::set<std::string> seen = stored_sale_ids(db);
  if (!store_present(folder / kSalesStore)) return;
  for (const auto& sale : read_legacy_sales(folder)) {
    if (!seen.insert(sale.id).second) continue;
    sales_import_missing(db, sale);
  }
}

// Shifts go in only into an empty table, all in one transaction: a partial
// import would leave the table not empty and the rest never imported.
void import_shifts(db::DbState& db, const fs::path& folder) {
  if (purchases::shifts_exist(db)) return;
  if (!store_present(folder / kShiftsStore)) return;
  const auto shifts = read_legacy_shifts(folder);
  for (const auto& s : shifts) require_history_bounds(s);
  db.transact([&](db::Connection& c) {
    if (c.one("SELECT EXISTS(SELECT 1 FROM shifts LIMIT 1)", {}, [](const db::Row& r) { return r.boolean(0); })) return;
    for (const auto& s : shifts) cash::upsert_shift(c, s);
  });
}

void import_cash_movements(db::DbState& db, const fs::path& folder) {
  std::set<std::string> seen = stored_ids(db, "cash_movements");
  if (!store_present(folder / kCashMovementsStore)) return;
  for (const auto& m : read_legacy_cash_movements(folder)) {
    if (!seen.insert(m.id).second) continue;
    require_history_bounds(m);
    db.run([&](db::Connection& c) { cash::cash_movement_upsert(c, m); });
  }
}

void import_settings(db::DbState& db, const fs::path& folder, std::string_view seed_text) {
  if (!store_present(folder / kSettingsStore)) return;
  const LegacySettings store = read_legacy_settings(folder);
  const std::int64_t users = db.run([](db::Connection& c) {
    return c.one("SELECT COUNT(*) FROM users", {}, [](const db::Row& r) { return r.i64(0); });
  });
  bool defaults = false;
  if (auto stored = db::app_setting_read(db, kUserProfilesKey)) {
    const nlohmann::json current = parse_json_or_discarded(*stored);
    const nlohmann::json seed = parse_json_or_discarded(seed_text);
    defaults = !current.is_discarded() && !seed.is_discarded() && current == seed;
  }
  const std::string now = now_timestamp_text();
  for (const auto& [key, value] : store.entries) {
    const bool replace = key == kUserProfilesKey && (users == 0 || defaults);
    if (!replace && db::app_setting_read(db, key)) continue;
    db::settings_put(db, key, json::json_value_text(value), now);
  }
}

void require_amounts(std::initializer_list<double> amounts) {
  for (double a : amounts) require_amount(a);
}

}  // namespace

std::set<std::string> stored_sale_ids(db::DbState& db) { return stored_ids(db, "sales"); }

void require_history_bounds(const sales::Sale& s) {
  require_amounts({s.subtotal, s.discount, s.total, s.stampDuty});
  for (const auto& i : s.items) {
    require_quantity(i.quantity);
    if (i.packCount) require_quantity(*i.packCount);
    require_amounts({i.price, i.cost, i.promotionSavings, i.serviceCost.value_or(0)});
    // The books and the VAT ledger take the tax out of the line by its rate:
    // past the rates a sale may carry, a period's VAT can become infinite.
    if (!(i.vatRate >= 0 && i.vatRate <= 100)) fail("Taux de TVA invalide : entre 0 et 100");
  }
}

void require_history_bounds(const cash::CashMovement& m) { require_amount(m.amount); }

void require_history_bounds(const cash::WorkSession& s) {
  require_amounts({s.salesTotal, s.expectedCash, s.openingCash.value_or(0), s.actualCash.value_or(0),
                   s.variance.value_or(0), s.handoverAmount.value_or(0)});
}

void require_history_bounds(const cash::RegisterShift& s) {
  require_amounts({s.openingFloat, s.closingBalance.value_or(0), s.totalSales, s.totalVariance});
}

void sales_import_missing(db::DbState& db, const sales::Sale& sale) {
  require_history_bounds(sale);
  db.transact([&](db::Connection& c) { sales::sale_upsert(c, sale); });
}

void insert_legacy_shift(db::DbState& db, const cash::RegisterShift& shift) {
  require_history_bounds(shift);
  db.run([&](db::Connection& c) { cash::upsert_shift(c, shift); });
}

void import_legacy_work_sessions(db::DbState& db, std::vector<cash::WorkSession> sessions) {
  for (const auto& s : sessions) require_history_bounds(s);
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
    if (a.startTime != b.startTime) return a.startTime > b.startTime;
    return a.id > b.id;
  });

  // Newest first: a session that is still active while a newer one of its
  // register exists, or whose register has no matching open shift, ended.
  std::map<std::string, std::string> newer_start;
  std::map<std::string, std::optional<cash::RegisterShift>> open_shift;
  for (auto& s : sessions) {
    std::optional<std::string> newer;
    if (auto [at, inserted] = newer_start.try_emplace(s.registerId, s.startTime); !inserted) {
      newer = at->second;
      at->second = s.startTime;
    }
    auto shift = open_shift.find(s.registerId);
    if (shift == open_shift.end())
      shift = open_shift.emplace(s.registerId, cash::open_shift_of_register(db, s.registerId, std::nullopt)).first;
    const bool matches =
        shift->second && (s.businessDate.empty() || s.businessDate == shift->second->businessDate);
    if (s.status == "active" && (!matches || newer)) {
      s.status = "completed";
      s.endTime = newer ? *newer : now_timestamp_text();
    }
  }
  std::stable_partition(sessions.begin(), sessions.end(), [](const auto& s) { return s.status != "active"; });

  for (const auto& s : sessions) {
    db.transact([&](db::Connection& c) {
      const auto stored = cash::work_session_by_id(c, s.id, true);
      if (!stored) {
        cash::WorkSession w = s;
        if (w.status == "active") {
          if (auto other = active_session_of_register(c, w.registerId)) {
            w.status = "completed";
            w.endTime = other->startTime;
          }
        }
        cash::save_work_session(c, w);
        return;
      }
      // A stored session is only closed, and only when the file closed the
      // very session (same start) before anyone counted its drawer.
      if (stored->status == "active" && s.status == "completed" && stored->startTime == s.startTime &&
          !stored->actualCash) {
        cash::WorkSession w = *stored;
        w.status = "completed";
        w.endTime = s.endTime;
        cash::save_work_session(c, w);
      }
    });
  }
}

void import_legacy_json_stores(db::DbState& db, const fs::path& folder, std::string_view seed_text) {
  if (users::migration_applied(db, kJsonImportMark)) return;
  // A store too large to read stops the import before any store goes in.
  for (const std::string_view store : {kSalesStore, kShiftsStore, kSessionsStore, kCashMovementsStore, kSettingsStore})
    require_store_size(folder / store);
  import_register_carts(db, folder);
  import_sales(db, folder);
  import_shifts(db, folder);
  if (store_present(folder / kSessionsStore)) import_legacy_work_sessions(db, read_legacy_work_sessions(folder));
  import_cash_movements(db, folder);
  import_settings(db, folder, seed_text);
  // Both marks or neither: the first alone would end every later run with
  // the second still missing.
  db.transact([](db::Connection& c) {
    users::record_migration(c, kJsonImportMark, now_timestamp_text());
    users::record_migration(c, kJsonImportMarkV3, now_timestamp_text());
  });
}

}  // namespace kr::legacy
