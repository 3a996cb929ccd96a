#include "db/contacts/contact_list.h"

#include <cmath>

#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/record_after_commit.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::contacts {
namespace {

void event(db::DbState& db, db::DomainEventKind kind, const std::string& id, const ContactActor& actor) {
  db::record_domain_event_after_commit(db, {kind, id, actor.id.empty() ? std::nullopt : std::optional(actor.id)});
}

// The books, the period position, the ageing and the tills read a contact
// by its type: any other text (« fournisseur », "Client") would take its
// balance out of all of them. A row stored before under another type keeps
// it while it is saved unchanged.
void require_known_type(const Contact& k, const std::string* stored_type) {
  if (k.type == "client" || k.type == "reseller" || k.type == "supplier") return;
  if (stored_type && *stored_type == k.type) return;
  fail("Type de contact inconnu : « " + k.type + " » (client, reseller ou supplier attendu)");
}

}  // namespace

std::vector<Contact> contacts_read(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT " + std::string(kContactColumns) + " FROM contacts WHERE archived_at IS NULL", {},
                  contact_row_map);
  });
}

std::optional<Contact> contact_by_id(db::DbState& db, const std::string& id, bool active_only) {
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT " + std::string(kContactColumns) + " FROM contacts WHERE id = {p1}" +
                               (active_only ? " AND archived_at IS NULL" : "")),
                      {id}, contact_row_map);
  });
}

void save_contact_row(db::DbState& db, const Contact& contact, const ContactActor& actor, ContactSource source) {
  const bool shop_copy = source == ContactSource::ShopCopy;
  require_contact_bounds(contact, shop_copy);
  db.transact([&](db::Connection& c) {
    // The books read a drawer movement that names a contact by the contact's
    // type as it is now: a customer's payment, or a supplier's, which books
    // its own journal. Moved from one side to the other, every such movement
    // of the past would be booked again, or no more.
    // The balance is read by the type too: what a customer owes would become
    // what the shop owes a supplier, and be paid out of the drawer.
    const auto customer_side = [](std::string_view type) { return type == "client" || type == "reseller"; };
    struct Stored {
      std::string type;
      double balance;
    };
    const std::string read = std::string("SELECT type, balance FROM contacts WHERE id = {p1}") +
                             (c.is_postgres() ? " FOR UPDATE" : "");
    const auto stored = c.optional(c.render(read), {contact.id},
                                   [](const db::Row& r) { return Stored{r.text(0), r.real(1)}; });
    require_known_type(contact, stored ? &stored->type : nullptr);
    if (stored && customer_side(stored->type) != customer_side(contact.type)) {
      if (c.exists(c.render("SELECT 1 FROM cash_movements WHERE source_id = {p1}"), {contact.id}))
        fail("Ce contact a des mouvements de caisse : il ne peut pas passer de client à fournisseur, ni l'inverse");
      if (std::fabs(stored->balance) >= 0.005)
        fail("Ce contact a un solde : il ne peut pas passer de client à fournisseur, ni l'inverse");
      // Its documents go on moving its balance by their side: a return on a
      // supplier's paid invoice would credit a customer, whose credit is paid
      // out of the drawer.
      if (c.exists(c.render("SELECT 1 FROM purchase_receipts WHERE supplier_id = {p1} UNION ALL SELECT 1 FROM "
                            "purchase_returns WHERE supplier_id = {p1} UNION ALL SELECT 1 FROM sales WHERE "
                            "client_id = {p1} AND payment_method = 'credit'"),
                   {contact.id}))
        fail("Ce contact a des documents : il ne peut pas passer de client à fournisseur, ni l'inverse");
    }
    contact_upsert(c, contact, !shop_copy);
    // The shop lists it: a contact this phone archived (while unpaired)
    // comes back with it.
    if (shop_copy && stored)
      c.execute(c.render("UPDATE contacts SET lifetime_purchased = {p2}, lifetime_paid = {p3}, archived_at = NULL, "
                         "archived_by = '' WHERE id = {p1}"),
                {contact.id, contact.lifetimePurchased, contact.lifetimePaid});
  });
  event(db, db::event_kind::kContactUpserted, contact.id, actor);
}

bool contact_insert_new(db::DbState& db, const Contact& k, const ContactActor& actor) {
  require_contact_bounds(k);
  require_known_type(k, nullptr);
  const bool added = db.run([&](db::Connection& c) { return contact_insert(c, k); });
  if (!added) return false;
  event(db, db::event_kind::kContactUpserted, k.id, actor);
  return true;
}

void contact_archive(db::DbState& db, const std::string& id, const ContactActor& actor) {
  require_id(id);
  const std::string now = now_timestamp_text();
  db.run([&](db::Connection& c) {
    c.execute(c.render("UPDATE contacts SET archived_at = {p2}, archived_by = {p3} WHERE id = {p1} AND "
                       "archived_at IS NULL"),
              {id, now, actor.name});
  });
  event(db, db::event_kind::kContactArchived, id, actor);
}

std::vector<ArchivedContact> load_archived_contacts(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT " + std::string(kContactColumns) +
                      ", archived_at, archived_by FROM contacts WHERE archived_at IS NOT NULL ORDER BY archived_at DESC",
                  {}, [](const db::Row& r) { return ArchivedContact{contact_row_map(r), r.text(13), r.text(14)}; });
  });
}

void contact_restore(db::DbState& db, const std::string& id, const ContactActor& actor) {
  require_id(id);
  const std::int64_t changed = db.run([&](db::Connection& c) {
    return c.execute(c.render("UPDATE contacts SET archived_at = NULL, archived_by = '' WHERE id = {p1} AND "
                              "archived_at IS NOT NULL"),
                     {id});
  });
  if (changed != 1) fail("Contact archivé introuvable");
  event(db, db::event_kind::kContactRestored, id, actor);
}

}  // namespace kr::contacts
