#pragma once
// Brands and aisles as the catalogue screens maintain them: listed with the
// number of products linked, created or renamed (a rename rewrites the text
// copy on every linked product and keeps a history row), merged into one
// another (the source retired, its products repointed). Products keep a link
// and a text copy of the name; every operation here keeps the two in step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/migrations/catalog_reference.h"

namespace kr::db {

struct CatalogReference {
  std::string id;
  std::string name;
  std::string kind;  // "brand" or "aisle", as asked for
  std::int64_t product_count = 0;
};

// {"id","name","kind","productCount"} in that order.
std::string catalog_reference_to_json(const CatalogReference& r);
std::string catalog_references_to_json(const std::vector<CatalogReference>& list);

// "brand" or "aisle" exactly; anything else "Type de référence catalogue
// invalide".
CatalogRefKind parse_catalog_ref_kind(const std::string& kind);

// Active references with their linked product counts, by rank then name.
std::vector<CatalogReference> list_catalog_references(DbState& db, const std::string& kind);

// With a non-blank id: renames that active reference ("Valeur introuvable"
// otherwise; a name taken by another reference fails on the unique key),
// writing a history row when the name changes at all (case included).
// Without: finds or brings back the reference of that normalised name, or
// creates it. Replies the name as collapsed, count 0. Then records
// products/catalog-reference-saved (a failure only logged).
CatalogReference rename_catalog_reference(DbState& db, const std::string& kind, const std::optional<std::string>& id,
                                          const std::string& name);

// Repoints the source's products to the target (link and text) and retires
// the source; returns the number of products repointed. "Choisissez deux
// valeurs différentes", "Valeur cible introuvable". Then records
// products/catalog-references-merged on the target.
std::int64_t merge_catalog_refs(DbState& db, const std::string& kind, const std::string& source_id,
                                const std::string& target_id);

}  // namespace kr::db
