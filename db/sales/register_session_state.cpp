/*
 * Stops at the first cart with lines; a client key with an empty cart does not count.
 */
#include "db/sales/register_session_state.h"

namespace kr::sales {

bool holds_sale_in_progress(const RegisterSessionState& state) {
  for (const auto& [key, lines] : state.clientCarts) {
    if (!lines.empty()) return true;
  }
  return false;
}

}  // namespace kr::sales
