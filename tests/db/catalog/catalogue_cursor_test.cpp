// The catalogue's change cursor on both dialects: answers after a save or a
// deletion, the cursor that does not move for other tables, and every case
// where the answer is null so the window reloads.
#include <gtest/gtest.h>

#include "db/catalog/catalogue_cursor.h"
#include "db/catalog/product_write.h"
#include "db/catalog/recycle_bin.h"
#include "db/pos_options/pos_options.h"
#include "db/sync/change_journal.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

// Walks the product change journal from a remembered position: a test notes the head, saves or
// deletes products, then asks what came after that position. SetUp must install the journal before
// anything else, since head() dereferences the cursor without checking it. answer() flattens a
// reply into one string, so that changed ids, removed ids and a refused answer can all be compared
// with a single expectation.
class CatalogueCursor : public test::AuthTest {
 protected:
  void SetUp() override {
    test::AuthTest::SetUp();
    // Without the journal's triggers there is no position to give.
    EXPECT_EQ(read_catalogue_cursor(db()), std::nullopt);
    install_change_journal(db());
  }
  void save(const std::string& id, double price = 0) {
    nlohmann::json v = {{"id", id}, {"barcodes", nlohmann::json::array()}, {"name", id}, {"category", ""},
                        {"brand", ""}, {"price", price}, {"cost", 0}, {"stock", 0}, {"minStock", 0}, {"unit", ""},
                        {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0}, {"wholesaleMinQty", 0},
                        {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""}, {"buttonColor", ""},
                        {"allowPriceOverride", false}, {"isActive", true}, {"packSize", 1}};
    save_product(db(), read_catalog_product_arg(v), ProductActor{});
  }
  std::int64_t head() { return *read_catalogue_cursor(db()); }
  // Each changed id is followed by a space and each removed id is preceded by one: one of each
  // reads "p2 | gone", and an answer with no changes reads "|".
  std::string answer(std::int64_t after) {
    const auto a = changed_products_since(db(), after);
    if (!a) return "null";
    std::string out;
    for (const auto& p : a->changed) out += p.id + " ";
    out += "|";
    for (const auto& id : a->removed) out += " " + id;
    return out;
  }
  // Plain inserts that go round save_product, in one transaction. The rows must still show up
  // after the cursor, because the journal is filled by triggers and not by the save.
  void insert_many(int n) {
    db().transact([&](Connection& c) {
      const std::string sql = c.render("INSERT INTO products (id, name) VALUES ({p1}, 'x')");
      for (int i = 0; i < n; ++i) c.execute(sql, {"bulk-" + std::to_string(i)});
    });
  }
};

TEST_P(CatalogueCursor, AnswersChangesAfterACursor) {
  const std::int64_t start = head();
  EXPECT_GE(start, 0);
  save("p1");
  save("p2");
  const std::int64_t after_saves = head();
  EXPECT_GT(after_saves, start);
  // Two saves of p2 after the cursor must give one entry holding the last price, 4. "gone" is both
  // created and deleted after it, so it may appear among the removed ids only.
  save("p2", 3);
  save("p2", 4);
  save("gone");
  delete_product_to_bin(db(), "gone", "");

  const auto a = changed_products_since(db(), after_saves);
  ASSERT_TRUE(a);
  EXPECT_EQ(answer(after_saves), "p2 | gone");
  EXPECT_EQ(a->changed[0].price, 4);
  EXPECT_GT(a->rev, after_saves);
  // The returned position must pass the old cursor but not the head, or a caller continuing from
  // it would miss changes.
  EXPECT_LE(a->rev, head());

  const std::int64_t now = head();
  EXPECT_EQ(catalogue_changes_to_json(*changed_products_since(db(), now)),
            R"({"changed":[],"removed":[],"rev":)" + std::to_string(now) + "}");
  EXPECT_EQ(answer(now + 1), "null");  // the journal restarted below the cursor
  // Changes to other tables only: the cursor does not move.
  db().run([](Connection& c) { c.execute("INSERT INTO catalog_aisles (id, name, normalized_name) VALUES ('a', 'A', 'a')"); });
  EXPECT_EQ(changed_products_since(db(), now)->rev, now);
}

TEST_P(CatalogueCursor, NullWhenTooManyChangedOrPricesComeFromBatches) {
  const std::int64_t start = head();
  // 400 changed products are still answered; the one saved below makes 401 and turns the same
  // question into null.
  insert_many(400);
  const auto a = changed_products_since(db(), start);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->changed.size() + a->removed.size(), 400u);
  save("one-more");
  EXPECT_EQ(answer(start), "null");

  // Taken after the 401 changes, so their number cannot cause the null below; the pricing option
  // is what differs.
  const std::int64_t now = head();
  auto options = pos::pos_options_read(db());
  options.weighted_average_pricing = true;
  pos::pos_options_write(db(), options);
  EXPECT_EQ(answer(now), "null");
}

KR_BOTH_DIALECTS(CatalogueCursor);

}  // namespace
}  // namespace kr::db
