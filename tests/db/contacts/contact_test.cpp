// The contact record and the list's writes on both dialects: the JSON form,
// a save that keeps the stored balance and totals, the archive and its
// restore, and the "contacts" events each write leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "db/contacts/contact_list.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using contacts::Contact;

TEST(ContactJson, ReadsWhatTheFormsSendAndRefusesTheRest) {
  const nlohmann::json base = {{"id", "c1"},  {"type", "client"}, {"name", "Lina"}, {"phone", ""},
                               {"email", ""}, {"address", ""},    {"notes", ""},    {"balance", -50}};
  const Contact minimal = contacts::read_contact_value(base);
  EXPECT_EQ(minimal.balance, -50);
  EXPECT_FALSE(minimal.vatRate);
  EXPECT_EQ(minimal.paymentTermsDays, 0);
  EXPECT_EQ(json::to_json_text(minimal),
            R"({"id":"c1","type":"client","name":"Lina","phone":"","email":"","address":"","notes":"",)"
            R"("balance":-50.0,"vatRate":null,"lifetimePurchased":0.0,"lifetimePaid":0.0,"creditLimit":0.0,)"
            R"("paymentTermsDays":0})");
  struct Case {
    const char* key;
    nlohmann::json value;  // null: the key removed
    bool ok;
  };
  const Case cases[] = {
      {"paymentTermsDays", 30.0, false}, {"paymentTermsDays", -3, true}, {"phone", nullptr, false},
      {"balance", "12", false},          {"vatRate", nullptr, true},     {"creditLimit", 500, true},
  };
  for (const auto& c : cases) {
    nlohmann::json v = base;
    v[c.key] = c.value;
    EXPECT_EQ(error_text([&] { contacts::read_contact_value(v); }) == "<no error>", c.ok) << c.key << " " << c.value;
  }
  nlohmann::json no_balance = base;
  no_balance.erase("balance");
  EXPECT_EQ(error_text([&] { contacts::read_contact_value(no_balance); }), "missing field `balance`");
  nlohmann::json eight = nlohmann::json::array({"c1", "client", "Lina", "", "", "", "", 3});
  EXPECT_EQ(contacts::read_contact_value(eight).balance, 3);
  eight.erase(7);
  EXPECT_NE(error_text([&] { contacts::read_contact_value(eight); }), "<no error>");
}

class ContactList : public StockTest {
 protected:
  const contacts::ContactActor manager{"u-m", "Mona"};
  Contact lina() {
    Contact k;
    k.id = "c1";
    k.type = "client";
    k.name = "Lina";
    k.balance = -50;
    k.creditLimit = 500;
    k.paymentTermsDays = 30;
    return k;
  }
  std::vector<std::string> events() {
    return db().run([](db::Connection& c) {
      return c.list("SELECT domain || '/' || action || '/' || entity_id || '/' || actor_id FROM domain_events "
                    "ORDER BY cursor",
                    {}, [](const db::Row& r) { return r.text(0); });
    });
  }
};

