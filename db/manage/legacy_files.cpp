/*
 * Deletes the earlier storage's files, first by fixed name, then by walking the folder for the
 * session suffix.
 */
#include "db/manage/legacy_files.h"

#include <string>
#include <system_error>

#include "db/config/text.h"

namespace kr::db {

void remove_legacy_data_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A missing file is no error to fs::remove, and a failure on one name does not stop the next.
  for (std::string_view name : kLegacyDataFiles) fs::remove(folder / name, ec);

  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const fs::directory_iterator end;
  while (it != end) {
    const std::string name = it->path().filename().string();
    // Names that are not valid UTF-8 are not the storage's own.
    std::error_code ignored;
    if (is_valid_utf8(name) && name.ends_with(kLegacySessionSuffix)) fs::remove(it->path(), ignored);
    it.increment(ec);
    if (ec) return;
  }
}

}  // namespace kr::db
