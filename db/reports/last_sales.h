#pragma once
// When each article last sold, for the dormant-stock report: read from the
// newest times kept for each article and month (item_last_sales.h), so the
// report costs about the number of articles, whatever the years of sales
// behind them or the articles that never sold.
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::reports {

struct LastSale {
  std::string name;        // the sale line's name as written
  std::string lastSaleAt;  // the newest timestamp of a line of that name with a quantity above 0
};

// The names met on sale lines of quantity above 0 whose sale's timestamp is
// at or before `until` (the end of the period's last day, as the screen
// writes an instant: "…mmmZ"), each once with its newest timestamp, in no set
// order (the screen matches them to its articles, trimmed and in lower
// case). Refuses "Date de fin invalide" when `until` is not such an instant.
std::vector<LastSale> last_sales_until(db::DbState& db, const std::string& until);

}  // namespace kr::reports

template <>
struct kr::json::Schema<kr::reports::LastSale> {
  using R = kr::reports::LastSale;
  static constexpr std::string_view name = "LastSale";
  static constexpr std::array fields = {
      field<&R::name>("name"),
      field<&R::lastSaleAt>("lastSaleAt"),
  };
};
