// Table → live domain mapping, the domain list of one event, and its payload.
#include <gtest/gtest.h>

#include "db/live/live_domains.h"

namespace kr::db {
namespace {

// Rules are tried in order and the first prefix that fits decides, so a narrow rule has to stand
// before the wider one it is an exception to. Moving a rule can change the domain of tables it
// doesn't seem to concern.
TEST(LiveDomains, TablesMapByTheFirstMatchingPrefix) {
  // For example, "supplier_catalog_items" belongs to purchases, while "supplier_payments" falls
  // through to the wider supplier rule and becomes contacts. A name that fits no rule, the empty
  // one included, gives "other" and not an error.
  const std::pair<const char*, const char*> cases[] = {
      // Order-sensitive pairs: the earlier rule wins.
      {"purchase_product_variants", "products"},
      {"purchase_orders", "purchases"},
      {"purchases", "purchases"},
      {"supplier_catalog_items", "purchases"},
      {"supplier_payments", "contacts"},
      {"suppliers", "contacts"},
      {"customer_credit_terms", "contacts"},
      {"customer_returns", "sales"},
      {"sales", "sales"},
      {"sale_lines", "sales"},
      {"salesman", "sales"},          // a prefix, not a word
      {"landed_costs", "purchases"},
      {"contacts", "contacts"},
      {"archived_contacts", "contacts"},
      {"delivery_notes", "sales"},
      {"repairs", "sales"},
      {"fiscal_documents", "sales"},
      {"products", "products"},
      {"archived_products", "products"},
      {"weighted_products", "products"},
      {"inventory_counts", "products"},
      {"stocktake_lines", "products"},
      {"price_lists", "products"},
      {"catalog_brands", "products"},
      {"assembly_recipes", "products"},
      {"serial_device_profiles", "settings"},
      {"cash_movements", "cash"},
      {"shifts", "cash"},
      {"work_sessions", "cash"},
      {"closures", "cash"},
      {"business_days", "cash"},
      {"pending_handovers", "cash"},
      {"expenses", "cash"},
      {"recurring_charges", "cash"},
      {"bank_accounts", "cash"},
      {"app_settings", "settings"},
      {"store_profile", "settings"},
      {"users", "staff"},
      {"registers", "staff"},
      {"staff_remarks", "staff"},
      {"payroll_entries", "staff"},
      {"accounting_periods", "accounting"},
      {"general_ledger_entries", "accounting"},
      {"ledger_lines", "accounting"},
      {"vat_returns", "accounting"},
      {"management_pack_runs", "accounting"},
      {"employees", "staff"},
      {"attendance_entries", "staff"},
      {"attendance_corrections", "staff"},
      {"employee_absences", "staff"},
      {"gl_accounts", "other"},
      {"Sales", "other"},  // case-sensitive
      {"", "other"},
  };
  // The table name is printed on failure, since the loop reports the same source line for each
  // pair.
  for (const auto& [table, domain] : cases) EXPECT_EQ(live_domain_text(live_domain_of_table(table)), domain) << table;
}

TEST(LiveDomains, OneEventNamesEachDomainOnceInByteOrder) {
  // Four tables give two domains: "sales" appears twice and "customer_returns" maps to it as well.
  // "cash" comes first by byte order, although its table was third.
  EXPECT_EQ(live_domains_of_tables({"sales", "customer_returns", "cash_movements", "sales"}),
            (std::vector<std::string>{"cash", "sales"}));
  EXPECT_EQ(live_payload({"cash", "sales"}), R"({"domains":["cash","sales"]})");
  // Without domains the key stays, with an empty array, so a reader of the payload finds the same
  // shape.
  EXPECT_EQ(live_payload({}), R"({"domains":[]})");
}

}  // namespace
}  // namespace kr::db
