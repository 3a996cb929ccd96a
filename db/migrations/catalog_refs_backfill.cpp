#include "db/migrations/catalog_refs_backfill.h"

#include <fmt/format.h>

#include <unordered_map>
#include <vector>

#include "db/config/text.h"
#include "db/util/normalize_name.h"
#include "db/migrations/catalog_reference.h"
#include "db/migrations/migration_registry.h"
#include "db/util/ids.h"

namespace kr::db {

namespace {

struct ProductRefs {
  std::string id;
  std::string brand;
  std::optional<std::string> shelf;
  std::optional<std::string> brand_id;
  std::optional<std::string> aisle_id;
};

// Whether a product row's links need no work: a blank brand (exactly '')
// without a link or a link to a live brand of exactly that name, and the same
// for the shelf (NULL when blank). With normalized names unique and matching
// their names (checked at each opening), this is the read pass's own test.
constexpr std::string_view kSettledBrand =
    "((NEW.brand {is} '' AND NEW.brand_id IS NULL) OR EXISTS (SELECT 1 FROM catalog_brands b WHERE b.id = "
    "NEW.brand_id AND b.name = NEW.brand AND b.archived_at IS NULL AND b.merged_into_id IS NULL))";
constexpr std::string_view kSettledAisle =
    "((NEW.shelf IS NULL AND NEW.aisle_id IS NULL) OR EXISTS (SELECT 1 FROM catalog_aisles a WHERE a.id = "
    "NEW.aisle_id AND a.name = NEW.shelf AND a.archived_at IS NULL AND a.merged_into_id IS NULL))";

// The notes the opening reads instead of every product: a product written
// with unsettled links, or a brand or aisle changed or deleted while products
// link to it. Writers that leave links settled note nothing. The trigger
// texts belong to the version in kCatalogLinksSettled.
constexpr std::string_view kSqliteLinkChecks = R"sql(
CREATE TABLE IF NOT EXISTS catalog_link_checks (product_id TEXT, brand_id TEXT, aisle_id TEXT);
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_insert AFTER INSERT ON products
WHEN NOT ({brand} AND {aisle}) BEGIN
  INSERT INTO catalog_link_checks (product_id) VALUES (NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_update AFTER UPDATE OF id, brand, shelf, brand_id, aisle_id ON products
WHEN NOT ({brand} AND {aisle}) BEGIN
  INSERT INTO catalog_link_checks (product_id) VALUES (NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_brand_update
AFTER UPDATE OF id, name, normalized_name, archived_at, merged_into_id ON catalog_brands
WHEN EXISTS (SELECT 1 FROM products WHERE brand_id = OLD.id) BEGIN
  INSERT INTO catalog_link_checks (brand_id) VALUES (OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_brand_delete AFTER DELETE ON catalog_brands
WHEN EXISTS (SELECT 1 FROM products WHERE brand_id = OLD.id) BEGIN
  INSERT INTO catalog_link_checks (brand_id) VALUES (OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_aisle_update
AFTER UPDATE OF id, name, normalized_name, archived_at, merged_into_id ON catalog_aisles
WHEN EXISTS (SELECT 1 FROM products WHERE aisle_id = OLD.id) BEGIN
  INSERT INTO catalog_link_checks (aisle_id) VALUES (OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS kr_catalog_links_aisle_delete AFTER DELETE ON catalog_aisles
WHEN EXISTS (SELECT 1 FROM products WHERE aisle_id = OLD.id) BEGIN
  INSERT INTO catalog_link_checks (aisle_id) VALUES (OLD.id);
END;
)sql";

constexpr std::string_view kPostgresLinkChecks = R"sql(
CREATE TABLE IF NOT EXISTS catalog_link_checks (product_id TEXT, brand_id TEXT, aisle_id TEXT);
CREATE OR REPLACE FUNCTION kr_catalog_product_links() RETURNS trigger AS $$
BEGIN
  IF NOT ({brand} AND {aisle}) THEN
    INSERT INTO catalog_link_checks (product_id) VALUES (NEW.id);
  END IF;
  RETURN NULL;
END;
$$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION kr_catalog_reference_links() RETURNS trigger AS $$
BEGIN
  IF TG_TABLE_NAME = 'catalog_brands' THEN
    IF EXISTS (SELECT 1 FROM products WHERE brand_id = OLD.id) THEN
      INSERT INTO catalog_link_checks (brand_id) VALUES (OLD.id);
    END IF;
  ELSIF EXISTS (SELECT 1 FROM products WHERE aisle_id = OLD.id) THEN
    INSERT INTO catalog_link_checks (aisle_id) VALUES (OLD.id);
  END IF;
  RETURN NULL;
END;
$$ LANGUAGE plpgsql;
CREATE OR REPLACE TRIGGER kr_catalog_product_links AFTER INSERT OR UPDATE OF id, brand, shelf, brand_id, aisle_id
  ON products FOR EACH ROW EXECUTE FUNCTION kr_catalog_product_links();
CREATE OR REPLACE TRIGGER kr_catalog_brand_links
  AFTER UPDATE OF id, name, normalized_name, archived_at, merged_into_id OR DELETE ON catalog_brands
  FOR EACH ROW EXECUTE FUNCTION kr_catalog_reference_links();
CREATE OR REPLACE TRIGGER kr_catalog_aisle_links
  AFTER UPDATE OF id, name, normalized_name, archived_at, merged_into_id OR DELETE ON catalog_aisles
  FOR EACH ROW EXECUTE FUNCTION kr_catalog_reference_links();
)sql";

// The products the notes name, taken with the notes: on PostgreSQL the
// notes read are the notes deleted, so one written by a till meanwhile stays
// for the next opening; on SQLite the opening's transaction holds the write
// lock from its start.
constexpr std::string_view kNotedProducts =
    "SELECT id, brand, shelf, brand_id, aisle_id FROM products WHERE id IN (SELECT product_id FROM {0}) "
    "UNION SELECT id, brand, shelf, brand_id, aisle_id FROM products WHERE brand_id IN (SELECT brand_id FROM {0}) "
    "UNION SELECT id, brand, shelf, brand_id, aisle_id FROM products WHERE aisle_id IN (SELECT aisle_id FROM {0})";

constexpr std::string_view kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_products_brand ON products(brand_id);"
    "CREATE INDEX IF NOT EXISTS idx_products_aisle ON products(aisle_id);";

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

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

  // The answer for a product text when it needs no write (a blank text, or a
  // live row), else nullptr. Products share few distinct texts, so each is
  // normalized once.
  const std::optional<CatalogRef>* known(std::string_view text) {
    if (auto seen = by_text_.find(text); seen != by_text_.end()) return &seen->second;
    const std::string name = db::collapse_spaces(text);
    if (name.empty()) return &by_text_.emplace(std::string(text), std::nullopt).first->second;
    auto it = rows_.find(kr::normalize_name(name));
    if (it == rows_.end() || it->second.retired) return nullptr;
    return &by_text_.emplace(std::string(text), it->second.ref).first->second;
  }

  // Whether every live row has a name that is not blank and whose
  // normalized form is its key, which the triggers' test of a settled
  // product takes for granted.
  bool names_normalized() const {
    for (const auto& [key, e] : rows_) {
      if (e.retired) continue;
      const std::string name = db::collapse_spaces(e.ref.name);
      if (name.empty() || kr::normalize_name(name) != key) return false;
    }
    return true;
  }

  // The answer for a product text, creating or bringing back its row.
  const std::optional<CatalogRef>& ensure(const std::string& text) {
    if (const auto* k = known(text)) return *k;
    auto ref = ensure_catalog_reference(c_, kind_, text);
    rows_[kr::normalize_name(ref->name)] = Entry{*ref, false};
    return by_text_.emplace(text, std::move(ref)).first->second;
  }

 private:
  struct Entry {
    CatalogRef ref;
    bool retired = false;  // archived or merged
  };
  Connection& c_;
  CatalogRefKind kind_;
  std::unordered_map<std::string, Entry> rows_;
  std::unordered_map<std::string, std::optional<CatalogRef>, TextHash, std::equal_to<>> by_text_;
};

bool same(const Row& r, int i, const std::optional<std::string>& want) {
  if (r.is_null(i)) return !want;
  return want && r.text_view(i) == *want;
}

}  // namespace

namespace {

void create_catalog_link_checks(Connection& c) {
  const std::string brand = fmt::format(fmt::runtime(kSettledBrand), fmt::arg("is", c.pick("IS", "IS NOT DISTINCT FROM")));
  c.batch(fmt::format(fmt::runtime(c.is_sqlite() ? kSqliteLinkChecks : kPostgresLinkChecks), fmt::arg("brand", brand),
                      fmt::arg("aisle", kSettledAisle)));
}

}  // namespace

void install_catalog_link_checks(Connection& c) {
  const bool existed = c.exists(c.pick("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'catalog_link_checks'",
                                       "SELECT 1 WHERE to_regclass('catalog_link_checks') IS NOT NULL"));
  if (existed && migration_recorded(c, kCatalogLinksSettled)) return;
  // Without its notes the mark says nothing: the back-fill reads everything.
  if (!existed) c.execute(c.render("DELETE FROM schema_migrations WHERE id = {p1}"), {kCatalogLinksSettled});
  create_catalog_link_checks(c);
}

void reinstall_catalog_link_checks(Connection& c) { create_catalog_link_checks(c); }

void catalog_refs_backfill(Connection& c) {
  Transaction tx(c);
  take_open_lock(c, kOpenCatalogueLockKey);
  if (c.is_postgres()) c.batch(kCreateIndexes);
  RefCache brands(c, CatalogRefKind::Brand);
  RefCache aisles(c, CatalogRefKind::Aisle);

  // A product whose links and texts already match known references is
  // settled during the read; the others are kept for the writes.
  std::vector<ProductRefs> unsettled;
  auto check = [&](const Row& r) {
    const auto* brand = r.is_null(1) ? nullptr : brands.known(r.text_view(1));
    const auto* aisle = aisles.known(r.is_null(2) ? std::string_view() : r.text_view(2));
    if (brand && aisle && same(r, 3, *brand ? std::optional((*brand)->id) : std::nullopt) &&
        same(r, 4, *aisle ? std::optional((*aisle)->id) : std::nullopt) &&
        r.text_view(1) == (*brand ? std::string_view((*brand)->name) : std::string_view()) &&
        same(r, 2, *aisle ? std::optional((*aisle)->name) : std::nullopt))
      return;
    unsettled.push_back(ProductRefs{r.text(0), r.opt_text(1).value_or(""), r.opt_text(2), r.opt_text(3), r.opt_text(4)});
  };

  // Once every product has been read and settled, the triggers note what a
  // later write may unsettle, and an opening reads only those products.
  // Every product is read when the mark is missing (a database from before
  // the notes, or one marked stale) or when a reference's normalized name no
  // longer matches its name, which the notes cannot see.
  const bool full = !migration_recorded(c, kCatalogLinksSettled) || !brands.names_normalized() ||
                    !aisles.names_normalized();
  if (full) {
    // Cleared before the read: a note written meanwhile by another till
    // stays, and its product is looked at again next time.
    c.execute("DELETE FROM catalog_link_checks");
    c.each("SELECT id, brand, shelf, brand_id, aisle_id FROM products", {}, check);
  } else if (c.is_sqlite()) {
    c.each(fmt::format(fmt::runtime(kNotedProducts), "catalog_link_checks"), {}, check);
    c.execute("DELETE FROM catalog_link_checks");
  } else {
    c.each("WITH taken AS (DELETE FROM catalog_link_checks RETURNING product_id, brand_id, aisle_id) " +
               fmt::format(fmt::runtime(kNotedProducts), "taken"),
           {}, check);
  }
  if (c.is_sqlite()) c.batch(kCreateIndexes);

  const std::string update(c.pick(
      "UPDATE products SET brand_id = ?1, aisle_id = ?2, brand = ?3, shelf = ?4 WHERE id = ?5 "
      "AND (brand_id IS NOT ?1 OR aisle_id IS NOT ?2 OR brand IS NOT ?3 OR shelf IS NOT ?4)",
      "UPDATE products SET brand_id = $1, aisle_id = $2, brand = $3, shelf = $4 WHERE id = $5 "
      "AND (brand_id IS DISTINCT FROM $1 OR aisle_id IS DISTINCT FROM $2 OR brand IS DISTINCT FROM $3 "
      "OR shelf IS DISTINCT FROM $4)"));
  for (const auto& p : unsettled) {
    const auto& brand = brands.ensure(p.brand);
    const auto& aisle = aisles.ensure(p.shelf.value_or(""));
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
    c.execute(update, {brand_id, aisle_id, brand_name, shelf, p.id});
  }
  if (full) record_migration(c, kCatalogLinksSettled, now_timestamp_text());
  tx.commit();
}

}  // namespace kr::db
