// Repair tickets on both dialects: a save's clean-up and checks, numbering
// without gaps, the status moves, and deposits onto the customer's account.
#include <gtest/gtest.h>

#include "db/repairs/repair_operations.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

using repairs::RepairTicket;
using repairs::RepairTicketInput;

class RepairTickets : public StockTest {
 protected:
  // A return in the base set-up leaves only the base method, so a skip or fatal failure there has
  // to be tested again here before the database is used.
  void SetUp() override {
    StockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Deposits in these tests are taken on register r1 for 2025-03-01, the day this open shift
    // belongs to.
    exec("INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, "
         "status) VALUES ('sh1', 'r1', '2025-03-01', 'u1', 'Ana', 't', 'open')");
    // This supplier is the one contact present before each test: the contact counts below include
    // it, and one refusal case needs a contact that is not a client.
    exec("INSERT INTO contacts (id, type, name, phone, balance) VALUES ('sup', 'supplier', 'Grossiste', '', 0)");
  }
  void exec(const std::string& sql) {
    db().run([&](db::Connection& c) { c.execute(sql); });
  }
  RepairTicket save(RepairTicketInput in) { return repairs::repair_ticket_save(db(), std::move(in), "Ana"); }
  // The fields are untidy on purpose, with outer spaces, a tab inside the serial and a third
  // decimal in the quote, so a save has something to clean. No ticket id is set, so each save of
  // it makes a new ticket.
  static RepairTicketInput jean() {
    RepairTicketInput in;
    in.customerName = " Jean ";
    in.customerPhone = "0555";
    in.device = "Téléphone";
    in.serial = " ab 12\tcd ";
    in.quote = 12.345;
    return in;
  }
  repairs::RepairDeposit deposit(const std::string& id, double amount) {
    return repairs::repair_deposit_take(db(), id, amount, "u1", "Ana", "r1", "2025-03-01");
  }
};

// The serial loses its inner blanks as well as the outer ones and is put in capitals; the quote is
// rounded to two decimals, 12.345 to 12.35.
TEST_P(RepairTickets, SaveMakesTheCustomerAndNumbers) {
  const RepairTicket t = save(jean());
  EXPECT_EQ(t.number, "REP-0001");
  EXPECT_EQ(t.serial, "AB12CD");
  EXPECT_EQ(t.quote, 12.35);
  EXPECT_EQ(t.customerName, "Jean");
  EXPECT_EQ(t.status, "received");
  EXPECT_EQ(t.createdBy, "Ana");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE type = 'client' AND name = 'Jean' AND phone = '0555'"), 1);
  // The sequence row holds the number to give next, so it reads 2 once REP-0001 is taken.
  EXPECT_EQ(count("SELECT COUNT(*) FROM repair_ticket_sequences WHERE scope = 'repairs' AND next_number = 2"), 1);

  // An edit keeps number, status and stamps; no promised date clears it.
  RepairTicketInput edit = jean();
  edit.id = t.id;
  // With a customer id given, the contact decides the name and phone; the typed name and the empty
  // phone are not used.
  edit.customerId = t.customerId;
  edit.customerName = "Other name";
  edit.customerPhone = "";
  edit.promisedFor = " 2025-03-01 ";
  const RepairTicket e = save(edit);
  EXPECT_EQ(e.number, "REP-0001");
  EXPECT_EQ(e.customerName, "Jean");  // the contact's stored name
  EXPECT_EQ(e.customerPhone, "0555");
  EXPECT_EQ(e.promisedFor, "2025-03-01");
  // A date of blanks only counts as no date.
  edit.promisedFor = "  ";
  EXPECT_FALSE(save(edit).promisedFor);
  // The supplier and Jean: neither edit made another contact.
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 2);
}

