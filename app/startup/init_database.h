#pragma once
// Opening the database at start: from the environment, through the shop link
// (with the French dialogs and the retry loop when the shop database does not
// answer), or the configured target. Either returns the ready handle or ends
// the process (throws ExitProcess).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/startup/dialogs.h"
#include "app/startup/shop_services.h"
#include "db/config/types.h"
#include "db/frame/db_state.h"

namespace kr::app {

struct InitDatabaseDeps {
  ShopServices& shop;
  StartupDialogs& dialogs;
  // Opens a target with its whole schema step; throws kr::Error.
  std::function<std::unique_ptr<db::Connection>(const db::DatabaseTarget&)> open_database;
  // This PC's signing secret as hexadecimal text, made when missing.
  std::function<std::string(db::DbState&)> instance_secret_hex;
  // The installation folder (that of the executable), when known.
  std::optional<std::filesystem::path> program_folder;
};

std::unique_ptr<db::DbState> init_database(InitDatabaseDeps& deps, const std::filesystem::path& db_path,
                                           const db::ResolvedDbConfig& config);

// Whether an IPv4 address text lies in 100.64.0.0/10.
bool is_tailscale_address(const std::string& host);

}  // namespace kr::app
