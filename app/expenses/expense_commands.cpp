// Expenses and their receipts from the front end. The actor is the
// session's user and the register the one this PC is bound to, never what
// the caller says; the rights are checked here whatever the screen shows.
#include "app/expenses/expense_commands.h"

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/expenses/expense_attachments.h"
#include "db/expenses/expense_reversal.h"
#include "db/expenses/expenses.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace expenses_cmd {

// The token is resolved to a session first, so an expired or unknown session is reported in the
// session check's own words. The loop then stops at the first right the user lacks, with the same
// refusal whichever one it was. An empty list of rights would leave only the session check.
auth::SessionUser require_all_rights(App& app, std::string_view token, std::initializer_list<std::string_view> rights,
                                     std::string_view refusal) {
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), std::string(token));
  for (const auto r : rights)
    if (!auth::has_permission(u.role, u.permissions, r)) fail(std::string(refusal));
  return u;
}

}  // namespace expenses_cmd

namespace {

using namespace expenses;
using expenses_cmd::require_all_rights;

// Each row below names one of these as its reply: it ties a reply name to the function that writes
// the handler's return value as JSON. The handler's return type has to match the type given here.
inline constexpr Reply<Expense> reply_expense{"reply_expense", &write_expense_json};
inline constexpr Reply<std::vector<Expense>> reply_expenses{"reply_expenses", &write_expenses_json};
inline constexpr Reply<ExpenseAttachment> reply_expense_attachment{"reply_expense_attachment",
                                                                    &write_expense_attachment_json};
inline constexpr Reply<std::vector<ExpenseAttachment>> reply_expense_attachments{
    "reply_expense_attachments", &write_expense_attachments_json};
inline constexpr Reply<ExpenseAttachmentContent> reply_expense_attachment_content{
    "reply_expense_attachment_content", &write_expense_attachment_content_json};

namespace arg_exp {
// Turns the "draft" argument into the ExpenseDraft that expense_create receives by value and then
// empties field by field.
inline constexpr arg::Record draft{"draft", &read_expense_draft_value};
}

// Shared by the read and the list of receipts, so both refuse in the same words.
constexpr std::string_view kAttachmentsRefused = "Accès aux justificatifs refusé";

}  // namespace

// In each row the descriptors after the lambda stand in the order of the lambda's parameters. A
// new parameter needs its descriptor at the same position, and the string in it is the name the
// front end sends.
void add_expense_commands(CommandTable& t) {
  t.add("expense_create", "expenses", Mode::Sync, reply_expense,
        [](App& app, const std::string& window, ExpenseDraft d, const std::string& token,
           const std::optional<std::string>& request_id) {
          // Both rights are needed, not either one. The check comes before the register lookup, so
          // a caller without rights learns nothing about this window's binding.
          const auto caller = require_all_rights(app, token, {auth::perm::kPerformCashOut, auth::perm::kViewReports},
                                                 "Enregistrement de dépense refusé");
          // An error here ends the command: an expense is not recorded without a register.
          // recurring_obligation_pay treats the same failure differently.
          const std::string reg = tills::require_bound_register(app, window);
          Expense e;
          // A request id makes the write safe to send again after a lost
          // reply: the expense is keyed by it and answered as stored.
          const bool keyed = request_id && !trim_unicode_white_space(*request_id).empty();
          // Only an id that will be used is checked. A request id made of blanks counts as none,
          // so it skips this check and gets a generated id.
          if (keyed) require_id(*request_id);
          // Request "ab12" gives "expense-req-ab12" on each attempt, which is what lets a repeat
          // find the first row. Without a request, two calls give two ids and so two expenses.
          e.id = keyed ? "expense-req-" + *request_id : "expense-" + now_unix_text() + "-" + unique_id_suffix();
          e.timestamp = now_timestamp_text();
          // The business date is the caller's choice, while the timestamp just above is taken
          // here. The draft's strings are moved out from this point on, so d must not be read
          // again below.
          e.business_date = std::move(d.business_date);
          e.category = std::move(d.category);
          e.amount = d.amount;
          e.payment_method = std::move(d.payment_method);
          e.note = std::move(d.note);
          e.supplier_id = std::move(d.supplier_id);
          e.supplier_name = std::move(d.supplier_name);
          e.user_id = caller.id;
          e.user_name = caller.name;
          e.register_id = reg;
          // The flag tells the writer that the id came from a request and may already be stored.
          insert_expense(*managed_db(app), e, keyed);
          return e;
        },
        arg::app, arg::window, arg_exp::draft, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("expense_reverse", "expenses", Mode::Sync, reply_expense,
        [](App& app, const std::string& expense_id, const std::string& reason, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller =
              require_all_rights(app, token, {auth::perm::kReverseExpense}, "Annulation de dépense refusée");
          // The reason and the request id go on as received, with no trimming or id check at this
          // level. The caller's id and name come from the session, so the reversal is signed by
          // whoever is logged in.
          return expense_reverse_post(*managed_db(app), expense_id, caller.id, caller.name, reason,
                                      now_timestamp_text(), request_id);
        },
        arg::app, arg::Text{"expenseId"}, arg::Text{"reason"}, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("expenses_list", "expenses", Mode::Async, reply_expenses,
        [](App& app, const std::string& token) {
          // The returned session is dropped: the right decides access, and the list is not
          // narrowed to the caller's own expenses.
          require_all_rights(app, token, {auth::perm::kViewReports}, "Accès aux dépenses refusé");
          return list_expense_rows(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("expense_attachment_add", "expenses", Mode::Sync, reply_expense_attachment,
        [](App& app, const std::string& expense_id, const std::string& file_name, const std::string& mime_type,
           const std::vector<std::uint8_t>& content, const std::string& token,
           const std::optional<std::string>& request_id) {
          // Adding a receipt asks for the same two rights as recording an expense. Reading or
          // listing receipts below asks only for the right to view reports.
          const auto caller = require_all_rights(app, token, {auth::perm::kViewReports, auth::perm::kPerformCashOut},
                                                 "Ajout de justificatif refusé");
          return expense_attachment_insert(*managed_db(app), expense_id, file_name, mime_type, content, caller.id,
                                           caller.name, now_timestamp_text(), request_id);
        },
        arg::app, arg::Text{"expenseId"}, arg::Text{"fileName"}, arg::Text{"mimeType"}, arg::ByteList{"content"},
        arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("expense_attachment_read", "expenses", Mode::Sync, reply_expense_attachment_content,
        [](App& app, const std::string& attachment_id, const std::string& token) {
          require_all_rights(app, token, {auth::perm::kViewReports}, kAttachmentsRefused);
          return expense_attachment_fetch(*managed_db(app), attachment_id);
        },
        arg::app, arg::Text{"attachmentId"}, arg::Text{"authToken"});
  t.add("expense_attachments_list", "expenses", Mode::Sync, reply_expense_attachments,
        [](App& app, const std::optional<std::string>& expense_id, const std::string& token) {
          require_all_rights(app, token, {auth::perm::kViewReports}, kAttachmentsRefused);
          // An absent expense id is passed on as absent, not turned into an empty string.
          return expense_attachments_select(*managed_db(app), expense_id);
        },
        arg::app, arg::OptText{"expenseId"}, arg::Text{"authToken"});
}

}  // namespace kr::app
