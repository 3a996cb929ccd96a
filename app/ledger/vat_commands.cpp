// The VAT ledger from the front end. Every command passes the books' access
// gate; filing and adjustments are a manager's, and the filer is the
// session's user.
#include "app/command/command_table.h"
#include "app/ledger/ledger_commands.h"
#include "db/error.h"
#include "db/ledger/journal_pages.h"
#include "db/util/ids.h"
#include "db/vat/vat_filing.h"
#include "db/vat/vat_ledger.h"
#include "db/vat/vat_line_pages.h"

namespace kr::app {

namespace {

using namespace vat;

// Registers the VAT commands: preview a date range, page through its lines, list the periods, file
// one and add an adjustment. Every handler starts at the shared books gate; the two that write
// keep the user it returns, test the role and pass that user on as actor. Previews, lists and
// filings all limit the lines they send back, and vat_period_lines_page serves the rest of a range
// by cursor. The page sizes come from the ledger namespace, so changing them there changes these
// replies too.
inline constexpr Reply<VatPeriod> reply_vat_period{"reply_vat_period", &write_vat_period_json};
inline constexpr Reply<std::vector<VatPeriod>> reply_vat_periods{"reply_vat_periods", &write_vat_periods_json};
inline constexpr Reply<VatLine> reply_vat_line{"reply_vat_line", &write_vat_line_json};
inline constexpr Reply<VatLinePage> reply_vat_line_page{"reply_vat_line_page", &write_vat_line_page_json};

namespace arg_vat {
inline constexpr arg::Record draft{"draft", &read_vat_adjustment_draft};
}

}  // namespace

void add_vat_commands(CommandTable& t) {
  t.add("vat_period_preview", "vat-bank", Mode::Sync, reply_vat_period,
        [](App& app, const std::string& start, const std::string& end, const std::string& token) {
          accounting_access_gate(app, token);
          return vat_preview_first_page(*managed_db(app), start, end, ledger::kReportPageLimit);
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"authToken"});
  // The lines after a preview's first page, asked with the cursor the
  // previous page ended with.
  t.add("vat_period_lines_page", "vat-bank", Mode::Async, reply_vat_line_page,
        [](App& app, const std::string& start, const std::string& end, const std::string& cursor,
           const std::optional<std::uint64_t>& limit, const std::string& token) {
          accounting_access_gate(app, token);
          // The dates must be those of the preview being continued, since the cursor is handed
          // over together with them. The requested limit passes through the same report_page_limit
          // as the ledger's journal pages.
          return vat_line_page(*managed_db(app), start, end, cursor, ledger::report_page_limit(limit));
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"cursor"}, arg::OptU64{"limit"},
        arg::Text{"authToken"});
  t.add("vat_periods_list", "vat-bank", Mode::Async, reply_vat_periods,
        [](App& app, const std::string& token) {
          accounting_access_gate(app, token);
          // The list has a line limit of its own, kFiledListLines, because one reply carries many
          // periods, each with its lines.
          return list_vat_periods_first_lines(*managed_db(app), kFiledListLines);
        },
        arg::app, arg::Text{"authToken"});
  t.add("vat_period_file", "vat-bank", Mode::Sync, reply_vat_period,
        [](App& app, const std::string& start, const std::string& end, const std::string& token) {
          const auto u = accounting_access_gate(app, token);
          if (u.role != "manager") fail("Seul un responsable peut déposer une période TVA");
          // Asks for one line more than a page. With a page of L lines, a period of exactly L
          // comes back with L and a longer one with L + 1, so the two can still be told apart when
          // the reply is cut.
          auto filed = file_vat_period(*managed_db(app), start, end, u.id, u.name, now_timestamp_text(),
                                       ledger::kReportPageLimit + 1);
          // Brings the reply back to one page. It works on the returned object alone, after the
          // filing is done, and is given no database, so what was filed is not shortened.
          keep_first_lines(filed, ledger::kReportPageLimit);
          return filed;
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg::Text{"authToken"});
  t.add("vat_adjustment_create", "vat-bank", Mode::Sync, reply_vat_line,
        [](App& app, const VatAdjustmentDraft& draft, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto u = accounting_access_gate(app, token);
          if (u.role != "manager") fail("Seul un responsable peut passer un ajustement TVA");
          // The actor comes from the session, and the optional request id goes along unchanged.
          return create_vat_adjustment(*managed_db(app), draft, u.id, u.name, now_timestamp_text(), request_id);
        },
        arg::app, arg_vat::draft, arg::Text{"authToken"}, arg::OptText{"requestId"});
}

}  // namespace kr::app
