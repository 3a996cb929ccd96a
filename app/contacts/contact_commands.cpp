#include "app/contacts/contact_commands.h"

#include <cmath>
#include <tuple>

#include "app/contacts/repair_commands.h"

#include "app/auth/auth_context.h"
#include "app/auth/signed_in.h"
#include "app/phone/phone_mode.h"
#include "app/sales/sale_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/contacts/contact_list.h"
#include "db/contacts/credit_accounts.h"
#include "db/contacts/customer_credit_json.h"
#include "db/contacts/customer_statement.h"
#include "db/error.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"

namespace kr::app {
namespace {

namespace arg_ {
inline constexpr arg::Record contact{"contact", &contacts::read_contact_value};
}

inline constexpr Reply<std::vector<contacts::Contact>> reply_contacts{
    "reply_contacts", &write_record_reply<std::vector<contacts::Contact>>};
inline constexpr Reply<std::vector<contacts::ArchivedContact>> reply_archived_contacts{
    "reply_archived_contacts", &write_record_reply<std::vector<contacts::ArchivedContact>>};
inline constexpr Reply<std::vector<contacts::CreditAccount>> reply_credit_accounts{
    "reply_credit_accounts", &write_record_reply<std::vector<contacts::CreditAccount>>};
inline constexpr Reply<contacts::CustomerCreditOutcome> reply_credit_outcome{
    "reply_credit_outcome", &write_record_reply<contacts::CustomerCreditOutcome>};
// A statement runs to thousands of entries of a few hundred bytes: its text
// is given its room once instead of growing by doubling.
std::string write_statement_reply(const contacts::CustomerStatement& st) {
  std::size_t room = 1024;
  for (const auto& e : st.entries)
    room += 256 + e.id.size() + e.timestamp.size() + e.kind.size() + e.reference.size() + e.label.size() +
            e.userName.size() + (e.dueDate ? e.dueDate->size() : 0);
  std::string out;
  out.reserve(room);
  json::append_json(out, st);
  return out;
}
inline constexpr Reply<contacts::CustomerStatement> reply_statement{"reply_customer_statement",
                                                                    &write_statement_reply};

auth::SessionUser signed_in(App& app, const std::optional<std::string>& token) {
  if (!token) fail("Authentification requise");
  AuthCall call(app);
  return auth::require_session_user(call.state(), *token);
}

bool allowed(const auth::SessionUser& u, std::string_view flag) {
  return auth::has_permission(u.role, u.permissions, flag);
}

contacts::ContactActor actor_of(const auth::SessionUser& u) { return {u.id, u.name}; }

// Without the right to the contacts a person still picks a customer at the
// till by name and sees what they owe, but not how to reach them.
void without_details(contacts::Contact& k) {
  k.phone.clear();
  k.email.clear();
  k.address.clear();
}

// A phone stores its copy of the shop's contacts marked `shopCopy`: the PC's
// rows, balance included. Only a phone follows a shop, so a PC refuses the
// mark; without the contacts right the mark changes nothing.
void upsert_contact(App& app, contacts::Contact contact, const std::optional<std::string>& token,
                    const std::optional<bool>& shop_copy) {
  const auth::SessionUser caller = signed_in(app, token);
  const bool copy = shop_copy.value_or(false);
  if (copy && !phone::phone_mode_enabled()) fail("phone:unavailable");
  contacts::require_contact_bounds(contact, copy && allowed(caller, auth::perm::kViewContacts));
  auto& db = *managed_db(app);
  if (allowed(caller, auth::perm::kViewContacts)) {
    contacts::save_contact_row(db, contact, actor_of(caller),
                               copy ? contacts::ContactSource::ShopCopy : contacts::ContactSource::User);
    return;
  }
  // Without the right to manage contacts a form may still add one (a
  // customer at the till, a supplier from a product or purchase), with no
  // opening balance, limit or terms; it may not touch an existing one.
  // An opening balance is money on the account (a supplier's debt typed on
  // the purchases screen): refused, not dropped while the form tells it saved.
  if (std::fabs(contact.balance) >= 0.005) fail("Permission denied: canViewContacts");
  contact.balance = 0;
  contact.creditLimit = 0;
  contact.paymentTermsDays = 0;
  contact.lifetimePurchased = 0;
  contact.lifetimePaid = 0;
  if (contacts::contact_insert_new(db, contact, actor_of(caller))) return;
  // The id is taken. The same new contact sent again (a click again after a
  // reply that never came) is the one the first call made: answered as done,
  // nothing written. Anything else is a stored contact this caller may not
  // touch.
  const auto stored = contacts::contact_by_id(db, contact.id, false);
  const auto details = [](const contacts::Contact& k) {
    return std::tie(k.type, k.name, k.phone, k.email, k.address, k.notes, k.vatRate);
  };
  if (!stored || details(*stored) != details(contact)) fail("Permission denied: canViewContacts");
}

void delete_contact(App& app, const std::string& id, const std::optional<std::string>& token) {
  const auth::SessionUser caller = signed_in(app, token);
  if (!allowed(caller, auth::perm::kViewContacts)) fail("Permission denied: canViewContacts");
  contacts::contact_archive(*managed_db(app), id, actor_of(caller));
}

auth::SessionUser require_archive_access(App& app, const std::string& token, std::string_view refusal) {
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), token);
  if (!allowed(u, auth::perm::kRestoreArchives)) fail(std::string(refusal));
  return u;
}

