#pragma once
// Paths typed by hand where no file dialog exists (a page in a plain browser
// through the local bridge). A typed path is taken only when it is a full
// path that fits its use: a file to open exists and can be read; a file to
// save names a file whose folder exists, or can be made under an existing
// folder this program can write in; a folder exists and can be written in.
// The checks write nothing but a probe file they remove at once.
// Refusals are French sentences the screens show unchanged.
#include <string>
#include <string_view>

namespace kr::app {

enum class PathUse { Open, Save, Folder };

// "open", "save" or "folder"; anything else: "Usage de chemin inconnu".
PathUse read_path_use(std::string_view text);

// The path trimmed, or the refusal: "Saisissez un chemin" (blank), "Le
// chemin doit être complet (par exemple C:\Dossier\fichier ou
// /home/boutique/fichier)" (relative), then by use: "Le fichier n'existe
// pas : {path}", "Ce chemin est un dossier, pas un fichier : {path}",
// "Fichier illisible : {path}"; "Ce chemin est un dossier : ajoutez le nom
// du fichier", "Aucun dossier existant ne mène à : {path}", "Impossible
// d'écrire dans le dossier : {folder}"; "Le dossier n'existe pas : {path}".
std::string check_typed_path(std::string_view typed, PathUse use);

// Whether this program can create a file in `folder` (an existing folder):
// a probe file is written, flushed and removed.
bool folder_writable(const std::string& folder);

}  // namespace kr::app
