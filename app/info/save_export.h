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

class App;

std::string save_export(const std::string& path, std::string_view bytes);

// Refuses, with "Choisissez un fichier différent de la base de données
// active", a path that is the shop's open SQLite file or one of its
// journals: an export written there would replace the shop's data.
void refuse_the_shops_database(const App& app, const std::string& path);

}  // namespace kr::app
