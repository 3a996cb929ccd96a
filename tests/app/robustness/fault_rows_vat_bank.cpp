// Fault rows of the VAT ledger and bank reconciliation. Filing stores the
// quarter of the fixture's sale with its lines; an adjustment is one row.
//
// Bank reconciliation: The statement of the fixtures holds a
// debit of 100 that a manual journal of the books explains and a debit of
// 12.50 that none does: the match, the fee and the signing each start from
// there, the fee posting its journal and its match in one transaction. Most
// of their statements read the books before the write, so the walk strides
// over them.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

json statement_draft(const std::string& raw) {
  return {{"bankAccountId", "bank-main"}, {"startDate", "2025-03-01"}, {"endDate", "2025-03-31"},
          {"openingBalance", 0},          {"closingBalance", -112.5},  {"fileName", "mars.csv"},
          {"rawFile", raw},
          {"lines", json::array({json::array({"2025-03-02", "CB", "Fournisseur", -100}),
                                 json::array({"2025-03-31", "FR", "Tenue de compte", -12.5})})}};
}

[[maybe_unused]] const bool statement_fixture = register_fault_fixture("bank-statement", "till", [](FaultTill& t) {
  const json journal = t.ok(
      "gl_manual_journal_post",
      {{"draft",
        {{"postingDate", "2025-03-02"},
         {"reference", "OD-1"},
         {"description", "Fournisseur"},
         {"lines", json::array({json::array({"610000", "Charge", 100, 0}), json::array({"102000", "Banque", 0, 100})})}}},
       {"authToken", t.manager_token}});
  const json view = t.ok("bank_statement_import", {{"draft", statement_draft("fixture")}, {"authToken", t.manager_token}});
  t.made["statement"] = view.value("id", "");
  t.made["line-1"] = view["lines"][0].value("id", "");
  t.made["line-2"] = view["lines"][1].value("id", "");
  t.made["journal"] = journal.value("id", "");
});

[[maybe_unused]] const bool ready_fixture = register_fault_fixture("bank-ready", "bank-statement", [](FaultTill& t) {
  t.ok("bank_statement_match", {{"statementId", t.made["statement"]}, {"lineId", t.made["line-1"]},
                                {"journalId", t.made["journal"]}, {"amount", -100}, {"authToken", t.manager_token}});
  t.ok("bank_statement_fee_post",
       {{"statementId", t.made["statement"]}, {"lineId", t.made["line-2"]}, {"authToken", t.manager_token}});
});

[[maybe_unused]] const bool registered = register_fault_area({
    "vat-bank",
    {
        {"vat_period_file", "sale",
         [](FaultTill& t) -> json {
           return {{"startDate", "2025-01-01"}, {"endDate", "2025-03-31"}, {"authToken", t.manager_token}};
         }},
        {"vat_adjustment_create", "till",
         [](FaultTill& t) -> json {
           return {{"draft", json::array({"2025-03-01", "output", 19, 100, 19, "Oubli de facture"})},
                   {"authToken", t.manager_token}};
         }},
        {"bank_statement_import", "till",
         [](FaultTill& t) -> json { return {{"draft", statement_draft("walk")}, {"authToken", t.manager_token}}; },
         "", {}, {}, 4},
        {"bank_statement_match", "bank-statement",
         [](FaultTill& t) -> json {
           return {{"statementId", t.made["statement"]}, {"lineId", t.made["line-1"]},
                   {"journalId", t.made["journal"]},     {"amount", -100},
                   {"authToken", t.manager_token}};
         },
         "", {}, {}, 4},
        {"bank_statement_fee_post", "bank-statement",
         [](FaultTill& t) -> json {
           return {{"statementId", t.made["statement"]}, {"lineId", t.made["line-2"]}, {"authToken", t.manager_token}};
         },
         "", {}, {}, 4},
        {"bank_statement_finalize", "bank-ready",
         [](FaultTill& t) -> json { return {{"statementId", t.made["statement"]}, {"authToken", t.manager_token}}; },
         "", {}, {}, 4},
        {"bank_statement_delete", "bank-ready",
         [](FaultTill& t) -> json { return {{"statementId", t.made["statement"]}, {"authToken", t.manager_token}}; }},
    },
    {"bank_statements_list", "vat_period_preview", "vat_period_lines_page", "vat_periods_list"},
    {},
});

}  // namespace
}  // namespace kr::test
