/*
 * Both catalogue kinds run through the same SQL: a kind text is parsed first, columns_of turns it
 * into a table and two product columns, and those fixed names are formatted into the statements
 * while values travel as parameters. Rename and merge each work in one transaction that takes
 * lock_catalogue_links first, then locks the linked products before rewriting them, so a failure
 * leaves neither the reference nor its products half changed. The domain event is recorded once
 * that transaction has returned.
 */
#include "db/catalog/catalog_references.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/catalog/product_codes.h"
#include "db/config/text.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/normalize_name.h"

namespace kr::db {
namespace {

// Where one kind lives: its own table, the products column holding its id (`link`) and the one
// holding the copied name (`text`).
struct KindColumns {
  std::string_view table;
  std::string_view link;
  std::string_view text;
};

KindColumns columns_of(CatalogRefKind kind) {
  // The aisle's name copy sits in products.shelf, not in a column called aisle. Any kind other
  // than Brand falls to the aisle side, so a new kind needs its own case.
  return kind == CatalogRefKind::Brand ? KindColumns{"catalog_brands", "brand_id", "brand"}
                                       : KindColumns{"catalog_aisles", "aisle_id", "shelf"};
}

nlohmann::ordered_json reference_json(const CatalogReference& r) {
  // ordered_json keeps insertion order; the plain json type would sort the keys and put kind
  // before name.
  nlohmann::ordered_json o;
  o["id"] = r.id;
  o["name"] = r.name;
  o["kind"] = r.kind;
  o["productCount"] = r.product_count;
  return o;
}

bool blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace

std::string catalog_reference_to_json(const CatalogReference& r) { return reference_json(r).dump(); }

std::string catalog_references_to_json(const std::vector<CatalogReference>& list) {
  // Starting from an explicit array makes an empty list print as [] rather than null.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& r : list) arr.push_back(reference_json(r));
  return arr.dump();
}

CatalogRefKind parse_catalog_ref_kind(const std::string& kind) {
  if (kind == "brand") return CatalogRefKind::Brand;
  if (kind == "aisle") return CatalogRefKind::Aisle;
  fail("Type de référence catalogue invalide");
}

std::vector<CatalogReference> list_catalog_references(DbState& db, const std::string& kind) {
  const KindColumns k = columns_of(parse_catalog_ref_kind(kind));
  // COUNT(p.id) skips the null that the left join gives an unlinked reference, so a brand with no
  // products shows 0 where COUNT(*) would show 1.
  const std::string sql = fmt::format(
      "SELECT r.id, r.name, COUNT(p.id) FROM {} r LEFT JOIN products p ON p.{} = r.id WHERE r.archived_at IS NULL "
      "GROUP BY r.id, r.name, r.rank ORDER BY r.rank, r.name",
      k.table, k.link);
  return db.run([&](Connection& c) {
    return c.list(sql, {}, [&](const Row& r) { return CatalogReference{r.text(0), r.text(1), kind, r.i64(2)}; });
  });
}

CatalogReference rename_catalog_reference(DbState& db, const std::string& kind, const std::optional<std::string>& id,
                                          const std::string& raw_name) {
  const CatalogRefKind ref_kind = parse_catalog_ref_kind(kind);
  const KindColumns k = columns_of(ref_kind);
  const std::string name = collapse_spaces(raw_name);
  if (name.empty()) fail("Le nom est obligatoire");
  require_name(name);
  if (id) require_id(*id);
  const std::string saved_id = db.transact([&](Connection& c) -> std::string {
    lock_catalogue_links(c);
    if (id && !blank(*id)) {
      // fmt::format turns {{p1}} into {p1}, the form c.render expects; single braces would be read
      // as a format argument.
      const auto stored = c.optional(
          c.render(fmt::format("SELECT name FROM {} WHERE id = {{p1}} AND archived_at IS NULL", k.table)), {*id},
          [](const Row& r) { return r.text(0); });
      if (!stored) fail("Valeur introuvable");
      if (*stored != name)
        c.execute(c.render("INSERT INTO catalog_reference_history (kind, reference_id, old_name, new_name, "
                           "changed_at) VALUES ({p1}, {p2}, {p3}, {p4}, {p5})"),
                  {kind, *id, *stored, name, domain_event_time_text(now())});
      // This update and the products one run even when the name is unchanged, so saving the same
      // name again brings a differing text copy back in step.
      c.execute(c.render(fmt::format(
                    "UPDATE {} SET name = {{p1}}, normalized_name = {{p2}} WHERE id = {{p3}} AND archived_at IS NULL",
                    k.table)),
                {name, normalize_name(name), *id});
      lock_products_where(c, fmt::format("{} = {{p1}}", k.link), {*id});
      c.execute(c.render(fmt::format("UPDATE products SET {} = {{p1}} WHERE {} = {{p2}}", k.text, k.link)),
                {name, *id});
      return *id;
    }
    const auto found = ensure_catalog_reference(c, ref_kind, name);
    if (!found) fail("Le nom est obligatoire");
    return found->id;
  });
  // Reached only when the transaction returned: a refusal throws past it and no event is recorded.
  record_domain_event_after_commit(db, {event_kind::kCatalogReferenceSaved, saved_id, std::nullopt});
  return CatalogReference{saved_id, name, kind, 0};
}

std::int64_t merge_catalog_refs(DbState& db, const std::string& kind, const std::string& source_id,
                                const std::string& target_id) {
  if (source_id == target_id) fail("Choisissez deux valeurs différentes");
  const KindColumns k = columns_of(parse_catalog_ref_kind(kind));
  const std::string merged_at = domain_event_time_text(now());
  const std::int64_t moved = db.transact([&](Connection& c) {
    lock_catalogue_links(c);
    // Read inside the transaction, because this name becomes the text copy on the moved products.
    const auto target = c.optional(
        c.render(fmt::format("SELECT name FROM {} WHERE id = {{p1}} AND archived_at IS NULL", k.table)), {target_id},
        [](const Row& r) { return r.text(0); });
    if (!target) fail("Valeur cible introuvable");
    lock_products_where(c, fmt::format("{} = {{p1}}", k.link), {source_id});
    // Link and text change in one statement: merging aisle a1 "Boisson" into a2 "Boissons" sets
    // aisle_id to a2 and shelf to "Boissons" on each product of a1.
    const std::int64_t n = c.execute(
        c.render(fmt::format("UPDATE products SET {} = {{p1}}, {} = {{p2}} WHERE {} = {{p3}}", k.link, k.text, k.link)),
        {target_id, *target, source_id});
    // The source row stays and points to its target; archived_at takes it out of the listing and
    // of renames by id, which both ask for archived_at IS NULL.
    c.execute(c.render(fmt::format("UPDATE {} SET archived_at = {{p1}}, merged_into_id = {{p2}} WHERE id = {{p3}}",
                                   k.table)),
              {merged_at, target_id, source_id});
    return n;
  });
  record_domain_event_after_commit(db, {event_kind::kCatalogReferencesMerged, target_id, std::nullopt});
  return moved;
}

}  // namespace kr::db
