// Fault rows of the general ledger: a manual journal posted by the manager,
// and the management pack. The pack first creates the recurring charges'
// occurrences up to its horizon in a transaction of its own, which stays
// when the reading after it fails; the row has no charge, so the walk sees
// its reads whole or not at all.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

[[maybe_unused]] const bool registered = register_fault_area({
    "ledger",
    {
        {"gl_manual_journal_post", "till",
         [](FaultTill& t) -> json {
           return {{"draft",
                    {{"postingDate", "2025-03-10"},
                     {"reference", "OD-1"},
                     {"description", "Apport"},
                     {"lines", json::array({{{"accountCode", "102000"}, {"label", "Banque"}, {"debit", 250}, {"credit", 0}},
                                            {{"accountCode", "890000"}, {"label", "Capital"}, {"debit", 0}, {"credit", 250}}})}}},
                   {"authToken", t.manager_token}};
         }},
        {"management_pack_get", "till",
         [](FaultTill& t) -> json { return {{"horizonDate", "2025-03-31"}, {"authToken", t.manager_token}}; }},
    },
    {"financial_statements_get", "gl_accounts_list", "gl_report_get"},
    {},
});

}  // namespace
}  // namespace kr::test
