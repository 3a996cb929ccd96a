// Fault rows of the documents area: invoices, credit notes, their voids and
// prints, delivery notes, and quotes and customer orders. Rows that act on
// an existing document issue it while the arguments are made, so the walk
// fails only the command's own statements.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// A complete seller identity, so that documents may be issued.
void legal_identity(FaultTill& t) {
  // Each function here that issues an invoice or a delivery note calls this first. It uses the
  // manager's token even where the document itself is then asked for by the cashier.
  t.ok("profile_save_active",
       {{"profile",
         {{"legalIdentity",
           {{"legalName", "Papeterie Amine"}, {"address", "1 rue Didouche"}, {"city", "Alger"},
            {"activity", "Papeterie"}, {"legalForm", "SARL"}, {"shareCapital", "100000"}, {"wilaya", "16"},
            {"rc", "16/00-1234567B22"}, {"nif", "000216001234567"}, {"nis", "0002160012345"},
            {"ai", "16012345678"}, {"taxRegime", "vat"}}}}},
        {"authToken", t.manager_token}});
}

// Issues the invoice of sale s1, which the "sale" fixture provides, and returns the id from the
// reply for the void and print rows.
std::string invoiced(FaultTill& t) {
  legal_identity(t);
  return t.ok("fiscal_invoice_issue", {{"saleId", "s1"}, {"authToken", t.manager_token}})["id"];
}

std::string credited(FaultTill& t) {
  // The invoice is issued before the refund, so it covers the sale as it stood with p2 still sold.
  const std::string invoice = invoiced(t);
  t.ok("sales_refund_items", {{"saleId", "s1"}, {"itemIds", {"p2"}}, {"reason", "Produit défectueux"},
                              {"authToken", t.manager_token}, {"attemptId", "ret-1"}});
  // Returns the invoice's id and not the refund's, because the credit note is requested against
  // the invoice. Issuing that note is left to the row.
  return invoice;
}

std::string delivered(FaultTill& t) {
  legal_identity(t);
  return t.ok("delivery_note_issue", {{"saleId", "s1"}, {"lines", json::array({json::array({1, 1})})}, {"note", ""},
                                      {"authToken", t.manager_token}})["id"];
}

// Only the id and status vary, so two calls with the same id differ by status alone. The amounts
// agree: 10 less a discount of 0 gives 10.
json quote(const std::string& id, const std::string& status) {
  return {{"id", id},        {"kind", "proforma"}, {"status", status},          {"items", json::array({1})},
          {"subtotal", 10},  {"discount", 0},      {"discountType", "percent"}, {"total", 10}};
}

// Rows on invoices and delivery notes start from "sale" because they need s1; quotes stand alone
// and start from "till". The third list is left out here and so stays empty.
[[maybe_unused]] const bool registered = register_fault_area({
    "documents",
    {
        {"fiscal_invoice_issue", "sale",
         [](FaultTill& t) -> json {
           // Saved while the arguments are built, so the row's own command is the issue alone.
           legal_identity(t);
           return {{"saleId", "s1"}, {"authToken", t.cashier_token}};
         }},
        {"fiscal_credit_note_issue", "sale",
         [](FaultTill& t) -> json { return {{"invoiceId", credited(t)}, {"authToken", t.manager_token}}; }},
        {"fiscal_document_void", "sale",
         [](FaultTill& t) -> json {
           // The spaces around the reason are part of the input, as they are around the driver's
           // name in the delivery note row.
           return {{"documentId", invoiced(t)}, {"reason", " erreur "}, {"authToken", t.manager_token}};
         }},
        {"fiscal_document_record_print", "sale",
         [](FaultTill& t) -> json { return {{"documentId", invoiced(t)}, {"authToken", t.cashier_token}}; }},
        {"delivery_note_issue", "sale",
         [](FaultTill& t) -> json {
           legal_identity(t);
           return {{"saleId", "s1"},
                   {"lines", json::array({{{"sourceLineNo", 1}, {"quantity", 2}}, json::array({2, 1})})},
                   {"note", "Quai 2"}, {"driver", " Karim "}, {"authToken", t.manager_token}};
         }},
        {"delivery_note_cancel", "sale",
         [](FaultTill& t) -> json {
           return {{"documentId", delivered(t)}, {"reason", "erreur"}, {"authToken", t.manager_token}};
         }},
        {"sales_document_save", "till",
         [](FaultTill& t) -> json { return {{"document", quote("q1", "draft")}, {"authToken", t.cashier_token}}; }},
        {"sales_document_save", "till",
         [](FaultTill& t) -> json {
           // The draft is saved first so that the row's save meets an existing q1 and moves it to
           // "sent". Without it this would be a first save, like the row above.
           t.ok("sales_document_save", {{"document", quote("q1", "draft")}, {"authToken", t.cashier_token}});
           return {{"document", quote("q1", "sent")}, {"authToken", t.cashier_token}};
         },
         "update"},
        {"sales_document_update_status", "till",
         [](FaultTill& t) -> json {
           // The command takes just an id and a status, so q1 has to be stored beforehand.
           t.ok("sales_document_save", {{"document", quote("q1", "draft")}, {"authToken", t.cashier_token}});
           return {{"id", "q1"}, {"status", "accepted"}, {"authToken", t.cashier_token}};
         }},
    },
    {"delivery_notes_list", "fiscal_documents_list", "sales_documents_list"},
});

}  // namespace
}  // namespace kr::test
