// The commands that correct a purchase, make a variant and file supplier
// documents, through the dispatcher on a bound PC: the session's user acts
// whatever the payload names, who may not, the events after a commit, and an
// 8 MiB document through the local browser bridge.
#include <gtest/gtest.h>

#include <mutex>

#include "app/bridge/bridge_server.h"
#include "app/command/reply.h"
#include "db/purchases/purchase_post.h"
#include "tests/app/bridge/http_client.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

// Corrects a posted purchase, makes a product variant and stores supplier documents through the
// dispatcher, then sends a document of the largest accepted size over HTTP through the bridge.
// SetUp posts one purchase under another person's name, so what the commands write can be told
// apart from what was there. The tests compare replies with the rows and events left behind, and
// repeat calls with a cashier's token to see them refused. Window notifications are collected
// under a mutex.
class PurchaseRecordCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    events_.subscribe([this](const std::string& e, const std::string& payload) {
      std::lock_guard l(m_);
      seen_.push_back(e + " " + payload);
    });
    token_ = manager();  // "manager-1", "Admin"
    exec("INSERT INTO products (id, name, barcodes, stock, cost, price) VALUES ('P', 'P', '[]', 0, 0, 4), "
         "('tee', 'T-shirt', '[\"111\"]', 12, 900, 1500)");
    exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    // Posted directly in the database layer, not by command: no session is needed and no
    // notification reaches seen_, which the tests expect to hold only what their own commands
    // send. The 10 units at 2 give the total of 20 and a stock of 10.
    purchases::PurchasePostInput in;
    in.supplier_id = "s1";
    in.document_date = "2024-04-20";
    in.lines = {{"P", 10, 2, 0, 0, 0, std::nullopt, std::nullopt}};
    in.total = 20;
    in.actor_id = "u1";
    in.actor_name = "Ana";
    purchase_id_ = purchases::purchase_post(*db_, in).purchase.id;
  }
  double real(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.real(0); }); });
  }
  // 8 x 2.5 = 20, so the total stays the same while quantity and cost change. The actor named here
  // must lose to the token's user.
  nlohmann::json update(const std::string& token) const {
    return {{"id", purchase_id_},
            {"supplierId", "s1"},
            {"items", {{{"productId", "P"}, {"quantity", 8}, {"unitCost", 2.5}}}},
            {"actorId", "x"},
            {"actorName", "Someone else"},
            {"authToken", token}};
  }
  std::vector<std::string> seen() {
    std::lock_guard l(m_);
    return seen_;
  }
  std::string token_, purchase_id_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

TEST_F(PurchaseRecordCommands, ACorrectionIsTheSessionUsers) {
  const CallResult r = call("purchase_update", update(token_));
  ASSERT_TRUE(r.ok) << r.body;
  const auto j = r.json();
  EXPECT_EQ(j["total"], 20.0);
  EXPECT_EQ(j["user_id"], "manager-1");
  EXPECT_EQ(j["user_name"], "Admin");
  // The correction gives no date, and the one from the first posting is kept.
  EXPECT_EQ(j["document_date"], "2024-04-20");
  EXPECT_EQ(seen(), std::vector<std::string>{"inventory-update null"});
  // Filtering on the manager's id leaves out anything recorded for Ana's posting of the same
  // purchase.
  EXPECT_EQ(real("SELECT COUNT(*) FROM domain_events WHERE entity_id = '" + purchase_id_ +
                 "' AND actor_id = 'manager-1' AND ((domain = 'purchases' AND action = 'updated') OR "
                 "(domain = 'stock' AND action = 'changed'))"),
            2);

  const CallResult versions = call("purchase_versions_list", {{"purchaseId", purchase_id_}, {"authToken", token_}});
  ASSERT_TRUE(versions.ok) << versions.body;
  const auto v = versions.json();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["changedBy"], "Admin");
  // The payload is JSON stored as text inside the reply, so it has to be parsed a second time.
  EXPECT_TRUE(v[0]["payload"].is_string());
  EXPECT_EQ(nlohmann::json::parse(v[0]["payload"].get<std::string>())["total"], 20.0);

  const CallResult list = call("purchases_list", {{"authToken", token_}});
  ASSERT_TRUE(list.ok) << list.body;
  // What can be returned follows the correction: 8, no longer 10.
  EXPECT_EQ(list.json()[0]["returnable_quantities"], nlohmann::json({{"P", 8.0}}));
  EXPECT_EQ(call("purchase_returns_list", {{"authToken", token_}}).body, "[]");
  // A null supplier is accepted, while a number, on the next line, is refused.
  EXPECT_EQ(call("supplier_payments_list", {{"supplierId", nullptr}, {"authToken", token_}}).body, "[]");
  EXPECT_FALSE(call("supplier_payments_list", {{"supplierId", 3}, {"authToken", token_}}).ok);

  EXPECT_EQ(call("purchase_update", update(cashier())).body, "Correction de l'achat refusée");
  auto anonymous = update(token_);
  anonymous.erase("authToken");
  EXPECT_EQ(call("purchase_update", anonymous).body, "Authentification requise");
  // The two refused corrections left the version list as it was.
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_versions"), 1);
  EXPECT_EQ(seen().size(), 1u);  // nothing after a refusal
}

