/*
 * Builds JSON failure texts with their position, and gives a system error's own message unchanged.
 */
#include "db/frame/error_text.h"

#include <fmt/format.h>

namespace kr::db {

std::string json_error_text(const std::string& what, int line, int column) {
  return fmt::format("{} at line {} column {}", what, line, column);
}

std::string io_error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace kr::db
