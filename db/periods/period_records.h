/*
 * Defines plain value structs for accounting periods and, after the namespace closes, a
 * kr::json::Schema specialisation for each that pairs its members with JSON keys. The four write
 * functions pass a record, or a list of them, to the generic JSON writer, which works from those
 * schemas. AccountingPeriodDetail nests the period and its line records, so its output draws on
 * their schemas too. Nothing here computes or checks a figure: the structs carry what the filling
 * code put in them.
 */
#pragma once
// The accounting periods' records: a period's summary, its snapshot and
// source rows, the detail that holds them all, and the answer to whether a
// period could be opened or finalised now.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::periods {

// The members run in the same order as the column list kPeriodColumns, from id to expenseCount, so
// a new member needs a place in the struct, in that list and in the schema below.
struct AccountingPeriod {
  std::string id;
  std::string name;
  std::string startDate;
  std::string endDate;
  std::string state;  // "open" or "final"
  std::string openedAt;
  std::string openedByName;
  // Without a value until something sets it, which keeps "not closed" apart from an empty text.
  std::optional<std::string> closedAt;
  std::optional<std::string> closedByName;
  std::string note;
  // Opening figures are plain numbers starting at 0, while their closing partners are optional: a
  // closing value of 0 is a real figure, and no value means none has been recorded.
  double openingInventoryValue = 0;
  std::optional<double> closingInventoryValue;
  double openingCustomerReceivables = 0;
  std::optional<double> closingCustomerReceivables;
  double openingSupplierPayables = 0;
  std::optional<double> closingSupplierPayables;
  double openingCashTotal = 0;
  std::optional<double> closingCashTotal;
  // The result figures are optional for the same reason as the closing ones; a netProfit of 0 is a
  // period that broke even, not one without a result.
  std::optional<double> salesRevenue;
  std::optional<double> costOfGoodsSold;
  std::optional<double> grossProfit;
  std::optional<double> expenses;
  std::optional<double> netProfit;
  std::int64_t saleCount = 0;
  std::int64_t expenseCount = 0;
};

// One product's stock in one phase. The phase is part of what identifies a line, since a product
// may have an opening and a closing line in the same list.
struct AccountingPeriodInventoryLine {
  std::string phase;  // "opening" or "closing"
  std::string productId;
  std::string productName;
  double quantity = 0;
  double unitCost = 0;
  // Held as its own figure: nothing here multiplies quantity by unitCost, so code that fills the
  // line must set all three consistently, for example 4, 2.5 and 10.
  double value = 0;
};

// Customers, suppliers and cash locations share this one shape, so a reader has to look at kind
// before interpreting entityId or amount.
struct AccountingPeriodBalanceLine {
  std::string phase;
  std::string kind;  // "customer", "supplier" or "cash"
  std::string entityId;
  std::string entityName;
  std::optional<std::string> subkind;  // a cash location's kind
  double amount = 0;
};

// Sales and expenses share one list, told apart by kind; sourceId should be read together with it.
struct AccountingPeriodSourceLine {
  std::string kind;  // "sale" or "expense"
  std::string sourceId;
  std::string postingDay;
  std::string label;
  double amount = 0;
  double cost = 0;
  // Stored beside amount and cost and not derived from them here, so the three must be set
  // together.
  double net = 0;
};

// Holds its period and lines by value, so it stays valid on its own after the rows it was built
// from are gone. The three lists start empty.
struct AccountingPeriodDetail {
  AccountingPeriod period;
  std::vector<AccountingPeriodInventoryLine> inventory;
  std::vector<AccountingPeriodBalanceLine> balances;
  std::vector<AccountingPeriodSourceLine> sources;
};

// There is no yes-or-no member: opening and closing each have their own optional reason, so one
// can be present without the other.
struct AccountingPeriodAvailability {
  std::string today;
  std::optional<std::string> openReason;
  std::optional<std::string> closeReason;
  std::int64_t unclosedPostings = 0;
};

std::string write_accounting_period_json(const AccountingPeriod& p);
// Needs no schema for the list itself, just the one for its element type.
std::string write_accounting_periods_json(const std::vector<AccountingPeriod>& list);
std::string write_accounting_period_detail_json(const AccountingPeriodDetail& d);
std::string write_accounting_period_availability_json(const AccountingPeriodAvailability& a);

}  // namespace kr::periods

