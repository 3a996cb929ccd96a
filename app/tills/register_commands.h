#pragma once
// The register commands: this PC's binding (show, retry, list, revoke,
// rename), the till sessions and held carts, and the journal of removed
// cart lines. Each acts on the register of the calling window.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "db/registers/register_binding.h"

namespace kr::app {
class CommandTable;
}

namespace kr::app::tills {

struct RegisterBindingStatus {
  std::optional<registers::RegisterBinding> binding;
  std::optional<std::string> error;
  std::string machine_id;
  bool legacy_data_detected = false;
  std::string driver;  // "sqlite" or "postgres"
  std::string data_directory;
};

nlohmann::ordered_json register_binding_status_json(const RegisterBindingStatus& s);

RegisterBindingStatus register_binding_status_get(App& app, std::string_view window);
registers::RegisterBinding register_binding_retry_run(App& app, std::string_view window, const std::string& token);
void register_binding_revoke_run(App& app, const std::string& machine_id, const std::string& token);
registers::RegisterBinding register_rename_run(App& app, std::string_view window, const std::string& name);

// The register rows of the command table (with the tills' rows).
void add_registers_commands(CommandTable& table);

}  // namespace kr::app::tills
