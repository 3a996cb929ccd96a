// Fault rows of the general ledger: a manual journal posted by the manager,
// opening and finalising an accounting period on a day the till has not
// worked (the till's own day holds an open shift, which no period may
// leave unsealed), and the management pack. The pack first creates the recurring charges'
// occurrences up to its horizon in a transaction of its own, which stays
// when the reading after it fails; the row has no charge, so the walk sees
// its reads whole or not at all.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

// 2025-03-05 on the till's clock, the manager signed in again.
[[maybe_unused]] const bool quiet_day = register_fault_fixture("quiet-day", "till", [](FaultTill& t) {
  t.clock_on("2025-03-05");
  t.manager_token = t.ok("auth_login", {{"passkey", "6829"}})["token"];
});

// A one-day period of 2025-03-05, over by the next morning.
[[maybe_unused]] const bool open_period = register_fault_fixture("open-period", "quiet-day", [](FaultTill& t) {
  t.exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p9', 'Sel', 3, 1, 2)");
  t.made["period"] = t.ok("accounting_period_open", {{"name", "Un jour"}, {"startDate", "2025-03-05"},
                                                     {"endDate", "2025-03-05"}, {"authToken", t.manager_token}})
                         ["period"]
                             .value("id", "");
  t.clock_on("2025-03-06");
  t.manager_token = t.ok("auth_login", {{"passkey", "6829"}})["token"];
});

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
        {"accounting_period_open", "quiet-day",
         [](FaultTill& t) -> json {
           return {{"name", "Mars"}, {"startDate", "2025-03-05"}, {"endDate", "2025-03-31"},
                   {"authToken", t.manager_token}};
         }},
        {"accounting_period_finalize", "open-period",
         [](FaultTill& t) -> json {
           return {{"id", t.made["period"]}, {"note", "Fin"}, {"authToken", t.manager_token}};
         }},
        {"management_pack_get", "till",
         [](FaultTill& t) -> json { return {{"horizonDate", "2025-03-31"}, {"authToken", t.manager_token}}; }},
    },
    {"financial_statements_get", "gl_accounts_list", "gl_report_get", "gl_journals_page", "accounting_periods_list",
     "accounting_period_get", "accounting_period_availability"},
    {},
});

}  // namespace
}  // namespace kr::test