// A specialisation must be declared before anything uses the schema implicitly, which is why it
// stands in this header beside the struct and not in a source file.
template <>
struct kr::json::Schema<kr::periods::AccountingPeriod> {
  using R = kr::periods::AccountingPeriod;
  static constexpr std::string_view name = "AccountingPeriod";
  // The array's type is deduced, so field<> has to yield one common type whatever the member's own
  // type is. The quoted text is the JSON key and is independent of the member's name: renaming a
  // member leaves the key as it was, and a member left out here raises no compile error.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::state>("state"),
      field<&R::openedAt>("openedAt"),
      field<&R::openedByName>("openedByName"),
      field<&R::closedAt>("closedAt"),
      field<&R::closedByName>("closedByName"),
      field<&R::note>("note"),
      field<&R::openingInventoryValue>("openingInventoryValue"),
      field<&R::closingInventoryValue>("closingInventoryValue"),
      field<&R::openingCustomerReceivables>("openingCustomerReceivables"),
      field<&R::closingCustomerReceivables>("closingCustomerReceivables"),
      field<&R::openingSupplierPayables>("openingSupplierPayables"),
      field<&R::closingSupplierPayables>("closingSupplierPayables"),
      field<&R::openingCashTotal>("openingCashTotal"),
      field<&R::closingCashTotal>("closingCashTotal"),
      field<&R::salesRevenue>("salesRevenue"),
      field<&R::costOfGoodsSold>("costOfGoodsSold"),
      field<&R::grossProfit>("grossProfit"),
      field<&R::expenses>("expenses"),
      field<&R::netProfit>("netProfit"),
      field<&R::saleCount>("saleCount"),
      field<&R::expenseCount>("expenseCount"),
  };
};

template <>
struct kr::json::Schema<kr::periods::AccountingPeriodInventoryLine> {
  using R = kr::periods::AccountingPeriodInventoryLine;
  static constexpr std::string_view name = "AccountingPeriodInventoryLine";
  static constexpr std::array fields = {
      field<&R::phase>("phase"),       field<&R::productId>("productId"), field<&R::productName>("productName"),
      field<&R::quantity>("quantity"), field<&R::unitCost>("unitCost"),   field<&R::value>("value"),
  };
};

template <>
struct kr::json::Schema<kr::periods::AccountingPeriodBalanceLine> {
  using R = kr::periods::AccountingPeriodBalanceLine;
  static constexpr std::string_view name = "AccountingPeriodBalanceLine";
  static constexpr std::array fields = {
      field<&R::phase>("phase"),           field<&R::kind>("kind"),       field<&R::entityId>("entityId"),
      field<&R::entityName>("entityName"), field<&R::subkind>("subkind"), field<&R::amount>("amount"),
  };
};

template <>
struct kr::json::Schema<kr::periods::AccountingPeriodSourceLine> {
  using R = kr::periods::AccountingPeriodSourceLine;
  static constexpr std::string_view name = "AccountingPeriodSourceLine";
  static constexpr std::array fields = {
      field<&R::kind>("kind"),   field<&R::sourceId>("sourceId"), field<&R::postingDay>("postingDay"),
      field<&R::label>("label"), field<&R::amount>("amount"),     field<&R::cost>("cost"),
      field<&R::net>("net"),
  };
};

// Comes after the schemas of the period and the three line types, so those are already declared
// when the nested members need them.
template <>
struct kr::json::Schema<kr::periods::AccountingPeriodDetail> {
  using R = kr::periods::AccountingPeriodDetail;
  static constexpr std::string_view name = "AccountingPeriodDetail";
  static constexpr std::array fields = {
      field<&R::period>("period"),
      field<&R::inventory>("inventory"),
      field<&R::balances>("balances"),
      field<&R::sources>("sources"),
  };
};

template <>
struct kr::json::Schema<kr::periods::AccountingPeriodAvailability> {
  using R = kr::periods::AccountingPeriodAvailability;
  static constexpr std::string_view name = "AccountingPeriodAvailability";
  static constexpr std::array fields = {
      field<&R::today>("today"),
      field<&R::openReason>("openReason"),
      field<&R::closeReason>("closeReason"),
      field<&R::unclosedPostings>("unclosedPostings"),
  };
};