// The list hands each purchase out with its version; an editor sends it back
// with its correction, and a second correction from the same loaded
// purchase is refused with nothing written.
TEST_F(PurchaseRecordCommands, ACorrectionNamesTheVersionItWasMadeFrom) {
  const CallResult list = call("purchases_list", {{"authToken", token_}});
  ASSERT_TRUE(list.ok) << list.body;
  const auto opened = list.json()[0]["version"];
  EXPECT_EQ(opened, 0);
  auto from_opened = update(token_);
  from_opened["expectedVersion"] = opened;
  // Accepted because 0 is still the current version; the correction raises it to 1.
  const CallResult first = call("purchase_update", from_opened);
  ASSERT_TRUE(first.ok) << first.body;
  EXPECT_EQ(first.json()["version"], 1);
  // Changes the quantity so that a wrongly accepted correction would show in the stock, which must
  // stay at 8.
  from_opened["items"][0]["quantity"] = 10;
  EXPECT_EQ(call("purchase_update", from_opened).body, "La facture a changé. Rechargez-la avant de corriger.");
  EXPECT_EQ(real("SELECT COUNT(*) FROM purchase_versions"), 1);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'P'"), 8);
  // The current version is 1, but as text it is refused: the type has to be right, not just the
  // value.
  from_opened["expectedVersion"] = "1";
  EXPECT_FALSE(call("purchase_update", from_opened).ok);
  // Reloading gives version 1, and the same correction to 10 units now goes through.
  from_opened["expectedVersion"] = call("purchases_list", {{"authToken", token_}}).json()[0]["version"];
  EXPECT_TRUE(call("purchase_update", from_opened).ok);
  EXPECT_EQ(real("SELECT stock FROM products WHERE id = 'P'"), 10);
}

TEST_F(PurchaseRecordCommands, AVariantFromThePurchaseScreen) {
  const nlohmann::json args = {{"parentId", "tee"}, {"label", " Rouge "}, {"barcode", " 222 "}, {"authToken", token_}};
  // Refused before anything is written, so barcode 222 is still free for the manager's call.
  EXPECT_EQ(call("purchase_variant_create", {{"parentId", "tee"}, {"label", "Rouge"}, {"barcode", "222"},
                                             {"authToken", cashier()}})
                .body,
            "Création de la variante refusée");
  const CallResult r = call("purchase_variant_create", args);
  ASSERT_TRUE(r.ok) << r.body;
  // The spaces around the label are dropped in the product's name, yet the variants list below
  // gives the label back as it was typed.
  EXPECT_EQ(r.json()["name"], "T-shirt \u2014 Rouge");
  // A variant starts with nothing in stock, whatever its parent holds (12 here).
  EXPECT_EQ(r.json()["stock"], 0.0);
  // Sending the same request twice must not make a second variant: the products stay at three, the
  // two seeded and this one.
  EXPECT_EQ(call("purchase_variant_create", args).ok, false);
  EXPECT_EQ(real("SELECT COUNT(*) FROM products"), 3);
  const CallResult list = call("purchase_variants_list", {{"authToken", token_}});
  ASSERT_TRUE(list.ok) << list.body;
  EXPECT_EQ(list.json()[0]["label"], " Rouge ");
}

