#include "db/events/record_after_commit.h"

#include <iostream>
#include <string>

namespace kr::db {

std::optional<DomainEvent> record_domain_event_after_commit(DbState& db, const NewDomainEvent& event,
                                                            std::string_view failure_prefix) {
  try {
    return record_domain_event(db, event);
  } catch (const Error& e) {
    // One write to the stream, so lines of concurrent writers do not mix.
    std::string line(failure_prefix);
    line += e.what();
    line += '\n';
    std::cerr << line << std::flush;
    return std::nullopt;
  }
}

}  // namespace kr::db
