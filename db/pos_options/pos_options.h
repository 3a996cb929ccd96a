#pragma once
// The shop's six sales switches, stored as one JSON object under the
// app_settings key "pos-options". No row means the defaults; a stored text
// that does not read makes every read fail ("Options POS invalides: ..."),
// never silently the defaults.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::pos {

inline constexpr std::string_view kPosOptionsKey = "pos-options";

struct PosOptions {
  bool skip_quick_sale_confirm = false;
  bool financial_only_mode = false;
  bool allow_negative_stock = true;
  bool confirm_sales_without_stock = false;
  bool weighted_average_pricing = false;
  bool enable_stamp_duty = false;

  bool operator==(const PosOptions&) const = default;
};

// JSON names in record order.
inline constexpr std::array<std::string_view, 6> kPosOptionNames = {
    "skipQuickSaleConfirm", "financialOnlyMode", "allowNegativeStock",
    "confirmSalesWithoutStock", "weightedAveragePricing", "enableStampDuty"};

// The written form: all six members in order, compact.
std::string pos_options_json_text(const PosOptions& o);
nlohmann::ordered_json pos_options_json(const PosOptions& o);

// A stored text (none: the defaults). Errors: "Options POS invalides: "
// followed by the reader's message and its position.
PosOptions pos_options_from_value(const std::optional<std::string>& stored);

// The command argument: an object (members optional, others ignored, each
// a boolean) or a list of at most six booleans. Errors are the reader's
// message without position, e.g. "invalid type: null, expected a boolean",
// "invalid length 7, expected fewer elements in array".
PosOptions pos_options_from_json(const nlohmann::json& v);

PosOptions pos_options_read(db::DbState& db);
// Inside a caller's transaction (sale, checkout, exchange).
PosOptions pos_options_read(db::Connection& c);
// The statement pos_options_read asks (its one parameter: kPosOptionsKey),
// for a caller that sends it together with its own; its one column is the
// stored text pos_options_from_value reads.
std::string_view pos_options_sql(const db::Connection& c);
void pos_options_write(db::DbState& db, const PosOptions& o);

}  // namespace kr::pos

// Every switch is optional and keeps its default when left out.
template <>
struct kr::json::Schema<kr::pos::PosOptions> {
  using R = kr::pos::PosOptions;
  static constexpr std::string_view name = "PosOptions";
  static constexpr std::array fields = {
      field<&R::skip_quick_sale_confirm>("skipQuickSaleConfirm", {.absent = Absent::Keep}),
      field<&R::financial_only_mode>("financialOnlyMode", {.absent = Absent::Keep}),
      field<&R::allow_negative_stock>("allowNegativeStock", {.absent = Absent::Keep}),
      field<&R::confirm_sales_without_stock>("confirmSalesWithoutStock", {.absent = Absent::Keep}),
      field<&R::weighted_average_pricing>("weightedAveragePricing", {.absent = Absent::Keep}),
      field<&R::enable_stamp_duty>("enableStampDuty", {.absent = Absent::Keep}),
  };
};
