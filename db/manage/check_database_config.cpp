/*
 * Test-opens a configured database with a bounded wait for the PostgreSQL connection. The limit
 * goes into a copy of the target, so the caller gets back the target with its own connection text.
 */
#include "db/manage/check_database_config.h"

#include <libpq-fe.h>

#include <charconv>
#include <variant>

#include "db/config/managed_config.h"
#include "db/open/connect_postgres.h"
#include "db/open/open_database.h"

namespace kr::db {

namespace {

// The whole text must be a number from 1 to the limit: with 10, "10" passes, while "0", "11", "5s"
// and an empty text fail.
bool within(const char* text, int limit) {
  int n = 0;
  const char* end = text + std::char_traits<char>::length(text);
  auto [p, ec] = std::from_chars(text, end, n);
  return ec == std::errc() && p == end && n > 0 && n <= limit;
}

}  // namespace

std::string with_connect_timeout(const std::string& url, int seconds) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &err);
  if (!options) {
    if (err) PQfreemem(err);
    return url;
  }
  std::string out;
  bool short_enough = false;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    // libpq lists every option it knows; those left unset have no value.
    if (!o->val) continue;
    const std::string keyword = o->keyword;
    if (keyword == "connect_timeout") {
      short_enough = within(o->val, seconds);
      // Left out of the rebuilt text, since the last line appends the new limit.
      continue;
    }
    out += keyword + "=" + quote_conninfo(o->val) + " ";
  }
  PQconninfoFree(options);
  if (short_enough) return url;
  return out + "connect_timeout=" + std::to_string(seconds);
}

DatabaseTarget check_database_config(const std::filesystem::path& data_folder, const ManagedDatabaseConfig& config) {
  const DatabaseTarget target = config_to_target(config, data_folder / "pos.sqlite");
  DatabaseTarget probe = target;
  if (auto* pg = std::get_if<PostgresTarget>(&probe)) pg->url = with_connect_timeout(pg->url, kConfigTestConnectTimeoutSeconds);
  // Opened for the test alone: the connection closes as it goes out of scope.
  open_database(probe);
  return target;
}

}  // namespace kr::db
