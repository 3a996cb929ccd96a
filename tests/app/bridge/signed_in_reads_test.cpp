// Reads of personal and money data through the local browser bridge: the
// bridge's secret lets a caller in, but only a signed-in person reads the
// shop's contacts, statements, purchases, orders, supplier accounts, sales,
// price history and removed lines, and moving a document records who did
// it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/bridge/bridge_server.h"
#include "tests/app/bridge/http_client.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

constexpr const char* kSecret = "test-secret-0123456789abcdef";

// Puts a real bridge in front of the command fixture's dispatcher, so a call passes both checks:
// the bridge's secret, which invoke sends each time, and then the session in authToken. A refusal
// seen here therefore comes from the second one.
class SignedInReads : public CommandTest {
 protected:
  void SetUp() override {
    // The base goes first, so that its set-up is done before the server that uses its dispatcher
    // and events starts.
    CommandTest::SetUp();
    bridge_ = std::make_unique<app::bridge::BridgeServer>(
        dispatcher_, events_, app::bridge::BridgeOptions{"127.0.0.1:0", kSecret, {}, 1});
  }
  // Stops the server while the fixture's dispatcher and events still exist.
  void TearDown() override { bridge_.reset(); }

  // The name goes into the path unescaped, so it must be plain letters, digits and underscores, as
  // the command names here are.
  HttpResult invoke(const std::string& name, const nlohmann::json& args) {
    return http_request(bridge_->port(), "POST", "/__kr/invoke/" + name,
                        {{"Authorization", std::string("Bearer ") + kSecret}}, args.dump());
  }

  std::unique_ptr<app::bridge::BridgeServer> bridge_;
};

TEST_F(SignedInReads, PersonalAndMoneyReadsNeedASession) {
  sql("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -50)");
  // The purchase lists also ask the purchases right, which this cashier holds.
  sql(R"(UPDATE users SET permissions = '{"canViewPurchases":true}' WHERE id = 'cashier-1')");
  const std::string token = login("9473");
  // These are the arguments without authToken; the loop adds it. The rows ask for status 200 and
  // not for content, so ids such as p1 need no matching record.
  struct Case {
    const char* name;
    nlohmann::json args;
  } cases[] = {
      {"get_contacts", nlohmann::json::object()},
      {"customer_statement_get", {{"customerId", "c1"}}},
      {"purchases_list", nlohmann::json::object()},
      {"supplier_payments_list", {{"supplierId", nullptr}}},
      {"sales_documents_list", nlohmann::json::object()},
      {"purchase_orders_list", nlohmann::json::object()},
      {"purchase_returns_list", nlohmann::json::object()},
      {"purchase_drafts_list", {{"storeId", "default"}}},
      {"purchase_versions_list", nlohmann::json::object()},
      {"purchase_variants_list", nlohmann::json::object()},
      {"supplier_catalog_list", nlohmann::json::object()},
      {"reorder_suggestions_list", nlohmann::json::object()},
      {"sales_between", {{"from", "2026-01-01"}, {"to", "2026-01-31"}}},
      {"sales_of_customer", {{"customerId", "c1"}, {"limit", 10}}},
      {"sales_with_product", {{"productId", "p1"}, {"from", "2026-01-01"}, {"to", "2026-01-31"}}},
      {"sale_find", {{"receipt", "T-000001"}}},
      {"removed_lines_list", nlohmann::json::object()},
      {"price_changes_list", {{"productId", nullptr}}},
  };
  for (const auto& c : cases) {
    const auto anonymous = invoke(c.name, c.args);
    // 400 and not 401: the bridge has let the caller in, and it is the command that refuses. The
    // body is a JSON string, hence the quotes inside the expected text.
    EXPECT_EQ(anonymous.status, 400) << c.name;
    EXPECT_EQ(anonymous.body, R"("Authentification requise")") << c.name;
    // Works on a copy, so that the forged token does not stay in the arguments of the signed-in
    // call.
    nlohmann::json forged = c.args;
    forged["authToken"] = "x.y.z";
    EXPECT_EQ(invoke(c.name, forged).body, R"("Session expirée ou invalide")") << c.name;
    nlohmann::json signed_in = c.args;
    signed_in["authToken"] = token;
    const auto ok = invoke(c.name, signed_in);
    EXPECT_EQ(ok.status, 200) << c.name << ": " << ok.body;
  }
  // Status 200 would also fit an empty list; the name inserted above shows that the data really
  // comes through.
  EXPECT_NE(invoke("get_contacts", {{"authToken", token}}).body.find("Lina"), std::string::npos);
}

TEST_F(SignedInReads, MovingASalesDocumentNeedsASessionAndRecordsWho) {
  // The manager saves and the cashier moves the document, so the name recorded at the end can be
  // told from the one who created it.
  const std::string manager = login("6829");
  // The id, dates and user fields are left blank; the id is taken from the reply.
  const nlohmann::json quote = {{"id", ""},    {"kind", "proforma"},     {"status", "draft"},
                                {"items", {1}}, {"subtotal", 10},      {"discount", 0},
                                {"discountType", "fixed"}, {"total", 10}, {"createdAt", ""},
                                {"updatedAt", ""}, {"userId", ""},      {"userName", ""}};
  const auto saved = invoke("sales_document_save", {{"document", quote}, {"authToken", manager}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = nlohmann::json::parse(saved.body)["id"];
  const auto anonymous = invoke("sales_document_update_status", {{"id", id}, {"status", "sent"}});
  EXPECT_EQ(anonymous.body, R"("Authentification requise")");
  // The refused call must also have left the document as it was.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_documents WHERE status = 'draft'"), 1);
  const auto moved =
      invoke("sales_document_update_status", {{"id", id}, {"status", "sent"}, {"authToken", login("9473")}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  // The call sent no user name, so this one can only come from the cashier's session.
  EXPECT_EQ(nlohmann::json::parse(moved.body)["userName"], "Caissier 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_documents WHERE status = 'sent' AND user_id = 'cashier-1'"), 1);
}

}  // namespace
}  // namespace kr::test
