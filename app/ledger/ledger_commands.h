#pragma once
// The command rows of the books: the chart, the ledger report, manual
// journals, statements and the management pack; accounting periods; the VAT
// ledger; bank reconciliation.
#include <string_view>

#include "app/command/app_handle.h"
#include "db/auth/session_check.h"

namespace kr::app {
class CommandTable;

void add_ledger_commands(CommandTable& table);
void add_bank_commands(CommandTable& table);
void add_vat_commands(CommandTable& table);
void add_period_commands(CommandTable& table);

// The session of `token` when it may read the books (canViewReports; a
// manager always may); else the session check's refusal or "Accès au registre
// TVA refusé".
auth::SessionUser accounting_access_gate(App& app, std::string_view token);

}  // namespace kr::app
