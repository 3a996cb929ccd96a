#include "db/migrations/catalog_refs_backfill.h"

#include <unordered_map>
#include <vector>

#include "db/config/text.h"
#include "db/util/normalize_name.h"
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

void catalog_refs_backfill(Connection& c) {
  Transaction tx(c);
  take_open_lock(c, kOpenCatalogueLockKey);
  if (c.is_postgres()) c.batch(kCreateIndexes);
  RefCache brands(c, CatalogRefKind::Brand);
  RefCache aisles(c, CatalogRefKind::Aisle);

  // Every product is read before anything is written; a product whose links
  // and texts already match known references is settled during the read.
  std::vector<ProductRefs> unsettled;
  c.each("SELECT id, brand, shelf, brand_id, aisle_id FROM products", {}, [&](const Row& r) {
    const auto* brand = r.is_null(1) ? nullptr : brands.known(r.text_view(1));
    const auto* aisle = aisles.known(r.is_null(2) ? std::string_view() : r.text_view(2));
    if (brand && aisle && same(r, 3, *brand ? std::optional((*brand)->id) : std::nullopt) &&
        same(r, 4, *aisle ? std::optional((*aisle)->id) : std::nullopt) &&
        r.text_view(1) == (*brand ? std::string_view((*brand)->name) : std::string_view()) &&
        same(r, 2, *aisle ? std::optional((*aisle)->name) : std::nullopt))
      return;
    unsettled.push_back(ProductRefs{r.text(0), r.opt_text(1).value_or(""), r.opt_text(2), r.opt_text(3), r.opt_text(4)});
  });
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
  tx.commit();
}

}  // namespace kr::db
