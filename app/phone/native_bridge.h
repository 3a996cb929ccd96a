#pragma once
// The one way from the core to a phone's own functions. On a PC there is no
// phone side: every call answers "phone:unavailable" and does nothing else.
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"

namespace kr::phone {

nlohmann::json phone_native_call(app::App& app, std::string_view method, const nlohmann::json& payload);

}  // namespace kr::phone
