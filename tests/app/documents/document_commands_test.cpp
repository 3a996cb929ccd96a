// The document commands through the dispatcher: the seller identity a
// document needs, who may credit, void and cancel, and whose session saves
// a quote.
#include <gtest/gtest.h>

#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Runs the fiscal document and quote commands through a till's dispatcher and compares refusal
// texts and returned JSON word for word. An invoice is refused until the shop's legal identity is
// complete, so the tests save one with the manager's token before they issue anything for sale s1.
// The id parsed from that invoice then feeds the credit, void, cancel and print calls. Switching
// between the manager's and the cashier's token shows which session each command accepts and whose
// name ends up on the result.
json identity(const std::string& legal_form, const std::string& capital) {
  return {{"legalName", "Papeterie Amine"}, {"address", "1 rue Didouche"}, {"city", "Alger"},
          {"activity", "Papeterie"},        {"legalForm", legal_form},     {"shareCapital", capital},
          {"wilaya", "16"},                 {"rc", "16/00-1234567B22"},    {"nif", "000216001234567"},
          {"nis", "0002160012345"},         {"ai", "16012345678"},         {"taxRegime", "vat"}};
}

class DocumentCommands : public ::testing::Test {
 protected:
  FaultTill t{"sale"};
  // Returns the body whether or not the command succeeded: the refusal text, or the invoice as
  // JSON. Tests that go on to parse it therefore stop with a parse error if the invoice was
  // refused.
  std::string issue(const std::string& token) {
    return t.call("fiscal_invoice_issue", {{"saleId", "s1"}, {"authToken", token}}).body;
  }
  void profile(const json& legal) {
    t.ok("profile_save_active", {{"profile", {{"legalIdentity", legal}}}, {"authToken", t.manager_token}});
  }
};

TEST_F(DocumentCommands, IssueNeedsTheWholeIdentity) {
  // No identity has been saved yet, so all ten required fields are listed in one message. The
  // share capital is not among them because it depends on the legal form, which the next step
  // checks.
  EXPECT_EQ(issue(t.manager_token),
            "Profil légal incomplet : raison sociale, adresse, ville, activité, forme juridique, wilaya, RC, NIF, "
            "NIS, AI");
  // The lower-case form still brings in the capital rule, so the check must not depend on how the
  // form is capitalised.
  profile(identity("sarl", ""));
  EXPECT_EQ(issue(t.manager_token), "Le capital social est obligatoire pour cette forme juridique");
  EXPECT_EQ(t.call("delivery_note_issue", {{"saleId", "s1"}, {"lines", json::array({json::array({1, 1})})},
                                           {"note", ""}, {"authToken", t.manager_token}})
                .body,
            "Le capital social est obligatoire pour cette forme juridique");
  // This form passes with an empty capital although it starts with the same letters as the refused
  // one. Matching the legal form by prefix would break this step.
  profile(identity("SARL AU", ""));
  const auto r = t.call("fiscal_invoice_issue", {{"saleId", "s1"}, {"authToken", t.cashier_token}});
  ASSERT_TRUE(r.ok) << r.body;
  const json inv = r.json();
  // The key counts here and below pin the shape of the document: a field added to or dropped from
  // the seller or the invoice fails the test.
  EXPECT_EQ(inv["seller"].size(), 22u);
  EXPECT_EQ(inv["seller"]["legalForm"], "SARL AU");
  EXPECT_EQ(inv["seller"]["currency"], "DA");
  EXPECT_EQ(inv["printCount"], 0);
  EXPECT_EQ(inv["issuedBy"], t.cashier_id);
  EXPECT_EQ(inv.size(), 23u);
}

