/*
 * Both functions rewrite products.family_id and products.category in one statement, using the
 * family name read earlier in the same transaction. Each takes lock_catalogue_links first and
 * locks the products before updating them. A missing or archived receiving family is refused
 * before any product changes.
 */
#include "db/catalog/family_merge.h"

#include <optional>

#include "db/catalog/product_codes.h"
#include "db/stock/stock_locks.h"

#include "db/error.h"
#include "db/events/domain_events.h"
#include "db/util/clock.h"

namespace kr::db {

std::int64_t merge_families(DbState& db, const std::string& source_id, const std::string& target_id) {
  if (source_id == target_id) fail("Choisissez deux familles différentes");
  const std::string merged_at = domain_event_time_text(now());
  return db.transact([&](Connection& c) {
    lock_catalogue_links(c);
    struct Target {
      std::string name;
      std::optional<std::string> parent_id;
    };
    const auto target =
        c.optional(c.render("SELECT name, parent_id FROM product_families WHERE id = {p1} AND archived_at IS NULL"),
                   {target_id}, [](const Row& r) { return Target{r.text(0), r.opt_text(1)}; });
    if (!target) fail("Famille cible introuvable");
    // The source's children take the target's place in the tree; when the
    // target is one of them, they all become top level.
    const std::optional<std::string> new_parent =
        target->parent_id == source_id ? std::nullopt : target->parent_id;
    lock_products_where(c, "family_id = {p1}", {source_id});
    const std::int64_t moved =
        c.execute(c.render("UPDATE products SET family_id = {p1}, category = {p2} WHERE family_id = {p3}"),
                  {target_id, target->name, source_id});
    // When the target is a child of the source, this is also the statement that detaches it.
    c.execute(c.render("UPDATE product_families SET parent_id = {p1} WHERE parent_id = {p2}"),
              {new_parent, source_id});
    c.execute(c.render("UPDATE product_families SET archived_at = {p1}, merged_into_id = {p2}, parent_id = NULL "
                       "WHERE id = {p3}"),
              {merged_at, target_id, source_id});
    return moved;
  });
}

std::int64_t assign_products_to_family(DbState& db, const std::vector<std::string>& product_ids,
                                       const std::string& family_id) {
  return db.transact([&](Connection& c) {
    lock_catalogue_links(c);
    const auto name =
        c.optional(c.render("SELECT name FROM product_families WHERE id = {p1} AND archived_at IS NULL"), {family_id},
                   [](const Row& r) { return r.text(0); });
    if (!name) fail("Famille introuvable");
    // The loop below updates in the caller's order, so the rows are locked up front rather than
    // one by one as it reaches them.
    stock::lock_products_for_stock(c, product_ids);
    const std::string sql = c.render("UPDATE products SET family_id = {p1}, category = {p2} WHERE id = {p3}");
    std::int64_t count = 0;
    for (const auto& id : product_ids) count += c.execute(sql, {family_id, *name, id});
    return count;
  });
}

}  // namespace kr::db
