#include "app/shop/shop_host.h"

#include <array>
#include <system_error>

#include "app/shop/link_file.h"
#include "app/shop/shop_certificate.h"
#include "app/shop/shop_urls.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/open/open_database.h"
#include "db/secrets/aes_gcm_blob.h"
#include "db/util/ids.h"

namespace kr::shop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPasswordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
static_assert(kPasswordAlphabet.size() == 57);

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A failure while the server was being made or tried: nothing of this run
// stays, whatever each step of the clean-up meets.
void clean_up(const LocalPostgres& s, const fs::path& folder) {
  try {
    local_postgres_stop(s);
  } catch (const Error&) {
  }
  remove_quietly(s.data);
  remove_quietly(local_postgres_log(s));
  remove_quietly(folder / kShopCertificateFile);
  remove_quietly(folder / kShopKeyFile);
}

}  // namespace

std::string random_shop_password(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out += kPasswordAlphabet[b % kPasswordAlphabet.size()];
  return out;
}

std::string new_shop_password() {
  std::array<std::uint8_t, 32> bytes{};
  secrets::secure_random(bytes.data(), bytes.size());
  return random_shop_password(bytes);
}

void shop_db_init(const LocalPostgres& s, std::string_view password, const CertificatePair& files) {
  // The superuser's password lives for this run only: once the role "kr"
  // exists nothing needs the superuser again.
  const std::string admin_password = new_shop_password();
  local_postgres_initdb(s, admin_password);
  write_postgres_config(s, files);
  run_local_postgres(s);
  create_shop_role(s, admin_password, password);
  local_postgres_ensure_database(s, password, kShopDatabaseName);
}

std::unique_ptr<db::DbState> shop_move_target(std::unique_ptr<db::Connection> conn, const std::string& url,
                                              const fs::path& folder) {
  db::ResolvedDbConfig config{folder / "database-config.json", db::PostgresTarget{url},
                              db::DatabaseConfigSource::SavedFile};
  return std::make_unique<db::DbState>(std::move(config), std::move(conn));
}

db::move::MoveOutcome shop_move_through_trial(const LocalPostgres& s, std::string_view password,
                                              const fs::path& db_path) {
  std::optional<std::string> error;
  db::move::MoveOutcome outcome;
  bool created = false;
  bool kept = false;
  try {
    local_postgres_drop_database(s, password, kTrialDatabase);
    local_postgres_ensure_database(s, password, kTrialDatabase);
    created = true;
  } catch (const Error& e) {
    error = e.what();
  }
  if (created) {
    const std::string url = local_database_url(s.port, password, kTrialDatabase);
    try {
      auto target = shop_move_target(db::open_database(db::PostgresTarget{url}), url,
                                     db_path.has_parent_path() ? db_path.parent_path() : fs::path("."));
      outcome = db::move::shop_move_run(*target, db_path, /*keep_proof=*/true);
      target.reset();
      if (!outcome.moved) {
        error = "The trial database already held a shop";
      } else {
        // The moved data must pass the opening's checks and repairs too.
        db::open_database(db::PostgresTarget{url});
        // The proven copy is the shop's: the rows move once.
        local_postgres_take_as_shop(s, password, kTrialDatabase);
        kept = true;
      }
    } catch (const Error& e) {
      error = e.what();
    }
    if (!kept) {
      try {
        local_postgres_drop_database(s, password, kTrialDatabase);
      } catch (const Error& e) {
        if (!error) error = e.what();
      }
    }
  }
  if (error) fail(*error);
  return outcome;
}

db::move::MoveOutcome shop_trial_move(const LocalPostgres& s, std::string_view password, const fs::path& db_path) {
  try {
    return shop_move_through_trial(s, password, db_path);
  } catch (const Error& e) {
    fail(std::string("shop:move-failed: ") + e.what());
  }
}

void shop_db_set_aside(const fs::path& cluster) {
  std::error_code ec;
  const auto st = fs::symlink_status(cluster, ec);
  if (ec || !fs::exists(st)) return;
  fs::path aside = cluster;
  aside.replace_extension("abandoned-" + unique_id_suffix());
  fs::rename(cluster, aside, ec);
  if (ec) fail(cluster.string() + ": " + ec.message());
}

HostedShop shop_host_setup(const LocalPostgres& s, const fs::path& data_folder, const fs::path& db_path,
                           const std::string& secret_hex) {
  if (shop_link_file_read(data_folder)) fail("shop:already-linked");

  // An earlier attempt's cluster is stopped and kept aside, never reused.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(s.data, ec))) {
    try {
      local_postgres_stop(s);
    } catch (const Error&) {
    }
    shop_db_set_aside(s.data);
  }

  const std::string password = new_shop_password();
  const ShopCertificate cert = make_shop_certificate();
  const CertificatePair files{data_folder / kShopCertificateFile, data_folder / kShopKeyFile};
  fs::create_directories(data_folder, ec);
  if (ec) fail(ec.message());
  db::write_file_atomically(files.certificate, cert.certificate_pem, 0600);
  hand_to_server(files.certificate);
  db::write_file_atomically(files.key, cert.key_pem, 0600);
  hand_to_server(files.key);

  try {
    shop_db_init(s, password, files);
  } catch (const Error& e) {
    clean_up(s, data_folder);
    fail(std::string("shop:server-failed: ") + e.what());
  }
  db::move::MoveOutcome moved;
  try {
    moved = shop_trial_move(s, password, db_path);
  } catch (const Error&) {
    clean_up(s, data_folder);
    throw;
  }

  HostedShop hosted;
  hosted.link.role = "host";
  hosted.link.host = "";
  hosted.link.password = password;
  hosted.link.auth_secret = secret_hex;
  hosted.link.certificate = cert.certificate_pem;
  hosted.link.port = s.port;
  // The server keeps running: the next start finds it so.
  shop_link_file_write(data_folder, hosted.link);
  hosted.tables = moved.tables;
  hosted.rows = moved.rows;
  return hosted;
}

}  // namespace kr::shop
