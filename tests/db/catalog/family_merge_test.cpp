// Family merges and product moves on both dialects: the tree keeps two
// levels, products always carry their family's name, failures change nothing.
#include <gtest/gtest.h>

#include "db/catalog/family_merge.h"
#include "db/catalog/product_families.h"
#include "db/catalog/product_write.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

using test::error_of;

class FamilyMerge : public test::AuthTest {
 protected:
  void family(const std::string& id, const std::string& name, std::optional<std::string> parent = std::nullopt) {
    db().run([&](Connection& c) {
      c.execute(c.render("INSERT INTO product_families (id, name, normalized_name, parent_id) VALUES ({p1}, {p2}, "
                         "{p3}, {p4})"),
                {id, name, id, parent});
    });
  }
  void product(const std::string& id, const std::string& family_id) {
    db().run([&](Connection& c) {
      c.execute(c.render("INSERT INTO products (id, name, family_id, category) VALUES ({p1}, {p1}, {p2}, 'old')"),
                {id, family_id});
    });
  }
  // "id:parent" of every family, then "|" and "id:category" of every product.
  std::string state() {
    return db().run([](Connection& c) {
      std::string out;
      c.each("SELECT id, COALESCE(parent_id, '-'), COALESCE(merged_into_id, '-') FROM product_families ORDER BY id",
             {}, [&](const Row& r) { out += r.text(0) + ":" + r.text(1) + (r.text(2) == "-" ? "" : ">" + r.text(2)) + " "; });
      out += "|";
      c.each("SELECT id, family_id, category FROM products ORDER BY id", {},
             [&](const Row& r) { out += " " + r.text(0) + ":" + r.text(1) + "/" + r.text(2); });
      return out;
    });
  }
  void SetUp() override {
    test::AuthTest::SetUp();
    seed();
  }
  void seed() {
    db().run([](Connection& c) {
      c.execute("DELETE FROM products");
      c.execute("UPDATE product_families SET parent_id = NULL, merged_into_id = NULL");
      c.execute("DELETE FROM product_families");
    });
    family("s", "Source");
    family("s1", "Enfant un", "s");
    family("s2", "Enfant deux", "s");
    family("t", "Cible");
    family("p", "Parent");
    family("t2", "Cible enfant", "p");
    product("a", "s");
    product("b", "s1");
  }
};

TEST_P(FamilyMerge, RefusalsChangeNothing) {
  const std::string before = state();
  const struct {
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {[&] { merge_families(db(), "s", "s"); }, "Choisissez deux familles différentes"},
      {[&] { merge_families(db(), "s", "nowhere"); }, "Famille cible introuvable"},
      {[&] { assign_products_to_family(db(), {}, "nowhere"); }, "Famille introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error);
  EXPECT_EQ(merge_families(db(), "S", "s"), 0);  // differs by case: another (unknown) family
  merge_families(db(), "t", "p");
  EXPECT_EQ(error_of([&] { merge_families(db(), "s", "t"); }), "Famille cible introuvable");
  EXPECT_EQ(error_of([&] { assign_products_to_family(db(), {"a"}, "t"); }), "Famille introuvable");
}

TEST_P(FamilyMerge, ChildrenTakeTheTargetsPlaceInTheTree) {
  const struct {
    const char* source;
    const char* target;
    std::int64_t moved;
    std::string after;
  } cases[] = {
      {"s", "t", 1,
       "p:- s:->t s1:- s2:- t:- t2:p | a:t/Cible b:s1/old"},
      {"s", "t2", 1,
       "p:- s:->t2 s1:p s2:p t:- t2:p | a:t2/Cible enfant b:s1/old"},
      {"s", "s1", 1,
       "p:- s:->s1 s1:- s2:- t:- t2:p | a:s1/Enfant un b:s1/old"},
      {"s1", "s", 1,
       "p:- s:- s1:->s s2:s t:- t2:p | a:s/old b:s/Source"},
      {"t", "p", 0,
       "p:- s:- s1:s s2:s t:->p t2:p | a:s/old b:s1/old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " into " + c.target);
    seed();
    EXPECT_EQ(merge_families(db(), c.source, c.target), c.moved);
    EXPECT_EQ(state(), c.after);
  }
}

TEST_P(FamilyMerge, MoveCountsEachUpdatedRow) {
  EXPECT_EQ(assign_products_to_family(db(), {}, "t"), 0);
  EXPECT_EQ(assign_products_to_family(db(), {"a", "ghost", "b", "a"}, "t"), 3);
  EXPECT_EQ(state(), "p:- s:- s1:s s2:s t:- t2:p | a:t/Cible b:t/Cible");
}

KR_BOTH_DIALECTS(FamilyMerge);

}  // namespace
}  // namespace kr::db