void add_contact_list_rows(CommandTable& t) {
  // Names, phones and balances: somebody must be signed in, on every transport.
  // With an `id`, only that active contact (none or one): the till reads its
  // customer's balance again after each sale on account, which on a shop of
  // thousands of customers should not mean the whole list each time.
  t.add("get_contacts", "contacts", Mode::Async, reply_contacts,
        [](App& app, const std::optional<std::string>& token, const std::optional<std::string>& id) {
          const auth::SessionUser caller = signed_in(app, token);
          std::vector<contacts::Contact> list;
          if (id) {
            if (auto one = contacts::contact_by_id(*managed_db(app), *id, true)) list.push_back(std::move(*one));
          } else {
            list = contacts::contacts_read(*managed_db(app));
          }
          if (!allowed(caller, auth::perm::kViewContacts))
            for (auto& k : list) without_details(k);
          return list;
        },
        arg::app, arg::OptText{"authToken"}, arg::OptText{"id"});
  t.add("upsert_contact", "contacts", Mode::Sync, reply_unit, upsert_contact, arg::app, arg_::contact,
        arg::OptText{"authToken"}, arg::OptBool{"shopCopy"});
  t.add("delete_contact", "contacts", Mode::Sync, reply_unit, delete_contact, arg::app, arg::Text{"id"},
        arg::OptText{"authToken"});
  t.add("archived_contacts_list", "contacts", Mode::Async, reply_archived_contacts,
        [](App& app, const std::string& token) {
          require_archive_access(app, token, "La consultation de la corbeille n'est pas autorisée");
          return contacts::load_archived_contacts(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("archived_contact_restore", "contacts", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_archive_access(app, token, "La restauration n'est pas autorisée");
          contacts::contact_restore(*managed_db(app), id, actor_of(caller));
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
}

contacts::CustomerCreditOutcome credit_move(App& app, const std::string& window, contacts::CustomerCreditKind kind,
                                            const std::string& contact_id, double amount,
                                            const std::string& business_date, const auth::SessionUser& caller,
                                            const std::optional<std::string>& request_id) {
  contacts::CustomerCreditRequest r;
  r.contact_id = contact_id;
  r.user_id = caller.id;
  r.user_name = caller.name;
  r.register_id = tills::require_bound_register(app, window);
  r.business_date = business_date;
  r.amount = amount;
  r.kind = kind;
  r.request_id = request_id;
  return contacts::customer_credit_transaction(*managed_db(app), r);
}

void add_credit_rows(CommandTable& t) {
  // The payload's user and register are read and not used: the movement is
  // the caller's, on the register this window is bound to.
  t.add("contacts_settle_credit", "contacts", Mode::Sync, reply_credit_outcome,
        [](App& app, const std::string& window, const std::string& contact_id, double amount, const std::string&,
           const std::string&, const std::string&, const std::string& business_date,
           const std::optional<std::string>& token, const std::optional<std::string>& request_id) {
          const auth::SessionUser caller = signed_in(app, token);
          return credit_move(app, window, contacts::CustomerCreditKind::Payment, contact_id, amount, business_date,
                             caller, request_id);
        },
        arg::app, arg::window, arg::Text{"contactId"}, arg::F64{"amount"}, arg::Text{"userId"},
        arg::Text{"userName"}, arg::Text{"registerId"}, arg::Text{"businessDate"}, arg::OptText{"authToken"},
        arg::OptText{"requestId"});
  t.add("contacts_pay_out_credit", "contacts", Mode::Sync, reply_credit_outcome,
        [](App& app, const std::string& window, const std::string& contact_id, double amount,
           const std::string& business_date, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auth::SessionUser caller = signed_in(app, token);
          if (!allowed(caller, auth::perm::kProcessRefund)) fail(coded_error("permission.refunds"));
          // A payout is money owed to the customer, like a refund: the drawer's
          // content is not checked.
          return credit_move(app, window, contacts::CustomerCreditKind::Payout, contact_id, amount, business_date,
                             caller, request_id);
        },
        arg::app, arg::window, arg::Text{"contactId"}, arg::F64{"amount"}, arg::Text{"businessDate"},
        arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("customer_statement_get", "contacts", Mode::Async, reply_statement,
        [](App& app, const std::string& customer_id, const std::optional<std::string>& token) {
          const auth::SessionUser caller = signed_in(app, token);
          auto statement = contacts::customer_statement_build(*managed_db(app), customer_id);
          if (!allowed(caller, auth::perm::kViewContacts)) without_details(statement.customer);
          return statement;
        },
        arg::app, arg::Text{"customerId"}, arg::OptText{"authToken"});
  // What the range's sales on account still owe, every customer at once: a
  // report over a year asks once instead of once per customer.
  t.add("customer_credit_accounts", "contacts", Mode::Async, reply_credit_accounts,
        [](App& app, const std::string& from, const std::string& to, const std::optional<std::string>& token) {
          require_signed_in(app, token);
          return contacts::credit_accounts_of_range(*managed_db(app), from, to);
        },
        arg::app, arg::Text{"from"}, arg::Text{"to"}, arg::OptText{"authToken"});
}

}  // namespace

void add_contact_commands(CommandTable& table) {
  add_contact_list_rows(table);
  add_credit_rows(table);
  add_repair_commands(table);
}

}  // namespace kr::app
