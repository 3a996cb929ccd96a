/*
 * Lets a write repeated under one request id return its first reply instead of running twice. The
 * caller looks for an earlier reply, writes only when there is none, then keeps the new one. All
 * three steps belong in one transaction, as the PostgreSQL lock ends with it.
 */
#include "db/requests/write_requests.h"

#include "db/error.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::db {

namespace {

constexpr std::size_t kMaxRequestId = 128;

bool control(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

}  // namespace

void require_request_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= kMaxRequestId;
  for (std::size_t i = 0; ok && i < id.size();) {
    const Utf8Char ch = decode_utf8(id, i);
    ok = ch.valid && !control(ch.code);
    i += ch.length;
  }
  if (!ok) fail("Identifiant de requête invalide");
}

WriteRequest write_request(const std::optional<std::string>& id, std::string_view kind,
                           const nlohmann::json& content) {
  if (!id) return {};
  require_request_id(*id);
  // The object's keys are sorted: the same content always digests the same.
  return {*id, sha256_digest(std::string(kind) + "\n" + content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))};
}

std::optional<std::string> write_request_earlier(Connection& c, const WriteRequest& r) {
  if (!r) return std::nullopt;
  // Makes requests with the same id take turns: the second waits until the first's transaction
  // ends, so the SELECT below can find its reply.
  if (c.is_postgres()) c.exists("SELECT pg_advisory_xact_lock(hashtext('write-request:' || $1)::bigint)", {r.id});
  const auto earlier =
      c.optional(c.render("SELECT digest, reply FROM write_requests WHERE request_id = {p1}"), {r.id},
                 [](const Row& row) { return std::pair{row.text(0), row.text(1)}; });
  if (!earlier) return std::nullopt;
  // The same id with another kind or content is refused, not answered with a reply to something
  // else.
  if (earlier->first != r.digest) fail("Identifiant de requête déjà utilisé");
  return earlier->second;
}

// Unlike write_request_keep_made, this does not test for an empty request: the caller must.
void write_request_keep(Connection& c, const WriteRequest& r, std::string_view reply) {
  c.execute(c.render("INSERT INTO write_requests (request_id, digest, reply, created_at) VALUES ({p1}, {p2}, {p3}, {p4})"),
            {r.id, r.digest, std::string(reply), now_timestamp_text()});
}

std::optional<std::string> write_request_made(Connection& c, const WriteRequest& r) {
  auto earlier = write_request_earlier(c, r);
  if (!earlier) return std::nullopt;
  // Undoes the dump in write_request_keep_made: id A1 is stored as "A1", quotes included.
  return nlohmann::json::parse(*earlier).get<std::string>();
}

void write_request_keep_made(Connection& c, const WriteRequest& r, const std::string& id) {
  if (r) write_request_keep(c, r, nlohmann::json(id).dump());
}

}  // namespace kr::db
