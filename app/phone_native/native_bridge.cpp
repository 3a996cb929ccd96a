/*
 * Looks the native side up at each call and fails before forwarding anything when there is none.
 */
#include "app/phone_native/native_bridge.h"

#include "app/phone_native/native_side.h"
#include "db/error.h"

namespace kr::phone {

nlohmann::json phone_native_call(app::App& app, std::string_view method, const nlohmann::json& payload) {
  auto side = app.try_state<NativeSide>();
  if (!side) fail("phone:unavailable");
  return side->call(method, payload);
}

}  // namespace kr::phone
