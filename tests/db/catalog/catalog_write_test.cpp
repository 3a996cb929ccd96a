// Product write, listing, price journal and families on both dialects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "db/catalog/catalog_references.h"
#include "db/catalog/family_merge.h"
#include "db/catalog/price_journal.h"
#include "db/catalog/product_families.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_import.h"
#include "db/catalog/product_write.h"
#include "db/catalog/recycle_bin.h"
#include "db/events/domain_events.h"
#include "db/frame/pg_connection.h"
#include "db/open/open_database.h"
#include "db/pos_options/pos_options.h"
#include "db/settings/app_settings.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

namespace kr::db {
namespace {

using test::error_of;

// Fixture for the whole suite. Products are built by draft(), changed field by field, and saved
// through the production call under one fixed actor, so events and journal rows can be compared
// with exact ids and names. Raw SQL through db() sets up states a normal save would refuse or
// never write.
class Catalogue : public test::AuthTest {
 protected:
  // Goes through the same JSON reader as a real request rather than filling a Product by hand.
  // Text is empty, numbers are 0 and flags false, except isActive true and packSize 1. Fields
  // missing from the JSON, such as family, tags or tare, stay as the reader leaves them until a
  // test sets them.
  Product draft(const std::string& id, const std::string& name) {
    nlohmann::json v = {{"id", id}, {"barcodes", nlohmann::json::array()}, {"name", name}, {"category", ""},
                        {"brand", ""}, {"price", 0}, {"cost", 0}, {"stock", 0}, {"minStock", 0}, {"unit", ""},
                        {"plu", ""}, {"wholesaleEnabled", false}, {"wholesalePrice", 0}, {"wholesaleMinQty", 0},
                        {"vatRate", 0}, {"supplier", ""}, {"image", ""}, {"shortLabel", ""}, {"buttonColor", ""},
                        {"allowPriceOverride", false}, {"isActive", true}, {"packSize", 1}};
    return read_catalog_product_arg(v);
  }
  Product save(const Product& p) { return save_product(db(), p, actor_); }
  // Returns the first column of a one-row query. SQL NULL comes back as the text "NULL", so a test
  // can tell it from an empty string.
  std::string one_text(const std::string& sql) {
    return db().run([&](Connection& c) {
      return c.one(sql, {}, [](const Row& r) { return r.is_null(0) ? std::string("NULL") : r.text(0); });
    });
  }
  // Renders the events as "domain/action entity actor" in the order they are returned, with "-"
  // for a missing id. At most 1000 are read, starting from the beginning.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : domain_events_after(db(), 0, 1000))
      out.push_back(e.domain + "/" + e.action + " " + e.entity_id.value_or("-") + " " + e.actor_id.value_or("-"));
    return out;
  }
  // The id ends up in the domain events, the name in the price journal's user_name.
  ProductActor actor_{"manager-7", "Nadia"};
};

TEST_P(Catalogue, SavesADraftIntoItsFamilyBrandAndCodes) {
  // The outer spaces are trimmed before storing, and the reply already carries the trimmed name.
  const ProductFamily family = save_product_family(db(), ProductFamily{.id = "fam-b", .name = "  Boissons "});
  EXPECT_EQ(json::to_json_text(family),
            R"({"id":"fam-b","name":"Boissons","color":null,"rank":0,"visible":true,"favourite":false,)"
            R"("parentId":null,"archivedAt":null,"mergedIntoId":null})");
  Product p = draft("p1", "Eau 1.5L");
  p.family_id = "fam-b";
  p.barcodes = {" 6130001112223 "};
  p.brand = "  ifri ";
  // "Promo" and " promo " count as one tag once trimmed and compared without case. The first
  // spelling and the order are kept, so three tags become two.
  p.tags = std::vector<std::string>{"Promo", " promo ", "eau"};
  p.price = 45;
  const std::string reply = product_to_json(save(p));
  // The draft sent an empty category, and the reply takes "Boissons" from the family. The code's
  // metadata was not sent either: it is derived from the trimmed code as a primary unit code worth
  // 1 per scan.
  for (const char* part :
       {R"("barcodes":["6130001112223"],"barcodeMetadata":[{"code":"6130001112223","kind":"unit","unitsPerScan":1.0,)"
        R"("primary":true,"labelPrint":true,"valueKind":null}])",
        R"("familyId":"fam-b","category":"Boissons","brand":"ifri","price":45.0,)", R"("tags":["Promo","eau"]})"})
    EXPECT_NE(reply.find(part), std::string::npos) << part << "\n" << reply;
  // The save's reply leaves out these fields, which the draft never set. The listing below reads
  // the stored row and shows them with their defaults.
  for (const char* absent : {"scaleEnabled", "tareWeight", "labelFormat", "packVariants"})
    EXPECT_EQ(reply.find(absent), std::string::npos) << absent;

  const auto listed = products_with_batch_prices(db());
  ASSERT_EQ(listed.size(), 1u);
  const std::string full = product_to_json(listed[0]);
  // Counts the top-level keys of a listed product, so adding or dropping a field in the JSON means
  // changing this number too.
  EXPECT_EQ(nlohmann::json::parse(full).size(), 37u);
  EXPECT_NE(full.find(R"("scaleEnabled":false,"tareWeight":0.0,"labelFormat":"standard",)"), std::string::npos);
  EXPECT_NE(full.find(R"("packVariants":[],"tags":["Promo","eau"]})"), std::string::npos);
  // The request mixes a repeated id with an unknown one. It must still give an answer, and its
  // first product must match the listed one byte for byte.
  EXPECT_EQ(product_to_json(load_products_by_ids(db(), {"p1", "nope", "p1"})->at(0)), full);
  // A save keeps its codes in the barcodes list and leaves the single-code column NULL.
  EXPECT_EQ(one_text("SELECT barcode FROM products"), "NULL");
  EXPECT_NE(one_text("SELECT brand_id FROM products"), "NULL");
  // Written with its links in one statement: nothing left for the next
  // opening to look at.
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_link_checks"), 0);
  // The order is part of the check. The family save is given no actor, hence the "-". A new
  // product with a price raises a pricing event even though the price journal gets no row for it.
  EXPECT_EQ(events(), (std::vector<std::string>{"products/family-upserted fam-b -", "products/upserted p1 manager-7",
                                                "pricing/changed p1 manager-7"}));

  // The same code on another product fails and leaves nothing behind.
  Product other = draft("p2", "Eau bis");
  // The second draft also names a brand and a category that do not exist yet, so the counts below
  // would show any row left by the refused save.
  other.barcodes = {"6130001112223"};
  other.brand = "Autre marque";
  other.category = "Nouvelle famille";
  EXPECT_EQ(error_of([&] { save(other); }),
            "Code-barres « 6130001112223 » déjà utilisé par « Eau 1.5L ». Retirez-le d'abord de ce produit.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_brands"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_families"), 1);
  // Its own code does not conflict with itself.
  EXPECT_EQ(save(p).barcodes, std::vector<std::string>{"6130001112223"});
}

// The code index follows every writer of product rows, raw statements
// included: untrimmed and single codes count, unreadable lists hold none.
TEST_P(Catalogue, CodeOwnersFollowEveryWriter) {
  // The first product is saved without codes, so whatever it holds later comes from the raw
  // statements alone.
  save(draft("p1", "Premier"));
  Product p = draft("p2", "Second");
  p.barcodes = {"777"};
  auto attempt = [&] { return error_of([&] { save(p); }); };
  const char* taken = "Code-barres « 777 » déjà utilisé par « Premier ». Retirez-le d'abord de ce produit.";
  // After the statement has run, refused tells whether saving the second product with code 777
  // must fail.
  struct Step {
    const char* sql;
    bool refused;
  };
  // The steps build on each other and cannot be reordered freely. The first list holds 777 between
  // a space and a no-break space, both trimmed, so it is taken. The broken list then frees it, and
  // the single column takes it again while the list is still unreadable. The fourth clears that
  // column and leaves 888 in the list, so 777 is free. The fifth takes it back and the delete
  // releases it.
  const Step steps[] = {
      {"UPDATE products SET barcodes = '[\" 777\u00a0\"]' WHERE id = 'p1'", true},
      {"UPDATE products SET barcodes = 'not json' WHERE id = 'p1'", false},
      {"UPDATE products SET barcode = ' 777 ' WHERE id = 'p1'", true},
      {"UPDATE products SET barcode = NULL, barcodes = '[1, \"888\"]' WHERE id = 'p1'", false},
      {"UPDATE products SET barcodes = '[\"777\"]' WHERE id = 'p1'", true},
      {"DELETE FROM products WHERE id = 'p1'", false},
  };
  for (const auto& step : steps) {
    db().run([&](Connection& c) { c.execute(step.sql); });
    EXPECT_EQ(attempt(), step.refused ? taken : "<no error>") << step.sql;
    // Where the attempt went through, the second product now owns 777. It is removed so that the
    // next step meets only what the first product holds.
    db().run([](Connection& c) { c.execute("DELETE FROM products WHERE id = 'p2'"); });
  }
  // Both products are gone by now, so their index entries must have gone with the rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_codes"), 0);
}

TEST_P(Catalogue, UpdatesJournalPriceChangesAndKeepStoredStock) {
  Product p = draft("p1", "Ancien nom");
  p.price = 45;
  p.stock = 10;
  save(p);
  EXPECT_TRUE(load_price_changes(db(), std::nullopt).empty());  // a new product journals nothing
  db().run([](Connection& c) { c.execute("UPDATE products SET stock = 7"); });
  p.name = "Nouveau nom";
  p.price = 46;
  p.stock = 99;
  // Stock starts at 10, is set to 7 behind the save's back, and the edit sends 99. Both the reply
  // and the row must say 7: an edit of an existing article never overwrites its stock.
  EXPECT_EQ(save(p).stock, 7);
  // Only the first character is compared, so "7" and "7.0" both pass whichever way a dialect
  // prints the number.
  EXPECT_EQ(one_text("SELECT CAST(stock AS TEXT) FROM products").substr(0, 1), "7");
  auto rows = load_price_changes(db(), "p1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].field, "price");
  EXPECT_EQ(rows[0].source, "edit");
  // The same save changed the name and the price, and the journal keeps the name the article had
  // before the edit.
  EXPECT_EQ(rows[0].product_name, "Ancien nom");
  EXPECT_EQ(rows[0].user_name, "Nadia");
  EXPECT_TRUE(rows[0].id.starts_with("pch-"));
  EXPECT_EQ(rows[0].timestamp.size(), 24u);

  Product q = draft("q", "Q");
  q.price = 1.0;
  save(q);
  // A move from 1.0 to 1.005 is less than a cent and is not journalled as a price change.
  q.price = 1.005;
  save(q);
  EXPECT_TRUE(load_price_changes(db(), "q").empty());
  // An empty id is still a filter and matches no row. Leaving the id out lists every article,
  // which here gives the single change of the first product.
  EXPECT_TRUE(load_price_changes(db(), "").empty());
  EXPECT_EQ(load_price_changes(db(), std::nullopt).size(), 1u);
}

TEST_P(Catalogue, RefusalsWriteNothing) {
  static constexpr const char* kLong = "Texte trop long : 500 caractères au plus";
  // With imported_too set, the same draft must be refused by the import with the same message.
  // Left false, the case says nothing about the import.
  struct Case {
    const char* name;
    std::function<void(Product&)> edit;
    const char* message;
    bool imported_too = false;
  };
  // Limits are probed just past the edge where that is practical: 501 characters against 500, and
  // -1 as well as 150 around the VAT range of 0 to 100.
  const Case cases[] = {
      {"service with stock",
       [](Product& p) {
         p.product_type = "service";
         // Stock itself stays 0 here: a minimum stock alone is enough for a service to be refused.
         p.min_stock = 1;
       },
       "Un service ne peut pas avoir de stock"},
      {"unknown type", [](Product& p) { p.product_type = "bundle"; }, "Type d\u2019article invalide"},
      {"negative tare", [](Product& p) { p.tare_weight = -0.5; }, "Scale tare must be a finite, non-negative weight in kilograms"},
      {"infinite price", [](Product& p) { p.price = INFINITY; }, "Nombre invalide pour « price »"},
      {"empty pack name", [](Product& p) { p.pack_variants = {PackVariant{"", 6, 5}}; },
       "Le pack «  » doit avoir un nom, au moins 2 unités et un prix"},
      // A new article's stock is booked as opening stock: as bounded as any
      // correction. A rate the checkout refuses makes an article never sold.
      {"opening stock beyond bounds", [](Product& p) { p.stock = 1e15; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue", true},
      {"negative opening stock beyond bounds", [](Product& p) { p.stock = -1e15; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue", true},
      {"pack size beyond bounds", [](Product& p) { p.pack_size = 1e12; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue", true},
      {"VAT above 100", [](Product& p) { p.vat_rate = 150; }, "Taux de TVA invalide : entre 0 et 100", true},
      {"negative VAT", [](Product& p) { p.vat_rate = -1; }, "Taux de TVA invalide : entre 0 et 100", true},
      {"negative cost", [](Product& p) { p.cost = -40; }, "Le prix d'achat ne peut pas être négatif", true},
      {"id with a line break", [](Product& p) { p.id = "bad\n"; },
       "Identifiant invalide : 128 octets au plus, sans caractère de contrôle", true},
      // The article's texts go to every till and phone with it: bounded as
      // its name is.
      {"long note", [](Product& p) { p.note = std::string(501, 'n'); }, kLong, true},
      {"long code", [](Product& p) { p.sku = std::string(501, 'n'); }, kLong, true},
      {"long till label", [](Product& p) { p.short_label = std::string(501, 'n'); }, kLong, true},
      {"long unit", [](Product& p) { p.unit = std::string(501, 'n'); }, kLong, true},
      {"long PLU", [](Product& p) { p.plu = std::string(501, 'n'); }, kLong, true},
      {"long supplier", [](Product& p) { p.supplier = std::string(501, 'n'); }, kLong, true},
      {"long colour", [](Product& p) { p.button_color = std::string(501, 'n'); }, kLong, true},
      {"long barcode", [](Product& p) { p.barcodes = {std::string(501, '1')}; }, kLong, true},
      {"long pack name", [](Product& p) { p.pack_variants = {PackVariant{std::string(501, 'n'), 6, 5}}; }, kLong},
  };
  for (const auto& c : cases) {
    Product p = draft("bad", "Bad");
    // A new family and a new brand go into each refused draft, so the counts after the loop also
    // catch links created before the refusal.
    p.category = "Famille neuve";
    p.brand = "Marque neuve";
    c.edit(p);
    EXPECT_EQ(error_of([&] { save(p); }), c.message) << c.name;
    // The import receives the draft on its own, so it has to apply the rule itself and cannot lean
    // on the save's refusal just before.
    if (c.imported_too)
      EXPECT_EQ(error_of([&] { import_products(db(), {p}, actor_); }), c.message) << c.name << " (import)";
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_families"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_brands"), 0);
  // Zero and negative zero are valid tares; a new row keeps the scale defaults when none is given.
  Product ok = draft("ok", "Ok");
  // Negative zero does not compare as less than 0, so a check on the value lets it through where a
  // check on the sign bit would refuse it.
  ok.tare_weight = -0.0;
  save(ok);
  EXPECT_EQ(one_text("SELECT label_format FROM products"), "standard");
}

// The save writes no stock, so an article holding 5, saved or imported as a
// service with none, kept its 5 and its layers where nothing moves a
// service's stock again. It must be brought to 0 first.
TEST_P(Catalogue, AnArticleHoldingStockIsNotMadeAService) {
  Product p = draft("flour", "Farine");
  p.stock = 5;
  p.cost = 2;
  // The import, unlike a save over an existing article, writes the stock it is given. That is how
  // the article gets its 5 here and goes back to 0 further down.
  import_products(db(), {p}, actor_);
  Product service = p;
  service.product_type = "service";
  // The draft carries no stock, so it passes the plain rule for services. The refusal has to come
  // from the 5 already stored.
  service.stock = 0;
  EXPECT_EQ(error_of([&] { save(service); }), "Un service ne peut pas avoir de stock");
  EXPECT_EQ(error_of([&] { import_products(db(), {service}, actor_); }), "Un service ne peut pas avoir de stock");
  // The inner cast to an integer makes both dialects print "5" and not "5.0". The type and the
  // stock are both as they were before the two refusals.
  EXPECT_EQ(one_text("SELECT product_type || ':' || CAST(CAST(stock AS INTEGER) AS TEXT) FROM products"), "stock:5");
  Product emptied = p;
  emptied.stock = 0;
  // Still a stock article at this point: the stock goes to 0 first, and only then does the change
  // of type pass.
  import_products(db(), {emptied}, actor_);
  save(service);
  EXPECT_EQ(one_text("SELECT product_type FROM products"), "service");
}

// Another till receiving the article while it is saved as a service: the
// save waits for it, then sees its stock and refuses.
TEST_P(Catalogue, AnArticleReceivedWhileMadeAServiceIsRefused) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  Product p = draft("flour", "Farine");
  save(p);
  // A separate connection plays the other till. Its open transaction holds the row lock until the
  // commit below.
  auto till = PgConnection::connect(pg_url());
  till->begin(TxMode::Deferred);
  till->execute("SELECT id FROM products WHERE id = 'flour' FOR UPDATE");
  till->execute("UPDATE products SET stock = stock + 5 WHERE id = 'flour'");
  Product service = p;
  service.product_type = "service";
  // Starts as "-", which matches neither a real message nor "<no error>", so a thread that never
  // stored its result is noticed.
  std::string error = "-";
  std::thread manager([&] { error = error_of([&] { save(service); }); });
  EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the save waits for the receipt";
  // The commit must come before the join, since the saving thread is blocked on this transaction
  // and could not finish otherwise.
  till->commit();
  manager.join();
  EXPECT_EQ(error, "Un service ne peut pas avoir de stock");
  // The stored stock is 0 + 5 = 5 from the receipt, and the type is unchanged.
  EXPECT_EQ(one_text("SELECT product_type || ':' || CAST(CAST(stock AS INTEGER) AS TEXT) FROM products"), "stock:5");
}

// Another till selling the article while it is deleted: the delete waits
// for the sale, and the bin keeps the stock the sale left, which a restore
// brings back.
TEST_P(Catalogue, AnArticleSoldWhileDeletedKeepsTheStockTheSaleLeft) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  Product p = draft("flour", "Farine");
  p.stock = 10;
  save(p);
  auto till = PgConnection::connect(pg_url());
  till->begin(TxMode::Deferred);
  till->execute("SELECT id FROM products WHERE id = 'flour' FOR UPDATE");
  till->execute("UPDATE products SET stock = stock - 3 WHERE id = 'flour'");
  // The delete runs on its own thread because it blocks on the row the sale has locked.
  std::thread manager([&] { db::delete_product_to_bin(db(), "flour", "u1"); });
  EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the delete waits for the sale";
  till->commit();
  manager.join();
  // 10 less the 3 sold gives 7. A delete that had read the row before the sale committed would
  // have binned 10.
  EXPECT_EQ(one_text("SELECT CAST(CAST(stock AS INTEGER) AS TEXT) FROM archived_products"), "7");
  EXPECT_EQ(db::restore_archived_product(db(), "flour").stock, 7);
}

TEST_P(Catalogue, WeightedAveragePricing) {
  Product p = draft("p1", "Sucre");
  p.price = 3;
  p.barcodes = {"611"};
  save(p);
  Product q = draft("p2", "Sel");
  q.price = 9;
  q.barcodes = {" 622 "};
  save(q);
  // The first article has 10 units at 2.0 and 5 with no sale price, which count at its own price
  // of 3: (10 × 2 + 5 × 3) / 15 = 2.333, listed as 2.33. The second article's batch has nothing
  // remaining, so its 1.0 is ignored and the article keeps 9.
  db().run([this](Connection& c) {
    c.batch(
        "INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
        "created_at) VALUES ('p1', 10, 10, 1, 2.0, 't'), ('p1', 5, 5, 1, NULL, 't'), ('p2', 4, 0, 1, 1.0, 't')");
  });
  pos::PosOptions o;
  o.weighted_average_pricing = true;
  pos::pos_options_write(db(), o);
  const auto listed = products_with_batch_prices(db());
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& x : listed) EXPECT_EQ(x.price, x.id == "p1" ? 2.33 : 9.0) << x.id;
  // The text written as the rows are read is the list's, byte for byte.
  EXPECT_EQ(products_with_batch_prices_json(db()), json::to_json_text(listed));
  // A code scanned before the catalogue is loaded: the holder, priced as listed.
  ASSERT_TRUE(product_by_code(db(), "611"));
  EXPECT_EQ(product_by_code(db(), "611")->price, 2.33);
  // Saved as " 622 " and found as "622": codes are stored trimmed.
  EXPECT_EQ(product_by_code(db(), "622")->id, "p2");
  EXPECT_EQ(product_by_code(db(), "999"), std::nullopt);
  // With weighted average pricing on, a lookup by ids gives no list at all, even for an existing
  // article. Callers must handle nullopt as distinct from an empty list.
  EXPECT_EQ(load_products_by_ids(db(), {"p1"}), std::nullopt);
  EXPECT_EQ(load_products_by_ids(db(), {}), std::nullopt);
  // Renamed as listed, the article keeps its own price and no one is
  // journalled for a price change.
  Product renamed = listed[0].id == "p1" ? listed[0] : listed[1];
  // The listed copy carries the computed 2.33. Saving it back must keep the stored 3 and not take
  // the computed figure for an edit.
  renamed.name = "Sucre fin";
  EXPECT_EQ(save(renamed).price, 3.0);
  EXPECT_EQ(one_text("SELECT CAST(COUNT(*) AS TEXT) FROM price_changes"), "0");

  // A null where a boolean belongs makes the listing fail with the parse error rather than fall
  // back to a default.
  settings_put(db(), "pos-options", R"({"allowNegativeStock":null})", "t");
  EXPECT_TRUE(error_of([&] { products_with_batch_prices(db()); })
                  .starts_with("Options POS invalides: invalid type: null, expected a boolean"));
}

TEST_P(Catalogue, RowsWithOddColumnsStillRead) {
  save(draft("p1", "A"));
  db().run([](Connection& c) {
    // Written as raw SQL to get values a save does not produce: two unreadable texts and a NULL
    // beside a valid code list.
    c.execute(
        "UPDATE products SET barcodes = '[\"9\"]', barcode_metadata = 'not json', tags = '{', pack_variants = NULL");
  });
  Product p = load_products_by_ids(db(), {"p1"})->at(0);
  // Unreadable metadata is rebuilt from the barcodes list, giving one entry for code 9. Unreadable
  // tags and NULL variants read as present but empty.
  ASSERT_EQ(p.barcode_metadata.size(), 1u);
  EXPECT_EQ(p.barcode_metadata[0].code, "9");
  EXPECT_TRUE(p.tags && p.tags->empty());
  EXPECT_TRUE(p.pack_variants && p.pack_variants->empty());
  // A valid empty list is different from an unreadable one: it is taken as it stands and nothing
  // is rebuilt from the codes.
  db().run([](Connection& c) { c.execute("UPDATE products SET barcode_metadata = '[]'"); });
  EXPECT_TRUE(load_products_by_ids(db(), {"p1"})->at(0).barcode_metadata.empty());
}

TEST_P(Catalogue, Families) {
  save_product_family(db(), ProductFamily{.id = "a", .name = "Épicerie"});
  // Nesting stops at two levels, and this pair already uses both. Several refusals below depend on
  // it.
  save_product_family(db(), ProductFamily{.id = "b", .name = "Boissons", .parent_id = "a"});
  Product in_a = draft("p1", "Riz");
  in_a.family_id = "a";
  save(in_a);
  Product in_b = draft("p2", "Jus");
  in_b.family_id = "b";
  save(in_b);
  struct Case {
    ProductFamily family;
    const char* message;
  };
  // Placing c under b would make a third level, a > b > c. An empty parent id is looked up like
  // any other and not found; it does not mean "no parent" when saving a family.
  const Case cases[] = {
      {{.id = "c", .name = "  "}, "Le nom de la famille est obligatoire"},
      {{.id = "c", .name = std::string(501, 'c')}, "Texte trop long : 500 caractères au plus"},
      {{.id = std::string(129, 'c'), .name = "C"}, "Identifiant invalide : 128 octets au plus, sans caractère de contrôle"},
      {{.id = "c", .name = "C", .parent_id = "b"}, "Deux niveaux de familles maximum"},
      {{.id = "c", .name = "C", .parent_id = "c"}, "Une famille ne peut pas être son propre parent"},
      {{.id = "c", .name = "C", .parent_id = ""}, "Famille parente introuvable"},
      {{.id = "a", .name = "Épicerie", .parent_id = "x"}, "Famille parente introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { save_product_family(db(), c.family); }), c.message);
  EXPECT_EQ(error_of([&] { set_family_parent(db(), "a", std::string("b")); }), "Deux niveaux de familles maximum");
  save_product_family(db(), ProductFamily{.id = "d", .name = "D"});
  // This parent is itself at the top level, so the refusal comes from the other side: a still has
  // b below it, and the move would give d > a > b.
  EXPECT_EQ(error_of([&] { set_family_parent(db(), "a", std::string("d")); }),
            "Une famille qui contient des sous-familles ne peut pas être imbriquée");
  // Names are compared without case, accented letters included, so "épicerie" collides with
  // "Épicerie". Only the presence of an error is checked, not its text.
  EXPECT_FALSE(error_of([&] { save_product_family(db(), ProductFamily{.id = "z", .name = "épicerie"}); }).empty());

  // A rename rewrites its own products' category only.
  save_product_family(db(), ProductFamily{.id = "a", .name = "Épicerie  fine"});
  // The inner double space is collapsed to one, and the cleaned name is copied into the products
  // of that family. The product in the subfamily keeps its own category.
  EXPECT_EQ(one_text("SELECT category FROM products WHERE id = 'p1'"), "Épicerie fine");
  EXPECT_EQ(one_text("SELECT category FROM products WHERE id = 'p2'"), "Boissons");

  // Ranks follow the position in the list, starting at 0. The unknown id is ignored and does not
  // make the call fail.
  reorder_families(db(), {"d", "b", "a", "nope"});
  std::vector<std::string> order;
  for (const auto& f : load_product_families(db())) order.push_back(f.id + ":" + std::to_string(f.rank));
  EXPECT_EQ(order, (std::vector<std::string>{"d:0", "b:1", "a:2"}));
  // Here a blank parent does mean none: the family goes back to the top level, unlike an empty
  // parent given to the save.
  set_family_parent(db(), "b", std::string("  "));
  // Index 1 is b because of the order set just above.
  EXPECT_EQ(load_product_families(db())[1].parent_id, std::nullopt);
  // A blank id asks for a generated one, recognisable by its prefix.
  const ProductFamily generated = save_product_family(db(), ProductFamily{.id = " ", .name = "Neuve"});
  EXPECT_TRUE(generated.id.starts_with("family-"));

  // Archived families are neither parents nor counted as children.
  save_product_family(db(), ProductFamily{.id = "b", .name = "Boissons", .parent_id = "a", .archived_at = "t"});
  // The same move was refused earlier. It passes now because the only child, b, has just been
  // archived.
  set_family_parent(db(), "a", std::string("d"));
  save_product_family(db(), ProductFamily{.id = "d", .name = "D", .archived_at = "t"});
  EXPECT_EQ(error_of([&] { set_family_parent(db(), "a", std::string("d")); }), "Famille parente introuvable");
  // The listing leaves archived families out, so neither b nor d may appear.
  std::vector<std::string> live;
  for (const auto& f : load_product_families(db())) live.push_back(f.id);
  EXPECT_EQ(std::count(live.begin(), live.end(), "b") + std::count(live.begin(), live.end(), "d"), 0);
}

TEST_P(Catalogue, TwoWritersOneNewCodeOneWins) {
  if (sqlite()) GTEST_SKIP() << "one process serialises SQLite writers through the handle's lock";
  db::DatabaseTarget target = db::PostgresTarget{pg_url()};
  // The second writer needs its own state and connection. Two threads sharing db() would not
  // compete as two database sessions do.
  DbState other(ResolvedDbConfig{{}, target, {}}, PgConnection::connect(pg_url()));
  std::string errors[2];
  std::thread a([&] { errors[0] = error_of([&] {
                        Product p = draft("pa", "Premier");
                        p.barcodes = {"777"};
                        save_product(db(), p, actor_);
                      }); });
  std::thread b([&] { errors[1] = error_of([&] {
                        Product p = draft("pb", "Second");
                        p.barcodes = {"777"};
                        save_product(other, p, actor_);
                      }); });
  a.join();
  b.join();
  // Either thread may win, so the test counts the failures and checks only the start of the
  // message, which goes on to name the winner.
  const int failures = (errors[0] != "<no error>") + (errors[1] != "<no error>");
  EXPECT_EQ(failures, 1) << errors[0] << " / " << errors[1];
  for (const auto& e : errors) {
    if (e != "<no error>") {
      EXPECT_TRUE(e.starts_with("Code-barres « 777 » déjà utilisé par")) << e;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);
}

// Another PC merging or renaming the family or brand an article is being
// saved into: whichever lands first, the article ends in the live family or
// brand, under its name. The save is held after it read its family and
// brand (another till creating the same new aisle), while the other PC
// writes.
TEST_P(Catalogue, AnArticleSavedWhileItsFamilyOrBrandChangesFollowsTheChange) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  db::DatabaseTarget target = db::PostgresTarget{pg_url()};
  DbState pc2(ResolvedDbConfig{{}, target, {}}, PgConnection::connect(pg_url()));
  struct Case {
    const char* what;
    // Runs through pc2 on its own thread, so it may block on the save's locks without stopping the
    // test.
    std::function<void()> other_pc;
    const char* expected;  // family/category/brand/brand link
  };
  const Case cases[] = {
      {"family merged", [&] { merge_families(pc2, "fs", "ft"); }, "ft/Cible/Acme/b1"},
      {"family renamed", [&] { save_product_family(pc2, ProductFamily{"fs", "Source bis"}); }, "fs/Source bis/Acme/b1"},
      {"brand merged", [&] { merge_catalog_refs(pc2, "brand", "b1", "b2"); }, "fs/Source/Acme Corp/b2"},
      {"brand renamed", [&] { rename_catalog_reference(pc2, "brand", "b1", "Acme SA"); }, "fs/Source/Acme SA/b1"},
  };
  // The waiters are counted from a connection of its own, because the others may be blocked or
  // inside a transaction. Only sessions of the current database count.
  auto watcher = PgConnection::connect(pg_url());
  const auto lock_waiters = [&] {
    return watcher->one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                        "wait_event_type = 'Lock'",
                        {}, [](const Row& r) { return r.i64(0); });
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Puts the same two families and two brands back before each case, since the previous case
    // merged or renamed one of them. Links between families are cleared before the rows are
    // deleted.
    db().run([](Connection& c) {
      c.batch("DELETE FROM products; DELETE FROM catalog_aisles; DELETE FROM catalog_brands; "
              "UPDATE product_families SET parent_id = NULL, merged_into_id = NULL; DELETE FROM product_families; "
              "INSERT INTO product_families (id, name, normalized_name) VALUES ('fs', 'Source', 'source'), "
              "('ft', 'Cible', 'cible'); INSERT INTO catalog_brands (id, name, normalized_name, rank) VALUES "
              "('b1', 'Acme', 'acme', 0), ('b2', 'Acme Corp', 'acme corp', 1)");
    });
    auto till = PgConnection::connect(pg_url());
    till->begin(TxMode::Deferred);
    // Left uncommitted on purpose: the save wants to create the same aisle and has to wait until
    // this transaction ends.
    till->execute("INSERT INTO catalog_aisles (id, name, normalized_name, rank) VALUES ('a-till', 'Rayon 9', "
                  "'rayon 9', 0)");
    Product p = draft("p1", "Savon");
    p.family_id = "fs";
    p.category = "Source";
    p.brand = "Acme";
    p.shelf = "Rayon 9";
    std::string saved = "-";
    std::thread pc1([&] { saved = error_of([&] { save(p); }); });
    ASSERT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the save waits for the aisle";
    // Atomic because the loop below polls it while the other thread runs. The plain strings are
    // read only after both joins.
    std::atomic<bool> written{false};
    std::string other = "-";
    std::thread second([&] {
      other = error_of(k.other_pc);
      written = true;
    });
    // The other PC's write either lands or waits for the save.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Goes on once the other PC's write has finished or two sessions are waiting, the save and
    // that write. Rolling back earlier could let the save finish before the other write had begun,
    // and the overlap would go untested. The deadline keeps a stuck run from looping forever.
    while (!written && lock_waiters() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The uncommitted aisle disappears, so the save can go on and create it itself.
    till->rollback();
    pc1.join();
    second.join();
    EXPECT_EQ(saved, "<no error>");
    EXPECT_EQ(other, "<no error>");
    // A NULL joined with || makes the whole text NULL, so a missing brand link is spelled out to
    // keep the other three parts readable on failure.
    EXPECT_EQ(one_text("SELECT family_id || '/' || category || '/' || brand || '/' || COALESCE(brand_id, 'NULL') "
                       "FROM products WHERE id = 'p1'"),
              k.expected);
  }
}

// A cost below 0 is refused when it is new; one an article held before the
// rule stays, so the article can still be renamed (or restored, or its
// variants made) without first being given another cost.
TEST_P(Catalogue, ANegativeCostIsRefusedOnlyWhenItIsNew) {
  Product p = draft("p1", "Consigne");
  save(p);
  // Set by raw SQL, because a save would refuse a new negative cost.
  db().run([](Connection& c) { c.execute("UPDATE products SET cost = -5 WHERE id = 'p1'"); });
  // The same -5 as stored, so it is not new and the rename goes through. The -6 further down
  // differs from the stored value and is refused.
  p.cost = -5;
  p.name = "Consigne 1L";
  EXPECT_EQ(save(p).name, "Consigne 1L");
  p.cost = -6;
  EXPECT_EQ(error_of([&] { save(p); }), "Le prix d'achat ne peut pas être négatif");
  // Comparing inside SQL avoids depending on how each dialect prints the number.
  EXPECT_EQ(one_text("SELECT CASE WHEN cost = -5 THEN 'kept' ELSE 'changed' END FROM products WHERE id = 'p1'"), "kept");
}

// Two tills restoring one article at once: the second waits for the first
// and finds the bin's record gone, where it wrote its old record over the
// article the first brought back.
TEST_P(Catalogue, ASecondRestoreOfOneArticleFindsItRestored) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  Product p = draft("flour", "Farine");
  p.price = 90;
  save(p);
  db::delete_product_to_bin(db(), "flour", "u1");
  auto till = PgConnection::connect(pg_url());
  till->begin(TxMode::Deferred);
  // A restore takes this same advisory lock, so holding it stands in for a first restore in
  // progress. PostgreSQL releases it when the transaction ends.
  till->execute("SELECT pg_advisory_xact_lock(hashtext('kr:product-codes'))");
  std::string error = "-";
  std::thread second([&] { error = error_of([&] { db::restore_archived_product(db(), "flour"); }); });
  EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the restore waits for the first";
  // The first restore, then an edit of the article it brought back.
  till->execute("INSERT INTO products (id, name, price) SELECT id, name, 120 FROM archived_products WHERE id = 'flour'");
  // The new product and the removal from the bin are committed together, so the waiting restore
  // cannot see one without the other.
  till->execute("DELETE FROM archived_products WHERE id = 'flour'");
  till->commit();
  second.join();
  EXPECT_EQ(error, "Archived product not found");
  // The bin held 90 and the article was brought back at 120. Finding 120 shows that the second
  // restore wrote nothing.
  EXPECT_EQ(one_text("SELECT CAST(CAST(price AS INTEGER) AS TEXT) FROM products WHERE id = 'flour'"), "120");
}

// An edit naming some fields (a phone's rename) lays them over the article
// as it stands once the save holds its locks: read before them, it wrote
// back the cost and price a purchase on another till had just set.
TEST_P(Catalogue, AMergedEditKeepsWhatAnotherTillChangedMeanwhile) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  Product p = draft("p1", "Eau");
  p.cost = 30;
  p.price = 45;
  save(p);
  auto other = PgConnection::connect(pg_url());
  // The transaction stays open with the row locked, and the new cost and price are not visible to
  // others until the commit.
  other->batch("BEGIN; SELECT id FROM products WHERE id = 'p1' FOR UPDATE; "
               "UPDATE products SET cost = 32, price = 48 WHERE id = 'p1'");
  std::optional<Product> saved;
  std::thread phone([&] {
    // The callback receives the article as read under the save's locks and returns it with its
    // changes. A copy taken earlier and captured here would bring the old cost and price back.
    saved = save_product_merged(
        db(), "p1",
        [](Product stored) {
          stored.name = "Eau 1L";
          return stored;
        },
        actor_);
  });
  // Kept and asserted only after the commit and the join. A failing ASSERT returns from the test
  // at once, and destroying a thread that is still joinable ends the whole process.
  const std::string waiting = test::wait_for_lock_waiters(pg_url(), 1);
  other->batch("COMMIT");
  phone.join();
  ASSERT_EQ(waiting, "");
  ASSERT_TRUE(saved);
  // The name comes from the phone's edit, the 32 and 48 from the other till. The old 30 and 45
  // must be gone.
  EXPECT_EQ(one_text("SELECT name || '|' || cost || '|' || price FROM products WHERE id = 'p1'"), "Eau 1L|32|48");
  // An unknown id gives an empty result, not an exception.
  EXPECT_FALSE(save_product_merged(db(), "nope", [](Product s) { return s; }, actor_));
}

// TEST_P only defines a pattern: the tests above run because they are instantiated here, once for
// each dialect.
KR_BOTH_DIALECTS(Catalogue);

}  // namespace
}  // namespace kr::db