TEST_F(PurchaseRecordCommands, DocumentsNeedTheRightToSeePurchases) {
  const std::vector<int> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  // The spaces and capitals in the type are there to be normalised: the stored type reads
  // "image/png".
  const nlohmann::json add = {{"purchaseId", purchase_id_}, {"fileName", "scan.png"}, {"mimeType", " IMAGE/PNG "},
                              {"content", png}, {"authToken", token_}};
  auto bad = add;
  // 256 does not fit in a byte, so the whole document is refused, not cut down to a smaller value.
  bad["content"] = {1, 256};
  EXPECT_FALSE(call("purchase_attachment_add", bad).ok);
  auto refused = add;
  refused["authToken"] = cashier();
  EXPECT_EQ(call("purchase_attachment_add", refused).body, "Ajout de facture source refusé");
  EXPECT_EQ(call("purchase_attachments_list", {{"purchaseId", purchase_id_}, {"authToken", cashier()}}).body,
            "Accès aux factures sources refusé");
  // No attachment is called "x"; the refusal still speaks of rights, which are checked before the
  // lookup.
  EXPECT_EQ(call("purchase_attachment_read", {{"attachmentId", "x"}, {"authToken", cashier()}}).body,
            "Accès aux factures sources refusé");

  const CallResult r = call("purchase_attachment_add", add);
  ASSERT_TRUE(r.ok) << r.body;
  const auto a = r.json();
  EXPECT_EQ(a["mimeType"], "image/png");
  EXPECT_EQ(a["uploadedBy"], "manager-1");
  EXPECT_EQ(a["byteSize"], 11);
  // The event is recorded under the purchase's id, not the attachment's.
  EXPECT_EQ(real("SELECT COUNT(*) FROM domain_events WHERE domain = 'purchases' AND action = 'attachment_added' "
                 "AND entity_id = '" + purchase_id_ + "'"),
            1);
  const CallResult read = call("purchase_attachment_read", {{"attachmentId", a["id"]}, {"authToken", token_}});
  ASSERT_TRUE(read.ok) << read.body;
  EXPECT_EQ(read.json()["content"], nlohmann::json(png));
  const CallResult list = call("purchase_attachments_list", {{"purchaseId", purchase_id_}, {"authToken", token_}});
  ASSERT_TRUE(list.ok) << list.body;
  // The list describes documents without their bytes, which come only from the read command.
  EXPECT_FALSE(list.json()[0].contains("content"));
}

TEST_F(PurchaseRecordCommands, An8MiBPdfRoundTripsThroughTheBridge) {
  constexpr const char* kSecret = "test-secret-0123456789abcdef";
  // Port 0 lets the system pick a free one, which server.port() then gives to the requests below.
  app::bridge::BridgeServer server{*dispatcher_, events_, app::bridge::BridgeOptions{"127.0.0.1:0", kSecret, {}, 1}};
  // 8 x 1024 x 1024 = 8388608 bytes, exactly the largest size accepted.
  std::vector<std::uint8_t> pdf(8 * 1024 * 1024, 'a');
  const std::string head = "%PDF-1.7\n";
  std::copy(head.begin(), head.end(), pdf.begin());
  // The pattern repeats every 251 bytes, a length that does not divide the usual power-of-two
  // buffer sizes, so a block lost, doubled or moved on the way would not compare equal.
  for (std::size_t i = head.size(); i < pdf.size(); ++i) pdf[i] = static_cast<std::uint8_t>(i * 31 % 251);
  // The bytes travel as a JSON array of numbers, so the request is about 30 MB of text for 8 MiB
  // of content.
  const nlohmann::json add = {{"purchaseId", purchase_id_}, {"fileName", "facture.pdf"},
                              {"mimeType", "application/pdf"}, {"content", pdf}, {"authToken", token_}};
  const std::map<std::string, std::string> headers{{"Authorization", std::string("Bearer ") + kSecret}};
  const auto added = http_request(server.port(), "POST", "/__kr/invoke/purchase_attachment_add", headers, add.dump());
  // Prints at most 200 characters on failure, since a body here can run to many megabytes.
  ASSERT_EQ(added.status, 200) << added.body.substr(0, 200);
  const std::string id = nlohmann::json::parse(added.body)["id"];
  const auto read = http_request(server.port(), "POST", "/__kr/invoke/purchase_attachment_read", headers,
                                 nlohmann::json({{"attachmentId", id}, {"authToken", token_}}).dump());
  ASSERT_EQ(read.status, 200) << read.body.substr(0, 200);
  const auto j = nlohmann::json::parse(read.body);
  EXPECT_EQ(j["attachment"]["byteSize"], 8388608);
  EXPECT_EQ(j["content"].get<std::vector<std::uint8_t>>(), pdf);

  auto over = add;
  // One byte more, 8388609, crosses the limit. The same bridge and token are used, so the size is
  // the one thing that differs from the accepted request.
  over["content"].push_back(1);
  const auto refused = http_request(server.port(), "POST", "/__kr/invoke/purchase_attachment_add", headers, over.dump());
  EXPECT_EQ(refused.body, app::error_json("Le justificatif est vide ou dépasse 8 Mo"));
}

}  // namespace
}  // namespace kr::test
