/*
 * Guards a route runs around its work: the caller's right, the cursor its body expects and the
 * number in its path. Each either passes or ends the request with a refusal, so handlers carry on
 * without error branches. The identity guards hand back the caller, whom handlers then name as the
 * actor.
 */
#include "app/server/routes/route_steps.h"

#include "app/command/arg_kinds.h"
#include "app/server/write_layers.h"
#include "app/sales/sale_events.h"
#include "db/events/domain_events.h"

namespace kr::app::server {

const AuthContext& require_flag(const LanRequest& req, std::string_view flag) {
  const AuthContext& who = identity(req);
  // Resolves to the overload taking an AuthContext, so this is not recursion.
  require_flag(who, flag);
  return who;
}

const AuthContext& require_manager(const LanRequest& req) {
  const AuthContext& who = identity(req);
  require_manager(who);
  return who;
}

void body_cursor_check(const LanServerState& state, const std::optional<std::int64_t>& expected) {
  if (!expected) return;
  answering(409, [&] { db::check_expected_cursor(*lan_db(state), expected); });
}

void body_cursor_check(const LanServerState& state, const LanRequest& req,
                       const std::optional<std::int64_t>& expected) {
  if (!expected) return;
  const auto db = lan_db(state);
  try {
    db::check_expected_cursor(*db, expected);
  } catch (const Error& e) {
    // Asked only once the cursor has failed; an error in this lookup itself answers 500, not 409.
    if (answering(500, [&] { return replays_applied_write(*db, req); })) return;
    refuse_error(e, 409);
  }
}

std::int64_t path_i64(const LanRequest& req, const std::string& name) {
  const auto it = req.params.find(name);
  const std::string text = it == req.params.end() ? std::string() : it->second;
  std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool ok = i < text.size();
  // 128 bits, because a magnitude at the limit may take one more digit before the check: 2^63 * 10
  // + 9 overflows 64.
  unsigned __int128 magnitude = 0;
  for (; ok && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      ok = false;
      break;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Past the widest magnitude (2^63 for a negative number): out of range.
    if (magnitude > (static_cast<unsigned __int128>(1) << 63)) ok = false;
  }
  const bool negative = !text.empty() && text[0] == '-';
  if (ok && !negative && magnitude > static_cast<unsigned __int128>(INT64_MAX)) ok = false;
  if (!ok) refuse(400, "Invalid URL: Cannot parse `" + text + "` to a `i64`");
  // Negated while still wide: -9223372036854775808 is valid, but its magnitude does not fit
  // std::int64_t.
  return negative ? static_cast<std::int64_t>(-static_cast<__int128>(magnitude)) : static_cast<std::int64_t>(magnitude);
}

void announce_stock_change(const LanServerState& state) { emit_inventory_update(*state.app); }

}  // namespace kr::app::server
