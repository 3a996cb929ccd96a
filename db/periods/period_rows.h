#pragma once
// The row form of a period, shared by the register, opening and finalising.
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/periods/period_records.h"

namespace kr::periods {

// Every column a period's summary is read from, in the record's order.
inline constexpr std::string_view kPeriodColumns =
    "id,name,start_date,end_date,state,opened_at,opened_by_name,closed_at,closed_by_name,note,"
    "opening_inventory_value,closing_inventory_value,opening_customer_receivables,closing_customer_receivables,"
    "opening_supplier_payables,closing_supplier_payables,opening_cash_total,closing_cash_total,sales_revenue,"
    "cost_of_goods_sold,gross_profit,expenses,net_profit,sale_count,expense_count";

AccountingPeriod accounting_period_row(const db::Row& r);

// The period of that id; `lock` reads it FOR UPDATE on PostgreSQL.
std::optional<AccountingPeriod> period_by_id(db::Connection& c, const std::string& id, bool lock);

}  // namespace kr::periods
