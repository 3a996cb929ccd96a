// The general ledger from the front end. Every command passes the books'
// access gate first; posting a manual journal is for a manager alone, and its
// actor is the session's user.
#include "app/ledger/ledger_commands.h"

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "db/auth/permissions.h"
#include "db/error.h"
#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/ledger/management_pack.h"
#include "db/ledger/manual_journals.h"
#include "db/expenses/recurring_charges.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::app {

namespace {

using namespace ledger;

// Registers the ledger, statement, management pack and manual journal commands, and defines the
// access gate that the bank and VAT commands share. Each handler settles who is asking, then
// passes its decoded arguments to a database function whose result goes out through one of these
// reply writers. Long reports are answered in parts: a report carries its first journals, and
// gl_journals_page brings the following ones for the same dates. The management pack differs from
// the other reads in that it generates recurring occurrences before it reports.
inline constexpr Reply<std::vector<GlAccount>> reply_gl_accounts{"reply_gl_accounts", &write_gl_accounts_json};
inline constexpr Reply<GeneralLedgerReport> reply_general_ledger{"reply_general_ledger", &write_general_ledger_json};
inline constexpr Reply<FinancialStatements> reply_financial_statements{"reply_financial_statements",
                                                                       &write_financial_statements_json};
inline constexpr Reply<ManagementPack> reply_management_pack{"reply_management_pack", &write_management_pack_json};
inline constexpr Reply<LedgerJournal> reply_ledger_journal{"reply_ledger_journal", &write_ledger_journal_json};
inline constexpr Reply<JournalPage> reply_journal_page{"reply_journal_page", &write_journal_page_json};

namespace arg_gl {
inline constexpr arg::Record draft{"draft", &read_gl_manual_journal_draft};
}

}  // namespace

// Two refusals are possible, in this order: require_session_user rejects the token, or the
// permission test fails with the VAT register text, which bank and ledger callers therefore show
// too. The user is returned by value, so it outlives the AuthCall, which ends with this function;
// the caller's database work starts after that. Role checks beyond reading are left to the caller.
auth::SessionUser accounting_access_gate(App& app, std::string_view token) {
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), std::string(token));
  if (!auth::has_permission(u.role, u.permissions, auth::perm::kViewReports)) fail("Accès au registre TVA refusé");
  return u;
}

void add_ledger_commands(CommandTable& t) {
  t.add("gl_accounts_list", "ledger", Mode::Async, reply_gl_accounts,
        [](App& app, const std::string& token) {
          accounting_access_gate(app, token);
          return load_gl_accounts(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("gl_report_get", "ledger", Mode::Async, reply_general_ledger,
        [](App& app, const std::string& start, const std::string& end, const std::string& token) {
          accounting_access_gate(app, token);
          // Only the first page of journals is asked for here. To go on, the front end must send
          // gl_journals_page the same start and end along with the cursor.
          return general_ledger_first_page(*managed_db(app), start, end, kReportPageLimit);
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"authToken"});
  // The journals after the first page of the ledger or of a statement's
  // range, asked with the cursor the previous page ended with.
  t.add("gl_journals_page", "ledger", Mode::Async, reply_journal_page,
        [](App& app, const std::string& start, const std::string& end, const std::string& cursor,
           const std::optional<std::uint64_t>& limit, const std::string& token) {
          accounting_access_gate(app, token);
          // The limit is optional and comes from the front end, so it goes through
          // report_page_limit instead of reaching the query as sent.
          return journal_page(*managed_db(app), start, end, cursor, report_page_limit(limit));
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"cursor"}, arg::OptU64{"limit"},
        arg::Text{"authToken"});
  // The statements' reply lists, beside every line's journal ids, the first
  // journals of each range: a quarter of a ledger page, since the ids of a
  // busy year already weigh tens of megabytes; the rest come as the
  // ledger's pages do.
  t.add("financial_statements_get", "ledger", Mode::Async, reply_financial_statements,
        [](App& app, const std::string& start, const std::string& end, const std::string& comparative_start,
           const std::string& comparative_end, const std::string& token) {
          accounting_access_gate(app, token);
          return build_financial_statements(*managed_db(app), start, end, comparative_start, comparative_end,
                                            kReportPageLimit / 4);
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"comparativeStartDate"},
        arg::Text{"comparativeEndDate"}, arg::Text{"authToken"});
  t.add("management_pack_get", "ledger", Mode::Sync, reply_management_pack,
        [](App& app, const std::string& horizon, const std::string& token) {
          {
            // The same check as accounting_access_gate, written out so that the refusal names the
            // management pack and not the VAT register. The inner braces end the AuthCall before
            // the dates are checked and the database is used.
            AuthCall call(app);
            const auto u = auth::require_session_user(call.state(), token);
            if (!auth::has_permission(u.role, u.permissions, auth::perm::kViewReports))
              fail("Accès au pack de gestion refusé");
          }
          // The clock is read once, so the day, the generated occurrences and the pack share one
          // instant even if midnight passes during the call. The first ten characters are the day:
          // "2025-03-09" from a text that begins "2025-03-09T14:05".
          const std::string now = now_timestamp_text();
          const std::string today = now.substr(0, 10);
          if (!is_date_text(horizon)) fail("Horizon invalide");
          if (!is_date_text(today)) fail("Date système invalide");
          // Comparing text orders dates correctly only because both sides have just passed
          // is_date_text: with year first and zero padding, "2025-09-30" sorts before
          // "2025-10-01". A horizon equal to today is accepted.
          if (horizon < today) fail("L’horizon ne peut pas précéder aujourd’hui");
          auto& db = *managed_db(app);
          // Generation must come before the pack is built, so that the pack reads a database that
          // already holds the occurrences up to the horizon. It also stays after the checks above,
          // so a refused horizon generates nothing.
          expenses::recurring_occurrences_generate(db, horizon, now);
          return build_management_pack(db, today, horizon, now);
        },
        arg::app, arg::Text{"horizonDate"}, arg::Text{"authToken"});
  t.add("gl_manual_journal_post", "ledger", Mode::Sync, reply_ledger_journal,
        [](App& app, const GlManualJournalDraft& draft, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = accounting_access_gate(app, token);
          if (caller.role != "manager") fail("Seul un responsable peut valider une écriture manuelle");
          // The journal's author is taken from the session, never from the draft. The optional
          // request id is handed on as received, absent or not.
          return post_manual_journal(*managed_db(app), draft, caller.id, caller.name, now_timestamp_text(), request_id);
        },
        arg::app, arg_gl::draft, arg::Text{"authToken"}, arg::OptText{"requestId"});
}

}  // namespace kr::app
