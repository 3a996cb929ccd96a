#pragma once
// The data files of the earlier JSON storage in the application data folder,
// which the start-up's local-data check and the legacy import look for. A
// wipe removes them so that the wiped data does not come back from them.
#include <array>
#include <filesystem>
#include <string_view>

namespace kr::db {

inline constexpr std::array<std::string_view, 6> kLegacyDataFiles = {
    "shifts.json", "sessions.json", "sales.json", "cash-movements.json", "settings-store.json", ".sys_metadata.key",
};
// Every file whose name ends so is a till's saved session of that storage.
inline constexpr std::string_view kLegacySessionSuffix = ".session.json";

// Removes the six files (in that order) and every "*.session.json" of
// `folder`. Best effort: a file that cannot be removed, or a folder that
// cannot be listed, is left as it is; nothing is reported.
void remove_legacy_data_files(const std::filesystem::path& folder);

}  // namespace kr::db
