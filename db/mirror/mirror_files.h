#pragma once
// The files of a phone that follows a shop, all directly in the phone data
// folder (the folder of pos.sqlite). The phone follows a shop exactly while
// the mirror file is present.
#include <filesystem>
#include <string_view>

namespace kr::db {

inline constexpr std::string_view kMirrorFileName = "phone-mirror.sqlite";
inline constexpr std::string_view kMirrorDownloadName = "phone-mirror.sqlite.download";
inline constexpr std::string_view kMirrorIncomingName = "phone-mirror.sqlite.incoming";
inline constexpr std::string_view kOwnShopName = "own-shop.sqlite";
inline constexpr std::string_view kLinkedStaffName = "linked-staff.json";

// Whether the folder's mirror file is present (any kind of entry by that
// name counts); never fails.
bool mirror_exists(const std::filesystem::path& folder);

}  // namespace kr::db
