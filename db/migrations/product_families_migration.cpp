#include "db/migrations/product_families_migration.h"

#include <unordered_set>
#include <vector>

#include "db/config/text.h"
#include "db/util/normalize_name.h"
#include "db/catalog/product_family.h"
#include "db/migrations/migration_registry.h"
#include "db/open/time_text.h"
#include "db/store_profile/store_profile.h"

namespace kr::db {

namespace {

constexpr std::size_t kRewritesBeforeAnalyze = 1000;

struct ProductFamilyRow {
  std::string id;
  std::string category;
  std::optional<std::string> family_id;
};

std::vector<std::string> seed_names(Connection& c) {
  std::vector<std::string> names;
  auto profile = c.optional("SELECT profile_json FROM store_profile WHERE singleton_key = 'active'", {},
                            [](const Row& r) { return r.text(0); });
  if (profile) names = manifest_catalog_categories(*profile);
  c.each("SELECT DISTINCT category FROM products ORDER BY category", {},
         [&](const Row& r) { names.push_back(r.opt_text(0).value_or("")); });
  return names;
}

}  // namespace

void product_families_migration(Connection& c) {
  Transaction tx(c);
  take_open_lock(c, kOpenCatalogueLockKey);
  const bool applied = migration_recorded(c, kProductFamiliesMigration);

  if (!applied) {
    std::unordered_set<std::string> seen;
    for (const auto& name : seed_names(c)) {
      if (seen.insert(kr::normalize_name(name)).second) ensure_product_family(c, name);
    }
  }

  // After the first run only products whose family is missing are settled:
  // family_id NULL, or naming no family. The family ids in use are walked
  // one distinct value at a time down idx_products_family (each step one
  // seek past the previous id), so a clean catalogue costs one lookup per
  // family instead of reading and sorting every product's family id.
  const std::string select = applied ? "SELECT id, category, family_id FROM products WHERE family_id IS NULL "
                                       "UNION ALL SELECT id, category, family_id FROM products WHERE family_id IN "
                                       "(WITH RECURSIVE used(id) AS (SELECT MIN(family_id) FROM products "
                                       "UNION ALL SELECT (SELECT MIN(p.family_id) FROM products p "
                                       "WHERE p.family_id > used.id) FROM used WHERE used.id IS NOT NULL) "
                                       "SELECT used.id FROM used WHERE used.id IS NOT NULL AND NOT EXISTS "
                                       "(SELECT 1 FROM product_families f WHERE f.id = used.id))"
                                     : "SELECT id, category, family_id FROM products";
  const auto products = c.list(select, {}, [](const Row& r) {
    return ProductFamilyRow{r.text(0), r.opt_text(1).value_or(""), r.opt_text(2)};
  });
  const std::string update = c.render("UPDATE products SET family_id = {p1}, category = {p2} WHERE id = {p3}");
  for (const auto& p : products) {
    const FamilyRef family = resolve_product_family(c, p.family_id, p.category);
    c.execute(update, {family.id, family.name, p.id});
  }

  // On PostgreSQL a mass settle leaves the planner believing many family
  // ids are NULL: it then reads that lookup through a bitmap over every dead
  // index entry at each opening, and the openings' own DDL keeps cancelling
  // the autovacuum that would refresh it. Fresh statistics give the plain
  // index scan, which skips dead entries after one visit.
  if (c.is_postgres() && products.size() >= kRewritesBeforeAnalyze) c.batch("ANALYZE products");
  record_migration(c, kProductFamiliesMigration, rfc3339_auto_now());
  tx.commit();
}

}  // namespace kr::db
