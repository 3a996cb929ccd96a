// The catalogue commands through the dispatcher: argument errors, the
// session and permission check of the writes, replies and the event.
#include <gtest/gtest.h>

#include "app/phone/phone_mode.h"
#include "tests/app/support/command_fixture.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

// Sends catalogue commands by name with JSON arguments through the base fixture's call() and
// checks reply bodies, exact error texts, stored rows and the number of events raised. The set-up
// signs in first and keeps that token in manager_, which the tests pass as authToken when a write
// should succeed; leaving it out, or signing in with the other passkey, gives the two kinds of
// refusal. Tests start from the complete article product() returns and change what they need.
// Events add up within a test, so the order of commands decides the totals expected.
class CatalogCommands : public test::CommandTest {
 protected:
  // The base set-up must run before the sign-in, because login() belongs to the base fixture.
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = token("6829");
  }

  std::string token(const std::string& passkey) { return login(passkey); }
  // The check inside is not fatal: a command that wrongly succeeds is reported here with its body,
  // and the body is still returned, so the caller's comparison fails too.
  std::string error(const std::string& name, const nlohmann::json& args) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << r.body;
    return r.body;
  }
  // Counts the events held by the fixture so far, refusals and reads included in the run. Tests
  // compare it with a fixed total, or with a count taken earlier when the steps before it also
  // raise events.
  std::size_t event_count() { return events().size(); }
  // Parsed afresh at each call, so a test may erase or change fields without touching another's
  // copy. It names no productType and no familyId; the tests below rely on the command filling
  // both in.
  static nlohmann::json product() {
    return nlohmann::json::parse(R"({"id":"p1","barcodes":["111"],"name":"Eau","category":"Boissons","brand":"",
      "price":45,"cost":0,"stock":0,"minStock":0,"unit":"","plu":"","wholesaleEnabled":false,"wholesalePrice":0,
      "wholesaleMinQty":0,"vatRate":0,"supplier":"","image":"","shortLabel":"","buttonColor":"",
      "allowPriceOverride":false,"isActive":true,"packSize":1})");
  }

  std::string manager_;
};

