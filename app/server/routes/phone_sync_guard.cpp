#include "app/server/routes/phone_sync_guard.h"

#include "app/server/routes/route_frame.h"
#include "app/tills/window_bindings.h"
#include "db/cash/cash_transfers.h"
#include "db/cash/shifts.h"
#include "db/phone/phone_devices.h"
#include "db/sales/phone_intake.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::app::server {

namespace {
constexpr std::string_view kDayRequired = "An open business day is required";
}

void sync_refusal(const std::string& error_text) {
  refuse(409, "sync:" + sales::refusal_code_for(error_text) + ": " + error_text);
}

cash::RegisterShift ensure_sync_business_day(db::DbState& db, const std::string& register_id,
                                             const std::string& user_id, const std::string& user_name) {
  cash::RegisterShift shift;
  shift.id = "shift-" + now_unix_text() + "-" + unique_id_suffix();
  shift.registerId = register_id;
  shift.businessDate = local_date_today();
  shift.openedByUserId = user_id;
  shift.openedByUserName = user_name;
  shift.openedAt = now_timestamp_text();
  shift.status = "open";
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // As a till's own opening: a closure of the day the drawer was left on
    // is waited for, or the float would hold what it takes to the safe.
    cash::lock_day_opening(c, register_id, shift.businessDate);
    // Two writes of a phone may race here: the second books on the first's
    // shift instead of opening another one on the same register.
    if (auto open = cash::open_shift_in(c, register_id, std::nullopt, true)) return *open;
    // Nobody counted the drawer: the day opens on what it was left with.
    shift.openingFloat = cash::register_opening_balance(c, register_id);
    cash::business_day_open_in(c, shift, std::nullopt);
    return shift;
  });
}

SyncWriteTarget phone_sync_guard(const LanServerState& state, const AuthContext& who) {
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  std::optional<std::string> reg;
  if (who.device_id) reg = answering(500, [&] { return phone::phone_device_register(db, *who.device_id); });
  if (!reg) {
    try {
      reg = tills::require_bound_register(*state.app, "main");
    } catch (const Error& e) {
      refuse(409, std::string("sync:no-register: ") + e.what());
    }
  }
  auto shift = answering(500, [&] { return cash::open_shift_of_register(db, *reg, std::nullopt); });
  if (!shift) {
    if (!who.device_id) sync_refusal(std::string(kDayRequired));
    try {
      shift = ensure_sync_business_day(db, *reg, who.user_id, who.user_name);
    } catch (const Error& e) {
      sync_refusal(std::string(kDayRequired) + ": " + e.what());
    }
  }
  SyncWriteTarget out{*shift, *reg, shift->businessDate};
  if (trim_unicode_white_space(out.business_date).empty()) out.business_date = local_date_today();
  return out;
}

}  // namespace kr::app::server
