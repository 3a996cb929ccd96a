#pragma once
// The instant a batch's `created_at` text denotes, as the order key of the
// cost layers. Batches were stamped in two forms over time: purchases with
// Unix seconds as decimal text, everything else with RFC 3339 text. Compared
// as texts, every seconds stamp would sort before every RFC 3339 stamp
// whatever their real times, so consumption, restore and the batch list
// order by the instant instead, and then by batch id.
//
// A text of digits only is seconds since 1970; an RFC 3339 text
// (YYYY-MM-DDTHH:MM:SS, optional fraction, then "Z" or a numeric offset) is
// that instant. Any other text cannot be placed in time: it orders after
// every readable one, by the text itself.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::stock {

struct BatchTime {
  bool unreadable = false;
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  std::string text;  // only kept when unreadable
  auto operator<=>(const BatchTime&) const = default;
};

BatchTime batch_time(std::string_view created_at);

}  // namespace kr::stock
