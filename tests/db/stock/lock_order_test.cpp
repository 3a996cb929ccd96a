// Writers of several articles beside another till's sale of two of them on
// one PostgreSQL database. The sale locks its articles in ascending id and
// waits on the first behind a third session; a writer that holds the second
// (a row lock, or the key a foreign key holds until the commit) and then
// waits on the first deadlocks with it, and the database aborts one of them.
// Every writer must take the articles in the sale's order.
#include <gtest/gtest.h>

#include <functional>

#include "db/open/open_database.h"
#include "db/stock/assembly_recipes.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

stock::AssemblyRecipe recipe(const std::string& output, std::vector<std::string> components) {
  stock::AssemblyRecipe r;
  r.output_product_id = output;
  r.name = "Recette " + output;
  r.output_quantity = 1;
  for (auto& id : components) r.items.push_back({std::move(id), "", 1, 0});
  return r;
}

class LockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pg_ = std::make_unique<PgDatabase>();
    setup_ = open_till(pg_->url());
  }
  // Articles "b" then "a" (a scan of the table meets "b" first) and "p".
  void seed() {
    setup_->run([](db::Connection& c) {
      c.batch("INSERT INTO products (id, name, stock) VALUES ('b', 'b', 10); "
              "INSERT INTO products (id, name, stock) VALUES ('a', 'a', 10); "
              "INSERT INTO products (id, name, stock) VALUES ('p', 'p', 0)");
    });
  }
  // A sale of "a" and "b" waiting on "a" behind a third session, then
  // `write` on another till; the third session lets go once both wait.
  BesideASale beside_a_sale(const std::function<void(db::DbState&)>& write) {
    auto selling_till = open_till(pg_->url());
    auto writing_till = open_till(pg_->url());
    return write_beside_a_waiting_sale(pg_->url(), *selling_till, "a", {"a", "b"}, [&] { write(*writing_till); });
  }

  std::unique_ptr<PgDatabase> pg_;
  std::unique_ptr<db::DbState> setup_;
};

TEST_F(LockOrder, AWriterOfTwoArticlesBesideASaleOfThemDoesNotDeadlock) {
  struct Case {
    const char* what;
    std::function<void(db::DbState&)> write;
  };
  const Case cases[] = {
      // Each component's reference holds its article as the recipe lists it;
      // the output's is taken first.
      {"recipe listing b before a",
       [](db::DbState& d) { stock::save_assembly_recipe_version(d, recipe("p", {"b", "a"}), "u", "U"); }},
      {"recipe making b from a",
       [](db::DbState& d) { stock::save_assembly_recipe_version(d, recipe("b", {"a"}), "u", "U"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    setup_->run([](db::Connection& c) {
      c.batch("DELETE FROM assembly_recipe_items; DELETE FROM assembly_recipe_versions; "
              "DELETE FROM assembly_recipes; DELETE FROM products");
    });
    seed();
    const BesideASale o = beside_a_sale(k.write);
    ASSERT_EQ(o.waiting, "");
    EXPECT_EQ(o.sale, "<no error>");
    EXPECT_EQ(o.write, "<no error>");
  }
}

}  // namespace
}  // namespace kr::test
