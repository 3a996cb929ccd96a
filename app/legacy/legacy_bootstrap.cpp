#include "app/legacy/legacy_bootstrap.h"

#include <sys/stat.h>

#include "app/legacy/legacy_data_dir.h"
#include "app/legacy/whole_file_copy.h"
#include "app/shop/link_state.h"
#include "app/startup/data_folder.h"
#include "app/startup/local_merge.h"
#include "db/config/config_file.h"
#include "db/error.h"
#include "db/legacy/legacy_import.h"
#include "db/legacy/legacy_stores.h"
#include "db/open/open_database.h"
#include "db/users/seed_users.h"
#include "db/users/users_bootstrap.h"

namespace kr::app::legacy {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCopiedStores[] = {kr::legacy::kSalesStore, kr::legacy::kCashMovementsStore,
                                              kr::legacy::kSettingsStore, kr::legacy::kSessionsStore,
                                              kr::legacy::kShiftsStore};

bool present(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

void legacy_import_stage(db::DbState& db, const fs::path& data_folder, const std::optional<ShopLink>& link) {
  if (!users::migration_applied(db, kr::legacy::kJsonImportMark) && data_folder.has_parent_path()) {
    const fs::path older = legacy_folder_beside(data_folder);
    for (std::string_view name : kCopiedStores) {
      const fs::path from = older / name;
      const fs::path to = data_folder / name;
      if (present(from) && !present(to)) copy_whole_file(from, to);
    }
  }
  // A member's stores are not the shop's, but its phones go on working there.
  if (link && link->role == "member") {
    carry_paired_phones_at_start(db, data_folder);
    return;
  }

  const std::string seed = users::seed_users_text(data_folder);
  if (db.dialect() == db::Dialect::Sqlite) {
    kr::legacy::import_legacy_json_stores(db, data_folder, seed);
    return;
  }
  try {
    {
      const db::SqliteTarget local{data_folder / "pos.sqlite"};
      db::DbState file(db::ResolvedDbConfig{db::database_config_path(local.path), local, {}},
                       db::open_database(local));
      kr::legacy::import_legacy_json_stores(file, data_folder, seed);
    }
    merge_local_file_at_start(db, data_folder);
  } catch (...) {
    // A merge refused (a day only the shop closed refuses it at every
    // start) must not leave the phones paired here unknown to the shop,
    // holding their waiting sales: they come now, as far as the merge to
    // come maps their registers as it would have.
    carry_paired_phones_at_start(db, data_folder, true);
    throw;
  }
  carry_paired_phones_at_start(db, data_folder);
}

registers::RegisterBindingContent legacy_json_bootstrap(db::DbState& db, const fs::path& data_folder,
                                                        const std::string& machine_id, bool legacy_data_detected,
                                                        const std::optional<ShopLink>& link) {
  return registers::establish_register_binding(db, machine_id, legacy_data_detected,
                                               [&] { legacy_import_stage(db, data_folder, link); });
}

registers::RegisterBindingContent legacy_json_bootstrap(db::DbState& db, const std::string& machine_id,
                                                        bool legacy_data_detected) {
  auto folder = data_folder_location();
  if (!folder) return registers::establish_register_binding(db, machine_id, legacy_data_detected, nullptr);
  return legacy_json_bootstrap(db, *folder, machine_id, legacy_data_detected, shop::shop_link_state());
}

}  // namespace kr::app::legacy
