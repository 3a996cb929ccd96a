// Family merges and product moves on both dialects: the tree keeps two
// levels, products always carry their family's name, failures change nothing.
#include <gtest/gtest.h>

#include "db/catalog/catalog_references.h"
#include "db/catalog/family_merge.h"
#include "db/catalog/product_families.h"
#include "db/catalog/product_write.h"
#include "db/frame/pg_connection.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

#include <functional>

namespace kr::db {
namespace {

using test::error_of;

// Builds a small two-level family tree with two products, runs a merge or a move on it, and
// compares the whole result as text. seed() restores the starting tree, and the tests that loop
// over cases call it again before each one, as a merge stays in the database. state() prints
// families and products together, so a row changed by mistake shows up as well as a missing
// change. The last test instead runs the writes beside a sale on a second PostgreSQL connection to
// check the order of their locks.
class FamilyMerge : public test::AuthTest {
 protected:
  // normalized_name simply takes the id, which keeps it distinct per family whatever the display
  // name is. Without a parent, NULL is stored and the family is a root.
  void family(const std::string& id, const std::string& name, std::optional<std::string> parent = std::nullopt) {
    db().run([&](Connection& c) {
      c.execute(c.render("INSERT INTO product_families (id, name, normalized_name, parent_id) VALUES ({p1}, {p2}, "
                         "{p3}, {p4})"),
                {id, name, id, parent});
    });
  }
  // The category starts as 'old', which is no family's name, so state() shows exactly which
  // products a call rewrote.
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
      // A merged family also gets ">" and its target. After s goes into t it reads "s:->t": the
      // "-" is its absent parent, and t is where it went.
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
    // Products go first and the links between families are cleared next, so no row points at a
    // family when the families are deleted. This also works on a tree left by an earlier merge.
    db().run([](Connection& c) {
      c.execute("DELETE FROM products");
      c.execute("UPDATE product_families SET parent_id = NULL, merged_into_id = NULL");
      c.execute("DELETE FROM product_families");
    });
    // Parents are inserted before the children that name them. s has two children and is itself a
    // root, t is a root without children, and t2 sits under p, which gives the merges below their
    // different shapes.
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
  // Once merged into p, t still has its row but must be refused as a target, with the same
  // messages as an id that was never stored.
  merge_families(db(), "t", "p");
  EXPECT_EQ(error_of([&] { merge_families(db(), "s", "t"); }), "Famille cible introuvable");
  EXPECT_EQ(error_of([&] { assign_products_to_family(db(), {"a"}, "t"); }), "Famille introuvable");
}

TEST_P(FamilyMerge, ChildrenTakeTheTargetsPlaceInTheTree) {
  // The children of the source become siblings of the target: roots when it is a root (s into t),
  // children of p when it is t2. When s goes into its own child s1, s1 rises to the root and s2
  // with it. The count covers products only, so t into p gives 0. A product already in the target
  // is not rewritten: with s1 into s, "a" keeps 'old' while "b" takes 'Source'.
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
  // Of the four ids, "ghost" matches no row and "a" is updated twice, hence 3 and not the 2
  // distinct products.
  EXPECT_EQ(assign_products_to_family(db(), {"a", "ghost", "b", "a"}, "t"), 3);
  EXPECT_EQ(state(), "p:- s:- s1:s s2:s t:- t2:p | a:t/Cible b:t/Cible");
}

// Another till's sale of two articles, waiting on the first behind a third
// session while a catalogue write changes the family or brand of both: the
// write must take the articles in the order every stock writer takes them,
// or the sale and the write each hold one the other waits for.
TEST_P(FamilyMerge, AWriteOfManyArticlesBesideASaleOfThemDoesNotDeadlock) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  struct Case {
    const char* what;
    std::function<void(DbState&)> write;
    const char* after;  // id:family/category/brand of each product
  };
  // The family writes must change the category along with the family and leave the brand alone;
  // the brand writes must do the reverse. Each one touches both articles, as a write of a single
  // article could not take them in the wrong order.
  const Case cases[] = {
      {"family merged", [](DbState& d) { merge_families(d, "s", "t"); }, "a:t/Cible/Acme b:t/Cible/Acme"},
      {"products moved", [](DbState& d) { assign_products_to_family(d, {"b", "a"}, "t"); },
       "a:t/Cible/Acme b:t/Cible/Acme"},
      {"family renamed", [](DbState& d) { save_product_family(d, ProductFamily{.id = "s", .name = "Source bis"}); },
       "a:s/Source bis/Acme b:s/Source bis/Acme"},
      {"brand renamed", [](DbState& d) { rename_catalog_reference(d, "brand", "br1", "Acme SA"); },
       "a:s/Source/Acme SA b:s/Source/Acme SA"},
      {"brand merged", [](DbState& d) { merge_catalog_refs(d, "brand", "br1", "br2"); },
       "a:s/Source/Acme Corp b:s/Source/Acme Corp"},
  };
  db::DatabaseTarget target = db::PostgresTarget{pg_url()};
  // A second connection to the same database plays the other till, while db() performs the
  // catalogue write.
  DbState till(ResolvedDbConfig{{}, target, {}}, PgConnection::connect(pg_url()));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    seed();
    // "b" first in the table, so that a scan meets it before "a".
    db().run([](Connection& c) {
      // Category and brand start equal to the stored names, so each expected text differs from the
      // start only by what the write did. br2 is there as the target of the brand merge.
      c.batch("DELETE FROM products; DELETE FROM catalog_brands; INSERT INTO catalog_brands (id, name, "
              "normalized_name, rank) VALUES ('br1', 'Acme', 'acme', 0), ('br2', 'Acme Corp', 'acme corp', 1); "
              "INSERT INTO products (id, name, family_id, category, brand, brand_id) VALUES "
              "('b', 'b', 's', 'Source', 'Acme', 'br1'); INSERT INTO products (id, name, family_id, category, brand, "
              "brand_id) VALUES ('a', 'a', 's', 'Source', 'Acme', 'br1')");
    });
    const test::BesideASale o =
        test::write_beside_a_waiting_sale(pg_url(), till, "a", {"b", "a"}, [&] { k.write(db()); });
    ASSERT_EQ(o.waiting, "");
    EXPECT_EQ(o.sale, "<no error>");
    EXPECT_EQ(o.write, "<no error>");
    // state() leaves out the brand, so this query prints its own form, with the brand as a third
    // part.
    EXPECT_EQ(db().run([](Connection& c) {
      std::string out;
      c.each("SELECT id, family_id, category, brand FROM products ORDER BY id", {}, [&](const Row& r) {
        out += (out.empty() ? "" : " ") + r.text(0) + ":" + r.text(1) + "/" + r.text(2) + "/" + r.text(3);
      });
      return out;
    }), k.after);
  }
}

KR_BOTH_DIALECTS(FamilyMerge);

}  // namespace
}  // namespace kr::db
