#include "db/contacts/contact.h"

#include <cmath>

#include "db/error.h"
#include "db/util/bounds.h"

namespace kr::contacts {

Contact contact_row_map(const db::Row& r) {
  Contact c;
  c.id = r.text(0);
  c.type = r.text(1);
  c.name = r.text(2);
  c.phone = r.text(3);
  c.email = r.text(4);
  c.address = r.text(5);
  c.notes = r.text(6);
  c.balance = r.real(7);
  c.vatRate = r.opt_real(8);
  c.lifetimePurchased = r.real(9);
  c.lifetimePaid = r.real(10);
  c.creditLimit = r.real(11);
  c.paymentTermsDays = r.i64(12);
  return c;
}

std::optional<Contact> contact_find(db::Connection& c, const std::string& id, bool for_update) {
  const std::string sql = "SELECT " + std::string(kContactColumns) + " FROM contacts WHERE id = " +
                          (c.is_sqlite() ? "?1" : for_update ? "$1 FOR UPDATE" : "$1");
  return c.optional(sql, {id}, contact_row_map);
}

void require_contact_bounds(const Contact& k, bool as_stored) {
  require_id(k.id);
  if (as_stored) {
    for (const double x : {k.balance, k.lifetimePurchased, k.lifetimePaid, k.creditLimit, k.vatRate.value_or(0)})
      if (!std::isfinite(x)) fail("Nombre invalide");
  } else {
    for (const std::string* text : {&k.type, &k.name, &k.phone, &k.email, &k.address, &k.notes}) require_name(*text);
    for (const double x : {k.balance, k.lifetimePurchased, k.lifetimePaid, k.creditLimit}) require_amount(x);
    if (k.vatRate) require_amount(*k.vatRate);
  }
  // A sale on account adds the terms to its day: a hundred years either way
  // keeps that sum inside the calendar.
  if (k.paymentTermsDays < -36500 || k.paymentTermsDays > 36500)
    fail("Délai de paiement invalide : au plus 36 500 jours");
}

namespace {

constexpr std::string_view kInsert =
    "INSERT INTO contacts (id, type, name, phone, email, address, notes, balance, vat_rate, lifetime_purchased, "
    "lifetime_paid, credit_limit, payment_terms_days) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, "
    "{p10}, {p11}, {p12}, {p13}) ON CONFLICT(id) DO ";

std::int64_t run_insert(db::Connection& c, const std::string& sql, const Contact& k) {
  return c.execute(sql, {k.id, k.type, k.name, k.phone, k.email, k.address, k.notes, k.balance, k.vatRate,
                         k.lifetimePurchased, k.lifetimePaid, k.creditLimit, k.paymentTermsDays});
}

// A cash transfer's drawer movements carry its id as their source, and the
// books read a movement whose source is a customer as that customer's
// payment: a new contact under a transfer's id would turn the shop's own
// cash carried between two places into payments, its past ones included.
// A shift's float is the "add" whose source is the shift: a customer's
// payment under a shift's id would read as that float again, and the day's
// figures would leave it out while the drawer holds it.
void refuse_transfer_id(db::Connection& c, const Contact& k) {
  if (c.exists(c.render("SELECT 1 FROM contacts WHERE id = {p1}"), {k.id})) return;
  if (c.exists(c.render("SELECT 1 FROM cash_transfers WHERE id = {p1}"), {k.id}))
    fail("Cet identifiant est déjà celui d'un transfert de trésorerie");
  if (c.exists(c.render("SELECT 1 FROM shifts WHERE id = {p1}"), {k.id}))
    fail("Cet identifiant est déjà celui d'une journée de caisse");
}

}  // namespace

void contact_upsert(db::Connection& c, const Contact& k, bool keep_balance) {
  refuse_transfer_id(c, k);
  // The lifetime totals belong to the purchase writers: only a new row takes
  // the ones sent.
  std::string sql = c.render(std::string(kInsert) +
                             "UPDATE SET type = excluded.type, name = excluded.name, phone = excluded.phone, "
                             "email = excluded.email, address = excluded.address, notes = excluded.notes, ");
  if (!keep_balance) sql += "balance = excluded.balance, ";
  sql += "vat_rate = excluded.vat_rate, credit_limit = excluded.credit_limit, "
         "payment_terms_days = excluded.payment_terms_days";
  run_insert(c, sql, k);
}

bool contact_insert(db::Connection& c, const Contact& k) {
  refuse_transfer_id(c, k);
  return run_insert(c, c.render(std::string(kInsert) + "NOTHING"), k) == 1;
}

Contact read_contact_value(const nlohmann::json& value) { return json::read_value_as<Contact>(value); }

}  // namespace kr::contacts
