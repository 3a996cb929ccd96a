#pragma once
// The older application's JSON stores brought into the database, then this
// PC's register binding: what the set-up does after the PC's identity is
// known, and what the binding's retry and its reload after a database
// change do again.
//
// The import stage, while "legacy-json-bootstrap-v4" is missing from the
// database: the five stores ("sales.json", "cash-movements.json",
// "settings-store.json", "sessions.json", "shifts.json") of the older folder
// that the data folder lacks are copied into it; then, unless this PC is a
// member of another PC's shop, the stores of the data folder are imported:
// straight into the database on SQLite; on PostgreSQL into the data
// folder's own "pos.sqlite" (created when missing), which is then merged
// into the shop database.
#include <filesystem>
#include <optional>
#include <string>

#include "app/startup/shop_services.h"
#include "db/frame/db_state.h"
#include "db/registers/binding_state.h"

namespace kr::app::legacy {

// Throws kr::Error with the first failure (a copy, the import, the merge).
void legacy_import_stage(db::DbState& db, const std::filesystem::path& data_folder,
                         const std::optional<ShopLink>& link);

// The import stage, then the binding (registers::establish_register_binding):
// never fails, every failure lands in the binding's error text.
registers::RegisterBindingContent legacy_json_bootstrap(db::DbState& db, const std::filesystem::path& data_folder,
                                                        const std::string& machine_id, bool legacy_data_detected,
                                                        const std::optional<ShopLink>& link);

// The same with this process's data folder and shop link.
registers::RegisterBindingContent legacy_json_bootstrap(db::DbState& db, const std::string& machine_id,
                                                        bool legacy_data_detected);

}  // namespace kr::app::legacy
