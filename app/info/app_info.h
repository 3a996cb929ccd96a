#pragma once
// What the application tells the front end about itself: its name, version
// and platform, and the folders it may offer the user. Nothing here is read
// from disk or created.
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>

#include "app/command/reply.h"

namespace kr::app {

// The application identifier, which names the data folder.
inline constexpr const char* kAppIdentifier = "com.kavrelo.pos";

struct AppInfo {
  std::string name;
  std::string version;
  std::string platform;  // the platform the program runs on ("linux")
  bool is_packaged = true;
  bool phone = false;  // this run is a shop's phone (--phone)
  // Where this program's own pages reach its LAN server
  // ("http://127.0.0.1:8080"); none on a phone, which runs none.
  std::optional<std::string> lan_address;
};

struct AppPaths {
  std::string user_data;  // the application's data folder
  std::string documents;  // the user's documents folder
  std::string temp;       // the system's temporary folder
};

AppInfo app_info();

// The application's data folder as the set-up resolves it
// ($XDG_DATA_HOME/kavrelo, else ~/.local/share/kavrelo), without creating it;
// shown as the temporary folder when neither an absolute XDG_DATA_HOME nor
// HOME is set (the set-up then refuses to start).
std::filesystem::path app_data_dir();
// One of the user's folders by its XDG name ("DOCUMENTS", "DOWNLOAD"):
// XDG_<name>_DIR from the environment, else from
// $XDG_CONFIG_HOME/user-dirs.dirs (where a folder set to the home folder
// itself means none); nothing when the user has none.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view name);
// The user's documents folder; the temporary folder when the user has none.
std::filesystem::path documents_dir();
// The system's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temp_dir();

AppPaths app_paths();

std::string write_app_info(const AppInfo& info);
std::string write_app_paths(const AppPaths& paths);
inline constexpr Reply<AppInfo> reply_app_info{"reply_app_info", &write_app_info};
inline constexpr Reply<AppPaths> reply_app_paths{"reply_app_paths", &write_app_paths};

}  // namespace kr::app
