/*
 * Turns away a write decided on outdated data, and announces what a write changed.
 * stale_write_guard reads the cursor header, compares it with the database and either answers 409
 * or passes the request on; a write that already took effect is let through by its own key.
 * live_change_notifier notes the journal position, runs the rest of the chain and reports the
 * tables that moved since.
 */
#include "app/server/write_layers.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "app/command/app_handle.h"
#include "app/command/arg_kinds.h"
#include "app/live/emit_live_domains.h"
#include "db/live/live_domains.h"
#include "db/error.h"
#include "db/events/domain_events.h"
#include "db/util/sha256.h"
#include "db/sync/journal_reads.h"

namespace kr::app::server {

bool is_write_method(std::string_view m) { return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE"; }

// The sign is taken off by hand because std::from_chars accepts "-" but not "+": "+12" gives 12,
// "-5" gives -5, and "+-5" fails at the digit check.
std::optional<std::int64_t> parse_expected_cursor(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // The minus goes back on before parsing, so that the smallest 64-bit value, whose positive form
  // does not fit, can still be read.
  std::string signed_text = (negative ? "-" : "") + std::string(text);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return v;
}

namespace {

// Names are tried in order; a missing, empty or non-string member moves on to the next. A value
// that is no object gives none, so callers may pass whatever JSON the body held.
std::optional<std::string> text_member(const nlohmann::json& object, std::initializer_list<const char*> names) {
  if (!object.is_object()) return std::nullopt;
  for (const char* name : names) {
    const auto it = object.find(name);
    if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::string contact_id_of_request(std::string_view request_id) {
  return "ct-req-" + sha256_digest("contact-request\n" + std::string(request_id)).substr(0, 32);
}

bool replays_applied_write(db::DbState& db, const LanRequest& req) {
  if (req.method != "POST") return false;
  // Parsing without exceptions: a malformed body becomes a discarded value, which is no object,
  // and so names no earlier write.
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return false;
  std::optional<std::string> key;
  const char* sql = nullptr;
  if (req.path == "/sales") {
    key = text_member(body, {"sale_id"});
    sql = "SELECT 1 FROM sales WHERE id = {p1}";
  } else if (req.path == "/contacts") {
    // A contact that brings its own id gets no key here, so a stale cursor still refuses it.
    const auto id = body.find("id");
    if (id == body.end() || id->is_null())
      if (auto request = text_member(body, {"request_id", "requestId"})) key = contact_id_of_request(*request);
    sql = "SELECT 1 FROM contacts WHERE id = {p1}";
  } else if (req.path == "/purchases") {
    const auto terms = body.find("terms");
    if (terms != body.end()) key = text_member(*terms, {"request_id"});
    sql = "SELECT 1 FROM purchase_post_requests WHERE request_id = {p1}";
  } else {
    // Every other write keyed by a request id (cash, stock, an assembly):
    // the route's own check answers it, or refuses other content.
    key = text_member(body, {"request_id", "requestId"});
    sql = "SELECT 1 FROM write_requests WHERE request_id = {p1}";
  }
  if (!key || !sql) return false;
  return db.run([&](db::Connection& c) { return c.exists(c.render(sql), {*key}); });
}

LanResponse stale_write_guard(const LanServerState& state, LanRequest& req, const Next& next) {
  if (is_write_method(req.method)) {
    auto header = req.header("x-kr-expected-cursor");
    if (header && visible_ascii(*header)) {
      if (auto expected = parse_expected_cursor(*header)) {
        try {
          const auto db = managed_db(*state.app);
          try {
            db::check_expected_cursor(*db, expected);
          } catch (const Error&) {
            // The bare throw passes on the cursor error itself, so the 409 below carries its text.
            if (!replays_applied_write(*db, req)) throw;
          }
        } catch (const Error& e) {
          return text_reply(409, e.what());
        }
      }
    }
  }
  // Called outside the try blocks, so an error from the route is not turned into a 409.
  return next(req);
}

LanResponse live_change_notifier(const LanServerState& state, LanRequest& req, const Next& next) {
  std::optional<std::int64_t> start;
  std::shared_ptr<db::DbState> db;
  if (req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") {
    try {
      db = managed_db(*state.app);
      // Only SQLite sets start, which then also decides whether anything is announced after the
      // request.
      if (db->dialect() == db::Dialect::Sqlite) start = db::sync_current_rev(*db);
    } catch (const std::exception&) {
      start.reset();
    }
  }
  LanResponse res = next(req);
  if (start) {
    try {
      auto changed = db::sync_tables_changed_since(*db, *start);
      // The screens watch areas ("cash", "settings"), not tables.
      if (!changed.tables.empty()) emit_live_domains(state.app->events(), db::live_domains_of_tables(changed.tables));
    } catch (const std::exception&) {
      // The notice only prompts a refresh; the window polls anyway.
    }
  }
  return res;
}

}  // namespace kr::app::server