// A new ticket sent again after a lost reply under its request id is the
// first one: one ticket, one number, one customer made.
TEST_P(RepairTickets, ANewTicketSentAgainIsMadeOnce) {
  const RepairTicket t = repairs::repair_ticket_save(db(), jean(), "Ana", "req-1");
  const RepairTicket again = repairs::repair_ticket_save(db(), jean(), "Ana", "req-1");
  EXPECT_EQ(again.id, t.id);
  EXPECT_EQ(again.number, "REP-0001");
  EXPECT_EQ(count("SELECT COUNT(*) FROM repair_tickets"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE type = 'client'"), 1);
  RepairTicketInput other = jean();
  // The request id stands for its content as well: the same id with another device is refused
  // rather than answered with the first ticket.
  other.device = "Tablette";
  EXPECT_EQ(error_text([&] { repairs::repair_ticket_save(db(), other, "Ana", "req-1"); }),
            "Identifiant de requête déjà utilisé");
  // The number is 2, so neither the repeat nor the refused request used one up.
  EXPECT_EQ(repairs::repair_ticket_save(db(), other, "Ana", "req-2").number, "REP-0002");
}

TEST_P(RepairTickets, RefusalsWriteNothingAndUseNoNumber) {
  struct Case {
    const char* name;
    std::function<void(RepairTicketInput&)> change;
    std::string error;
  };
  // Each case spoils one field of an otherwise valid ticket, so the message can only come from
  // that field's check.
  const Case cases[] = {
      {"no customer", [](RepairTicketInput& in) { in.customerName = " "; }, "Indiquez le client de la réparation"},
      {"no device", [](RepairTicketInput& in) { in.device = "  "; }, "Indiquez l’appareil à réparer"},
      {"negative quote", [](RepairTicketInput& in) { in.quote = -0.01; }, "Le prix convenu doit être un montant positif"},
      {"no such day", [](RepairTicketInput& in) { in.promisedFor = "2025-02-30"; }, "Date promise invalide"},
      {"unknown ticket", [](RepairTicketInput& in) { in.id = "repair-0"; }, "Cette fiche de réparation n’existe plus"},
      {"unknown customer", [](RepairTicketInput& in) { in.customerId = "ghost"; }, "Ce client n’existe plus"},
      {"supplier", [](RepairTicketInput& in) { in.customerId = "sup"; }, "Une réparation se rattache à un client"},
  };
  for (const auto& c : cases) {
    RepairTicketInput in = jean();
    c.change(in);
    EXPECT_EQ(error_text([&] { save(in); }), c.error) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
  // The sequence has no row at all yet: the checks refuse before a number is drawn.
  EXPECT_EQ(count("SELECT COUNT(*) FROM repair_ticket_sequences"), 0);

  // A write that fails after the number was drawn gives the number back.
  if (sqlite()) {
    // The trigger fails only for the device named boom, so it can stay in place while the later
    // saves succeed.
    exec("CREATE TRIGGER boom BEFORE INSERT ON repair_tickets WHEN NEW.device = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  } else {
    exec("CREATE FUNCTION boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "IF NEW.device = 'boom' THEN RAISE EXCEPTION 'boom'; END IF; RETURN NEW; END $$");
    exec("CREATE TRIGGER boom BEFORE INSERT ON repair_tickets FOR EACH ROW EXECUTE FUNCTION boom()");
  }
  RepairTicketInput failing = jean();
  failing.device = "boom";
  // The text is searched, not compared whole, since the database may put its own words around the
  // message.
  EXPECT_EQ(error_text([&] { save(failing); }).find("boom") != std::string::npos, true);
  // Customer, number and ticket are undone together: no Jean is left behind, and the next good
  // save still gets REP-0001.
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
  EXPECT_EQ(save(jean()).number, "REP-0001");
  EXPECT_EQ(save(jean()).number, "REP-0002");
}

TEST_P(RepairTickets, DepositsGoOnTheAccountAndHoldTheTicket) {
  const RepairTicket t = save(jean());
  const auto d = deposit(t.id, 50);
  // The same 50 shows in two places, on the ticket and on the customer's balance, and both have to
  // move in step.
  EXPECT_EQ(d.ticket.deposit, 50);
  EXPECT_EQ(d.contact.balance, 50);
  EXPECT_EQ(d.movement.type, "add");
  // The note is stored as a key with its values in JSON, not as a finished sentence.
  EXPECT_EQ(d.movement.note, R"(kr:note.deposit-repair {"name":"Jean","ticket":"REP-0001"})");
  EXPECT_EQ(deposit(t.id, 25.5).ticket.deposit, 75.5);
  EXPECT_EQ(error_text([&] { deposit(t.id, 0); }), "Settlement amount must be positive");
  // The only open shift belongs to the day before, so this deposit has no open day to go into.
  EXPECT_EQ(error_text([&] { repairs::repair_deposit_take(db(), t.id, 5, "u1", "Ana", "r1", "2025-03-02"); }),
            "kr:day.required");
  EXPECT_EQ(error_text([&] { repairs::repair_status_set(db(), t.id, "returned"); }),
            "Encaissez cette réparation à la caisse : l’acompte y sera déduit");

  // The customer cannot change under a deposit.
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c2', 'client', 'Karim', 0)");
  // The new customer is an existing client and would pass the contact checks; only the deposit
  // already held makes this edit fail.
  RepairTicketInput other = jean();
  other.id = t.id;
  other.customerId = "c2";
  EXPECT_EQ(error_text([&] { save(other); }),
            "L’acompte est sur le compte de Jean : le client de cette réparation ne peut plus changer");

  repairs::repair_status_set(db(), t.id, "cancelled");
  // The amount of 0 is invalid too, yet the answer is about the cancelled ticket: the status is
  // checked before the amount.
  EXPECT_EQ(error_text([&] { deposit(t.id, 0); }), "La réparation REP-0001 est déjà rendue ou annulée");
  // Two movements, for 50 and 25.5: none of the refused deposits left one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 2);
  EXPECT_EQ(error_text([&] { deposit("repair-0", 5); }), "Cette fiche de réparation n’existe plus");
}

TEST_P(RepairTickets, ListsNewestFirst) {
  save(jean());
  save(jean());
  const auto all = repairs::repair_tickets_read_all(db());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].number, "REP-0002");
}

KR_BOTH_DIALECTS(RepairTickets);

// The rules work on a ticket in memory with the time passed in, so no database is needed.
TEST(RepairStatusRules, TheMovesBetweenStatuses) {
  RepairTicket t;
  t.number = "REP-0001";
  // The ready time is preset to a marker, so a move that clears it, replaces it or leaves it alone
  // can be told apart.
  auto moved = [&](std::string from, double deposit, const std::string& to) {
    RepairTicket x = t;
    x.status = std::move(from);
    x.deposit = deposit;
    x.readyAt = "then";
    return repairs::repair_status_rules(x, to, "now");
  };
  struct Case {
    const char* from;
    double deposit;
    const char* to;
    std::string error;  // "<no error>": the move is made
  };
  // Status names are case-sensitive. A cancelled ticket has to go back to received before any
  // other step. A deposit blocks the return only when it amounts to a cent: 0.006 does, 0.004 does
  // not.
  const Case cases[] = {
      {"received", 0, "Ready", "Statut de réparation inconnu : Ready"},
      {"cancelled", 0, "ready", "Rouvrez d’abord cette réparation annulée"},
      {"returned", 0, "received", "Cet appareil a déjà été rendu"},
      {"ready", 0.006, "returned", "Encaissez cette réparation à la caisse : l’acompte y sera déduit"},
      {"ready", 0.004, "returned", "<no error>"},
      {"cancelled", 0, "received", "<no error>"},
      {"received", 0, "cancelled", "<no error>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text([&] { moved(c.from, c.deposit, c.to); }), c.error) << c.from << " → " << c.to;
  // Moving to the status it already has changes nothing, so the update time stays empty instead of
  // becoming the given time.
  EXPECT_EQ(moved("ready", 0, "ready").updatedAt, "");   // unchanged
  // Reopening drops the old ready time, as the repair starts over.
  EXPECT_FALSE(moved("cancelled", 0, "received").readyAt);
  EXPECT_EQ(moved("in_repair", 0, "ready").readyAt, "now");
  EXPECT_EQ(moved("ready", 0.004, "returned").returnedAt, "now");
  // Four digits is a minimum width: a longer number is written whole, not cut.
  EXPECT_EQ(repairs::repair_number_text(23456), "REP-23456");
}

}  // namespace
}  // namespace kr::test
