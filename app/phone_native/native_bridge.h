#pragma once
// The one way from the core to a phone's own functions: the method and its
// payload go to the native side registered with the application (a phone
// run registers one, see native_side.h), its answer or error text comes
// back unchanged. On a PC there is no native side: every call answers
// "phone:unavailable" and does nothing else.
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"

namespace kr::phone {

nlohmann::json phone_native_call(app::App& app, std::string_view method, const nlohmann::json& payload);

}  // namespace kr::phone