TEST_F(CatalogCommands, ArgumentErrorsComeFirst) {
  // p is rebuilt before each case, so that each article carries a single fault and the message can
  // only come from that one.
  nlohmann::json p = product();
  p.erase("barcodes");
  EXPECT_EQ(error("upsert_product", {{"product", p}, {"authToken", manager_}}),
            "invalid args `product` for command `upsert_product`: missing field `barcodes`");
  p = product();
  // Text that looks like a number is not converted: the string "12" is refused where the number 12
  // would pass.
  p["price"] = "12";
  EXPECT_EQ(error("upsert_product", {{"product", p}, {"authToken", manager_}}),
            "invalid args `product` for command `upsert_product`: invalid type: string \"12\", expected f64");
  p = product();
  // Likewise 1 does not stand for true.
  p["isActive"] = 1;
  EXPECT_EQ(error("upsert_product", {{"product", p}, {"authToken", manager_}}),
            "invalid args `product` for command `upsert_product`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(error("upsert_product_family", {{"family", {{"id", "f"}}}, {"authToken", manager_}}),
            "invalid args `family` for command `upsert_product_family`: missing field `name`");
  // No authToken is sent here, yet the error is about the rank: the arguments are read before the
  // session is checked.
  EXPECT_EQ(error("upsert_product_family", {{"family", {{"id", "f"}, {"name", "F"}, {"rank", 1.5}}}}),
            "invalid args `family` for command `upsert_product_family`: invalid type: floating point `1.5`, "
            "expected i64");
  // The braces around a lone "f" make a JSON array, not an object. A record may also come as a
  // list of its fields in order, and one value is too short a list for a family.
  EXPECT_EQ(error("upsert_product_family", {{"family", {"f"}}}),
            "invalid args `family` for command `upsert_product_family`: invalid length 1, expected struct "
            "ProductFamily with 9 elements");
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(CatalogCommands, WritesNeedASessionAllowedToChangeProducts) {
  EXPECT_EQ(error("upsert_product", {{"product", product()}}), "Authentification requise");
  // A valid session is not enough: this passkey signs in, but its user may not change products, so
  // the text differs from that of a missing token.
  EXPECT_EQ(error("upsert_product", {{"product", product()}, {"authToken", token("9473")}}),
            "Modification du catalogue refusée");
  EXPECT_EQ(error("reorder_product_families", {{"orderedIds", {"a"}}, {"authToken", token("9473")}}),
            "Modification du catalogue refusée");
  // The refused saves stored nothing, and the listing itself answers without a token.
  EXPECT_EQ(call("get_products", nlohmann::json::object()).body, "[]");
  EXPECT_EQ(event_count(), 0u);

  Reply saved = call("upsert_product", {{"product", product()}, {"actorId", "someone-else"}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  // productType was not sent; the reply shows it filled in as "stock". Only the start of the body
  // is compared, so the fields after the barcodes are left unchecked here.
  EXPECT_TRUE(saved.body.starts_with(R"({"id":"p1","productType":"stock","barcodes":["111"],)")) << saved.body;
  EXPECT_EQ(event_count(), 1u);
  nlohmann::json changed = product();
  // Only the price moves, 45 to 46, so the journal must show 45.0 and 46.0 with the cost at 0.0 on
  // both sides, under the user whose token made the save.
  changed["price"] = 46;
  ASSERT_TRUE(call("upsert_product", {{"product", changed}, {"authToken", manager_}}).ok);
  const std::string journal = call("price_changes_list", {{"productId", "p1"}, {"authToken", manager_}}).body;
  EXPECT_NE(journal.find(R"("field":"price","oldCost":0.0,"newCost":0.0,"oldPrice":45.0,"newPrice":46.0,)"
                         R"("userId":"manager-1","userName":"Admin","source":"edit",)"),
            std::string::npos)
      << journal;
  EXPECT_EQ(call("products_by_ids", {{"ids", nlohmann::json::array()}}).body, "[]");
  // A lone string is refused rather than taken as a list of one. The first 43 characters end
  // inside the command's name, so the rest of the message is not compared.
  EXPECT_EQ(error("products_by_ids", {{"ids", "p1"}}).substr(0, 43), "invalid args `ids` for command `products_by");

  // The spaces around the name are trimmed, and the fields left out take their defaults, written
  // in full in the reply.
  Reply family = call("upsert_product_family", {{"family", {{"id", "fam-b"}, {"name", "  Sirops "}}}, {"authToken", manager_}});
  EXPECT_EQ(family.body, R"({"id":"fam-b","name":"Sirops","color":null,"rank":0,"visible":true,"favourite":false,)"
                         R"("parentId":null,"archivedAt":null,"mergedIntoId":null})");
  // An unknown family is not an error for this command: it replies null like a successful change.
  EXPECT_EQ(call("set_product_family_parent", {{"familyId", "nope"}, {"authToken", manager_}}).body, "null");
  EXPECT_NE(call("get_product_families", nlohmann::json::object()).body.find(R"({"id":"fam-b","name":"Sirops")"),
            std::string::npos);
  // Two article saves, one family save and the parent change make four; the reads and refusals add
  // nothing.
  EXPECT_EQ(event_count(), 4u);
}

// A shop pricing at the average of its batches lists each article at that
// average. An article read from that list and saved for another reason (a
// rename, a scale setting) keeps its own price, and nobody is written in the
// price journal for a price change they never made; a price typed in the
// form is still stored and journalled.
TEST_F(CatalogCommands, WeightedPricingSavesOfAListedArticleKeepItsOwnPrice) {
  ASSERT_TRUE(call("upsert_product", {{"product", product()}, {"authToken", manager_}}).ok);
  // The batch sells at 60 while the article's own price is 45. With a single batch the average is
  // exactly 60, so the two prices cannot be confused in the checks below.
  sql("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
      "created_at) VALUES ('p1', 3, 3, 1, 60, '2024-01-01T00:00:00Z')");
  ASSERT_TRUE(call("pos_options_save", {{"options", {{"weightedAveragePricing", true}}}, {"authToken", manager_}}).ok);
  const auto listed = [&] { return nlohmann::json::parse(call("get_products", nlohmann::json::object()).body)[0]; };
  const auto journal = [&] {
    return nlohmann::json::parse(call("price_changes_list", {{"productId", "p1"}, {"authToken", manager_}}).body);
  };
  // This must hold before going on: if the listing still gave 45, the saves below would prove
  // nothing about keeping the article's own price.
  ASSERT_EQ(listed()["price"], 60.0);
  // Taken after the first save, so that whatever the creation wrote in the journal does not count
  // as a change later.
  const auto journal_before = journal();

  // The copy holds the listed price, 60, and goes back with it: a save that trusted this field
  // would overwrite the 45.
  nlohmann::json renamed = listed();
  renamed["name"] = "Eau minérale";
  renamed["scaleEnabled"] = true;
  const Reply saved = call("upsert_product", {{"product", renamed}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  // Read straight from the table, because the listing shows the average and would hide a changed
  // own price.
  EXPECT_EQ(rows("SELECT name, CAST(price AS TEXT) FROM products"), "Eau minérale|45.0|\n");
  EXPECT_EQ(journal(), journal_before);
  EXPECT_EQ(listed()["price"], 60.0);

  // The average moved while the form was open (the batch was sold): the
  // form still holds the price it was shown, which it says it left alone.
  sql("UPDATE inventory_batches SET remaining_quantity = 1, sale_price = 70");
  renamed["name"] = "Eau plate";
  // The average is now 70, so the 60 in the form no longer matches the listing. listedPrice says
  // which price the form was shown: 60 sent against 60 shown means untouched, and the stored 45
  // stays.
  ASSERT_TRUE(call("upsert_product", {{"product", renamed}, {"listedPrice", 60}, {"authToken", manager_}}).ok);
  EXPECT_EQ(rows("SELECT name, CAST(price AS TEXT) FROM products"), "Eau plate|45.0|\n");
  EXPECT_EQ(journal(), journal_before);

  // A price typed is the article's own, journalled under its author.
  renamed["price"] = 50;
  // Now 50 is sent against 60 shown. The two differ, so 50 is taken as typed and replaces the 45.
  ASSERT_TRUE(call("upsert_product", {{"product", renamed}, {"listedPrice", 60}, {"authToken", manager_}}).ok);
  EXPECT_EQ(rows("SELECT CAST(price AS TEXT) FROM products"), "50.0|\n");
  ASSERT_EQ(journal().size(), journal_before.size() + 1);
  // The old price in the journal is the article's own 45, neither the 60 the form showed nor the
  // current average of 70.
  EXPECT_EQ(journal()[0]["oldPrice"], 45.0);
  EXPECT_EQ(journal()[0]["newPrice"], 50.0);
}

// A new family sent again after a lost reply, under the same request id, is
// the family made: not a refusal that its own name is taken.
TEST_F(CatalogCommands, ANewFamilySentAgainUnderItsRequestIdIsTheOneMade) {
  // An empty id asks for a new family, so the command picks the id, and the second reply can be
  // recognised by it.
  const nlohmann::json family{{"id", ""}, {"name", "Biscuits"}};
  auto save = [&](const nlohmann::json& f, const char* request) {
    return call("upsert_product_family", {{"family", f}, {"authToken", manager_}, {"requestId", request}});
  };
  Reply first = save(family, "req-family-1");
  ASSERT_TRUE(first.ok) << first.body;
  Reply again = save(family, "req-family-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["id"], first.json()["id"]);
  // The request id is tied to what was first sent with it: the same id with another name is
  // refused, neither answered with "Biscuits" nor saved as a new family.
  EXPECT_EQ(save({{"id", ""}, {"name", "Gâteaux"}}, "req-family-1").body, "Identifiant de requête déjà utilisé");
}

TEST_F(CatalogCommands, RecycleBinRoundTrip) {
  EXPECT_EQ(error("delete_product", {{"id", "p1"}}), "Authentification requise");
  // The permission is checked before the article is looked for: p1 does not exist yet, and the
  // reply is still about the right to change the catalogue.
  EXPECT_EQ(error("archived_product_purge", {{"id", "p1"}, {"authToken", token("9473")}}),
            "Modification du catalogue refusée");
  ASSERT_TRUE(call("upsert_product", {{"product", product()}, {"authToken", manager_}}).ok);
  // Taken after the article is saved, so that the total at the end counts only what the bin
  // commands raise.
  const std::size_t before = event_count();

  // The actorName sent is ignored: the bin below names "Admin", the user of the session.
  Reply deleted = call("delete_product", {{"id", "p1"}, {"actorName", "Someone else"}, {"authToken", manager_}});
  EXPECT_EQ(deleted.body, "null");
  const auto bin = nlohmann::json::parse(call("archived_products_list", nlohmann::json::object()).body);
  ASSERT_EQ(bin.size(), 1u);
  EXPECT_EQ(bin[0]["archivedBy"], "Admin");
  // The payload is JSON text held inside a JSON string, so it has to be parsed a second time to
  // reach the article's name.
  EXPECT_EQ(nlohmann::json::parse(bin[0]["payload"].get<std::string>())["name"], "Eau");

  Reply restored = call("archived_product_restore", {{"id", "p1"}, {"authToken", manager_}});
  EXPECT_TRUE(restored.body.starts_with(R"({"id":"p1","productType":"stock",)")) << restored.body;
  // Restoring took the entry out of the bin, so a second restore finds nothing.
  EXPECT_EQ(error("archived_product_restore", {{"id", "p1"}, {"authToken", manager_}}), "Archived product not found");
  // The reply counts the ids sent, not distinct articles: p1 given twice gives 2, although only
  // one article goes to the bin.
  EXPECT_EQ(call("bulk_delete_products", {{"ids", {"p1", "p1"}}, {"authToken", manager_}}).body, "2");
  EXPECT_EQ(call("archived_product_purge", {{"id", "p1"}, {"authToken", manager_}}).body, "null");
  EXPECT_EQ(call("archived_products_list", nlohmann::json::object()).body, "[]");
  // delete, restore and bulk delete notify the windows; a failure or a purge does not.
  EXPECT_EQ(event_count(), before + 3);
}

TEST_F(CatalogCommands, BrandsAndAislesThroughTheCommands) {
  EXPECT_EQ(error("save_catalog_reference", {{"kind", "brand"}, {"name", "Ifri"}}), "Authentification requise");
  // The kind is matched with its case, so "Brand" is not "brand". This read needs no token, so the
  // refusal can only be about the kind.
  EXPECT_EQ(error("get_catalog_references", {{"kind", "Brand"}}), "Type de référence catalogue invalide");
  // A null id is taken like an absent one and creates a new value; the second save below leaves
  // the id out altogether.
  Reply saved = call("save_catalog_reference", {{"kind", "aisle"}, {"id", nullptr}, {"name", " R1 "}, {"authToken", manager_}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string id = nlohmann::json::parse(saved.body)["id"];
  // The id is made by the command and cannot be known beforehand, so it is read from the reply and
  // put into the expected text, which still checks every other field and their order.
  EXPECT_EQ(saved.body, R"({"id":")" + id + R"(","name":"R1","kind":"aisle","productCount":0})");
  const std::string other = nlohmann::json::parse(
      call("save_catalog_reference", {{"kind", "aisle"}, {"name", "R2"}, {"authToken", manager_}}).body)["id"];
  EXPECT_EQ(error("merge_catalog_references", {{"kind", "aisle"}, {"sourceId", id}, {"targetId", id}, {"authToken", manager_}}),
            "Choisissez deux valeurs différentes");
  // Neither aisle holds an article, so none is moved and the count is 0, yet the merge takes
  // place: the listing below keeps only the target.
  EXPECT_EQ(call("merge_catalog_references", {{"kind", "aisle"}, {"sourceId", id}, {"targetId", other}, {"authToken", manager_}}).body,
            "0");
  EXPECT_EQ(call("get_catalog_references", {{"kind", "aisle"}}).body,
            R"([{"id":")" + other + R"(","name":"R2","kind":"aisle","productCount":0}])");
  // Two saves and one merge; the refused merge of a value with itself raises nothing.
  EXPECT_EQ(event_count(), 3u);
}

TEST_F(CatalogCommands, FamilyMergeAndMoveReplyCounts) {
  EXPECT_EQ(error("move_products_to_family", {{"productIds", {"p1"}}, {"familyId", "f"}}), "Authentification requise");
  ASSERT_TRUE(call("upsert_product", {{"product", product()}, {"authToken", manager_}}).ok);
  ASSERT_TRUE(call("upsert_product_family", {{"family", {{"id", "f2"}, {"name", "Eaux"}}}, {"authToken", manager_}}).ok);
  // The article was saved with a category and no family, yet it reads back with a familyId. That
  // family is the source of the merge below.
  const std::string from = nlohmann::json::parse(call("products_by_ids", {{"ids", {"p1"}}}).body)[0]["familyId"];
  EXPECT_EQ(error("merge_product_families", {{"sourceId", "f2"}, {"targetId", "f2"}, {"authToken", manager_}}),
            "Choisissez deux familles différentes");
  // The count is of articles moved: p1 is the only one in the source family.
  EXPECT_EQ(call("merge_product_families", {{"sourceId", from}, {"targetId", "f2"}, {"authToken", manager_}}).body, "1");
  // After the merge the source family can no longer receive articles, even though its id was valid
  // a moment ago.
  EXPECT_EQ(error("move_products_to_family", {{"productIds", {"p1"}}, {"familyId", from}, {"authToken", manager_}}),
            "Famille introuvable");
  // As with the bulk delete, an id given twice counts twice.
  EXPECT_EQ(call("move_products_to_family", {{"productIds", {"p1", "p1"}}, {"familyId", "f2"}, {"authToken", manager_}}).body,
            "2");
  // The category follows the family's name: saved as "Boissons", the article now reads "Eaux".
  EXPECT_EQ(nlohmann::json::parse(call("products_by_ids", {{"ids", {"p1"}}}).body)[0]["category"], "Eaux");
}

TEST_F(CatalogCommands, CursorReadsReplyNullOrAnAnswer) {
  EXPECT_EQ(call("catalogue_cursor", nlohmann::json::object()).body, "null");  // no journal in this fixture
  // The cursor must be a number: "3" as text is refused, while 0 is accepted below and answers
  // null.
  EXPECT_TRUE(error("products_changed_since", {{"after", "3"}})
                  .starts_with("invalid args `after` for command `products_changed_since`: "));
  EXPECT_EQ(call("products_changed_since", {{"after", 0}}).body, "null");
}

TEST_F(CatalogCommands, PriceListsThroughTheCommands) {
  // The list is sent as an array, id then name. It reads correctly, so the refusal that comes back
  // is the one about the session.
  EXPECT_EQ(error("save_price_list", {{"priceList", {"", "T"}}}), "Authentification requise");
  EXPECT_EQ(error("save_price_list", {{"priceList", {{"id", ""}}}, {"authToken", manager_}}),
            "invalid args `priceList` for command `save_price_list`: missing field `name`");
  // Two values are enough in the array form: the fields after the name take their defaults, and
  // the name loses its outer spaces.
  Reply saved = call("save_price_list", {{"priceList", {"pl", " Gros "}}, {"authToken", manager_}});
  EXPECT_EQ(saved.body, R"({"id":"pl","name":"Gros","priority":0,"effectiveFrom":null,"effectiveTo":null,)"
                        R"("active":true,"items":[],"customerIds":[]})");
  // The listing must write the list exactly as the save replied it, so the saved body is reused
  // rather than typed again.
  EXPECT_EQ(call("get_price_lists", nlohmann::json::object()).body, "[" + saved.body + "]");
  EXPECT_EQ(call("archive_price_list", {{"id", "pl"}, {"authToken", manager_}}).body, "null");
  EXPECT_EQ(call("get_price_lists", nlohmann::json::object()).body, "[]");
  // The save and the archiving raise one event each; the two refusals raise none.
  EXPECT_EQ(event_count(), 2u);
}

// A new price list sent again after a lost reply, under the same request
// id, is the list made, not a second one.
TEST_F(CatalogCommands, ANewPriceListSentAgainUnderItsRequestIdIsTheOneMade) {
  // The id is left empty, so each request that is not recognised as a repeat would create another
  // list.
  auto save = [&](const char* name, const char* request) {
    return call("save_price_list", {{"priceList", {"", name}}, {"authToken", manager_}, {"requestId", request}});
  };
  Reply first = save("Gros", "req-list-1");
  ASSERT_TRUE(first.ok) << first.body;
  Reply again = save("Gros", "req-list-1");
  ASSERT_TRUE(again.ok) << again.body;
  // The whole reply is repeated, the id included; the listing then confirms that only one list is
  // stored.
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(nlohmann::json::parse(call("get_price_lists", nlohmann::json::object()).body).size(), 1u);
  EXPECT_EQ(save("Détail", "req-list-1").body, "Identifiant de requête déjà utilisé");
}

TEST_F(CatalogCommands, BulkImportRepliesTheCount) {
  EXPECT_EQ(error("bulk_import_products", {{"products", nlohmann::json::array()}}), "Authentification requise");
  // A single article in place of the list is refused while reading the arguments; it is not taken
  // as a list of one.
  EXPECT_TRUE(error("bulk_import_products", {{"products", product()}, {"authToken", manager_}})
                  .starts_with("invalid args `products` for command `bulk_import_products`: "));
  nlohmann::json second = product();
  second["id"] = "p2";
  // The second article needs its own barcode as well as its own id: outside a phone's copy, a code
  // already used by another article is refused.
  second["barcodes"] = {"222"};
  EXPECT_EQ(call("bulk_import_products", {{"products", {product(), second}}, {"authToken", manager_}}).body, "2");
  EXPECT_EQ(nlohmann::json::parse(call("get_products", nlohmann::json::object()).body).size(), 2u);
  // The import raises one event for the whole batch, not one for each article.
  EXPECT_EQ(event_count(), 1u);
  // A code scanned before the till has its catalogue: the product as the
  // listing writes it, or null.
  const auto listed = nlohmann::json::parse(call("get_products", nlohmann::json::object()).body);
  EXPECT_EQ(nlohmann::json::parse(call("product_by_code", {{"code", "222"}}).body), listed[1]);
  EXPECT_EQ(call("product_by_code", {{"code", "333"}}).body, "null");
}

// A phone's copy of the shop's catalogue keeps the PC's articles sharing a
// code; a PC, which follows no shop, refuses the mark and writes nothing.
TEST_F(CatalogCommands, OnlyAPhoneStoresTheShopsCatalogueAsItStands) {
  // Only the id changes, so both articles carry barcode 111. That is the clash the shopCopy mark
  // lets through on a phone.
  nlohmann::json second = product();
  second["id"] = "p2";
  const nlohmann::json copy = {
      {"products", {product(), second}}, {"authToken", manager_}, {"shopCopy", true}};
  EXPECT_EQ(error("bulk_import_products", copy), "phone:unavailable");
  EXPECT_EQ(call("get_products", nlohmann::json::object()).body, "[]");
  phone::set_phone_mode(true);
  const Reply stored = call("bulk_import_products", copy);
  // Phone mode is set outside the fixture, so it is switched back right after the call and before
  // the checks; left on, it would change what the commands after it answer.
  phone::set_phone_mode(false);
  EXPECT_EQ(stored.body, "2");
  EXPECT_EQ(nlohmann::json::parse(call("get_products", nlohmann::json::object()).body).size(), 2u);
  // The same articles without the mark meet the ordinary rule again, even though both are already
  // stored.
  EXPECT_EQ(error("bulk_import_products", {{"products", {product(), second}}, {"authToken", manager_}}),
            "Code-barres « 111 » déjà utilisé par « Eau ». Retirez-le d'abord de ce produit.");

  // The same for the shop's tariffs: a price stored before its bound.
  const nlohmann::json tariff = {{"id", "pl"}, {"name", "Gros"}, {"items", {{{"productId", "p1"}, {"price", 5e9}}}}};
  // The tariff's price of 5e9 is beyond what an ordinary save accepts, as the last check shows;
  // with the mark, on a phone, it is stored as it came.
  const nlohmann::json copied = {{"priceList", tariff}, {"authToken", manager_}, {"shopCopy", true}};
  EXPECT_EQ(error("save_price_list", copied), "phone:unavailable");
  phone::set_phone_mode(true);
  const Reply kept = call("save_price_list", copied);
  phone::set_phone_mode(false);
  EXPECT_TRUE(kept.ok) << kept.body;
  EXPECT_EQ(error("save_price_list", {{"priceList", tariff}, {"authToken", manager_}}),
            "Un article du tarif contient un prix invalide");
}

// What a sell screen paints before the whole catalogue arrives: the first
// active articles by name, each as the listing writes it.
TEST_F(CatalogCommands, TheFirstArticlesByNameAreTheListingsOwn) {
  nlohmann::json products = nlohmann::json::array();
  // Of the active names the order is Ail, Banane, Citron, eau, unlike the order of the ids. The
  // inactive "abricot" would belong among the first, so it shows that inactive articles are left
  // out before the limit applies.
  const struct {
    const char* id;
    const char* name;
    bool active;
  } rows[] = {{"p1", "eau", true}, {"p2", "Banane", true}, {"p3", "abricot", false}, {"p4", "Citron", true},
              {"p5", "Ail", true}};
  for (const auto& r : rows) {
    nlohmann::json p = product();
    p["id"] = r.id;
    p["name"] = r.name;
    // Each article gets its own barcode, such as 9p1, since the import refuses shared ones.
    p["barcodes"] = {std::string("9") + r.id};
    p["isActive"] = r.active;
    products.push_back(p);
  }
  ASSERT_TRUE(call("bulk_import_products", {{"products", products}, {"authToken", manager_}}).ok);
  const auto listed = nlohmann::json::parse(call("get_products", nlohmann::json::object()).body);
  // Gives null for an id not listed, so a missing article fails the comparison instead of stopping
  // the test.
  auto listed_of = [&](const std::string& id) {
    for (const auto& p : listed)
      if (p["id"] == id) return p;
    return nlohmann::json();
  };
  const Reply first = call("products_first_by_name", {{"limit", 3}});
  ASSERT_TRUE(first.ok) << first.body;
  const auto page = nlohmann::json::parse(first.body);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], listed_of("p5"));
  EXPECT_EQ(page[1], listed_of("p2"));
  EXPECT_EQ(page[2], listed_of("p4"));
  // 200 is the largest limit accepted. Four come back out of five stored, the inactive one being
  // left out.
  EXPECT_EQ(nlohmann::json::parse(call("products_first_by_name", {{"limit", 200}}).body).size(), 4u);
  // The values just outside the range on each side, 0 and 201, are refused rather than brought
  // back to the nearest bound.
  for (int bad : {0, 201}) EXPECT_EQ(error("products_first_by_name", {{"limit", bad}}), "limit must be between 1 and 200");
  EXPECT_TRUE(error("products_first_by_name", {{"limit", "3"}}).starts_with("invalid args `limit`"));
}

TEST_F(CatalogCommands, VariantMatrixRowsAreReadBeforeAnyWrite) {
  const std::string prefix = "invalid args `rows` for command `product_variant_matrix_create`: ";
  // Rows come as arrays or as objects. Five values are too few, though the successful call below
  // passes with six of the seven. A barcode may not be null, and a row with only a label is
  // refused for its price.
  const struct {
    nlohmann::json rows;
    std::string error;
  } cases[] = {
      {nlohmann::json::array({nlohmann::json::array({"XL", nlohmann::json::object(), "", "", 10})}),
       "invalid length 5, expected struct ProductVariantMatrixRow with 7 elements"},
      {nlohmann::json::array({nullptr}), "invalid type: null, expected struct ProductVariantMatrixRow"},
      {nlohmann::json::array({{{"label", "XL"}, {"barcode", nullptr}, {"price", 1}, {"stock", 1}}}),
       "invalid type: null, expected a string"},
      {nlohmann::json::array({{{"label", "XL"}}}), "missing field `price`"},
  };
  // p1 is not stored yet, so these messages also show that the rows are read before the parent is
  // looked for.
  for (const auto& c : cases)
    EXPECT_EQ(error("product_variant_matrix_create", {{"parentId", "p1"}, {"rows", c.rows}, {"authToken", manager_}}),
              prefix + c.error);
  // An empty list of rows reads correctly, so the missing session is what gets reported.
  EXPECT_EQ(error("product_variant_matrix_create", {{"parentId", "p1"}, {"rows", nlohmann::json::array()}}),
            "Authentification requise");
  ASSERT_TRUE(call("upsert_product", {{"product", product()}, {"authToken", manager_}}).ok);
  Reply made = call("product_variant_matrix_create",
                    {{"parentId", "p1"},
                     {"rows", nlohmann::json::array({nlohmann::json::array({"XL", nlohmann::json::object(), "", "", 10, 1})})},
                     {"authToken", manager_}});
  ASSERT_TRUE(made.ok) << made.body;
  const auto variants = nlohmann::json::parse(made.body);
  // A variant's name is built from the parent's name and the row's label: "Eau" and "XL" give "Eau
  // — XL".
  EXPECT_EQ(variants[0]["name"], "Eau — XL");
  EXPECT_EQ(variants[0]["isActive"], true);
}

}  // namespace
}  // namespace kr::app
