#pragma once
// Sends "kr-live" with {"domains":[...]} to every window.
#include <string>
#include <vector>

#include "app/command/invoke.h"

namespace kr::app {

inline constexpr const char* kLiveEvent = "kr-live";

// The list is sent as given (callers sort and de-duplicate where they need
// to). A window that cannot take the event simply misses it: an emitter never
// fails because of one.
void emit_live_domains(EventSink& sink, const std::vector<std::string>& domains) noexcept;

}  // namespace kr::app
