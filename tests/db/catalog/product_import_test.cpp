// The bulk import on both dialects: all or nothing, rows checked against
// each other, the journal of changed prices, batches on PostgreSQL.
#include <gtest/gtest.h>

#include <functional>

#include "db/catalog/price_journal.h"
#include "db/catalog/product_import.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/recycle_bin.h"
#include "db/open/open_database.h"
#include "db/stock/stock_adjust.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::db {
namespace {

using test::error_of;

class ProductImport : public test::AuthTest {
 protected:
  static Product row(const std::string& id, const std::string& name, std::vector<std::string> codes = {}) {
    nlohmann::json v = {{"id", id}, {"barcodes", codes}, {"name", name}, {"category", "Boissons"},
                        {"brand", ""}, {"price", 10}, {"cost", 5}, {"stock", 3}, {"minStock", 0}, {"unit", ""},
                        {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0}, {"wholesaleMinQty", 0},
                        {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""}, {"buttonColor", ""},
                        {"allowPriceOverride", false}, {"isActive", true}, {"packSize", 1}};
    return read_catalog_product_arg(v);
  }
  Product stored(const std::string& id) { return load_products_by_ids(db(), {id})->at(0); }
  ProductActor actor_{"u7", "Nadia"};
};

TEST_P(ProductImport, AFailingRowLeavesNothingStored) {
  EXPECT_EQ(import_products(db(), {}, actor_), 0);
  Product bad = row("c", "C");
  ProductBarcode code;
  code.code = "9";
  code.kind = "bogus";
  bad.barcode_metadata = {code};
  EXPECT_EQ(error_of([&] { import_products(db(), {row("a", "A"), row("b", "B"), bad}, actor_); }),
            "Type de code-barres invalide pour « 9 »");
  EXPECT_EQ(error_of([&] { import_products(db(), {row("a", "A", {"111"}), row("b", "B", {"111"})}, actor_); }),
            "Code-barres « 111 » déjà utilisé par « A ». Retirez-le d'abord de ce produit.");
  Product service = row("s", "Service");
  service.product_type = "service";
  EXPECT_EQ(error_of([&] { import_products(db(), {row("a", "A", {"1"}), service}, actor_); }),
            "Un service ne peut pas avoir de stock");
  // A row making a service of what an earlier row of the list stocked.
  Product now_service = row("a", "A");
  now_service.product_type = "service";
  now_service.stock = 0;
  EXPECT_EQ(error_of([&] { import_products(db(), {row("a", "A"), now_service}, actor_); }),
            "Un service ne peut pas avoir de stock");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_families WHERE name = 'Boissons'"), 0);
}

// An article in the recycle bin comes back by its restore, not by a row of
// an import (its stock would be opening stock a second time).
TEST_P(ProductImport, AnArticleInTheBinIsNotMadeAnew) {
  ASSERT_EQ(import_products(db(), {row("p1", "Eau")}, actor_), 1);
  delete_product_to_bin(db(), "p1", "Nadia");
  const auto layers = count("SELECT COUNT(*) FROM inventory_batches");
  const auto moves = count("SELECT COUNT(*) FROM stock_adjustments");
  EXPECT_EQ(error_of([&] { import_products(db(), {row("p2", "Sel"), row("p1", "Eau")}, actor_); }),
            "Cet article a été supprimé : restaurez-le depuis la corbeille");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_batches"), layers);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments"), moves);
}

