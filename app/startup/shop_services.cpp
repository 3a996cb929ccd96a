#include "app/startup/shop_services.h"

#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/shop/link_file.h"
#include "app/shop/shop_find.h"
#include "app/shop/tailscale.h"
#include "app/startup/stay_ready.h"
#include "db/error.h"

namespace kr::app {

std::optional<std::filesystem::path> find_postgres_programs(const std::optional<std::filesystem::path>& program_folder) {
  std::vector<std::filesystem::path> candidates;
  if (const char* dir = std::getenv("KR_POSTGRES_DIR"); dir && *dir) candidates.emplace_back(dir);
  if (program_folder) candidates.push_back(*program_folder / "postgres");
  for (const auto& c : candidates) {
    const auto bin = c / "bin";
    bool all = true;
    for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(bin / tool, ec)) {
        all = false;
        break;
      }
    }
    if (all) return bin;
  }
  return std::nullopt;
}

namespace {
std::once_flag g_programs_once;
std::optional<std::filesystem::path> g_programs;
std::mutex g_programs_mutex;
}  // namespace

void record_postgres_programs(const std::filesystem::path& folder) {
  std::call_once(g_programs_once, [&] {
    std::lock_guard lock(g_programs_mutex);
    g_programs = folder;
  });
}

std::optional<std::filesystem::path> postgres_programs_folder() {
  std::lock_guard lock(g_programs_mutex);
  return g_programs;
}

namespace {

// This build reads and writes the link file but cannot start a linked shop
// yet: no link file means the usual local start; a link file that does not
// open says why, one that opens is refused; hosting a new shop is refused
// (the start then keeps the local file).
class LocalOnlyShopServices final : public ShopServices {
 public:
  std::optional<std::filesystem::path> find_postgres_programs(const std::optional<std::filesystem::path>& program_folder) override {
    return app::find_postgres_programs(program_folder);
  }
  std::optional<ShopLink> shop_link_file_read(const std::filesystem::path& data_folder) override {
    if (!shop::shop_link_file_read(data_folder)) return std::nullopt;
    fail("shop-link.json: this build of Kavrelo cannot join a shop database yet");
  }
  std::unique_ptr<db::Connection> shop_db_start_hosted(const ShopLink&, const std::optional<std::filesystem::path>&,
                                                       const std::filesystem::path&) override {
    throw HostedStartError{"this build of Kavrelo cannot start a shop database", false};
  }
  void shop_db_abandon(const ShopLink&, const std::optional<std::filesystem::path>&, const std::filesystem::path&) override {}
  std::optional<std::string> shop_host_lookup(const ShopLink& link) override {
    return shop::shop_host_lookup(shop::system_shop_finder(), link);
  }
  void shop_link_file_write(const std::filesystem::path& data_folder, const ShopLink& link) override {
    shop::shop_link_file_write(data_folder, link);
  }
  void wait_tailscale_ready(int seconds) override {
    shop::wait_tailscale_ready(shop::system_tailscale(), seconds,
                               [](std::chrono::seconds d) { std::this_thread::sleep_for(d); });
  }
  std::string tailscale_state() override { return shop::detect_vpn_networks(shop::system_tailscale()).state; }
  void open_tailscale_app() override {
    try {
      shop::open_tailscale_app(shop::system_tailscale());
    } catch (const Error& e) {
      std::fputs((std::string("[shop] Tailscale could not be opened: ") + e.what() + "\n").c_str(), stderr);
    }
  }
  bool local_postgres_layout(const std::optional<std::filesystem::path>& program_folder, const std::filesystem::path&,
                             int) override {
    return app::find_postgres_programs(program_folder).has_value();
  }
  ShopLink shop_host_setup(const std::optional<std::filesystem::path>&, const std::filesystem::path&, int,
                           const std::filesystem::path&, const std::filesystem::path&, const std::string&) override {
    fail("hosting the shop database is not available in this build");
  }
  void apply_startup_setting_at_launch(const std::filesystem::path& data_folder) override {
    apply_stay_ready_at_launch(data_folder, keep_awake(), autostart_entry_path(), current_exe_text());
  }
};

}  // namespace

std::unique_ptr<ShopServices> default_shop_services() { return std::make_unique<LocalOnlyShopServices>(); }

}  // namespace kr::app
