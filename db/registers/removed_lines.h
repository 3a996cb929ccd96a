#pragma once
// The journal of cart lines that cashiers take out of a cart: append-only,
// one line per removal, read back newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::registers {

struct RemovedLine {
  std::string id;
  std::string register_id;
  std::string business_date;
  std::optional<std::string> session_id;
  std::optional<std::string> shift_id;
  std::string user_id;
  std::string user_name;
  std::string product_id;
  std::string product_name;
  double quantity = 0;
  double unit_price = 0;
  double line_total = 0;
  std::string reason;
  std::int64_t cart_number = 0;
  std::string timestamp;
};

// The argument form: an object (only "quantity" and "unitPrice" required)
// or an array of 11 to 15 values in field order. Throws kr::Error with the
// JSON reader's message ("missing field `unitPrice`", "invalid length 9,
// expected struct RemovedLine with 15 elements", ...).
RemovedLine read_removed_line(const nlohmann::json& value);

// All 15 keys in field order; absent session and shift ids as null.
nlohmann::ordered_json removed_line_json(const RemovedLine& line);
nlohmann::ordered_json removed_lines_json(const std::vector<RemovedLine>& lines);

// The reasons the till sends; any other is refused with kUnknownRemovalReason.
bool known_removal_reason(const std::string& reason);
inline constexpr const char* kUnknownRemovalReason = "Motif de retrait inconnu : remove, deduct, undo ou void";
inline constexpr const char* kCartNumberOutOfBounds = "Numéro de panier invalide : entre 0 et 2 147 483 647";

// Refuses a completed line the journal should not hold: a quantity, price or
// total beyond a sale's bounds, a text past the names' 500 characters, a
// cart number a PostgreSQL column cannot take.
void removed_line_validate(const RemovedLine& line);

// Fills the system's fields (id "rml-...", the register, the time) and the
// line total when it was sent as zero, whatever the front end sent.
RemovedLine complete_removed_line(RemovedLine line, const std::string& register_id);

// One INSERT of the 15 columns, outside any transaction. On PostgreSQL the
// cart number is a 32-bit column: a number beyond it fails with the
// server's error.
void removed_line_insert(db::DbState& db, const RemovedLine& line);

// The 2000 newest lines of every register, newest first.
std::vector<RemovedLine> removed_lines_select(db::DbState& db);

}  // namespace kr::registers
