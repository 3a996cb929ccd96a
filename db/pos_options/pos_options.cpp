/*
 * Moves the sales switches between the struct, JSON and the settings row. Both pos_options_read
 * overloads hand the text they find to pos_options_from_value, so a read inside a sale's
 * transaction and one outside it treat a missing or unreadable row alike.
 */
#include "db/pos_options/pos_options.h"

#include "db/settings/app_settings.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::pos {
namespace {

// The index follows kPosOptionNames: 1 is financialOnlyMode, 4 weightedAveragePricing. Anything
// from 5 up lands on enable_stamp_duty, so a seventh name without its own case would repeat that
// switch.
bool& member(PosOptions& o, std::size_t i) {
  switch (i) {
    case 0: return o.skip_quick_sale_confirm;
    case 1: return o.financial_only_mode;
    case 2: return o.allow_negative_stock;
    case 3: return o.confirm_sales_without_stock;
    case 4: return o.weighted_average_pricing;
    default: return o.enable_stamp_duty;
  }
}

}  // namespace

nlohmann::ordered_json pos_options_json(const PosOptions& o) {
  nlohmann::ordered_json j;
  // member gives a mutable reference, which a const record cannot supply; hence the copy.
  PosOptions copy = o;
  for (std::size_t i = 0; i < kPosOptionNames.size(); ++i) j[std::string(kPosOptionNames[i])] = member(copy, i);
  return j;
}

std::string pos_options_json_text(const PosOptions& o) { return json::to_json_text(o); }

PosOptions pos_options_from_value(const std::optional<std::string>& stored) {
  if (!stored) return PosOptions{};
  try {
    return json::read_text_as<PosOptions>(*stored);
  } catch (const Error& e) {
    fail(std::string("Options POS invalides: ") + e.what());
  }
}

PosOptions pos_options_from_json(const nlohmann::json& v) { return json::read_value_as<PosOptions>(v); }

PosOptions pos_options_read(db::DbState& db) { return pos_options_from_value(db::app_setting_read(db, kPosOptionsKey)); }

std::string_view pos_options_sql(const db::Connection& c) {
  return c.pick("SELECT value_json FROM app_settings WHERE key=?1", "SELECT value_json FROM app_settings WHERE key=$1");
}

PosOptions pos_options_read(db::Connection& c) {
  auto stored = c.optional(pos_options_sql(c), {kPosOptionsKey}, [](const db::Row& r) { return r.text(0); });
  return pos_options_from_value(stored);
}

void pos_options_write(db::DbState& db, const PosOptions& o) {
  db::settings_put(db, kPosOptionsKey, pos_options_json_text(o), now_timestamp_text());
}

}  // namespace kr::pos
