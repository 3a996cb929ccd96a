#pragma once
// Trying a database configuration before it is used or saved: the target it
// names is opened on a connection of its own, with the whole open sequence
// of its dialect (on PostgreSQL that creates or upgrades the schema there),
// and closed at once. The live database handle is never touched.
#include <filesystem>
#include <string>

#include "db/config/types.h"

namespace kr::db {

// How long a configuration test waits for a PostgreSQL server to answer the
// connection: a manager typing a wrong host must not freeze the till.
inline constexpr int kConfigTestConnectTimeoutSeconds = 10;

// `config` turned into its target (the local file is "pos.sqlite" in
// `data_folder`), opened and closed. Returns the target. Throws kr::Error with
// the normalisation texts ("Unsupported database driver.", "Postgres
// connection URL is required.") or the opening's text.
DatabaseTarget check_database_config(const std::filesystem::path& data_folder, const ManagedDatabaseConfig& config);

// A PostgreSQL connection text that gives up connecting after at most
// `seconds`: the text itself when it already sets a time-out in 1..seconds,
// else the same options as key=value pairs with connect_timeout=`seconds`. A
// text that does not parse comes back unchanged (the opening reports it).
std::string with_connect_timeout(const std::string& url, int seconds);

}  // namespace kr::db