// A phone unpaired, which deleted one of the PC's articles and then paired
// again, holds it in its bin while the PC still sells it: the shop's copy
// brings it back as the PC holds it, its stock and layers the PC's stock,
// where every copy failed on it and the phone followed the shop no more.
TEST_P(ProductImport, TheShopsCopyBringsBackAnArticleThePhoneBinned) {
  ASSERT_EQ(import_products(db(), {row("p1", "Eau")}, actor_, std::nullopt, ImportSource::ShopCopy), 1);
  delete_product_to_bin(db(), "p1", "Nadia");
  Product pc = row("p1", "Eau minérale");
  pc.price = 12;
  pc.stock = 7;
  ASSERT_EQ(import_products(db(), {row("p2", "Sel"), pc}, actor_, std::nullopt, ImportSource::ShopCopy), 2);
  EXPECT_EQ(stored("p1").name, "Eau minérale");
  EXPECT_EQ(stored("p1").price, 12);
  EXPECT_EQ(stored("p1").stock, 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM archived_products"), 0);
  EXPECT_EQ(count("SELECT CAST(SUM(remaining_quantity) AS BIGINT) FROM inventory_batches WHERE product_id = 'p1'"), 7);
}

// The PC made a service of an article after counting it down to nothing;
// the phone still holds the stock of its last copy. The shop's copy makes
// the service and books the phone's stock away, where it failed every copy
// (« Un service ne peut pas avoir de stock ») and the phone followed the
// shop no more. A user's import still refuses it.
TEST_P(ProductImport, TheShopsCopyTakesAServiceTheStockOfThePhoneHeld) {
  ASSERT_EQ(import_products(db(), {row("p1", "Pose"), row("p2", "Sel")}, actor_, std::nullopt, ImportSource::ShopCopy),
            2);
  Product service = row("p1", "Pose");
  service.product_type = "service";
  service.stock = 0;
  EXPECT_EQ(error_of([&] { import_products(db(), {service}, actor_); }), "Un service ne peut pas avoir de stock");
  ASSERT_EQ(import_products(db(), {row("p2", "Sel"), service}, actor_, std::nullopt, ImportSource::ShopCopy), 2);
  EXPECT_EQ(stored("p1").product_type, "service");
  EXPECT_EQ(stored("p1").stock, 0);
  EXPECT_EQ(count("SELECT CAST(COALESCE(SUM(remaining_quantity), 0) AS BIGINT) FROM inventory_batches WHERE "
                  "product_id = 'p1'"),
            0);
}

// A row's codes replace its product's stored ones: a code the row drops is
// free for the other rows, before or after it, and the ones it takes are
// refused to others.
TEST_P(ProductImport, CodesFollowTheirProductsLatestRow) {
  ASSERT_EQ(import_products(db(), {row("p1", "Eau", {"111"}), row("p9", "Sel", {"999"})}, actor_), 2);
  ASSERT_EQ(import_products(db(), {row("p1", "Eau", {"333"}), row("p2", "Jus", {"111"}), row("p1", "Eau", {"444"}),
                                   row("p3", "Lait", {"333"})},
                            actor_),
            4);
  EXPECT_EQ(stored("p2").barcodes, std::vector<std::string>{"111"});
  EXPECT_EQ(stored("p3").barcodes, std::vector<std::string>{"333"});
  EXPECT_EQ(error_of([&] { import_products(db(), {row("p4", "Riz", {"444"})}, actor_); }),
            "Code-barres « 444 » déjà utilisé par « Eau ». Retirez-le d'abord de ce produit.");
  EXPECT_EQ(error_of([&] { import_products(db(), {row("p1", "Eau", {"999"})}, actor_); }),
            "Code-barres « 999 » déjà utilisé par « Sel ». Retirez-le d'abord de ce produit.");
  // Handed from a later row's article to an earlier row's.
  ASSERT_EQ(import_products(db(), {row("p1", "Eau", {"999"}), row("p9", "Sel")}, actor_), 2);
  EXPECT_EQ(stored("p1").barcodes, std::vector<std::string>{"999"});
  EXPECT_TRUE(stored("p9").barcodes.empty());
  EXPECT_EQ(error_of([&] { import_products(db(), {row("p9", "Sel", {"999"}), row("p1", "Eau", {"999"})}, actor_); }),
            "Code-barres « 999 » déjà utilisé par « Sel ». Retirez-le d'abord de ce produit.");
}

TEST_P(ProductImport, UpdatesJournalChangedPricesAndReplaceStock) {
  Product first = row("p1", "Eau", {"111"});
  first.tags = std::vector<std::string>{"promo"};
  first.brand = "Ifri";
  ASSERT_EQ(import_products(db(), {first}, actor_), 1);
  EXPECT_TRUE(load_price_changes(db(), "p1").empty());  // a new product is not journaled

  Product again = row("p1", "Eau minérale", {"111"});
  again.price = 12;
  again.stock = 40;
  again.brand = " IFRI ";
  Product same_price = row("p1", "Eau minérale", {"111"});
  same_price.price = 12.004;
  same_price.stock = 41;
  same_price.brand = "ifri";
  ASSERT_EQ(import_products(db(), {again, row("p2", "Jus", {"222"}), same_price}, actor_), 3);
  const Product p = stored("p1");
  EXPECT_EQ(p.stock, 41);  // the last row of the id wins, stock included
  EXPECT_EQ(p.brand, "Ifri");
  EXPECT_EQ(p.tags, std::optional<std::vector<std::string>>({"promo"}));  // absent tags keep the stored ones
  const auto journal = load_price_changes(db(), "p1");
  // SQLite compares each row with the row before it (the third changes the
  // price by less than the tolerance); PostgreSQL compares every row with the
  // product as it stood before the import.
  ASSERT_EQ(journal.size(), sqlite() ? 1u : 2u);
  for (const auto& change : journal) {
    EXPECT_EQ(change.product_name, "Eau");
    EXPECT_EQ(change.source, "import");
    EXPECT_EQ(change.user_name, "Nadia");
    EXPECT_EQ(change.old_price, 10);
  }
}

// An import whose reply was lost, sent again under its request id after
// the article moved (sold, received): each row would set its stock again and
// undo that move as a correction. It writes nothing and answers its count;
// other content under the id is refused.
TEST_P(ProductImport, AnImportSentAgainUnderItsRequestIdWritesNothing) {
  Product p = row("p1", "Eau", {"111"});
  p.stock = 100;
  ASSERT_EQ(import_products(db(), {p}, actor_, "import-1"), 1);
  db().run([](Connection& c) { c.execute("UPDATE products SET stock = 97 WHERE id = 'p1'"); });
  const auto moves = count("SELECT COUNT(*) FROM stock_adjustments");
  EXPECT_EQ(import_products(db(), {p}, actor_, "import-1"), 1);
  EXPECT_EQ(stored("p1").stock, 97);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_adjustments"), moves);
  Product other = p;
  other.price = 11;
  EXPECT_EQ(error_of([&] { import_products(db(), {other}, actor_, "import-1"); }),
            "Identifiant de requête déjà utilisé");
}

TEST_P(ProductImport, LargeListsGoInBatchesWithoutRepeatingAnId) {
  std::vector<std::string> ids;
  for (int i = 0; i < 501; ++i) ids.push_back("id-" + std::to_string(i));
  using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(import_batches(ids), (Runs{{0, 500}, {500, 501}}));
  EXPECT_EQ(import_batches({"a", "b", "a", "c"}), (Runs{{0, 2}, {2, 4}}));
  EXPECT_EQ(import_batches({}), Runs{});

  std::vector<Product> rows;
  for (const auto& id : ids) rows.push_back(row(id, id));
  Product repeat = row("id-3", "Renamed");
  rows.push_back(repeat);
  EXPECT_EQ(import_products(db(), rows, actor_), 502);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 501);
  EXPECT_EQ(stored("id-3").name, "Renamed");
  EXPECT_EQ(stored("id-500").category, "Boissons");
}

