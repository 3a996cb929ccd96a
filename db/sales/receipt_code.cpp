/*
 * Turns an id into a short printable code by hashing its trimmed bytes; different ids can share
 * one.
 */
#include "db/sales/receipt_code.h"

#include <cstdint>

#include <fmt/format.h>

namespace kr::sales {

std::string receipt_code(std::string_view sale_id) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto b = sale_id.find_first_not_of(kBlank);
  const std::string_view id =
      b == std::string_view::npos ? std::string_view{} : sale_id.substr(b, sale_id.find_last_not_of(kBlank) - b + 1);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // Unsigned, so a byte from 0x80 up is not sign-extended into the hash's high bits.
  for (unsigned char ch : id) {
    h ^= ch;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("R{:010}", h % 10000000000ULL);
}

}  // namespace kr::sales
