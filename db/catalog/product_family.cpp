/*
 * Settles which product_families row a product belongs to, writing to the table only when a family
 * must be revived or created. A family id is tried first, and the category text serves when the id
 * leads nowhere. Texts that normalize alike share one family, and the caller gets its stored
 * spelling back, not the one passed in.
 */
#include "db/catalog/product_family.h"

#include "db/config/text.h"
#include "db/util/normalize_name.h"
#include "db/util/ids.h"

namespace kr::db {

namespace {
// Ends the walk when archived families point at each other in a circle.
constexpr int kMaxFamilyLookups = 16;
constexpr std::string_view kNoFamilyName = "Sans famille";

bool blank(std::string_view s) { return db::collapse_spaces(s).empty(); }
}  // namespace

FamilyRef ensure_product_family(Connection& c, std::string_view category) {
  std::string name = db::collapse_spaces(category);
  if (name.empty()) name = kNoFamilyName;
  const std::string key = kr::normalize_name(name);

  auto found = c.optional(c.render("SELECT id, name FROM product_families WHERE normalized_name = {p1}"), {key},
                          [](const Row& r) { return FamilyRef{r.text(0), r.text(1)}; });
  if (found) {
    // The second condition spares a live family a needless write.
    c.execute(c.render("UPDATE product_families SET archived_at = NULL, merged_into_id = NULL WHERE id = {p1} "
                       "AND (archived_at IS NOT NULL OR merged_into_id IS NOT NULL)"),
              {found->id});
    return *found;
  }
  FamilyRef created{new_family_id(), name};
  // An empty table gives -1 + 1 = 0; ranks 0 and 4 give 5.
  const std::int64_t rank =
      c.one("SELECT COALESCE(MAX(rank), -1) + 1 FROM product_families", {}, [](const Row& r) { return r.i64(0); });
  c.execute(c.render("INSERT INTO product_families (id, name, normalized_name, rank) VALUES ({p1}, {p2}, {p3}, {p4})"),
            {created.id, created.name, key, rank});
  return created;
}

FamilyRef resolve_product_family(Connection& c, const std::optional<std::string>& family_id, std::string_view category) {
  if (family_id && !blank(*family_id)) {
    struct Step {
      std::string name;
      bool archived;
      std::optional<std::string> merged_into;
    };
    const std::string sql = c.render("SELECT name, archived_at, merged_into_id FROM product_families WHERE id = {p1}");
    std::string id = *family_id;
    for (int lookups = 0; lookups < kMaxFamilyLookups; ++lookups) {
      auto step = c.optional(sql, {id}, [](const Row& r) { return Step{r.text(0), !r.is_null(1), r.opt_text(2)}; });
      if (!step) break;
      // Only archived_at decides here: a family with a merge target but no archive date is
      // returned itself.
      if (!step->archived) return FamilyRef{id, step->name};
      if (!step->merged_into) break;
      id = *step->merged_into;
    }
  }
  return ensure_product_family(c, category);
}

}  // namespace kr::db
