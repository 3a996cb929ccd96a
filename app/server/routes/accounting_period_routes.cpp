// Accounting periods for another till: list and read them with the right to
// see the reports; open and finalise one as a manager, the actor being the
// request's user. The body is read before any right is checked.
#include "app/server/body_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/auth/permissions.h"
#include "db/json/record.h"
#include "db/periods/accounting_periods.h"
#include "db/periods/period_operations.h"

namespace kr::app::server {

// The dates stay plain text here; the handler passes them on unparsed, so a check of their form is
// left to the period operation.
struct RestOpenAccountingPeriodPayload {
  std::string name;
  std::string start_date;
  std::string end_date;
};

struct RestFinalizeAccountingPeriodPayload {
  std::string note;
};

template <>
const RecordSpec<RestOpenAccountingPeriodPayload>& record_spec<RestOpenAccountingPeriodPayload>() {
  using P = RestOpenAccountingPeriodPayload;
  // Built on the first call and kept for the life of the program, which is why a reference to it
  // can be returned. The JSON names are camelCase and differ from the members', so renaming a
  // member leaves the request format alone.
  static const RecordSpec<P> spec{
      "RestOpenAccountingPeriodPayload",
      {field("name", &P::name), field("startDate", &P::start_date), field("endDate", &P::end_date)}};
  return spec;
}

template <>
const RecordSpec<RestFinalizeAccountingPeriodPayload>& record_spec<RestFinalizeAccountingPeriodPayload>() {
  using P = RestFinalizeAccountingPeriodPayload;
  // Unlike the fields of the opening payload, the note may be left out and is then an empty
  // string.
  static const RecordSpec<P> spec{"RestFinalizeAccountingPeriodPayload", {field_or_default("note", &P::note)}};
  return spec;
}

namespace {

LanResponse list_handler(const LanServerState& state, LanRequest& req) {
  require_flag(identity(req), auth::perm::kViewReports);
  auto db = lan_db(state);
  // The caller supplies nothing that could be wrong, so a failed read is answered 500 here, not
  // 400 or 404.
  return json_reply(
      periods::write_accounting_periods_json(answering(500, [&] { return periods::list_accounting_periods(*db); })));
}

LanResponse get_handler(const LanServerState& state, LanRequest& req) {
  require_flag(identity(req), auth::perm::kViewReports);
  auto db = lan_db(state);
  const std::string& id = path_param(req, "id");
  // The id is the caller's only input, so a failed load is answered 404.
  return json_reply(periods::write_accounting_period_detail_json(
      answering(404, [&] { return periods::load_accounting_period_detail(*db, id); })));
}

LanResponse open_handler(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<RestOpenAccountingPeriodPayload>(req);
  const auto& who = identity(req);
  require_manager(who);
  auto db = lan_db(state);
  // Only the operation runs inside answering; the reply is written from its result outside, so a
  // failure in writing it is not turned into a 400.
  return json_reply(periods::write_accounting_period_detail_json(answering(400, [&] {
    return periods::open_accounting_period(*db, body.name, body.start_date, body.end_date, who.user_id, who.user_name);
  })));
}

LanResponse finalize_handler(const LanServerState& state, LanRequest& req) {
  const std::string& id = path_param(req, "id");
  const auto body = read_json_body<RestFinalizeAccountingPeriodPayload>(req);
  // The actor's id and name come from the authenticated identity, and the payload has no field for
  // them, so a caller cannot finalise in another's name.
  const auto& who = identity(req);
  require_manager(who);
  auto db = lan_db(state);
  return json_reply(periods::write_accounting_period_detail_json(answering(400, [&] {
    return periods::finalize_accounting_period(*db, id, body.note, who.user_id, who.user_name);
  })));
}

}  // namespace

// Two methods on one path share a pattern: a PUT to /accounting-periods matches no route and gets
// the allow list GET, HEAD, POST.
void register_accounting_period_routes(Router& r) {
  r.get("/accounting-periods", Group::Protected, list_handler);
  r.post("/accounting-periods", Group::Protected, open_handler);
  r.get("/accounting-periods/{id}", Group::Protected, get_handler);
  r.post("/accounting-periods/{id}/finalize", Group::Protected, finalize_handler);
}

}  // namespace kr::app::server