TEST_P(ContactList, SaveKeepsTheStoredMoneyAndArchiveComesBack) {
  contacts::save_contact_row(db(), lina(), manager);
  Contact again = lina();
  again.name = "Lina B";
  again.balance = 999;
  again.lifetimePaid = 77;
  again.vatRate = 19;
  contacts::save_contact_row(db(), again, manager);
  auto listed = contacts::contacts_read(db());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Lina B");
  EXPECT_EQ(listed[0].balance, -50);
  EXPECT_EQ(listed[0].lifetimePaid, 0);
  EXPECT_EQ(listed[0].vatRate, 19);

  // A writer that tested the balance writes it back; the totals still stay.
  db().run([&](db::Connection& c) { contacts::contact_upsert(c, again, false); });
  EXPECT_EQ(contacts::contacts_read(db())[0].balance, 999);
  EXPECT_EQ(contacts::contacts_read(db())[0].lifetimePaid, 0);

  contacts::contact_archive(db(), "c1", manager);
  contacts::contact_archive(db(), "nobody", manager);
  EXPECT_TRUE(contacts::contacts_read(db()).empty());
  auto archived = contacts::load_archived_contacts(db());
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].archivedBy, "Mona");
  EXPECT_EQ(archived[0].archivedAt.size(), 24u);
  EXPECT_EQ(archived[0].archivedAt[19], '.');  // YYYY-MM-DDTHH:MM:SS.mmmZ
  EXPECT_EQ(archived[0].archivedAt.back(), 'Z');
  // An archived contact is edited in place and stays archived.
  contacts::save_contact_row(db(), lina(), manager);
  EXPECT_TRUE(contacts::contacts_read(db()).empty());

  contacts::contact_restore(db(), "c1", manager);
  EXPECT_EQ(error_text([&] { contacts::contact_restore(db(), "c1", manager); }), "Contact archivé introuvable");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE archived_by = '' AND archived_at IS NULL"), 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"contacts/upserted/c1/u-m", "contacts/upserted/c1/u-m",
                                                "contacts/archived/c1/u-m", "contacts/archived/nobody/u-m",
                                                "contacts/upserted/c1/u-m", "contacts/restored/c1/u-m"}));
}

// A phone following a PC stores the PC's contacts over its own: what a
// customer owes and has bought there is the shop's, moved by sales and
// payments the PC took from every till. Kept at the phone's first copy, the
// phone showed and lent against a debt the customer had paid off.
TEST_P(ContactList, AShopsCopyTakesThePcsBalanceAndTotals) {
  contacts::save_contact_row(db(), lina(), manager);
  Contact pc = lina();
  pc.name = "Lina B";
  pc.balance = -320;
  pc.lifetimePurchased = 900;
  pc.lifetimePaid = 580;
  contacts::save_contact_row(db(), pc, manager, contacts::ContactSource::ShopCopy);
  Contact held = contacts::contacts_read(db()).at(0);
  EXPECT_EQ(held.name, "Lina B");
  EXPECT_EQ(held.balance, -320);
  EXPECT_EQ(held.lifetimePurchased, 900);
  EXPECT_EQ(held.lifetimePaid, 580);
  // A user's own save on the phone keeps them, as anywhere.
  Contact typed = lina();
  typed.balance = 0;
  typed.lifetimePaid = 0;
  contacts::save_contact_row(db(), typed, manager);
  held = contacts::contacts_read(db()).at(0);
  EXPECT_EQ(held.balance, -320);
  EXPECT_EQ(held.lifetimePaid, 580);
}

// A phone unpaired, which deleted one of the PC's customers and then paired
// again, held it archived while the PC still lists it: the shop's copy
// wrote over the archived row and left it there, so the customer, their
// debt and their tariffs stayed out of the phone's lists for good. It now
// comes back as the PC holds it; a user's save still leaves it archived.
TEST_P(ContactList, AShopsCopyBringsBackAContactThePhoneArchived) {
  contacts::save_contact_row(db(), lina(), manager);
  contacts::contact_archive(db(), "c1", manager);
  contacts::save_contact_row(db(), lina(), manager);
  EXPECT_TRUE(contacts::contacts_read(db()).empty());
  contacts::save_contact_row(db(), lina(), manager, contacts::ContactSource::ShopCopy);
  ASSERT_EQ(contacts::contacts_read(db()).size(), 1u);
  EXPECT_TRUE(contacts::load_archived_contacts(db()).empty());
}

