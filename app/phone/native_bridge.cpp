/*
 * Refuses by throwing through fail, so callers never receive JSON back.
 */
#include "app/phone/native_bridge.h"

#include "db/error.h"

namespace kr::phone {

nlohmann::json phone_native_call(app::App&, std::string_view, const nlohmann::json&) { fail("phone:unavailable"); }

}  // namespace kr::phone
