#pragma once
// The shop link of this PC on disk: "shop-link.json" in the data folder, read
// at every start. The PostgreSQL password and the shop's signing secret are
// never stored in clear: they are sealed together with this machine's key, so
// a copy of the file taken to another PC does not open there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/startup/shop_services.h"
#include "db/secrets/secret_sealer.h"

namespace kr::shop {

inline constexpr std::string_view kShopLinkFileName = "shop-link.json";

// The two secrets sealed inside the file, before sealing a compact JSON
// object {"password", "auth_secret"} (also read from the array of the two).
struct LinkSecrets {
  std::string password;
  std::string auth_secret;
};
LinkSecrets read_link_secrets(std::string_view text);

// No link when the file's metadata cannot be read (it does not exist); the
// link; or kr::Error: "shop-link.json: " + the reader's message for a file
// that is not a valid link, "shop-link.json was written by a newer Kavrelo"
// for any version other than 1 (checked before the secrets are opened), the
// unsealing error text unchanged, or the system's text when reading fails.
std::optional<app::ShopLink> shop_link_file_read(const std::filesystem::path& folder,
                                                 const secrets::SecretSealer& sealer = secrets::machine_sealer());

// The file's text for a link: two-space indentation, keys in the order
// version, role, host, port, certificate, sealed; no line break at the end.
std::string shop_link_file_text(const app::ShopLink& link,
                                const secrets::SecretSealer& sealer = secrets::machine_sealer());

// Creates the folder when missing and replaces the file whole (a crash
// leaves the old file or the new one, never half of one). kr::Error with the
// system's or the sealing's text.
void shop_link_file_write(const std::filesystem::path& folder, const app::ShopLink& link,
                          const secrets::SecretSealer& sealer = secrets::machine_sealer());

// Removes the file; nothing to do when it is not there.
void shop_link_file_remove(const std::filesystem::path& folder);

}  // namespace kr::shop
