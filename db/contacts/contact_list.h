#pragma once
// The contact list and its archive: list, save, archive and restore. Each
// write is one statement under the database lock, then its "contacts" domain
// event, recorded after the write with the acting user: a failed event is
// logged, never reported as the write's failure. The callers (the contact
// commands, the LAN handlers) check who may do what; these check nothing.
#include <optional>
#include <string>
#include <vector>

#include "db/contacts/contact.h"
#include "db/frame/db_state.h"

namespace kr::contacts {

// The user a write is recorded under.
struct ContactActor {
  std::string id;
  std::string name;
};

// The active contacts, in the database's order.
std::vector<Contact> contacts_read(db::DbState& db);

// One contact by its exact id: only an active one when `active_only`.
std::optional<Contact> contact_by_id(db::DbState& db, const std::string& id, bool active_only);

// Inserts a new id with all its values, or replaces an existing one's
// details, keeping its balance, lifetime totals and archive state. A
// contact that drawer movements name cannot move between the customers'
// side (client, reseller) and the suppliers' ("Ce contact a des mouvements
// de caisse : il ne peut pas passer de client à fournisseur, ni
// l'inverse"): the books read those movements by its type as it is now.
// The type is "client", "reseller" or "supplier" ("Type de contact inconnu
// : « … » (client, reseller ou supplier attendu)"), or the one stored.
//
// Who the row comes from. A user's save keeps the money as above. A phone's
// copy of its shop's contacts is the PC's row: the balance and lifetime
// totals the shop's sales and payments made there are taken as they stand,
// or the phone would show and lend against a debt long paid or grown, and a
// contact the phone archived is brought back, since the shop lists it.
enum class ContactSource { User, ShopCopy };
void save_contact_row(db::DbState& db, const Contact& contact, const ContactActor& actor,
                      ContactSource source = ContactSource::User);

// Inserts a contact under an id not used yet, as given; false (nothing
// written, no event) when the id exists, archived or not. An unknown type
// is refused as by `save_contact_row`.
bool contact_insert_new(db::DbState& db, const Contact& contact, const ContactActor& actor);

// Archives an active contact, stamped now and with the actor's name; an
// unknown or already archived id changes nothing and still succeeds.
void contact_archive(db::DbState& db, const std::string& id, const ContactActor& actor);

// The archive, most recently archived first.
std::vector<ArchivedContact> load_archived_contacts(db::DbState& db);

// Brings an archived contact back; anything else fails with "Contact archivé
// introuvable" and records nothing.
void contact_restore(db::DbState& db, const std::string& id, const ContactActor& actor);

}  // namespace kr::contacts
