/*
 * Resolves each update setting on every call, with no caching, so a changed environment variable
 * takes effect at the next call. Overrides pass through one lookup that treats blank as unset,
 * then fall back to the compiled-in macros. The endpoint address is also run through libcurl's URL
 * parser, so a malformed base fails here and not at download.
 */
#include "app/update/update_settings.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "db/error.h"

#ifndef KR_UPDATE_BASE_URL
#define KR_UPDATE_BASE_URL "https://updates.kavrelo.app"
#endif
#ifndef KR_RELEASE_ID
#define KR_RELEASE_ID "stable"
#endif
#ifndef KR_UPDATE_PUBKEY_BUILTIN
#define KR_UPDATE_PUBKEY_BUILTIN ""
#endif

namespace kr::app::update {
namespace {

bool blank(const std::string& s) {
  // An empty string counts as blank too; the unsigned char parameter matters because isspace is
  // undefined for negative values.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::optional<std::string> env_not_blank(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || blank(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string built_in_update_base() { return KR_UPDATE_BASE_URL; }
std::string built_in_release_id() { return KR_RELEASE_ID; }
std::string built_in_update_pubkey() { return KR_UPDATE_PUBKEY_BUILTIN; }

std::string release_id_from_manifest() {
  std::string id = built_in_release_id();
  // An empty identifier would leave "//latest.json" in the address.
  return id.empty() ? std::string("stable") : id;
}

std::string update_endpoint_url() {
  // The value is used as written; only the test for blank trims it.
  std::string base = env_not_blank("KR_UPDATE_URL").value_or(built_in_update_base());
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A base ending in "/x//" with identifier "beta" ends in "/x/beta/latest.json".
  std::string address = base + "/" + release_id_from_manifest() + "/latest.json";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) fail("Adresse de mise à jour invalide : out of memory");
  // With flags 0 no scheme is guessed, so a base without one is refused.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (rc != CURLUE_OK) fail(std::string("Adresse de mise à jour invalide : ") + curl_url_strerror(rc));
  char* text = nullptr;
  rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  if (rc != CURLUE_OK) fail(std::string("Adresse de mise à jour invalide : ") + curl_url_strerror(rc));
  std::string out(text);
  // libcurl allocated the text, so it is copied before being released.
  curl_free(text);
  return out;
}

std::string update_pubkey() { return env_not_blank("KR_UPDATE_PUBKEY").value_or(built_in_update_pubkey()); }

std::optional<std::string> update_ca_file() { return env_not_blank("KR_UPDATE_CA_FILE"); }

}  // namespace kr::app::update
