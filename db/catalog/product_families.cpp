/*
 * Stores product families, which nest at most two levels deep, and keeps the category text on
 * products equal to their family's name. Saving a family writes its row and its products' category
 * in one transaction, after taking the lock shared with product code writers. A parent given on a
 * save or a move goes through check_family_parent first. Saving and reordering record their event
 * once the transaction is done.
 */
#include "db/catalog/product_families.h"

#include "db/catalog/product_codes.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/requests/write_requests.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/normalize_name.h"

namespace kr::db {

namespace {

// Reads by position, so both queries that use it must select these nine columns in this order.
ProductFamily read_family(const Row& r) {
  return ProductFamily{r.text(0),     r.text(1),     r.opt_text(2), r.i64(3), r.boolean(4),
                       r.boolean(5), r.opt_text(6), r.opt_text(7), r.opt_text(8)};
}

}  // namespace

std::vector<ProductFamily> load_product_families(DbState& db) {
  return db.run([](Connection& c) {
    return c.list(
        "SELECT id, name, color, rank, visible, favourite, parent_id, archived_at, merged_into_id FROM "
        "product_families WHERE archived_at IS NULL ORDER BY rank, name",
        {}, read_family);
  });
}

// Runs on the caller's connection, so a save checks the parent in the same transaction as its
// write. Archived families count neither as a parent nor as children.
void check_family_parent(Connection& c, const std::string& family_id, const std::string& parent_id) {
  if (parent_id == family_id) fail("Une famille ne peut pas être son propre parent");
  // Two layers of optional: the outer is empty when no live family has that id, the inner when the
  // family found is itself at the top level. Only the second case may take children.
  const auto parent = c.optional(
      c.render("SELECT parent_id FROM product_families WHERE id = {p1} AND archived_at IS NULL"), {parent_id},
      [](const Row& r) { return r.opt_text(0); });
  if (!parent) fail("Famille parente introuvable");
  if (*parent) fail("Deux niveaux de familles maximum");
  // The other way to reach a third level: if A holds B, placing A under C would give C, A, B.
  const bool has_children = c.exists(
      c.render("SELECT 1 FROM product_families WHERE parent_id = {p1} AND archived_at IS NULL"), {family_id});
  if (has_children) fail("Une famille qui contient des sous-familles ne peut pas être imbriquée");
}

// A blank id makes a new family, any other id inserts or overwrites that row whole, including its
// archive and merge fields. Returns the family as written, with its spaces collapsed and its id
// filled in.
ProductFamily save_product_family(DbState& db, ProductFamily f, const std::optional<std::string>& request_id) {
  f.name = collapse_spaces(f.name);
  if (f.name.empty()) fail("Le nom de la famille est obligatoire");
  require_name(f.name);
  // Settled before the id is generated below, after which a new family could no longer be told
  // from a known one.
  const bool fresh = trim_white_space(f.id).empty();
  const auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  // Only a new family is made by its request: a known one is saved over.
  const WriteRequest request =
      fresh ? write_request(request_id, "product-family",
                            {{"name", f.name}, {"color", opt(f.color)}, {"rank", f.rank}, {"visible", f.visible},
                             {"favourite", f.favourite}, {"parent", opt(f.parent_id)},
                             {"archivedAt", opt(f.archived_at)}, {"mergedInto", opt(f.merged_into_id)}})
            : WriteRequest{};
  if (fresh) f.id = new_family_id();
  require_id(f.id);
  if (f.parent_id) require_id(*f.parent_id);
  const std::string key = normalize_name(f.name);
  std::optional<ProductFamily> earlier;
  db.transact([&](Connection& c) {
    // A request that has already made a family ends here: the stored row is read back and nothing
    // is written, even if the family has been changed since.
    if (auto made = write_request_made(c, request)) {
      earlier = c.optional(c.render("SELECT id, name, color, rank, visible, favourite, parent_id, archived_at, "
                                    "merged_into_id FROM product_families WHERE id = {p1}"),
                           {*made}, read_family);
      if (!earlier) fail("Famille introuvable");
      return;
    }
    // Taken before the parent is checked and the products are touched, so a product save under the
    // same lock cannot read the old family name and commit it after this update.
    lock_catalogue_links(c);
    if (f.parent_id) check_family_parent(c, f.id, *f.parent_id);
    c.execute(c.render("INSERT INTO product_families (id, name, normalized_name, color, rank, visible, favourite, "
                       "parent_id, archived_at, merged_into_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, "
                       "{p8}, {p9}, {p10}) ON CONFLICT(id) DO UPDATE SET name = excluded.name, normalized_name = "
                       "excluded.normalized_name, color = excluded.color, rank = excluded.rank, visible = "
                       "excluded.visible, favourite = excluded.favourite, parent_id = excluded.parent_id, "
                       "archived_at = excluded.archived_at, merged_into_id = excluded.merged_into_id"),
              {f.id, f.name, key, f.color, f.rank, f.visible, f.favourite, f.parent_id, f.archived_at,
               f.merged_into_id});
    // Locks the family's products in ascending id before the update below, which by itself would
    // lock them in whatever order it meets them.
    lock_products_where(c, "family_id = {p1}", {f.id});
    c.execute(c.render("UPDATE products SET category = {p1} WHERE family_id = {p2}"), {f.name, f.id});
    // Kept inside the transaction, next to the row it points to, so that a rollback does not leave
    // a request naming a family that was not stored.
    write_request_keep_made(c, request, f.id);
  });
  // An answer to a repeated request changed nothing, so it records no event.
  if (earlier) return *earlier;
  record_domain_event_after_commit(db, {event_kind::kFamilyUpserted, f.id, std::nullopt});
  return f;
}

// A family's rank is its position in the list: "b", "a" gives b rank 0 and a rank 1. Families not
// listed keep their rank, and an id given twice ends with its later position.
void reorder_families(DbState& db, const std::vector<std::string>& ids) {
  db.transact([&](Connection& c) {
    const std::string sql = c.render("UPDATE product_families SET rank = {p1} WHERE id = {p2}");
    for (std::size_t i = 0; i < ids.size(); ++i) c.execute(sql, {static_cast<std::int64_t>(i), ids[i]});
  });
  record_domain_event_after_commit(db, {event_kind::kFamiliesReordered, std::nullopt, std::nullopt});
}

// An absent or blank parent moves the family to the top level without any check, as that cannot
// deepen the tree. Otherwise the check comes first and its failure leaves the row as it was.
void set_family_parent(DbState& db, const std::string& family_id, const std::optional<std::string>& parent_id) {
  std::optional<std::string> parent = parent_id;
  if (parent && trim_white_space(*parent).empty()) parent.reset();
  db.run([&](Connection& c) {
    if (parent) check_family_parent(c, family_id, *parent);
    c.execute(c.render("UPDATE product_families SET parent_id = {p1} WHERE id = {p2}"), {parent, family_id});
  });
}

}  // namespace kr::db
