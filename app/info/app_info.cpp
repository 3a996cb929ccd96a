#include "app/info/app_info.h"

#include "app/startup/data_folder.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/phone/phone_mode.h"
#include "app/server/lan_origin.h"
#include "app/version.h"

namespace kr::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// XDG base folders must be absolute; a relative value is ignored.
std::optional<fs::path> absolute_env(const char* name) {
  auto v = env(name);
  if (!v || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}

const char* platform_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

}  // namespace

AppInfo app_info() {
  return AppInfo{kName, kVersion, platform_name(), true, phone::phone_mode_enabled(), server::own_lan_origin()};
}

std::optional<fs::path> xdg_user_dir(std::string_view name) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  if (auto d = absolute_env(key.c_str())) return *d;
  auto home = env("HOME");
  // One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents". Only
  // "$HOME/..." and absolute paths are meaningful there.
  auto config = absolute_env("XDG_CONFIG_HOME");
  if (!config) {
    if (!home) return std::nullopt;
    config = fs::path(*home) / ".config";
  }
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = key + "=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      if (!home) return std::nullopt;
      value = *home + value.substr(5);
    }
    if (value.empty() || value[0] != '/') return std::nullopt;
    // A folder set to the home folder itself means "none".
    if (home && fs::path(value).lexically_normal() == fs::path(*home).lexically_normal()) return std::nullopt;
    return fs::path(value);
  }
  return std::nullopt;
}

fs::path temp_dir() {
  if (auto t = env("TMPDIR")) return fs::path(*t);
  return fs::path("/tmp");
}

fs::path app_data_dir() {
  // The same folder the set-up keeps the database in.
  if (auto data = data_folder_location()) return *data;
  return temp_dir();
}

fs::path documents_dir() {
  if (auto d = xdg_user_dir("DOCUMENTS")) return *d;
  return temp_dir();
}

AppPaths app_paths() { return AppPaths{app_data_dir().string(), documents_dir().string(), temp_dir().string()}; }

std::string write_app_info(const AppInfo& info) {
  nlohmann::ordered_json j;
  j["name"] = info.name;
  j["version"] = info.version;
  j["platform"] = info.platform;
  j["is_packaged"] = info.is_packaged;
  j["phone"] = info.phone;
  j["lan_address"] = info.lan_address ? nlohmann::ordered_json(*info.lan_address) : nlohmann::ordered_json(nullptr);
  return write_json(j);
}

std::string write_app_paths(const AppPaths& paths) {
  nlohmann::ordered_json j;
  j["user_data"] = paths.user_data;
  j["documents"] = paths.documents;
  j["temp"] = paths.temp;
  // A folder name that is not valid UTF-8 is shown with U+FFFD in place of
  // the bad bytes rather than failing the call.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kr::app
