#pragma once
// The VAT ledger's records: one line per source document and rate, a period
// (a preview or a filed period) with its totals, and the draft of a manual
// adjustment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/json/record.h"

namespace kr::vat {

struct VatLine {
  std::int64_t lineNo = 0;
  std::string direction;  // "output" or "input"
  std::string sourceKind;
  std::string sourceId;
  std::string sourceNumber;
  std::string postingDate;
  std::string description;
  double vatRate = 0;
  double taxableAmount = 0;
  double taxAmount = 0;
  double totalAmount = 0;
};

struct VatPeriod {
  std::string id;  // "preview", or "vat-<start>-<end>" once filed
  std::string startDate;
  std::string endDate;
  std::string status;  // "draft" or "filed"
  std::optional<std::string> filedAt;
  std::optional<std::string> filedBy;
  std::optional<std::string> filedByName;
  double outputTax = 0;
  double inputTax = 0;
  double adjustmentTax = 0;
  double netTax = 0;
  std::vector<VatLine> lines;
  // Set when the period holds more lines than one reply lists: the next
  // ones are asked page by page from it.
  std::optional<std::string> linesCursor;
};

// The lines of a period after a cursor, and the cursor of the next page.
struct VatLinePage {
  std::vector<VatLine> lines;
  std::optional<std::string> linesCursor;
};

struct VatAdjustmentDraft {
  std::string postingDate;
  std::string direction;
  double vatRate = 0;
  double taxableAmount = 0;
  double taxAmount = 0;
  std::string description;
};

VatAdjustmentDraft read_vat_adjustment_draft(const nlohmann::json& value);
std::string write_vat_line_json(const VatLine& l);
std::string write_vat_period_json(const VatPeriod& p);
std::string write_vat_periods_json(const std::vector<VatPeriod>& list);
std::string write_vat_line_page_json(const VatLinePage& p);

}  // namespace kr::vat

template <>
struct kr::json::Schema<kr::vat::VatLine> {
  using R = kr::vat::VatLine;
  static constexpr std::string_view name = "VatLine";
  static constexpr std::array fields = {
      field<&R::lineNo>("lineNo"),
      field<&R::direction>("direction"),
      field<&R::sourceKind>("sourceKind"),
      field<&R::sourceId>("sourceId"),
      field<&R::sourceNumber>("sourceNumber"),
      field<&R::postingDate>("postingDate"),
      field<&R::description>("description"),
      field<&R::vatRate>("vatRate"),
      field<&R::taxableAmount>("taxableAmount"),
      field<&R::taxAmount>("taxAmount"),
      field<&R::totalAmount>("totalAmount"),
  };
};

template <>
struct kr::json::Schema<kr::vat::VatPeriod> {
  using R = kr::vat::VatPeriod;
  static constexpr std::string_view name = "VatPeriod";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::startDate>("startDate"),
      field<&R::endDate>("endDate"),
      field<&R::status>("status"),
      field<&R::filedAt>("filedAt"),
      field<&R::filedBy>("filedBy"),
      field<&R::filedByName>("filedByName"),
      field<&R::outputTax>("outputTax"),
      field<&R::inputTax>("inputTax"),
      field<&R::adjustmentTax>("adjustmentTax"),
      field<&R::netTax>("netTax"),
      field<&R::lines>("lines"),
      field<&R::linesCursor>("linesCursor", {.emit = Emit::WhenSet}),
  };
};

template <>
struct kr::json::Schema<kr::vat::VatLinePage> {
  using R = kr::vat::VatLinePage;
  static constexpr std::string_view name = "VatLinePage";
  static constexpr std::array fields = {
      field<&R::lines>("lines"),
      field<&R::linesCursor>("linesCursor", {.emit = Emit::WhenSet}),
  };
};

template <>
struct kr::json::Schema<kr::vat::VatAdjustmentDraft> {
  using R = kr::vat::VatAdjustmentDraft;
  static constexpr std::string_view name = "VatAdjustmentDraft";
  static constexpr std::array fields = {
      field<&R::postingDate>("postingDate"),     field<&R::direction>("direction"),
      field<&R::vatRate>("vatRate"),             field<&R::taxableAmount>("taxableAmount"),
      field<&R::taxAmount>("taxAmount"),         field<&R::description>("description"),
  };
};
