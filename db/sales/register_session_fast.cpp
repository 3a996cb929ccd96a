#include "db/sales/register_session_fast.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "db/json/write.h"
#include "db/sales/cart_json.h"
#include "db/util/bounds.h"

namespace kr::sales {
namespace {

using nlohmann::json;

const json* member(const json& obj, std::string_view key) {
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool absent_or_null(const json* v) { return !v || v->is_null(); }

// A number the record reader takes as f64.
bool plain_number(const json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  return v.is_number_integer();  // signed or unsigned
}

void append(std::string& out, std::string_view s) { out.append(s.data(), s.size()); }

double f64_of(const json& v);

// As the record writer writes an f64 (an integer member read as a double).
void write_f64(std::string& out, const json& v) { kr::json::write_number(out, f64_of(v)); }

bool fits_i32(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  if (!v.is_number_integer()) return false;
  const auto i = v.get<std::int64_t>();
  return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
}

// The first line, in the carts' order, whose quantity or price is outside
// what a sale may hold: noted in the same pass, thrown once the read is
// known to be the usual shape (else the record path's error comes first).
struct LineBounds {
  bool quantity_out = false;
  bool price_out = false;
  bool found() const { return quantity_out || price_out; }
};

double f64_of(const json& v) {
  return v.is_number_float()      ? v.get<double>()
         : v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>())
                                  : static_cast<double>(v.get<std::int64_t>());
}

// One cart line in the CartItem writer's form: the nine fields always
// written, then the four written only when set.
bool write_line(std::string& out, const json& line, LineBounds* bounds) {
  if (!line.is_object()) return false;
  // One pass over the line's members (a till's lines carry few others).
  const json* id = nullptr;
  const json* name = nullptr;
  const json* quantity = nullptr;
  const json* price = nullptr;
  const json* barcode = nullptr;
  const json* pack_index = nullptr;
  const json* pack_size = nullptr;
  const json* original_name = nullptr;
  const json* original_price = nullptr;
  const json* product_type = nullptr;
  const json* vat_rate = nullptr;
  const json* serials = nullptr;
  for (auto it = line.begin(); it != line.end(); ++it) {
    const std::string& k = it.key();
    const json* v = &it.value();
    switch (k.size()) {
      case 2: if (k == "id") id = v; break;
      case 4: if (k == "name") name = v; break;
      case 5: if (k == "price") price = v; break;
      case 7:
        if (k == "barcode") barcode = v;
        else if (k == "serials") serials = v;
        else if (k == "vatRate") vat_rate = v;
        break;
      case 8:
        if (k == "quantity") quantity = v;
        else if (k == "packSize") pack_size = v;
        break;
      case 11: if (k == "productType") product_type = v; break;
      case 12: if (k == "originalName") original_name = v; break;
      case 13: if (k == "originalPrice") original_price = v; break;
      case 16:
        if (k == "packVariantIndex") pack_index = v;
        else if (k == "bundleComponents") return false;
        break;
      default: break;
    }
  }
  if (!id || !id->is_string() || !name || !name->is_string() || !quantity || !plain_number(*quantity) || !price ||
      !plain_number(*price))
    return false;
  if (!absent_or_null(barcode) && !barcode->is_string()) return false;
  if (!absent_or_null(pack_index) && !fits_i32(*pack_index)) return false;
  if (pack_size && !plain_number(*pack_size)) return false;
  if (!absent_or_null(original_name) && !original_name->is_string()) return false;
  if (!absent_or_null(original_price) && !plain_number(*original_price)) return false;
  if (!absent_or_null(product_type) && !product_type->is_string()) return false;
  if (!absent_or_null(vat_rate) && !plain_number(*vat_rate)) return false;
  if (!absent_or_null(serials)) {
    if (!serials->is_array()) return false;
    for (const json& s : *serials)
      if (!s.is_string()) return false;
  }

  if (bounds && !bounds->found()) {
    if (!quantity_in_bounds(f64_of(*quantity))) bounds->quantity_out = true;
    else if (!amount_in_bounds(f64_of(*price))) bounds->price_out = true;
  }
  append(out, R"({"id":)");
  kr::json::write_string(out, id->get_ref<const std::string&>());
  append(out, R"(,"name":)");
  kr::json::write_string(out, name->get_ref<const std::string&>());
  append(out, R"(,"quantity":)");
  write_f64(out, *quantity);
  append(out, R"(,"price":)");
  write_f64(out, *price);
  append(out, R"(,"barcode":)");
  if (absent_or_null(barcode)) append(out, "null");
  else kr::json::write_string(out, barcode->get_ref<const std::string&>());
  append(out, R"(,"packVariantIndex":)");
  if (absent_or_null(pack_index)) append(out, "null");
  else append(out, std::to_string(pack_index->get<std::int64_t>()));
  append(out, R"(,"packSize":)");
  if (pack_size) write_f64(out, *pack_size);
  else kr::json::write_number(out, 0.0);
  append(out, R"(,"originalName":)");
  if (absent_or_null(original_name)) append(out, "null");
  else kr::json::write_string(out, original_name->get_ref<const std::string&>());
  append(out, R"(,"originalPrice":)");
  if (absent_or_null(original_price)) append(out, "null");
  else write_f64(out, *original_price);
  if (!absent_or_null(product_type)) {
    append(out, R"(,"productType":)");
    kr::json::write_string(out, product_type->get_ref<const std::string&>());
  }
  if (!absent_or_null(vat_rate)) {
    append(out, R"(,"vatRate":)");
    write_f64(out, *vat_rate);
  }
  if (!absent_or_null(serials)) {
    append(out, R"(,"serials":[)");
    bool first = true;
    for (const json& s : *serials) {
      if (!first) out += ',';
      first = false;
      kr::json::write_string(out, s.get_ref<const std::string&>());
    }
    out += ']';
  }
  out += '}';
  return true;
}

std::optional<std::string> carts_text(const json& carts, LineBounds* bounds) {
  if (!carts.is_object()) return std::nullopt;
  std::size_t lines = 0;
  for (const json& cart : carts) lines += cart.is_array() ? cart.size() : 0;
  std::string out;
  out.reserve(200 * lines + 16 * carts.size() + 2);  // a usual line writes 150 to 200 bytes
  out += '{';
  bool first_cart = true;
  // A parsed object iterates its keys in sorted order, as the carts map does.
  for (auto it = carts.begin(); it != carts.end(); ++it) {
    if (!it.value().is_array()) return std::nullopt;
    if (!first_cart) out += ',';
    first_cart = false;
    kr::json::write_key(out, it.key());
    out += '[';
    bool first_line = true;
    for (const json& line : it.value()) {
      if (!first_line) out += ',';
      first_line = false;
      if (!write_line(out, line, bounds)) return std::nullopt;
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::optional<RegisterSessionSave> read_fast(const json& value, LineBounds* bounds) {
  if (!value.is_object()) return std::nullopt;
  const json* register_id = member(value, "registerId");
  const json* active = member(value, "activeClient");
  const json* discount = member(value, "discount");
  const json* discount_type = member(value, "discountType");
  const json* carts = member(value, "clientCarts");
  const json* updated_at = member(value, "updatedAt");
  const json* assigned = member(value, "assignedClients");
  const json* owner_id = member(value, "ownerUserId");
  const json* owner_name = member(value, "ownerUserName");
  if (!register_id || !register_id->is_string() || !active || !fits_i32(*active) || !discount ||
      !plain_number(*discount) || !carts || !updated_at || !updated_at->is_string())
    return std::nullopt;
  if (!absent_or_null(discount_type) && !discount_type->is_string()) return std::nullopt;
  if (owner_id && !owner_id->is_string()) return std::nullopt;
  if (owner_name && !owner_name->is_string()) return std::nullopt;
  auto text = carts_text(*carts, bounds);
  if (!text) return std::nullopt;

  RegisterSessionSave out;
  RegisterSessionState& s = out.state;
  s.registerId = register_id->get<std::string>();
  s.activeClient = static_cast<std::int32_t>(active->get<std::int64_t>());
  s.discount = discount->is_number_float()      ? discount->get<double>()
               : discount->is_number_unsigned() ? static_cast<double>(discount->get<std::uint64_t>())
                                                : static_cast<double>(discount->get<std::int64_t>());
  if (!absent_or_null(discount_type)) s.discountType = discount_type->get<std::string>();
  s.updatedAt = updated_at->get<std::string>();
  if (assigned) s.assignedClients = *assigned;
  if (owner_id) s.ownerUserId = owner_id->get<std::string>();
  if (owner_name) s.ownerUserName = owner_name->get<std::string>();
  out.carts_text = std::move(*text);
  return out;
}

}  // namespace

std::optional<std::string> client_carts_text_of_value(const json& carts) { return carts_text(carts, nullptr); }

std::optional<RegisterSessionSave> read_register_session_fast(const json& value) { return read_fast(value, nullptr); }

RegisterSessionSave read_register_session_save(const json& value) {
  if (auto fast = read_register_session_fast(value)) return std::move(*fast);
  RegisterSessionSave out;
  out.state = read_register_session_value(value);
  out.carts_text = client_carts_json(out.state.clientCarts);
  out.state.clientCarts.clear();
  return out;
}

RegisterSessionSave read_held_session_save(const json& value) {
  LineBounds bounds;
  if (auto fast = read_fast(value, &bounds)) {
    require_amount(fast->state.discount);
    if (bounds.quantity_out) fail(std::string(kQuantityOutOfBounds));
    if (bounds.price_out) fail(std::string(kAmountOutOfBounds));
    return std::move(*fast);
  }
  RegisterSessionSave out;
  out.state = read_register_session_value(value);
  require_amount(out.state.discount);
  for (const auto& [client, lines] : out.state.clientCarts) {
    for (const CartItem& line : lines) {
      require_quantity(line.quantity);
      require_amount(line.price);
    }
  }
  out.carts_text = client_carts_json(out.state.clientCarts);
  out.state.clientCarts.clear();
  return out;
}

}  // namespace kr::sales
