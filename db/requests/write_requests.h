#pragma once
// A caller's own id for one write (`requestId`), so that a write sent again
// after its reply was lost is not done twice. Sent again with the same id and
// the same content, the write answers what it answered the first time and
// writes nothing; with other content it is refused ("Identifiant de requête
// déjà utilisé"). The id, a digest of the kind of write and its content, and
// the first reply are kept in `write_requests` inside the write's own
// transaction: the write and its key commit together or not at all.
//
// On PostgreSQL the request's key is the first lock its transaction takes, so
// a second till sending the same id waits for the first to commit, then finds
// its reply. Nothing else ever waits while holding a request key, so it can
// come before the shared order (closure keys, register key, rows) without
// making a cycle.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/frame/connection.h"
#include "db/json/record.h"

namespace kr::db {

struct WriteRequest {
  std::string id;      // empty: no id was sent, nothing is kept
  std::string digest;  // of the kind of write and its content
  explicit operator bool() const { return !id.empty(); }
};

// "Identifiant de requête invalide" unless the id is 1 to 128 bytes of valid
// UTF-8 without control characters.
void require_request_id(std::string_view id);

// The key of one write: `kind` names the write ("supplier-payment"),
// `content` is what it writes as the core will write it (the acting user
// included, the caller's ignored fields left out). No id: an empty key.
WriteRequest write_request(const std::optional<std::string>& id, std::string_view kind,
                           const nlohmann::json& content);

// Inside the write's transaction, before anything else: the reply kept for
// the same request, or none; "Identifiant de requête déjà utilisé" when the
// id was used for other content. Nothing for an empty key.
std::optional<std::string> write_request_earlier(Connection& c, const WriteRequest& r);

// In the same transaction, once the write is done: keeps its reply.
void write_request_keep(Connection& c, const WriteRequest& r, std::string_view reply);

// For a write that makes one record whose reply is read back from the
// database: the id of the record the same request made, or none; and, once
// the write is done, keeping that id as its reply (nothing for an empty key).
std::optional<std::string> write_request_made(Connection& c, const WriteRequest& r);
void write_request_keep_made(Connection& c, const WriteRequest& r, const std::string& id);

template <class T>
struct Written {
  T value;
  bool again = false;  // the request had been done: nothing was written
};

// `write()` (inside the caller's transaction) unless the request was done
// already, in which case its first reply answers. T is a record with a JSON
// schema: its JSON text is what is kept.
template <class T, class F>
Written<T> write_once(Connection& c, const WriteRequest& r, F&& write) {
  if (auto earlier = write_request_earlier(c, r)) return {json::read_text_as<T>(*earlier), true};
  T out = write();
  if (r) write_request_keep(c, r, json::to_json_text(out));
  return {std::move(out), false};
}

// The same for a write that answers nothing: whether it had been done.
template <class F>
bool write_once_unit(Connection& c, const WriteRequest& r, F&& write) {
  if (write_request_earlier(c, r)) return true;
  write();
  if (r) write_request_keep(c, r, "null");
  return false;
}

}  // namespace kr::db
