// The program's command table against the list of every command the front
// end calls: each row must be one of them, with its owning area, its mode
// and whether it only reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/command/command_table.h"

namespace kr::app {
namespace {

struct Listed {
  std::string owner, mode, access;
};

std::map<std::string, Listed> listed_commands() {
  const char* src = std::getenv("KR_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/app/command/command_names.txt");
  std::map<std::string, Listed> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Listed l;
    fields >> name >> l.owner >> l.mode >> l.access;
    out[name] = l;
  }
  return out;
}

TEST(CommandTable, EveryRowIsAListedCommandWithItsOwnerAndMode) {
  auto listed = listed_commands();
  ASSERT_EQ(listed.size(), 337u);
  CommandTable table = build_command_table();
  ASSERT_FALSE(table.rows().empty());
  for (const auto& row : table.rows()) {
    auto it = listed.find(row.name);
    ASSERT_NE(it, listed.end()) << row.name << " is not a front-end command";
    EXPECT_EQ(row.owner, it->second.owner) << row.name;
    EXPECT_EQ(row.mode == Mode::Async ? "async" : "sync", it->second.mode) << row.name;
    EXPECT_EQ(row.access == Access::Read ? "read" : "write", it->second.access) << row.name;
    for (const auto& a : row.args) {
      bool injected = a.kind == ArgKind::App || a.kind == ArgKind::Window || a.kind == ArgKind::Db;
      if (!injected) EXPECT_EQ(std::string(a.key).find_first_of("_-"), std::string::npos) << row.name << " " << a.key;
    }
  }
}

// Every listed command says whether it only reads ("read": it runs on reader
// connections) or writes: a new command added without saying is refused here.
TEST(CommandTable, EveryListedCommandSaysReadOrWrite) {
  for (const auto& [name, l] : listed_commands())
    EXPECT_TRUE(l.access == "read" || l.access == "write")
        << name << ": end its line in app/command/command_names.txt with \"read\" or \"write\"";
}

// Every read answers only a signed-in caller, but these: what the page
// needs before anyone signs in or to find its devices, the catalogue as
// the shelves show it, cursors and change marks, the window's own till, and
// the phone's own features. A read of money or personal data added without
// a session token fails here.
TEST(CommandTable, ReadsWithoutASessionAreOnlyTheseOnes) {
  const std::set<std::string> needs_nobody = {
      // The program, its set-up and the sign-in screen.
      "app_get_info", "app_get_paths", "app_update_check", "attendance_self_clock_available", "auth_get_mode",
      "auth_is_new_installation", "auth_open_session", "db_status", "profile_get_active", "profile_get_release",
      "settings_get",
      // Devices, files the window saves, printers.
      "file_path_check", "list_serial_ports", "list_system_printers", "list_usb_printers", "print_raw",
      "save_export_bytes", "save_export_file", "scale_discover", "scale_probe", "scale_sync_plu",
      "serial_device_profiles_list",
      // The catalogue and the marks the windows follow changes by.
      "archived_products_list", "catalogue_cursor", "get_catalog_references", "get_price_lists",
      "get_product_families", "get_products", "product_by_code", "products_by_ids", "products_changed_since",
      "products_first_by_name", "sales_cursor",
      // The calling window's own till.
      "shift_get_active", "tills_on_this_pc",
      // The phone's own features and its copy of the shop.
      "phone_bluetooth_devices", "phone_bluetooth_settings", "phone_cache_size", "phone_find_pcs",
      "phone_fingerprint_status", "phone_link_check_proof", "phone_linked_forget_code", "phone_linked_offline",
      "phone_linked_remember",
      "phone_linked_session", "phone_mirror_state", "phone_notice_status"};
  const CommandTable table = build_command_table();
  for (const auto& row : table.rows()) {
    if (row.access != Access::Read) continue;
    bool token = false;
    for (const auto& a : row.args) token = token || a.key == "authToken";
    if (!token) EXPECT_TRUE(needs_nobody.contains(row.name)) << row.name << " reads without a session";
    if (token) EXPECT_FALSE(needs_nobody.contains(row.name)) << row.name << " takes a session now: drop it from the list";
  }
}

TEST(CommandTable, AddingANameTwiceIsRefused) {
  CommandTable t;
  t.add("app_get_info", "shell", Mode::Sync, reply_unit, [] {});
  EXPECT_THROW(t.add("app_get_info", "shell", Mode::Sync, reply_unit, [] {}), std::logic_error);
}

}  // namespace
}  // namespace kr::app

