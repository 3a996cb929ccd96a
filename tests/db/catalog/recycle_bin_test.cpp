// The recycle bin on both dialects: archive-then-delete as one unit, the bin
// listing, restore through the product write's checks, purge.
#include <gtest/gtest.h>

#include "db/catalog/product_families.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_write.h"
#include "db/catalog/recycle_bin.h"
#include "db/events/domain_events.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

using test::error_of;

// Moves articles from products to archived_products and back on both dialects, and checks that
// each move happens whole or not at all. Articles are made through save_product, so they pass the
// ordinary write checks before they are deleted. live and binned then query the two tables
// directly, which shows a half-done move that the returned values could hide. States the ordinary
// calls do not produce here, such as a merged family or an unreadable payload, are written with
// plain SQL.
class RecycleBin : public test::AuthTest {
 protected:
  Product draft(const std::string& id, const std::string& name, std::vector<std::string> codes = {}) {
    nlohmann::json v = {{"id", id}, {"barcodes", codes}, {"name", name}, {"category", "Boissons"},
                        {"brand", ""}, {"price", 45}, {"cost", 30}, {"stock", 7}, {"minStock", 0}, {"unit", ""},
                        {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0}, {"wholesaleMinQty", 0},
                        {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""}, {"buttonColor", ""},
                        {"allowPriceOverride", false}, {"isActive", true}, {"packSize", 1}};
    return read_catalog_product_arg(v);
  }
  Product save(const Product& p) { return save_product(db(), p, ProductActor{"u1", "Nadia"}); }
  bool live(const std::string& id) {
    return count("SELECT COUNT(*) FROM products WHERE id = '" + id + "'") == 1;
  }
  std::int64_t binned(const std::string& id) {
    return count("SELECT COUNT(*) FROM archived_products WHERE id = '" + id + "'");
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // Upserts and pricing events are dropped because saving an article may record them; the
    // deletions remain, in the order they were recorded. An event without an entity shows as "-".
    for (const auto& e : domain_events_after(db(), 0, 1000))
      if (e.action != "upserted" && e.domain != "pricing") out.push_back(e.action + " " + e.entity_id.value_or("-"));
    return out;
  }
  static SystemTime at(int hour) {
    using namespace std::chrono;
    // at(10) gives 2026-03-01T10:00:00.000Z, the form archived_at is compared with below.
    return sys_days{year{2026} / 3 / 1} + hours{hour};
  }
  void add_batch(const std::string& product_id) {
    // Inserts the batch directly, with no stock adjustment. The row refers to the product, and
    // deleting that product then fails on the foreign key.
    db().run([&](Connection& c) {
      c.execute(c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, "
                         "unit_cost, created_at) VALUES ({p1}, 1.0, 1.0, 1.0, '2026-01-01')"),
                {product_id});
    });
  }
};

