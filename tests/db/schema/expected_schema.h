#pragma once
// The objects the two schema scripts must create, in one list for both
// dialects, so a table, index or guard added to one script and forgotten in
// the other fails the catalogue test.
#include <string_view>

namespace kr::test::schema {

inline constexpr std::string_view kTables[] = {
    // Database core
    "app_settings", "schema_migrations", "store_profile",
    // Staff accounts
    "users",
};

// Indexes named by the scripts (identical in both dialects).
inline constexpr std::string_view kIndexes[] = {
    "idx_users_passkey_lookup", "idx_users_badge_lookup",
};

}  // namespace kr::test::schema