// The list is written element by element with its room taken after the
// first: empty, one and several documents read back as they were issued.
TEST_F(DocumentCommands, ListGivesEveryDocumentAsIssued) {
  // Hands back the raw text so that the first comparisons are byte for byte, key order included.
  // It uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  const auto list = [&] {
    const auto r = t.call("fiscal_documents_list", {{"authToken", t.manager_token}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.body;
  };
  EXPECT_EQ(list(), "[]");
  profile(identity("EI", ""));
  const std::string invoice = issue(t.manager_token);
  EXPECT_EQ(list(), "[" + invoice + "]");
  t.ok("sales_finalize_register_checkout", t.sale_args("s2"));
  const auto second = t.call("fiscal_invoice_issue", {{"saleId", "s2"}, {"authToken", t.manager_token}});
  ASSERT_TRUE(second.ok) << second.body;
  const json listed = json::parse(list());
  ASSERT_EQ(listed.size(), 2u);
  // The test does not fix the order of two documents, so both arrangements are accepted.
  const json both = {json::parse(invoice), json::parse(second.body)};
  const json swapped = {both[1], both[0]};
  EXPECT_TRUE(listed == both || listed == swapped) << listed.dump();
}

TEST_F(DocumentCommands, ManagerOnlyActsAndSessions) {
  profile(identity("EI", ""));
  const std::string id = json::parse(issue(t.manager_token))["id"];
  // Takes the arguments by value and puts the cashier's token on the copy. The id is that of a
  // real invoice, so a wrong id cannot be the reason for the first two refusals.
  const auto refused = [&](const std::string& name, json args) {
    args["authToken"] = t.cashier_token;
    return t.call(name, args).body;
  };
  EXPECT_EQ(refused("fiscal_credit_note_issue", {{"invoiceId", id}}), "Seul un responsable peut émettre un avoir");
  EXPECT_EQ(refused("fiscal_document_void", {{"documentId", id}, {"reason", "x"}}),
            "Seul un responsable peut annuler un document fiscal");
  EXPECT_EQ(refused("delivery_note_cancel", {{"documentId", id}, {"reason", "xyz"}}),
            "Seul un responsable peut annuler un bon de livraison");
  const auto print = t.call("fiscal_document_record_print", {{"documentId", id}, {"authToken", t.cashier_token}});
  ASSERT_TRUE(print.ok) << print.body;
  // Looked up in the raw text, since parsing into json sorts the keys and would hide which one was
  // written first.
  EXPECT_EQ(print.body.find("{\"document\":{"), 0u);
  EXPECT_EQ(print.json()["printNumber"], 1);
  EXPECT_EQ(t.call("fiscal_documents_list", {{"authToken", "nope"}}).ok, false);

  // The quote names a forged user. The saved document must carry the id of the session's cashier
  // instead.
  const json quote = {{"id", ""},         {"kind", "proforma"}, {"status", "draft"}, {"items", json::array({1})},
                      {"subtotal", 10},   {"discount", 0},      {"discountType", "percent"},
                      {"total", 10},      {"userId", "forged"}, {"userName", "forged"}};
  EXPECT_EQ(t.call("sales_document_save", {{"document", quote}}).body, "Authentification requise");
  const auto saved = t.call("sales_document_save", {{"document", quote}, {"authToken", t.cashier_token}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.json()["userId"], t.cashier_id);
  EXPECT_EQ(t.call("sales_document_save", {{"document", "x"}, {"authToken", t.cashier_token}}).body.find(
                "struct SalesDocument") != std::string::npos,
            true);
}

// Without the sales history right no fiscal document command runs, each one
// refused with the same words before anything is read or written.
TEST_F(DocumentCommands, TheFiscalRightGuardsEveryDocumentCommand) {
  profile(identity("EI", ""));
  const std::string id = json::parse(issue(t.manager_token))["id"];
  // The right is withdrawn before the login, so the token used below belongs to a session opened
  // without it.
  t.exec("UPDATE users SET permissions = '{\"canViewSalesHistory\":false}' WHERE role = 'cashier'");
  const std::string token = t.ok("auth_login", {{"passkey", "9473"}})["token"];
  // Taken after the login, so that whatever the login writes does not count as a change made by a
  // refused command.
  const std::string before = t.dump(true, true);
  const std::pair<const char*, json> calls[] = {
      {"fiscal_invoice_issue", {{"saleId", "s1"}}},
      {"fiscal_documents_list", json::object()},
      {"fiscal_credit_note_issue", {{"invoiceId", id}}},
      {"fiscal_document_void", {{"documentId", id}, {"reason", "erreur"}}},
      {"fiscal_document_record_print", {{"documentId", id}}},
      {"delivery_note_issue", {{"saleId", "s1"}, {"lines", json::array({json::array({1, 1})})}, {"note", ""}}},
      {"delivery_notes_list", json::object()},
      {"delivery_note_cancel", {{"documentId", id}, {"reason", "erreur"}}},
  };
  for (const auto& [name, args] : calls) {
    json with = args;
    with["authToken"] = token;
    EXPECT_EQ(t.call(name, with).body, "Vous n’avez pas accès aux documents fiscaux") << name;
  }
  // One comparison after all the calls is enough: a write by any of the refused commands would
  // show up here.
  EXPECT_EQ(t.dump(true, true), before);
}

}  // namespace
}  // namespace kr::test
