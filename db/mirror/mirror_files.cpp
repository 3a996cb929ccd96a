/*
 * Looks at the name itself without following a symbolic link; any lookup error reads as absent.
 */
#include "db/mirror/mirror_files.h"

#include <system_error>

namespace kr::db {

bool mirror_exists(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::symlink_status(folder / kMirrorFileName, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace kr::db
