#include "app/shop/shop_join.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/shop/join_address.h"
#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/shop_urls.h"
#include "db/error.h"
#include "db/open/connect_postgres.h"
#include "db/open/schema_level.h"

namespace kr::shop {

namespace {

constexpr std::size_t kEnvelopeCap = 64 * 1024;

struct Body {
  std::string text;
  bool too_long = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  if (body->text.size() + size * n > kEnvelopeCap) {
    body->too_long = true;
    return 0;
  }
  body->text.append(data, size * n);
  return size * n;
}

}  // namespace

namespace {

struct Fetched {
  CURLcode rc = CURLE_OK;
  long status = 0;
  Body body;
};

Fetched fetch_once(const LanAddress& at, bool tls) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) fail("shop:host-silent: the HTTP client could not start");
  CURL* c = h.get();
  const std::string url = fmt::format("{}://{}:{}/shop/join", tls ? "https" : "http", at.host, at.port);
  Fetched f;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, tls ? "https" : "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (tls) {
    // The host's LAN certificate is its own, known to no one here. The
    // envelope needs no trust in it: it opens only with the code shown on
    // the host, and any change to it fails that opening.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // The host is on this PC's own network: never through a proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kEnvelopeFetchSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  f.rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  return f;
}

// A server that took the connection and gave no HTTP answer to plain HTTP:
// a LAN server that speaks TLS only.
bool answered_not_in_plain_http(CURLcode rc) {
  return rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
         rc == CURLE_WEIRD_SERVER_REPLY;
}

}  // namespace

JoinEnvelope fetch_join_envelope(std::string_view address) {
  const LanAddress at = join_envelope_address(address);
  Fetched f = fetch_once(at, false);
  if (!f.body.too_long && answered_not_in_plain_http(f.rc)) f = fetch_once(at, true);
  if (f.body.too_long) fail("shop:bad-envelope");
  if (f.rc != CURLE_OK) fail(std::string("shop:host-silent: ") + curl_easy_strerror(f.rc));
  if (f.status == 404) fail("shop:no-pairing");
  if (f.status < 200 || f.status > 299) fail(fmt::format("shop:host-silent: HTTP {}", f.status));
  try {
    return read_join_envelope(nlohmann::json::parse(f.body.text));
  } catch (const std::exception&) {
    fail("shop:bad-envelope");
  }
}

int postgres_connection_check(const std::string& url) {
  auto conn = db::connect_postgres(url);
  return db::stored_schema_level(*conn);
}

JoinedShop shop_join_run(const std::filesystem::path& folder, std::string_view address, std::string_view code,
                         const JoinEnvelope& envelope) {
  if (shop_link_file_read(folder)) fail("shop:already-linked");
  const std::string host = join_host_from_address(address);
  const JoinTicket ticket = open_join_envelope(envelope, code);

  read_shop_certificate(ticket.certificate);
  std::optional<std::string> unreachable;
  int level = 0;
  try {
    level = postgres_connection_check(member_database_url(host, ticket.port, ticket.password));
  } catch (const Error& e) {
    unreachable = e.what();
  }
  // The pin served the test connection only: this PC still works alone.
  read_shop_certificate(std::nullopt);
  if (unreachable) fail("shop:unreachable: " + *unreachable);
  // Linked to a shop a newer program opened, this PC would be refused at
  // every start, with no way left to go back to working alone.
  if (level > db::kSchemaLevel) fail(std::string(db::kNewerSchemaText));

  JoinedShop joined;
  joined.link.role = "member";
  joined.link.host = host;
  joined.link.port = ticket.port;
  joined.link.password = ticket.password;
  joined.link.auth_secret = ticket.auth_secret;
  joined.link.certificate = ticket.certificate;
  shop_link_file_write(folder, joined.link);
  joined.store_name = ticket.store_name;
  return joined;
}

}  // namespace kr::shop
