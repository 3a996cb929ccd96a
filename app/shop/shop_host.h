#pragma once
// Making this PC the host of a shared shop: a PostgreSQL server of its own
// with a fresh password and a self-signed certificate, the shop database
// "kr_shop", a trial move proving that this PC's data moves into it, and the
// link file with the role "host". The running process keeps its database
// until the next start. The trial's copy becomes "kr_shop" with the digest
// of the file it was made from: the next start keeps it when the file still
// holds the same content, and moves the file again otherwise.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/shop/local_postgres.h"
#include "app/startup/shop_services.h"
#include "db/frame/db_state.h"
#include "db/move/shop_move.h"

namespace kr::shop {

inline constexpr std::string_view kShopCertificateFile = "shop-db-cert.pem";
inline constexpr std::string_view kShopKeyFile = "shop-db-key.pem";
inline constexpr std::string_view kClusterFolder = "shop-db";
inline constexpr std::string_view kTrialDatabase = "kr_shop_trial";

// One symbol of "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"
// per byte (the byte modulo 57).
std::string random_shop_password(std::span<const std::uint8_t> bytes);
// 32 symbols from the system's secure random source.
std::string new_shop_password();

// The cluster with its superuser, the TLS configuration, the server running,
// the role "kr" and the database "kr_shop".
void shop_db_init(const LocalPostgres& s, std::string_view password, const CertificatePair& files);

// The data of `db_path` moved into the trial database, that database opened
// once more, then made "kr_shop" carrying the proof of what it was made
// from; the trial database is dropped on a failure. "shop:move-failed: " +
// why.
db::move::MoveOutcome shop_trial_move(const LocalPostgres& s, std::string_view password,
                                  const std::filesystem::path& db_path);
// The same without the prefix on its errors.
db::move::MoveOutcome shop_move_through_trial(const LocalPostgres& s, std::string_view password,
                                              const std::filesystem::path& db_path);

// Renames the cluster folder to "shop-db.abandoned-<suffix>"; nothing when it
// is not there. Its path + ": " + the system's text when that fails.
void shop_db_set_aside(const std::filesystem::path& cluster);

// The database handle a data move works on: the open connection, its URL and
// the configuration file of `folder`.
std::unique_ptr<db::DbState> shop_move_target(std::unique_ptr<db::Connection> conn, const std::string& url,
                                              const std::filesystem::path& folder);

struct HostedShop {
  app::ShopLink link;
  std::uint64_t tables = 0;
  std::uint64_t rows = 0;
};

// Every step of hosting after the caller's checks. A failure while the
// server is made or during the trial leaves nothing of this run behind.
HostedShop shop_host_setup(const LocalPostgres& s, const std::filesystem::path& data_folder,
                           const std::filesystem::path& db_path, const std::string& secret_hex);

}  // namespace kr::shop
