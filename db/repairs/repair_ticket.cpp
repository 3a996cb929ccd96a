/*
 * Builds, numbers, stores and moves repair tickets inside a transaction the caller holds open. A
 * save goes from a found ticket (or none) through the composition, which applies the edit rules
 * and draws a number for a new one, to the upsert; a status change takes a ticket by value and
 * returns the moved copy, which is stored only once the caller writes it. Reading and writing
 * share one column order, set by kTicketColumns.
 */
#include "db/repairs/repair_ticket.h"

#include <cmath>

#include "db/error.h"
#include "db/util/ids.h"

namespace kr::repairs {

// An unknown text gives false too, so false alone does not mean returned or cancelled.
bool repair_status_open(std::string_view s) { return s == "received" || s == "in_repair" || s == "ready"; }

// For example 12.346 becomes 1234.6, then 1235, then 12.35.
double round_cents(double amount) { return std::round(amount * 100) / 100; }

std::string repair_number_text(std::int64_t n) {
  std::string digits = std::to_string(n);
  // 7 gets three zeros and gives REP-0007, while 12345 stays whole as REP-12345. Without the size
  // test the unsigned subtraction would wrap for five digits or more.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "REP-" + digits;
}

// Columns are read by position, so a change to kTicketColumns must be matched here index by index.
RepairTicket repair_ticket_from_row(const db::Row& r) {
  RepairTicket t;
  t.id = r.text(0);
  t.number = r.text(1);
  t.customerId = r.opt_text(2);
  t.customerName = r.text(3);
  t.customerPhone = r.text(4);
  t.device = r.text(5);
  t.serial = r.text(6);
  t.fault = r.text(7);
  t.accessories = r.text(8);
  t.notes = r.text(9);
  t.quote = r.real(10);
  t.deposit = r.real(11);
  t.status = r.text(12);
  t.promisedFor = r.opt_text(13);
  t.createdAt = r.text(14);
  t.createdBy = r.text(15);
  t.updatedAt = r.text(16);
  t.readyAt = r.opt_text(17);
  t.returnedAt = r.opt_text(18);
  t.saleId = r.opt_text(19);
  return t;
}

std::optional<RepairTicket> repair_ticket_find(db::Connection& c, const std::string& id) {
  const std::string sql = "SELECT " + std::string(kTicketColumns) + " FROM repair_tickets WHERE id = " +
                          (c.is_sqlite() ? "?1" : "$1 FOR UPDATE");
  return c.optional(sql, {id}, repair_ticket_from_row);
}

void repair_ticket_write(db::Connection& c, const RepairTicket& t) {
  // On a known id the number, created_at and created_by are left out of the update, so a ticket
  // keeps its number and origin whatever the passed record holds.
  static constexpr std::string_view tmpl =
      "INSERT INTO repair_tickets (id, number, customer_id, customer_name, customer_phone, device, serial, fault, "
      "accessories, notes, quote, deposit, status, promised_for, created_at, created_by, updated_at, ready_at, "
      "returned_at, sale_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, "
      "{p13}, {p14}, {p15}, {p16}, {p17}, {p18}, {p19}, {p20}) ON CONFLICT(id) DO UPDATE SET "
      "customer_id = excluded.customer_id, customer_name = excluded.customer_name, "
      "customer_phone = excluded.customer_phone, device = excluded.device, serial = excluded.serial, "
      "fault = excluded.fault, accessories = excluded.accessories, notes = excluded.notes, quote = excluded.quote, "
      "deposit = excluded.deposit, status = excluded.status, promised_for = excluded.promised_for, "
      "updated_at = excluded.updated_at, ready_at = excluded.ready_at, returned_at = excluded.returned_at, "
      "sale_id = excluded.sale_id";
  static const db::RenderedSql sql(tmpl);
  c.execute(sql.in(c),
            {t.id, t.number, t.customerId, t.customerName, t.customerPhone, t.device, t.serial, t.fault,
             t.accessories, t.notes, t.quote, t.deposit, t.status, t.promisedFor, t.createdAt, t.createdBy,
             t.updatedAt, t.readyAt, t.returnedAt, t.saleId});
}

// Later draws take the conflict branch: a row holding 2 is raised to 3 and answers 2.
std::int64_t repair_ticket_next_number(db::Connection& c) {
  // The row is created holding 2 and answering 1; PostgreSQL keeps it locked
  // to the commit, so two tills draw different numbers.
  return c.one(c.pick("INSERT INTO repair_ticket_sequences (scope, next_number) VALUES ('repairs', 2) "
                      "ON CONFLICT(scope) DO UPDATE SET next_number = next_number + 1 RETURNING next_number - 1",
                      "INSERT INTO repair_ticket_sequences (scope, next_number) VALUES ('repairs', 2) "
                      "ON CONFLICT(scope) DO UPDATE SET next_number = repair_ticket_sequences.next_number + 1 "
                      "RETURNING (next_number - 1)::bigint"),
               {}, [](const db::Row& r) { return r.i64(0); });
}

RepairTicket repair_ticket_compose(db::Connection& c, const std::optional<RepairTicket>& stored,
                                   const RepairTicketInput& input, const ResolvedCustomer& customer,
                                   const std::string& creator, const std::string& now) {
  RepairTicket t;
  if (!stored) {
    t.id = new_id("repair");
    t.number = repair_number_text(repair_ticket_next_number(c));
    t.createdAt = now;
    t.createdBy = creator;
  } else {
    if (stored->status == "returned") fail("Cet appareil a déjà été rendu : sa fiche ne se modifie plus");
    // Half a cent is the threshold, so a floating-point remainder does not count as a deposit. A
    // stored ticket without a customer differs from any id and is refused as well once it holds a
    // deposit.
    if (stored->deposit > 0.005 && stored->customerId != customer.id)
      fail("L’acompte est sur le compte de " + stored->customerName +
           " : le client de cette réparation ne peut plus changer");
    // The copy carries over what the input cannot set: id, number, deposit, status, creation,
    // ready and return times, and sale. A new ticket has the struct's defaults there, such as
    // "received" and a deposit of 0.
    t = *stored;
  }
  t.customerId = customer.id;
  t.customerName = customer.name;
  t.customerPhone = customer.phone;
  t.device = input.device;
  t.serial = input.serial;
  t.fault = input.fault;
  t.accessories = input.accessories;
  t.notes = input.notes;
  t.quote = round_cents(input.quote);
  t.promisedFor = input.promisedFor;
  t.updatedAt = now;
  return t;
}

RepairTicket repair_status_rules(RepairTicket t, const std::string& status, const std::string& now) {
  if (!repair_status_open(status) && status != "returned" && status != "cancelled")
    fail("Statut de réparation inconnu : " + status);
  // Tested before the refusals below, so repeating "returned" or "cancelled" succeeds and moves no
  // time.
  if (status == t.status) return t;
  if (t.status == "cancelled" && status != "received") fail("Rouvrez d’abord cette réparation annulée");
  if (t.status == "returned") fail("Cet appareil a déjà été rendu");
  if (status == "returned" && t.deposit > 0.005)
    fail("Encaissez cette réparation à la caisse : l’acompte y sera déduit");
  t.status = status;
  t.updatedAt = now;
  // Going back to "received" or "in_repair" clears the ready time, and a later "ready" sets a new
  // one; "returned" and "cancelled" keep it.
  if (status == "ready") t.readyAt = now;
  else if (status == "returned") t.returnedAt = now;
  else if (status == "received" || status == "in_repair") t.readyAt.reset();
  return t;
}

// Field names and the handling of absent ones come from the input's Schema; no repair rule is
// checked here.
RepairTicketInput read_repair_ticket_input_value(const nlohmann::json& value) {
  return json::read_value_as<RepairTicketInput>(value);
}

}  // namespace kr::repairs
