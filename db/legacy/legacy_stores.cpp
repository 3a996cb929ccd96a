/*
 * Finds the store files in a folder and passes their text to the readers. Each read goes through
 * read_store_text, which applies the size limit and then the UTF-8 check before any parsing; the
 * two stat helpers let an importer test a file without opening it.
 */
#include "db/legacy/legacy_stores.h"

#include <sys/stat.h>

#include <cstdint>

#include "db/config/text.h"
#include "db/error.h"
#include "db/util/file_bytes.h"

namespace kr::legacy {

namespace fs = std::filesystem;

std::string store_too_large_text(const fs::path& file) {
  // The shift turns bytes back into Mio: 268435456 >> 20 is 256.
  return "Le fichier " + file.filename().string() + " de l'ancienne version dépasse " +
         std::to_string(kMaxStoreBytes >> 20) + " Mio : il n'est pas importé";
}

void require_store_size(const fs::path& file) {
  struct stat st {};
  // A missing entry or a directory passes without error; exactly kMaxStoreBytes is accepted, one
  // byte more is refused.
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxStoreBytes)
    fail(store_too_large_text(file));
}

std::string read_store_text(const fs::path& file) {
  // The limit is given again here because a file can grow after require_store_size looked at it.
  std::string text = read_file_bytes(file, kMaxStoreBytes, store_too_large_text(file));
  if (!db::is_valid_utf8(text)) fail("stream did not contain valid UTF-8");
  return text;
}

std::vector<sales::Sale> read_legacy_sales(const fs::path& folder) {
  return read_sales_json(read_store_text(folder / kSalesStore));
}

std::vector<cash::RegisterShift> read_legacy_shifts(const fs::path& folder) {
  return read_register_shifts(read_store_text(folder / kShiftsStore));
}

std::vector<cash::WorkSession> read_legacy_work_sessions(const fs::path& folder) {
  return read_work_sessions_json(read_store_text(folder / kSessionsStore));
}

std::vector<cash::CashMovement> read_legacy_cash_movements(const fs::path& folder) {
  return read_cash_movements_json(read_store_text(folder / kCashMovementsStore));
}

LegacySettings read_legacy_settings(const fs::path& folder) {
  return parse_legacy_settings(read_store_text(folder / kSettingsStore));
}

sales::RegisterSessionState read_legacy_register_session(const fs::path& file) {
  return read_register_session_state(read_store_text(file));
}

bool store_present(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace kr::legacy
