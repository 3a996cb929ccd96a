#pragma once
// The counter's work on repair tickets: the list, a save (which may create
// the customer), a status change and a deposit taken onto the customer's
// account. Each write is one transaction; the caller has checked the
// session and the "canManageRepairs" right and passes the user it found.
#include <string>
#include <vector>

#include "db/cash/cash_json.h"
#include "db/contacts/contact.h"
#include "db/frame/db_state.h"
#include "db/repairs/repair_ticket.h"

namespace kr::repairs {

// Every ticket, newest first (created_at, then number, descending).
std::vector<RepairTicket> repair_tickets_read_all(db::DbState& db);

// Trims the texts (Unicode white space), strips every white space from the
// serial and upper-cases it; checks, before the database is touched:
// "Indiquez le client de la réparation", "Indiquez l’appareil à réparer",
// "Le prix convenu doit être un montant positif", "Date promise invalide".
// Then, in one transaction: "Cette fiche de réparation n’existe plus" (an id
// of no ticket), "Ce client n’existe plus", "Une réparation se rattache à un
// client", and the composition's refusals. Without a customer id a new
// client contact is made in the same transaction. A new ticket sent again
// under its `request_id` after a lost reply is answered with the ticket the
// request made, and nothing more is written (no second ticket, no second
// customer); with other content, "Identifiant de requête déjà utilisé".
RepairTicket repair_ticket_save(db::DbState& db, RepairTicketInput input, const std::string& creator,
                                const std::optional<std::string>& request_id = std::nullopt);

RepairTicket repair_status_set(db::DbState& db, const std::string& id, const std::string& status);

struct RepairDeposit {
  RepairTicket ticket;
  contacts::Contact contact;
  cash::CashMovement movement;
};

// A deposit on an open ticket's customer account, through the customer
// credit operation (kind deposit, note "kr:note.deposit-repair
// {"name":…,"ticket":…}"); the ticket's deposit grows by the amount, to
// cents. Refusals: "Cette fiche de réparation n’existe plus", "La réparation
// <number> est déjà rendue ou annulée", "Cette réparation n’a pas de client
// pour recevoir l’acompte", then the credit operation's.
// With `request_id`, a deposit sent again answers the first one and takes
// nothing (db/requests).
RepairDeposit repair_deposit_take(db::DbState& db, const std::string& id, double amount, const std::string& user_id,
                                  const std::string& user_name, const std::string& register_id,
                                  const std::string& business_date,
                                  const std::optional<std::string>& request_id = std::nullopt);

}  // namespace kr::repairs

template <>
struct kr::json::Schema<kr::repairs::RepairDeposit> {
  using R = kr::repairs::RepairDeposit;
  static constexpr std::string_view name = "RepairDeposit";
  static constexpr std::array fields = {
      field<&R::ticket>("ticket"),
      field<&R::contact>("contact"),
      field<&R::movement>("movement"),
  };
};
