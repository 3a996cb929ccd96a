// Standing charges and their obligations from the front end: saving a
// charge, listing charges and obligations (which first creates the
// occurrences due within three months), paying and cancelling one.
#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/expenses/expense_commands.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/expenses/recurring_charges.h"
#include "db/staff/ended_staff.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace {

using namespace expenses;
using expenses_cmd::require_all_rights;

inline constexpr Reply<RecurringCharge> reply_recurring_charge{"reply_recurring_charge",
                                                                &write_recurring_charge_json};
inline constexpr Reply<std::vector<RecurringCharge>> reply_recurring_charges{"reply_recurring_charges",
                                                                              &write_recurring_charges_json};
inline constexpr Reply<std::vector<RecurringObligation>> reply_recurring_obligations{
    "reply_recurring_obligations", &write_recurring_obligations_json};
// Paying an obligation answers with the expense it produced, under the same reply name as
// expense_create, so the front end reads both with one shape.
inline constexpr Reply<Expense> reply_obligation_expense{"reply_expense", &write_expense_json};

namespace arg_rc {
inline constexpr arg::Record draft{"draft", &read_recurring_charge_draft_value};
}


}  // namespace

// The handlers here gather the caller, the time and the draft, then leave the work to the db
// functions. As in the other tables, descriptors follow the order of the lambda's parameters.
void add_recurring_charge_commands(CommandTable& t) {
  t.add("recurring_charge_save", "expenses", Mode::Sync, reply_recurring_charge,
        [](App& app, RecurringChargeDraft d, const std::string& token, const std::optional<std::string>& request_id) {
          const auto caller = require_all_rights(app, token, {auth::perm::kViewReports, auth::perm::kPerformCashOut},
                                                 "Modification des charges refusée");
          auto& db = *managed_db(app);
          RecurringCharge c;
          // Set once a stored charge with this id is found. It decides whether the creation
          // details are kept or filled in from the current caller.
          bool known = false;
          // A new charge saved again after a lost reply keeps the id its
          // request gives it: the second save is the first one's, not a twin
          // charge whose every due date would be owed twice.
          if ((!d.id || trim_unicode_white_space(*d.id).empty()) && request_id &&
              !trim_unicode_white_space(*request_id).empty()) {
            // Reached only when the draft has no id of its own: an edit keeps the draft's id and
            // the request id is then ignored.
            require_id(*request_id);
            d.id = "charge-req-" + *request_id;
          }
          // True for an edit and for an id just derived from a request. With request "r7" the
          // first save finds no "charge-req-r7" and creates it; a repeat finds it, keeps its
          // creation time and author, and stores the draft's fields over it.
          if (d.id && !trim_unicode_white_space(*d.id).empty()) {
            c.id = *d.id;
            try {
              for (const auto& stored : recurring_charges_select(db)) {
                if (stored.id != c.id) continue;
                // Only the creation details are taken from the stored row. Its other fields are
                // replaced by the draft below.
                c.created_at = stored.created_at;
                c.created_by = stored.created_by;
                c.created_by_name = stored.created_by_name;
                known = true;
              }
            } catch (const Error&) {
              // Unreadable: saved as a new charge.
            }
          } else {
            c.id = "charge-" + now_unix_text() + "-" + unique_id_suffix();
          }
          // Also covers an id that matches no stored charge: it is saved under that id, with the
          // current caller as its creator.
          if (!known) {
            c.created_at = now_timestamp_text();
            c.created_by = caller.id;
            c.created_by_name = caller.name;
          }
          // A save replaces the whole charge, so a field left empty in the draft, such as the note
          // or the end date, does not keep its earlier value.
          c.label = std::move(d.label);
          c.category = std::move(d.category);
          c.supplier_id = std::move(d.supplier_id);
          c.supplier_name = std::move(d.supplier_name);
          c.amount = d.amount;
          c.payment_method = std::move(d.payment_method);
          c.frequency = std::move(d.frequency);
          c.interval_count = d.interval_count;
          c.start_date = std::move(d.start_date);
          c.end_date = std::move(d.end_date);
          c.note = std::move(d.note);
          c.active = d.active;
          recurring_charge_store(db, c);
          // The answer is the charge as assembled here, not read back from the database.
          return c;
        },
        arg::app, arg_rc::draft, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("recurring_charges_list", "expenses", Mode::Async, reply_recurring_charges,
        [](App& app, const std::string& token) {
          require_all_rights(app, token, {auth::perm::kViewReports}, "Accès aux charges refusé");
          return recurring_charges_select(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("recurring_obligations_list", "expenses", Mode::Async, reply_recurring_obligations,
        [](App& app, const std::string& token) {
          require_all_rights(app, token, {auth::perm::kViewReports}, "Accès aux échéances refusé");
          auto& db = *managed_db(app);
          const std::string now = now_timestamp_text();
          // The date is the first ten characters of the stamp: one that starts with "2025-03-14"
          // gives exactly that. A shorter stamp gives an empty date instead of a cut one.
          const std::string today = now.size() >= 10 ? now.substr(0, 10) : std::string();
          // The clock is read once, so the horizon, the creation stamp and today's date cannot
          // fall on different sides of midnight. Although it is a list command, this call can
          // write new occurrences.
          return recurring_obligations_refresh(db, recurring_horizon(today), now, today);
        },
        arg::app, arg::Text{"authToken"});
  t.add("recurring_obligation_pay", "expenses", Mode::Sync, reply_obligation_expense,
        [](App& app, const std::string& window, const std::string& occurrence_id, double amount,
           const std::string& token, const std::optional<std::string>& request_id) {
          const auto caller = require_all_rights(app, token, {auth::perm::kPerformCashOut, auth::perm::kViewReports},
                                                 "Règlement de charge refusé");
          ObligationPayment p;
          p.occurrence_id = occurrence_id;
          p.amount = amount;
          // A PC whose binding cannot be resolved pays by card or bank only:
          // the expense writer refuses cash without a register.
          try {
            // Only kr::Error is swallowed. On that path register_id keeps its initial value and
            // the payment goes on; another kind of exception still ends the command.
            p.register_id = tills::require_bound_register(app, window);
          } catch (const Error&) {
          }
          p.user_id = caller.id;
          p.user_name = caller.name;
          p.timestamp = now_timestamp_text();
          // Set here and not taken from the caller, unlike the business date of an expense draft.
          p.business_date = staff::local_date_today();
          // A blank id is left unset, so that two unrelated payments sent with blank ids do not
          // share a key.
          if (request_id && !trim_unicode_white_space(*request_id).empty()) p.request_id = *request_id;
          return recurring_obligation_settle(*managed_db(app), p);
        },
        arg::app, arg::window, arg::Text{"occurrenceId"}, arg::F64{"amount"}, arg::Text{"authToken"},
        arg::OptText{"requestId"});
  t.add("recurring_obligation_cancel", "expenses", Mode::Sync, reply_unit,
        [](App& app, const std::string& occurrence_id, const std::string& reason, const std::string& token) {
          // Cancelling an obligation takes the same right as reversing an expense, not the two
          // rights needed to pay it.
          require_all_rights(app, token, {auth::perm::kReverseExpense}, "Annulation d'échéance refusée");
          recurring_obligation_void(*managed_db(app), occurrence_id, reason);
        },
        arg::app, arg::Text{"occurrenceId"}, arg::Text{"reason"}, arg::Text{"authToken"});
}

}  // namespace kr::app
