#include "app/startup/data_folder.h"

#include <cstdlib>
#include <system_error>

#include "db/error.h"

namespace kr::app {

std::optional<std::filesystem::path> data_folder_location() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "kavrelo";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "kavrelo";
  return std::nullopt;
}

std::filesystem::path app_path_resolver() {
  auto dir = data_folder_location();
  if (!dir) fail("No application data folder: neither XDG_DATA_HOME nor HOME is set");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) fail(ec.message());
  return *dir;
}

}  // namespace kr::app
