#include "db/migrations/catalog_refs_backfill.h"

#include <unordered_map>
#include <vector>

#include "db/catalog/name_text.h"
#include "db/migrations/catalog_reference.h"
#include "db/migrations/migration_registry.h"

namespace kr::db {

namespace {

struct ProductRefs {
  std::string id;
  std::string brand;
  std::optional<std::string> shelf;
  std::optional<std::string> brand_id;
  std::optional<std::string> aisle_id;
};

constexpr std::string_view kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_products_brand ON products(brand_id);"
    "CREATE INDEX IF NOT EXISTS idx_products_aisle ON products(aisle_id);";

// The reference rows of one kind, read once, so that a clean catalogue costs
// one read per table instead of one lookup per product. A name that is
// missing or names an archived row goes through ensure_catalog_reference,
// which writes exactly as it would without the cache.
class RefCache {
 public:
  RefCache(Connection& c, CatalogRefKind kind) : c_(c), kind_(kind) {
    const std::string sql = "SELECT id, name, normalized_name, archived_at IS NOT NULL OR merged_into_id IS NOT NULL FROM " +
                            std::string(catalog_reference_table(kind));
    c.each(sql, {}, [&](const Row& r) { rows_[r.text(2)] = Entry{{r.text(0), r.text(1)}, r.boolean(3)}; });
  }

  std::optional<CatalogRef> ensure(std::string_view text) {
    const std::string name = catalog::collapse_spaces(text);
    if (name.empty()) return std::nullopt;
    auto key = catalog::normalize_name(name);
    auto it = rows_.find(key);
    if (it != rows_.end() && !it->second.retired) return it->second.ref;
    auto ref = ensure_catalog_reference(c_, kind_, name);
    rows_[std::move(key)] = Entry{*ref, false};
    return ref;
  }

 private:
  struct Entry {
    CatalogRef ref;
    bool retired = false;  // archived or merged
  };
  Connection& c_;
  CatalogRefKind kind_;
  std::unordered_map<std::string, Entry> rows_;
};

}  // namespace

void catalog_refs_backfill(Connection& c) {
  Transaction tx(c);
  take_open_lock(c, kOpenCatalogueLockKey);
  if (c.is_postgres()) c.batch(kCreateIndexes);
  const auto products = c.list("SELECT id, brand, shelf, brand_id, aisle_id FROM products", {}, [](const Row& r) {
    return ProductRefs{r.text(0), r.opt_text(1).value_or(""), r.opt_text(2), r.opt_text(3), r.opt_text(4)};
  });
  if (c.is_sqlite()) c.batch(kCreateIndexes);

  RefCache brands(c, CatalogRefKind::Brand);
  RefCache aisles(c, CatalogRefKind::Aisle);
  const std::string update(c.pick(
      "UPDATE products SET brand_id = ?1, aisle_id = ?2, brand = ?3, shelf = ?4 WHERE id = ?5 "
      "AND (brand_id IS NOT ?1 OR aisle_id IS NOT ?2 OR brand IS NOT ?3 OR shelf IS NOT ?4)",
      "UPDATE products SET brand_id = $1, aisle_id = $2, brand = $3, shelf = $4 WHERE id = $5 "
      "AND (brand_id IS DISTINCT FROM $1 OR aisle_id IS DISTINCT FROM $2 OR brand IS DISTINCT FROM $3 "
      "OR shelf IS DISTINCT FROM $4)"));
  for (const auto& p : products) {
    const auto brand = brands.ensure(p.brand);
    const auto aisle = aisles.ensure(p.shelf.value_or(""));
    std::optional<std::string> brand_id, aisle_id, shelf;
    std::string brand_name;
    if (brand) {
      brand_id = brand->id;
      brand_name = brand->name;
    }
    if (aisle) {
      aisle_id = aisle->id;
      shelf = aisle->name;
    }
    if (brand_id == p.brand_id && aisle_id == p.aisle_id && brand_name == p.brand && shelf == p.shelf) continue;
    c.execute(update, {brand_id, aisle_id, brand_name, shelf, p.id});
  }
  tx.commit();
}

}  // namespace kr::db
