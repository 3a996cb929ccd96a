#include "db/migrations/catalog_reference.h"

#include "db/config/text.h"
#include "db/util/normalize_name.h"
#include "db/util/ids.h"

namespace kr::db {

std::string_view catalog_reference_table(CatalogRefKind kind) {
  return kind == CatalogRefKind::Brand ? "catalog_brands" : "catalog_aisles";
}

std::string new_catalog_reference_id(CatalogRefKind kind) {
  return new_id(kind == CatalogRefKind::Brand ? "brand" : "aisle");
}

std::optional<CatalogRef> ensure_catalog_reference(Connection& c, CatalogRefKind kind, std::string_view text) {
  std::string name = db::collapse_spaces(text);
  if (name.empty()) return std::nullopt;
  const std::string key = kr::normalize_name(name);
  const std::string table(catalog_reference_table(kind));

  auto found = c.optional(c.render("SELECT id, name FROM " + table + " WHERE normalized_name = {p1}"), {key},
                          [](const Row& r) { return CatalogRef{r.text(0), r.text(1)}; });
  if (found) {
    c.execute(c.render("UPDATE " + table +
                       " SET archived_at = NULL, merged_into_id = NULL WHERE id = {p1} "
                       "AND (archived_at IS NOT NULL OR merged_into_id IS NOT NULL)"),
              {found->id});
    return found;
  }
  CatalogRef created{new_catalog_reference_id(kind), std::move(name)};
  const std::int64_t rank =
      c.one("SELECT COALESCE(MAX(rank), -1) + 1 FROM " + table, {}, [](const Row& r) { return r.i64(0); });
  c.execute(c.render("INSERT INTO " + table + " (id, name, normalized_name, rank) VALUES ({p1}, {p2}, {p3}, {p4})"),
            {created.id, created.name, key, rank});
  return created;
}

}  // namespace kr::db
