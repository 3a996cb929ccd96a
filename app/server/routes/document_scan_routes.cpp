// Document reading for a phone: the phone sends the request it built for the
// reading service, the core adds the shop's sealed key, sends it and hands
// back the service's status and body, as it does for the windows. Photos
// make large bodies: this route alone takes up to the send cap, and the
// server reads at most a few such bodies at once (see lan_server.cpp).
#include <string>

#include "app/auth/auth_context.h"
#include "app/document_scan/scan_transport.h"
#include "app/server/body_reader.h"
#include "app/server/lan_json.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "db/auth/permissions.h"

namespace kr::app::server {

struct DocumentScanPayload {
  std::string request_id;
  std::string target;
  std::string body;
};

template <>
const RecordSpec<DocumentScanPayload>& record_spec<DocumentScanPayload>() {
  using P = DocumentScanPayload;
  static const RecordSpec<P> spec{
      "DocumentScanRequest",
      {field("requestId", &P::request_id), field("target", &P::target), field("body", &P::body)}};
  return spec;
}

namespace {

LanResponse document_scan(const LanServerState& state, LanRequest& req) {
  const AuthContext& who = identity(req);
  // A phone acts for the person signed in on it, once confirmed.
  if (who.device_id && !who.person_confirmed) refuse(403, "Permission denied: canViewPurchases");
  require_flag(who, auth::perm::kViewPurchases);
  const auto payload = read_json_body<DocumentScanPayload>(req);
  scan::Target target;
  try {
    target = scan::parse_target(payload.target);
  } catch (const Error& e) {
    refuse(422, "Failed to deserialize the JSON body into the target type: target: " + std::string(e.what()));
  }
  const auto reply = answering(400, [&] {
    AuthCall call(*state.app);
    return scan::send_scan_request(call.state(), scan::ScanSend{payload.request_id, target, payload.body, std::nullopt});
  });
  return json_reply(scan::scan_reply_json(reply));
}

}  // namespace

void register_document_scan_routes(Router& r) {
  Route route{"POST", "/document-scan", Group::Protected, document_scan};
  route.body_limit = scan::kSendCap;
  r.add(std::move(route));
}

}  // namespace kr::app::server
