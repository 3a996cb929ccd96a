/*
 * Reads the closure's register inputs from JSON through their schema specialization.
 */
#include "db/cash/closure_json.h"

namespace kr::cash {

std::vector<ClosureRegisterInput> read_closure_registers_value(const nlohmann::json& value) {
  return json::read_value_as<std::vector<ClosureRegisterInput>>(value);
}

}  // namespace kr::cash
