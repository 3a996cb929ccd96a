#pragma once
// Sums handed to staff outside a whole period's payment: a pay line's
// salary and advances on pay, each a row of staff_payments that moves once
// from standing to cancelled.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::staff {

struct StaffPayment {
  std::string id;
  std::string kind;
  std::string employeeId;
  std::string employeeName;
  std::optional<std::string> periodId;
  double amount = 0;
  std::optional<std::string> locationId;
  std::optional<std::string> registerId;
  std::optional<std::string> expenseId;
  std::string paidAt;
  std::string paidByName;
  std::string note;
  std::optional<std::string> cancelledAt;
  std::optional<std::string> cancelledByName;
  std::optional<std::string> cancelReason;
};

// The columns of a StaffPayment, in record order.
inline constexpr std::string_view kStaffPaymentColumns =
    "id,kind,employee_id,employee_name,period_id,amount,location_id,register_id,expense_id,paid_at,paid_by_name,"
    "note,cancelled_at,cancelled_by_name,cancel_reason";
StaffPayment staff_payment_row(const db::Row& r);

// "staffpay-" and the generated id suffix.
std::string staff_payment_id();

// Inside the caller's transaction: "Paiement introuvable". The writers read
// their reply before they commit, so a committed payment always answers.
StaffPayment staff_payment_read(db::Connection& c, const std::string& id);

}  // namespace kr::staff

template <>
struct kr::json::Schema<kr::staff::StaffPayment> {
  using R = kr::staff::StaffPayment;
  static constexpr std::string_view name = "StaffPayment";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::kind>("kind"),
      field<&R::employeeId>("employeeId"),
      field<&R::employeeName>("employeeName"),
      field<&R::periodId>("periodId"),
      field<&R::amount>("amount"),
      field<&R::locationId>("locationId"),
      field<&R::registerId>("registerId"),
      field<&R::expenseId>("expenseId"),
      field<&R::paidAt>("paidAt"),
      field<&R::paidByName>("paidByName"),
      field<&R::note>("note"),
      field<&R::cancelledAt>("cancelledAt"),
      field<&R::cancelledByName>("cancelledByName"),
      field<&R::cancelReason>("cancelReason"),
  };
};

namespace kr::staff {

struct Actor;

// An advance on pay of `amount` (rounded to cents) to an employee, from
// `source`: exactly "drawer" is the cash drawer of `register_id` (the
// expense writer's checks: open day, the caller's session, the drawer's
// expected cash, a "remove" movement), anything else a safe or bank id.
// Refusals: "Le montant est invalide", "Le montant de l'avance doit être
// positif", then in the transaction "Employé introuvable", the location's
// refusals and "Solde insuffisant: <balance>", the expense writer's. The
// drafts are refreshed in the same transaction; "advance-given" follows the
// commit. Returns the payment as committed. With `request_id` (see
// write_requests.h), the same advance sent again answers the payment
// already given and gives none; the id sent with other content is refused
// "Identifiant de requête déjà utilisé".
StaffPayment staff_advance_give_tx(db::DbState& db, const std::string& employee_id, double amount,
                                   const std::string& source, const std::optional<std::string>& register_id,
                                   const std::string& note, const Actor& actor,
                                   const std::optional<std::string>& request_id = std::nullopt);

// Cancels a standing payment with a reason of 3 to 500 characters: its
// expense reversed, a salary's line unpaid again, the drafts refreshed.
// "Le motif de l'annulation doit contenir au moins 3 caractères", "Le motif
// de l'annulation ne peut pas dépasser 500 caractères", "Paiement
// introuvable", "Ce paiement est déjà annulé", "Cette avance a déjà été
// retenue sur une paie payée : annulez d'abord ce paiement", then the
// reversal's. "advance-cancelled" or "salary-payment-cancelled" follows.
// Sent again under the same `request_id` after a lost reply, it writes
// nothing and answers as the first did.
void staff_payment_cancel_tx(db::DbState& db, const std::string& payment_id, const std::string& reason,
                             const Actor& actor, const std::optional<std::string>& request_id = std::nullopt);

// Payments (both kinds, cancelled ones too) paid on a UTC day from `from` to
// `to`, newest first. "Le début doit utiliser AAAA-MM-JJ", "La fin doit
// utiliser AAAA-MM-JJ".
std::vector<StaffPayment> staff_payments_list_tx(db::DbState& db, const std::string& from, const std::string& to);

}  // namespace kr::staff
