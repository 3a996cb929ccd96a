// Bank reconciliation from the front end. Every command passes the books'
// access gate; every write is a manager's, and its actor is the session's
// user whatever the payload says.
#include "app/command/command_table.h"
#include "app/ledger/ledger_commands.h"
#include "db/bank/bank_reconciliation.h"
#include "db/bank/bank_statements.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::app {

namespace {

using namespace bank;

// Registers the bank statement commands as table rows, each tying a name and a mode to a reply
// writer, a handler and the argument descriptors that feed it. A handler checks the session token
// first and only then reaches the database. The list needs just the access gate, while the writing
// handlers go through manager_behind_gate, whose user supplies the actor's id and name, deletion
// aside. Import, match, fee posting and finalising share this single-statement reply, so a change
// to its writer reaches all four.
inline constexpr Reply<BankStatementView> reply_bank_statement{"reply_bank_statement",
                                                               &write_bank_statement_view_json};
inline constexpr Reply<std::vector<BankStatementView>> reply_bank_statements{"reply_bank_statements",
                                                                             &write_bank_statement_views_json};

namespace arg_bank {
inline constexpr arg::Record draft{"draft", &read_bank_statement_draft};
}

// Runs the access gate before the role test, so a bad session or a lacking report right is refused
// with the gate's own text; `refusal` is seen only by someone who may read the books but is not a
// manager. The role must be exactly "manager". The user is returned by value for callers that need
// an actor.
auth::SessionUser manager_behind_gate(App& app, std::string_view token, const char* refusal) {
  auth::SessionUser u = accounting_access_gate(app, token);
  if (u.role != "manager") fail(refusal);
  return u;
}

}  // namespace

void add_bank_commands(CommandTable& t) {
  t.add("bank_statements_list", "vat-bank", Mode::Async, reply_bank_statements,
        [](App& app, const std::string& token) {
          accounting_access_gate(app, token);
          return list_bank_statements(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("bank_statement_import", "vat-bank", Mode::Sync, reply_bank_statement,
        [](App& app, const BankStatementDraft& draft, const std::string& token) {
          const auto u = manager_behind_gate(app, token, "Seul un responsable peut importer un relevé bancaire");
          return import_bank_statement(*managed_db(app), draft, u.id, u.name, now_timestamp_text());
        },
        arg::app, arg_bank::draft, arg::Text{"authToken"});
  t.add("bank_statement_delete", "vat-bank", Mode::Sync, reply_unit,
        [](App& app, const std::string& statement_id, const std::string& token) {
          // The returned user is dropped because delete_bank_statement takes no actor. The call
          // still matters: its refusal is what keeps the next line from running.
          manager_behind_gate(app, token, "Seul un responsable peut supprimer un relevé bancaire");
          delete_bank_statement(*managed_db(app), statement_id);
        },
        arg::app, arg::Text{"statementId"}, arg::Text{"authToken"});
  // Descriptors follow the handler's parameters position by position. The statement, line and
  // journal ids are all plain strings, so two swapped descriptors would still compile and hand
  // match_bank_line the wrong id.
  t.add("bank_statement_match", "vat-bank", Mode::Sync, reply_bank_statement,
        [](App& app, const std::string& statement_id, const std::string& line_id, const std::string& journal_id,
           double amount, const std::string& token) {
          const auto u = manager_behind_gate(app, token, "Seul un responsable peut rapprocher une opération");
          return match_bank_line(*managed_db(app), statement_id, line_id, journal_id, amount, u.id, u.name,
                                 now_timestamp_text());
        },
        arg::app, arg::Text{"statementId"}, arg::Text{"lineId"}, arg::Text{"journalId"}, arg::F64{"amount"},
        arg::Text{"authToken"});
  t.add("bank_statement_fee_post", "vat-bank", Mode::Sync, reply_bank_statement,
        [](App& app, const std::string& statement_id, const std::string& line_id, const std::string& token) {
          const auto u = manager_behind_gate(app, token, "Seul un responsable peut comptabiliser des frais");
          return post_bank_fee(*managed_db(app), statement_id, line_id, u.id, u.name, now_timestamp_text());
        },
        arg::app, arg::Text{"statementId"}, arg::Text{"lineId"}, arg::Text{"authToken"});
  t.add("bank_statement_finalize", "vat-bank", Mode::Sync, reply_bank_statement,
        [](App& app, const std::string& statement_id, const std::string& token) {
          const auto u = manager_behind_gate(app, token, "Seul un responsable peut signer un rapprochement");
          return finalize_bank_statement(*managed_db(app), statement_id, u.id, u.name, now_timestamp_text());
        },
        arg::app, arg::Text{"statementId"}, arg::Text{"authToken"});
}

}  // namespace kr::app
