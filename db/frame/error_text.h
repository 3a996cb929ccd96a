#pragma once
// Texts of the failures of each kind, as returned to callers.
#include <string>
#include <system_error>

struct sqlite3;
struct pg_result;
struct pg_conn;

namespace kr::db {

// SQLite: the message SQLite reports, or "Error code {}: {}" when there is
// only a code.
std::string sqlite_error_text(sqlite3* db, int rc);

// A server report in the full form: message, " (detail)", " [column c]",
// " [constraint k]".
std::string pg_server_error_text(const pg_result* res);
// The client's own text followed by ": " and each cause in turn.
std::string pg_client_error_text(const std::string& client_text, const std::string& cause);
// The short form of any server-reported failure.
inline constexpr const char* kPgShortServerError = "db error";

// "what went wrong at line L column C".
std::string json_error_text(const std::string& what, int line, int column);
std::string io_error_text(const std::error_code& ec);

}  // namespace kr::db
