#pragma once
// Issuing, listing, voiding and printing invoices and credit notes. Each
// write is one transaction: a refused or failed attempt stores nothing and
// uses up no number. The caller has passed the fiscal access gate and gives
// the session's user.
#include <cstdint>
#include <string>
#include <vector>

#include "db/documents/fiscal_document.h"
#include "db/frame/db_state.h"

namespace kr::documents {

// The invoice of a sale, frozen with its lines and the checked seller. A
// sale is invoiced once ever: "Cette vente possède déjà une facture", even
// when its invoice was voided. Also "Vente introuvable" and the line rules.
// Each issue below, sent again under the same `request_id` after a lost
// reply, answers the document it made as it now stands and writes nothing.
FiscalDocument fiscal_invoice_post(db::DbState& db, const std::string& sale_id, const std::string& user_id,
                                   const std::string& user_name, const seller::FiscalSellerIdentity& seller,
                                   const std::optional<std::string>& request_id = std::nullopt);

// A credit note taking back the invoice lines whose items were refunded and
// that no issued credit note holds yet. Refusals: "Document fiscal
// introuvable", "L'avoir exige une facture émise et non annulée", "Vente
// source introuvable", "Aucun nouvel article remboursé à créditer".
FiscalDocument fiscal_credit_note_post(db::DbState& db, const std::string& invoice_id, const std::string& user_id,
                                       const std::string& user_name,
                                       const std::optional<std::string>& request_id = std::nullopt);

// Every document, newest first (issued_at, then number, descending).
std::vector<FiscalDocument> fiscal_documents_read(db::DbState& db);

// Issued to void with the trimmed reason. Refusals: "Le motif d'annulation
// est obligatoire", "Document fiscal introuvable", "Ce document est déjà
// annulé", "Annulez d'abord les avoirs liés à cette facture". Sent again
// under the same `request_id` after a lost reply, it answers the document as
// it stands and writes nothing.
FiscalDocument fiscal_document_void_post(db::DbState& db, const std::string& id, const std::string& reason,
                                         const std::string& user_id, const std::string& user_name,
                                         const std::optional<std::string>& request_id = std::nullopt);

struct FiscalPrintReply {
  FiscalDocument document;
  std::int64_t printNumber = 0;
  bool isCopy = false;
};

// Logs one more print of the document (1 is the original, later ones copies).
// With a `request_id`, the same print recorded again after a lost reply
// answers the print it recorded: counted again, the first paper the customer
// got would read as a copy.
FiscalPrintReply fiscal_print_record(db::DbState& db, const std::string& id, const std::string& user_id,
                                     const std::string& user_name,
                                     const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::documents

template <>
struct kr::json::Schema<kr::documents::FiscalPrintReply> {
  using R = kr::documents::FiscalPrintReply;
  static constexpr std::string_view name = "FiscalPrintReply";
  static constexpr std::array fields = {
      field<&R::document>("document"),
      field<&R::printNumber>("printNumber"),
      field<&R::isCopy>("isCopy"),
  };
};
