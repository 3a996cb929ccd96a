// Customers, resellers and suppliers over the LAN, through the window's
// contact operations. Without canViewContacts a caller may still read a
// customer or reseller by id and add a new customer (no opening balance,
// limit or terms); it never touches a stored contact.
#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "app/server/write_layers.h"
#include "db/auth/permissions.h"
#include "db/contacts/contact_list.h"
#include "db/events/domain_events.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::app::server {

struct ContactPayload {
  std::optional<std::int64_t> expected_cursor;
  std::optional<std::string> id;
  std::string type;
  std::string name;
  std::string phone;
  std::string email;
  std::string address;
  std::string notes;
  double balance = 0;
  double credit_limit = 0;
  std::int64_t payment_terms_days = 0;
};

template <>
const RecordSpec<ContactPayload>& record_spec<ContactPayload>() {
  using P = ContactPayload;
  // The cursor and the id may be null but, in the array form, not left out.
  static const RecordSpec<P> spec{
      "ContactPayload",
      {field("expectedCursor", &P::expected_cursor), field("id", &P::id), field("type", &P::type),
       field("name", &P::name), field_or_default("phone", &P::phone), field_or_default("email", &P::email),
       field_or_default("address", &P::address), field_or_default("notes", &P::notes),
       field_or_default("balance", &P::balance), field_or_default("creditLimit", &P::credit_limit),
       field_or_default("paymentTermsDays", &P::payment_terms_days)}};
  return spec;
}

namespace {

bool is_customer(const contacts::Contact& k) { return k.type == "client" || k.type == "reseller"; }

contacts::ContactActor actor_of(const AuthContext& who) { return {who.user_id, who.user_name}; }

contacts::Contact contact_of(const ContactPayload& b) {
  contacts::Contact k;
  k.id = b.id ? *b.id : new_id("ct");
  k.type = b.type;
  k.name = b.name;
  k.phone = b.phone;
  k.email = b.email;
  k.address = b.address;
  k.notes = b.notes;
  k.balance = b.balance;
  k.creditLimit = b.credit_limit;
  k.paymentTermsDays = b.payment_terms_days;
  return k;
}

LanResponse contact_reply(const contacts::Contact& k) { return json_reply(json::to_json_text(k)); }

// A customer as a caller without the contacts' right sees them, as at the
// window: what they owe, not how to reach them.
LanResponse customer_reply(contacts::Contact k, const AuthContext& who) {
  if (!auth::has_permission(who.role, who.permissions, auth::perm::kViewContacts)) {
    k.phone.clear();
    k.email.clear();
    k.address.clear();
  }
  return contact_reply(k);
}

// The contact as stored now: what the caller sees is what the shop holds.
LanResponse stored_reply(db::DbState& db, const std::string& id) {
  auto stored = answering(500, [&] { return contacts::contact_by_id(db, id, false); });
  if (!stored) refuse(500, "Contact not found");
  return contact_reply(*stored);
}

// A holder of canViewContacts: the contact written whole under its id; a
// stored contact keeps its balance, lifetime totals and VAT rate (which the
// LAN form does not carry).
LanResponse write_contact(db::DbState& db, const ContactPayload& body, const AuthContext& who) {
  if (body.expected_cursor) answering(409, [&] { db::check_expected_cursor(db, body.expected_cursor); });
  contacts::Contact k = contact_of(body);
  answering(400, [&] { contacts::require_contact_bounds(k); });
  // A change the rules refuse is the caller's to make otherwise (400, as a
  // phone reads it); the database's own failures stay 500.
  answering(400, [&] {
    if (auto stored = contacts::contact_by_id(db, k.id, false)) k.vatRate = stored->vatRate;
    contacts::save_contact_row(db, k, actor_of(who));
  });
  return stored_reply(db, k.id);
}

LanResponse list_handler(const LanServerState& state, LanRequest& req) {
  require_flag(identity(req), auth::perm::kViewContacts);
  auto db = lan_db(state);
  return json_reply(json::to_json_text(contacts::contacts_read(*db)));
}

LanResponse get_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  auto db = lan_db(state);
  auto k = contacts::contact_by_id(*db, path_param(req, "id"), true);
  if (!k) refuse(404, "Contact not found");
  if (!is_customer(*k)) require_flag(who, auth::perm::kViewContacts);
  return customer_reply(std::move(*k), who);
}

LanResponse create_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  auto body = read_json_body<ContactPayload>(req);
  const auto request_id = read_body_request_id(req);
  auto db = lan_db(state);
  const bool sees_contacts = auth::has_permission(who.role, who.permissions, auth::perm::kViewContacts);
  // A new contact under a request id takes the id its request gives: sent
  // again after a lost reply, it is the contact made, answered as stored and
  // written no second time (below, a taken id answers a caller without the
  // right the same way).
  if (!body.id && request_id) {
    body.id = contact_id_of_request(*request_id);
    if (sees_contacts && answering(500, [&] { return contacts::contact_by_id(*db, *body.id, false).has_value(); }))
      return stored_reply(*db, *body.id);
  }
  if (sees_contacts) return write_contact(*db, body, who);
  // A new customer only, with nothing owed or allowed.
  if (body.type != "client") refuse(403, "Permission denied: canViewContacts");
  contacts::Contact k = contact_of(body);
  k.balance = 0;
  k.creditLimit = 0;
  k.paymentTermsDays = 0;
  answering(400, [&] { contacts::require_contact_bounds(k); });
  if (answering(500, [&] { return contacts::contact_insert_new(*db, k, actor_of(who)); }))
    return stored_reply(*db, k.id);
  // The id is taken: an active customer or reseller is answered as stored,
  // anything else is none of this caller's business.
  auto stored = answering(500, [&] { return contacts::contact_by_id(*db, k.id, true); });
  if (!stored || !is_customer(*stored)) refuse(403, "Permission denied: canViewContacts");
  return customer_reply(std::move(*stored), who);
}

LanResponse update_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  const std::string& id = path_param(req, "id");
  auto body = read_json_body<ContactPayload>(req);
  require_flag(who, auth::perm::kViewContacts);
  body.id = id;
  return write_contact(*lan_db(state), body, who);
}

LanResponse delete_handler(const LanServerState& state, LanRequest& req) {
  const auto& who = identity(req);
  require_flag(who, auth::perm::kViewContacts);
  const std::string& id = path_param(req, "id");
  auto db = lan_db(state);
  answering(400, [&] { require_id(id); });
  answering(500, [&] { contacts::contact_archive(*db, id, actor_of(who)); });
  return empty_reply(204);
}

}  // namespace

void register_contact_routes(Router& r) {
  r.get("/contacts", Group::Protected, list_handler);
  r.get("/contacts/{id}", Group::Protected, get_handler);
  r.post("/contacts", Group::Protected, create_handler);
  r.patch("/contacts/{id}", Group::Protected, update_handler);
  r.del("/contacts/{id}", Group::Protected, delete_handler);
}

}  // namespace kr::app::server
