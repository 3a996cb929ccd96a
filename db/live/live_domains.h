#pragma once
// The areas of data a window reloads when told that something changed. Every
// emitter of "kr-live" (the PostgreSQL listener, the SQLite poller, the LAN
// server) names the changed tables through the one mapping below.
#include <string>
#include <string_view>
#include <vector>

namespace kr::db {

enum class LiveDomain { Products, Purchases, Contacts, Sales, Settings, Cash, Staff, Accounting, Other };

// "products", "purchases", "contacts", "sales", "settings", "cash", "staff",
// "accounting", "other".
std::string_view live_domain_text(LiveDomain d);

// The domain of a table, by the first matching name prefix of an ordered
// list (byte comparison, case-sensitive); a name no prefix matches is
// "other". Order matters: purchase_product_variants are products before
// purchase* are purchases; supplier_catalog* are purchases before supplier*
// are contacts; customer_credit* are contacts before customer_* are sales.
LiveDomain live_domain_of_table(std::string_view table);

// The distinct domains of the tables, sorted by text (byte order): the
// "domains" list of one "kr-live" event.
std::vector<std::string> live_domains_of_tables(const std::vector<std::string>& tables);

// The eight named domains in their fixed order ("other" is not among them):
// what a listener announces after a lost connection, when anything may have
// changed unseen.
std::vector<std::string> all_named_live_domains();

// The "kr-live" payload {"domains":[...]}, the list written as given.
std::string live_payload(const std::vector<std::string>& domains);

}  // namespace kr::db
