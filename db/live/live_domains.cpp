/*
 * Turns changed table names into the domain list and JSON text of a live event. A name is looked
 * up in one ordered prefix table, the domain found becomes its text, and the texts are sorted and
 * stripped of duplicates before they are written as JSON. Nothing here touches a database or keeps
 * state between calls.
 */
#include "db/live/live_domains.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace kr::db {

namespace {

using D = LiveDomain;
// The size must equal the number of entries: a spare slot would hold an empty prefix, which
// matches every name, so no table would reach Other. A new prefix goes above any shorter one that
// it begins with.
constexpr std::array<std::pair<std::string_view, LiveDomain>, 45> kRules = {{
    {"purchase_product_variants", D::Products},
    {"purchase", D::Purchases},
    {"landed_cost", D::Purchases},
    {"supplier_catalog", D::Purchases},
    {"supplier", D::Contacts},
    {"customer_credit", D::Contacts},
    {"contact", D::Contacts},
    {"archived_contact", D::Contacts},
    {"customer_", D::Sales},
    {"sales", D::Sales},
    {"sale_", D::Sales},
    {"delivery_note", D::Sales},
    {"repair", D::Sales},
    {"fiscal", D::Sales},
    {"product", D::Products},
    {"archived_product", D::Products},
    {"weighted_product", D::Products},
    {"inventory", D::Products},
    {"stock", D::Products},
    {"price", D::Products},
    {"catalog", D::Products},
    {"assembl", D::Products},
    {"serial_device", D::Settings},
    {"cash", D::Cash},
    {"shift", D::Cash},
    {"work_session", D::Cash},
    {"closure", D::Cash},
    {"business_day", D::Cash},
    {"pending_handover", D::Cash},
    {"expense", D::Cash},
    {"recurring", D::Cash},
    {"bank", D::Cash},
    {"app_settings", D::Settings},
    {"store_profile", D::Settings},
    {"user", D::Staff},
    {"register", D::Staff},
    {"staff", D::Staff},
    {"employee", D::Staff},
    {"attendance", D::Staff},
    {"payroll", D::Staff},
    {"accounting", D::Accounting},
    {"general_ledger", D::Accounting},
    {"ledger", D::Accounting},
    {"vat", D::Accounting},
    {"management_pack", D::Accounting},
}};

}  // namespace

std::string_view live_domain_text(LiveDomain d) {
  switch (d) {
    case D::Products: return "products";
    case D::Purchases: return "purchases";
    case D::Contacts: return "contacts";
    case D::Sales: return "sales";
    case D::Settings: return "settings";
    case D::Cash: return "cash";
    case D::Staff: return "staff";
    case D::Accounting: return "accounting";
    case D::Other: return "other";
  }
  // Reached only by a value that is none of the enumerators.
  return "other";
}

LiveDomain live_domain_of_table(std::string_view table) {
  for (const auto& [prefix, domain] : kRules) {
    if (table.starts_with(prefix)) return domain;
  }
  return D::Other;
}

std::vector<std::string> live_domains_of_tables(const std::vector<std::string>& tables) {
  std::vector<std::string> out;
  out.reserve(tables.size());
  for (const auto& t : tables) out.emplace_back(live_domain_text(live_domain_of_table(t)));
  // unique drops only equal neighbours, hence the sort first: sales, cash_movements and sale_lines
  // give "sales", "cash", "sales", which end as "cash", "sales".
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> all_named_live_domains() {
  return {"products", "sales", "contacts", "purchases", "cash", "settings", "staff", "accounting"};
}

// An empty list gives {"domains":[]}.
std::string live_payload(const std::vector<std::string>& domains) {
  return nlohmann::json{{"domains", domains}}.dump();
}

}  // namespace kr::db
