#pragma once
// The sales-figures report of a date range, computed from plain records:
// figures for the whole range, per period (day, week or month), per day, per
// product category, per product line, per cashier and per payment method.
//
// Pure calculation: no database, no failure. Non-finite totals, quantities,
// prices and costs count as 0; texts that are no dates fall back to text
// comparison and text keys; the amounts of each figure are rounded to the
// cent once summed (a rate is not).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/function_ref.h"
#include "db/sales/sales_figures.h"

namespace kr::reports {

struct ReportSaleItem {
  std::optional<double> unitCost;
  std::string id;  // the product id
  std::string name;
  double quantity = 0;
  double price = 0;  // unit price
  double vatRate = 0;  // percent, in the price
};

struct ReportSale {
  std::string timestamp;
  std::vector<ReportSaleItem> items;
  std::string paymentMethod;
  std::string cashierName;
  std::string cashierId;
  std::optional<std::string> businessDate;
  // The ids of the lines refunded one by one.
  std::optional<std::vector<std::string>> refundedItems;
  double total = 0;  // negative for a sale that pays money back
  double stampDuty = 0;  // in the total, and no income of the shop
  bool fullyRefunded = false;
  // Taken back whole within the report's range: its amounts count, as no
  // ticket.
  bool ticketless = false;
};

struct ReportProduct {
  std::string id;
  std::string name;
  std::optional<std::string> category;
};

enum class Aggregation { Day, Week, Month };

// The report of the sales whose date (business date, else timestamp; its
// first ten bytes) lies between from and to (swapped when from > to, compared
// as texts). Without an aggregation the range's day count picks it: up to 45
// days by day, up to 370 by week, beyond by month (an unusable range: day).
sales::SalesFigures aggregate_report_days(const std::vector<ReportSale>& sales,
                                          const std::vector<ReportProduct>& products, std::string_view from,
                                          std::string_view to, std::optional<Aggregation> aggregation);

// The same report made one sale at a time, in the report's order, none of
// them held: each sale is given with what names the category of each of
// its lines.
class ReportAggregator {
 public:
  using CategoryOf = FunctionRef<const std::string&(const ReportSaleItem&)>;
  ReportAggregator(std::string_view from, std::string_view to, std::optional<Aggregation> aggregation);
  ~ReportAggregator();
  ReportAggregator(const ReportAggregator&) = delete;
  ReportAggregator& operator=(const ReportAggregator&) = delete;
  void add(const ReportSale& sale, CategoryOf category_of);
  sales::SalesFigures finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The steps, exposed for their own tests.

// Days since 1970-01-01 of a text whose first ten bytes read "Y-M-D" (year
// any signed integer, month 1..12, day 1..31, unchecked against the month:
// "2024-02-31" is 2 March); none when the text is no date.
std::optional<std::int64_t> report_date_prefix(std::string_view text);

// Every day from lo to hi inclusive as "YYYY-MM-DD"; empty when either is no
// date or lo is after hi.
std::vector<std::string> report_range_days(std::string_view lo, std::string_view hi);

// The bucket of a date text: the text itself by day, the Monday of its week,
// or the first of its month; a text that is no date is its own key.
std::string report_bucket_key(Aggregation aggregation, std::string_view date_text);

}  // namespace kr::reports
