#pragma once
// Memory of large replies. A reply of many megabytes (the whole catalogue)
// leaves the memory it was built in free in its thread's malloc arena, and
// each pool thread would keep the peak of its largest reply for good: once
// such a reply is answered, the free memory goes back to the system.
#include <cstddef>

namespace kr {

inline constexpr std::size_t kLargeReply = std::size_t{4} << 20;

// Hands free memory back to the system when `reply_bytes` is a large reply's.
void after_reply(std::size_t reply_bytes) noexcept;

}  // namespace kr
