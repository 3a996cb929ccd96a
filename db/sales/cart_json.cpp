/*
 * Turns cart lines and register session states to and from JSON by handing each call to the
 * readers and writers driven by the schemas, so no field rule lives here. The value and text
 * readers let errors through, while the two column readers catch Error and fall back to an empty
 * value.
 */
#include "db/sales/cart_json.h"

#include "db/error.h"

namespace kr::sales {

CartItem read_cart_item_value(const nlohmann::json& value) { return json::read_value_as<CartItem>(value); }
void write_cart_item(std::string& out, const CartItem& item) { json::append_json(out, item); }

RegisterSessionState read_register_session_value(const nlohmann::json& value) {
  return json::read_value_as<RegisterSessionState>(value);
}
RegisterSessionState read_register_session_text(std::string_view text) {
  return json::read_text_as<RegisterSessionState>(text);
}
void write_register_session(std::string& out, const RegisterSessionState& state) { json::append_json(out, state); }

std::string client_carts_json(const ClientCarts& carts) { return json::to_json_text(carts); }
std::string assigned_clients_json(const nlohmann::json& assigned) { return json::to_json_text(assigned); }

ClientCarts client_carts_from_column(std::string_view text) {
  try {
    return json::read_text_as<ClientCarts>(text);
  } catch (const Error&) {
    return {};
  }
}

nlohmann::json assigned_clients_from_column(std::string_view text) {
  try {
    return json::read_text_as<nlohmann::json>(text);
  } catch (const Error&) {
    // A bare `{}` would give JSON null here, so the empty object is spelled out.
    return nlohmann::json::object();
  }
}

}  // namespace kr::sales
