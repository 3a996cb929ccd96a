#pragma once
// The JSON form of cart lines and of a register's session state. A cart line
// writes its four front-end extras only when set; the session state writes
// its nine keys and the carts' attempt ids and sources when it holds any, the carts as an
// object of client key → lines.
#include <string>
#include <string_view>

#include "db/json/record.h"
#include "db/sales/cart_item.h"
#include "db/sales/register_session_state.h"

template <>
struct kr::json::Schema<kr::sales::CartItem> {
  using R = kr::sales::CartItem;
  static constexpr std::string_view name = "CartItem";
  // The array form must reach originalPrice (position 8); packVariantIndex
  // and packSize may be left off before it, which is why a five-element array
  // is reported as short at position 7.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::quantity>("quantity"),
      field<&R::price>("price"),
      field<&R::barcode>("barcode", {.absent = Absent::KeepInObject}),
      field<&R::packVariantIndex>("packVariantIndex"),
      field<&R::packSize>("packSize", {.absent = Absent::Keep}),
      field<&R::originalName>("originalName", {.absent = Absent::KeepInObject}),
      field<&R::originalPrice>("originalPrice", {.absent = Absent::KeepInObject}),
      field<&R::productType>("productType", {.emit = Emit::WhenSet}),
      field<&R::bundleComponents>("bundleComponents", {.emit = Emit::WhenSet}),
      field<&R::vatRate>("vatRate", {.emit = Emit::WhenSet}),
      field<&R::serials>("serials", {.emit = Emit::WhenSet}),
  };
};

namespace kr::json {

// Client key → cart lines: a JSON object whose values are arrays of lines
// ("a map" when the whole is not an object).
template <>
struct Codec<kr::sales::ClientCarts> {
  using Lines = std::vector<kr::sales::CartItem>;
  static kr::sales::ClientCarts from_value(const nlohmann::json& v) {
    if (!v.is_object()) fail(type_message(v, "a map"));
    kr::sales::ClientCarts carts;
    for (auto it = v.begin(); it != v.end(); ++it) carts.emplace(it.key(), Codec<Lines>::from_value(it.value()));
    return carts;
  }
  static kr::sales::ClientCarts from_text(TextReader& t) {
    const auto c = t.peek();
    if (!c) t.fail_peek("EOF while parsing a value");
    if (*c != '{') t.fail_invalid_type("a map");
    t.begin_object();
    kr::sales::ClientCarts carts;
    bool first = true;
    std::string scratch;
    while (const auto key = t.next_key(first, scratch)) {
      std::string k(*key);
      t.object_colon();
      // A key given twice keeps its last value, as a parsed object would.
      carts.insert_or_assign(std::move(k), Codec<Lines>::from_text(t));
    }
    t.end_object();
    return carts;
  }
  static void write(std::string& out, const kr::sales::ClientCarts& carts) {
    out += '{';
    bool first = true;
    for (const auto& [key, lines] : carts) {
      if (!first) out += ',';
      first = false;
      write_key(out, key);
      Codec<Lines>::write(out, lines);
    }
    out += '}';
  }
};

}  // namespace kr::json

template <>
struct kr::json::Schema<kr::sales::RegisterSessionState> {
  using R = kr::sales::RegisterSessionState;
  static constexpr std::string_view name = "RegisterSessionState";
  static constexpr std::array fields = {
      field<&R::registerId>("registerId"),
      field<&R::activeClient>("activeClient"),
      field<&R::discount>("discount"),
      field<&R::discountType>("discountType"),
      field<&R::clientCarts>("clientCarts"),
      field<&R::updatedAt>("updatedAt"),
      // Any JSON, null included, kept as given.
      field<&R::assignedClients>("assignedClients", {.absent = Absent::Keep}),
      field<&R::ownerUserId>("ownerUserId", {.absent = Absent::Keep}),
      field<&R::ownerUserName>("ownerUserName", {.absent = Absent::Keep}),
      field<&R::attemptIds>("attemptIds", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
      field<&R::sources>("sources", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
  };
};

namespace kr::sales {

// A cart line from a parsed value (object or array; else "struct CartItem").
CartItem read_cart_item_value(const nlohmann::json& value);
void write_cart_item(std::string& out, const CartItem& item);

// A session state from a parsed value: the `session` argument of
// register_save_session and the checkout payload's `session`. Anything but
// an object or an array, null included: "expected struct RegisterSessionState".
RegisterSessionState read_register_session_value(const nlohmann::json& value);
// From JSON text (the older application's stores).
RegisterSessionState read_register_session_text(std::string_view text);
void write_register_session(std::string& out, const RegisterSessionState& state);

// The stored columns client_carts_json and assigned_clients_json.
std::string client_carts_json(const ClientCarts& carts);
std::string assigned_clients_json(const nlohmann::json& assigned);
// Reading them back never fails: a text that is not a carts map gives no
// carts at all (one bad line empties every cart), one that is not JSON gives
// an empty object.
ClientCarts client_carts_from_column(std::string_view text);
nlohmann::json assigned_clients_from_column(std::string_view text);

}  // namespace kr::sales
