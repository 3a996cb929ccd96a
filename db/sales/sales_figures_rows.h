#pragma once
// The sales-figures report of a date range, over the sales that
// sales_between_dates returns for it (every sale when a bound is no date)
// and the catalogue's categories.
#include <optional>
#include <string>

#include "db/frame/db_state.h"
#include "db/reports/report_aggregation.h"
#include "db/sales/sales_figures.h"

namespace kr::sales {

SalesFigures sales_figures_rows(db::DbState& db, const std::string& from, const std::string& to,
                                std::optional<reports::Aggregation> aggregation);

}  // namespace kr::sales
