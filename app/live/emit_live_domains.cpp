/*
 * Turns the domains into one event and swallows whatever building or sending it throws.
 */
#include "app/live/emit_live_domains.h"

#include "db/live/live_domains.h"

namespace kr::app {

void emit_live_domains(EventSink& sink, const std::vector<std::string>& domains) noexcept {
  try {
    sink.emit(kLiveEvent, db::live_payload(domains));
  } catch (...) {
  }
}

}  // namespace kr::app
