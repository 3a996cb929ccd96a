#include "db/sales/register_session_fast.h"

#include <charconv>
#include <cmath>
#include <cstring>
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
  if (const auto* d = v.get_ptr<const json::number_float_t*>()) return std::isfinite(*d);
  return v.is_number_integer();  // signed or unsigned
}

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

// A number's value as a double, read in place: the library's get() takes a
// converting path that costs more than the test itself, once per line.
double f64_of(const json& v) {
  if (const auto* d = v.get_ptr<const json::number_float_t*>()) return *d;
  if (const auto* u = v.get_ptr<const json::number_unsigned_t*>()) return static_cast<double>(*u);
  return static_cast<double>(*v.get_ptr<const json::number_integer_t*>());
}

template <std::size_t N>
char* put_literal(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// A key of the length the caller switched on.
template <std::size_t N>
bool key_is(const std::string& key, const char (&name)[N]) {
  return std::memcmp(key.data(), name, N - 1) == 0;
}

// An f64 as the record writer writes it, an integer member read as a double:
// a whole value below 2^53 is its integer digits and ".0" (zero keeps the
// general form for its sign), which needs no double at all.
char* put_f64(char* p, const json& v) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  // Unsigned first: the signed pointer is handed out for either kind.
  if (const auto* u = v.get_ptr<const json::number_unsigned_t*>()) {
    if (*u != 0 && *u < static_cast<std::uint64_t>(kExact)) return put_literal(std::to_chars(p, p + 24, *u).ptr, ".0");
    return kr::json::put_number(p, static_cast<double>(*u));
  }
  if (const auto* i = v.get_ptr<const json::number_integer_t*>()) {
    if (*i != 0 && *i > -kExact && *i < kExact) return put_literal(std::to_chars(p, p + 24, *i).ptr, ".0");
    return kr::json::put_number(p, static_cast<double>(*i));
  }
  return kr::json::put_number(p, *v.get_ptr<const json::number_float_t*>());
}

const std::string& text_of(const json& v) { return *v.get_ptr<const json::string_t*>(); }

// The room a text takes written as a JSON string at most.
std::size_t text_room(const json* v) { return v && v->is_string() ? 6 * text_of(*v).size() + 2 : 0; }