// A contact the PC stored before its texts and amounts were bounded (older
// data brought in as it stood) is the shop's: refused on the phone, it was
// passed over at every copy and its balance never came down. The shop's
// copy takes its texts and finite amounts as they stand; the id and the
// terms, which a sale on account adds to its day, are still checked.
TEST_P(ContactList, AShopsCopyTakesTextsAndAmountsStoredBeforeTheirBounds) {
  Contact pc = lina();
  pc.notes = std::string(600, 'n');
  pc.address = std::string(700, 'a');
  pc.balance = -2e9;
  pc.creditLimit = 3e9;
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), pc, manager); }),
            "Texte trop long : 500 caractères au plus");
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), pc, manager, contacts::ContactSource::ShopCopy); }),
            "<no error>");
  const Contact held = contacts::contacts_read(db()).at(0);
  EXPECT_EQ(held.notes, pc.notes);
  EXPECT_EQ(held.balance, -2e9);
  EXPECT_EQ(held.creditLimit, 3e9);
  Contact far = pc;
  far.paymentTermsDays = 40000;
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), far, manager, contacts::ContactSource::ShopCopy); }),
            "Délai de paiement invalide : au plus 36 500 jours");
  far = pc;
  far.id = std::string(200, 'x');
  EXPECT_NE(error_text([&] { contacts::save_contact_row(db(), far, manager, contacts::ContactSource::ShopCopy); }),
            "<no error>");
  far = pc;
  far.balance = std::numeric_limits<double>::infinity();
  EXPECT_NE(error_text([&] { contacts::save_contact_row(db(), far, manager, contacts::ContactSource::ShopCopy); }),
            "<no error>");
  EXPECT_EQ(contacts::contacts_read(db()).at(0).balance, -2e9);
}

TEST_P(ContactList, InsertOnlyNeverTouchesAnExistingContact) {
  EXPECT_TRUE(contacts::contact_insert_new(db(), lina(), manager));
  Contact other = lina();
  other.name = "Impostor";
  EXPECT_FALSE(contacts::contact_insert_new(db(), other, manager));
  EXPECT_EQ(contacts::contacts_read(db())[0].name, "Lina");
  EXPECT_EQ(events().size(), 1u);
}

// The books, the period position and the ageing read a contact by its type:
// a supplier typed « fournisseur » left the shop's debts to suppliers, a
// customer typed "Client" left what customers owe. Only the three types the
// system knows are taken, on a new contact and on a change; a row stored
// before with another type is kept as it is, and may be saved unchanged.
TEST_P(ContactList, OnlyTheKnownTypesAreTaken) {
  const auto refusal = [](const std::string& type) {
    return "Type de contact inconnu : « " + type + " » (client, reseller ou supplier attendu)";
  };
  for (const char* type : {"client", "reseller", "supplier"}) {
    Contact k = lina();
    k.id = std::string("k-") + type;
    k.type = type;
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), k, manager); }), "<no error>") << type;
  }
  for (const char* type : {"fournisseur", "Client", "", "supplier "}) {
    Contact k = lina();
    k.id = "k-odd";
    k.type = type;
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), k, manager); }), refusal(type)) << type;
    EXPECT_EQ(error_text([&] { contacts::contact_insert_new(db(), k, manager); }), refusal(type)) << type;
    k.id = "k-client";  // an existing customer moved to it
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), k, manager); }), refusal(type)) << type;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'k-odd'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'k-client' AND type = 'client'"), 1);
  EXPECT_EQ(events().size(), 3u);

  db().run([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, type, name, balance) VALUES ('k-old', 'fournisseur', 'Atlas', -300)");
  });
  Contact old = lina();
  old.id = "k-old";
  old.type = "fournisseur";
  old.name = "Atlas SARL";
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), old, manager); }), "<no error>");
  old.type = "grossiste";
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), old, manager); }), refusal("grossiste"));
  old.type = "supplier";
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), old, manager); }), "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'k-old' AND type = 'supplier' AND name = 'Atlas SARL' "
                  "AND balance = -300"),
            1);
}

