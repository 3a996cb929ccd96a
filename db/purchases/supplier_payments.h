#pragma once
// Paying suppliers and using the credit held with them.
//
// A payment lowers the debt on the supplier's contact (a balance below zero
// is what the shop owes), adds to the supplier's lifetime paid total and is
// spread over the supplier's invoices with something still open, oldest
// document date first, or set on one chosen invoice; what it does not cover
// stays unallocated and can be placed later. A cash payment leaves this
// till's drawer: a "remove" on the register's open shift, booked to the
// drawer's active session, and never more than the drawer holds.
//
// Usable credit = Σ max(0, open balance of each invoice) − max(0, −balance)
// − Σ (payment − its allocations), floored at 0: what the invoices show as
// open beyond the account's debt and the unplaced payments. Applying it to
// an invoice lowers that invoice's open balance and moves no money.
//
// On PostgreSQL the writers lock before their first write, in the shared
// order: the closure keys of the days written, the register key, the shift
// and the drawer's session (cash), the payment, the supplier's invoices in
// spread order (or the one invoice), then the supplier's contact.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/contacts/contact.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"
#include "db/purchases/purchase_list_records.h"

namespace kr::purchases {

struct SupplierPaymentResult {
  contacts::Contact contact;  // the supplier as the payment left it
  SupplierPayment payment;  // allocations empty: the list reads them back
  bool operator==(const SupplierPaymentResult&) const = default;
};

struct SupplierPaymentInput {
  std::string supplier_id;
  double amount = 0;
  std::string method;  // "cash", "cheque" or "transfer"
  std::string note;
  std::string user_id;  // the signed-in user
  std::string user_name;
  std::string register_id;  // this PC's register for cash, else empty
  std::string business_date;
  std::optional<std::string> purchase_id;  // the one invoice paid, else oldest first
  std::optional<std::string> request_id;   // the caller's key for a resend (db/requests)
};

// One invoice of a supplier and what is still open on it (not floored).
struct OpenInvoice {
  std::string id;
  double open = 0;
};

// The supplier's invoices in spread order (document date, or the creation
// stamp when it has none; then creation stamp, then id), or only the one of
// that id, with their open balances, in one statement.
std::vector<OpenInvoice> supplier_open_invoices(db::Connection& c, const std::string& supplier_id,
                                                const std::optional<std::string>& only_id = std::nullopt);

// Places `amount` of the payment on the supplier's invoices, inside the
// caller's transaction. With a target: "Facture introuvable pour ce
// fournisseur", "Le règlement dépasse le solde de cette facture" (more
// than 0.005 above its open balance). A second share of one payment on one
// invoice adds to its row.
void supplier_payment_spread(db::Connection& c, const std::string& payment_id, const std::string& supplier_id,
                             double amount, const std::optional<std::string>& target);

// Refusals, in order: "Payment amount must be positive", "Unknown payment
// method", "Register and business date are required for a cash payment",
// the bounds; inside the transaction "Supplier not found", "Only a supplier
// can be paid this way", "Nothing is owed to this supplier", "Payment
// exceeds the amount owed (<owed, two decimals>)", "kr:day.required" (cash
// with no open day), "Opération refusée, voir le responsable", the
// spread's texts, the day guard. An amount at most 0.01 above the debt is
// recorded as the debt. With a request id: its refusals
// (db/requests/write_requests.h) after the bounds; sent again, the first
// reply and nothing written.
SupplierPaymentResult supplier_payment_post(db::DbState& db, const SupplierPaymentInput& in);

// Places more of a payment's rest on one invoice, the amount taken as the
// cent it rounds to (a resend is compared on that cent). Refusals: "Montant
// invalide" (also below half a cent), the no-row text of an unknown payment, "Montant supérieur au
// reliquat de ce règlement", the spread's texts. A request id as above.
void supplier_payment_allocate_post(db::DbState& db, const std::string& payment_id, const std::string& purchase_id,
                                    double amount, const std::optional<std::string>& request_id = std::nullopt);

// The usable credit on the caller's connection; an unknown supplier fails
// with the no-row text.
double supplier_credit_compute(db::Connection& c, const std::string& supplier_id);
double supplier_credit_get(db::DbState& db, const std::string& supplier_id);

// The amount is taken as the cent it rounds to (a resend is compared on
// that cent). Refusals: "Montant invalide" (also below half a cent), the
// no-row text of an invoice that is not this supplier's, "Crédit disponible ou solde de facture insuffisant"
// (above the usable credit or the invoice's open balance by more than
// 0.005). The credit row of the invoice grows by the amount. A request id as
// above.
void supplier_credit_apply_post(db::DbState& db, const std::string& supplier_id, const std::string& purchase_id,
                                double amount, const std::string& user_id,
                                const std::optional<std::string>& request_id = std::nullopt);

// {"contact":{…},"payment":{…}}
std::string write_supplier_payment_json(const SupplierPaymentResult& r);

}  // namespace kr::purchases

namespace kr::json {

template <>
struct Schema<purchases::SupplierPaymentResult> {
  using R = purchases::SupplierPaymentResult;
  static constexpr std::string_view name = "SupplierPaymentResult";
  static constexpr std::array fields = {
      field<&R::contact>("contact"),
      field<&R::payment>("payment"),
  };
};

}  // namespace kr::json
