#pragma once
// The staff manager guard shared by the staff and payroll commands.
#include <string>

#include "app/command/app_handle.h"
#include "db/auth/session_check.h"

namespace kr::app {

// A session whose role is exactly "manager", else "La gestion du personnel
// est réservée au responsable" (after the session's own refusals).
auth::SessionUser require_staff_manager(App& app, const std::string& token);

}  // namespace kr::app