// A phone's copy of the catalogue is the PC's listing as the PC holds it:
// articles sharing a code (kept from before writers refused a taken one, or
// brought by a till's data moved into the shop, which keeps both rows), an
// older negative cost, texts, prices, a VAT rate and packs stored before
// their bounds, and a stock that receipts raised past one line's bound are
// the shop's data, not a user's import to refuse, or every copy fails and
// the phone stops following the shop.
TEST_P(ProductImport, APhonesCopyTakesThePcsArticlesAsTheyStand) {
  ASSERT_EQ(import_products(db(), {row("a", "Eau", {"111"}), row("b", "Eau gazeuse", {"222"}), row("c", "Sel"),
                                   row("d", "Farine"), row("j", "Lait")},
                            actor_),
            5);
  // Stock at the quantity bound, then received again: a line is bounded,
  // what the shelf holds is not.
  Product grams = row("h", "Semoule");
  grams.stock = 1'000'000;
  ASSERT_EQ(import_products(db(), {grams}, actor_), 1);
  stock::adjust_stock(db(), "h", 500'000, "Réception", std::nullopt, "u7", "Nadia");
  const std::string long_note(600, 'n');
  {
    auto c = connect();
    c->execute(c->render("UPDATE products SET note = {p1}, pack_variants = {p2} WHERE id = 'd'"),
               {long_note, pack_variants_to_json({PackVariant{"Palette", 6, 2e9}})});
    c->execute("UPDATE products SET barcodes = '[\"111\"]', barcode_metadata = replace(barcode_metadata, '222', "
               "'111') WHERE id = 'b'");
    c->execute("UPDATE products SET cost = -2 WHERE id = 'c'");
    c->execute(c->render("UPDATE products SET name = {p1}, price = 5e9, vat_rate = 150 WHERE id = 'j'"), {long_note});
  }
  const auto listed = read_product_list_arg(nlohmann::json::parse(products_with_batch_prices_json(db())));
  ASSERT_EQ(listed.size(), 6u);

  const db::DatabaseTarget target{db::SqliteTarget{dir_ / "phone.sqlite"}};
  DbState phone(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  const ProductActor pc{"u1", "PC · Nadia"};
  // The first copy, then the next round's over it.
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(import_products(phone, listed, pc, std::nullopt, ImportSource::ShopCopy), 6) << round;
  const auto held = load_products_by_ids(phone, {"a", "b", "c", "d", "h", "j"});
  ASSERT_TRUE(held && held->size() == 6);
  EXPECT_EQ(held->at(0).barcodes, std::vector<std::string>{"111"});
  EXPECT_EQ(held->at(1).barcodes, std::vector<std::string>{"111"});
  EXPECT_EQ(held->at(2).cost, -2);
  EXPECT_EQ(held->at(2).stock, 3);
  EXPECT_EQ(held->at(3).note, long_note);
  ASSERT_TRUE(held->at(3).pack_variants && held->at(3).pack_variants->size() == 1);
  EXPECT_EQ(held->at(3).pack_variants->at(0).price, 2e9);
  EXPECT_EQ(held->at(4).stock, 1'500'000);
  EXPECT_EQ(held->at(5).name, long_note);
  EXPECT_EQ(held->at(5).price, 5e9);
  EXPECT_EQ(held->at(5).vat_rate, 150);

  // A user's own import on the phone is checked as before.
  const struct {
    const char* what;
    std::function<void(Product&)> change;
    const char* refusal;
  } refused[] = {
      {"a code held", [](Product& p) { p.barcodes = {"111"}; },
       "Code-barres « 111 » déjà utilisé par « Eau ». Retirez-le d'abord de ce produit."},
      {"a negative cost", [](Product& p) { p.cost = -1; }, "Le prix d'achat ne peut pas être négatif"},
      {"a long note", [&](Product& p) { p.note = long_note; }, "Texte trop long : 500 caractères au plus"},
      {"a long name", [&](Product& p) { p.name = long_note; }, "Texte trop long : 500 caractères au plus"},
      {"a pack past the bound", [](Product& p) { p.pack_variants = std::vector<PackVariant>{{"Palette", 6, 2e9}}; },
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {"a price past the bound", [](Product& p) { p.price = 5e9; },
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {"a VAT rate of 150", [](Product& p) { p.vat_rate = 150; }, "Taux de TVA invalide : entre 0 et 100"},
      {"a stock past the bound", [](Product& p) { p.stock = 1'500'000; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue"},
  };
  for (const auto& r : refused) {
    Product p = row("new", "Thé");
    r.change(p);
    EXPECT_EQ(error_of([&] { import_products(phone, {p}, actor_); }), r.refusal) << r.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE id = 'new'"), 0);
}

KR_BOTH_DIALECTS(ProductImport);

}  // namespace
}  // namespace kr::db
