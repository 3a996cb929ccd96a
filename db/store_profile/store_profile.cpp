/*
 * Reads, saves and upgrades the shop's profile document, kept as JSON text in a single row.
 * Opening a database goes through store_profile_sync, which seeds that row or replaces it with the
 * result of store_profile_upgrade. The upgrade starts from the built-in document and lays the
 * shop's editable sections over it. Saving and upgrading use a strict parser that throws with a
 * position, while the category reader uses a quiet one and gives an empty list.
 */
#include "db/store_profile/store_profile.h"

#include <nlohmann/json.hpp>

#include "db/config/text.h"
#include "db/util/normalize_name.h"
#include "db/frame/error_text.h"
#include "db/json/write.h"
#include "db/migrations/migration_registry.h"
#include "db/open/time_text.h"
#include "db/store_profile/builtin_profile.h"
#include "db/util/json_text.h"

namespace kr::db {

namespace {

using nlohmann::json;

// Parses a JSON text; a failure throws the JSON error text with the line and
// column where the reader stopped.
json parse_json(std::string_view text) {
  // Checked before parsing, since later steps such as merge_objects recurse once per nested level.
  if (auto fault = kr::json_depth_fault(text)) kr::fail(*fault);
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    const std::size_t stop = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    int line = 1, column = 0;
    for (std::size_t i = 0; i < stop; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    // Keep the reader's own sentence, without its exception prefix and
    // position (both are given by json_error_text).
    if (auto p = what.find(": "); p != std::string::npos) what = what.substr(p + 2);
    fail(json_error_text(what, line, column + 1));
  }
}

std::optional<std::int64_t> as_i64(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too. So -1 returns here and 2 goes through the next test, which refuses values above
  // INT64_MAX. A text "2" or a real 2.0 gives nothing.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

// Members of `source` are written into `target`; members that are objects on
// both sides merge the same way, so members only in `target` stay.
void merge_objects(json& target, const json& source) {
  for (auto it = source.begin(); it != source.end(); ++it) {
    auto t = target.find(it.key());
    if (t != target.end() && t->is_object() && it->is_object()) {
      merge_objects(*t, *it);
    } else {
      // Arrays and scalars are replaced whole, never joined. Merging {"a":{"y":5}} into
      // {"a":{"x":1,"y":2}} gives {"a":{"x":1,"y":5}}; a null in the source overwrites as well.
      target[it.key()] = *it;
    }
  }
}

constexpr std::string_view kSelectActive = "SELECT profile_json FROM store_profile WHERE singleton_key = 'active'";

}  // namespace

std::string active_store_profile(DbState& db) {
  auto stored = db.run([](Connection& c) { return c.optional(kSelectActive, {}, [](const Row& r) { return r.text(0); }); });
  return stored ? *stored : std::string(kBuiltinStoreProfile);
}

void store_profile_write(DbState& db, std::string_view profile_json, std::string_view updated_at) {
  // Run only for its exception, before the database is touched; the text is then stored as given,
  // not reformatted. Any JSON value passes, even an array, which is why store_profile_upgrade
  // tests is_object itself.
  parse_json(profile_json);
  db.run([&](Connection& c) {
    c.execute(c.pick("INSERT INTO store_profile (singleton_key, profile_json, updated_at) VALUES ('active', ?1, ?2) "
                     "ON CONFLICT(singleton_key) DO UPDATE SET profile_json = excluded.profile_json, "
                     "updated_at = excluded.updated_at",
                     "INSERT INTO store_profile (singleton_key, profile_json, updated_at) VALUES ('active', $1, $2) "
                     "ON CONFLICT(singleton_key) DO UPDATE SET profile_json = EXCLUDED.profile_json, "
                     "updated_at = EXCLUDED.updated_at"),
              {profile_json, updated_at});
  });
}

void store_profile_sync(Connection& c) {
  // SQLite: statements in autocommit on the connection being opened, which
  // no one else shares yet. PostgreSQL: one transaction under the opening's
  // catalogue key, as several tills may open the shop database together.
  std::optional<Transaction> tx;
  // The lock is taken before the row is read, so the read and the write that depends on it fall
  // under the same key.
  if (c.is_postgres()) {
    tx.emplace(c);
    take_open_lock(c, kOpenCatalogueLockKey);
  }
  auto stored = c.optional(kSelectActive, {}, [](const Row& r) { return r.text(0); });
  if (!stored) {
    c.execute(c.pick("INSERT OR IGNORE INTO store_profile (singleton_key, profile_json, updated_at) VALUES ('active', ?1, ?2)",
                     "INSERT INTO store_profile (singleton_key, profile_json, updated_at) VALUES ('active', $1, $2) "
                     "ON CONFLICT DO NOTHING"),
              {kBuiltinStoreProfile, rfc3339_auto_now()});
  } else if (auto upgraded = store_profile_upgrade(*stored)) {
    c.execute(c.render("UPDATE store_profile SET profile_json = {p1}, updated_at = {p2} WHERE singleton_key = 'active'"),
              {*upgraded, rfc3339_auto_now()});
  }
  // An exception above skips this commit, so a failed upgrade on PostgreSQL keeps nothing.
  if (tx) tx->commit();
}

std::optional<std::string> store_profile_upgrade(std::string_view stored_json) {
  const json builtin = json::parse(kBuiltinStoreProfile);
  const json stored = parse_json(stored_json);

  const std::int64_t target = as_i64(builtin, "releaseManifestVersion").value_or(1);
  // A document with neither version key, or one that is not an object, stays at 0 and is upgraded.
  // With a target of 2, a stored releaseManifestVersion of 1 is upgraded and one of 2 is left
  // alone; profileVersion decides when both are present.
  std::int64_t version = 0;
  if (stored.is_object()) {
    if (auto v = as_i64(stored, "profileVersion")) {
      version = *v;
    } else if (auto r = as_i64(stored, "releaseManifestVersion")) {
      version = *r;
    }
  }
  if (version >= target) return std::nullopt;

  // Starting from the built-in copy means that top-level keys outside editableSettings take the
  // built-in value, and unknown ones in the stored document are dropped.
  json copy = builtin;
  for (const auto& section : builtin["editableSettings"]) {
    if (!section.is_string() || !stored.is_object()) continue;
    const auto& name = section.get_ref<const std::string&>();
    auto s = stored.find(name);
    auto m = copy.find(name);
    if (s == stored.end() || m == copy.end()) continue;
    // A stored branding with only shortName keeps that name and gains the built-in appName and
    // primaryColor. Stored catalogue categories replace the built-in list whole.
    if (m->is_object() && s->is_object()) {
      merge_objects(*m, *s);
    } else {
      *m = *s;
    }
  }
  // Read first by the version test above, so the next opening finds 2 against 2 and writes
  // nothing.
  copy["profileVersion"] = target;
  return kr::json::json_value_text(copy);
}

std::vector<std::string> manifest_catalog_categories(std::string_view profile_json) {
  std::vector<std::string> out;
  const json doc = kr::parse_json_or_discarded(profile_json);
  if (doc.is_discarded() || !doc.is_object()) return out;
  const json* list = nullptr;
  if (auto cat = doc.find("catalog"); cat != doc.end() && cat->is_object()) {
    // Once catalog.categories exists it is final: an empty array or a value of another type gives
    // an empty result without trying the top-level key.
    if (auto c = cat->find("categories"); c != cat->end()) list = &*c;
  }
  if (!list) {
    if (auto c = doc.find("categories"); c != doc.end()) list = &*c;
  }
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    // Collapsed before the emptiness test so that a name made of spaces is dropped. Order is kept
    // and duplicates stay.
    auto name = db::collapse_spaces(item.get_ref<const std::string&>());
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace kr::db