TEST_P(RecycleBin, DeleteArchivesTheWholeRecordThenListsNewestFirst) {
  Product p = draft("p1", "Eau", {"111", "222"});
  p.barcode = "999";  // the bin's summary takes the list's first code, not this field
  save(p);
  save(draft("p2", "Jus"));
  {
    // The clock is fixed for this block only. An hour between the two deletions makes the
    // newest-first order certain.
    ScopedClock clock(at(10));
    delete_product_to_bin(db(), "p1", "Nadia");
  }
  {
    ScopedClock clock(at(11));
    delete_product_to_bin(db(), "p2", "");
  }
  delete_product_to_bin(db(), "ghost", "Nadia");  // unknown: nothing archived, no error
  EXPECT_FALSE(live("p1"));
  EXPECT_EQ(binned("ghost"), 0);

  const auto bin = list_archived_products(db());
  ASSERT_EQ(bin.size(), 2u);
  EXPECT_EQ(bin[0].id, "p2");
  EXPECT_EQ(bin[0].barcode, "");
  EXPECT_EQ(bin[1].barcode, "111");
  EXPECT_EQ(bin[1].archived_at, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(bin[1].archived_by, "Nadia");
  // Saving added the single barcode "999" to the end of the list, so the archived record holds
  // three codes while the summary shows the first.
  EXPECT_EQ(product_from_json(bin[1].payload).barcodes, (std::vector<std::string>{"111", "222", "999"}));
  // The payload stays a string inside the JSON, so a caller has to parse it a second time to reach
  // the product.
  const auto j = nlohmann::json::parse(archived_products_to_json({bin[1]}))[0];
  EXPECT_TRUE(j["payload"].is_string());
  EXPECT_EQ(j["price"], 45.0);
  EXPECT_EQ(j["category"], "Boissons");
  // The unknown id leaves a deletion event too, though nothing was archived for it.
  EXPECT_EQ(events(), (std::vector<std::string>{"deleted p1", "deleted p2", "deleted ghost"}));
}

TEST_P(RecycleBin, BulkDeleteIsAllOrNothing) {
  for (const char* id : {"a", "b", "c"}) save(draft(id, id));
  EXPECT_EQ(bulk_delete_products_to_bin(db(), {}, ""), 0);
  // The result counts the ids given, not the rows removed: "a" twice answers 2 and leaves one row
  // in the bin.
  EXPECT_EQ(bulk_delete_products_to_bin(db(), {"a", "a"}, ""), 2);
  EXPECT_EQ(binned("a"), 1);

  add_batch("c");
  // "b" could be deleted and comes first; the failure on "c" must undo it, so both stay live and
  // neither is in the bin.
  const std::string err = error_of([&] { bulk_delete_products_to_bin(db(), {"b", "c"}, ""); });
  EXPECT_NE(err.find(sqlite() ? "FOREIGN KEY constraint failed" : "foreign key"), std::string::npos) << err;
  EXPECT_TRUE(live("b"));
  EXPECT_TRUE(live("c"));
  EXPECT_EQ(binned("b") + binned("c"), 0);
  EXPECT_FALSE(error_of([&] { delete_product_to_bin(db(), "c", ""); }).empty());
  EXPECT_EQ(binned("c"), 0);
  EXPECT_EQ(events(), std::vector<std::string>{});  // bulk deletion records none, a failed one neither
}

TEST_P(RecycleBin, RestoreFollowsAMergedFamilyAndLeavesTheJournalAlone) {
  save_product_family(db(), ProductFamily{.id = "fam-a", .name = "Boissons"});
  save_product_family(db(), ProductFamily{.id = "fam-b", .name = "Liquides"});
  Product p = draft("p1", "Eau", {"111"});
  p.family_id = "fam-a";
  save(p);
  // Puts the article on a price list. Deleting it removes that line, and the restore does not
  // bring it back.
  db().run([](Connection& c) {
    c.execute(c.render("INSERT INTO price_lists (id, name) VALUES ('pl', 'T')"));
    c.execute(c.render("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ('pl', 'p1', 40.0)"));
  });
  delete_product_to_bin(db(), "p1", "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_list_items"), 0);
  // Marks fam-a as merged into fam-b while the article lies in the bin, so its payload still names
  // fam-a and "Boissons".
  db().run([](Connection& c) {
    c.execute("UPDATE product_families SET merged_into_id = 'fam-b', archived_at = 'x' WHERE id = 'fam-a'");
  });
  // Counted after the deletion, so the comparison below measures the restore alone.
  const std::int64_t journal = count("SELECT COUNT(*) FROM price_changes");

  const Product restored = restore_archived_product(db(), "p1");
  EXPECT_EQ(restored.family_id, std::optional<std::string>("fam-b"));
  // The category is the name of the family now followed, not the one stored in the payload.
  EXPECT_EQ(restored.category, "Liquides");
  EXPECT_EQ(restored.stock, 7);
  EXPECT_EQ(restored.price, 45);
  EXPECT_TRUE(live("p1"));
  EXPECT_EQ(binned("p1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_list_items"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_changes"), journal);
  // The first restore took the row out of the bin, so a second one finds nothing.
  EXPECT_EQ(error_of([&] { restore_archived_product(db(), "p1"); }), "Archived product not found");
}

TEST_P(RecycleBin, RestoreRefusesACodeNowHeldElsewhereButNotItsOwnId) {
  save(draft("p1", "Eau", {"111"}));
  delete_product_to_bin(db(), "p1", "");
  save(draft("p2", "Soda", {"111"}));
  // The code went to "Soda" while "Eau" was in the bin. The refusal leaves the bin row in place,
  // so the restore can be tried again once the code is free.
  EXPECT_EQ(error_of([&] { restore_archived_product(db(), "p1"); }),
            "Code-barres « 111 » déjà utilisé par « Soda ». Retirez-le d'abord de ce produit.");
  EXPECT_EQ(binned("p1"), 1);
  EXPECT_FALSE(live("p1"));

  // A form still open on an article binned meanwhile does not make it anew
  // (its stock would be opening stock a second time): it is restored.
  Product again = draft("p3", "Lait", {"333"});
  save(again);
  delete_product_to_bin(db(), "p3", "");
  again.name = "Lait demi";
  again.stock = 99;
  // Counted after the deletion and before the refused save, which must not add a stock layer.
  const auto layers = count("SELECT COUNT(*) FROM inventory_batches");
  EXPECT_EQ(error_of([&] { save(again); }), "Cet article a été supprimé : restaurez-le depuis la corbeille");
  EXPECT_FALSE(live("p3"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches"), layers);
  // A live row another writer left under the id: the archived record
  // overwrites it, and the live row's own codes do not count against the
  // restore.
  db().run([](Connection& c) {
    c.execute("INSERT INTO products (id, name, barcodes, stock) VALUES ('p3', 'Lait demi', '[\"333\"]', 99)");
  });
  const Product over = restore_archived_product(db(), "p3");
  EXPECT_EQ(over.name, "Lait");
  EXPECT_EQ(over.stock, 99);  // the live row's stock stays, and the reply says so
  // Read again from the table, as the value returned alone would not prove what was stored.
  EXPECT_EQ(load_products_by_ids(db(), {"p3"})->at(0).name, "Lait");
}

TEST_P(RecycleBin, RestoreOfAnUnreadablePayloadKeepsTheBinRow) {
  db().run([](Connection& c) {
    c.execute("INSERT INTO archived_products (id, archived_at, payload) VALUES ('bad', 'x', '{\"id\":1}')");
  });
  // The payload is valid JSON, but its id is a number where the product reader wants a string. The
  // restore fails without losing the row, which only the purge below removes.
  EXPECT_FALSE(error_of([&] { restore_archived_product(db(), "bad"); }).empty());
  EXPECT_EQ(binned("bad"), 1);
  purge_archived_product(db(), "bad");
  // Purging an id that is not in the bin does nothing and raises no error.
  purge_archived_product(db(), "never-there");
  EXPECT_EQ(binned("bad"), 0);
}

KR_BOTH_DIALECTS(RecycleBin);

}  // namespace
}  // namespace kr::db
