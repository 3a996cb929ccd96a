#pragma once
// What every layer and handler of the LAN server sees: the request as read
// (method, path, query, headers, body), the identity the authentication
// layer attached, and the reply it gives back. Kept free of Beast so that
// handler files stay light.
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/server/lan_config.h"
#include "db/auth/crypto_text.h"

namespace kr::app {
class App;
}

namespace kr::app::server {

// The identity of a protected request. `person_confirmed` is true for a
// session token, the open-mode identity, and a person who signed in on that
// phone less than 12 hours ago; a phone acting for its pairing user (no
// x-kr-person) or as itself is not confirmed.
struct AuthContext {
  std::string user_id;
  std::string user_name;
  std::string role;
  std::optional<std::string> device_id;
  nlohmann::json permissions;
  bool person_confirmed = false;
  // A phone's: the person who opened the pairing code it redeemed.
  std::optional<std::string> device_opener;
};

struct LanRequest {
  std::string method;  // upper case as sent
  std::string target;  // path and query as sent
  std::string path;    // before the first "?"
  std::string query;   // after it, empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool body_too_large = false;  // the body passed the route's cap and was not read
  std::size_t body_limit = 2u << 20;  // the route's cap (the server's 2 MiB unless the route takes more)
  std::string peer_ip;  // an IPv4 client in its dotted form, whatever the listener
  std::uint16_t peer_port = 0;
  // The address and port this request reached on the PC ("192.168.1.20:8080",
  // "[fe80::1]:8080"): what a phone asked when nothing stands between.
  std::string reached;
  std::map<std::string, std::string> params;  // path parameters by name, percent-decoded
  std::optional<AuthContext> auth;

  // The first header of that name (case-insensitive), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

// An open file whose content is a reply's body, read from it as the reply is
// sent, so that a reply of gigabytes is never held in memory. The descriptor
// is closed with the last owner (a file removed from its folder meanwhile
// stays readable through it until then).
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Hands the descriptor over; this object then closes nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct LanResponse {
  unsigned status = 200;
  std::string body;
  std::string content_type;  // empty: no Content-Type
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this file's content from its start (and `body` is
  // not sent).
  std::shared_ptr<OpenFile> body_file;
};

// The reply forms of every handler.
LanResponse json_reply(std::string json_text);
LanResponse text_reply(unsigned status, std::string text);  // text/plain; charset=utf-8
LanResponse empty_reply(unsigned status);

// A refusal thrown from anywhere under a handler (the body reader, the query
// reader, an access check); the frame answers it as it stands.
struct LanRefusal : std::exception {
  explicit LanRefusal(LanResponse r) : response(std::move(r)) {}
  const char* what() const noexcept override { return response.body.c_str(); }
  LanResponse response;
};
[[noreturn]] inline void refuse(unsigned status, std::string text) { throw LanRefusal(text_reply(status, std::move(text))); }

// The dates between which the served certificate is valid.
struct CertificateValidity {
  std::chrono::system_clock::time_point not_before;
  std::chrono::system_clock::time_point not_after;
};

// One line on a certificate that clients refuse at `now` (expired, or not
// valid yet); none while it is valid.
std::optional<std::string> certificate_problem(const CertificateValidity& validity,
                                               std::chrono::system_clock::time_point now);

// Shared by every request: the application handle (database, register
// binding, events), the configuration the server started with, the signing
// secret it started with (one allocation, shared, never copied; tokens are
// checked against the current secret, which a shop link may change), and
// over HTTPS the certificate's dates, which the health reply reports on.
struct LanServerState {
  App* app = nullptr;
  LanServerConfig config;
  std::shared_ptr<const auth::Bytes> signing_secret;
  std::optional<CertificateValidity> certificate;
};

// A bytes test used by several layers: every byte a tab or 0x20..0x7E.
bool visible_ascii(std::string_view v);

}  // namespace kr::app::server
