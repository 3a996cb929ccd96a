/*
 * Gets the id of a SQLite file from its settings row, or makes one on first use. A stored value is
 * read leniently; a new one is inserted, read back and parsed strictly. Both paths end in the same
 * blank check, and the row is the only state.
 */
#include "db/move/sqlite_source_id.h"

#include <nlohmann/json.hpp>

#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::db::move {

namespace {

std::optional<std::string> stored_id(Connection& c) {
  return c.optional("SELECT value_json FROM app_settings WHERE key = ?1", {kSourceIdKey},
                    [](const Row& r) { return r.text(0); });
}

// A JSON string gives its text; any other stored text is taken as it is,
// without the double quotes around it.
std::string read_lenient(const std::string& stored) {
  try {
    // Valid JSON that is no string, such as 123, falls through and gives its raw text; so does
    // bare abc, where the parse throws.
    const auto j = nlohmann::json::parse(stored);
    if (j.is_string()) return j.get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  // The view only narrows over the stored text: "abc with its closing quote lost gives abc.
  std::string_view s = stored;
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

std::string checked(std::string id) {
  // Trimming serves the test alone: the id is returned with any white space around it, so it stays
  // equal to what was stored.
  if (trim_unicode_white_space(id).empty()) fail("Legacy SQLite source id is empty");
  return id;
}

}  // namespace

std::string sqlite_source_id(Connection& c) {
  // A row that exists is never replaced: a blank one fails here instead of getting a fresh id.
  if (auto stored = stored_id(c)) return checked(read_lenient(*stored));
  const std::string fresh = "sqlite-source-" + now_unix_text() + "-" + unique_id_suffix();
  // OR IGNORE keeps a row that another connection stored after the lookup above, instead of
  // failing on the duplicate key.
  c.execute("INSERT OR IGNORE INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, ?3)",
            {kSourceIdKey, nlohmann::json(fresh).dump(), now_timestamp_text()});
  // Read back rather than returning the fresh id: if another writer's row was kept, both callers
  // must end up with that one.
  const auto stored = stored_id(c);
  if (!stored) fail("Legacy SQLite source id is empty");
  try {
    const auto j = nlohmann::json::parse(*stored);
    if (!j.is_string()) fail("invalid type: expected a string at line 1 column 1");
    return checked(j.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    fail(e.what());
  }
}

}  // namespace kr::db::move
