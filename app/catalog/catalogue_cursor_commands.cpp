// The two reads of the windows' incremental catalogue refresh. Open reads,
// no event.
#include "app/catalog/catalog_commands.h"
#include "app/command/command_table.h"
#include "db/catalog/catalogue_cursor.h"

namespace kr::app {
namespace {

// An empty optional becomes the JSON literal null, so the caller can tell "no cursor" from a
// cursor of 0, which is written as 0.
std::string format_i64_text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }
std::string products_changed_since_reply(const std::optional<db::CatalogueChanges>& v) {
  return v ? db::catalogue_changes_to_json(*v) : "null";
}

inline constexpr Reply<std::optional<std::int64_t>> reply_cursor{"format_i64_text", &format_i64_text};
inline constexpr Reply<std::optional<db::CatalogueChanges>> reply_changes{"products_changed_since_reply",
                                                                          &products_changed_since_reply};

}  // namespace

void add_catalogue_cursor_commands(CommandTable& t) {
  t.add("catalogue_cursor", "catalogue", Mode::Async, reply_cursor,
        [](db::DbState& db) { return db::read_catalogue_cursor(db); }, arg::db);
  // The body receives `after` only as a whole number: a missing key, a null or a literal such as
  // 5.0 is refused by the reader. An empty result is answered with null, not with an empty change
  // set.
  t.add("products_changed_since", "catalogue", Mode::Async, reply_changes,
        [](db::DbState& db, const std::int64_t& after) { return db::changed_products_since(db, after); }, arg::db,
        arg::I64{"after"});
}

}  // namespace kr::app
