#pragma once
// What the start needs of the shop link: reading the link, starting or
// reaching the shop's PostgreSQL database, hosting a new shop, and the VPN
// checks of a member PC. The real services come with the shop-link module;
// `default_shop_services()` gives the ones this build has.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/frame/connection.h"

namespace kr::app {

struct ShopLink {
  std::string role;  // "host" or "member"
  std::string host;
  std::uint16_t port = 0;
  std::string password;
  // The shop's signing secret, lowercase hexadecimal: every PC of the shop
  // signs and checks session tokens with it.
  std::string auth_secret;
  // The host server's TLS certificate (PEM), which identifies the shop on
  // the network.
  std::string certificate;
};

// A failed start of the shop database; `move_failed` when it failed while
// moving this PC's local data into it.
struct HostedStartError {
  std::string text;
  bool move_failed = false;
};

struct HostedConnection {
  std::unique_ptr<db::Connection> conn;
  std::string url;
};

class ShopServices {
 public:
  virtual ~ShopServices() = default;
  // The folder of the PostgreSQL programs this PC's server would run from.
  virtual std::optional<std::filesystem::path> find_postgres_programs(const std::optional<std::filesystem::path>& program_folder) = 0;
  // No link, a link, or kr::Error when the file exists but cannot be used.
  virtual std::optional<ShopLink> shop_link_file_read(const std::filesystem::path& data_folder) = 0;
  // The open connection and the URL it was opened with (the other
  // connections of the process use it too), or throws HostedStartError.
  virtual HostedConnection shop_db_start_hosted(const ShopLink& link,
                                                const std::optional<std::filesystem::path>& program_folder,
                                                const std::filesystem::path& db_path) = 0;
  virtual void shop_db_abandon(const ShopLink& link, const std::optional<std::filesystem::path>& program_folder,
                               const std::filesystem::path& data_folder) = 0;
  virtual std::optional<std::string> shop_host_lookup(const ShopLink& link) = 0;
  virtual void shop_link_file_write(const std::filesystem::path& data_folder, const ShopLink& link) = 0;
  virtual void wait_tailscale_ready(int seconds) = 0;
  // Tailscale's state text as the VPN detection reads it ("running", ...).
  virtual std::string tailscale_state() = 0;
  virtual void open_tailscale_app() = 0;
  // Whether a new installation may host by itself: its installation brings
  // the server's programs.
  virtual bool local_postgres_layout(const std::optional<std::filesystem::path>& program_folder,
                                     const std::filesystem::path& cluster_folder, int port) = 0;
  // Sets up this PC as the host of a new shop database; the new link, or kr::Error.
  virtual ShopLink shop_host_setup(const std::optional<std::filesystem::path>& program_folder,
                                   const std::filesystem::path& cluster_folder, int port,
                                   const std::filesystem::path& data_folder, const std::filesystem::path& db_path,
                                   const std::string& secret_hex) = 0;
  virtual void apply_startup_setting_at_launch(const std::filesystem::path& data_folder) = 0;
};

// The folder of the PostgreSQL programs, recorded once per process (the first
// value wins) for the tools that other modules run.
void record_postgres_programs(const std::filesystem::path& folder);
std::optional<std::filesystem::path> postgres_programs_folder();

std::unique_ptr<ShopServices> default_shop_services();

}  // namespace kr::app
