#pragma once
// The older application's store files in a folder, each read whole as UTF-8
// text and handed to its reader (legacy_readers.h). A failure throws
// kr::Error with the text of the underlying error unchanged: the system's
// message when the file cannot be read, "stream did not contain valid
// UTF-8" when it is not UTF-8, else the reader's message; a file too large
// to read is refused in French before it is read.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/legacy/legacy_readers.h"

namespace kr::legacy {

inline constexpr std::string_view kSalesStore = "sales.json";
inline constexpr std::string_view kShiftsStore = "shifts.json";
inline constexpr std::string_view kSessionsStore = "sessions.json";
inline constexpr std::string_view kCashMovementsStore = "cash-movements.json";
inline constexpr std::string_view kSettingsStore = "settings-store.json";
// Every file whose name ends so holds one register's saved carts.
inline constexpr std::string_view kRegisterSessionSuffix = ".session.json";

// The largest store file read. A store is read whole and then parsed into
// its records, which take a few times its size again: a file past this
// (years of sales of a busy shop stay well below it) is refused before a
// byte of it is read, with kStoreTooLarge naming it.
inline constexpr std::size_t kMaxStoreBytes = std::size_t{256} << 20;
// "Le fichier sales.json de l'ancienne version dépasse 256 Mio : il n'est pas importé"
std::string store_too_large_text(const std::filesystem::path& file);

// The whole file, refused unless it is UTF-8 and at most kMaxStoreBytes.
std::string read_store_text(const std::filesystem::path& file);

// Refuses (store_too_large_text) when the entry is a file larger than
// kMaxStoreBytes; the importers check every store so before writing any.
void require_store_size(const std::filesystem::path& file);

std::vector<sales::Sale> read_legacy_sales(const std::filesystem::path& folder);
std::vector<cash::RegisterShift> read_legacy_shifts(const std::filesystem::path& folder);
std::vector<cash::WorkSession> read_legacy_work_sessions(const std::filesystem::path& folder);
std::vector<cash::CashMovement> read_legacy_cash_movements(const std::filesystem::path& folder);
LegacySettings read_legacy_settings(const std::filesystem::path& folder);
// One "*.session.json" file, given by its path.
sales::RegisterSessionState read_legacy_register_session(const std::filesystem::path& file);

// Whether the entry exists at all (its attributes can be read, whatever it
// is): the importers' test for a store being present.
bool store_present(const std::filesystem::path& path);

}  // namespace kr::legacy
