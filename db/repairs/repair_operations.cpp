/*
 * Saves repair tickets, changes their status and takes deposits on them, each write inside one
 * transaction. Ticket input is normalized and checked before the transaction opens; inside it the
 * stored ticket is read, the customer found or created, and the row written. A deposit goes
 * through the customer's credit account first and is then added to the ticket, so both changes
 * share one transaction. New tickets and deposits carry a write request, by which a repeated send
 * is answered with the first result.
 */
#include "db/repairs/repair_operations.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

#include "db/contacts/customer_credit_apply.h"
#include "db/error.h"
#include "db/requests/write_requests.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::repairs {
namespace {

// Writes one code point as one to four bytes. É, U+00C9, falls in the two-byte range: 0xC0 | 3 and
// 0x80 | 9 give C3 89.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ASCII is mapped without a locale. The locale for the rest is created once, on the first other
// character, and kept for the life of the process.
char32_t upper_of(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // The C.UTF-8 locale carries Unicode's case mapping whatever the process
  // locale is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // With no such locale, accented letters stay as typed while ASCII ones are still raised.
  if (!utf8) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

// A serial as stored: no white space anywhere, upper case.
std::string serial_normal(std::string_view text) {
  std::string out;
  // Steps by whole characters, since a byte-wise pass would split accented letters: "ab 12ß"
  // becomes "AB12SS".
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char ch = decode_utf8(text, i);
    if (!ch.valid) {
      // A byte that does not decode is copied unchanged, not dropped.
      out += text[i];
    } else if (!is_unicode_white_space(ch.code)) {
      if (ch.code == 0xDF) out += "SS";  // ß has no single upper-case letter
      else append_utf8(out, upper_of(ch.code));
    }
    i += ch.length;
  }
  return out;
}

std::string trimmed(const std::string& s) { return std::string(trim_unicode_white_space(s)); }

// Blank text counts as absent, so later code need only test for presence: an id made of spaces
// means a new ticket.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

// Has to run before check_input, whose emptiness tests would otherwise let a device made of spaces
// through. The request's values are also taken from this form, so stray outer spaces do not make
// two sends differ.
RepairTicketInput normalized(RepairTicketInput in) {
  in.customerName = trimmed(in.customerName);
  in.customerPhone = trimmed(in.customerPhone);
  in.device = trimmed(in.device);
  in.fault = trimmed(in.fault);
  in.accessories = trimmed(in.accessories);
  in.notes = trimmed(in.notes);
  in.serial = serial_normal(in.serial);
  in.id = trimmed_or_none(in.id);
  in.customerId = trimmed_or_none(in.customerId);
  in.promisedFor = trimmed_or_none(in.promisedFor);
  return in;
}

void check_input(const RepairTicketInput& in) {
  if (!in.customerId && in.customerName.empty()) fail("Indiquez le client de la réparation");
  if (in.device.empty()) fail("Indiquez l’appareil à réparer");
  // The finite test is needed for NaN, which is not below zero by comparison. A quote of 0 passes.
  if (!std::isfinite(in.quote) || in.quote < 0) fail("Le prix convenu doit être un montant positif");
  require_amount(in.quote);
  if (in.id) require_id(*in.id);
  if (in.customerId) require_id(*in.customerId);
  for (const std::string* text :
       {&in.customerName, &in.customerPhone, &in.device, &in.serial, &in.fault, &in.accessories, &in.notes})
    require_name(*text);
  if (in.promisedFor) {
    try {
      // Parsed only as a test: the result is dropped and the text itself is kept. The catch
      // replaces the parser's message with one for the user.
      parse_date_with_format(*in.promisedFor, "%Y-%m-%d");
    } catch (const Error&) {
      fail("Date promise invalide");
    }
  }
}

contacts::Contact repair_customer_contact_new(const std::string& name, const std::string& phone) {
  contacts::Contact k;
  // With its time: the bare suffix restarts with each process and each PC,
  // and two of them could name one contact.
  k.id = new_id("ct");
  k.type = "client";
  k.name = name;
  k.phone = phone;
  return k;
}

// Without a customer id a contact is created from the typed name and phone; with one, the contact
// must exist and be a client or reseller.
ResolvedCustomer resolve_customer(db::Connection& c, const RepairTicketInput& in) {
  if (!in.customerId) {
    // A new customer never takes over an existing contact's record.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const contacts::Contact k = repair_customer_contact_new(in.customerName, in.customerPhone);
      // A false result leads to another try with a fresh id, three tries in all.
      if (contacts::contact_insert(c, k)) return {k.id, in.customerName, in.customerPhone};
    }
    fail("Le client n'a pas pu être créé : réessayez");
  }
  struct Found {
    std::string type, name, phone;
  };
  const auto found = c.optional(c.pick("SELECT type, name, phone FROM contacts WHERE id = ?1",
                                       "SELECT type, name, phone FROM contacts WHERE id = $1"),
                                {*in.customerId}, [](const db::Row& r) { return Found{r.text(0), r.text(1), r.text(2)}; });
  if (!found) fail("Ce client n’existe plus");
  if (found->type != "client" && found->type != "reseller") fail("Une réparation se rattache à un client");
  // The contact's own name wins over a typed one, but a typed phone wins over the contact's. That
  // phone is only returned for the ticket; the contact is not changed here.
  return {*in.customerId, found->name, in.customerPhone.empty() ? found->phone : in.customerPhone};
}

RepairTicket ticket_or_gone(db::Connection& c, const std::string& id) {
  auto t = repair_ticket_find(c, id);
  if (!t) fail("Cette fiche de réparation n’existe plus");
  return std::move(*t);
}

