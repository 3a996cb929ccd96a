#include "app/startup/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/phone/phone_mode.h"
#include "db/error.h"

namespace kr::app {

std::optional<std::filesystem::path> data_folder_location() {
  // A phone keeps a folder of its own: a PC and a phone on one machine share
  // no file (database, lock, machine id, secrets).
  const char* name = phone::phone_mode_enabled() ? "kavrelo-phone" : "kavrelo";
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / name;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / name;
  return std::nullopt;
}

std::filesystem::path app_path_resolver() {
  auto dir = data_folder_location();
  if (!dir) fail("No application data folder: neither XDG_DATA_HOME nor HOME is set");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) fail(ec.message());
  // The shop's database and keys lie here: this user alone may enter. The
  // one exception is a search-only right of the group of the account that
  // runs a hosted shop's database server when the program runs as root (the
  // server refuses root): it may pass to its own folder, never list or read.
  namespace fs = std::filesystem;
  struct stat folder{}, cluster{};
  const bool server_passes = ::stat(dir->c_str(), &folder) == 0 && (folder.st_mode & S_IXGRP) &&
                             ::stat((*dir / "shop-db").c_str(), &cluster) == 0 && cluster.st_uid != ::geteuid();
  fs::permissions(*dir, fs::perms::owner_all | (server_passes ? fs::perms::group_exec : fs::perms::none),
                  fs::perm_options::replace, ec);
  if (ec) std::fprintf(stderr, "[setup] cannot make %s private: %s\n", dir->c_str(), ec.message().c_str());
  return *dir;
}

}  // namespace kr::app
