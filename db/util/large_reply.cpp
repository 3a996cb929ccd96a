/*
 * Returns free heap memory to the system after large replies.
 */
#include "db/util/large_reply.h"

#include <malloc.h>

namespace kr {

void after_reply(std::size_t reply_bytes) noexcept {
  if (reply_bytes >= kLargeReply) ::malloc_trim(0);
}

}  // namespace kr
