/*
 * Checks a hand-typed path against what it will be used for, and returns it trimmed or fails with
 * a sentence for the user. `read_path_use` turns the request's word into a `PathUse`, which
 * `check_typed_path` uses to pick one check after the tests common to all uses. Saving and folder
 * use both end in `folder_writable`, which tries a real write instead of reading permission bits.
 * The answer holds only for the moment of the check, so later file work still handles its own
 * errors.
 */
#include "app/info/typed_path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "db/error.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace fs = std::filesystem;

PathUse read_path_use(std::string_view text) {
  if (text == "open") return PathUse::Open;
  if (text == "save") return PathUse::Save;
  if (text == "folder") return PathUse::Folder;
  fail("Usage de chemin inconnu");
}

bool folder_writable(const std::string& folder) {
  // The unique suffix keeps the probe from truncating an existing file or meeting another check's
  // probe.
  const fs::path probe = fs::path(folder) / (".kavrelo-write-test-" + unique_id_suffix());
  bool ok = false;
  {
    std::ofstream out(probe, std::ios::binary);
    out << "ok";
    // Flushing pushes the buffered bytes out, so a write error shows here; a stream that failed to
    // open gives false too.
    ok = static_cast<bool>(out.flush());
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return ok;
}

namespace {

void check_open(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (!fs::exists(status)) fail("Le fichier n'existe pas : " + path);
  if (fs::is_directory(status)) fail("Ce chemin est un dossier, pas un fichier : " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("Fichier illisible : " + path);
}

void check_save(const std::string& path) {
  std::error_code ec;
  const fs::path file(path);
  // A path ending in a slash, such as "/srv/new/", has no file name and is refused even if no such
  // folder exists.
  if (fs::is_directory(file, ec) || !file.has_filename()) fail("Ce chemin est un dossier : ajoutez le nom du fichier");
  // The nearest folder that exists above the file: the missing ones are made
  // when the file is written, inside it.
  fs::path folder = file.parent_path();
  // For "/srv/a/b/f.csv" with only "/srv" present, this climbs from "/srv/a/b" to "/srv/a" to
  // "/srv".
  while (!folder.empty() && !fs::exists(folder, ec)) {
    // A root is its own parent, so without this stop the loop could run forever.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (folder.empty() || !fs::is_directory(folder, ec)) fail("Aucun dossier existant ne mène à : " + path);
  if (!folder_writable(folder.string())) fail("Impossible d'écrire dans le dossier : " + folder.string());
}

void check_folder(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fail("Le dossier n'existe pas : " + path);
  if (!folder_writable(path)) fail("Impossible d'écrire dans le dossier : " + path);
}

}  // namespace

std::string check_typed_path(std::string_view typed, PathUse use) {
  const std::string path(trim_unicode_white_space(typed));
  if (path.empty()) fail("Saisissez un chemin");
  if (!fs::path(path).is_absolute()) {
    fail("Le chemin doit être complet (par exemple C:\\Dossier\\fichier ou /home/boutique/fichier)");
  }
  switch (use) {
    case PathUse::Open:
      check_open(path);
      break;
    case PathUse::Save:
      check_save(path);
      break;
    case PathUse::Folder:
      check_folder(path);
      break;
  }
  return path;
}

}  // namespace kr::app
