#pragma once
// The business day of a stored date or timestamp, as the books and the VAT
// ledger read it: its first ten bytes ("2024-03-31T23:59:00.000Z" is
// 2024-03-31), or the whole text when it is shorter or when cutting there
// would split a character.
#include <string>
#include <string_view>

namespace kr {

inline std::string day_of(std::string_view text) {
  if (text.size() <= 10 || (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::string(text);
  return std::string(text.substr(0, 10));
}

}  // namespace kr
