/*
 * Answers what changed in the products table after a journal position, by reading the changed keys
 * first and the current product rows second. A key whose product row is gone is reported as
 * removed. Doubts about the journal, such as a failed read, a head below the position, too many
 * keys or an unreadable key, end in an empty optional instead of a partial answer.
 */
#include "db/catalog/catalogue_cursor.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "db/catalog/product_rows.h"
#include "db/error.h"
#include "db/pos_options/pos_options.h"
#include "db/sync/journal_reads.h"
#include "db/util/json_text.h"

namespace kr::db {
namespace {

// The product id of a journal key: a JSON array whose first element is a text.
std::optional<std::string> product_id_of_key(const std::string& key) {
  // The key ["p1"] gives p1; [5], [] and text that is not JSON give nothing.
  const auto v = kr::parse_json_or_discarded(key);
  if (!v.is_array() || v.empty() || !v[0].is_string()) return std::nullopt;
  return v[0].get<std::string>();
}

}  // namespace

std::string catalogue_changes_to_json(const CatalogueChanges& c) {
  std::string out = "{\"changed\":[";
  for (std::size_t i = 0; i < c.changed.size(); ++i) {
    if (i) out += ',';
    out += product_to_json(c.changed[i]);
  }
  out += "],\"removed\":" + nlohmann::json(c.removed).dump() + ",\"rev\":" + std::to_string(c.rev) + "}";
  return out;
}

std::optional<std::int64_t> read_catalogue_cursor(DbState& db) { return changed_sales_rev(db, "products"); }

std::optional<CatalogueChanges> changed_products_since(DbState& db, std::int64_t after) {
  return db.run([&](Connection& c) -> std::optional<CatalogueChanges> {
    if (pos::pos_options_read(c).weighted_average_pricing) return std::nullopt;
    struct KeyRev {
      std::optional<std::string> key;
      std::int64_t rev;
    };
    std::vector<KeyRev> rows;
    try {
      // One row per changed key with its latest revision, plus a row with a null key carrying the
      // head of the whole journal, 0 when it is empty.
      rows = c.list(c.render("SELECT row_key, max(rev) FROM sync_changes WHERE table_name = 'products' AND rev > "
                             "{p1} GROUP BY row_key\n         UNION ALL SELECT NULL, COALESCE(max(rev), 0) FROM "
                             "sync_changes"),
                    {after}, [](const Row& r) { return KeyRev{r.opt_text(0), r.i64(1)}; });
    } catch (const Error&) {
      // No journal to read from: the caller reloads.
      return std::nullopt;
    }
    // The last row is taken as the head. With `after` at 50 and a head of 12, the position belongs
    // to an earlier journal and cannot be continued.
    if (rows.empty() || rows.back().rev < after) return std::nullopt;
    rows.pop_back();
    // Grouping by key makes a product changed ten times count once; 400 products pass, 401 do not.
    if (rows.size() > kMaxCatalogueChanges) return std::nullopt;

    CatalogueChanges out;
    // The position advances only over product rows: after 50, with products changed at 53 and 57
    // and a head of 60, rev is 57. With no change it stays at 50.
    out.rev = after;
    std::vector<std::string> ids;
    for (const auto& row : rows) {
      const auto id = row.key ? product_id_of_key(*row.key) : std::nullopt;
      // Skipping one unreadable key would silently lose a change, so the whole answer is given up.
      if (!id) return std::nullopt;
      ids.push_back(*id);
      out.rev = std::max(out.rev, row.rev);
    }
    if (ids.empty()) return out;
    const std::string select = "SELECT " + std::string(product_select_columns) + " FROM products";
    // SQLite looks the ids up one by one; PostgreSQL takes them all in one query, passed as a
    // single JSON text.
    if (c.is_sqlite()) {
      for (const auto& id : ids) {
        if (auto p = c.optional(select + " WHERE id = ?1", {id}, product_from_row)) out.changed.push_back(std::move(*p));
      }
    } else {
      out.changed = c.list(select + " WHERE id IN (SELECT jsonb_array_elements_text(CAST($1::text AS jsonb)))",
                           {nlohmann::json(ids).dump()}, product_from_row);
    }
    std::unordered_set<std::string> found;
    for (const auto& p : out.changed) found.insert(p.id);
    for (const auto& id : ids)
      if (!found.contains(id)) out.removed.push_back(id);
    return out;
  });
}

}  // namespace kr::db
