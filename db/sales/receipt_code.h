#pragma once
// The receipt code printed on a ticket and typed back to find the sale.
#include <string>
#include <string_view>

namespace kr::sales {

// "R" and ten digits: the 64-bit FNV-1a hash of the trimmed id, modulo 10^10
// ("" gives "R9346656037"). Stored beside each sale (sales.receipt_code) so
// the search is an index lookup.
std::string receipt_code(std::string_view sale_id);

}  // namespace kr::sales
