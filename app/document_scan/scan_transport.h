#pragma once
// Requests to the outside document-reading service, made by the core so that
// the page never holds the shop's key: the core adds the key to a request
// the page built and hands back the service's status and body.
//
// The service's address is the build's, or KR_DOCUMENT_SCAN_URL: https, or
// http to this machine only (a local stand-in). Certificates and host names
// are always checked, redirects are not followed, and every request has a
// time limit. The key appears in no reply, log line or error text.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/auth/auth_state.h"

namespace kr::app::scan {

inline constexpr std::string_view kDefaultBaseUrl = "https://openrouter.ai/api/v1";
inline constexpr std::string_view kProductAddress = "https://kavrelo.app";
// Replies over this are not kept; bodies over the send cap are not sent.
inline constexpr std::size_t kReplyCap = 4u << 20;
inline constexpr std::size_t kSendCap = 24u << 20;

enum class Target { Chat, Test, Models };
// "chat", "test" or "models"; anything else is the argument refusal.
Target parse_target(std::string_view text);
long timeout_ms(Target t);

// The base address in force; "Adresse du service de lecture refusée" when
// KR_DOCUMENT_SCAN_URL is not https (or http to a loopback address).
std::string scan_base_url();
void check_base_url(std::string_view url);

struct ScanReply {
  long status = 0;
  std::string body;
  bool truncated = false;
  bool cancelled = false;
};
std::string scan_reply_json(const ScanReply& r);

struct ScanSend {
  std::string request_id;
  Target target = Target::Chat;
  std::string_view body;               // JSON object text, sent unchanged; the caller's for the call
  std::optional<std::string> api_key;  // a key to test instead of the stored one
};

// The caller's rights are checked by the caller's command; this one checks
// the request, finds the key and runs the request. Throws kr::Error with a
// French text for refusals and failures to reach the service.
ScanReply send_scan_request(auth::AuthState& auth, const ScanSend& send);
// Ends the running request of that id; false when none runs.
bool cancel_scan_request(std::string_view request_id);

// The number of requests running now (the LAN route bounds it).
std::size_t running_scan_requests();

}  // namespace kr::app::scan
