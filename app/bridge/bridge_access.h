#pragma once
// Who may use the local browser bridge. It binds loopback addresses only,
// answers only requests whose Host (and Origin, when the browser sends one)
// is its own address, and only to a caller that shows the per-launch secret:
// `Authorization: Bearer <secret>`, the HttpOnly cookie the bridge set when
// the page was opened, or `?kr_secret=<secret>` on the address the page is
// opened with (answered with the cookie and a redirect to the same path
// without it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app::bridge {

struct BindAddress {
  std::string ip;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;  // 0: any free port
};

// Reads "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT"; any address
// outside the loopback range is refused with a kr::Error that says so.
BindAddress parse_bind_address(std::string_view text);

// KR_BRIDGE_SECRET when set (16 to 256 characters of A-Z a-z 0-9 . _ ~ -;
// anything else is refused), else 32 random bytes in hexadecimal.
struct BridgeSecret {
  std::string value;
  bool from_environment = false;
};
BridgeSecret bridge_secret_from_env();

enum class Verdict { Allowed, Forbidden /* 403 */, Unauthorized /* 401 */ };

class AccessPolicy {
 public:
  // `ip` and `port`: the address actually bound.
  AccessPolicy(std::string ip, std::uint16_t port, std::string secret);

  // Host and Origin: `origin` is absent when the request had none.
  bool own_address(std::string_view host, std::optional<std::string_view> origin) const;
  // The secret as the caller showed it (any of the three forms).
  bool secret_matches(std::string_view shown) const;

  const std::string& cookie_name() const { return cookie_name_; }
  std::string set_cookie_header() const;
  // What the page is opened with.
  std::string open_url() const;
  std::string address_url() const;  // without the secret

 private:
  std::string secret_;
  std::string cookie_name_;
  std::string canonical_host_;
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
};

// The value of `name` in a Cookie header, if present.
std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name);
// The token of an "Authorization: Bearer <token>" header, if it has that form.
std::optional<std::string_view> bearer_token(std::string_view authorization);
// Percent-decodes a path piece; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);
// The query string (without its "?") with every `name` parameter taken out
// and the others kept as written and in order ("" when none is left).
std::string query_without(std::string_view query, std::string_view name);

}  // namespace kr::app::bridge
