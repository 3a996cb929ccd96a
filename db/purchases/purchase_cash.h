#pragma once
// Cash that a purchase moves through a till's drawer: paid out at reception,
// or refunded in by the supplier on a return. One movement per source
// ("purchase-cash-" + the purchase or return id) in the cash book of the
// register's open shift named by the terms, booked to the drawer's active
// session (the newest active session of that register and day, whoever
// works it), whose expected cash moves with it, so the drawer's count
// matches. Inside the caller's transaction, on either dialect.
#include <optional>
#include <string>
#include <utility>

#include "db/frame/connection.h"
#include "db/purchases/purchase_records.h"

namespace kr::purchases {

enum class CashDirection { Out, In };

// Refusals: "Une caisse et une journée ouverte sont requises" (no register
// or business date in the terms, no open shift of that register for that
// day or undated); money out above the drawer's custody cash: "Opération
// refusée, voir le responsable"; the day guard of cash_movements. A second
// movement for the same source replaces the first (and its effect on the
// session's expected cash is the caller's concern: sources are new).
void purchase_cash_movement(db::Connection& c, const std::string& source_id, double amount, CashDirection direction,
                            const InvoiceTerms& terms, const std::string& user_id, const std::string& user_name);

// The payment at reception of a new purchase: nothing when the amount is 0
// or less or the method is "cheque" or "transfer"; money out for "cash";
// any other method (compared byte for byte, empty included): "Choisissez le
// mode de règlement de la réception".
void purchase_reception_payment(db::Connection& c, const std::string& purchase_id, double amount_paid,
                                const InvoiceTerms& terms, const std::string& user_id, const std::string& user_name);

// Whether the terms would move cash for this amount (method "cash", above 0).
bool moves_drawer_cash(const InvoiceTerms& terms, double amount);

// The register's open shift for the terms' day, or undated (id, day); and
// the drawer's session there. Both locked on PostgreSQL when `lock`.
std::optional<std::pair<std::string, std::string>> open_shift_of(db::Connection& c, const InvoiceTerms& terms,
                                                                 bool lock);
std::optional<std::string> drawer_session_of(db::Connection& c, const InvoiceTerms& terms, bool lock);

// PostgreSQL: the closure key of the terms' business day and the register
// key, for a writer that will move cash; taken before its attempt key.
// Nothing on SQLite or without a register and day.
void lock_purchase_cash_keys(db::Connection& c, const InvoiceTerms& terms);
// PostgreSQL: the register's open shift row, then the drawer's session row.
void lock_purchase_cash_rows(db::Connection& c, const InvoiceTerms& terms);

}  // namespace kr::purchases
