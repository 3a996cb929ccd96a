#pragma once
// The settings' shop-link commands, for managers only: hosting the shop
// (shop_host), joining another PC's shop (shop_join), the link's status,
// leaving a member's link (shop_leave) and restarting the program so that a
// new link takes effect (shop_restart). A link made or removed here changes
// the file only: the running process keeps the database it started with.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/shop/join_envelope.h"

namespace kr::shop {

// This installation as the commands see it; tests register their own.
struct ShopInstallation {
  // The program's folder, where a copy of PostgreSQL may ship.
  std::optional<std::filesystem::path> program_folder;
  // Whether the system's PostgreSQL (/usr/lib/postgresql) may host too.
  bool system_programs = true;
  // Starts the program again in place of this process.
  std::function<void()> restart;
};

// The registered installation, else this program's own folder.
ShopInstallation installation_of(app::App& app);

struct ShopFolders {
  std::filesystem::path folder;   // the data folder
  std::filesystem::path db_path;  // its "pos.sqlite"
};
// "No data folder", or the path resolver's text.
ShopFolders shop_data_folder(app::App& app);

// Before hosting or joining: no link in use or in the file
// ("shop:already-linked"), and a database the program chose itself
// ("shop:set-up-by-hand" for one set by the environment or by hand).
void shop_link_precheck(app::App& app, const std::filesystem::path& folder);

// {"tables", "rows"} of the trial move.
nlohmann::ordered_json shop_host(app::App& app, std::string_view token);
// {"storeName"}; without an envelope it is fetched from the host's LAN server.
nlohmann::ordered_json shop_join(app::App& app, std::string_view token, std::string_view address,
                                 std::string_view code, const std::optional<JoinEnvelope>& envelope);
nlohmann::ordered_json shop_link_status(app::App& app, std::string_view token);
void shop_leave(app::App& app, std::string_view token);
void shop_restart(app::App& app, std::string_view token);

}  // namespace kr::shop
