// The register binding commands and the journal of removed lines through
// the dispatcher, as the main window and a till window call them.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "db/registers/binding_state.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class RegisterCommands : public TillsFixture {};

TEST_F(RegisterCommands, StatusShowsThisPcsBinding) {
  auto r = call("register_binding_status");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["binding"].dump(),
            R"({"adoptedLegacy":true,"machineId":"machine-17-4242","name":"Caisse principale","registerId":"register-main"})");
  EXPECT_TRUE(r.body.starts_with(R"({"binding":{"registerId":"register-main","name":"Caisse principale",)"
                                 R"("machineId":"machine-17-4242","adoptedLegacy":true},"error":null,)"
                                 R"("machineId":"machine-17-4242","legacyDataDetected":false,"driver":"sqlite","dataDirectory":)"))
      << r.body;
  EXPECT_EQ(call("register_binding_get").body,
            R"({"registerId":"register-main","name":"Caisse principale","machineId":"machine-17-4242","adoptedLegacy":true})");
}

TEST_F(RegisterCommands, AnUnboundPcShowsItsErrorAndRefusesWrites) {
  app_.manage(std::make_shared<registers::RegisterBindingState>(
      registers::RegisterBindingContent{"pc-x", std::nullopt, "Association de la caisse impossible : boom", true}));
  auto status = call("register_binding_status");
  ASSERT_TRUE(status.ok);
  EXPECT_TRUE(status.json()["binding"].is_null());
  EXPECT_EQ(status.json()["error"], "Association de la caisse impossible : boom");
  EXPECT_EQ(call("register_binding_get").body, "Association de la caisse impossible : boom");
  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}).body,
            "Association de la caisse impossible : boom");
}

TEST_F(RegisterCommands, RevokeThenTheNextWriteIsRefusedUntilARetry) {
  const std::string m = manager();
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", cashier()}}).body,
            "Seul un responsable peut révoquer une machine");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", "  "}, {"authToken", m}}).body,
            "Machine identifier is required");
  exec("INSERT INTO shifts (id, register_id, opened_by_user_id, opened_by_user_name, opened_at, status) "
       "VALUES ('s1', 'register-main', 'u', 'U', 't', 'open')");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}}).body,
            "Close the machine's active shift and session before revoking it");
  exec("UPDATE shifts SET status = 'closed'");

  auto revoked = call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}});
  ASSERT_TRUE(revoked.ok) << revoked.body;
  EXPECT_EQ(revoked.body, "null");
  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}).body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  EXPECT_EQ(call("register_rename", {{"name", "Comptoir"}}).body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  // The binding shown is still the old one.
  EXPECT_EQ(call("register_binding_get").json()["registerId"], "register-main");
  EXPECT_EQ(call("register_binding_revoke", {{"machineId", kMachine}, {"authToken", m}}).body,
            "Machine binding was not found");
  EXPECT_EQ(call("register_bindings_list", {{"authToken", m}}).body, "[]");

  EXPECT_EQ(call("register_binding_retry", {{"authToken", cashier()}}).body,
            "Seul un responsable peut associer cette machine à une caisse");
  auto retried = call("register_binding_retry", {{"authToken", m}});
  ASSERT_TRUE(retried.ok) << retried.body;
  EXPECT_EQ(retried.json()["machineId"], kMachine);
  EXPECT_TRUE(call("removed_lines_create", {{"line", {{"quantity", 1}, {"unitPrice", 1}}}}).ok);
}

TEST_F(RegisterCommands, RenameTrimsAndKeepsTheStateInStep) {
  EXPECT_EQ(call("register_rename", {{"name", "  "}}).body, "Le nom de la caisse ne peut pas être vide");
  auto r = call("register_rename", {{"name", "  Comptoir "}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["name"], "Comptoir");
  EXPECT_EQ(call("register_binding_get").json()["name"], "Comptoir");
  auto list = call("register_bindings_list", {{"authToken", manager()}});
  EXPECT_EQ(list.body, R"([{"registerId":"register-main","name":"Comptoir","machineId":"machine-17-4242","adoptedLegacy":false}])");
  EXPECT_EQ(call("register_bindings_list", {{"authToken", cashier()}}).body,
            "Seul un responsable peut consulter les machines autorisées");
}

TEST_F(RegisterCommands, RemovedLinesAreStoredUnderTheCallersRegister) {
  auto r = call("removed_lines_create", {{"line", {{"quantity", 2}, {"unitPrice", 150}, {"registerId", "other"}}}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_TRUE(r.json()["id"].get<std::string>().starts_with("rml-"));
  EXPECT_EQ(r.json()["registerId"], "register-main");
  EXPECT_NE(r.body.find(R"("lineTotal":300.0)"), std::string::npos) << r.body;

  EXPECT_EQ(call("removed_lines_create", {{"line", {{"quantity", 2}}}}).body,
            "invalid args `line` for command `removed_lines_create`: missing field `unitPrice`");
  auto list = call("removed_lines_list");
  ASSERT_TRUE(list.ok) << list.body;
  ASSERT_EQ(list.json().size(), 1u);
  EXPECT_EQ(list.json()[0].dump(), r.json().dump());
}

}  // namespace
}  // namespace kr::test