// One cart line in the CartItem writer's form: the nine fields always
// written, then the four written only when set. The line is checked whole
// before anything is written, then written straight into `out`'s bytes.
bool write_line(std::string& out, const json& line, LineBounds* bounds) {
  const auto* members = line.get_ptr<const json::object_t*>();
  if (!members) return false;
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
  for (const auto& [k, value] : *members) {
    const json* v = &value;
    switch (k.size()) {
      case 2: if (key_is(k, "id")) id = v; break;
      case 4: if (key_is(k, "name")) name = v; break;
      case 5: if (key_is(k, "price")) price = v; break;
      case 7:
        if (key_is(k, "barcode")) barcode = v;
        else if (key_is(k, "serials")) serials = v;
        else if (key_is(k, "vatRate")) vat_rate = v;
        break;
      case 8:
        if (key_is(k, "quantity")) quantity = v;
        else if (key_is(k, "packSize")) pack_size = v;
        break;
      case 11: if (key_is(k, "productType")) product_type = v; break;
      case 12: if (key_is(k, "originalName")) original_name = v; break;
      case 13: if (key_is(k, "originalPrice")) original_price = v; break;
      case 16:
        if (key_is(k, "packVariantIndex")) pack_index = v;
        else if (key_is(k, "bundleComponents")) return false;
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
  std::size_t room = 0;
  if (!absent_or_null(serials)) {
    if (!serials->is_array()) return false;
    for (const json& s : *serials) {
      if (!s.is_string()) return false;
      room += text_room(&s) + 1;
    }
  }

  if (bounds && !bounds->found()) {
    if (!quantity_in_bounds(f64_of(*quantity))) bounds->quantity_out = true;
    else if (!amount_in_bounds(f64_of(*price))) bounds->price_out = true;
  }
  // The keys, five numbers, a pack index and the brackets fit in 512 bytes.
  room += 512 + text_room(id) + text_room(name) + text_room(barcode) + text_room(original_name) +
          text_room(product_type);
  const std::size_t at = out.size();
  // The size written is returned, not the one given: g++ 12 passes the grown
  // capacity when it reallocates.
  out.resize_and_overwrite(at + room, [&](char* buf, std::size_t) {
    char* p = put_literal(buf + at, R"({"id":)");
    p = kr::json::put_string(p, text_of(*id));
    p = put_literal(p, R"(,"name":)");
    p = kr::json::put_string(p, text_of(*name));
    p = put_literal(p, R"(,"quantity":)");
    p = put_f64(p, *quantity);
    p = put_literal(p, R"(,"price":)");
    p = put_f64(p, *price);
    p = put_literal(p, R"(,"barcode":)");
    p = absent_or_null(barcode) ? put_literal(p, "null") : kr::json::put_string(p, text_of(*barcode));
    p = put_literal(p, R"(,"packVariantIndex":)");
    p = absent_or_null(pack_index) ? put_literal(p, "null")
                                   : std::to_chars(p, p + 24, pack_index->get<std::int64_t>()).ptr;
    p = put_literal(p, R"(,"packSize":)");
    p = pack_size ? put_f64(p, *pack_size) : put_literal(p, "0.0");
    p = put_literal(p, R"(,"originalName":)");
    p = absent_or_null(original_name) ? put_literal(p, "null") : kr::json::put_string(p, text_of(*original_name));
    p = put_literal(p, R"(,"originalPrice":)");
    p = absent_or_null(original_price) ? put_literal(p, "null") : put_f64(p, *original_price);
    if (!absent_or_null(product_type)) {
      p = put_literal(p, R"(,"productType":)");
      p = kr::json::put_string(p, text_of(*product_type));
    }
    if (!absent_or_null(vat_rate)) {
      p = put_literal(p, R"(,"vatRate":)");
      p = put_f64(p, *vat_rate);
    }
    if (!absent_or_null(serials)) {
      p = put_literal(p, R"(,"serials":[)");
      bool first = true;
      for (const json& s : *serials) {
        if (!first) *p++ = ',';
        first = false;
        p = kr::json::put_string(p, text_of(s));
      }
      *p++ = ']';
    }
    *p++ = '}';
    return static_cast<std::size_t>(p - buf);
  });
  return true;
}

std::optional<std::string> carts_text(const json& carts, LineBounds* bounds) {
  const auto* clients = carts.get_ptr<const json::object_t*>();
  if (!clients) return std::nullopt;
  std::size_t lines = 0;
  for (const auto& [client, cart] : *clients) lines += cart.is_array() ? cart.size() : 0;
  std::string out;
  out.reserve(200 * lines + 16 * clients->size() + 2);  // a usual line writes 150 to 200 bytes
  out += '{';
  bool first_cart = true;
  // A parsed object keeps its keys in sorted order, as the carts map does.
  for (const auto& [client, cart] : *clients) {
    const auto* cart_lines = cart.get_ptr<const json::array_t*>();
    if (!cart_lines) return std::nullopt;
    if (!first_cart) out += ',';
    first_cart = false;
    kr::json::write_key(out, client);
    out += '[';
    bool first_line = true;
    for (const json& line : *cart_lines) {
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
  const json* attempts = member(value, "attemptIds");
  const json* sources = member(value, "sources");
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
  if (attempts) s.attemptIds = *attempts;
  if (sources) s.sources = *sources;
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

void require_session_bounds(const RegisterSessionState& state) {
  require_amount(state.discount);
  for (const auto& [client, lines] : state.clientCarts) {
    for (const CartItem& line : lines) {
      require_quantity(line.quantity);
      require_amount(line.price);
    }
  }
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
  require_session_bounds(out.state);
  out.carts_text = client_carts_json(out.state.clientCarts);
  out.state.clientCarts.clear();
  return out;
}

}  // namespace kr::sales
