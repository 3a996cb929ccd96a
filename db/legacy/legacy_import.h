#pragma once
// The one-time import of the older application's JSON stores lying in a data
// folder: saved register carts, sales, shifts, work sessions, cash movements
// and settings. The mark "legacy-json-bootstrap-v4" (with "-v3" beside it)
// is written once everything went in, and makes every later run a no-op.
//
// A run stops at the first failure, with its text unchanged (a store that
// does not read, a refused write, a database error) and writes no mark;
// what went in stays. Every step is written so that running it again
// completes the import without a duplicate: sales and movements already
// stored are skipped, shifts and register carts go in whole or not at all,
// a stored work session is only ever closed, a setting only fills a
// missing key (but for the user profiles, below).
//
// No lock is held across records: each write takes the handle's lock for
// its own statement or transaction.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/cash/cash_records.h"
#include "db/frame/db_state.h"
#include "db/sales/sale.h"

namespace kr::legacy {

inline constexpr std::string_view kJsonImportMark = "legacy-json-bootstrap-v4";
inline constexpr std::string_view kJsonImportMarkV3 = "legacy-json-bootstrap-v3";
// The register whose saved cart tells whether the carts were imported.
inline constexpr std::string_view kMainRegister = "register-main";

// `seed_text` is the installation's seed list of default users: stored
// profiles equal to it may be replaced by the older data's.
void import_legacy_json_stores(db::DbState& db, const std::filesystem::path& folder, std::string_view seed_text);

// The sessions of "sessions.json", repaired so that at most one session per
// register stays active (the newest, and only while its register has a
// matching open shift), then written: new ones inserted, stored ones only
// closed when the file closed them.
void import_legacy_work_sessions(db::DbState& db, std::vector<cash::WorkSession> sessions);

// One shift row (13 columns), the other columns replaced on a conflict of id.
void insert_legacy_shift(db::DbState& db, const cash::RegisterShift& shift);

// Writes a sale the database does not hold (or replaces the stored one):
// refused with "La période TVA du <date> est déjà déposée" when a new sale
// falls in a filed VAT period, or when a serial it carries is already sold
// to another sale. Stock levels do not move. One transaction.
void sales_import_missing(db::DbState& db, const sales::Sale& sale);

// The ids of the stored sales.
std::set<std::string> stored_sale_ids(db::DbState& db);

// Imported history carries amounts and quantities as the older data held
// them; beyond the program's bounds a sum loses its cents, and a sale line's
// VAT rate must lie between 0 and 100 as a sale's own. Refuses with the
// bounds' French texts.
void require_history_bounds(const sales::Sale& sale);
void require_history_bounds(const cash::CashMovement& movement);
void require_history_bounds(const cash::WorkSession& session);
void require_history_bounds(const cash::RegisterShift& shift);

}  // namespace kr::legacy
