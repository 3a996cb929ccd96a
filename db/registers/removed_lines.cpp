/*
 * Turns a cart line sent as JSON into a journal row, and journal rows back into JSON. A sent line
 * is read, completed, validated and inserted, in that order: completion replaces the id, register
 * and timestamp and may compute the total, so validation has to see its result. One field order
 * runs through the key list, the index switch, the column list, the INSERT and the row reader, and
 * a new field must be added to all of them at the same position.
 */
#include "db/registers/removed_lines.h"

#include <array>
#include <limits>
#include <string_view>

#include "db/auth/json_kind.h"
#include "db/error.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::registers {

namespace {

using nlohmann::json;

// A key's position is both the index set_field switches on and the place of its value in the array
// form: "quantity" is at 9, so it is handled by case 9.
constexpr std::array<std::string_view, 15> kKeys = {
    "id",        "registerId", "businessDate", "sessionId", "shiftId",  "userId",    "userName",  "productId",
    "productName", "quantity", "unitPrice",    "lineTotal", "reason",   "cartNumber", "timestamp"};
// Indexes 0 to 10. An array of exactly 11 values leaves the total and cart number at 0 and the
// reason and timestamp empty.
constexpr std::size_t kRequiredInArray = 11;  // through "unitPrice"

std::string read_text(const json& v) {
  if (!v.is_string()) fail(auth::invalid_type(v, "a string"));
  return v.get<std::string>();
}
// Null becomes an absent value, the same as a key left out; an empty string stays a present one.
std::optional<std::string> read_opt_text(const json& v) {
  if (v.is_null()) return std::nullopt;
  return read_text(v);
}
// An integer is accepted too: 2 is read as 2.0. A number sent as a string is refused.
double read_f64(const json& v) {
  if (!v.is_number()) fail(auth::invalid_type(v, "f64"));
  return v.get<double>();
}
// The JSON library keeps parsed non-negative integers as unsigned, so that case is tested first.
// 9223372036854775808 is refused there, as the cast would turn it negative. A number with a
// decimal part, even 3.0, is not an integer and is refused.
std::int64_t read_i64(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail("invalid value: " + auth::json_unexpected(v) + ", expected i64");
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) fail(auth::invalid_type(v, "i64"));
  return v.get<std::int64_t>();
}

// An index past 14 would change nothing; both callers stop at the size of kKeys.
void set_field(RemovedLine& l, std::size_t index, const json& v) {
  switch (index) {
    case 0: l.id = read_text(v); break;
    case 1: l.register_id = read_text(v); break;
    case 2: l.business_date = read_text(v); break;
    case 3: l.session_id = read_opt_text(v); break;
    case 4: l.shift_id = read_opt_text(v); break;
    case 5: l.user_id = read_text(v); break;
    case 6: l.user_name = read_text(v); break;
    case 7: l.product_id = read_text(v); break;
    case 8: l.product_name = read_text(v); break;
    case 9: l.quantity = read_f64(v); break;
    case 10: l.unit_price = read_f64(v); break;
    case 11: l.line_total = read_f64(v); break;
    case 12: l.reason = read_text(v); break;
    case 13: l.cart_number = read_i64(v); break;
    case 14: l.timestamp = read_text(v); break;
  }
}

// removed_lines_select reads these by position, so moving a name here shifts the values its row
// reader takes.
constexpr const char* kColumns =
    "id, register_id, business_date, session_id, shift_id, user_id, user_name, product_id, product_name, quantity, "
    "unit_price, line_total, reason, cart_number, timestamp";

}  // namespace

RemovedLine read_removed_line(const json& value) {
  RemovedLine line;
  if (value.is_array()) {
    const std::size_t n = value.size();
    // Values are read before the length is judged, so a wrong type among the first 15 is reported
    // ahead of a wrong length.
    for (std::size_t i = 0; i < n && i < kKeys.size(); ++i) set_field(line, i, value[i]);
    if (n > kKeys.size()) fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    if (n < kRequiredInArray) fail("invalid length " + std::to_string(n) + ", expected struct RemovedLine with 15 elements");
    return line;
  }
  if (!value.is_object()) fail(auth::invalid_type(value, "struct RemovedLine"));
  // The loop follows kKeys, not the object: unknown keys are ignored, and with two bad values the
  // one earlier in kKeys is reported.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = value.find(std::string(kKeys[i]));
    if (it != value.end()) set_field(line, i, *it);
  }
  // Presence is tested on the object, because a field left at its default 0 looks the same as a
  // sent 0. A null has already been refused by read_f64.
  if (!value.contains("quantity")) fail("missing field `quantity`");
  if (!value.contains("unitPrice")) fail("missing field `unitPrice`");
  return line;
}

