#pragma once
// Opening the shop database at start-up for a PC with a link: the host
// starts its own server and, the first time, moves this PC's data into the
// shop database; a member pins the host's certificate and reaches the host's
// server over TLS. A host whose data move failed gives its shop up and
// starts alone again on its untouched local file.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/startup/shop_services.h"

namespace kr::shop {

// The open connection and its URL, or throws app::HostedStartError
// (`move_failed` only when the data move, or the opening right after it,
// failed).
app::HostedConnection shop_db_start_hosted(const app::ShopLink& link,
                                           const std::optional<std::filesystem::path>& program_folder,
                                           const std::filesystem::path& db_path);

// Stops the server, sets its cluster aside and removes the link file.
void shop_db_abandon(const app::ShopLink& link, const std::optional<std::filesystem::path>& program_folder,
                     const std::filesystem::path& data_folder);

// The shop services of a real start.
std::unique_ptr<app::ShopServices> linked_shop_services();

}  // namespace kr::shop
