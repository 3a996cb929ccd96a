#pragma once
// A contact: a customer ("client"), a reseller or a supplier, with its
// account balance. Negative is what the contact has outstanding on account
// (a customer's debt, the shop's debt to a supplier), positive money held in
// its favour. Contacts are archived, never deleted: sales, purchases and
// credit terms keep referring to them by id.
//
// Writers of a balance: `contact_balance_add` for a plain increment (no read
// needed); a writer that must test the balance first reads the row in its
// transaction (PostgreSQL FOR UPDATE) and writes it back with
// `contact_upsert(..., keep_balance = false)`. A save of the contact's own
// details keeps the stored balance and lifetime totals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/json/record.h"

namespace kr::contacts {

struct Contact {
  std::string id;
  std::string type;  // "client", "reseller" or "supplier" (the list's saves take no other)
  std::string name;
  std::string phone;
  std::string email;
  std::string address;
  std::string notes;
  double balance = 0;
  std::optional<double> vatRate;
  double lifetimePurchased = 0;
  double lifetimePaid = 0;
  double creditLimit = 0;  // 0 or less: no limit
  std::int64_t paymentTermsDays = 0;

  bool operator==(const Contact&) const = default;
};

// A row of the archive list: the contact, then when and by whom.
struct ArchivedContact {
  Contact contact;
  std::string archivedAt;
  std::string archivedBy;
};

// The 13 columns of `Contact`, in its order.
inline constexpr std::string_view kContactColumns =
    "id, type, name, phone, email, address, notes, balance, vat_rate, lifetime_purchased, lifetime_paid, "
    "credit_limit, payment_terms_days";

// A row holding kContactColumns first.
Contact contact_row_map(const db::Row& row);

// The contact with that id, archived or not; PostgreSQL locks the row when
// `for_update`.
std::optional<Contact> contact_find(db::Connection& c, const std::string& id, bool for_update = false);

// Inserts the 13 fields, or updates an existing id's details: its balance
// only when !keep_balance, its lifetime totals and archive state never.
void contact_upsert(db::Connection& c, const Contact& contact, bool keep_balance);

// Inserts the contact as given when its id is new; false (nothing written)
// otherwise.
bool contact_insert(db::Connection& c, const Contact& contact);

// The shared bounds (bounds.h) on what a caller sends: the id, each text,
// each amount. Throws kr::Error with the bound's text.
// `as_stored` (a phone's copy of its shop's contacts) checks only the id,
// that the amounts are finite and the terms: texts and amounts the shop
// stored before their bounds are its own.
void require_contact_bounds(const Contact& contact, bool as_stored = false);

// The `contact` argument: an object (exact keys) or an array of the 13
// values, of which the first eight are required.
Contact read_contact_value(const nlohmann::json& value);

}  // namespace kr::contacts

template <>
struct kr::json::Schema<kr::contacts::Contact> {
  using R = kr::contacts::Contact;
  static constexpr std::string_view name = "Contact";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::type>("type"),
      field<&R::name>("name"),
      field<&R::phone>("phone"),
      field<&R::email>("email"),
      field<&R::address>("address"),
      field<&R::notes>("notes"),
      field<&R::balance>("balance"),
      field<&R::vatRate>("vatRate"),
      field<&R::lifetimePurchased>("lifetimePurchased", {.absent = Absent::Keep}),
      field<&R::lifetimePaid>("lifetimePaid", {.absent = Absent::Keep}),
      field<&R::creditLimit>("creditLimit", {.absent = Absent::Keep}),
      field<&R::paymentTermsDays>("paymentTermsDays", {.absent = Absent::Keep}),
  };
};

// Only written: the contact's 13 keys, then archivedAt and archivedBy.
template <>
struct kr::json::Codec<kr::contacts::ArchivedContact> {
  static void write(std::string& out, const kr::contacts::ArchivedContact& a) {
    std::string inner;
    Codec<kr::contacts::Contact>::write(inner, a.contact);
    inner.pop_back();  // the closing brace
    out += inner;
    out += ",\"archivedAt\":";
    Codec<std::string>::write(out, a.archivedAt);
    out += ",\"archivedBy\":";
    Codec<std::string>::write(out, a.archivedBy);
    out += '}';
  }
};
