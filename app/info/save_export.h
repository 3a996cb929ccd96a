#pragma once
// Writes a file that the front end produced (an export, a report) to the
// path it chose: creates the missing folders above it, then creates the file
// or replaces its whole content, in place (no temporary file, no rename).
// Returns the path unchanged. Fails with "Chemin de destination vide" for an
// empty path, else with the system's text: "<message> (os error <n>)".
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::app {

std::string save_export(const std::string& path, std::string_view bytes);

}  // namespace kr::app
