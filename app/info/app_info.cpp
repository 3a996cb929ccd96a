#include "app/info/app_info.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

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

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents". Only
// "$HOME/..." and absolute paths are meaningful there.
std::optional<fs::path> documents_from_user_dirs() {
  auto config = absolute_env("XDG_CONFIG_HOME");
  auto home = env("HOME");
  if (!config) {
    if (!home) return std::nullopt;
    config = fs::path(*home) / ".config";
  }
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view prefix = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      if (!home) return std::nullopt;
      value = *home + value.substr(5);
    }
    if (value.empty() || value[0] != '/') return std::nullopt;
    // A documents folder set to the home folder itself means "none".
    if (home && fs::path(value).lexically_normal() == fs::path(*home).lexically_normal()) return std::nullopt;
    return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

AppInfo app_info() { return AppInfo{kName, kVersion, platform_name(), true}; }

fs::path temp_dir() {
  if (auto t = env("TMPDIR")) return fs::path(*t);
  return fs::path("/tmp");
}

fs::path app_data_dir() {
  if (auto data = absolute_env("XDG_DATA_HOME")) return *data / kAppIdentifier;
  if (auto home = env("HOME")) return fs::path(*home) / ".local" / "share" / kAppIdentifier;
  return temp_dir();
}

fs::path documents_dir() {
  if (auto d = absolute_env("XDG_DOCUMENTS_DIR")) return *d;
  if (auto d = documents_from_user_dirs()) return *d;
  return temp_dir();
}

AppPaths app_paths() { return AppPaths{app_data_dir().string(), documents_dir().string(), temp_dir().string()}; }

std::string write_app_info(const AppInfo& info) {
  nlohmann::ordered_json j;
  j["name"] = info.name;
  j["version"] = info.version;
  j["platform"] = info.platform;
  j["is_packaged"] = info.is_packaged;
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
