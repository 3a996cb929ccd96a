/*
 * Checks values against the limits of bounds.h. Each require_ function asks its matching predicate
 * and passes the refusal text to fail when the answer is no.
 */
#include "db/util/bounds.h"

#include <cmath>
#include <string>

#include "db/error.h"

namespace kr {

bool amount_in_bounds(double x) { return std::isfinite(x) && std::fabs(x) <= kMaxAmount; }

bool quantity_in_bounds(double x) { return std::isfinite(x) && std::fabs(x) <= kMaxQuantity; }

bool id_in_bounds(std::string_view id) {
  if (id.size() > kMaxIdBytes) return false;
  for (unsigned char ch : id) {
    // Read as unsigned, the UTF-8 bytes of accented letters are 0x80 or more and pass; as negative
    // chars they would fall below 0x20.
    if (ch < 0x20 || ch == 0x7f) return false;
  }
  return true;
}

bool name_in_bounds(std::string_view name) {
  // A character takes at least one byte, so 500 bytes or fewer need no counting.
  if (name.size() <= kMaxNameChars) return true;
  std::size_t chars = 0;
  // Continuation bytes (10xxxxxx) do not start a character.
  for (unsigned char ch : name) {
    if ((ch & 0xC0) != 0x80 && ++chars > kMaxNameChars) return false;
  }
  return true;
}

void require_amount(double x) {
  if (!amount_in_bounds(x)) fail(std::string(kAmountOutOfBounds));
}
void require_quantity(double x) {
  if (!quantity_in_bounds(x)) fail(std::string(kQuantityOutOfBounds));
}
void require_id(std::string_view id) {
  if (!id_in_bounds(id)) fail(std::string(kIdInvalid));
}
void require_name(std::string_view name) {
  if (!name_in_bounds(name)) fail(std::string(kNameTooLong));
}

}  // namespace kr
