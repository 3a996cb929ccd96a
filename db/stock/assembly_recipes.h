#pragma once
// Assembly recipes: every save stores a new numbered version of the bill of
// materials and makes it the active one; older versions stay, since posted
// documents refer to the version they ran. Archiving hides a recipe from the
// list and from posting; saving it again brings it back.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/stock/assembly_records.h"

namespace kr::stock {

// Checks, in order: "Le nom et l'article produit sont obligatoires", "La
// quantité produite doit être supérieure à zéro", "La recette doit contenir
// au moins un composant", more than kMaxDocumentLines components
// (kTooManyDocumentLines), then per item "Chaque composant doit avoir une
// quantité positive", "Un article ne peut pas être son propre composant",
// "Un composant ne peut apparaître qu'une fois", "La perte doit être comprise
// entre 0 et 100 %"; in the transaction "L'article produit est introuvable"
// and a missing component's foreign-key error. The saved recipe is read back
// before the commit, so a committed save always answers success; the
// ("stock", "assembly-recipe-saved") event follows the commit. On PostgreSQL
// two tills saving one recipe queue on its advisory lock and get versions n
// and n+1. With a request id (db/requests/write_requests.h), the same save
// sent again by the same user writes nothing and answers the recipe it saved,
// as it stands now.
AssemblyRecipe save_assembly_recipe_version(db::DbState& db, AssemblyRecipe recipe, const std::string& user_id,
                                            const std::string& user_name,
                                            const std::optional<std::string>& request_id = std::nullopt);

// "Recette introuvable" for an unknown or already archived recipe.
void archive_assembly_recipe_row(db::DbState& db, const std::string& id, const std::string& user_id);

// The active recipes by name then id, with current names, stock and costs,
// `rolledCost` and `availableBuilds`.
std::vector<AssemblyRecipe> load_assembly_recipes(db::DbState& db);

}  // namespace kr::stock
