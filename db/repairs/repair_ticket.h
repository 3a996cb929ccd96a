#pragma once
// A repair ticket follows a customer's device from intake to its return (or
// the job dropped): "received", "in_repair" and "ready" are open, "returned"
// is final, "cancelled" can only be reopened. Numbers are "REP-" and at least
// four digits from one counter that never restarts, drawn inside the saving
// transaction, so a rolled-back save gives its number back.
//
// These run inside a transaction the caller opened and commit nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/json/record.h"

namespace kr::repairs {

struct RepairTicket {
  std::string id;      // "repair-<ms>-<suffix>"
  std::string number;  // "REP-0001"
  std::optional<std::string> customerId;
  std::string customerName;
  std::string customerPhone;
  std::string device;
  std::string serial;  // upper case, no white space
  std::string fault;
  std::string accessories;
  std::string notes;
  double quote = 0;    // rounded to cents
  double deposit = 0;  // the deposits taken onto the customer's account
  std::string status = "received";
  std::optional<std::string> promisedFor;
  std::string createdAt;
  std::string createdBy;
  std::string updatedAt;
  std::optional<std::string> readyAt;
  std::optional<std::string> returnedAt;
  std::optional<std::string> saleId;  // the checkout that gave the device back
};

// What the front end sends to save a ticket.
struct RepairTicketInput {
  std::optional<std::string> id;  // none: a new ticket
  std::optional<std::string> customerId;
  std::string customerName;
  std::string customerPhone;
  std::string device;
  std::string serial;
  std::string fault;
  std::string accessories;
  std::string notes;
  double quote = 0;
  std::optional<std::string> promisedFor;
};

// The customer a save attaches the ticket to.
struct ResolvedCustomer {
  std::string id;
  std::string name;
  std::string phone;
};

inline constexpr std::string_view kTicketColumns =
    "id, number, customer_id, customer_name, customer_phone, device, serial, fault, accessories, notes, quote, "
    "deposit, status, promised_for, created_at, created_by, updated_at, ready_at, returned_at, sale_id";

bool repair_status_open(std::string_view status);
// Half away from zero, to cents.
double round_cents(double amount);
// "REP-" + n, zero-padded to four digits at least.
std::string repair_number_text(std::int64_t n);

RepairTicket repair_ticket_from_row(const db::Row& row);
// PostgreSQL locks the row to the end of the transaction.
std::optional<RepairTicket> repair_ticket_find(db::Connection& c, const std::string& id);
void repair_ticket_write(db::Connection& c, const RepairTicket& t);
// The next sequence number (1 for the first ticket ever).
std::int64_t repair_ticket_next_number(db::Connection& c);

// The ticket to store from the stored one (none: a new ticket, numbered
// here) and a checked input. Refusals: "Cet appareil a déjà été rendu : sa
// fiche ne se modifie plus", "L’acompte est sur le compte de <name> : le
// client de cette réparation ne peut plus changer".
RepairTicket repair_ticket_compose(db::Connection& c, const std::optional<RepairTicket>& stored,
                                   const RepairTicketInput& input, const ResolvedCustomer& customer,
                                   const std::string& creator, const std::string& now);

// The ticket after a move to `status`, or the refusal ("Statut de réparation
// inconnu : <status>", "Rouvrez d’abord cette réparation annulée", "Cet
// appareil a déjà été rendu", "Encaissez cette réparation à la caisse :
// l’acompte y sera déduit"). The same status gives the ticket unchanged.
RepairTicket repair_status_rules(RepairTicket t, const std::string& status, const std::string& now);

RepairTicketInput read_repair_ticket_input_value(const nlohmann::json& value);

}  // namespace kr::repairs

template <>
struct kr::json::Schema<kr::repairs::RepairTicket> {
  using R = kr::repairs::RepairTicket;
  static constexpr std::string_view name = "RepairTicket";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::number>("number"),
      field<&R::customerId>("customerId"),
      field<&R::customerName>("customerName"),
      field<&R::customerPhone>("customerPhone"),
      field<&R::device>("device"),
      field<&R::serial>("serial"),
      field<&R::fault>("fault"),
      field<&R::accessories>("accessories"),
      field<&R::notes>("notes"),
      field<&R::quote>("quote"),
      field<&R::deposit>("deposit"),
      field<&R::status>("status"),
      field<&R::promisedFor>("promisedFor"),
      field<&R::createdAt>("createdAt"),
      field<&R::createdBy>("createdBy"),
      field<&R::updatedAt>("updatedAt"),
      field<&R::readyAt>("readyAt"),
      field<&R::returnedAt>("returnedAt"),
      field<&R::saleId>("saleId"),
  };
};

template <>
struct kr::json::Schema<kr::repairs::RepairTicketInput> {
  using R = kr::repairs::RepairTicketInput;
  static constexpr std::string_view name = "RepairTicketInput";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::customerId>("customerId"),
      field<&R::customerName>("customerName", {.absent = Absent::Keep}),
      field<&R::customerPhone>("customerPhone", {.absent = Absent::Keep}),
      field<&R::device>("device", {.absent = Absent::Keep}),
      field<&R::serial>("serial", {.absent = Absent::Keep}),
      field<&R::fault>("fault", {.absent = Absent::Keep}),
      field<&R::accessories>("accessories", {.absent = Absent::Keep}),
      field<&R::notes>("notes", {.absent = Absent::Keep}),
      field<&R::quote>("quote", {.absent = Absent::Keep}),
      field<&R::promisedFor>("promisedFor"),
  };
};
