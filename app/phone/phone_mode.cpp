/*
 * One process-wide atomic flag, false until set, shared between threads without a lock.
 */
#include "app/phone/phone_mode.h"

#include <atomic>

namespace kr::phone {
namespace {
std::atomic<bool> g_phone_mode{false};
}

bool phone_mode_enabled() { return g_phone_mode.load(); }
void set_phone_mode(bool on) { g_phone_mode.store(on); }

}  // namespace kr::phone