nlohmann::ordered_json removed_line_json(const RemovedLine& l) {
  // The ordered type keeps the keys as inserted; the library's plain json would sort them by name.
  nlohmann::ordered_json j;
  j["id"] = l.id;
  j["registerId"] = l.register_id;
  j["businessDate"] = l.business_date;
  j["sessionId"] = l.session_id ? nlohmann::ordered_json(*l.session_id) : nlohmann::ordered_json(nullptr);
  j["shiftId"] = l.shift_id ? nlohmann::ordered_json(*l.shift_id) : nlohmann::ordered_json(nullptr);
  j["userId"] = l.user_id;
  j["userName"] = l.user_name;
  j["productId"] = l.product_id;
  j["productName"] = l.product_name;
  j["quantity"] = l.quantity;
  j["unitPrice"] = l.unit_price;
  j["lineTotal"] = l.line_total;
  j["reason"] = l.reason;
  j["cartNumber"] = l.cart_number;
  j["timestamp"] = l.timestamp;
  return j;
}

nlohmann::ordered_json removed_lines_json(const std::vector<RemovedLine>& lines) {
  // Made an array from the start, so that an empty journal gives [] and not null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& l : lines) out.push_back(removed_line_json(l));
  return out;
}

// The match is exact: "Remove" is refused, and so is the empty reason of a line sent without one.
bool known_removal_reason(const std::string& reason) {
  return reason == "remove" || reason == "deduct" || reason == "undo" || reason == "void";
}

// The id, register and timestamp are not tested here, as complete_removed_line sets them.
void removed_line_validate(const RemovedLine& l) {
  require_quantity(l.quantity);
  require_amount(l.unit_price);
  require_amount(l.line_total);
  for (const std::string* text : {&l.business_date, &l.user_id, &l.user_name, &l.product_id, &l.product_name})
    require_name(*text);
  for (const auto* text : {&l.session_id, &l.shift_id})
    if (*text) require_name(**text);
  if (!known_removal_reason(l.reason)) fail(kUnknownRemovalReason);
  // Both ends are allowed. The field holds 64 bits, so 2147483648 reaches this test intact and
  // gets a readable refusal before the insert.
  if (l.cart_number < 0 || l.cart_number > std::numeric_limits<std::int32_t>::max()) fail(kCartNumberOutOfBounds);
}

RemovedLine complete_removed_line(RemovedLine line, const std::string& register_id) {
  line.register_id = register_id;
  line.id = "rml-" + now_unix_text() + "-" + unique_id_suffix();
  line.timestamp = now_timestamp_text();
  // A quantity of 3 at 2.50 with no total gives 7.50. A total other than zero is kept as sent,
  // even if it differs from the product.
  if (line.line_total == 0.0) line.line_total = line.quantity * line.unit_price;  // also -0.0
  return line;
}

void removed_line_insert(db::DbState& db, const RemovedLine& l) {
  db.run([&](db::Connection& c) {
    // The cast fixes the type of $14 as bigint; without it the server would take the type from the
    // 32-bit column.
    c.execute(c.pick("INSERT INTO removed_lines (id, register_id, business_date, session_id, shift_id, user_id, user_name, "
                     "product_id, product_name, quantity, unit_price, line_total, reason, cart_number, timestamp) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                     "INSERT INTO removed_lines (id, register_id, business_date, session_id, shift_id, user_id, user_name, "
                     "product_id, product_name, quantity, unit_price, line_total, reason, cart_number, timestamp) VALUES "
                     "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14::bigint, $15)"),
              {l.id, l.register_id, l.business_date, l.session_id, l.shift_id, l.user_id, l.user_name, l.product_id,
               l.product_name, l.quantity, l.unit_price, l.line_total, l.reason, l.cart_number, l.timestamp});
  });
}

std::vector<RemovedLine> removed_lines_select(db::DbState& db) {
  return db.run([](db::Connection& c) {
    const bool sqlite = c.is_sqlite();
    return c.list(std::string("SELECT ") + kColumns + " FROM removed_lines ORDER BY timestamp DESC LIMIT 2000", {},
                  [sqlite](const db::Row& r) {
                    RemovedLine l;
                    l.id = r.text(0);
                    l.register_id = r.text(1);
                    l.business_date = r.text(2);
                    l.session_id = r.opt_text(3);
                    l.shift_id = r.opt_text(4);
                    l.user_id = r.text(5);
                    l.user_name = r.text(6);
                    l.product_id = r.text(7);
                    l.product_name = r.text(8);
                    l.quantity = r.real(9);
                    l.unit_price = r.real(10);
                    l.line_total = r.real(11);
                    l.reason = r.text(12);
                    // The getter follows the column's width: 32 bits on PostgreSQL, read as 64 on
                    // SQLite.
                    l.cart_number = sqlite ? r.i64(13) : r.i32(13);
                    l.timestamp = r.text(14);
                    return l;
                  });
  });
}

}  // namespace kr::registers