// take_deposit reads the ticket's customer id without testing it, relying on this check.
void require_deposit_open(const RepairTicket& t) {
  if (!repair_status_open(t.status)) fail("La réparation " + t.number + " est déjà rendue ou annulée");
  if (!t.customerId) fail("Cette réparation n’a pas de client pour recevoir l’acompte");
}

}  // namespace

std::vector<RepairTicket> repair_tickets_read_all(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // The number settles the order of tickets created at the same time.
    return c.list("SELECT " + std::string(kTicketColumns) +
                      " FROM repair_tickets ORDER BY created_at DESC, number DESC",
                  {}, repair_ticket_from_row);
  });
}

RepairTicket repair_ticket_save(db::DbState& db, RepairTicketInput input, const std::string& creator,
                                const std::optional<std::string>& request_id) {
  const RepairTicketInput in = normalized(std::move(input));
  check_input(in);
  const std::string now = now_timestamp_text();
  const auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  // Only a new ticket is made by its request: a known one is saved over.
  const db::WriteRequest request =
      in.id ? db::WriteRequest{}
            : db::write_request(request_id, "repair-ticket",
                                {{"customer", opt(in.customerId)}, {"customerName", in.customerName},
                                 {"customerPhone", in.customerPhone}, {"device", in.device}, {"serial", in.serial},
                                 {"fault", in.fault}, {"accessories", in.accessories}, {"notes", in.notes},
                                 {"quote", in.quote}, {"promisedFor", opt(in.promisedFor)}, {"creator", creator}});
  return db.transact([&](db::Connection& c) {
    // Comes before any write: resolve_customer would otherwise create a second contact on a
    // repeated send. The answer is the ticket as stored now, with any change made since.
    if (auto made = db::write_request_made(c, request)) return ticket_or_gone(c, *made);
    std::optional<RepairTicket> stored;
    // An id that is not found is an error and never creates a ticket under that id. For a new
    // ticket, stored stays empty.
    if (in.id) stored = ticket_or_gone(c, *in.id);
    const ResolvedCustomer customer = resolve_customer(c, in);
    RepairTicket t = repair_ticket_compose(c, stored, in, customer, creator, now);
    repair_ticket_write(c, t);
    // Recorded in the ticket's own transaction, so the request cannot be marked as made without
    // its ticket.
    db::write_request_keep_made(c, request, t.id);
    return t;
  });
}

RepairTicket repair_status_set(db::DbState& db, const std::string& id, const std::string& status) {
  require_id(id);
  require_name(status);
  const std::string now = now_timestamp_text();
  return db.transact([&](db::Connection& c) {
    // The rules are applied to the ticket as read inside this transaction, not to the state the
    // caller last saw.
    RepairTicket t = repair_status_rules(ticket_or_gone(c, id), status, now);
    repair_ticket_write(c, t);
    return t;
  });
}

namespace {

// Must run inside the caller's transaction: it changes the credit account and then the ticket.
RepairDeposit take_deposit(db::Connection& c, const std::string& id, double amount, const std::string& user_id,
                           const std::string& user_name, const std::string& register_id,
                           const std::string& business_date) {
  contacts::CustomerCreditRequest r;
  r.user_id = user_id;
  r.user_name = user_name;
  r.register_id = register_id;
  r.business_date = business_date;
  r.amount = amount;
  r.kind = contacts::CustomerCreditKind::Deposit;
  std::optional<RepairTicket> t;
  if (c.is_postgres()) {
    // The cash rows come before the ticket in every writer's lock order:
    // check the ticket unlocked, take the cash locks, then lock it and
    // check again.
    const auto seen = c.optional("SELECT " + std::string(kTicketColumns) + " FROM repair_tickets WHERE id = $1",
                                 {id}, repair_ticket_from_row);
    if (!seen) fail("Cette fiche de réparation n’existe plus");
    require_deposit_open(*seen);
    contacts::credit_move_validate(r);
    contacts::customer_credit_lock_cash_rows(c, r);
  }
  // While the cash locks were awaited, another till may have closed the ticket or changed its
  // customer, so both are read and checked afresh.
  t = ticket_or_gone(c, id);
  require_deposit_open(*t);
  r.contact_id = *t->customerId;
  r.note = coded_note_text("deposit-repair", {{"name", t->customerName}, {"ticket", t->number}});
  contacts::CustomerCreditOutcome out = contacts::customer_credit_apply(c, r);
  // Adds the amount the movement recorded, not the argument, so ticket and account agree. Rounding
  // keeps sums of doubles on whole cents: 0.1 + 0.2 is stored as 0.3, not 0.30000000000000004.
  t->deposit = round_cents(t->deposit + out.movement.amount);
  t->updatedAt = now_timestamp_text();
  repair_ticket_write(c, *t);
  return RepairDeposit{std::move(*t), std::move(out.contact), std::move(out.movement)};
}

}  // namespace

RepairDeposit repair_deposit_take(db::DbState& db, const std::string& id, double amount, const std::string& user_id,
                                  const std::string& user_name, const std::string& register_id,
                                  const std::string& business_date, const std::optional<std::string>& request_id) {
  require_id(id);
  // Sent again after a lost reply, the deposit answers what it took the
  // first time: each send would otherwise take it again, into the drawer,
  // the customer's account and the ticket.
  const db::WriteRequest request =
      db::write_request(request_id, "repair-deposit",
                        {{"ticket", id}, {"amount", amount}, {"user", user_id}, {"register", register_id},
                         {"day", business_date}});
  return db.transact([&](db::Connection& c) {
    // The lambda holds all the work that must not be repeated, and runs on the same connection as
    // the request's record.
    return db::write_once<RepairDeposit>(
               c, request, [&] { return take_deposit(c, id, amount, user_id, user_name, register_id, business_date); })
        .value;
  });
}

}  // namespace kr::repairs
