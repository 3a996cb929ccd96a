#pragma once
// The sales report of a date range (reply of reports_sales_figures) and the
// sales changed after a revision (reply of sales_changed_since). Only
// written.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sales/sale.h"

namespace kr::sales {

struct SalesFiguresSummary {
  double grossRevenue = 0;
  double netRevenue = 0;
  double recognizedRevenue = 0;
  double refunds = 0;
  double cost = 0;
  double margin = 0;
  double profit = 0;
  std::uint32_t ticketCount = 0;
  double averageTicket = 0;
  double marginPercent = 0;
};

// The rows below carry the summary's ten figures flat, after their own keys.
struct SalesFiguresPeriod {
  std::string key;
  SalesFiguresSummary figures;
};

struct SalesFiguresCashier {
  std::string id;
  std::string name;
  SalesFiguresSummary figures;
};

struct SalesFiguresPayment {
  std::string paymentMethod;
  SalesFiguresSummary figures;
};

struct SalesFiguresBreakdown {
  std::string label;
  double quantity = 0;
  double revenue = 0;
  double cost = 0;
  double margin = 0;
};

struct SalesFigures {
  SalesFiguresSummary summary;
  std::vector<SalesFiguresPeriod> periods;
  std::vector<SalesFiguresPeriod> dailyPeriods;
  std::vector<SalesFiguresBreakdown> categories;
  std::vector<SalesFiguresBreakdown> productLines;
  std::vector<SalesFiguresCashier> cashiers;
  std::vector<SalesFiguresPayment> payments;
};

struct SalesChangeSet {
  std::vector<Sale> changed;
  std::vector<std::string> removed;
  std::int64_t rev = 0;
};

}  // namespace kr::sales
