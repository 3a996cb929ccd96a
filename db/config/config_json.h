#pragma once
// Strict readers of the two JSON forms of "database-config.json".
//
// Both read one JSON object, ignore keys they do not know (whatever their
// value), and fail on a key of their own given twice, a missing required key
// or a value of the wrong type. Every failure throws kr::Error with the JSON
// error text "<what> at line L column C", where the records are named
// "struct ProtectedDatabaseConfig" / "struct ManagedDatabaseConfig", e.g.
//   invalid type: sequence, expected struct ManagedDatabaseConfig at line 1 column 1
//   missing field `driver` at line 3 column 1
//   duplicate field `driver` at line 3 column 10
//   invalid value: integer `300`, expected u8 at line 2 column 16
// Text values are never quoted back in an error (they may hold a credential).
#include <cstdint>
#include <string>
#include <string_view>

#include "db/config/types.h"

namespace kr::db {

// The sealed form as stored.
struct ProtectedDatabaseConfig {
  std::uint8_t version = 0;            // required, 0-255
  std::string driver;                  // required, as stored
  std::string protected_postgres_url;  // "protectedPostgresUrl", empty when absent
};

ProtectedDatabaseConfig parse_protected_database_config(std::string_view text);

// The older plain form: "driver" required, "postgresUrl" empty when absent.
ManagedDatabaseConfig parse_managed_database_config(std::string_view text);

}  // namespace kr::db
