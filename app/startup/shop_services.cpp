/*
 * Passes the PostgreSQL programs folder to and from the backup tools and takes the ShopServices
 * object from the shop-link module, keeping no state here.
 */
#include "app/startup/shop_services.h"

#include "app/shop/shop_start.h"
#include "db/backup/pg_tools.h"

namespace kr::app {

void record_postgres_programs(const std::filesystem::path& folder) { db::backup::record_postgres_programs(folder); }

std::optional<std::filesystem::path> postgres_programs_folder() { return db::backup::postgres_programs_folder(); }

std::unique_ptr<ShopServices> default_shop_services() { return shop::linked_shop_services(); }

}  // namespace kr::app