// Terms a sale on account adds to its day: beyond a hundred years the sum
// left the calendar (and a 64-bit integer's range).
TEST_P(ContactList, PaymentTermsStayInsideTheCalendar) {
  for (std::int64_t days : {std::int64_t{36501}, std::int64_t{-36501}, INT64_MAX}) {
    Contact k = lina();
    k.paymentTermsDays = days;
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), k, manager); }),
              "Délai de paiement invalide : au plus 36 500 jours")
        << days;
  }
  EXPECT_TRUE(contacts::contacts_read(db()).empty());
  Contact k = lina();
  k.paymentTermsDays = -3;
  contacts::save_contact_row(db(), k, manager);
  EXPECT_EQ(contacts::contacts_read(db()).at(0).paymentTermsDays, -3);
}

// The books read a drawer movement naming a contact by its type as it is
// now: a supplier paid 30 in cash, made a client, had that payment booked a
// second time as money paid back to a customer. A contact no movement names
// and with no balance still changes, and so does one that stays on its side.
TEST_P(ContactList, AContactWithDrawerMovementsKeepsItsSide) {
  Contact supplier = lina();
  supplier.id = "s1";
  supplier.type = "supplier";
  contacts::save_contact_row(db(), supplier, manager);
  Contact fresh = lina();
  fresh.balance = 0;
  contacts::save_contact_row(db(), fresh, manager);
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, source_id) VALUES "
              "('cm-1', 'remove', 30, '2025-03-01T10:00:00.000Z', 'u1', 'Ana', 's1')");
  });
  const std::string refused =
      "Ce contact a des mouvements de caisse : il ne peut pas passer de client à fournisseur, ni l'inverse";
  Contact moved = supplier;
  for (const char* type : {"client", "reseller"}) {
    moved.type = type;
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), moved, manager); }), refused) << type;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 's1' AND type = 'supplier'"), 1);
  fresh.type = "supplier";
  contacts::save_contact_row(db(), fresh, manager);
  fresh.type = "reseller";
  contacts::save_contact_row(db(), fresh, manager);
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'c1' AND type = 'reseller'"), 1);

  // A balance is read by the type as well: 500 a customer owes on account
  // (no drawer movement names them) would become 500 the shop owes a
  // supplier, and be paid out of the drawer.
  db().run([](db::Connection& c) { c.execute("UPDATE contacts SET balance = -500 WHERE id = 'c1'"); });
  fresh.type = "supplier";
  EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), fresh, manager); }),
            "Ce contact a un solde : il ne peut pas passer de client à fournisseur, ni l'inverse");
  fresh.type = "client";
  contacts::save_contact_row(db(), fresh, manager);
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id = 'c1' AND type = 'client' AND balance = -500"), 1);

  // Nothing owed either way, but documents that go on moving the balance by
  // its side: a supplier's paid invoice (a return on it would credit a
  // customer, paid out of the drawer), a customer's sale on account.
  Contact paid = lina();
  paid.id = "s2";
  paid.type = "supplier";
  paid.balance = 0;
  contacts::save_contact_row(db(), paid, manager);
  Contact owed = lina();
  owed.id = "c2";
  owed.balance = 0;
  contacts::save_contact_row(db(), owed, manager);
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO purchase_receipts (id, created_at, total, document_date, amount_paid, user_name, "
              "supplier_id) VALUES ('pr-1', 't', 100, '2025-03-01', 100, 'Ana', 's2')");
    c.execute("INSERT INTO sales (id, timestamp, items_json, total, payment_method, client_id) VALUES ('s-c2', "
              "'2025-03-01T10:00:00Z', '[]', 50, 'credit', 'c2')");
  });
  paid.type = "client";
  owed.type = "supplier";
  for (const Contact& k : {paid, owed})
    EXPECT_EQ(error_text([&] { contacts::save_contact_row(db(), k, manager); }),
              "Ce contact a des documents : il ne peut pas passer de client à fournisseur, ni l'inverse")
        << k.id;
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE id IN ('s2', 'c2') AND type = CASE id WHEN 's2' THEN "
                  "'supplier' ELSE 'client' END"),
            2);
}

KR_BOTH_DIALECTS(ContactList);

}  // namespace
}  // namespace kr::test
